// The main window's Go menu: Up, Back and Forward.
#include "mainform/MainFormGo.h"

#include <QAction>
#include <QMenu>

#include "mainform/Application.h"

namespace kelvast {

TGoHistory::TGoHistory(const TNodeStore& tree, std::function<NodeId()> shownNode, std::function<void(NodeId)> goTo)
    : tree_(tree), shownNode_(std::move(shownNode)), goTo_(std::move(goTo))
{
}

void TGoHistory::AddItems(QMenu* go)
{
    up_ = AddMenuItem(go, "&Up", "Up1", [this] { goUp(); });
    up_->setShortcuts({QKeySequence(Qt::ALT | Qt::Key_Up), QKeySequence(Qt::Key_Backspace)});
    back_ = AddMenuItem(go, "&Back", "Back1", [this] { stepThroughHistory(nodes_.back, nodes_.forward); });
    back_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
    forward_ =
        AddMenuItem(go, "&Forward", "Forward1", [this] { stepThroughHistory(nodes_.forward, nodes_.back); });
    forward_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Right));
}

// Records `previous` only when the user moves between two different nodes, and skips it while
// walking_ marks a step through the history. Any new move clears forward, as a browser does: after
// showing A and then B, a Back, then C, back holds A and forward is empty.
void TGoHistory::NodeShown(NodeId previous, NodeId shown)
{
    if (!walking_ && previous != NoNode && shown != NoNode && previous != shown) {
        nodes_.back.push_back(previous);
        nodes_.forward.clear();
    }
}

void TGoHistory::UpdateActions()
{
    const NodeId shown = shownNode_();
    up_->setEnabled(shown != NoNode && tree_.Parent(shown) != NoNode);
    back_->setEnabled(!nodes_.back.empty());
    forward_->setEnabled(!nodes_.forward.empty());
}

void TGoHistory::goUp()
{
    const NodeId shown = shownNode_();
    if (shown != NoNode && tree_.Parent(shown) != NoNode)
        goTo_(tree_.Parent(shown));
}

// Shows the last node of `from` and pushes the node shown now onto `to`. walking_ stays set while
// goTo_ runs, so a NodeShown it causes is not recorded again. A last node that is no longer in the
// tree blocks the step and stays on `from`.
void TGoHistory::stepThroughHistory(std::vector<NodeId>& from, std::vector<NodeId>& to)
{
    if (from.empty() || !tree_.Contains(from.back()))
        return;
    const NodeId node = from.back();
    from.pop_back();
    if (const NodeId shown = shownNode_(); shown != NoNode)
        to.push_back(shown);
    walking_ = true;
    goTo_(node);
    walking_ = false;
    UpdateActions();
}

}  // namespace kelvast
