#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "analysis/FolderWatch.h"
#include "analysis/NodeStore.h"
#include "mainform/MainFormRefresh.h"
#include "mainform/RecentChanges.h"

class QAction;
class QMenu;
#ifdef _WIN32
class QWinEventNotifier;
#else
class QSocketNotifier;
#endif

namespace kelvast {

// What Follow Changes asks of the window.
class TFollowHost {
public:
    // An analysis, a refresh or a reading is at work.
    virtual bool Running() const = 0;
    // A refresh is at work, and will change the tree's ids when it ends.
    virtual bool Refreshing() const = 0;
    // The tree is an analysis of a folder on this computer's disk, complete
    // or stopped, in a shown window, and nothing runs: it may be followed.
    virtual bool MayFollow() const = 0;
    // Whether a refresh of `folder` alone would be exact.
    virtual bool CanRefreshExactly(NodeId folder) const = 0;
    virtual TRefreshCommand::TQuietResult RefreshQuietly(NodeId folder) = 0;
    // Whether a relist of `folder` (its own entries) would be exact, and the relist.
    virtual bool CanRelistExactly(NodeId folder) const = 0;
    virtual TRefreshCommand::TQuietResult RelistQuietly(NodeId folder, const std::function<bool(NodeId)>& keep) = 0;
    // The Change column shows each row's change since `older`, a copy of the
    // tree taken when following began; EndChangesSince drops it.
    virtual void ShowChangesSince(std::unique_ptr<TNodeStore> older) = 0;
    virtual void EndChangesSince() = 0;
    // What the status line's tooltip says about following; empty for nothing.
    virtual void SetFollowNote(const QString& note) = 0;

protected:
    ~TFollowHost() = default;
};

// View > Follow Changes: while checked, each folder of the analysed tree
// whose listing changes on disk is refreshed in place, so that the tree
// stays a fresh analysis of the folder. Watches are added once the analysis
// is complete or stopped; the inotify or fanotify descriptor (on Windows, the event of
// the pending ReadDirectoryChangesW) wakes the window only when something
// changed, and events that come together are taken together.
class TFollowChanges final : public QObject {
    Q_OBJECT
public:
    TFollowChanges(const TNodeStore& tree, TFollowHost& host);
    ~TFollowChanges() override;

    void AddItem(QMenu* view);
    QAction* Action() const { return follow_; }
    // View > Changes Since Following Began.
    QAction* ChangesAction() const { return changesSince_; }

    // The window's moments.
    void StateChanged();  // idle again: following starts or catches up
    void TreeClearing();  // the watches go with the tree
    // The tree's ids changed: `find` gives each old node's new id.
    void TreeReplaced(const std::function<NodeId(NodeId)>& find);
    void SavedScanShown();  // a saved scan is never followed
    void SavedScanCompared();  // its changes take the column
    void End();            // the window closes

    // Whether every change on disk so far is in the tree: no event waits to
    // be read and no folder waits for its refresh. True while not following.
    bool CaughtUp() const;
    bool Following() const { return watch_ != nullptr; }
    const TFolderWatch* Watch() const { return watch_.get(); }
    // The entries the followed changes altered a moment ago; none while not following.
    TRecentChanges& Recent() { return recent_; }
    // Test seam: following adds at most `limit` watches, as if the system allowed no more.
    void SetWatchLimitForTesting(std::size_t limit) { watchLimit_ = limit; }
    // Test seam: inotify watches even where a fanotify mark would be allowed.
    void SetFileSystemMarkForTesting(bool allowed) { markAllowed_ = allowed; }

private:
    void toggled(bool on);
    void changesToggled(bool on);
    // Keeps a copy of the tree as it is now for the Change column.
    void showChangesSinceNow();
    void endChanges();
    void start();
    void stop();
    // Adds the next share of the tree's watches; all of them when `all`.
    void watchMore(bool all);
    void readEvents();
    void catchUp();
    void catchUpSession();
    // Relists `folder`, or the nearest ancestor that can be reached; scans
    // the analysed folder whole where a relist would not be exact or when
    // `whole`. What it reads again is noted for the marks first: the
    // folder, or when whole the folders the events named (`heard`). False
    // when following cannot go on.
    bool refreshChanged(NodeId folder, bool whole, const std::vector<NodeId>& heard);
    // The pending folders without repeats; where one cannot be relisted
    // exactly, the analysed folder alone. Returns whether it is that.
    bool dropCovered();
    // The pending folder nearest the analysed folder, taken out of the list:
    // its relist drops the pending folders below it that went.
    NodeId takeNearest();
    void updateNote();

    const TNodeStore& tree_;
    TFollowHost& host_;
    QAction* follow_ = nullptr;
    QAction* changesSince_ = nullptr;
    bool changesShown_ = false;  // the column shows the changes since following began
    std::unique_ptr<TFolderWatch> watch_;
#ifdef _WIN32
    std::unique_ptr<QWinEventNotifier> notifier_;
#else
    std::unique_ptr<QSocketNotifier> notifier_;
#endif
    TFolderChanges changes_;  // heard, not yet refreshed
    NodeId refreshing_ = NoNode;  // the folder being refreshed, kept through TreeReplaced
    bool catchingUp_ = false;
    bool heardMeanwhile_ = false;  // events came while catching up
    std::uint64_t session_ = 0;  // one more at each start: what a refresh's nested commands began anew
    QTimer gather_;  // started by an event, so that what comes with it is taken together
    QTimer nextSlice_;  // the rest of a catch-up, after the window's waiting events
    QTimer watchMore_;  // runs while the tree's watches are being added
    // After a file-system mark's events are read, the next are left to
    // gather a while: the mark hears changes all over the file system.
    QTimer markRest_;
    QString overflowNote_;
    TRecentChanges recent_;
    std::size_t watchLimit_ = static_cast<std::size_t>(-1);
    bool markAllowed_ = true;
};

}  // namespace kelvast
