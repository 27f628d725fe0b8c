/*
 * Builds a throwaway folder tree for one test. The constructor makes a unique folder with mkdtemp
 * under TMPDIR or /tmp, and the destructor deletes it with everything below it. In between, the
 * builder methods create folders, files, links, FIFOs and modes below it by '/'-separated relative
 * paths, and they return the tree so calls can be chained. Each builder except Mode first creates
 * any missing parent folders. A failing step throws std::runtime_error built by fail from the
 * step, the path and errno's text. Deletion works through directory descriptors and never follows
 * symbolic links.
 */
#pragma once

// A real folder tree under the system's temporary folder, made for one test
// and removed with everything in it when the test ends.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kelvast::test {

class TTempTree {
public:
    // An empty TMPDIR counts as unset. mkdtemp replaces the six X's in place, which needs the
    // writable buffer that std::string::data gives.
    TTempTree()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/kelvast-test-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            fail("mkdtemp", pattern);
        root_ = pattern;
    }

    // RemoveAll reports no failure, so whatever it cannot delete stays behind without an error.
    ~TTempTree() { RemoveAll(root_); }

    // Copying is not allowed because two copies would each delete the same tree in their
    // destructors.
    TTempTree(const TTempTree&) = delete;
    TTempTree& operator=(const TTempTree&) = delete;

    const std::string& Root() const { return root_; }

    // `relative` uses '/' between its parts; "" is the root itself.
    std::string Path(std::string_view relative) const
    {
        return relative.empty() ? root_ : root_ + "/" + std::string(relative);
    }

    // Creates the folder and any missing folders above it.
    TTempTree& Folder(std::string_view relative)
    {
        makeParents(relative);
        const std::string path = Path(relative);
        // An existing folder is accepted, so Folder succeeds on a path that makeParents or an
        // earlier call already made.
        if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
            fail("mkdir", path);
        return *this;
    }

    // A regular file of `size` bytes. Small files hold real data; from 1 MiB
    // on the file is sparse (truncated to its size), so gigabytes cost nothing.
    TTempTree& File(std::string_view relative, long long size = 0)
    {
        makeParents(relative);
        const std::string path = Path(relative);
        // O_TRUNC empties a file that already sits at the path, so calling File twice leaves the
        // second size.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            fail("open", path);
        // 1 << 20 is 1048576. At or above it, ftruncate sets the length without writing, so the
        // file reads back as zeros. Below it, the bytes are the letter 'k'.
        if (size >= (1 << 20)) {
            if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
                ::close(fd);
                fail("ftruncate", path);
            }
        } else if (size > 0) {
            const std::string data(static_cast<std::size_t>(size), 'k');
            // A short write counts as failure. A size of zero or less writes nothing and leaves an
            // empty file.
            if (::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
                ::close(fd);
                fail("write", path);
            }
        }
        ::close(fd);
        return *this;
    }

    TTempTree& Link(std::string_view relative, std::string_view target)
    {
        makeParents(relative);
        const std::string path = Path(relative);
        // The target is stored exactly as given and need not exist. An entry already at the path
        // makes symlink fail.
        if (::symlink(std::string(target).c_str(), path.c_str()) != 0)
            fail("symlink", path);
        return *this;
    }

    TTempTree& Fifo(std::string_view relative)
    {
        makeParents(relative);
        const std::string path = Path(relative);
        // Unlike Folder, an entry already at the path is an error here.
        if (::mkfifo(path.c_str(), 0644) != 0)
            fail("mkfifo", path);
        return *this;
    }

    TTempTree& Mode(std::string_view relative, mode_t mode)
    {
        // No parents are made, so the entry must already exist. A folder set to mode 0 can still
        // be removed, because removeAt gives folders 0700 before listing them.
        const std::string path = Path(relative);
        if (::chmod(path.c_str(), mode) != 0)
            fail("chmod", path);
        return *this;
    }

    // A chain of `depth` nested folders named `segment` below `relative`,
    // ending in a file "leaf" of `leafSize` bytes. Made relative to open
    // descriptors, so its paths may be longer than PATH_MAX.
    TTempTree& DeepChain(std::string_view relative, int depth, const std::string& segment, long long leafSize)
    {
        Folder(relative);
        int fd = ::open(Path(relative).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            fail("open", Path(relative));
        // Each step creates segment inside the folder held by fd, opens it and closes the old
        // descriptor. Only one descriptor is open at a time and no path string grows. mkdirat
        // rejects an existing segment, so the chain must be new.
        for (int i = 0; i < depth; ++i) {
            if (::mkdirat(fd, segment.c_str(), 0755) != 0)
                fail("mkdirat", segment);
            const int next = ::openat(fd, segment.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            if (next < 0)
                fail("openat", segment);
            fd = next;
        }
        const int leaf = ::openat(fd, "leaf", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ::close(fd);
        // The leaf is always sized by ftruncate, whatever leafSize is, so no data is written to
        // it.
        if (leaf < 0 || ::ftruncate(leaf, static_cast<off_t>(leafSize)) != 0)
            fail("leaf", segment);
        ::close(leaf);
        return *this;
    }

    // Removes `path` and everything below it, whatever the permissions and
    // however deep, without following symbolic links.
    static void RemoveAll(const std::string& path)
    {
        // For "/tmp/x" the parent is "/tmp" and the name is "x". A path directly under the root
        // has its slash at 0 and the parent "/".
        const std::size_t slash = path.find_last_of('/');
        const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
        const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // If the parent cannot be opened, nothing is removed and no error is reported.
        if (fd < 0)
            return;
        removeAt(fd, path.substr(slash + 1).c_str());
        ::close(fd);
    }

private:
    [[noreturn]] static void fail(const char* what, const std::string& path)
    {
        // Reads errno at the moment it is called, so the message describes the latest failing
        // call.
        throw std::runtime_error(std::string(what) + " '" + path + "': " + std::strerror(errno));
    }

    void makeParents(std::string_view relative)
    {
        // For "a/b/c" this makes "a" and then "a/b". The last part is left to the caller, and
        // existing folders are accepted.
        for (std::size_t at = relative.find('/'); at != std::string_view::npos; at = relative.find('/', at + 1)) {
            const std::string path = Path(relative.substr(0, at));
            if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
                fail("mkdir", path);
        }
    }

    static void removeAt(int parentFd, const char* name)
    {
        struct stat st;
        // AT_SYMLINK_NOFOLLOW makes a link to a folder stat as a link, so the link is unlinked
        // rather than entered. An entry that is already gone is skipped.
        if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return;
        if (S_ISDIR(st.st_mode)) {
            ::fchmodat(parentFd, name, 0700, 0);
            const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                // Names are collected first and removed only after the listing is closed, so
                // readdir never walks a folder that is changing.
                std::vector<std::string> names;
                // closedir also closes the descriptor handed to fdopendir, so the listing gets a
                // duplicate and fd stays open for removing the children.
                const int listFd = ::dup(fd);
                if (DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr) {
                    while (const dirent* e = ::readdir(dir)) {
                        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                            names.emplace_back(e->d_name);
                    }
                    ::closedir(dir);
                } else if (listFd >= 0) {
                    ::close(listFd);
                }
                // Children go first, since unlinkat with AT_REMOVEDIR removes only an empty
                // folder.
                for (const std::string& child : names)
                    removeAt(fd, child.c_str());
                ::close(fd);
            }
            ::unlinkat(parentFd, name, AT_REMOVEDIR);
        } else {
            ::unlinkat(parentFd, name, 0);
        }
    }

    // The folder path that mkdtemp produced; everything the tree creates lies below it.
    std::string root_;
};

}  // namespace kelvast::test
