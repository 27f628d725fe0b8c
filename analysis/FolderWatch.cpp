// Following an analysed tree's folders through inotify.
#include "analysis/FolderWatch.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "analysis/FollowedFolders.h"
#include "analysis/TreeWalk.h"

namespace kelvast {

namespace {

// What changes a folder's listing or a figure of one of its entries. Events
// of names already unlinked tell nothing the unlink did not.
constexpr std::uint32_t WatchedEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                        IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW |
                                        IN_EXCL_UNLINK;

}  // namespace

TFolderWatch::TFolderWatch() : descriptor_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    if (descriptor_ < 0)
        throw std::system_error(errno, std::generic_category(), "inotify_init1");
}

TFolderWatch::~TFolderWatch()
{
    // Closing drops every watch at once.
    ::close(descriptor_);
}

TFolderWatch::TWatch* TFolderWatch::find(int wd)
{
    const auto at = std::lower_bound(watches_.begin(), watches_.end(), TWatch{wd, 0},
                                     [](const TWatch& a, const TWatch& b) { return a.first < b.first; });
    return at != watches_.end() && at->first == wd ? &*at : nullptr;
}

bool TFolderWatch::watch(const TNodeStore& tree, NodeId folder)
{
    if (watched_ >= limit_) {
        limitReached_ = true;
        return false;
    }
    const int wd = inotify_add_watch(descriptor_, tree.Path(folder).c_str(), WatchedEvents);
    if (wd < 0) {
        // Out of watches; any other failure (gone, not readable, now a link)
        // is a change its parent's watch reports.
        if (errno == ENOSPC)
            limitReached_ = true;
        return errno != ENOSPC;
    }
    if (TWatch* known = find(wd)) {
        // The same folder again, as after a refresh gave it a new id.
        if (known->second == NoNode)
            ++watched_;
        known->second = folder;
        return true;
    }
    const TWatch entry{wd, folder};
    watches_.insert(std::upper_bound(watches_.begin(), watches_.end(), entry,
                                     [](const TWatch& a, const TWatch& b) { return a.first < b.first; }),
                    entry);
    ++watched_;
    return true;
}

bool TFolderWatch::WatchTree(const TNodeStore& tree, std::size_t count)
{
    // Creation order is the scan's breadth-first order: nearest first.
    const std::size_t end = tree.FolderCount() - nextFolder_ > count ? nextFolder_ + count : tree.FolderCount();
    for (; nextFolder_ < end; ++nextFolder_) {
        const NodeId folder = tree.FolderAt(nextFolder_);
        if (IsFollowable(tree, folder) && !watch(tree, folder)) {
            nextFolder_ = tree.FolderCount();
            break;
        }
    }
    if (nextFolder_ < tree.FolderCount())
        return true;
    watches_.shrink_to_fit();
    return false;
}

void TFolderWatch::WatchSubtree(const TNodeStore& tree, NodeId top)
{
    if (!tree.Contains(top))
        return;
    bool room = true;
    WalkSubtreeDepthFirst(
        tree, top,
        [&](NodeId node) {
            if (!room || !IsFollowable(tree, node))
                return false;
            room = watch(tree, node);
            return room;
        },
        [] {}, [](NodeId) {});
    // New folders grew the table: it keeps no more than its 8 bytes a watch.
    watches_.shrink_to_fit();
}

void TFolderWatch::WatchRelisted(const TNodeStore& tree, NodeId top)
{
    if (!tree.Contains(top))
        return;
    // A subfolder of the top still watched after Remap was kept with its
    // subtree: only the folders that came new are walked, and below those
    // every folder is new.
    std::vector<NodeId> watchedFolders;
    for (const TWatch& w : watches_)
        if (w.second != NoNode && w.second != top && tree.Parent(w.second) == top)
            watchedFolders.push_back(w.second);
    std::sort(watchedFolders.begin(), watchedFolders.end());
    bool room = true;
    WalkSubtreeDepthFirst(
        tree, top,
        [&](NodeId node) {
            if (!room || !IsFollowable(tree, node))
                return false;
            if (node != top && std::binary_search(watchedFolders.begin(), watchedFolders.end(), node))
                return false;
            room = watch(tree, node);
            return room;
        },
        [] {}, [](NodeId) {});
    watches_.shrink_to_fit();
}

void TFolderWatch::forget(int wd)
{
    if (TWatch* known = find(wd); known && known->second != NoNode) {
        known->second = NoNode;
        --watched_;
    }
}

void TFolderWatch::compact()
{
    if (2 * watched_ >= watches_.size())
        return;
    std::erase_if(watches_, [](const TWatch& w) { return w.second == NoNode; });
    watches_.shrink_to_fit();
}

void TFolderWatch::Remap(const std::function<NodeId(NodeId)>& find)
{
    for (TWatch& w : watches_) {
        if (w.second == NoNode)
            continue;
        w.second = find(w.second);
        if (w.second == NoNode) {
            inotify_rm_watch(descriptor_, w.first);
            --watched_;
        }
    }
    compact();
}

bool TFolderWatch::EventsWaiting() const
{
    pollfd waiting{descriptor_, POLLIN, 0};
    return ::poll(&waiting, 1, 0) > 0 && (waiting.revents & POLLIN) != 0;
}

void TFolderWatch::ReadEvents(const TNodeStore& tree, TFolderChanges& changes)
{
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(descriptor_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                changes.overflowed = true;
                continue;
            }
            TWatch* known = find(event->wd);
            if (!known || known->second == NoNode)
                continue;
            const NodeId folder = known->second;
            if (event->mask & IN_IGNORED) {
                forget(event->wd);
                continue;
            }
            // The folder itself went or moved: its parent's listing changed.
            const bool self = (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) != 0;
            const NodeId parent = tree.Contains(folder) ? tree.Parent(folder) : NoNode;
            changes.folders.push_back(self && parent != NoNode ? parent : folder);
            if (self) {
                changes.moved.push_back(folder);
                // The watch went with the folder: where it is now, if in
                // the tree, it is a new folder there and watched as one.
                if (event->mask & IN_MOVE_SELF)
                    inotify_rm_watch(descriptor_, event->wd);
                forget(event->wd);
            }
        }
    }
    compact();
}

std::size_t TFolderWatch::NotFollowed(const TNodeStore& tree) const
{
    const std::size_t folders = FollowableFolderCount(tree);
    return folders > watched_ ? folders - watched_ : 0;
}

}  // namespace kelvast
