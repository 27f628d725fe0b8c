/*
 * Reopens folders of an analysed tree on POSIX systems without following links.
 * TAnalysedFolder::Open records the analysed folder's path together with its device and inode.
 * Reach later reopens that path, refuses it if the identity has changed, and passes the open
 * descriptor to OpenFolderBeneath. OpenFolderBeneath first tries one openat2 call confined beneath
 * that folder; failing that, it walks the names one openat at a time and uses Failure to classify
 * what stopped it. NamesBelowTop supplies the names for a node, and IdentifyEntry reports an
 * entry's device, inode and folder flag without following links.
 */
#include "analysis/EntryAccess.h"

#include <fcntl.h>
#ifndef _WIN32
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>

namespace kelvast {

#ifndef _WIN32
namespace {

// As the scan opens a folder: never through a link, never blocking.
constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

// Each name must be exactly one path component; ".", ".." or an embedded '/' would let openat stay
// put, move up, or cross several folders in one step.
bool LeadsBelow(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// One call for the whole way, where the system walks paths so; null when
// it cannot, or when the way is not clear, which the step-by-step walk
// then tells apart.
TDescriptor OpenInOneCall(int base, const std::vector<std::string>& names)
{
    std::string path;
    for (const std::string& name : names) {
        if (!path.empty())
            path.push_back('/');
        path.append(name);
    }
    // An empty result sends the caller to the step-by-step walk, which opens one short name at a
    // time.
    if (path.size() >= PATH_MAX)
        return TDescriptor();
    open_how how{};
    how.flags = FolderFlags;
    // RESOLVE_BENEATH keeps resolution inside `base`, and the two NO_*LINKS flags reject a link
    // anywhere on the way. This matches the O_NOFOLLOW used by each step of the walk.
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_BENEATH;
    // Any failure gives fd < 0, including on a kernel that lacks openat2, and yields an empty
    // descriptor.
    const long fd = ::syscall(SYS_openat2, base, path.c_str(), &how, sizeof how);
    return TDescriptor(fd < 0 ? -1 : static_cast<int>(fd));
}

// Why `name` in `folder` could not be opened as a folder, `error` being what
// the open said.
TReachedFolder Failure(int folder, const std::string& name, int error, std::size_t depth)
{
    TReachedFolder failed;
    failed.depth = depth;
    struct stat st;
    // The entry is examined again, without following a link, to find why the open failed. ENOENT
    // means the entry vanished; any other stat error is reported with the open's error number, not
    // the stat's.
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        failed.problem = errno == ENOENT ? TWayProblem::Gone : TWayProblem::Unreadable;
        failed.error = errno == ENOENT ? 0 : error;
    } else if (S_ISLNK(st.st_mode)) {
        failed.problem = TWayProblem::Link;
    } else if (!S_ISDIR(st.st_mode)) {
        failed.problem = TWayProblem::NotAFolder;
    } else {
        // The entry is still a folder that could not be opened, so the open's own error is
        // reported.
        failed.problem = TWayProblem::Unreadable;
        failed.error = error;
    }
    return failed;
}

}  // namespace
#endif

TDescriptor::~TDescriptor()
{
    if (fd_ >= 0)
        ::close(fd_);
}

TDescriptor& TDescriptor::operator=(TDescriptor&& other) noexcept
{
    // Without the self-check, moving a descriptor onto itself would close it and then keep the
    // closed number.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        // The source is left at -1, so its destructor closes nothing.
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

#ifndef _WIN32
TReachedFolder OpenFolderBeneath(int base, const std::vector<std::string>& names, TFolderWalk walk)
{
    // Every name is checked before anything is opened; depth i+1 points at the offending name.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!LeadsBelow(names[i]))
            return {TDescriptor(), TWayProblem::Unreadable, i + 1, EINVAL};
    TReachedFolder reached;
    // With no names the openat2 call is skipped, and the duplicate below yields a descriptor of
    // `base` itself.
    if (walk == TFolderWalk::Beneath && !names.empty()) {
        reached.folder = OpenInOneCall(base, names);
        // When the one call fails, the walk below repeats the way one name at a time to find which
        // step failed.
        if (reached.folder) {
            reached.depth = names.size();
            return reached;
        }
    }
    // `base` is duplicated so that the loop can replace `at`, closing each folder it passes,
    // without ever closing the caller's descriptor.
    TDescriptor at(::fcntl(base, F_DUPFD_CLOEXEC, 0));
    if (!at)
        return {TDescriptor(), TWayProblem::Unreadable, 0, errno};
    for (std::size_t i = 0; i < names.size(); ++i) {
        TDescriptor next(::openat(at.Get(), names[i].c_str(), FolderFlags));
        if (!next)
            return Failure(at.Get(), names[i], errno, i + 1);
        // The move assignment closes the previous folder, so only the deepest one stays open.
        at = std::move(next);
    }
    reached.folder = std::move(at);
    reached.depth = names.size();
    return reached;
}

#endif

std::vector<std::string> NamesBelowTop(const TNodeStore& tree, NodeId node)
{
    std::vector<std::string> names;
    // The loop climbs parents until it reaches the node whose parent is NoNode, which contributes
    // no name, then reverses the list. For example, top→a→b gives {"a","b"}.
    for (NodeId n = node; tree.Parent(n) != NoNode; n = tree.Parent(n))
        names.emplace_back(tree.Name(n));
    return {names.rbegin(), names.rend()};
}

#ifndef _WIN32
namespace {

int Identify(int result, const struct stat& st, TEntryIdentity& identity)
{
    // errno is read at once, straight after the failing stat call.
    if (result != 0)
        return errno;
    identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), S_ISDIR(st.st_mode)};
    return 0;
}

}  // namespace

int IdentifyEntry(int folder, const std::string& name, TEntryIdentity& identity)
{
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW makes a link report its own identity, not its target's.
    return Identify(::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW), st, identity);
}

int IdentifyEntry(const std::string& path, TEntryIdentity& identity)
{
    struct stat st {};
    return Identify(::lstat(path.c_str(), &st), st, identity);
}

TDescriptor TAnalysedFolder::Open(const std::string& path)
{
    // The path and known_ are set first, so Reach works even when this open fails; the identity is
    // cleared so an earlier folder's identity is never compared.
    path_ = path;
    known_ = true;
    identity_.reset();
    // The analysed folder itself may be a link, followed as the scan follows it.
    TDescriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
    struct stat st;
    // If the open or fstat fails, identity_ stays empty, and the first Reach adopts whatever then
    // opens at the path.
    if (folder && ::fstat(folder.Get(), &st) == 0)
        identity_ = TIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return folder;
}

#endif

void TAnalysedFolder::Forget()
{
    path_.clear();
    identity_.reset();
    known_ = false;
}

#ifndef _WIN32
TReachedFolder TAnalysedFolder::Reach(const std::vector<std::string>& names, TFolderWalk walk)
{
    // No path has been known since construction or Forget.
    if (!known_)
        return {TDescriptor(), TWayProblem::Unreadable, 0, ENOENT};
    TDescriptor root(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
    if (!root) {
        const int error = errno;
        // A vanished path or a non-folder is reported as its own problem, with no error number.
        if (error == ENOENT || error == ENOTDIR)
            return {TDescriptor(), error == ENOENT ? TWayProblem::Gone : TWayProblem::NotAFolder, 0, 0};
        return {TDescriptor(), TWayProblem::Unreadable, 0, error};
    }
    struct stat st;
    if (::fstat(root.Get(), &st) != 0)
        return {TDescriptor(), TWayProblem::Unreadable, 0, errno};
    const TIdentity now{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    // An analysis that could not open its folder saw nothing to compare:
    // what opens now is what a new analysis would list.
    if (!identity_)
        identity_ = now;
    else if (*identity_ != now)
        return {TDescriptor(), TWayProblem::OtherFolder, 0, 0};
    // `root` closes when Reach returns; the result holds its own descriptor, either from openat2
    // or from the duplicated chain.
    return OpenFolderBeneath(root.Get(), names, walk);
}
#endif

}  // namespace kelvast
