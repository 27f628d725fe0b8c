#pragma once

#include <QUrl>
#include <functional>

#include "analysis/NodeStore.h"

class QAction;
class QMenu;

namespace kelvast {

// The context menu's commands on the entry it was opened for: Open and
// Open Containing Folder in the desktop's program, and Copy Path. They
// change nothing on disk; a saved scan's names may lead anywhere on this
// disk, or to nothing, so only Copy Path works on those.
class TEntryCommands final {
public:
    // `contextNode` is the entry the menu was opened for; `treeOnDisk`
    // whether the tree is an analysis of this computer's disk.
    TEntryCommands(const TNodeStore& tree, std::function<NodeId()> contextNode, std::function<bool()> treeOnDisk);

    // Open, Open Containing Folder, a separator and Copy Path.
    void AddItems(QMenu* context);
    QAction* OpenAction() const { return open_; }
    QAction* OpenContainingFolderAction() const { return openContainingFolder_; }
    QAction* CopyPathAction() const { return copyPath_; }
    // Replaces what opens a file or folder in the desktop's program for it.
    void SetOpener(std::function<void(const QUrl&)> opener) { opener_ = std::move(opener); }
    void UpdateActions();

private:
    void openNode();
    void openContainingFolder();
    void copyPath();

    const TNodeStore& tree_;
    std::function<NodeId()> contextNode_;
    std::function<bool()> treeOnDisk_;
    std::function<void(const QUrl&)> opener_;
    QAction* open_ = nullptr;
    QAction* openContainingFolder_ = nullptr;
    QAction* copyPath_ = nullptr;
};

}  // namespace kelvast
