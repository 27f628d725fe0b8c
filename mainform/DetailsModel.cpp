/*
 * Holds the rows of the details list, with a caption for each row stored by TDetailRow::Index, and
 * answers a view's requests for cell text, tooltips, icons and colours, formatting each figure
 * only when it is asked for. SetRows and Clear reset the whole model, while Sort and SortByCaption
 * go through reorder, which keeps persistent indexes on the same rows. The Share, Modified and
 * Change columns are inserted and removed after the fixed columns, so their positions depend on
 * which of them are shown. A caption edited through setData replaces the stored caption and drops
 * the sort keys made from the old captions.
 */
#include "mainform/DetailsModel.h"

#include <algorithm>
#include <utility>

#include "analysis/FigureFormat.h"

namespace kelvast {

namespace {

// The text of a figure column, from the figures the row was made with.
std::string figureText(const TRowFigures& figures, int column, const std::string& thousands,
                       const std::string& decimal)
{
    // Any column other than 1 to 3 gives Empty Nodes; only Compressability is written with a
    // decimal separator.
    switch (column) {
    case 1:
        return FormatFigure(figures.Nodes, thousands);
    case 2:
        return FormatFigure(figures.Bytes, thousands);
    case 3:
        return FormatFigure(figures.Compressability, thousands, decimal);
    default:
        return FormatFigure(figures.EmptyNodes, thousands);
    }
}

// What each column's figure means, for its header's tooltip.
QString columnMeaning(std::string_view caption)
{
    // Matched by header caption rather than column number, so the optional columns are found
    // wherever they stand; a caption not listed gives an empty tooltip.
    if (caption == "Name")
        return QStringLiteral("The entry's name; the row \".\" stands for the node shown");
    if (caption == "Nodes")
        return QStringLiteral("The number of descendants: files and folders at any depth below it");
    if (caption == "Bytes")
        return QStringLiteral("Its own size plus the sizes of all its descendants; symbolic links are not followed");
    if (caption == "Compressability")
        return QStringLiteral("Nodes \u00d7 Nodes \u00f7 Bytes \u00d7 1,000,000 when Bytes is at least 1, else 0: "
                              "high for folders full of small entries");
    if (caption == "Empty Nodes")
        return QStringLiteral("The number of descendants that hold no bytes at all");
    if (caption == ShareCaption)
        return QStringLiteral("The row's part of the Bytes of the node shown");
    if (caption == ModifiedCaption)
        return QStringLiteral("When the entry was last modified; for a folder, the newest time of anything in it, "
                              "itself included. Empty where it is not known");
    if (caption == ChangeCaption)
        return QStringLiteral(
            "Bytes now minus Bytes in the saved scan; \"new\" for an entry the saved scan does not have");
    return {};
}

// For example, disk usage with linksOnce set reads "Counted as disk usage (the blocks allocated),
// a file of several hard links once".
QString countingText(const TBytesCounting& counting)
{
    return QStringLiteral("Counted as ") +
           (counting.sizeMode == TSizeMode::DiskUsage ? QStringLiteral("disk usage (the blocks allocated)")
                                                       : QStringLiteral("apparent sizes")) +
           (counting.linksOnce ? QStringLiteral(", a file of several hard links once")
                               : QStringLiteral(", a file of several hard links once per name"));
}

}  // namespace

TDetailsModel::TDetailsModel(const TNodeStore& store, const QIcon& folderIcon, const QIcon& fileIcon,
                             QObject* parent)
    : QAbstractTableModel(parent), store_(store), folderIcon_(folderIcon), fileIcon_(fileIcon)
{
}

void TDetailsModel::SetRows(std::vector<TDetailRow> rows, const TRowCompare& order, std::vector<TChangeRow> changes)
{
    // The reset covers every step below, the sort included, so views read nothing in between.
    beginResetModel();
    // Keys made from the old captions would order the new ones wrongly.
    captionKeys_.reset();
    rows_ = std::move(rows);
    // Changes are kept only while the Change column shows, as SetChangeShown drops them when it is
    // hidden.
    changes_ = changeShown_ ? std::move(changes) : std::vector<TChangeRow>();
    // Before the sort, which may compare them.
    captions_.assign(rows_.size(), QString());
    // Each row's Index must be below the number of rows, since captions_ is sized by that count
    // and indexed by Index. The row of Index 0 gives the Bytes that Share cells divide by; with no
    // such row the value stays 0.
    shownBytes_ = 0;
    for (const TDetailRow& row : rows_) {
        captions_[row.Index] = DecodeName(row.Caption);
        if (row.Index == 0)
            shownBytes_ = row.Figures.Bytes;
    }
    SortDetailRows(rows_, order);
    endResetModel();
}

void TDetailsModel::Clear()
{
    beginResetModel();
    rows_.clear();
    captionKeys_.reset();
    captions_.clear();
    changes_.clear();
    shownBytes_ = 0;
    endResetModel();
}

void TDetailsModel::Sort(const TRowCompare& order)
{
    // Goes through reorder so the selection and the current row stay on their rows.
    reorder([&] { SortDetailRows(rows_, order); });
}

void TDetailsModel::SortByCaption(const QCollator& collator)
{
    // Keys are remade only when none are held or they order differently from `collator`; a null
    // result leaves the fallback below to run.
    if (!captionKeys_ || !captionKeys_->OrderAs(collator))
        captionKeys_ = MakeCaptionKeys(collator, captions_);
    reorder([&] {
        std::vector<std::uint32_t> from(rows_.size());
        // captionIndexes gives each row's Index as the rows stand now; SortedByKeys returns, for
        // each position of the sorted list, the position that its row holds now.
        if (captionKeys_) {
            std::vector<std::uint32_t> captionIndexes(rows_.size());
            for (std::size_t i = 0; i < rows_.size(); ++i)
                captionIndexes[i] = rows_[i].Index;
            from = SortedByKeys(*captionKeys_, captionIndexes);
        } else {
            // A row's caption is two reads away from it; 200,000 of them sorted
            // by name spent most of their time fetching those.
            struct TCaptioned {
                QStringView caption;
                std::uint32_t position;
            };
            // Each entry views its caption in captions_, which does not change during the sort,
            // and keeps the row's position, so rows that tie keep their order under stable_sort.
            std::vector<TCaptioned> captioned;
            captioned.reserve(rows_.size());
            for (std::size_t i = 0; i < rows_.size(); ++i)
                captioned.push_back({Caption(rows_[i]), static_cast<std::uint32_t>(i)});
            std::stable_sort(captioned.begin(), captioned.end(), [&](const TCaptioned& a, const TCaptioned& b) {
                return collator.compare(a.caption, b.caption) < 0;
            });
            for (std::size_t i = 0; i < rows_.size(); ++i)
                from[i] = captioned[i].position;
        }
        // Row i takes the row at from[i], moved in place cycle by cycle: a
        // copy of 200,000 rows took longer than the sort.
        for (std::uint32_t i = 0; i < from.size(); ++i) {
            if (from[i] == i)
                continue;
            // For example, with from = {2, 0, 1}: holding row 0, row 0 takes row 2, row 2 takes
            // row 1, and row 1 takes the held row, giving old rows 2, 0, 1.
            const TDetailRow held = rows_[i];
            std::uint32_t j = i;
            // std::exchange marks from[j] as done by setting it to j and steps j to the slot just
            // copied from; the loop ends at the slot whose source is the held row.
            for (; from[j] != i; j = std::exchange(from[j], j))
                rows_[j] = rows_[from[j]];
            rows_[j] = held;
            // The cycle's last slot is marked done too, so the test above skips every slot of a
            // finished cycle.
            from[j] = j;
        }
    });
}

void TDetailsModel::reorder(const std::function<void()>& sortRows)
{
    // Views must be told before any row moves; the hint says that only the order of the rows
    // changes.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes (selection, current row) follow their rows, known by their Index.
    const QModelIndexList before = persistentIndexList();
    // moving holds the Index of each persistent index's row, which stays with the row through the
    // sort, unlike the row number.
    std::vector<std::uint32_t> moving;
    moving.reserve(static_cast<std::size_t>(before.size()));
    for (const QModelIndex& index : before)
        moving.push_back(rows_[static_cast<std::size_t>(index.row())].Index);
    sortRows();
    QModelIndexList after;
    if (!before.isEmpty()) {
        // rowOf maps an Index to its new row number, which again needs every Index to be below the
        // number of rows.
        std::vector<int> rowOf(rows_.size());
        for (std::size_t i = 0; i < rows_.size(); ++i)
            rowOf[rows_[i].Index] = static_cast<int>(i);
        after.reserve(before.size());
        for (qsizetype i = 0; i < before.size(); ++i)
            after.push_back(index(rowOf[moving[static_cast<std::size_t>(i)]], before[i].column()));
    }
    // With no persistent indexes both lists are empty and the call changes nothing.
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TDetailsModel::SetSeparators(const QString& thousands, const QString& decimal)
{
    thousands_ = thousands.toStdString();
    decimal_ = decimal.toStdString();
}

void TDetailsModel::SetSizesInUnits(bool on)
{
    if (on == sizesInUnits_)
        return;
    sizesInUnits_ = on;
    // Bytes is column 2. Change cells also depend on sizesInUnits_, so the range reaches the
    // Change column while it shows. Nothing is signalled for an empty list, whose index range
    // would be invalid.
    if (!rows_.empty())
        Q_EMIT dataChanged(index(0, 2), index(rowCount() - 1, changeShown_ ? ChangeColumn() : 2),
                           {Qt::DisplayRole, Qt::ToolTipRole});
}

void TDetailsModel::SetShareShown(bool on)
{
    if (on == shareShown_)
        return;
    // begin must come before the flag changes so that columnCount still gives the old number, and
    // end must come after it; Share always sits at ShareColumn.
    if (on)
        beginInsertColumns({}, ShareColumn, ShareColumn);
    else
        beginRemoveColumns({}, ShareColumn, ShareColumn);
    shareShown_ = on;
    if (on)
        endInsertColumns();
    else
        endRemoveColumns();
}

void TDetailsModel::SetModifiedShown(bool on)
{
    if (on == modifiedShown_)
        return;
    // Modified follows the fixed columns, and Share when it shows; if ColumnCaptions holds five
    // captions and Share is shown, Modified becomes column 6.
    const int column = static_cast<int>(ColumnCaptions.size()) + (shareShown_ ? 1 : 0);
    if (on)
        beginInsertColumns({}, column, column);
    else
        beginRemoveColumns({}, column, column);
    modifiedShown_ = on;
    if (on)
        endInsertColumns();
    else
        endRemoveColumns();
}

void TDetailsModel::SetChangeShown(bool on)
{
    if (on == changeShown_)
        return;
    // Change goes after every other column, the same place ChangeColumn gives once it shows.
    const int column = static_cast<int>(ColumnCaptions.size()) + (shareShown_ ? 1 : 0) + (modifiedShown_ ? 1 : 0);
    if (on)
        beginInsertColumns({}, column, column);
    else
        beginRemoveColumns({}, column, column);
    changeShown_ = on;
    if (on) {
        endInsertColumns();
    } else {
        // The changes are dropped while the column is being removed, so ChangeOf gives null from
        // then on.
        changes_.clear();
        endRemoveColumns();
    }
}

void TDetailsModel::SetChanges(std::vector<TChangeRow> changes, const TRowCompare& order)
{
    // With the column hidden, the changes are discarded and the rows keep their order.
    if (!changeShown_)
        return;
    changes_ = std::move(changes);
    // ChangeTipRole is answered for every column, so the range starts at column 0.
    if (!rows_.empty())
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, ChangeColumn()), {Qt::DisplayRole, ChangeTipRole});
    Sort(order);
}

void TDetailsModel::SetBytesCounting(std::optional<TBytesCounting> counting)
{
    bytesCounting_ = counting;
    // Section 2 is Bytes, whose tooltip adds the counting text.
    Q_EMIT headerDataChanged(Qt::Horizontal, 2, 2);
}

void TDetailsModel::BytesColourChanged()
{
    if (!rows_.empty())
        Q_EMIT dataChanged(index(0, 2), index(rowCount() - 1, 2), {Qt::ForegroundRole});
}

int TDetailsModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TDetailsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0
                            : static_cast<int>(ColumnCaptions.size()) + (shareShown_ ? 1 : 0) +
                                  (modifiedShown_ ? 1 : 0) + (changeShown_ ? 1 : 0);
}

QVariant TDetailsModel::data(const QModelIndex& index, int role) const
{
    // ChangeColumn and ModifiedColumn are -1 while hidden, so the tests below never match them
    // then.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const TDetailRow& row = rows_[static_cast<std::size_t>(index.row())];
    const bool share = shareShown_ && index.column() == ShareColumn;
    const TChangeRow* change = ChangeOf(row);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (index.column() == 0)
            return Caption(row);
        // Change is tested before Share and Modified; a row with no change shows an empty cell.
        if (index.column() == ChangeColumn())
            return change ? QString::fromStdString(ChangeText(*change, sizesInUnits_, thousands_, decimal_)) : QString();
        // RowShare divides by the Bytes of the row "." kept at the last fill.
        if (share)
            return QString::fromStdString(FormatShare(RowShare(row, shownBytes_), decimal_));
        if (index.column() == ModifiedColumn())
            return ModifiedTimeText(row.Figures.Modified);
        if (index.column() == 2 && sizesInUnits_)
            return QString::fromStdString(FormatSize(row.Figures.Bytes, decimal_, thousands_));
        // Any column left here is one of the fixed figure columns.
        return QString::fromStdString(figureText(row.Figures, index.column(), thousands_, decimal_));
    case Qt::ToolTipRole:
        // Only a Bytes cell shown in units has a tooltip, which gives the exact count.
        if (index.column() == 2 && sizesInUnits_)
            return QString::fromStdString(FormatFigure(row.Figures.Bytes, thousands_) + " bytes");
        return {};
    case ShareRole:
        if (share)
            return RowShare(row, shownBytes_);
        return {};
    case ChangeTipRole:
        // Given for any column: the change tip, empty when the row has none, together with the
        // node's read state.
        return RowTipText(change ? QString::fromStdString(ChangeTip(*change, thousands_, changeSince_)) : QString(),
                          ReadStateText(store_, row.Node));
    case Qt::ForegroundRole:
        if (index.column() == 0)
            return GreyedWhenNotRead(store_, row.Node);
        if (index.column() == 2 && bytesColour_)
            return bytesColour_(row.Node);
        return {};
    case Qt::DecorationRole:
        // An ImageIndex of 0 takes the folder icon; any other value takes the file icon.
        if (index.column() == 0)
            return store_.ImageIndex(row.Node) == 0 ? folderIcon_ : fileIcon_;
        return {};
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignVCenter | (index.column() == 0 ? Qt::AlignLeft : Qt::AlignRight));
    default:
        return {};
    }
}

bool TDetailsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Only captions are editable, and only through EditRole.
    if (!index.isValid() || index.column() != 0 || role != Qt::EditRole || index.row() >= rowCount())
        return false;
    // The edit goes to the row's Index slot, so it follows the row through later sorts. The keys
    // are dropped because they were made from the old text; the list is not re-sorted here.
    captions_[rows_[static_cast<std::size_t>(index.row())].Index] = value.toString();
    captionKeys_.reset();
    Q_EMIT dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

QVariant TDetailsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    std::string_view caption;
    // The optional columns are tested first because their sections follow the fixed ones; any
    // other section indexes ColumnCaptions directly.
    if (section == ChangeColumn())
        caption = ChangeCaption;
    else if (section == ModifiedColumn())
        caption = ModifiedCaption;
    else if (shareShown_ && section == ShareColumn)
        caption = ShareCaption;
    else
        caption = ColumnCaptions[static_cast<std::size_t>(section)];
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(caption.data(), static_cast<qsizetype>(caption.size()));
    if (role == Qt::ToolTipRole) {
        // The counting line is added only after SetBytesCounting has given one.
        if (caption == ColumnCaptions[2] && bytesCounting_)
            return columnMeaning(caption) + QLatin1Char('\n') + countingText(*bytesCounting_);
        return columnMeaning(caption);
    }
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignVCenter | (section == 0 ? Qt::AlignLeft : Qt::AlignRight));
    return {};
}

Qt::ItemFlags TDetailsModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Every valid cell is selectable; only the caption can be edited, through setData.
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == 0)
        f |= Qt::ItemIsEditable;
    return f;
}

}  // namespace kelvast
