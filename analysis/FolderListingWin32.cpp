// The Windows folder listing: one GetFileInformationByHandleEx listing per
// folder gives every entry's name, attributes, sizes and file ID without
// opening the entry.

#include "analysis/FolderListing.h"
#include "analysis/WideText.h"

#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstddef>
#include <cwchar>
#include <mutex>
#include <string>
#include <vector>

namespace kelvast {

namespace {

class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle()
    {
        if (h_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE h_;
};

// A folder opened for listing; `followLink` only for the analysed folder,
// which may be a link as on POSIX. Hidden and system entries need nothing
// more: the listing gives every entry.
HANDLE OpenFolder(const std::wstring& path, bool followLink)
{
    return ::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
}

// A reparse point that leads elsewhere: a junction (or mount point), a
// symbolic link. Others (deduplicated files, cloud placeholders) are the
// entry itself.
bool IsLink(DWORD attributes, DWORD reparseTag)
{
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           (reparseTag == IO_REPARSE_TAG_MOUNT_POINT || reparseTag == IO_REPARSE_TAG_SYMLINK);
}

// Seconds since the Unix epoch, rounded down as st_mtime is, of a time in
// 100 ns units since 1601; 0 is a time the file system does not keep.
std::int64_t UnixTime(std::int64_t fileTime)
{
    if (fileTime == 0)
        return UnknownTime;
    constexpr std::int64_t unitsPerSecond = 10'000'000;
    constexpr std::int64_t epochUnits = 116'444'736'000'000'000;  // 1970-01-01 after 1601-01-01
    const std::int64_t units = fileTime - epochUnits;
    return units / unitsPerSecond - (units % unitsPerSecond < 0 ? 1 : 0);
}

std::int64_t UnixTime(const FILETIME& time)
{
    return UnixTime(static_cast<std::int64_t>(std::uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime));
}

void AppendName(std::wstring& path, std::wstring_view name)
{
    if (!path.empty() && path.back() != L'\\')
        path.push_back(L'\\');
    path.append(name);
}

class WindowsFolderSource final : public TFolderSource {
public:
    WindowsFolderSource(const TListingOptions& options, int rootDescriptor)
        : options_(options), rootDescriptor_(rootDescriptor), diskUsage_(options.sizeMode == TSizeMode::DiskUsage)
    {
    }

    void Begin(const std::string& rootPath) override
    {
        rootError_ = 0;
        rootVolume_ = 0;
        rootPath_ = rootDescriptor_ >= 0 ? PathOfDescriptor(rootDescriptor_) : LongPath(WideFromUtf8(rootPath));
        if (rootPath_.empty()) {
            rootError_ = rootDescriptor_ >= 0 ? EBADF : ENOENT;
            return;
        }
        const Handle root(OpenFolder(rootPath_, true));
        BY_HANDLE_FILE_INFORMATION info;
        if (!root || !::GetFileInformationByHandle(root.get(), &info)) {
            rootError_ = ErrnoFromWin32(::GetLastError());
            return;
        }
        if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            rootError_ = ENOTDIR;
            return;
        }
        rootVolume_ = info.dwVolumeSerialNumber;
    }

    void End() override {}

    void List(const TNodeNames& tree, NodeId folder, TFolderListing& out) override
    {
        out.Clear();
        const bool isRoot = tree.Parent(folder) == NoNode;
        if (rootError_ != 0) {
            if (isRoot)
                out.SetError(rootError_);
            return;
        }
        std::wstring path = rootPath_;
        std::string folderPath;  // below the analysed folder, for path patterns
        appendPath(tree, folder, path, folderPath);
        const Handle fd(OpenFolder(path, isRoot));
        if (!fd) {
            const int error = ErrnoFromWin32(::GetLastError());
            if (!goneSinceListed(error))
                out.SetError(error);
            return;
        }
        // The one query of the folder itself: its time, its volume.
        BY_HANDLE_FILE_INFORMATION own;
        const bool ownRead = ::GetFileInformationByHandle(fd.get(), &own);
        if (ownRead)
            out.SetOwnTime(UnixTime(own.ftLastWriteTime));
        if (!isRoot && options_.oneFileSystem && ownRead && own.dwVolumeSerialNumber != rootVolume_) {
            out.SetNotEntered(TNotEntered::OtherFileSystem);
            return;
        }
        // A folder's own allocation is known once it is open: its entry in
        // its parent's listing tells none.
        FILE_STANDARD_INFO standard;
        if (diskUsage_ && ::GetFileInformationByHandleEx(fd.get(), FileStandardInfo, &standard, sizeof standard))
            out.SetOwnBytes(static_cast<std::uint64_t>(standard.AllocationSize.QuadPart));
        const bool pathsMayMatch = options_.exclusions.HasPathPatterns() &&
                                   depthBelowRoot(tree, folder) <= options_.exclusions.DeepestPathPattern();
        readFolder(fd.get(), path, out,
                   pathsMayMatch ? options_.exclusions.ForFolder(folderPath) : options_.exclusions.ForDeepFolder());
    }

private:
    static std::size_t depthBelowRoot(const TNodeNames& tree, NodeId folder)
    {
        std::size_t depth = 0;
        for (NodeId n = folder; tree.Parent(n) != NoNode; n = tree.Parent(n))
            ++depth;
        return depth;
    }

    // The folder's names below the analysed folder, joined with `\` onto
    // `path` and with `/` into `below` (what exclusion patterns match).
    static void appendPath(const TNodeNames& tree, NodeId folder, std::wstring& path, std::string& below)
    {
        std::vector<NodeId> chain;
        for (NodeId n = folder; tree.Parent(n) != NoNode; n = tree.Parent(n))
            chain.push_back(n);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const std::string_view name = tree.NameZ(*it);
            AppendName(path, WideFromUtf8(name));
            if (!below.empty())
                below.push_back('/');
            below.append(name);
        }
    }

    static bool goneSinceListed(int error) { return error == ENOENT || error == ENOTDIR || error == ELOOP; }

    void readFolder(HANDLE fd, const std::wstring& path, TFolderListing& out, const TExclusions::TFolder& exclusions)
    {
        const bool excluding = !options_.exclusions.Empty();
        // A buffer per thread; FILE_ID_BOTH_DIR_INFO wants 8-byte alignment.
        constexpr std::size_t bufferSize = 64 * 1024;
        static thread_local std::vector<std::uint64_t> buffer(bufferSize / sizeof(std::uint64_t));
        std::string name;
        for (bool first = true;; first = false) {
            if (!::GetFileInformationByHandleEx(fd, first ? FileIdBothDirectoryRestartInfo : FileIdBothDirectoryInfo,
                                                buffer.data(), bufferSize)) {
                const DWORD error = ::GetLastError();
                if (error != ERROR_NO_MORE_FILES && error != ERROR_FILE_NOT_FOUND)
                    out.SetError(ErrnoFromWin32(error));
                break;
            }
            const auto* at = reinterpret_cast<const unsigned char*>(buffer.data());
            for (;;) {
                const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
                const std::wstring_view wide(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
                if (wide != L"." && wide != L"..")
                    addEntry(*entry, Utf8FromWide(wide), path, out, excluding, exclusions);
                if (entry->NextEntryOffset == 0)
                    break;
                at += entry->NextEntryOffset;
            }
        }
        out.SortLinkedFiles();
    }

    void addEntry(const FILE_ID_BOTH_DIR_INFO& entry, const std::string& name, const std::wstring& folderPath,
                  TFolderListing& out, bool excluding, const TExclusions::TFolder& exclusions)
    {
        if (excluding && exclusions.Excludes(name.c_str())) {
            if (options_.details)
                out.AddExcludedName(name);
            return;
        }
        // With the reparse point attribute, EaSize holds the reparse tag.
        const DWORD attributes = entry.FileAttributes;
        const bool link = IsLink(attributes, entry.EaSize);
        const bool isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !link;
        const auto apparent = static_cast<std::uint64_t>(entry.EndOfFile.QuadPart);
        const auto allocated = static_cast<std::uint64_t>(entry.AllocationSize.QuadPart);
        const std::uint64_t fileId = static_cast<std::uint64_t>(entry.FileId.QuadPart);
        if (isFolder) {
            out.Add(name, true, 0, true);  // its own bytes come with its listing
        } else {
            out.Add(name, false, diskUsage_ ? allocated : apparent, apparent == 0, UnixTime(entry.LastWriteTime.QuadPart));
            // The listing gives no link count: every file is reported by its
            // ID, and only a second name of the same ID counts nothing.
            if (options_.linksOnce)
                out.AddLinkedFile({out.Files().size() - 1, rootVolume_, fileId});
        }
        if (options_.details) {
            using Kind = TFolderListing::Kind;
            TFolderListing::Details details{apparent, allocated, rootVolume_, fileId, 1,
                                            link       ? Kind::Other
                                            : isFolder ? Kind::Folder
                                                       : Kind::Regular};
            if (!isFolder) {
                std::wstring path = folderPath;
                AppendName(path, WideFromUtf8(name));
                details.links = linkCount(path);
            }
            (isFolder ? out.MutableFolderDetails() : out.MutableFileDetails()).push_back(details);
        }
    }

    // The names a file has; 1 when it cannot be opened to ask.
    static std::uint64_t linkCount(const std::wstring& path)
    {
        const Handle file(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        BY_HANDLE_FILE_INFORMATION info;
        return file && ::GetFileInformationByHandle(file.get(), &info) ? info.nNumberOfLinks : 1;
    }

    const TListingOptions options_;
    const int rootDescriptor_;  // -1: the root is opened by its path
    const bool diskUsage_;
    std::wstring rootPath_;  // `\\?\` form
    int rootError_ = 0;
    std::uint64_t rootVolume_ = 0;
};

}  // namespace

std::unique_ptr<TFolderSource> MakeWindowsFolderSource(const TListingOptions& options, int rootDescriptor)
{
    return std::make_unique<WindowsFolderSource>(options, rootDescriptor);
}

}  // namespace kelvast
