/*
 * Lists the entries of the node store that a name pattern and size or time limits pick out, or the
 * largest, newest or oldest files under the shown node, in one results window beside the main one.
 * TFindCommands makes that window on first use from its menu items and passes the main window's
 * notices on to it. TFindWindow reads its controls into a query, runs a TFindSearch one step per
 * timer tick, and hands each step's nodes to TFoundModel. The model copies each node's path, size,
 * time and kind into a row once, and keeps the rows in arrival order or merges them into the
 * chosen sort. Any change to a control restarts the search, and a growing tree reruns it each time
 * its record count doubles.
 */
#include "mainform/MainFormFind.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QShortcut>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <utility>

#include "analysis/FigureFormat.h"
#include "analysis/LocaleFormat.h"
#include "mainform/Application.h"
#include "mainform/FileTypesWindow.h"
#include "mainform/RowText.h"

namespace kelvast {

namespace {

// Writes the count with the locale's thousands separator, as the status line shows counts.
QString countText(std::size_t count, const QString& thousands)
{
    return QString::fromStdString(FormatFigure(std::uint64_t{count}, thousands.toStdString()));
}

// Whether the query asks anything: a pattern or a limit.
bool asksSomething(const TFindQuery& q)
{
    // A pattern of only spaces asks nothing, so a blank window starts no search and shows a prompt
    // instead.
    return !QString::fromStdString(q.pattern).trimmed().isEmpty() || q.minimumBytes > 0 ||
           q.modifiedAfter != UnknownTime || q.modifiedBefore != UnknownTime;
}

}  // namespace

// The separators are read once here; a later locale change does not reach rows already written.
TFoundModel::TFoundModel(const TNodeStore& tree, QObject* parent) : QAbstractTableModel(parent), tree_(tree)
{
    // Numeric mode orders digits by value, so "file2" comes before "file10".
    collator_.setNumericMode(true);
    const TNumberSeparators separators = LocaleNumberSeparators();
    thousands_ = QString::fromStdString(separators.thousands);
    decimal_ = QString::fromStdString(separators.decimal);
}

// The place counter restarts at zero, so arrival order is counted afresh for the next search.
void TFoundModel::Clear()
{
    beginResetModel();
    rows_.clear();
    added_ = 0;
    endResetModel();
}

// Each node is read from the store once, here; later display and sorting use only the copied row.
void TFoundModel::Append(std::span<const NodeId> nodes)
{
    if (nodes.empty())
        return;
    std::vector<TRow> added;
    added.reserve(nodes.size());
    // Places keep rising across calls until Clear, so arrival order holds over several steps of
    // one search.
    for (const NodeId node : nodes)
        added.push_back({added_++, node, DecodeName(tree_.Path(node)), tree_.Bytes(node), tree_.ModifiedTime(node),
                         tree_.IsFolder(node)});
    // While unsorted, new rows simply go at the end; an insert keeps the view's current row and
    // selection. For example, with 3 rows and 2 added, rows 3 to 4 are announced.
    if (sortColumn_ < 0) {
        beginInsertRows({}, static_cast<int>(rows_.size()), static_cast<int>(rows_.size() + added.size()) - 1);
        rows_.insert(rows_.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
        endInsertRows();
        return;
    }
    // New rows can land anywhere in sorted order, so the model is reset, which drops persistent
    // indexes. Only the new batch is sorted, then merged with the rows already in order, which
    // costs less than sorting everything again.
    beginResetModel();
    auto less = [this](const TRow& a, const TRow& b) { return before(a, b); };
    std::stable_sort(added.begin(), added.end(), less);
    const auto middle = static_cast<std::ptrdiff_t>(rows_.size());
    rows_.insert(rows_.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    // The merge is stable: on a tie, old rows stay before new ones.
    std::inplace_merge(rows_.begin(), rows_.begin() + middle, rows_.end(), less);
    endResetModel();
}

NodeId TFoundModel::NodeAt(int row) const
{
    // Any row out of range, including -1 from an invalid index, gives NoNode, so callers test the
    // result with the store before using it.
    return row >= 0 && static_cast<std::size_t>(row) < rows_.size() ? rows_[static_cast<std::size_t>(row)].node
                                                                    : NoNode;
}

int TFoundModel::RowOf(NodeId node) const
{
    // A linear scan; -1 when the node is not listed.
    for (std::size_t r = 0; r < rows_.size(); ++r)
        if (rows_[r].node == node)
            return static_cast<int>(r);
    return -1;
}

void TFoundModel::SetSizesInUnits(bool on)
{
    // Only the Bytes text changes, and the rows keep their raw figures, so nothing is read from
    // the store again.
    if (on == sizesInUnits_)
        return;
    sizesInUnits_ = on;
    if (!rows_.empty())
        Q_EMIT dataChanged(index(0, BytesColumn), index(rowCount() - 1, BytesColumn));
}

int TFoundModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent has no children, so the tree view shows a flat list.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TFoundModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TFoundModel::data(const QModelIndex& index, int role) const
{
    // Texts are formatted on each call from the figures kept in the row.
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= rows_.size())
        return {};
    const TRow& row = rows_[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case PathColumn:
            return row.path;
        case BytesColumn:
            return QString::fromStdString(sizesInUnits_
                                              ? FormatSize(row.bytes, decimal_.toStdString(), thousands_.toStdString())
                                              : FormatFigure(row.bytes, thousands_.toStdString()));
        case ModifiedColumn:
            return ModifiedTimeText(row.modified);
        case TypeColumn:
            return row.folder ? QStringLiteral("Folder") : QStringLiteral("File");
        }
    }
    // The view elides the middle of long paths, so the tooltip gives the whole path.
    if (role == Qt::ToolTipRole && index.column() == PathColumn)
        return row.path;
    if (role == Qt::TextAlignmentRole && index.column() == BytesColumn)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant TFoundModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // QHeaderView uses this role for the first click on a section, so Bytes and Modified start
    // with the most and the newest.
    if (orientation == Qt::Horizontal && role == Qt::InitialSortOrderRole &&
        (section == BytesColumn || section == ModifiedColumn))
        return Qt::DescendingOrder;
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case PathColumn:
        return QStringLiteral("Path");
    case BytesColumn:
        return QStringLiteral("Bytes");
    case ModifiedColumn:
        return QStringLiteral("Modified");
    case TypeColumn:
        return QStringLiteral("Type");
    }
    return {};
}

// Ascending: paths as the locale orders them, Bytes fewest first, times
// oldest first (unknown ones before all), folders before files; ties by
// path. Unsorted, in the order they came.
bool TFoundModel::before(const TRow& a, const TRow& b) const
{
    // Unsorted means arrival order, kept by the place each row was given.
    if (sortColumn_ < 0)
        return a.place < b.place;
    int order = 0;
    if (sortColumn_ == BytesColumn)
        order = a.bytes < b.bytes ? -1 : a.bytes > b.bytes ? 1 : 0;
    else if (sortColumn_ == ModifiedColumn)
        order = a.modified < b.modified ? -1 : a.modified > b.modified ? 1 : 0;
    else if (sortColumn_ == TypeColumn)
        order = a.folder == b.folder ? 0 : a.folder ? -1 : 1;
    // The Path column always lands here, as do ties on the other columns.
    if (order == 0)
        order = collator_.compare(a.path, b.path);
    // Descending flips the whole result, the path tie-break included. Rows equal in every way
    // return false both ways, so stable sorts keep their arrival order.
    return sortOrder_ == Qt::AscendingOrder ? order < 0 : order > 0;
}

void TFoundModel::sort(int column, Qt::SortOrder order)
{
    // Any column out of range, such as -1 when the header clears its indicator, means unsorted.
    sortColumn_ = column >= 0 && column < ColumnCount ? column : -1;
    sortOrder_ = order;
    Q_EMIT layoutAboutToBeChanged();
    // Each persistent index is remembered by its node before the sort, then pointed at that node's
    // new row afterwards, so the view's current row and selection follow their entries.
    const QModelIndexList before = persistentIndexList();
    std::vector<NodeId> nodes;
    for (const QModelIndex& index : before)
        nodes.push_back(NodeAt(index.row()));
    // The local list named before hides the member, hence the explicit this.
    std::stable_sort(rows_.begin(), rows_.end(), [this](const TRow& a, const TRow& b) { return this->before(a, b); });
    QModelIndexList after;
    for (std::size_t i = 0; i < nodes.size(); ++i)
        after.push_back(index(RowOf(nodes[i]), before[static_cast<qsizetype>(i)].column()));
    // This has to come between the two layout signals, after the rows have moved.
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged();
}

TFindWindow::TFindWindow(const TNodeStore& tree, TFindHost& host, QWidget* parent)
    : QWidget(parent, Qt::Window), tree_(tree), host_(host)
{
    setObjectName(QStringLiteral("FindWindow"));

    findControls_ = new QWidget(this);
    auto* grid = new QGridLayout(findControls_);
    grid->setContentsMargins(0, 0, 0, 0);
    pattern_ = new QLineEdit(findControls_);
    pattern_->setObjectName(QStringLiteral("FindPattern"));
    pattern_->setPlaceholderText(QStringLiteral("Words of the name, or a shell pattern such as *.log"));
    pattern_->setClearButtonEnabled(true);
    auto* patternLabel = new QLabel(QStringLiteral("&Name:"), findControls_);
    patternLabel->setBuddy(pattern_);
    caseSensitive_ = new QCheckBox(QStringLiteral("&Case sensitive"), findControls_);
    caseSensitive_->setObjectName(QStringLiteral("FindCaseSensitive"));
    regularExpression_ = new QCheckBox(QStringLiteral("&Regular expression"), findControls_);
    regularExpression_->setObjectName(QStringLiteral("FindRegularExpression"));
    entries_ = new QComboBox(findControls_);
    entries_->setObjectName(QStringLiteral("FindEntries"));
    entries_->addItems({QStringLiteral("Files and folders"), QStringLiteral("Files"), QStringLiteral("Folders")});
    scope_ = new QComboBox(findControls_);
    scope_->setObjectName(QStringLiteral("FindScope"));
    scope_->addItems({QStringLiteral("The whole tree"), QStringLiteral("The shown folder")});
    minimumBytes_ = new QLineEdit(findControls_);
    minimumBytes_->setObjectName(QStringLiteral("FindMinimumBytes"));
    // Up to 19 digits can never pass the largest 64-bit value, which has 20, so the conversion in
    // query() cannot overflow.
    minimumBytes_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,19}")), minimumBytes_));
    // An empty field reads as 0, meaning no limit.
    minimumBytes_->setPlaceholderText(QStringLiteral("0"));
    auto* minimumLabel = new QLabel(QStringLiteral("At &least (bytes):"), findControls_);
    minimumLabel->setBuddy(minimumBytes_);
    // Off until checked: most searches ask nothing of times.
    auto dateEdit = [&](const char* boxText, const char* boxName, const char* editName, const QDateTime& initial) {
        auto* box = new QCheckBox(QString::fromUtf8(boxText), findControls_);
        box->setObjectName(QString::fromLatin1(boxName));
        auto* edit = new QDateTimeEdit(initial, findControls_);
        edit->setObjectName(QString::fromLatin1(editName));
        // The locale's short form, but with the year whole: a two-digit
        // year cannot say which century.
        QString format = QLocale().dateTimeFormat(QLocale::ShortFormat);
        // For example, "M/d/yy h:mm AP" becomes "M/d/yyyy h:mm AP"; a format that already has
        // "yyyy" is left as it is.
        if (!format.contains(QStringLiteral("yyyy")))
            format.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
        edit->setDisplayFormat(format);
        edit->setCalendarPopup(true);
        edit->setEnabled(false);
        connect(box, &QCheckBox::toggled, edit, &QWidget::setEnabled);
        return std::pair{box, edit};
    };
    // Starts at midnight today; the after edit defaults to a month earlier.
    const QDateTime today = QDateTime(QDate::currentDate(), QTime(0, 0));
    std::tie(modifiedAfterBox_, modifiedAfter_) =
        dateEdit("Modified &after:", "FindModifiedAfterBox", "FindModifiedAfter", today.addMonths(-1));
    std::tie(modifiedBeforeBox_, modifiedBefore_) =
        dateEdit("Modified &before:", "FindModifiedBeforeBox", "FindModifiedBefore", today);
    auto* entriesLabel = new QLabel(QStringLiteral("&Find:"), findControls_);
    entriesLabel->setBuddy(entries_);
    auto* scopeLabel = new QLabel(QStringLiteral("&Within:"), findControls_);
    scopeLabel->setBuddy(scope_);
    // Five rows of controls in four columns; columns 1 and 3 take the spare width.
    grid->addWidget(patternLabel, 0, 0);
    grid->addWidget(pattern_, 0, 1, 1, 3);
    grid->addWidget(caseSensitive_, 1, 1);
    grid->addWidget(regularExpression_, 1, 2, 1, 2);
    grid->addWidget(entriesLabel, 2, 0);
    grid->addWidget(entries_, 2, 1);
    grid->addWidget(scopeLabel, 2, 2);
    grid->addWidget(scope_, 2, 3);
    grid->addWidget(minimumLabel, 3, 0);
    grid->addWidget(minimumBytes_, 3, 1);
    grid->addWidget(modifiedAfterBox_, 4, 0);
    grid->addWidget(modifiedAfter_, 4, 1);
    grid->addWidget(modifiedBeforeBox_, 4, 2);
    grid->addWidget(modifiedBefore_, 4, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    model_ = new TFoundModel(tree_, this);
    // Takes the host's current setting; later changes come through SizesInUnitsChanged.
    model_->SetSizesInUnits(host_.SizesInUnits());
    results_ = new QTreeView(this);
    results_->setObjectName(QStringLiteral("FindResults"));
    results_->setModel(model_);
    results_->setRootIsDecorated(false);
    results_->setUniformRowHeights(true);
    // A path loses its middle, keeping where it starts and the name.
    results_->setTextElideMode(Qt::ElideMiddle);
    results_->setAllColumnsShowFocus(true);
    results_->setSelectionMode(QAbstractItemView::SingleSelection);
    results_->setSelectionBehavior(QAbstractItemView::SelectRows);
    results_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    results_->setExpandsOnDoubleClick(false);
    results_->setSortingEnabled(true);
    // Clearing the indicator with sorting on sorts the model by -1, so the list starts in arrival
    // order with no sort arrow.
    results_->header()->setSortIndicator(-1, Qt::AscendingOrder);
    results_->header()->setStretchLastSection(false);
    results_->header()->setSectionResizeMode(TFoundModel::PathColumn, QHeaderView::Stretch);
    // Wide enough for a date and time with wide digits, and the sort arrow.
    const QString widest =
        ModifiedTimeText(QDateTime(QDate(2026, 12, 28), QTime(20, 58, 58)).toSecsSinceEpoch());
    // The widest text plus three digit widths and 16 pixels, which leaves room for the arrow.
    results_->header()->resizeSection(TFoundModel::ModifiedColumn,
                                      results_->fontMetrics().horizontalAdvance(widest) +
                                          3 * results_->fontMetrics().horizontalAdvance(QLatin1Char('0')) + 16);
    results_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Lets eventFilter take Enter in the results.
    results_->installEventFilter(this);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("FindStatus"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(findControls_);
    layout->addWidget(results_, 1);
    layout->addWidget(status_);
    resize(640, 420);

    // A zero interval fires once per turn of the event loop, so input is handled between the steps
    // of a search.
    stepTimer_.setInterval(0);
    connect(&stepTimer_, &QTimer::timeout, this, [this] { RunHandler([this] { runSteps(); }); });
    // Any change to a control throws away the results and searches again from the start.
    auto restart = [this] { RunHandler([this] { startSearch(); }); };
    connect(pattern_, &QLineEdit::textChanged, this, restart);
    connect(minimumBytes_, &QLineEdit::textChanged, this, restart);
    for (QCheckBox* box : {modifiedAfterBox_, modifiedBeforeBox_})
        connect(box, &QCheckBox::toggled, this, restart);
    for (QDateTimeEdit* edit : {modifiedAfter_, modifiedBefore_})
        connect(edit, &QDateTimeEdit::dateTimeChanged, this, restart);
    connect(caseSensitive_, &QCheckBox::toggled, this, restart);
    connect(regularExpression_, &QCheckBox::toggled, this, restart);
    connect(entries_, &QComboBox::currentIndexChanged, this, restart);
    connect(scope_, &QComboBox::currentIndexChanged, this, restart);
    // Enter in the pattern reveals the current result, or the first one when there is none.
    connect(pattern_, &QLineEdit::returnPressed, this, [this] { RunHandler([this] { revealCurrent(); }); });
    connect(results_, &QAbstractItemView::doubleClicked, this, [this] { RunHandler([this] { revealCurrent(); }); });
    connect(results_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        RunHandler([this, at] {
            // A click below the last row gives NoNode, so the menu appears only over an entry the
            // store holds.
            const NodeId node = model_->NodeAt(results_->indexAt(at).row());
            if (tree_.Contains(node))
                host_.PopUpContextMenu(node, results_->viewport()->mapToGlobal(at));
        });
    });
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
    // With an empty pattern and no limits, this shows the prompt to type a name.
    showStatus();
}

void TFindWindow::ShowFind()
{
    // Coming from the top files, the list holds files rather than matches: the sort is cleared and
    // the search reruns from the controls. Otherwise the results already shown are kept.
    const bool wasTop = ranking_.has_value();
    // Cleared before startSearch, which does nothing while a ranking is set.
    ranking_.reset();
    setWindowTitle(QStringLiteral("Find"));
    setFindControlsShown(true);
    if (wasTop) {
        results_->header()->setSortIndicator(-1, Qt::AscendingOrder);
        model_->sort(-1, Qt::AscendingOrder);
        startSearch();
    }
    show();
    raise();
    activateWindow();
    pattern_->setFocus();
    // Selecting the old pattern lets new typing replace it.
    pattern_->selectAll();
}

void TFindWindow::ShowTopFiles(TFileRanking ranking)
{
    // Set before stopping the search, so no control signal restarts a Find while the window
    // switches over.
    ranking_ = ranking;
    stopSearch();
    setFindControlsShown(false);
    // In the order of their ranking, as the list sorts figures.
    switch (ranking) {
    case TFileRanking::Largest:
        setWindowTitle(QStringLiteral("Largest Files"));
        // The indicator sorts the model through the view before listTopFiles, so Append merges the
        // files into that order.
        results_->header()->setSortIndicator(TFoundModel::BytesColumn, Qt::DescendingOrder);
        break;
    case TFileRanking::Newest:
        setWindowTitle(QStringLiteral("Newest Files"));
        results_->header()->setSortIndicator(TFoundModel::ModifiedColumn, Qt::DescendingOrder);
        break;
    case TFileRanking::Oldest:
        setWindowTitle(QStringLiteral("Oldest Files"));
        results_->header()->setSortIndicator(TFoundModel::ModifiedColumn, Qt::AscendingOrder);
        break;
    }
    listTopFiles();
    show();
    raise();
    activateWindow();
    results_->setFocus();
}

void TFindWindow::setFindControlsShown(bool shown)
{
    findControls_->setVisible(shown);
}

TFindQuery TFindWindow::query() const
{
    TFindQuery q;
    q.pattern = pattern_->text().toStdString();
    q.caseSensitive = caseSensitive_->isChecked();
    q.regularExpression = regularExpression_->isChecked();
    // The combo's items are cast by index, so their order must stay that of TFindQuery::Entries.
    q.entries = static_cast<TFindQuery::Entries>(entries_->currentIndex());
    // Empty text converts to 0; the validator lets in only digits.
    q.minimumBytes = std::strtoull(minimumBytes_->text().toLatin1().constData(), nullptr, 10);
    // An unchecked box leaves the time as TFindQuery sets it.
    if (modifiedAfterBox_->isChecked())
        q.modifiedAfter = modifiedAfter_->dateTime().toSecsSinceEpoch();
    if (modifiedBeforeBox_->isChecked())
        q.modifiedBefore = modifiedBefore_->dateTime().toSecsSinceEpoch();
    return q;
}

NodeId TFindWindow::scopeNode() const
{
    // Index 1 is "The shown folder", which may be NoNode when nothing is shown; otherwise the
    // search covers the first top-level node.
    return scope_->currentIndex() == 1 ? host_.ShownNode() : tree_.FirstTopLevel();
}

void TFindWindow::stopSearch()
{
    // The timer stops first, so no queued tick runs a step; runSteps also returns when there is no
    // search.
    stepTimer_.stop();
    search_.reset();
}

void TFindWindow::startSearch()
{
    // A ranking owns the list, so control changes do nothing until ShowFind.
    if (ranking_)
        return;
    stopSearch();
    model_->Clear();
    patternError_.clear();
    found_ = 0;
    steps_ = 0;
    const TFindQuery q = query();
    searchedTop_ = scopeNode();
    // Starts only if the query asks something and the scope node is in the store; otherwise the
    // status explains why.
    if (asksSomething(q) && tree_.Contains(searchedTop_)) {
        try {
            search_ = std::make_unique<TFindSearch>(tree_, searchedTop_, q);
            // The record count now is the base that ProgressPoint doubles.
            searchedCount_ = tree_.Count();
            searchedDuringAnalysis_ = host_.Analysing();
            stepTimer_.start();
        } catch (const TPatternError& error) {
            patternError_ = QString::fromLocal8Bit(error.what());
        }
    }
    showStatus();
}

// One step per turn of the event loop: a few milliseconds at most.
void TFindWindow::runSteps()
{
    if (!search_)
        return;
    std::vector<NodeId> found;
    const bool done = search_->Step(StepEntries, found);
    ++steps_;
    // Room left under MaxListed. For example, with 9,990 found and 30 more in a step, 10 are
    // listed and found_ becomes 10,020; after that nothing more is listed, but the count keeps
    // rising.
    const std::size_t room = MaxListed - std::min(MaxListed, found_);
    model_->Append(std::span<const NodeId>(found).first(std::min(room, found.size())));
    found_ += found.size();
    if (done)
        stopSearch();
    showStatus();
}

void TFindWindow::listTopFiles()
{
    model_->Clear();
    // Top files always follow the shown node, whatever the scope combo says.
    searchedTop_ = host_.ShownNode();
    searchedCount_ = tree_.Count();
    searchedDuringAnalysis_ = host_.Analysing();
    if (tree_.Contains(searchedTop_)) {
        // ranking_ must be set here; callers call this only in ranking mode.
        const std::vector<NodeId> top = TopFiles(tree_, searchedTop_, TopCount, *ranking_);
        model_->Append(top);
        found_ = top.size();
    }
    showStatus();
}

void TFindWindow::revealCurrent()
{
    const QModelIndex current = results_->currentIndex();
    // With no current row, the first row is revealed; an empty list gives NoNode and nothing
    // happens.
    const NodeId node = model_->NodeAt(current.isValid() ? current.row() : 0);
    if (!tree_.Contains(node))
        return;
    // The results stay those of the node they were made for, though the
    // main window now shows another.
    revealing_ = true;
    try {
        host_.RevealEntry(node);
    } catch (...) {
        revealing_ = false;
        throw;
    }
    revealing_ = false;
}

void TFindWindow::showStatus()
{
    const QString thousands = QString::fromStdString(LocaleNumberSeparators().thousands);
    QString text;
    // The first case that applies wins. For example, 12,345 found (with a comma separator) reads
    // "12,345 found; the first 10,000 are listed".
    if (ranking_) {
        const QString which = *ranking_ == TFileRanking::Largest  ? QStringLiteral("largest")
                              : *ranking_ == TFileRanking::Newest ? QStringLiteral("newest")
                                                                  : QStringLiteral("oldest");
        text = tree_.Contains(searchedTop_)
                   ? QStringLiteral("The %1 %2 files of %3")
                         .arg(countText(found_, thousands), which, DecodeName(tree_.Path(searchedTop_)))
                   : QStringLiteral("No folder is shown.");
    } else if (!patternError_.isEmpty()) {
        text = QStringLiteral("Not a regular expression: ") + patternError_;
    } else if (search_) {
        text = QStringLiteral("Searching: %1 found so far").arg(countText(found_, thousands));
    } else if (!asksSomething(query())) {
        text = QStringLiteral("Type a name to find, or set a limit.");
    } else if (!tree_.Contains(searchedTop_)) {
        text = QStringLiteral("Nothing to search: no tree is shown.");
    } else {
        text = found_ == 0 ? QStringLiteral("None found") : QStringLiteral("%1 found").arg(countText(found_, thousands));
        if (found_ > MaxListed)
            text += QStringLiteral("; the first %1 are listed").arg(countText(MaxListed, thousands));
    }
    // Added in both modes whenever the last run began while the analysis was still growing the
    // tree.
    if (searchedDuringAnalysis_ && tree_.Contains(searchedTop_) && patternError_.isEmpty())
        text += QStringLiteral(" (in what the analysis had found when this began; it is still at work)");
    status_->setText(text);
}

bool TFindWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == results_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Enter reveals instead of reaching the view; returning true consumes the key.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            RunHandler([this] { revealCurrent(); });
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TFindWindow::ShownNodeChanged()
{
    // The main window is moving to an entry revealed from here.
    if (revealing_)
        return;
    if (ranking_)
        listTopFiles();
    else if (scope_->currentIndex() == 1)
        startSearch();
}

void TFindWindow::TreeClearing()
{
    // Drops the search and every row referring to nodes before the store is emptied.
    stopSearch();
    model_->Clear();
    found_ = 0;
    searchedTop_ = NoNode;
    searchedCount_ = 0;
    showStatus();
}

void TFindWindow::TreeChanged()
{
    if (ranking_)
        listTopFiles();
    else
        startSearch();
}

// While the tree grows, what was searched is searched again each time the
// tree has doubled, so that the results keep up at a cost that stays
// linear in the records.
void TFindWindow::ProgressPoint()
{
    // Waits while a search runs. The floor of 1,000 avoids reruns on a small tree: from 300
    // records the next rerun comes at 2,000, from 5,000 at 10,000.
    if (search_ || tree_.Count() < 2 * std::max<std::size_t>(searchedCount_, 1000))
        return;
    if (ranking_)
        listTopFiles();
    else if (!tree_.Contains(searchedTop_) || searchedDuringAnalysis_)
        startSearch();
}

void TFindWindow::AnalysisFinished()
{
    // One last full run, so the results cover the finished tree.
    TreeChanged();
}

void TFindWindow::SizesInUnitsChanged()
{
    model_->SetSizesInUnits(host_.SizesInUnits());
}

TFindCommands::TFindCommands(QWidget* window, const TNodeStore& tree, TFindHost& host)
    : mainWindow_(window), tree_(tree), host_(host)
{
}

TFindCommands::~TFindCommands()
{
    // Deleting a child QObject detaches it from its parent, so the main window does not delete it
    // again.
    delete window_;
}

void TFindCommands::AddFindItem(QMenu* edit)
{
    find_ = AddMenuItem(edit, "&Find...", "Find1", [this] { ensureWindow()->ShowFind(); });
    find_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
}

void TFindCommands::AddTopFilesItems(QMenu* go)
{
    largestFiles_ = AddMenuItem(go, "&Largest Files", "LargestFiles1",
                                [this] { ensureWindow()->ShowTopFiles(TFileRanking::Largest); });
    newestFiles_ = AddMenuItem(go, "&Newest Files", "NewestFiles1",
                               [this] { ensureWindow()->ShowTopFiles(TFileRanking::Newest); });
    oldestFiles_ = AddMenuItem(go, "&Oldest Files", "OldestFiles1",
                               [this] { ensureWindow()->ShowTopFiles(TFileRanking::Oldest); });
}

TFindWindow* TFindCommands::ensureWindow()
{
    // Made on the first command only; until then every notice below is dropped.
    if (!window_) {
        window_ = new TFindWindow(tree_, host_, mainWindow_);
        // Placed beside the main window within its screen's free area, and only when the main
        // window has a screen.
        if (mainWindow_->screen())
            window_->move(PlaceBeside(mainWindow_->frameGeometry(), window_->frameGeometry().size(),
                                      mainWindow_->screen()->availableGeometry()));
    }
    return window_;
}

void TFindCommands::ShownNodeChanged()
{
    // Each notice below is passed on only once the window exists.
    if (window_)
        window_->ShownNodeChanged();
}

void TFindCommands::TreeClearing()
{
    if (window_)
        window_->TreeClearing();
}

void TFindCommands::TreeChanged()
{
    if (window_)
        window_->TreeChanged();
}

void TFindCommands::ProgressPoint()
{
    if (window_)
        window_->ProgressPoint();
}

void TFindCommands::AnalysisFinished()
{
    if (window_)
        window_->AnalysisFinished();
}

void TFindCommands::SizesInUnitsChanged()
{
    if (window_)
        window_->SizesInUnitsChanged();
}

}  // namespace kelvast
