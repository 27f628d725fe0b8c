// Following an analysed tree through one ReadDirectoryChangesW handle over
// the analysed folder and its subtree.
#include "analysis/FolderWatch.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "analysis/FollowedFolders.h"
#include "analysis/WideText.h"

namespace kelvast {

namespace {

// What changes a folder's listing or a figure of one of its entries.
constexpr DWORD WatchedChanges =
    FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE;

// The child folder of `parent` named `name`, or NoNode.
NodeId childFolder(const TNodeStore& tree, NodeId parent, std::string_view name)
{
    for (NodeId child = tree.FirstChild(parent); child != NoNode; child = tree.NextSibling(child))
        if (tree.IsFolder(child) && tree.Name(child) == name)
            return child;
    return NoNode;
}

}  // namespace

struct TFolderWatch::TDirectoryChanges {
    HANDLE event = nullptr;
    HANDLE folder = INVALID_HANDLE_VALUE;
    OVERLAPPED overlapped{};
    bool reading = false;  // a read is pending
    // FILE_NOTIFY_INFORMATION wants 4-byte alignment; 64 KiB is what a
    // network share takes at most.
    std::vector<DWORD> buffer = std::vector<DWORD>(64 * 1024 / sizeof(DWORD));
    // The last folder path a change was taken to, within one ReadEvents.
    std::wstring lastPath;
    NodeId lastFolder = NoNode;
    bool lastReached = false;

    bool StartReading()
    {
        ::ResetEvent(event);
        overlapped = OVERLAPPED{};
        overlapped.hEvent = event;
        reading = ::ReadDirectoryChangesW(folder, buffer.data(), static_cast<DWORD>(buffer.size() * sizeof(DWORD)),
                                          TRUE, WatchedChanges, nullptr, &overlapped, nullptr) != 0;
        return reading;
    }

    void StopReading()
    {
        if (reading) {
            DWORD bytes = 0;
            ::CancelIoEx(folder, &overlapped);
            ::GetOverlappedResult(folder, &overlapped, &bytes, TRUE);
            reading = false;
        }
    }

    // The tree's folder nearest to `path` (relative to the analysed folder,
    // joined with `\`): the deepest one whose names lead there; `reached`
    // says whether it is the folder at `path`.
    NodeId NearestFolder(const TNodeStore& tree, std::wstring_view path, bool& reached)
    {
        if (path == lastPath && lastFolder != NoNode) {
            reached = lastReached;
            return lastFolder;
        }
        NodeId folder = tree.FirstTopLevel();
        reached = true;
        for (std::size_t at = 0; at < path.size();) {
            const std::size_t end = std::min(path.find(L'\\', at), path.size());
            const NodeId child = childFolder(tree, folder, Utf8FromWide(path.substr(at, end - at)));
            if (child == NoNode) {
                reached = false;
                break;
            }
            folder = child;
            at = end + 1;
        }
        lastPath = path;
        lastFolder = folder;
        lastReached = reached;
        return folder;
    }
};

TFolderWatch::TFolderWatch() : directory_(std::make_unique<TDirectoryChanges>())
{
    // Manual reset, so that it stays set until the changes are read.
    directory_->event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!directory_->event)
        throw std::system_error(ErrnoFromWin32(::GetLastError()), std::generic_category(), "CreateEvent");
}

TFolderWatch::~TFolderWatch()
{
    directory_->StopReading();
    if (directory_->folder != INVALID_HANDLE_VALUE)
        ::CloseHandle(directory_->folder);
    ::CloseHandle(directory_->event);
}

void* TFolderWatch::Event() const
{
    return directory_->event;
}

bool TFolderWatch::WatchTree(const TNodeStore& tree, std::size_t)
{
    if (directory_->folder != INVALID_HANDLE_VALUE || tree.Count() == 0)
        return false;
    // Shared every way, so that the folders can still be renamed and removed.
    directory_->folder =
        ::CreateFileW(LongPath(WideFromUtf8(tree.Path(tree.FirstTopLevel()))).c_str(), FILE_LIST_DIRECTORY,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (directory_->folder == INVALID_HANDLE_VALUE || !directory_->StartReading()) {
        limitReached_ = true;  // none followed
        return false;
    }
    watched_ = FollowableFolderCount(tree);
    return false;
}

void TFolderWatch::WatchSubtree(const TNodeStore&, NodeId)
{
    // The one handle watches the whole subtree, new folders too.
}

void TFolderWatch::WatchRelisted(const TNodeStore&, NodeId)
{
    // The one handle watches the whole subtree, new folders too.
}

void TFolderWatch::Remap(const std::function<NodeId(NodeId)>&)
{
    // Changes are taken to folders by their paths: no ids are kept.
}

bool TFolderWatch::EventsWaiting() const
{
    return ::WaitForSingleObject(directory_->event, 0) == WAIT_OBJECT_0;
}

void TFolderWatch::ReadEvents(const TNodeStore& tree, TFolderChanges& changes)
{
    TDirectoryChanges& d = *directory_;
    d.lastPath.clear();
    d.lastFolder = NoNode;
    while (d.reading) {
        DWORD bytes = 0;
        if (!::GetOverlappedResult(d.folder, &d.overlapped, &bytes, FALSE)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_IO_INCOMPLETE)
                return;
            d.reading = false;
            if (error == ERROR_NOTIFY_ENUM_DIR) {
                changes.overflowed = true;
                if (d.StartReading())
                    continue;
            }
            // The analysed folder went: its refresh tells.
            changes.folders.push_back(tree.FirstTopLevel());
            break;
        }
        d.reading = false;
        // No buffer means more changes than it held: they were lost.
        if (bytes == 0)
            changes.overflowed = true;
        for (const auto* at = reinterpret_cast<const unsigned char*>(d.buffer.data()); bytes != 0;) {
            const auto* change = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(at);
            const std::wstring_view path(change->FileName, change->FileNameLength / sizeof(wchar_t));
            // A folder's own time is read with its listing: a change of it
            // is that folder's; any other is its parent folder's listing.
            bool reached = false;
            const NodeId itself = change->Action == FILE_ACTION_MODIFIED ? d.NearestFolder(tree, path, reached) : NoNode;
            if (itself != NoNode && reached) {
                changes.folders.push_back(itself);
            } else {
                // A folder that went or was renamed away: one of its name
                // found there later is another folder.
                if (change->Action == FILE_ACTION_REMOVED || change->Action == FILE_ACTION_RENAMED_OLD_NAME) {
                    bool whole = false;
                    if (const NodeId gone = d.NearestFolder(tree, path, whole); whole && gone != tree.FirstTopLevel())
                        changes.moved.push_back(gone);
                }
                const std::size_t slash = path.rfind(L'\\');
                const std::wstring_view parent = slash == std::wstring_view::npos ? std::wstring_view{} : path.substr(0, slash);
                changes.folders.push_back(d.NearestFolder(tree, parent, reached));
            }
            if (change->NextEntryOffset == 0)
                break;
            at += change->NextEntryOffset;
        }
        if (!d.StartReading())
            changes.folders.push_back(tree.FirstTopLevel());  // no longer followed: its refresh tells why
    }
    // Set only while a completed read waits.
    if (!d.reading)
        ::ResetEvent(d.event);
}

std::size_t TFolderWatch::NotFollowed(const TNodeStore& tree) const
{
    return directory_->folder == INVALID_HANDLE_VALUE ? FollowableFolderCount(tree) : 0;
}

}  // namespace kelvast
