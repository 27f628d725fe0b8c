#include "DetailsModel.h"

#include <algorithm>

#include "Details.h"
#include "FigureFormat.h"

namespace kelvast {

TDetailsModel::TDetailsModel(const TNodeStore& store, const QIcon& folderIcon, const QIcon& fileIcon,
                             QObject* parent)
    : QAbstractTableModel(parent), store_(store), folderIcon_(folderIcon), fileIcon_(fileIcon)
{
}

void TDetailsModel::SetRows(std::vector<Row> rows, const Compare& compare)
{
    beginResetModel();
    rows_ = std::move(rows);
    if (compare)
        std::stable_sort(rows_.begin(), rows_.end(), [&](const Row& a, const Row& b) { return compare(a, b) < 0; });
    endResetModel();
}

void TDetailsModel::Clear()
{
    beginResetModel();
    rows_.clear();
    endResetModel();
}

void TDetailsModel::Sort(const Compare& compare)
{
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    // Sort positions, so that persistent indexes (selection, current row) can follow their rows.
    std::vector<std::size_t> order(rows_.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    if (compare)
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return compare(rows_[a], rows_[b]) < 0; });
    std::vector<Row> sorted;
    sorted.reserve(rows_.size());
    std::vector<int> newRow(rows_.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        newRow[order[i]] = static_cast<int>(i);
        sorted.push_back(std::move(rows_[order[i]]));
    }
    rows_ = std::move(sorted);
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before)
        after.push_back(this->index(newRow[static_cast<std::size_t>(index.row())], index.column()));
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TDetailsModel::SetSeparators(const QString& thousands, const QString& decimal)
{
    thousands_ = thousands.toStdString();
    decimal_ = decimal.toStdString();
}

int TDetailsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TDetailsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(ColumnCaptions.size());
}

QVariant TDetailsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (index.column() == 0)
            return row.caption;
        return QString::fromStdString(
            FormatFigure(RowFigures(store_, row.node)[static_cast<std::size_t>(index.column() - 1)], thousands_, decimal_));
    case Qt::DecorationRole:
        if (index.column() == 0)
            return store_.ImageIndex(row.node) == 0 ? folderIcon_ : fileIcon_;
        return {};
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignVCenter | (index.column() == 0 ? Qt::AlignLeft : Qt::AlignRight));
    default:
        return {};
    }
}

bool TDetailsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != 0 || role != Qt::EditRole || index.row() >= rowCount())
        return false;
    rows_[static_cast<std::size_t>(index.row())].caption = value.toString();
    Q_EMIT dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

QVariant TDetailsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    if (role == Qt::DisplayRole) {
        const std::string_view caption = ColumnCaptions[static_cast<std::size_t>(section)];
        return QString::fromLatin1(caption.data(), static_cast<qsizetype>(caption.size()));
    }
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignVCenter | (section == 0 ? Qt::AlignLeft : Qt::AlignRight));
    return {};
}

Qt::ItemFlags TDetailsModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == 0)
        f |= Qt::ItemIsEditable;
    return f;
}

}  // namespace kelvast
