#pragma once

// A real folder tree under the system's temporary folder, made for one test
// and removed with everything in it (whatever its depth and permissions,
// links never followed) when the test ends.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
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

namespace kelvast::test {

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

// The common part; `Self` is the tree class built on it, so that calls
// chain in its own type.
template <class Self>
class TBasicTempTree {
public:
    // Made as `prefix` followed by six random characters in $TMPDIR or /tmp.
    explicit TBasicTempTree(std::string_view prefix)
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + std::string(prefix) + "XXXXXX";
        if (!::mkdtemp(pattern.data()))
            Fail("mkdtemp", pattern);
        root_ = pattern;
    }

    ~TBasicTempTree() { RemoveTree(root_); }

    TBasicTempTree(const TBasicTempTree&) = delete;
    TBasicTempTree& operator=(const TBasicTempTree&) = delete;

    const std::string& Root() const { return root_; }

    // `relative` uses '/' between its parts; "" is the root itself.
    std::string Path(std::string_view relative) const
    {
        return relative.empty() ? root_ : root_ + "/" + std::string(relative);
    }

    // Creates the folder and any missing folders above it.
    Self& Folder(std::string_view relative, mode_t mode = 0755)
    {
        makeParents(relative);
        const std::string path = Path(relative);
        if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
            Fail("mkdir", path);
        return self();
    }

    // A regular file of `size` bytes. Small files hold real data; from 1 MiB
    // on the file is sparse (truncated to its size), so gigabytes cost nothing.
    Self& File(std::string_view relative, long long size = 0)
    {
        if (size >= (1 << 20))
            return SparseFile(relative, static_cast<off_t>(size));
        makeParents(relative);
        const std::string path = Path(relative);
        TFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (fd.Get() < 0)
            Fail("open", path);
        WriteBytes(fd.Get(), size > 0 ? static_cast<std::size_t>(size) : 0, path);
        return self();
    }

    // A file whose size is set by truncation: sparse, so any size is cheap.
    Self& SparseFile(std::string_view relative, off_t size)
    {
        makeParents(relative);
        const std::string path = Path(relative);
        TFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (fd.Get() < 0 || ::ftruncate(fd.Get(), size) != 0)
            Fail("sparse file", path);
        return self();
    }

    Self& Link(std::string_view relative, std::string_view target)
    {
        makeParents(relative);
        const std::string path = Path(relative);
        if (::symlink(std::string(target).c_str(), path.c_str()) != 0)
            Fail("symlink", path);
        return self();
    }

    Self& Fifo(std::string_view relative)
    {
        makeParents(relative);
        const std::string path = Path(relative);
        if (::mkfifo(path.c_str(), 0644) != 0)
            Fail("mkfifo", path);
        return self();
    }

    Self& Mode(std::string_view relative, mode_t mode)
    {
        const std::string path = Path(relative);
        if (::chmod(path.c_str(), mode) != 0)
            Fail("chmod", path);
        return self();
    }

    // A chain of `depth` nested folders named `segment` below `relative`,
    // ending in a file "leaf" of `leafSize` bytes. Made relative to open
    // descriptors, so its paths may be longer than PATH_MAX.
    Self& DeepChain(std::string_view relative, int depth, const std::string& segment, long long leafSize)
    {
        Folder(relative);
        TFd fd(::open(Path(relative).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd.Get() < 0)
            Fail("open", Path(relative));
        for (int i = 0; i < depth; ++i) {
            if (::mkdirat(fd.Get(), segment.c_str(), 0755) != 0)
                Fail("mkdirat", segment);
            fd = TFd(::openat(fd.Get(), segment.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (fd.Get() < 0)
                Fail("openat", segment);
        }
        TFd leaf(::openat(fd.Get(), "leaf", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (leaf.Get() < 0 || ::ftruncate(leaf.Get(), static_cast<off_t>(leafSize)) != 0)
            Fail("leaf", segment);
        return self();
    }

protected:
    Self& self() { return static_cast<Self&>(*this); }

    // Writes `size` bytes of real data.
    static void WriteBytes(int fd, std::size_t size, std::string_view name)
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

private:
    std::string root_;
};

// The plain tree the engine and program tests use.
class TTempTree : public TBasicTempTree<TTempTree> {
public:
    TTempTree() : TBasicTempTree("kelvast-test-") {}
};

}  // namespace kelvast::test
