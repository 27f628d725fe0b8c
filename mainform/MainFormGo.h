#pragma once

#include <functional>
#include <vector>

#include "analysis/NodeStore.h"

class QAction;
class QMenu;

namespace kelvast {

// The nodes shown before and after the shown one, nearest last.
struct TNodeHistory {
    std::vector<NodeId> back;
    std::vector<NodeId> forward;
};

// The Go menu: Up to the shown node's folder, and Back and Forward through
// the nodes the list showed, as a browser's history. A new tree clears it.
class TGoHistory final {
public:
    // `shownNode` is the node the list shows (NoNode for none); `goTo`
    // selects a node in the tree and shows it in the list.
    TGoHistory(const TNodeStore& tree, std::function<NodeId()> shownNode, std::function<void(NodeId)> goTo);

    // Up, Back and Forward, with their shortcuts.
    void AddItems(QMenu* go);
    QAction* UpAction() const { return up_; }
    QAction* BackAction() const { return back_; }
    QAction* ForwardAction() const { return forward_; }

    // The list went from `previous` to `shown`; a step through the history
    // itself is not recorded.
    void NodeShown(NodeId previous, NodeId shown);
    void Clear() { nodes_ = {}; }
    const TNodeHistory& Nodes() const { return nodes_; }
    void SetNodes(TNodeHistory nodes) { nodes_ = std::move(nodes); }
    void UpdateActions();

private:
    void goUp();
    void stepThroughHistory(std::vector<NodeId>& from, std::vector<NodeId>& to);

    const TNodeStore& tree_;
    std::function<NodeId()> shownNode_;
    std::function<void(NodeId)> goTo_;
    TNodeHistory nodes_;
    bool walking_ = false;
    QAction* up_ = nullptr;
    QAction* back_ = nullptr;
    QAction* forward_ = nullptr;
};

}  // namespace kelvast
