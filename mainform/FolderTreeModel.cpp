/*
 * Exposes the node store to Qt's views as a lazy tree of one column, each index carrying its
 * NodeId as the internal id and the invisible root standing for Top. rowCount reports only the
 * rows announced in shownRows_: fetchMore announces them when the view asks, and AnnounceNewRows
 * announces those the store gained since, along with the first children of folders noted in
 * childless_. inserting_ blocks nested fetches while rows are inserted and while a reset ends.
 * BeginClear and EndClear wrap a model reset that forgets every announced row.
 */
#include "mainform/FolderTreeModel.h"

#include <QScopedValueRollback>
#include <vector>

#include "analysis/LocaleFormat.h"
#include "mainform/ScanComparison.h"

namespace kelvast {

TFolderTreeModel::TFolderTreeModel(const TNodeStore& store, const QIcon& folderIcon, const QIcon& fileIcon,
                                   QObject* parent)
    : QAbstractItemModel(parent), store_(store), folderIcon_(folderIcon), fileIcon_(fileIcon)
{
}

void TFolderTreeModel::BeginClear()
{
    beginResetModel();
}

void TFolderTreeModel::EndClear()
{
    shownRows_.clear();
    childless_.clear();
    // A store that is not empty now (a refreshed tree) has rows to fetch;
    // the view would fetch them from its slot of the reset, before the
    // other listeners heard of it. It fetches them when it lays out instead.
    const QScopedValueRollback<bool> resetting(inserting_, true);
    endResetModel();
}

NodeId TFolderTreeModel::nodeOf(const QModelIndex& index) const
{
    // An invalid index is the root, which is Top.
    return index.isValid() ? static_cast<NodeId>(index.internalId()) : Top;
}

NodeId TFolderTreeModel::NodeAt(const QModelIndex& index) const
{
    return index.isValid() ? nodeOf(index) : NoNode;
}

int TFolderTreeModel::childCount(NodeId node) const
{
    // The root has at most one row, the first top-level node.
    if (node == Top)
        return store_.FirstTopLevel() == NoNode ? 0 : 1;
    // Qt counts rows in int, so a larger count is capped at INT_MAX.
    return static_cast<int>(std::min<std::size_t>(store_.ChildCount(node), INT_MAX));
}

void TFolderTreeModel::AnnounceNewRows()
{
    // Nodes are collected first and inserted afterwards, because showRows writes to shownRows_,
    // which must not change while it is iterated.
    std::vector<std::pair<NodeId, int>> grown;
    for (auto it = shownRows_.cbegin(); it != shownRows_.cend(); ++it)
        if (childCount(it.key()) > it.value())
            grown.emplace_back(it.key(), it.value());
    // The root has gained a child before the view ever fetched its rows.
    if (!shownRows_.contains(Top) && childCount(Top) > 0)
        grown.emplace_back(Top, 0);
    // Rows from none: the view then marks the folder as having children.
    for (auto it = childless_.begin(); it != childless_.end();) {
        if (childCount(*it) == 0) {
            ++it;
            continue;
        }
        if (!shownRows_.contains(*it))
            grown.emplace_back(*it, 0);
        it = childless_.erase(it);
    }
    for (const auto& [node, shown] : grown) {
        // The parent index is rebuilt from the node's row in its own parent.
        const QModelIndex parent = node == Top ? QModelIndex() : createIndex(static_cast<int>(store_.RowOf(node)), 0, node);
        showRows(node, parent, shown, childCount(node));
    }
}

void TFolderTreeModel::showRows(NodeId node, const QModelIndex& parent, int shown, int count)
{
    const QScopedValueRollback<bool> inserting(inserting_, true);
    // For example, with 3 rows shown and 5 children, rows 3 and 4 are inserted. shownRows_ is
    // updated before endInsertRows, so rowCount already gives the new count when listeners are
    // told.
    beginInsertRows(parent, shown, count - 1);
    shownRows_[node] = count;
    endInsertRows();
}

QModelIndex TFolderTreeModel::IndexOf(NodeId node)
{
    if (!store_.Contains(node))
        return {};
    // The chain runs from the node up to a top-level node and is walked from the top down,
    // fetching each level first, because index refuses rows that are not yet announced.
    std::vector<NodeId> chain;
    for (NodeId n = node; n != NoNode; n = store_.Parent(n))
        chain.push_back(n);
    QModelIndex index;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (canFetchMore(index))
            fetchMore(index);
        index = this->index(static_cast<int>(store_.RowOf(*it)), 0, index);
    }
    return index;
}

QModelIndex TFolderTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    // Rows beyond those announced give an invalid index.
    if (row < 0 || column != 0 || row >= rowCount(parent))
        return {};
    const NodeId p = nodeOf(parent);
    // Under the root only row 0 exists, and it is the first top-level node.
    const NodeId child = p == Top ? store_.FirstTopLevel() : store_.ChildAt(p, static_cast<std::size_t>(row));
    return createIndex(row, 0, child);
}

QModelIndex TFolderTreeModel::parent(const QModelIndex& child) const
{
    const NodeId node = nodeOf(child);
    if (node == Top)
        return {};
    const NodeId p = store_.Parent(node);
    // A top-level node's parent is the root.
    if (p == NoNode)
        return {};
    return createIndex(static_cast<int>(store_.RowOf(p)), 0, p);
}

int TFolderTreeModel::rowCount(const QModelIndex& parent) const
{
    // Only column 0 has children.
    if (parent.column() > 0)
        return 0;
    return shownRows_.value(nodeOf(parent), 0);
}

int TFolderTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool TFolderTreeModel::hasChildren(const QModelIndex& parent) const
{
    const NodeId node = nodeOf(parent);
    if (childCount(node) > 0)
        return true;
    // Folders answered "no children" are noted, because the view keeps that answer until
    // AnnounceNewRows inserts their rows.
    if (node != Top && store_.IsFolder(node))
        childless_.insert(node);
    return false;
}

bool TFolderTreeModel::canFetchMore(const QModelIndex& parent) const
{
    if (inserting_)
        return false;
    const NodeId node = nodeOf(parent);
    return childCount(node) > shownRows_.value(node, 0);
}

void TFolderTreeModel::fetchMore(const QModelIndex& parent)
{
    const NodeId node = nodeOf(parent);
    const int shown = shownRows_.value(node, 0);
    const int count = childCount(node);
    // Checked again, since fetchMore can be called without canFetchMore.
    if (inserting_ || count <= shown)
        return;
    showRows(node, parent, shown, count);
}

QVariant TFolderTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const NodeId node = nodeOf(index);
    switch (role) {
    case Qt::DisplayRole:
        return DecodeName(store_.Name(node));
    case Qt::ToolTipRole:
        return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(DecodeName(store_.Name(node)).toHtmlEscaped());
    case Qt::DecorationRole:
        // Image index 0 gets the folder icon; any other index gets the file icon.
        return store_.ImageIndex(node) == 0 ? folderIcon_ : fileIcon_;
    case ChangeTipRole:
        // Without a comparison the change part is empty and only the read state remains.
        return RowTipText(comparison_ ? QString::fromStdString(ChangeTip(comparison_->ChangeOf(store_, node),
                                                                        LocaleNumberSeparators().thousands,
                                                                        comparison_->Since()))
                                      : QString(),
                          ReadStateText(store_, node));
    case Qt::ForegroundRole:
        return GreyedWhenNotRead(store_, node);
    default:
        return {};
    }
}

Qt::ItemFlags TFolderTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Lets the view skip asking about children of files.
    if (!store_.IsFolder(nodeOf(index)))
        f |= Qt::ItemNeverHasChildren;
    return f;
}

}  // namespace kelvast
