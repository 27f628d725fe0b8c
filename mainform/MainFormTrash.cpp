// Move to Trash: an entry of the tree to the desktop's trash, confirmed,
// reached as the analysis reached it, and the tree kept exact after it.
#include "mainform/MainFormTrash.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QStorageInfo>
#include <cerrno>
#include <cstdint>
#include <cstring>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "analysis/FigureFormat.h"
#include "analysis/LocaleFormat.h"
#include "mainform/Application.h"
#include "mainform/RowText.h"

namespace kelvast {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

#ifndef _WIN32
// Makes the trash folder `folder` where it is missing, with what is missing
// above it; the trash itself for its owner only. Gives 0, or why it cannot
// be made.
int makeTrashFolder(const QString& folder)
{
    if (QFileInfo(folder).isDir())
        return 0;
    QDir().mkpath(QFileInfo(folder).path());
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) == 0)
        return 0;
    const int error = errno;
    return error == EEXIST && QFileInfo(folder).isDir() ? 0 : error;
}

// The device of `folder`, or of the nearest folder above it that exists.
std::uint64_t deviceOf(QString folder)
{
    struct stat st {};
    while (::stat(QFile::encodeName(folder).constData(), &st) != 0 && folder.size() > 1)
        folder = QFileInfo(folder).path();
    return st.st_dev;
}

// The trash Qt moves the entry at `path` (on `device`) into is made first,
// and its use looked at, as Qt tells neither: where it cannot make one it
// takes the current folder for the trash, and one on another file system
// fails as a "cross-device link". Qt tries the trash at the top of another
// file system than the home's (an administrator's sticky .Trash with one
// folder per user, else .Trash-UID), then the home trash. Gives why none can
// take the entry; empty when one can.
QString trashProblem(const QString& path, std::uint64_t device)
{
    QStringList why;
    const QStorageInfo storage(path);
    if (storage.isValid() && storage != QStorageInfo(QDir::home())) {
        const QDir top(storage.rootPath());
        const QString user = QString::number(::getuid());
        QStringList trashes;
        struct stat shared {};
        if (::lstat(QFile::encodeName(top.filePath(QStringLiteral(".Trash"))).constData(), &shared) == 0 &&
            S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX) != 0)
            trashes << top.filePath(QStringLiteral(".Trash/") + user);
        trashes << top.filePath(QStringLiteral(".Trash-") + user);
        for (const QString& trash : trashes) {
            const int error = makeTrashFolder(trash);
            if (error == 0)
                return {};
            why << QStringLiteral("the trash %1 cannot be made: %2").arg(trash, systemError(error));
        }
    }
    const QString home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                         QStringLiteral("/Trash");
    if (deviceOf(home) != device) {
        why << QStringLiteral("the home trash %1 is on another file system").arg(home);
    } else {
        const int error = makeTrashFolder(home);
        if (error == 0)
            return {};
        why << QStringLiteral("the trash %1 cannot be made: %2").arg(home, systemError(error));
    }
    return why.join(QStringLiteral("; "));
}
#endif

}  // namespace

TMoveToTrash::TMoveToTrash(QWidget* window, const TNodeStore& tree, TTrashHost& host)
    : window_(window), tree_(tree), host_(host)
{
}

void TMoveToTrash::AddMenuItem(QMenu* edit)
{
    menuItem_ = kelvast::AddMenuItem(edit, "Move to &Trash", "MoveToTrash1", [this] {
        const NodeId entry = host_.EntryInHand();
        if (tree_.Contains(entry))
            moveToTrash(entry);
    });
    menuItem_->setShortcut(QKeySequence(Qt::Key_Delete));
}

void TMoveToTrash::AddContextItem(QMenu* context)
{
    contextItem_ = kelvast::AddMenuItem(context, "Move to &Trash", "MoveNodeToTrash1", [this] {
        const NodeId entry = host_.ContextEntry();
        if (tree_.Contains(entry))
            moveToTrash(entry);
    });
}

// Enabled while there is a tree: what keeps an entry from being moved is
// said in a message when it is asked for. The list's "." is the shown
// folder, not an entry of the list.
void TMoveToTrash::UpdateActions()
{
    const bool allowed = !host_.ReadOnly();
    menuItem_->setVisible(allowed);
    contextItem_->setVisible(allowed);
    menuItem_->setEnabled(allowed && tree_.Count() > 0);
    contextItem_->setEnabled(allowed && tree_.Contains(host_.ContextEntry()));
}

void TMoveToTrash::showMessage(const QString& text, bool warning)
{
    QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Information, QStringLiteral("Move to Trash"), text,
                    QMessageBox::Ok, window_);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString TMoveToTrash::refusal(NodeId entry) const
{
    const QString name = DecodeName(tree_.Path(entry));
    if (host_.Running())
        return QStringLiteral("An analysis, a refresh or the reading of a saved scan is at work: "
                              "nothing can be moved to the trash until it has ended.");
    if (!host_.TreeOnDisk())
        return QStringLiteral("This tree was opened from a saved scan: its entries are not moved to the trash.");
    if (tree_.Parent(entry) == NoNode)
        return QStringLiteral("%1 is the analysed folder itself: it is not moved to the trash.").arg(name);
    if (tree_.NotEntered(entry) != TNotEntered::No)
        return QStringLiteral("%1 was not entered in this analysis: it is not moved to the trash.").arg(name);
    return {};
}

bool TMoveToTrash::confirmed(NodeId entry)
{
    const TNumberSeparators separators = LocaleNumberSeparators();
    const std::uint64_t bytes = tree_.Bytes(entry);
    QString text = QStringLiteral("Move %1 to the trash?\n\nPath: %2\nBytes: %3 (%4 bytes)")
                       .arg(DecodeName(tree_.Name(entry)), DecodeName(tree_.Path(entry)),
                            QString::fromStdString(FormatSize(bytes, separators.decimal)),
                            QString::fromStdString(FormatFigure(bytes, separators.thousands)));
    if (tree_.IsFolder(entry))
        text += QStringLiteral("\nNodes: %1").arg(QString::fromStdString(FormatFigure(tree_.Nodes(entry),
                                                                                     separators.thousands)));
    text += QStringLiteral("\n\nIt goes to the desktop's trash, where it can be restored or emptied.");
    QMessageBox box(QMessageBox::Question, QStringLiteral("Move to Trash"), text, QMessageBox::NoButton, window_);
    box.setTextFormat(Qt::PlainText);
    QPushButton* move = box.addButton(QStringLiteral("Move to Trash"), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(move);
    box.setEscapeButton(QMessageBox::Cancel);
    box.exec();
    return box.clickedButton() == move;
}

void TMoveToTrash::moveToTrash(NodeId entry)
{
    if (host_.ReadOnly())
        return;
    QString why = refusal(entry);
    if (!why.isEmpty()) {
        showMessage(why);
        return;
    }
    const std::uint64_t generation = tree_.Generation();
    if (!confirmed(entry) || tree_.Generation() != generation || !refusal(entry).isEmpty())
        return;
    const std::string path = tree_.Path(entry);
    const QString shown = DecodeName(path);
    const NodeId parent = tree_.Parent(entry);
    const std::string name(tree_.Name(entry));

    // The parent reached from the analysed folder name by name, no link
    // followed, and the entry looked at in it without following one either.
    const TReachedFolder way = host_.AnalysedFolder().Reach(NamesBelowTop(tree_, parent));
    if (way.problem != TWayProblem::None) {
        const QString nothing = QStringLiteral(" Nothing is moved.");
        switch (way.problem) {
        case TWayProblem::Gone:
            why = QStringLiteral("The folder of %1 no longer exists.").arg(shown);
            break;
        case TWayProblem::Link:
        case TWayProblem::NotAFolder:
        case TWayProblem::OtherFolder:
            why = QStringLiteral("The way to %1 is no longer the one analysed: a folder on it was replaced.")
                      .arg(shown);
            break;
        case TWayProblem::Unreadable:
        case TWayProblem::None:
            why = QStringLiteral("The folder of %1 could not be read: %2.").arg(shown, systemError(way.error));
            break;
        }
        showMessage(why + nothing);
        return;
    }
    TEntryIdentity checked;
    if (const int error = IdentifyEntry(way.folder.Get(), name, checked); error != 0) {
        if (error == ENOENT)
            leaveOut(entry, QStringLiteral("%1 no longer exists: it leaves the tree.").arg(shown), true);
        else
            showMessage(QStringLiteral("%1 could not be read: %2. Nothing is moved.").arg(shown, systemError(error)));
        return;
    }
    if (checked.folder != tree_.IsFolder(entry)) {
        showMessage(tree_.IsFolder(entry)
                        ? QStringLiteral("%1 is no longer a folder: nothing is moved.").arg(shown)
                        : QStringLiteral("%1 is now a folder: nothing is moved.").arg(shown));
        return;
    }
    // The trash is reached by path, as the desktop's trash is: the path
    // must lead to the entry just checked. A folder above it swapped for a
    // link between this check and the move is not caught here, but the
    // identity of what arrived in the trash is checked after it.
    TEntryIdentity atPath;
    if (IdentifyEntry(path, atPath) != 0 || !atPath.SameEntry(checked)) {
        showMessage(QStringLiteral("The path of %1 no longer leads to the entry analysed: nothing is moved.")
                        .arg(shown));
        return;
    }
    // QFile takes a name: one whose bytes the name does not give back (not
    // valid in the file names' encoding) would move another entry, or none.
    const QByteArray bytes = QByteArray::fromStdString(path);
    if (EncodeName(DecodeName(path)) != bytes) {
        showMessage(QStringLiteral("The name of %1 is not valid in the file names' encoding, which the trash "
                                   "needs: nothing is moved.")
                        .arg(shown));
        return;
    }
    QFile file(DecodeName(path));
#ifndef _WIN32
    // The Recycle Bin takes what Windows lets it; the freedesktop.org trash
    // is looked at first.
    const QString noTrash = trashProblem(file.fileName(), checked.device);
    if (!noTrash.isEmpty()) {
        showMessage(QStringLiteral("No trash can take %1: %2. Nothing is moved.").arg(shown, noTrash));
        return;
    }
#endif
    if (!file.moveToTrash()) {
        showMessage(QStringLiteral("%1 could not be moved to the trash: %2. Nothing is changed.")
                        .arg(shown, file.errorString()));
        return;
    }
    TEntryIdentity trashed;
    const QByteArray trashedPath = EncodeName(QDir::toNativeSeparators(file.fileName()));
    QString done = QStringLiteral("%1 is in the trash.").arg(shown);
    if (IdentifyEntry(trashedPath.toStdString(), trashed) != 0 || !trashed.SameEntry(checked))
        done = QStringLiteral("What went to the trash as %1 is not the entry checked just before the move: it "
                              "can be restored from the trash at %2.")
                   .arg(shown, file.fileName());
    leaveOut(entry, done, false);
}

void TMoveToTrash::leaveOut(NodeId entry, const QString& done, bool tell)
{
    // The parent scanned afresh gives every ancestor's figures exactly;
    // where one folder cannot be counted as the whole analysis counted it
    // (hard links counted once, path patterns), the analysed folder is.
    NodeId refreshed = tree_.Parent(entry);
    if (!host_.CanRefreshExactly(refreshed))
        while (tree_.Parent(refreshed) != NoNode)
            refreshed = tree_.Parent(refreshed);
    host_.RefreshFolder(refreshed);
    host_.ShowStatus(done);
    if (tell)
        showMessage(done, false);
}

}  // namespace kelvast
