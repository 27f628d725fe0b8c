// View > Follow Changes: the analysed tree kept true to the disk, each
// changed folder refreshed in place.
#include "mainform/MainFormFollow.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLocale>
#include <QMenu>
#ifdef _WIN32
#include <QWinEventNotifier>
#else
#include <QSocketNotifier>
#endif
#include <QStringList>
#include <QTime>
#include <algorithm>

#include "analysis/Refresh.h"
#include "mainform/Application.h"

namespace kelvast {

namespace {

// Long enough to take an rm -rf or a checkout in a few refreshes, short
// enough that a change shows within a second.
constexpr int GatherMilliseconds = 100;
// Watches added between two turns of the event loop: some 30 ms of the kernel's work.
constexpr std::size_t WatchesAtOnce = 2000;
// Catching up between two turns of the event loop: a relist of a small
// folder reaches no progress point of its scan, and a burst brings many.
constexpr int SliceMilliseconds = 20;
// A file-system mark's events read at most this often, so that a busy file
// system elsewhere wakes the window a few times a second, not at each change.
constexpr int MarkRestMilliseconds = 100;

}  // namespace

TFollowChanges::TFollowChanges(const TNodeStore& tree, TFollowHost& host) : tree_(tree), host_(host), recent_(tree)
{
    gather_.setSingleShot(true);
    gather_.setInterval(GatherMilliseconds);
    connect(&gather_, &QTimer::timeout, this, [this] { RunHandler([this] { catchUp(); }); });
    nextSlice_.setSingleShot(true);
    nextSlice_.setInterval(0);
    connect(&nextSlice_, &QTimer::timeout, this, [this] { RunHandler([this] { catchUp(); }); });
    watchMore_.setInterval(0);
    connect(&watchMore_, &QTimer::timeout, this, [this] { RunHandler([this] { watchMore(false); }); });
#ifndef _WIN32
    markRest_.setSingleShot(true);
    markRest_.setInterval(MarkRestMilliseconds);
    connect(&markRest_, &QTimer::timeout, this, [this] {
        if (notifier_)
            notifier_->setEnabled(true);
    });
#endif
}

TFollowChanges::~TFollowChanges() = default;

void TFollowChanges::AddItem(QMenu* view)
{
    follow_ = view->addAction(QStringLiteral("Follo&w Changes"));
    follow_->setObjectName(QStringLiteral("FollowChanges1"));
    follow_->setCheckable(true);
    connect(follow_, &QAction::toggled, this, [this](bool on) { RunHandler([this, on] { toggled(on); }); });
    changesSince_ = view->addAction(QStringLiteral("Changes Since Following &Began"));
    changesSince_->setObjectName(QStringLiteral("ChangesSinceFollowing1"));
    changesSince_->setCheckable(true);
    connect(changesSince_, &QAction::toggled, this,
            [this](bool on) { RunHandler([this, on] { changesToggled(on); }); });
}

void TFollowChanges::changesToggled(bool on)
{
    if (!on)
        endChanges();
    else if (watch_)
        showChangesSinceNow();
}

void TFollowChanges::showChangesSinceNow()
{
    // A copy costs as much memory as the tree: taken only when asked for.
    auto older = std::make_unique<TNodeStore>();
    CopyTree(tree_, *older);
    host_.ShowChangesSince(std::move(older));
    changesShown_ = true;
}

void TFollowChanges::endChanges()
{
    if (!changesShown_)
        return;
    changesShown_ = false;
    host_.EndChangesSince();
}

void TFollowChanges::SavedScanCompared()
{
    // The saved scan's comparison has replaced the copy; the item unchecked ends nothing more.
    changesShown_ = false;
    changesSince_->setChecked(false);
}

void TFollowChanges::toggled(bool on)
{
    if (!on)
        stop();
    else if (host_.MayFollow())
        start();
}

void TFollowChanges::start()
{
    if (watch_)
        return;
    ++session_;
    watch_ = std::make_unique<TFolderWatch>();
    watch_->SetLimitForTesting(watchLimit_);
#ifdef _WIN32
    notifier_ = std::make_unique<QWinEventNotifier>(watch_->Event());
    connect(notifier_.get(), &QWinEventNotifier::activated, this, [this] { RunHandler([this] { readEvents(); }); });
#else
    // One mark on the file system where the system allows it, else a watch a folder.
    if (markAllowed_)
        watch_->MarkFileSystem(tree_);
    notifier_ = std::make_unique<QSocketNotifier>(watch_->Descriptor(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { RunHandler([this] { readEvents(); }); });
#endif
    overflowNote_.clear();
    if (changesSince_->isChecked())
        showChangesSinceNow();
    // A share at a time, so that the window answers while a big tree's
    // watches are added; the nearest folders first.
    watchMore_.start();
    watchMore(false);
}

void TFollowChanges::watchMore(bool all)
{
    if (!watch_ || !watchMore_.isActive())
        return;
    if (watch_->WatchTree(tree_, all ? static_cast<std::size_t>(-1) : WatchesAtOnce))
        return;
    watchMore_.stop();
    updateNote();
    // What was heard meanwhile is refreshed now.
    if (!changes_.folders.empty() || changes_.overflowed)
        gather_.start();
}

void TFollowChanges::stop()
{
    endChanges();
    gather_.stop();
    nextSlice_.stop();
    watchMore_.stop();
    markRest_.stop();
    notifier_.reset();
    watch_.reset();
    changes_ = {};
    refreshing_ = NoNode;
    overflowNote_.clear();
    recent_.Clear();
    host_.SetFollowNote(QString());
}

void TFollowChanges::StateChanged()
{
    if (!follow_ || !follow_->isChecked() || catchingUp_)
        return;
    if (!watch_) {
        if (host_.MayFollow())
            start();
    } else if (host_.Refreshing()) {
        // The refresh changes the tree's ids: the watches are all added first.
        watchMore(true);
    } else if (!changes_.folders.empty() || changes_.overflowed) {
        // Not at once: this may be the end of a refresh still on the stack.
        gather_.start();
    }
}

void TFollowChanges::TreeClearing()
{
    stop();
}

void TFollowChanges::TreeReplaced(const std::function<NodeId(NodeId)>& find)
{
    if (!watch_)
        return;
    watch_->Remap(find);
    std::erase_if(changes_.folders, [&find](NodeId& n) { return (n = find(n)) == NoNode; });
    std::erase_if(changes_.moved, [&find](NodeId& n) { return (n = find(n)) == NoNode; });
    if (refreshing_ != NoNode)
        refreshing_ = find(refreshing_);
}

void TFollowChanges::SavedScanShown()
{
    follow_->setChecked(false);
}

void TFollowChanges::End()
{
    stop();
}

bool TFollowChanges::CaughtUp() const
{
    return !watch_ || (!catchingUp_ && !gather_.isActive() && !nextSlice_.isActive() && !watchMore_.isActive() &&
                       changes_.folders.empty() && !changes_.overflowed && !watch_->EventsWaiting());
}

void TFollowChanges::readEvents()
{
    if (!watch_)
        return;
    const std::size_t heard = changes_.folders.size();
    watch_->ReadEvents(tree_, changes_);
#ifndef _WIN32
    if (watch_->FileSystemMarked() && notifier_) {
        notifier_->setEnabled(false);
        markRest_.start();
    }
#endif
    heardMeanwhile_ = heardMeanwhile_ || (catchingUp_ && (changes_.folders.size() != heard || changes_.overflowed));
    if ((!changes_.folders.empty() || changes_.overflowed) && !gather_.isActive() && !nextSlice_.isActive() &&
        !catchingUp_ && !watchMore_.isActive())
        gather_.start();
}

bool TFollowChanges::dropCovered()
{
    std::vector<NodeId>& folders = changes_.folders;
    std::erase_if(folders, [this](NodeId n) { return !tree_.Contains(n) || !tree_.IsFolder(n); });
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    const bool relistEach = std::all_of(folders.begin(), folders.end(),
                                        [this](NodeId n) { return host_.CanRelistExactly(n); });
    if (!relistEach && !folders.empty())
        folders.assign(1, tree_.FirstTopLevel());
    return !relistEach;
}

NodeId TFollowChanges::takeNearest()
{
    std::vector<NodeId>& folders = changes_.folders;
    auto depth = [this](NodeId n) {
        std::size_t d = 0;
        for (NodeId up = tree_.Parent(n); up != NoNode; up = tree_.Parent(up))
            ++d;
        return d;
    };
    auto nearest = folders.begin();
    std::size_t nearestDepth = depth(*nearest);
    for (auto it = std::next(folders.begin()); it != folders.end() && nearestDepth != 0; ++it)
        if (const std::size_t d = depth(*it); d < nearestDepth) {
            nearest = it;
            nearestDepth = d;
        }
    const NodeId folder = *nearest;
    folders.erase(nearest);
    return folder;
}

void TFollowChanges::catchUp()
{
    if (!watch_ || catchingUp_ || host_.Running() || watchMore_.isActive())
        return;  // StateChanged comes back once nothing runs
    {
        catchingUp_ = true;
        struct TDone {
            bool& flag;
            ~TDone() { flag = false; }
        } done{catchingUp_};
        catchUpSession();
    }
    // A new analysis run from a refresh's progress point is followed in turn.
    if (follow_->isChecked() && !watch_ && host_.MayFollow())
        start();
}

void TFollowChanges::catchUpSession()
{
    const std::uint64_t session = session_;
    QElapsedTimer slice;
    slice.start();
    heardMeanwhile_ = false;
    // Events read while a folder is relisted join the folders left.
    while (watch_ && session_ == session && (!changes_.folders.empty() || changes_.overflowed)) {
        // What went or moved stays known until every folder is relisted.
        if (heardMeanwhile_) {
            // Taken together with what comes with them, as the first were:
            // during a burst a folder is relisted once a gathering.
            gather_.start();
            return;
        }
        if (slice.hasExpired(SliceMilliseconds)) {
            // The rest after the window's waiting events.
            nextSlice_.start();
            return;
        }
        bool whole = changes_.overflowed;
        if (changes_.overflowed) {
            // Any folder may have changed unheard: the whole tree is scanned.
            changes_ = {};
            changes_.folders.push_back(tree_.FirstTopLevel());
            overflowNote_ = QStringLiteral("Changes came faster than they could be read at %1: the whole tree "
                                           "was refreshed.")
                                .arg(QLocale().toString(QTime::currentTime(), QLocale::ShortFormat));
        }
        // What the events named, for the marks, before a whole refresh stands for them.
        std::vector<NodeId> heard = changes_.folders;
        whole = dropCovered() || whole;
        if (changes_.folders.empty())
            break;
        if (!refreshChanged(takeNearest(), whole, heard))
            return;
    }
    changes_.moved.clear();
    if (watch_ && session_ == session) {
        // Compared once all are in: a folder that a relist of its parent
        // changed for a moment and its own relist put back is not marked.
        recent_.After();
        updateNote();
    }
}

bool TFollowChanges::refreshChanged(NodeId folder, bool whole, const std::vector<NodeId>& heard)
{
    // Where one folder cannot be counted alone (hard links counted once,
    // path patterns), the analysed folder is scanned whole.
    whole = whole || !host_.CanRelistExactly(folder);
    refreshing_ = whole ? tree_.FirstTopLevel() : folder;
    const std::uint64_t session = session_;
    // A subfolder that stays is taken as it is unless it moved or went
    // meanwhile: its own changes are heard apart.
    std::vector<NodeId> moved = changes_.moved;
    std::sort(moved.begin(), moved.end());
    const std::function<bool(NodeId)> keep = [&moved](NodeId n) {
        return !std::binary_search(moved.begin(), moved.end(), n);
    };
    for (;;) {
        recent_.Before(whole ? heard : std::vector<NodeId>{refreshing_});
        const TRefreshCommand::TQuietResult result =
            whole ? host_.RefreshQuietly(refreshing_) : host_.RelistQuietly(refreshing_, keep);
        if (!watch_ || session_ != session)
            return false;  // a new analysis or a saved scan took the tree
        if (result == TRefreshCommand::TQuietResult::Refreshed) {
            if (whole)
                watch_->WatchSubtree(tree_, refreshing_);
            else
                watch_->WatchRelisted(tree_, refreshing_);
            refreshing_ = NoNode;
            return true;
        }
        if (result == TRefreshCommand::TQuietResult::Interrupted || tree_.Parent(refreshing_) == NoNode) {
            // Stopped, or the analysed folder itself cannot be read again:
            // the tree is no longer followed.
            const bool stopped = result == TRefreshCommand::TQuietResult::Interrupted;
            follow_->setChecked(false);
            host_.SetFollowNote(stopped ? QStringLiteral("Following changes was stopped.")
                                        : QStringLiteral("The analysed folder can no longer be followed."));
            return false;
        }
        // The folder cannot be reached (gone, now a link): its parent's listing says what it is now.
        refreshing_ = tree_.Parent(refreshing_);
    }
}

void TFollowChanges::updateNote()
{
    QStringList lines;
    if (watch_->LimitReached())
#ifdef _WIN32
        lines << QStringLiteral("%1 folders are not followed: the analysed folder cannot be watched.")
#else
        lines << QStringLiteral("%1 folders are not followed: the system allows no more inotify watches "
                                "(fs.inotify.max_user_watches).")
#endif
                     .arg(QLocale().toString(static_cast<qulonglong>(watch_->NotFollowed(tree_))));
    if (!overflowNote_.isEmpty())
        lines << overflowNote_;
    host_.SetFollowNote(lines.join(QLatin1Char('\n')));
}

}  // namespace kelvast
