#pragma once

#include <QUrl>
#include <functional>

#include "analysis/EntryAccess.h"
#include "analysis/NodeStore.h"

class QAction;
class QMenu;
class QWidget;

namespace kelvast {

// The context menu's commands on the entry it was opened for: Open and
// Open Containing Folder in the desktop's program, Open Terminal Here for a
// folder, and Copy Path. They change nothing on disk; a saved scan's names
// may lead anywhere on this disk, or to nothing, so only Copy Path works on
// those.
class TEntryCommands final {
public:
    // `contextNode` is the entry the menu was opened for; `treeOnDisk`
    // whether the tree is an analysis of this computer's disk; `shownNode`
    // the folder the Edit menu's items act on; `analysedFolder` where the
    // tree's entries are reached on disk.
    TEntryCommands(QWidget* window, const TNodeStore& tree, std::function<NodeId()> contextNode,
                   std::function<NodeId()> shownNode, std::function<bool()> treeOnDisk,
                   TAnalysedFolder& analysedFolder);

    // Open, Open Containing Folder, Open Terminal Here, a separator and Copy Path.
    void AddItems(QMenu* context);
    // Open Terminal Here for the shown folder.
    void AddEditItems(QMenu* edit);
    QAction* OpenAction() const { return open_; }
    QAction* OpenContainingFolderAction() const { return openContainingFolder_; }
    QAction* OpenTerminalHereAction() const { return openTerminalHere_; }
    QAction* EditOpenTerminalHereAction() const { return editOpenTerminalHere_; }
    QAction* CopyPathAction() const { return copyPath_; }
    // Replaces what opens a file or folder in the desktop's program for it.
    void SetOpener(std::function<void(const QUrl&)> opener) { opener_ = std::move(opener); }
    void UpdateActions();

private:
    void openNode();
    void openContainingFolder();
    // The desktop's terminal, started in `folder` once it is reached on disk
    // as the analysis reached it.
    void openTerminalHere(NodeId folder);
    void showTerminalMessage(const QString& why);
    void copyPath();

    QWidget* window_;
    const TNodeStore& tree_;
    std::function<NodeId()> contextNode_;
    std::function<NodeId()> shownNode_;
    std::function<bool()> treeOnDisk_;
    TAnalysedFolder& analysedFolder_;
    std::function<void(const QUrl&)> opener_;
    QAction* open_ = nullptr;
    QAction* openContainingFolder_ = nullptr;
    QAction* openTerminalHere_ = nullptr;
    QAction* editOpenTerminalHere_ = nullptr;
    QAction* copyPath_ = nullptr;
};

}  // namespace kelvast
