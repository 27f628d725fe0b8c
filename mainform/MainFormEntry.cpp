// The context menu's commands on one entry: Open, Open Containing Folder,
// Open Terminal Here, Copy Path.
#include "mainform/MainFormEntry.h"

#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#ifdef _WIN32
#include <windows.h>
#endif
#include <QStandardPaths>
#include <cstring>

#include "mainform/Application.h"
#include "mainform/EntryPaths.h"
#include "mainform/RowText.h"

namespace kelvast {

namespace {

// The desktop's terminal: $TERMINAL where set, else Debian's alternative;
// empty when neither is an executable program.
QString TerminalProgram()
{
    const QString chosen = qEnvironmentVariable("TERMINAL");
    if (!chosen.isEmpty()) {
        const QString found = QStandardPaths::findExecutable(chosen);
        if (!found.isEmpty())
            return found;
    }
#ifdef _WIN32
    return qEnvironmentVariable("ComSpec", QStringLiteral("cmd.exe"));  // a console
#else
    return QStandardPaths::findExecutable(QStringLiteral("x-terminal-emulator"));
#endif
}

}  // namespace

TEntryCommands::TEntryCommands(QWidget* window, const TNodeStore& tree, std::function<NodeId()> contextNode,
                               std::function<NodeId()> shownNode, std::function<bool()> treeOnDisk,
                               TAnalysedFolder& analysedFolder)
    : window_(window), tree_(tree), contextNode_(std::move(contextNode)), shownNode_(std::move(shownNode)),
      treeOnDisk_(std::move(treeOnDisk)), analysedFolder_(analysedFolder),
      opener_([](const QUrl& url) { QDesktopServices::openUrl(url); })
{
}

void TEntryCommands::AddItems(QMenu* context)
{
    open_ = AddMenuItem(context, "&Open", "OpenNode1", [this] { openNode(); });
    openContainingFolder_ =
        AddMenuItem(context, "Open &Containing Folder", "OpenContainingFolder1", [this] { openContainingFolder(); });
    openTerminalHere_ =
        AddMenuItem(context, "Open Ter&minal Here", "OpenTerminalHere1", [this] { openTerminalHere(contextNode_()); });
    context->addSeparator();
    copyPath_ = AddMenuItem(context, "Copy &Path", "CopyPath1", [this] { copyPath(); });
}

void TEntryCommands::AddEditItems(QMenu* edit)
{
    editOpenTerminalHere_ =
        AddMenuItem(edit, "Open Ter&minal Here", "OpenTerminalHere2", [this] { openTerminalHere(shownNode_()); });
}

void TEntryCommands::UpdateActions()
{
    open_->setEnabled(treeOnDisk_());
    openContainingFolder_->setEnabled(treeOnDisk_());
    const NodeId context = contextNode_();
    openTerminalHere_->setVisible(tree_.Contains(context) && tree_.IsFolder(context));
    openTerminalHere_->setEnabled(treeOnDisk_());
    if (editOpenTerminalHere_) {
        const NodeId shown = shownNode_();
        editOpenTerminalHere_->setEnabled(treeOnDisk_() && tree_.Contains(shown) && tree_.IsFolder(shown));
    }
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

void TEntryCommands::openTerminalHere(NodeId folder)
{
    if (!tree_.Contains(folder) || !tree_.IsFolder(folder) || !treeOnDisk_())
        return;
    const std::string path = tree_.Path(folder);
    const QString name = DecodeName(path);
    // Reached as the analysis reached it: a link swapped in on the way is
    // not followed out of the tree.
    const TReachedFolder way = analysedFolder_.Reach(NamesBelowTop(tree_, folder));
    switch (way.problem) {
    case TWayProblem::None:
        break;
    case TWayProblem::Gone:
        return showTerminalMessage(QStringLiteral("%1 no longer exists.").arg(name));
    case TWayProblem::Link:
        return showTerminalMessage(
            QStringLiteral("The way to %1 now passes through a link, which is not followed.").arg(name));
    case TWayProblem::NotAFolder:
        return showTerminalMessage(QStringLiteral("The way to %1 no longer leads to a folder.").arg(name));
    case TWayProblem::OtherFolder:
        return showTerminalMessage(QStringLiteral("%1 is no longer in the folder that was analysed.").arg(name));
    case TWayProblem::Unreadable:
        return showTerminalMessage(QStringLiteral("%1 could not be reached: %2.")
                                       .arg(name, QString::fromLocal8Bit(std::strerror(way.error))));
    }
    const QString terminal = TerminalProgram();
    if (terminal.isEmpty())
        return showTerminalMessage(
            QStringLiteral("No terminal program was found: set TERMINAL or install one that provides "
                           "x-terminal-emulator."));
#ifdef _WIN32
    // A console of its own in the folder just reached, by its path: Windows
    // starts a program in a folder named so only; the way there was checked
    // just before.
    QProcess console;
    console.setProgram(terminal);
    console.setWorkingDirectory(name);
    console.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* arguments) {
        arguments->flags = (arguments->flags & ~static_cast<DWORD>(CREATE_NO_WINDOW)) | CREATE_NEW_CONSOLE;
    });
    if (!console.startDetached())
        showTerminalMessage(QStringLiteral("%1 could not be started.").arg(terminal));
#else
    // The terminal starts in the folder just reached, through the descriptor
    // it inherits: no path to be swapped meanwhile, and none that Qt's
    // strings would lose bytes of (names need not be UTF-8).
    const QString reached = QStringLiteral("/proc/self/fd/%1").arg(way.folder.Get());
    if (!QProcess::startDetached(terminal, {}, reached))
        showTerminalMessage(QStringLiteral("%1 could not be started.").arg(terminal));
#endif
}

void TEntryCommands::showTerminalMessage(const QString& why)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Open Terminal Here"), why, QMessageBox::Ok, window_);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void TEntryCommands::copyPath()
{
    const NodeId node = contextNode_();
    if (tree_.Contains(node))
        QGuiApplication::clipboard()->setMimeData(PathMimeDataOf(tree_.Path(node)).release());
}

}  // namespace kelvast
