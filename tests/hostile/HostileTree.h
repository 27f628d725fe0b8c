#pragma once

// Real folder trees that are unkind to a disk-usage scanner: links in every
// direction, FIFOs, sockets, device nodes, names made of awkward bytes, and
// chains of folders deeper than any path the system accepts. Everything is
// made relative to open descriptors where depth demands it, and removed with
// everything in it (whatever its depth and permissions) when the tree ends.

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern char** environ;

namespace kelvast::hostile {

[[noreturn]] inline void Fail(const std::string& what, std::string_view name)
{
    throw std::runtime_error(what + " '" + std::string(name) + "': " + std::strerror(errno));
}

// An owned file descriptor.
class TFd {
public:
    explicit TFd(int fd = -1) : fd_(fd) {}
    ~TFd() { Reset(); }
    TFd(TFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    TFd& operator=(TFd&& other) noexcept
    {
        if (this != &other) {
            Reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int Get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }
    void Reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Runs a program with arguments (no shell) and returns its exit status, or
// -1 when it could not be started or did not exit normally.
inline int RunProgram(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Removes `path` and everything below it without following links, with
// rm -rf, which copes with any depth. Where folders without rights stop it
// (not for root), the owner's rights are restored first (chmod -R does not
// follow the links it meets) and it tries again.
inline void RemoveTree(const std::string& path)
{
    if (path.empty() || path == "/")
        return;
    RunProgram({"rm", "-rf", "--", path});
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
        RunProgram({"chmod", "-R", "u+rwx", "--", path});
        RunProgram({"rm", "-rf", "--", path});
    }
}

// The names that break careless code: bytes that are not UTF-8, control
// characters, format directives, glob and option look-alikes, the longest
// name the system allows.
inline std::vector<std::string> AwkwardNames()
{
    return {
        "\xff\xfe",
        "bad\xc3(utf8",
        "new\nline",
        "tab\there",
        "ctrl\x01\x1b[31mred",
        std::string(255, 'n'),
        "-rf",
        "--help",
        "-",
        "%s%s%s%s",
        "%n%n%n",
        "%d%x%p",
        "a%s%n%d",
        "*.*",
        "[a-z]?",
        "back\\slash",
        "\"quoted'",
        " leading space",
        "trailing space ",
        "...",
        "..hidden",
        ".hidden",
        "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
        "{\"json\":[1,2]}",
        "<b>&amp;<i>",
    };
}

class THostileTree {
public:
    THostileTree()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/kelvast-hostile-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            Fail("mkdtemp", pattern);
        root_ = pattern;
        // Reachable by an unprivileged user too.
        ::chmod(root_.c_str(), 0755);
    }
    ~THostileTree() { RemoveTree(root_); }
    THostileTree(const THostileTree&) = delete;
    THostileTree& operator=(const THostileTree&) = delete;

    const std::string& Root() const { return root_; }
    // `relative` uses '/' between its parts; "" is the root itself.
    std::string Path(std::string_view relative) const
    {
        return relative.empty() ? root_ : root_ + "/" + std::string(relative);
    }

    THostileTree& Folder(std::string_view relative, mode_t mode = 0755)
    {
        makeParents(relative);
        const std::string path = Path(relative);
        if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
            Fail("mkdir", path);
        return *this;
    }

    // A file of `size` bytes of real data.
    THostileTree& File(std::string_view relative, std::size_t size = 0)
    {
        makeParents(relative);
        const std::string path = Path(relative);
        TFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (fd.Get() < 0)
            Fail("open", path);
        writeBytes(fd.Get(), size, path);
        return *this;
    }

    // A file whose size is set by truncation: sparse, so any size is cheap.
    THostileTree& SparseFile(std::string_view relative, off_t size)
    {
        makeParents(relative);
        const std::string path = Path(relative);
        TFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (fd.Get() < 0 || ::ftruncate(fd.Get(), size) != 0)
            Fail("sparse file", path);
        return *this;
    }

    THostileTree& Link(std::string_view relative, const std::string& target)
    {
        makeParents(relative);
        const std::string path = Path(relative);
        if (::symlink(target.c_str(), path.c_str()) != 0)
            Fail("symlink", path);
        return *this;
    }

    THostileTree& Fifo(std::string_view relative)
    {
        makeParents(relative);
        const std::string path = Path(relative);
        if (::mkfifo(path.c_str(), 0644) != 0)
            Fail("mkfifo", path);
        return *this;
    }

    // A Unix socket bound to the path; the socket itself is closed again,
    // the file stays.
    THostileTree& Socket(std::string_view relative)
    {
        makeParents(relative);
        const std::string path = Path(relative);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path) {
            errno = ENAMETOOLONG;
            Fail("socket", path);
        }
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        TFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (fd.Get() < 0 || ::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            Fail("bind", path);
        return *this;
    }

    // A character device like /dev/null (1, 3). False where the system
    // does not let this process make device nodes.
    bool Device(std::string_view relative)
    {
        makeParents(relative);
        const std::string path = Path(relative);
        if (::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0)
            return true;
        if (errno == EPERM || errno == EACCES || errno == EROFS)
            return false;
        Fail("mknod", path);
    }

    THostileTree& Mode(std::string_view relative, mode_t mode)
    {
        const std::string path = Path(relative);
        if (::chmod(path.c_str(), mode) != 0)
            Fail("chmod", path);
        return *this;
    }

    // `depth` nested folders named `segment` below `relative`, each holding
    // one file `fileName` of `fileSize` bytes. Made relative to the open
    // parent at every step, so the paths may run far past PATH_MAX. Returns
    // the full path of the deepest file.
    std::string DeepChain(std::string_view relative, int depth, const std::string& segment,
                          const std::string& fileName, std::size_t fileSize)
    {
        if (!relative.empty())
            Folder(relative);
        std::string path = Path(relative);
        TFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd.Get() < 0)
            Fail("open", path);
        for (int i = 0; i < depth; ++i) {
            if (::mkdirat(fd.Get(), segment.c_str(), 0755) != 0)
                Fail("mkdirat", segment);
            fd = TFd(::openat(fd.Get(), segment.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (fd.Get() < 0)
                Fail("openat", segment);
            path += "/" + segment;
            TFd file(::openat(fd.Get(), fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
            if (file.Get() < 0)
                Fail("openat", fileName);
            writeBytes(file.Get(), fileSize, fileName);
        }
        return path + "/" + fileName;
    }

    // `count` empty files in one folder, named by `name(i)`, made with one
    // openat and close each.
    template <class NameOf>
    THostileTree& ManyFiles(std::string_view relative, std::size_t count, NameOf name)
    {
        Folder(relative);
        TFd fd(::open(Path(relative).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd.Get() < 0)
            Fail("open", Path(relative));
        for (std::size_t i = 0; i < count; ++i) {
            const std::string n = name(i);
            const int f = ::openat(fd.Get(), n.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (f < 0)
                Fail("openat", n);
            ::close(f);
        }
        return *this;
    }

    // Under `relative`: every awkward name as a file (of 1, 2, 3, ... bytes)
    // and, with a "d" in front, as a folder holding a file "inside".
    THostileTree& AwkwardEntries(std::string_view relative)
    {
        Folder(relative);
        const std::vector<std::string> names = AwkwardNames();
        for (std::size_t i = 0; i < names.size(); ++i) {
            File(std::string(relative) + "/" + names[i], i + 1);
            // 255 bytes is the limit; the folder variant of the longest name
            // drops a byte to make room for the "d".
            std::string folder = "d" + names[i];
            if (folder.size() > 255)
                folder.resize(255);
            File(std::string(relative) + "/" + folder + "/inside", 3);
        }
        return *this;
    }

    // Under `relative`: links that lead nowhere, to other links, in a loop,
    // to the system's root, to their own folder and to its ancestors.
    THostileTree& HostileLinks(std::string_view relative)
    {
        const std::string r(relative);
        File(r + "/target", 11);
        Link(r + "/dangling", "does/not/exist");
        Link(r + "/to-target", "target");
        Link(r + "/to-link", "to-target");
        Link(r + "/to-link-to-link", "to-link");
        Link(r + "/loop-a", "loop-b");
        Link(r + "/loop-b", "loop-a");
        Link(r + "/to-root", "/");
        Link(r + "/to-proc", "/proc");
        Link(r + "/to-self", ".");
        Link(r + "/to-parent", "..");
        Link(r + "/to-grandparent", "../..");
        Link(r + "/to-tree-root", root_);
        Link(r + "/" + std::string(255, 'L'), std::string(1000, 'x'));
        Folder(r + "/sub");
        Link(r + "/sub/up", "..");
        Link(r + "/sub/up-up", "../..");
        return *this;
    }

    // Under `relative`: a FIFO, a socket and, where allowed, a device node.
    // Returns the names made.
    std::vector<std::string> SpecialEntries(std::string_view relative)
    {
        const std::string r(relative);
        Folder(r);
        std::vector<std::string> made;
        Fifo(r + "/fifo");
        made.push_back("fifo");
        Socket(r + "/sock");
        made.push_back("sock");
        if (Device(r + "/null-device"))
            made.push_back("null-device");
        return made;
    }

private:
    static void writeBytes(int fd, std::size_t size, std::string_view name)
    {
        const std::string data(size, 'k');
        for (std::size_t done = 0; done < size;) {
            const ssize_t n = ::write(fd, data.data() + done, size - done);
            if (n <= 0)
                Fail("write", name);
            done += static_cast<std::size_t>(n);
        }
    }

    void makeParents(std::string_view relative)
    {
        for (std::size_t at = relative.find('/'); at != std::string_view::npos; at = relative.find('/', at + 1)) {
            const std::string path = Path(relative.substr(0, at));
            if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
                Fail("mkdir", path);
        }
    }

    std::string root_;
};

}  // namespace kelvast::hostile
