#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>
#include <QSet>

#include "analysis/NodeStore.h"
#include "mainform/RowText.h"

namespace kelvast {

class TScanComparison;

// The folder tree over the node store. Rows exist for the view only under
// nodes it has asked about; rows the scan adds later are announced in one
// batch per folder by AnnounceNewRows, and so are the first children of a
// folder the view was told had none, since the view keeps that answer.
class TFolderTreeModel final : public QAbstractItemModel {
    Q_OBJECT
public:
    TFolderTreeModel(const TNodeStore& store, const QIcon& folderIcon, const QIcon& fileIcon,
                     QObject* parent = nullptr);

    // Brackets a change of the store that removes nodes.
    void BeginClear();
    void EndClear();
    void AnnounceNewRows();

    NodeId NodeAt(const QModelIndex& index) const;
    // A node's change since the saved scan, for its tooltip; null for none.
    // Not owned: the window drops it here before it frees it.
    void SetComparison(const TScanComparison* comparison) { comparison_ = comparison; }
    // The index of a node, fetching the rows of its ancestors as needed.
    QModelIndex IndexOf(NodeId node);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    static constexpr NodeId Top = NoNode;  // the invisible root above top-level nodes
    NodeId nodeOf(const QModelIndex& index) const;
    int childCount(NodeId node) const;
    void showRows(NodeId node, const QModelIndex& parent, int shown, int count);

    const TNodeStore& store_;
    QIcon folderIcon_;
    QIcon fileIcon_;
    const TScanComparison* comparison_ = nullptr;
    QHash<NodeId, int> shownRows_;  // rows announced per node the view asked about
    mutable QSet<NodeId> childless_;  // folders hasChildren said had no children
    // Set while rows are being inserted: a fetch from a slot of the insertion
    // signals would insert the same rows a second time. Also while a reset
    // ends.
    bool inserting_ = false;
};

}  // namespace kelvast
