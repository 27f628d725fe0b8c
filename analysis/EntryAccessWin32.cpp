// Entries reached again on Windows: folders are opened by their `\\?\`
// path, one name at a time, each opened as itself (never through a junction
// or symbolic link) and checked to be a folder. Descriptors are the C
// runtime's, each owning a handle.

#include "analysis/EntryAccess.h"
#include "analysis/WideText.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

namespace kelvast {

namespace {

// A backslash is refused as well as '/', since either would act as a separator here.
bool LeadsBelow(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

// `path` opened as a folder, following a link only with `followLink`;
// INVALID_HANDLE_VALUE with the system's error otherwise.
HANDLE OpenHandle(const std::wstring& path, bool followLink)
{
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a directory.
    // FILE_FLAG_OPEN_REPARSE_POINT opens a junction or link itself rather than its target. The
    // share flags leave others free to read, write or delete meanwhile.
    return ::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
}

TDescriptor Adopt(HANDLE handle)
{
    // On success the C runtime descriptor owns the handle, and closing it closes the handle. On
    // failure the handle is still ours, so it is closed here and an empty descriptor is returned.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY);
    if (fd < 0)
        ::CloseHandle(handle);
    return TDescriptor(fd);
}

struct TOpened {
    TDescriptor folder;
    TWayProblem problem = TWayProblem::None;
    int error = 0;
};

// One name's folder, seen for what it is now: a link or a file is refused.
TOpened OpenStep(const std::wstring& path)
{
    const HANDLE handle = OpenHandle(path, false);
    if (handle == INVALID_HANDLE_VALUE) {
        // The error is read at once and converted, so it can be tested against ENOENT like the
        // POSIX code.
        const int error = ErrnoFromWin32(::GetLastError());
        if (error == ENOENT)
            return {TDescriptor(), TWayProblem::Gone, 0};
        return {TDescriptor(), TWayProblem::Unreadable, error};
    }
    FILE_ATTRIBUTE_TAG_INFO tag;
    // The attributes and reparse tag come from the open handle itself, so the checks below apply
    // to exactly the entry that was opened.
    if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
        const int error = ErrnoFromWin32(::GetLastError());
        ::CloseHandle(handle);
        return {TDescriptor(), TWayProblem::Unreadable, error};
    }
    // Only mount points (junctions) and symbolic links are refused; a folder with any other
    // reparse tag goes on to the folder check.
    if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        (tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT || tag.ReparseTag == IO_REPARSE_TAG_SYMLINK)) {
        ::CloseHandle(handle);
        return {TDescriptor(), TWayProblem::Link, 0};
    }
    if (!(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::CloseHandle(handle);
        return {TDescriptor(), TWayProblem::NotAFolder, 0};
    }
    return {Adopt(handle), TWayProblem::None, 0};
}

}  // namespace

// The walk argument is unnamed and ignored: this version always goes step by step.
TReachedFolder OpenFolderBeneath(int base, const std::vector<std::string>& names, TFolderWalk)
{
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!LeadsBelow(names[i]))
            return {TDescriptor(), TWayProblem::Unreadable, i + 1, EINVAL};
    // The base is reached again by the path of its descriptor; an empty path means none could be
    // found, reported as EBADF.
    std::wstring path = PathOfDescriptor(base);
    if (path.empty())
        return {TDescriptor(), TWayProblem::Unreadable, 0, EBADF};
    // The base itself is reopened through OpenStep, so it is checked as well. Link and NotAFolder
    // carry no error number, so they are reported at depth 0 as Unreadable with ENOTDIR.
    TOpened at = OpenStep(path);
    if (!at.folder)
        return {TDescriptor(), TWayProblem::Unreadable, 0, at.error ? at.error : ENOTDIR};
    for (std::size_t i = 0; i < names.size(); ++i) {
        // A separator is added only when one is missing, as with a path that already ends in '\'.
        if (path.back() != L'\\')
            path.push_back(L'\\');
        path.append(WideFromUtf8(names[i]));
        // Each step opens the whole path grown so far, relying on the checks the earlier steps
        // made on each name before it.
        TOpened next = OpenStep(path);
        if (!next.folder)
            return {TDescriptor(), next.problem, i + 1, next.error};
        // The assignment closes the previous folder's descriptor.
        at = std::move(next);
    }
    return {std::move(at.folder), TWayProblem::None, names.size(), 0};
}

namespace {

// The analysed folder's identity: its volume and file index.
bool IdentityOf(int descriptor, std::uint64_t& volume, std::uint64_t& index)
{
    BY_HANDLE_FILE_INFORMATION info;
    // _get_osfhandle gives the descriptor's own handle, which stays owned by the descriptor.
    if (!::GetFileInformationByHandle(reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor)), &info))
        return false;
    volume = info.dwVolumeSerialNumber;
    // The two 32-bit halves form one 64-bit index; for example, high 1 and low 2 give 0x100000002.
    index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

}  // namespace

namespace {

int IdentifyAt(const std::wstring& path, TEntryIdentity& identity)
{
    // The entry is opened as itself, even when it is a link or junction, in the same way as lstat.
    const HANDLE entry = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (entry == INVALID_HANDLE_VALUE)
        return ErrnoFromWin32(::GetLastError());
    BY_HANDLE_FILE_INFORMATION info;
    const bool read = ::GetFileInformationByHandle(entry, &info);
    // The error is taken before CloseHandle, which could change the last error.
    const int error = read ? 0 : ErrnoFromWin32(::GetLastError());
    ::CloseHandle(entry);
    // A folder that is also a reparse point (a junction or link) does not count as a folder here.
    if (read)
        identity = {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                    (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                        !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)};
    return error;
}

}  // namespace

int IdentifyEntry(int folder, const std::string& name, TEntryIdentity& identity)
{
    // The name must be a single component, as OpenFolderBeneath requires.
    if (!LeadsBelow(name))
        return EINVAL;
    std::wstring path = PathOfDescriptor(folder);
    if (path.empty())
        return EBADF;
    if (path.back() != L'\\')
        path.push_back(L'\\');
    return IdentifyAt(path + WideFromUtf8(name), identity);
}

int IdentifyEntry(const std::string& path, TEntryIdentity& identity)
{
    // The whole path goes through LongPath, and only its last name is opened as itself.
    return IdentifyAt(LongPath(WideFromUtf8(path)), identity);
}

TDescriptor TAnalysedFolder::Open(const std::string& path)
{
    path_ = path;
    known_ = true;
    identity_.reset();
    // The analysed folder itself may be a link, followed as the scan follows it.
    const HANDLE handle = OpenHandle(LongPath(WideFromUtf8(path)), true);
    if (handle == INVALID_HANDLE_VALUE)
        return TDescriptor();
    TDescriptor folder = Adopt(handle);
    TIdentity identity{};
    // If the identity cannot be read, it stays empty and the first Reach adopts what it finds.
    if (folder && IdentityOf(folder.Get(), identity.device, identity.inode))
        identity_ = identity;
    return folder;
}

TReachedFolder TAnalysedFolder::Reach(const std::vector<std::string>& names, TFolderWalk walk)
{
    if (!known_)
        return {TDescriptor(), TWayProblem::Unreadable, 0, ENOENT};
    const HANDLE handle = OpenHandle(LongPath(WideFromUtf8(path_)), true);
    if (handle == INVALID_HANDLE_VALUE) {
        const int error = ErrnoFromWin32(::GetLastError());
        if (error == ENOENT || error == ENOTDIR)
            return {TDescriptor(), error == ENOENT ? TWayProblem::Gone : TWayProblem::NotAFolder, 0, 0};
        return {TDescriptor(), TWayProblem::Unreadable, 0, error};
    }
    const TDescriptor root = Adopt(handle);
    TIdentity now{};
    // A failed adoption or identity read ends the Reach at depth 0, before any name is walked.
    if (!root || !IdentityOf(root.Get(), now.device, now.inode))
        return {TDescriptor(), TWayProblem::Unreadable, 0, ErrnoFromWin32(::GetLastError())};
    // An analysis that could not open its folder saw nothing to compare:
    // what opens now is what a new analysis would list.
    if (!identity_)
        identity_ = now;
    else if (*identity_ != now)
        return {TDescriptor(), TWayProblem::OtherFolder, 0, 0};
    // `root` closes on return; the result holds its own descriptor from OpenStep.
    return OpenFolderBeneath(root.Get(), names, walk);
}

}  // namespace kelvast
