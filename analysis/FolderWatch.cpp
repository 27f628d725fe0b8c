// Following an analysed tree's folders through inotify, or through one
// fanotify mark on its file system.
#include "analysis/FolderWatch.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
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

// The same changes through a file-system mark: a folder's own mode comes
// as an event of the folder itself.
constexpr std::uint64_t MarkedEvents =
    FAN_CREATE | FAN_DELETE | FAN_MOVED_FROM | FAN_MOVED_TO | FAN_MODIFY | FAN_ATTRIB | FAN_ONDIR;
constexpr std::uint64_t NameEvents = FAN_CREATE | FAN_DELETE | FAN_MOVED_FROM | FAN_MOVED_TO;

// Whether `path` is `top` or lies below it; `rest` is what follows `top`'s
// own slash ("" for `top`).
bool Below(std::string_view path, std::string_view top, std::string_view& rest)
{
    if (path.substr(0, top.size()) != top)
        return false;
    if (path.size() == top.size()) {
        rest = {};
        return true;
    }
    if (top.back() != '/' && path[top.size()] != '/')
        return false;
    rest = path.substr(top.size() + (top.back() == '/' ? 0 : 1));
    return true;
}

// A mount point of /proc/self/mountinfo, its octal escapes undone.
std::string Unescaped(std::string_view field)
{
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

// The child folder of `parent` named `name`, or NoNode.
NodeId ChildFolder(const TNodeStore& tree, NodeId parent, std::string_view name)
{
    for (NodeId child = tree.FirstChild(parent); child != NoNode; child = tree.NextSibling(child))
        if (tree.IsFolder(child) && tree.Name(child) == name)
            return child;
    return NoNode;
}

// Where a path below the analysed folder leads in the tree: the deepest
// followed folder its names reach, whether that is the whole path, or
// nothing when the path goes into a folder that is not followed.
struct TReached {
    NodeId folder = NoNode;
    bool whole = false;
};

TReached Reach(const TNodeStore& tree, std::string_view rest)
{
    TReached reached{tree.FirstTopLevel(), true};
    for (std::size_t at = 0; at < rest.size();) {
        const std::size_t end = std::min(rest.find('/', at), rest.size());
        const NodeId child = ChildFolder(tree, reached.folder, rest.substr(at, end - at));
        if (child == NoNode) {
            reached.whole = false;
            break;
        }
        if (!IsFollowable(tree, child))
            return {};
        reached.folder = child;
        at = end + 1;
    }
    return reached;
}

// The path of the folder an open descriptor stands for, empty when it went.
std::string DescriptorPath(int descriptor)
{
    std::array<char, 4096> path;
    const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
    const ssize_t length = ::readlink(link.c_str(), path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) == path.size())
        return {};
    std::string text(path.data(), static_cast<std::size_t>(length));
    // An unlinked folder that something still holds.
    if (text.front() != '/' || text.ends_with(" (deleted)"))
        return {};
    return text;
}

}  // namespace

struct TFolderWatch::TFileSystemMark {
    int folder = -1;  // the analysed folder, which open_by_handle_at wants on the file system
    std::string top;  // its path as the kernel gives paths
    // The paths of the folders of recent events by their handles, a few:
    // an event's folder is the one before most of the time. A folder that
    // moves changes the paths below it, so any move forgets them all.
    struct TKnown {
        std::string handle;
        std::string path;
    };
    std::array<TKnown, 16> known;
    std::size_t nextKnown = 0;

    ~TFileSystemMark()
    {
        if (folder >= 0)
            ::close(folder);
    }

    // The path of the folder `handle` names, empty when it went; nullopt
    // when it could not be told (out of descriptors).
    std::optional<std::string> Path(const file_handle& handle)
    {
        const std::string key(reinterpret_cast<const char*>(&handle), sizeof handle + handle.handle_bytes);
        for (const TKnown& k : known)
            if (k.handle == key)
                return k.path;
        std::string path;
        if (const int opened = ::open_by_handle_at(folder, const_cast<file_handle*>(&handle), O_PATH | O_CLOEXEC);
            opened >= 0) {
            path = DescriptorPath(opened);
            ::close(opened);
        } else if (errno != ESTALE && errno != ENOENT) {
            return std::nullopt;
        }
        TKnown& slot = known[nextKnown];
        nextKnown = (nextKnown + 1) % known.size();
        slot = {key, path};
        return path;
    }

    void ForgetPaths()
    {
        for (TKnown& k : known)
            k = {};
    }
};

TFolderWatch::TFolderWatch() : descriptor_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    if (descriptor_ < 0)
        throw std::system_error(errno, std::generic_category(), "inotify_init1");
}

TFolderWatch::~TFolderWatch()
{
    // Closing drops every watch, or the mark, at once.
    ::close(descriptor_);
}

bool TFolderWatch::MarkFileSystem(const TNodeStore& tree)
{
    if (mark_ || tree.Count() == 0)
        return mark_ != nullptr;
    auto mark = std::make_unique<TFileSystemMark>();
    // Not O_PATH: open_by_handle_at refuses that.
    mark->folder = ::open(tree.Path(tree.FirstTopLevel()).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (mark->folder < 0)
        return false;
    mark->top = DescriptorPath(mark->folder);
    if (mark->top.empty())
        return false;
    // A file system mounted on a followed folder would go unheard.
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        // id, parent id, device, root, mount point, ...
        std::size_t at = 0;
        for (int field = 0; field < 4 && at != std::string::npos; ++field)
            at = line.find(' ', at) == std::string::npos ? std::string::npos : line.find(' ', at) + 1;
        if (at == std::string::npos)
            return false;
        const std::string point = Unescaped(std::string_view(line).substr(at, line.find(' ', at) - at));
        std::string_view rest;
        if (Below(point, mark->top, rest) && !rest.empty() && Reach(tree, rest).folder != NoNode)
            return false;
    }
    if (!mounts.eof())
        return false;
    const int descriptor =
        fanotify_init(FAN_CLASS_NOTIF | FAN_REPORT_DFID_NAME | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY | O_LARGEFILE);
    if (descriptor < 0)
        return false;
    if (fanotify_mark(descriptor, FAN_MARK_ADD | FAN_MARK_FILESYSTEM, MarkedEvents, mark->folder, nullptr) != 0) {
        ::close(descriptor);
        return false;
    }
    ::close(descriptor_);
    descriptor_ = descriptor;
    mark_ = std::move(mark);
    watches_.clear();
    watches_.shrink_to_fit();
    watched_ = FollowableFolderCount(tree);
    nextFolder_ = tree.FolderCount();
    limitReached_ = false;
    return true;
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
    if (mark_)
        return false;  // the mark covers every folder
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
    if (mark_ || !tree.Contains(top))
        return;
    watchBelow(tree, top, {});
}

void TFolderWatch::WatchRelisted(const TNodeStore& tree, NodeId top)
{
    if (mark_ || !tree.Contains(top))
        return;
    // A subfolder of the top still watched after Remap was kept with its
    // subtree: only the folders that came new are walked, and below those
    // every folder is new.
    std::vector<NodeId> watchedFolders;
    for (const TWatch& w : watches_)
        if (w.second != NoNode && w.second != top && tree.Parent(w.second) == top)
            watchedFolders.push_back(w.second);
    std::sort(watchedFolders.begin(), watchedFolders.end());
    watchBelow(tree, top, watchedFolders);
}

void TFolderWatch::watchBelow(const TNodeStore& tree, NodeId top, std::span<const NodeId> watchedFolders)
{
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
    // New folders grew the table: it keeps no more than its 8 bytes a watch.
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
    if (mark_) {
        readMarkEvents(tree, changes);
        return;
    }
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

void TFolderWatch::readMarkEvents(const TNodeStore& tree, TFolderChanges& changes)
{
    TFileSystemMark& mark = *mark_;
    const NodeId top = tree.FirstTopLevel();
    // Events' folders come as their paths are now: a folder above the
    // analysed one renamed moves its path too.
    if (std::string now = DescriptorPath(mark.folder); !now.empty() && now != mark.top) {
        mark.top = std::move(now);
        mark.ForgetPaths();
    }
    alignas(fanotify_event_metadata) char buffer[64 * 1024];
    // The last folder an event was taken to: a burst comes from one.
    std::string lastPath;
    TReached last;
    bool lastKnown = false;
    for (;;) {
        const ssize_t got = ::read(descriptor_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // Events follow each other at 4-byte steps: each one's header is
        // copied out, as it wants 8.
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(fanotify_event_metadata)) <= got;) {
            fanotify_event_metadata event;
            std::memcpy(&event, buffer + at, sizeof event);
            if (event.event_len < sizeof event || at + static_cast<ssize_t>(event.event_len) > got) {
                changes.overflowed = true;  // not what was asked for: anything may have changed
                break;
            }
            const char* record = buffer + at;
            at += static_cast<ssize_t>(event.event_len);
            if (event.vers != FANOTIFY_METADATA_VERSION || (event.mask & FAN_Q_OVERFLOW)) {
                changes.overflowed = true;
                continue;
            }
            const auto* info = reinterpret_cast<const fanotify_event_info_fid*>(record + sizeof event);
            const bool withName = event.event_len >= sizeof event + sizeof *info &&
                                  info->hdr.info_type == FAN_EVENT_INFO_TYPE_DFID_NAME;
            if (event.event_len < sizeof event + sizeof *info ||
                (!withName && info->hdr.info_type != FAN_EVENT_INFO_TYPE_DFID)) {
                changes.overflowed = true;
                continue;
            }
            const auto* handle = reinterpret_cast<const file_handle*>(info->handle);
            const char* name = withName ? reinterpret_cast<const char*>(handle->f_handle + handle->handle_bytes) : ".";
            const bool folderEntry = (event.mask & FAN_ONDIR) != 0;
            const bool named = (event.mask & NameEvents) != 0;
            const std::optional<std::string> folderPath = mark.Path(*handle);
            if (folderEntry && (event.mask & (FAN_MOVED_FROM | FAN_MOVED_TO)))
                mark.ForgetPaths();  // after this event: its own folder's path was read already
            if (!folderPath) {
                changes.overflowed = true;  // an event not placed: anything may have changed
                continue;
            }
            // A folder gone before its event was read is passed over: its
            // going is an event of its parent, read after this one, and
            // that parent is still there or went the same way, up to a
            // folder that is still there (above the analysed folder, an
            // event on its way there, taken below).
            if (folderPath->empty())
                continue;
            // A folder's own mode comes as its own event: it is an entry of its parent.
            std::string_view path = *folderPath;
            std::string_view entryName = name;
            if (std::strcmp(name, ".") == 0 && path.size() > 1) {
                const std::size_t slash = path.rfind('/');
                entryName = path.substr(slash + 1);
                path = path.substr(0, std::max<std::size_t>(slash, 1));
            }
            if (!lastKnown || path != lastPath) {
                std::string_view rest;
                last = Below(path, mark.top, rest) ? Reach(tree, rest) : TReached{};
                lastPath = path;
                lastKnown = true;
            }
            if (last.folder == NoNode) {
                // Outside the tree, unless it is the analysed folder itself
                // or a folder on its way there that went, moved or came.
                std::string_view way;
                if (!Below(mark.top, path, way))
                    continue;
                const std::string_view next = way.substr(0, way.find('/'));
                const bool itself = next.size() == way.size();
                if (next == entryName && (itself || named)) {
                    changes.folders.push_back(top);
                    if (named)
                        changes.moved.push_back(top);
                }
                continue;
            }
            // A folder not yet in the tree is listed with its parent.
            changes.folders.push_back(last.folder);
            if (!last.whole || !folderEntry)
                continue;
            const NodeId child = ChildFolder(tree, last.folder, entryName);
            if (child == NoNode)
                continue;
            if (named)
                changes.moved.push_back(child);  // went, moved, or replaced by another of its name
            else if (IsFollowable(tree, child))
                changes.folders.push_back(child);  // its mode: whether it can be listed
        }
    }
}

std::size_t TFolderWatch::NotFollowed(const TNodeStore& tree) const
{
    if (mark_)
        return 0;
    const std::size_t folders = FollowableFolderCount(tree);
    return folders > watched_ ? folders - watched_ : 0;
}

}  // namespace kelvast
