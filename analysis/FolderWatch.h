#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "analysis/NodeStore.h"

namespace kelvast {

// What the events read so far say changed: folders whose listing may differ
// (a child appeared, went, was renamed, grew, shrank or changed its mode),
// and whether the queue overflowed, after which any folder may have changed.
struct TFolderChanges {
    std::vector<NodeId> folders;  // in the order heard of, repeats left in
    // Folders that went or moved themselves: a folder of the same name in
    // their parent's listing may be another one, to be scanned anew.
    std::vector<NodeId> moved;
    bool overflowed = false;
};

// Follows the folders of an analysed tree through inotify: one watch per
// folder, held as a watch descriptor and the folder's id, 8 bytes each. The
// descriptor is non-blocking and wakes nobody while nothing changes; the
// caller waits on Descriptor() and calls ReadEvents when it is readable.
// Where the process may have one and the tree is one file system, a
// fanotify mark on that file system takes the place of the watches
// (MarkFileSystem): each event names its folder by a file handle and a name,
// taken to the tree's folder by its path, so no folder is watched apart and
// no limit applies.
// On Windows one ReadDirectoryChangesW handle watches the analysed folder
// with its subtree, and each changed path is taken to the nearest folder of
// the tree: no watch per folder, no limit, no ids kept (Remap has nothing to
// do). The caller waits on Event(), set while changes wait to be read.
class TFolderWatch final {
public:
    // Throws std::system_error when the system gives no inotify instance
    // (on Windows, no event).
    TFolderWatch();
    ~TFolderWatch();
    TFolderWatch(const TFolderWatch&) = delete;
    TFolderWatch& operator=(const TFolderWatch&) = delete;

#ifdef _WIN32
    void* Event() const;  // a HANDLE
#else
    int Descriptor() const { return descriptor_; }
    // Follows `tree` through one fanotify mark on its file system in place
    // of inotify watches, the descriptor changing with it. False, inotify
    // kept, where the system refuses one (without CAP_SYS_ADMIN) or a
    // followed folder lies on another file system (a mount below).
    bool MarkFileSystem(const TNodeStore& tree);
    bool FileSystemMarked() const { return mark_ != nullptr; }
#endif
    // Watches every entered folder of `tree` in creation order, which for a
    // scan's tree is nearest the analysed folder first, until the limit
    // (the system's, or the seam's) leaves no room. Takes at most `count`
    // folders a call, going on where the last call ended; the tree must not
    // change in between. Returns whether folders are left to watch.
    bool WatchTree(const TNodeStore& tree, std::size_t count = static_cast<std::size_t>(-1));
    // Watches the folders of `top`'s subtree, after a refresh put new
    // records there; folders already watched keep their watch.
    void WatchSubtree(const TNodeStore& tree, NodeId top);
    // The same after a relist of `top` (and Remap): a subfolder still
    // watched was kept with its subtree, which is not walked again.
    void WatchRelisted(const TNodeStore& tree, NodeId top);
    // The tree's ids changed (a refresh): each watched folder is where
    // `find` says; a folder that is no longer in the tree loses its watch.
    void Remap(const std::function<NodeId(NodeId)>& find);
    // Reads every event waiting, without blocking, into `changes`.
    void ReadEvents(const TNodeStore& tree, TFolderChanges& changes);
    // Whether an event is waiting to be read.
    bool EventsWaiting() const;

    std::size_t Watched() const { return watched_; }
    // Some folder got no watch for the limit: NotFollowed tells how many.
    bool LimitReached() const { return limitReached_; }
    // Entered folders of `tree` without a watch; walks the tree.
    std::size_t NotFollowed(const TNodeStore& tree) const;
    // Bytes held for the watches.
    std::size_t MemoryUsage() const { return watches_.capacity() * sizeof(TWatch); }

    // Test seam: at most `limit` watches, as if the system allowed no more
    // (inotify's: on Windows there is one handle).
    void SetLimitForTesting(std::size_t limit) { limit_ = limit; }

private:
    using TWatch = std::pair<int, NodeId>;  // watch descriptor, folder
#ifdef _WIN32
    // The open folder, its pending read and its buffer.
    struct TDirectoryChanges;
    std::unique_ptr<TDirectoryChanges> directory_;
#else
    bool watch(const TNodeStore& tree, NodeId folder);
    // Watches the followable folders of `top`'s subtree, but for those in
    // `watchedFolders` (sorted) and theirs, as far as the limit allows.
    void watchBelow(const TNodeStore& tree, NodeId top, std::span<const NodeId> watchedFolders);
    TWatch* find(int wd);
    void forget(int wd);
    // Drops the entries of removed watches once they are most of the table.
    void compact();

    // Reads the fanotify events of the mark into `changes`.
    void readMarkEvents(const TNodeStore& tree, TFolderChanges& changes);

    int descriptor_ = -1;
    // The analysed folder open, its path, and the folders of recent events.
    struct TFileSystemMark;
    std::unique_ptr<TFileSystemMark> mark_;
#endif
    // Sorted by descriptor: the kernel hands them out in rising order.
    std::vector<TWatch> watches_;
    std::size_t watched_ = 0;
    std::size_t nextFolder_ = 0;  // WatchTree's next folder index
    std::size_t limit_ = static_cast<std::size_t>(-1);
    bool limitReached_ = false;
};

}  // namespace kelvast
