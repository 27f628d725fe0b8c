// The context menu's commands on one entry: Open, Open Containing Folder, Copy Path.
#include "mainform/MainFormEntry.h"

#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMenu>

#include "mainform/Application.h"
#include "mainform/EntryPaths.h"

namespace kelvast {

TEntryCommands::TEntryCommands(const TNodeStore& tree, std::function<NodeId()> contextNode,
                               std::function<bool()> treeOnDisk)
    : tree_(tree), contextNode_(std::move(contextNode)), treeOnDisk_(std::move(treeOnDisk)),
      opener_([](const QUrl& url) { QDesktopServices::openUrl(url); })
{
}

void TEntryCommands::AddItems(QMenu* context)
{
    open_ = AddMenuItem(context, "&Open", "OpenNode1", [this] { openNode(); });
    openContainingFolder_ =
        AddMenuItem(context, "Open &Containing Folder", "OpenContainingFolder1", [this] { openContainingFolder(); });
    context->addSeparator();
    copyPath_ = AddMenuItem(context, "Copy &Path", "CopyPath1", [this] { copyPath(); });
}

void TEntryCommands::UpdateActions()
{
    open_->setEnabled(treeOnDisk_());
    openContainingFolder_->setEnabled(treeOnDisk_());
}

void TEntryCommands::openNode()
{
    const NodeId node = contextNode_();
    if (tree_.Contains(node) && treeOnDisk_())
        opener_(FileUrlOf(tree_.Path(node)));
}

void TEntryCommands::openContainingFolder()
{
    const NodeId node = contextNode_();
    if (!tree_.Contains(node) || !treeOnDisk_())
        return;
    const NodeId parent = tree_.Parent(node);
    // Above the analysed folder, the folder that holds it on disk.
    opener_(FileUrlOf(parent != NoNode ? tree_.Path(parent) : ContainingFolderOf(tree_.Path(node))));
}

void TEntryCommands::copyPath()
{
    const NodeId node = contextNode_();
    if (tree_.Contains(node))
        QGuiApplication::clipboard()->setMimeData(PathMimeDataOf(tree_.Path(node)).release());
}

}  // namespace kelvast
