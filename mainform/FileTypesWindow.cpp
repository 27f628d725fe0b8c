/*
 * Builds the file-types table as a standard item model, one row per extension, behind a sort proxy
 * that orders rows by each cell's SortRole key and is shown in a single-selection tree view.
 * Refresh rebuilds every row from ExtensionStatistics for the treemap's shown node and reselects
 * the extension that was selected, if it is still listed. A change of selection sets or clears the
 * treemap's highlight by the row's raw extension bytes. Refresh runs on show, on a change of the
 * shown node while visible, and at progress points when pace_ says it is due.
 */
#include "mainform/FileTypesWindow.h"

#include <QColor>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "analysis/FigureFormat.h"
#include "analysis/LocaleFormat.h"
#include "mainform/FolderTreeModel.h"

namespace kelvast {

namespace {

// What a column sorts by; the extension itself in the first.
constexpr int SortRole = Qt::UserRole;
// Holds the extension's raw bytes, so the highlight gets them exactly even when the cell shows
// "(no extension)" or a decoded name.
constexpr int ExtensionRole = Qt::UserRole + 1;

// Shown text and sort key differ so that figures sort by value: as text "10,000" would sort before
// "9", by key 9 comes first.
QStandardItem* cell(const QString& text, const QVariant& key, Qt::Alignment alignment)
{
    auto* item = new QStandardItem(text);
    item->setData(key, SortRole);
    // Every cell is centred vertically, whatever horizontal alignment it is given.
    item->setData(QVariant::fromValue(int(alignment | Qt::AlignVCenter)), Qt::TextAlignmentRole);
    item->setEditable(false);
    return item;
}

}  // namespace

QPoint PlaceBeside(const QRect& owner, const QSize& size, const QRect& screen)
{
    // QRect's right() is left + width - 1, hence the +1. For example, an owner spanning x 1600 to
    // 1919 gives 1920; a 400-wide window then overflows a screen ending at 1919, so it goes left,
    // to 1200.
    QPoint at(owner.right() + 1, owner.top());
    if (at.x() + size.width() > screen.right() + 1) {
        at.setX(owner.left() - size.width());
        // Neither side has room, so it is centred over the owner; the clamps below still apply.
        if (at.x() < screen.left())
            at = owner.topLeft() + QPoint((owner.width() - size.width()) / 2, (owner.height() - size.height()) / 2);
    }
    // Too big for the screen: its top left corner stays in sight.
    at.setX(std::max(std::min(at.x(), screen.right() + 1 - size.width()), screen.left()));
    // The min is taken before the max, so a window taller than the screen ends at the screen's top
    // rather than above it.
    at.setY(std::max(std::min(at.y(), screen.bottom() + 1 - size.height()), screen.top()));
    return at;
}

TFileTypesWindow::TFileTypesWindow(const TNodeStore& store, TTreemapView* treemap, QWidget* parent)
    : QWidget(parent, Qt::Window), store_(store), treemap_(treemap)
{
    setObjectName(QStringLiteral("FileTypesWindow"));
    setWindowTitle(QStringLiteral("File Types"));
    model_ = new QStandardItemModel(0, ColumnCount, this);
    model_->setHorizontalHeaderLabels({QStringLiteral("Extension"), QStringLiteral("Group"), QStringLiteral("Files"),
                                       QStringLiteral("Bytes"), QStringLiteral("Share")});
    proxy_ = new QSortFilterProxyModel(this);
    proxy_->setSourceModel(model_);
    // The proxy sorts by the keys cell stores, not by the display text.
    proxy_->setSortRole(SortRole);
    view_ = new QTreeView(this);
    view_->setObjectName(QStringLiteral("FileTypesView"));
    view_->setModel(proxy_);
    view_->setRootIsDecorated(false);
    view_->setUniformRowHeights(true);
    view_->setAllColumnsShowFocus(true);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setSortingEnabled(true);
    view_->sortByColumn(BytesColumn, Qt::DescendingOrder);
    view_->header()->setSectionResizeMode(GroupColumn, QHeaderView::ResizeToContents);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    resize(520, 360);
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TFileTypesWindow::selectionChanged);
    // A hidden window skips this; showEvent refreshes it when it opens again.
    connect(treemap_, &TTreemapView::shownNodeChanged, this, [this] {
        if (isVisible())
            Refresh();
    });
}

void TFileTypesWindow::Refresh()
{
    QElapsedTimer timer;
    timer.start();
    // Read before the rows are removed, since removing them loses the selection.
    const std::string selected =
        view_->selectionModel()->hasSelection() ? ExtensionAt(view_->selectionModel()->selectedRows().first().row())
                                                : std::string();
    // Kept apart from `selected` because the empty extension is a real row, so an empty string
    // cannot stand for no selection.
    const bool hadSelection = view_->selectionModel()->hasSelection();
    const TNumberSeparators separators = LocaleNumberSeparators();
    model_->removeRows(0, model_->rowCount());
    const NodeId node = treemap_->ShownNode();
    const std::vector<TExtensionRow> rows = ExtensionStatistics(store_, node);
    setWindowTitle(node == NoNode ? QStringLiteral("File Types")
                                  : QStringLiteral("File Types - ") + DecodeName(store_.Path(node)));
    const Qt::Alignment right = Qt::AlignRight;
    for (const TExtensionRow& row : rows) {
        // Files without an extension have an empty extension; ExtensionRole still stores those
        // empty bytes.
        const QString extension = row.extension.empty() ? QStringLiteral("(no extension)") : DecodeName(row.extension);
        QStandardItem* name = cell(extension, extension, Qt::AlignLeft);
        name->setData(QByteArray::fromStdString(row.extension), ExtensionRole);
        QStandardItem* group = cell(QString::fromLatin1(FileGroupName(row.group)),
                                    QString::fromLatin1(FileGroupName(row.group)), Qt::AlignLeft);
        group->setData(QColor::fromRgb(FileGroupColour(row.group)), Qt::DecorationRole);
        model_->appendRow({name, group,
                           cell(QString::fromStdString(FormatFigure(row.files, separators.thousands)),
                                QVariant::fromValue<qulonglong>(row.files), right),
                           cell(QString::fromStdString(FormatFigure(row.bytes, separators.thousands)),
                                QVariant::fromValue<qulonglong>(row.bytes), right),
                           cell(QString::fromStdString(FormatShare(row.share, separators.decimal)), row.share, right)});
    }
    // The search runs over proxy rows, which are in the view's sorted order, and reselecting
    // updates the treemap's highlight through selectionChanged.
    if (hadSelection) {
        // The same extension stays selected, if it is still there.
        for (int r = 0; r < proxy_->rowCount(); ++r)
            if (ExtensionAt(r) == selected) {
                view_->selectionModel()->select(proxy_->index(r, 0),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                break;
            }
    }
    // pace_ is given how long this refresh took, for its Due.
    pace_.Drawn(timer.elapsed());
}

void TFileTypesWindow::ProgressPoint()
{
    // Nothing is done while hidden.
    if (isVisible() && pace_.Due())
        Refresh();
}

std::string TFileTypesWindow::ExtensionAt(int row) const
{
    // `row` is a proxy row, so it counts as the view sorts, not as the model stores.
    return proxy_->index(row, ExtensionColumn).data(ExtensionRole).toByteArray().toStdString();
}

// Single selection, so the first selected row is the only one.
void TFileTypesWindow::selectionChanged()
{
    const QModelIndexList rows = view_->selectionModel()->selectedRows();
    if (rows.isEmpty())
        treemap_->ClearHighlight();
    else
        treemap_->SetHighlight(ExtensionAt(rows.first().row()));
}

void TFileTypesWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    Refresh();
}

void TFileTypesWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Clearing the selection fires selectionChanged, which clears the treemap's highlight when the
    // window goes.
    view_->clearSelection();
}

}  // namespace kelvast
