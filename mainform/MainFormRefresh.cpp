// Refresh: one folder of the tree scanned afresh and put in place of its
// old subtree, the rest of the tree and what the window shows kept.
#include "mainform/MainFormRefresh.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMessageBox>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "analysis/Refresh.h"
#include "mainform/Application.h"
#include "mainform/RowText.h"

namespace kelvast {

// The scan of the folder, into a store of its own: the window's tree stays
// as it is until the scan has ended, so the views go on showing it. At its
// progress points the window's commands run as during an analysis: Stop
// ends the refresh, a new analysis or a saved scan supersedes it.
namespace {

class TRefreshScan final : public TScanObserver {
public:
    TRefreshScan(TRefreshHost& host, const TNodeStore& tree) : host_(host), tree_(tree), generation_(tree.Generation())
    {
    }

    void AnalysisProgress(const std::string& folder, const std::optional<TScanCounts>& counts) override
    {
        host_.ShowProgress(folder, counts);
    }
    void ProgressPoint() override { QCoreApplication::processEvents(); }
    // Stop leaves the window idle; a new analysis or a saved scan clears the tree.
    bool Stopped() const override { return !host_.Refreshing() || tree_.Generation() != generation_; }
    void CouldNotRead(NodeId entry, int error) override
    {
        if (entry == 0)
            folderError_ = error;
    }
    // The system's error number for the folder itself; 0 when it was read.
    int FolderError() const { return folderError_; }

private:
    TRefreshHost& host_;
    const TNodeStore& tree_;
    const std::uint64_t generation_;
    int folderError_ = 0;
};

// What a scan on a thread of its own tells: nothing while it runs, the
// folder's own error once it is over. Stopped from the window's thread.
class TScanBeside final : public TScanObserver {
public:
    void AnalysisProgress(const std::string&, const std::optional<TScanCounts>&) override {}
    bool Stopped() const override { return stop_.load(std::memory_order_relaxed); }
    void CouldNotRead(NodeId entry, int error) override
    {
        if (entry == 0)
            folderError_ = error;
    }
    void Stop() { stop_.store(true, std::memory_order_relaxed); }
    // Read once the scan is over.
    int FolderError() const { return folderError_; }

private:
    std::atomic<bool> stop_{false};
    int folderError_ = 0;
};

// A relist's scan, on a thread of its own while the window handles its
// events: the listing of one big folder reaches no progress point, and each
// of a burst's relists would otherwise wait for its listing there. What
// stops `scan` stops it at its next progress point; what it could not read
// of the folder itself is told to `scan`.
void RunAnalysisBeside(TNodeStore& tree, const std::string& path, TRefreshScan& scan, const TScanOptions& options)
{
    TScanBeside beside;
    std::exception_ptr failure;
    std::atomic<bool> done{false};
    // Joined on any way out: it reads what this frame holds.
    std::jthread thread([&] {
        try {
            RunAnalysis(tree, path, beside, options);
        } catch (...) {
            failure = std::current_exception();
        }
        done.store(true);
        // Wakes the event loop below, which may be waiting for events.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    });
    while (!done.load()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (scan.Stopped())
            beside.Stop();
    }
    thread.join();
    if (failure)
        std::rethrow_exception(failure);
    if (beside.FolderError() != 0)
        scan.CouldNotRead(0, beside.FolderError());
}

}  // namespace

TRefreshCommand::TRefreshCommand(QWidget* window, TNodeStore& tree, TRefreshHost& host)
    : window_(window), tree_(tree), host_(host)
{
}

void TRefreshCommand::AddItem(QMenu* context)
{
    refresh_ = AddMenuItem(context, "&Refresh", "Refresh1", [this] { Refresh(host_.ContextNode()); });
}

void TRefreshCommand::UpdateAction()
{
    refresh_->setEnabled(mayRefresh(host_.ContextNode()));
}

void TRefreshCommand::showMessage(const QString& why)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Refresh"), why, QMessageBox::Ok, window_);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool TRefreshCommand::mayRefresh(NodeId folder) const
{
    return !host_.Running() && tree_.Contains(folder) && tree_.IsFolder(folder);
}

bool TRefreshCommand::RefreshesExactly(NodeId folder) const
{
    return mayRefresh(folder) && refusal(folder).isEmpty();
}

bool TRefreshCommand::RelistsExactly(NodeId folder) const
{
    return RefreshesExactly(folder) && !host_.AnalysedOptions().linksOnce;
}

// What the tree cannot give a refresh: said in a message box.
bool TRefreshCommand::refusesRefresh(NodeId folder)
{
    const QString why = refusal(folder);
    if (why.isEmpty())
        return false;
    showMessage(why);
    return true;
}

QString TRefreshCommand::refusal(NodeId folder) const
{
    const QString name = DecodeName(tree_.Path(folder));
    QString why;
    const TListingOptions& analysed = host_.AnalysedOptions();
    if (!host_.HasAnalysedFolder())
        why = QStringLiteral("This tree was opened from a saved scan: there is no analysed folder to refresh.");
    else if (analysed.linksOnce && tree_.Parent(folder) != NoNode)
        // Which name of a file counts its bytes depends on the whole tree,
        // which a refresh of the analysed folder scans whole.
        why = QStringLiteral("Hard links were counted once in this analysis: a refresh of one folder cannot "
                             "count them exactly. Reanalyze instead.");
    else if (analysed.exclusions.HasPathPatterns() && tree_.Parent(folder) != NoNode)
        why = QStringLiteral("Path patterns leave entries out below the analysed folder: a refresh of one "
                             "folder cannot apply them. Reanalyze instead.");
    else if (tree_.NotEntered(folder) != TNotEntered::No)
        why = QStringLiteral("%1 was not entered in this analysis.").arg(name);
    return why;
}

QString TRefreshCommand::wayMessage(const TReachedFolder& way, NodeId folder) const
{
    // The entry the way stopped at, `depth` names below the analysed folder.
    NodeId entry = folder;
    for (std::size_t below = NamesBelowTop(tree_, folder).size(); below > way.depth; --below)
        entry = tree_.Parent(entry);
    const QString name = DecodeName(tree_.Path(entry));
    const QString left = QStringLiteral(" The tree is left as it was.");
    switch (way.problem) {
    case TWayProblem::Gone:
        return QStringLiteral("%1 no longer exists.").arg(name) + left;
    case TWayProblem::Link:
        return QStringLiteral("%1 is now a link, which a refresh does not follow.").arg(name) + left;
    case TWayProblem::NotAFolder:
        return QStringLiteral("%1 is no longer a folder.").arg(name) + left;
    case TWayProblem::OtherFolder:
        return QStringLiteral("%1 is no longer the folder that was analysed.").arg(name) + left;
    case TWayProblem::None:
    case TWayProblem::Unreadable:
        break;
    }
    return QStringLiteral("%1 could not be read: %2.").arg(name, QString::fromLocal8Bit(std::strerror(way.error))) +
           left;
}

void TRefreshCommand::Refresh(NodeId folder)
{
    refresh(folder, false);
}

TRefreshCommand::TQuietResult TRefreshCommand::RefreshQuietly(NodeId folder)
{
    return refresh(folder, true);
}

TRefreshCommand::TQuietResult TRefreshCommand::RelistQuietly(NodeId folder, const std::function<bool(NodeId)>& keep)
{
    return refresh(folder, true, &keep);
}

TRefreshCommand::TQuietResult TRefreshCommand::refresh(NodeId folder, bool quiet,
                                                       const std::function<bool(NodeId)>* keep)
{
    if (!mayRefresh(folder) || (quiet ? !refusal(folder).isEmpty() : refusesRefresh(folder)))
        return TQuietResult::Refused;
    auto say = [&](const QString& why) {
        if (!quiet)
            showMessage(why);
    };
    const std::string path = tree_.Path(folder);
    // Reached as the analysis reached it: a link swapped in on the way is
    // not followed out of the tree.
    const std::vector<std::string> names = NamesBelowTop(tree_, folder);
    const TReachedFolder way = host_.AnalysedFolder().Reach(names);
    // Gone itself, from a folder that was reached as it was.
    const bool vanished = way.problem == TWayProblem::Gone && !names.empty() && way.depth == names.size();
    if (way.problem != TWayProblem::None && !vanished) {
        say(wayMessage(way, folder));
        return TQuietResult::Refused;
    }
    if (vanished) {
        // Its parent's listing changed with it, the parent's own time too:
        // the parent read again leaves it out exactly. Where one folder
        // cannot be counted alone, the analysed folder is read again.
        NodeId parent = tree_.Parent(folder);
        if (!RefreshesExactly(parent))
            while (tree_.Parent(parent) != NoNode)
                parent = tree_.Parent(parent);
        const TQuietResult result = refresh(parent, quiet, keep);
        if (result == TQuietResult::Refreshed)
            say(QStringLiteral("%1 no longer exists: it is left out of the tree.").arg(DecodeName(path)));
        return result;
    }
    // A relist's scan holds the folder's own entries, its kept subfolders
    // listed empty.
    TNodeStore fresh;
    std::optional<TRelistedFolder> relist;
    {
        TRefreshScan scan(host_, tree_);
        {
            host_.SetRefreshing(true);
            // What ended the refresh early decided what the window does now.
            struct TEnd {
                TRefreshHost& host;
                ~TEnd()
                {
                    if (host.Refreshing())
                        host.SetRefreshing(false);
                }
            } end{host_};
            TScanOptions options;
            options.listing = host_.AnalysedOptions();
            options.rootDescriptor = way.folder.Get();
            std::unique_ptr<TFolderSource> listing, source;
            if (keep) {
                relist.emplace(tree_, folder, *keep);
#ifdef _WIN32
                listing = MakeWindowsFolderSource(options.listing, options.rootDescriptor);
#else
                listing = MakePosixFolderSource(DefaultWorkerCount(), options.walk, options.listing,
                                                options.rootDescriptor);
#endif
                source = relist->Source(*listing);
                options.source = source.get();
                RunAnalysisBeside(fresh, path, scan, options);
            } else {
                kelvast::RunAnalysis(fresh, path, scan, options);
            }
            // Stopped, superseded, or the window closed: nothing changes.
            if (scan.Stopped())
                return TQuietResult::Interrupted;
        }
        if (scan.FolderError() != 0) {
            host_.ShowReady();
            say(QStringLiteral("%1 could not be read: %2. The tree is left as it was.")
                    .arg(DecodeName(path), QString::fromLocal8Bit(std::strerror(scan.FolderError()))));
            return TQuietResult::Refused;
        }
    }
    // In place while the records left behind stay fewer than the rest;
    // otherwise, and where in place would not be exact, the tree is built
    // anew, which also drops them. A relist in place keeps its subfolders'
    // subtrees where they are.
    if (relist) {
        if (2 * (tree_.DetachedCount() + relist->LeftBehind(fresh)) < tree_.Count() &&
            relist->CanPutInPlace(fresh)) {
            host_.ReplaceTree([&] { relist->PutInPlace(fresh, tree_); }, [&](NodeId n) { return relist->Find(n); },
                              true);
            host_.ShowReady();
            return TQuietResult::Refreshed;
        }
        TNodeStore built;
        relist->Build(fresh, built);
        fresh.Swap(built);
    }
    if (2 * (tree_.DetachedCount() + tree_.Nodes(folder)) < tree_.Count() &&
        tree_.CanReplaceSubtree(folder, fresh)) {
        host_.ReplaceTree([&] { tree_.ReplaceSubtree(folder, fresh); },
                          [&](NodeId n) { return FindAfterReplace(tree_, folder, n); }, true);
    } else {
        TNodeStore rebuilt;
        const TRefreshedTree refreshed(tree_, folder, &fresh, rebuilt);
        fresh.Clear();
        host_.ReplaceTree([&] { tree_.Swap(rebuilt); }, [&](NodeId n) { return refreshed.Find(n); }, false);
    }
    host_.ShowReady();
    return TQuietResult::Refreshed;
}

}  // namespace kelvast
