/*
 * A window with two tables of file ages for the node the treemap shows, one by year and one for
 * the last twelve months, filled from FileAgeStatistics on each refresh. Selecting a row in either
 * table clears the other table and highlights that row's range in the treemap; once both tables
 * are empty, the highlight is cleared. Refreshes run when the window is shown, when the shown node
 * changes while the window is visible, and at progress points when pace_ says one is due.
 */
#include "mainform/FileAgesWindow.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QShortcut>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include "analysis/FigureFormat.h"
#include "analysis/LocaleFormat.h"
#include "mainform/DetailsModel.h"
#include "mainform/RowText.h"
#include "mainform/Views.h"

namespace kelvast {

namespace {

QStandardItem* cell(const QString& text, Qt::Alignment alignment)
{
    auto* item = new QStandardItem(text);
    // The alignment is stored as an int, with vertical centring always added.
    item->setData(QVariant::fromValue(int(alignment | Qt::AlignVCenter)), Qt::TextAlignmentRole);
    item->setEditable(false);
    return item;
}

}  // namespace

TFileAgesWindow::TFileAgesWindow(const TNodeStore& store, TTreemapView* treemap, std::function<std::int64_t()> now,
                                 QWidget* parent)
    : QWidget(parent, Qt::Window), store_(store), treemap_(treemap), now_(std::move(now))
{
    setObjectName(QStringLiteral("FileAgesWindow"));
    setWindowTitle(QStringLiteral("File Ages"));
    // Both models have ColumnCount columns and are owned by the window.
    yearRows_ = new QStandardItemModel(0, ColumnCount, this);
    monthRows_ = new QStandardItemModel(0, ColumnCount, this);
    auto* layout = new QVBoxLayout(this);
    years_ = makeView(yearRows_, QStringLiteral("Year"));
    years_->setObjectName(QStringLiteral("FileAgesYears"));
    months_ = makeView(monthRows_, QStringLiteral("Month"));
    months_->setObjectName(QStringLiteral("FileAgesMonths"));
    layout->addWidget(years_, 3);
    layout->addWidget(new QLabel(QStringLiteral("Last twelve months:"), this));
    layout->addWidget(months_, 2);
    resize(480, 520);
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
    // One selection for both tables: a row of one clears the other's.
    connect(years_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { selectionChanged(years_, ages_.years, months_); });
    connect(months_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { selectionChanged(months_, ages_.months, years_); });
    // A hidden window is not refreshed; showEvent refreshes it when it opens.
    connect(treemap_, &TTreemapView::shownNodeChanged, this, [this] {
        if (isVisible())
            Refresh();
    });
}

QTreeView* TFileAgesWindow::makeView(QStandardItemModel* model, const QString& caption)
{
    model->setHorizontalHeaderLabels({caption, QStringLiteral("Files"), QStringLiteral("Bytes"),
                                      QStringLiteral("Share")});
    auto* view = new QTreeView(this);
    view->setModel(model);
    view->setRootIsDecorated(false);
    view->setUniformRowHeights(true);
    view->setAllColumnsShowFocus(true);
    // One row at a time, as selectionChanged reads only the first selected row.
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setItemDelegateForColumn(ShareColumn, new TShareDelegate(view));
    view->header()->setStretchLastSection(true);
    return view;
}

void TFileAgesWindow::fill(QStandardItemModel* model, const std::vector<TAgeRow>& rows)
{
    // Separators are read from the locale on every fill.
    const TNumberSeparators separators = LocaleNumberSeparators();
    // The model is emptied and rebuilt, so its row numbers match the indexes of `rows`, which
    // selectionChanged relies on.
    model->removeRows(0, model->rowCount());
    for (const TAgeRow& row : rows) {
        QStandardItem* share = cell(QString::fromStdString(FormatShare(row.share, separators.decimal)), Qt::AlignLeft);
        // The share cell keeps the raw share under ShareRole beside its formatted text.
        share->setData(row.share, ShareRole);
        model->appendRow({cell(QString::fromStdString(AgeRowName(row)), Qt::AlignLeft),
                          cell(QString::fromStdString(FormatFigure(row.files, separators.thousands)), Qt::AlignRight),
                          cell(QString::fromStdString(FormatFigure(row.bytes, separators.thousands)), Qt::AlignRight),
                          share});
    }
}

void TFileAgesWindow::Refresh()
{
    QElapsedTimer timer;
    timer.start();
    // The same row stays selected, if it is still there.
    QTreeView* selectedView = nullptr;
    QString selected;
    // If both tables had a selection, the row of the months table is the one kept.
    for (QTreeView* view : {years_, months_})
        if (view->selectionModel()->hasSelection()) {
            selectedView = view;
            // The row is remembered by the text of its first column, since the rows are about to
            // be rebuilt.
            selected = view->selectionModel()->selectedRows().first().data().toString();
        }
    const NodeId node = treemap_->ShownNode();
    // Ages are reckoned against now_().
    ages_ = FileAgeStatistics(store_, node, now_());
    setWindowTitle(node == NoNode ? QStringLiteral("File Ages")
                                  : QStringLiteral("File Ages - ") + DecodeName(store_.Path(node)));
    fill(yearRows_, ages_.years);
    fill(monthRows_, ages_.months);
    if (selectedView) {
        // The first exact match of the remembered text in the age column is selected again; with
        // no match, nothing is reselected.
        const QModelIndexList found =
            selectedView->model()->match(selectedView->model()->index(0, AgeColumn), Qt::DisplayRole, selected, 1,
                                         Qt::MatchExactly);
        if (!found.isEmpty())
            selectedView->selectionModel()->select(found.first(),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // pace_ is told how long this refresh took.
    pace_.Drawn(timer.elapsed());
}

void TFileAgesWindow::ProgressPoint()
{
    // During progress, the window refreshes only while it is shown and when pace_ says a refresh
    // is due.
    if (isVisible() && pace_.Due())
        Refresh();
}

void TFileAgesWindow::selectionChanged(QTreeView* view, const std::vector<TAgeRow>& rows, QTreeView* other)
{
    const QModelIndexList selected = view->selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        // Clearing the other table below runs its handler with an empty selection, so the
        // highlight is kept as long as either table still has a selected row.
        if (!other->selectionModel()->hasSelection())
            treemap_->ClearHighlight();
        return;
    }
    other->clearSelection();
    // rows is in the same order as the table, so the view's row number indexes it.
    treemap_->SetHighlight(rows[static_cast<std::size_t>(selected.first().row())].range);
}

void TFileAgesWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    Refresh();
}

void TFileAgesWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Clearing both tables drops the treemap highlight through the selection handlers.
    years_->clearSelection();
    months_->clearSelection();
}

}  // namespace kelvast
