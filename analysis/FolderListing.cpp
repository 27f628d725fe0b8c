#include "FolderListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace kelvast {

void TFolderListing::Clear()
{
    names_.clear();
    folders_.clear();
    files_.clear();
}

void TFolderListing::Add(std::string_view name, bool isFolder, double size)
{
    const Entry e{static_cast<std::uint32_t>(names_.size()), static_cast<std::uint32_t>(name.size()), size};
    names_.append(name);
    (isFolder ? folders_ : files_).push_back(e);
}

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

constexpr int FolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

class PosixFolderSource final : public TFolderSource {
public:
    void Begin(const std::string& rootPath) override
    {
        std::lock_guard lock(mutex_);
        cache_.clear();
        lru_.clear();
        // The chosen root itself may be a link to a folder.
        root_ = FileDescriptor(::open(rootPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
    }

    void End() override
    {
        std::lock_guard lock(mutex_);
        cache_.clear();
        lru_.clear();
        root_.reset();
    }

    void List(const TNodeStore& store, NodeId folder, TFolderListing& out) override
    {
        out.Clear();
        const FileDescriptor fd = openFolder(store, folder);
        if (fd.get() < 0)
            return;
        readFolder(fd.get(), out);
        if (!out.Folders().empty())
            remember(folder, fd.get());
    }

private:
    static constexpr std::size_t CacheCapacity = 128;

    // An own descriptor for `folder`: a duplicate of a cached one, or opened
    // relative to the nearest ancestor whose descriptor is at hand.
    FileDescriptor openFolder(const TNodeStore& store, NodeId folder)
    {
        std::vector<NodeId> chain;  // folder, then its ancestors up to one that is open
        FileDescriptor base;
        {
            std::lock_guard lock(mutex_);
            for (NodeId n = folder; n != NoNode; n = store.Parent(n)) {
                if (store.Parent(n) == NoNode) {
                    base = FileDescriptor(root_.get() >= 0 ? ::fcntl(root_.get(), F_DUPFD_CLOEXEC, 0) : -1);
                    break;
                }
                if (auto it = cache_.find(n); it != cache_.end()) {
                    lru_.splice(lru_.begin(), lru_, it->second.position);
                    base = FileDescriptor(::fcntl(it->second.fd.get(), F_DUPFD_CLOEXEC, 0));
                    break;
                }
                chain.push_back(n);
            }
        }
        for (auto it = chain.rbegin(); it != chain.rend() && base.get() >= 0; ++it) {
            const std::string name(store.Name(*it));
            FileDescriptor next(::openat(base.get(), name.c_str(), FolderOpenFlags));
            if (next.get() >= 0 && it + 1 != chain.rend())
                remember(*it, next.get());
            base = std::move(next);
        }
        return base;
    }

    void remember(NodeId folder, int fd)
    {
        FileDescriptor copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
        if (copy.get() < 0)
            return;
        std::lock_guard lock(mutex_);
        if (cache_.count(folder))
            return;
        if (cache_.size() >= CacheCapacity) {
            cache_.erase(lru_.back());
            lru_.pop_back();
        }
        lru_.push_front(folder);
        cache_.emplace(folder, Cached{std::move(copy), lru_.begin()});
    }

    static void readFolder(int fd, TFolderListing& out)
    {
        alignas(8) static thread_local char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
            if (n <= 0)
                return;
            for (ssize_t at = 0; at < n;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
                at += entry->d_reclen;
                const char* name = entry->d_name;
                if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                    continue;
                unsigned char type = entry->d_type;
                struct stat st;
                bool haveStat = false;
                if (type == DT_UNKNOWN) {
                    haveStat = ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
                    type = haveStat && S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
                }
                if (type == DT_DIR) {
                    out.Add(name, true, 0);
                    continue;
                }
                if (!haveStat)
                    haveStat = ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
                out.Add(name, false, haveStat ? static_cast<double>(st.st_size) : 0.0);
            }
        }
    }

    struct Cached {
        FileDescriptor fd;
        std::list<NodeId>::iterator position;
    };
    std::mutex mutex_;
    FileDescriptor root_;
    std::unordered_map<NodeId, Cached> cache_;
    std::list<NodeId> lru_;
};

}  // namespace

std::unique_ptr<TFolderSource> MakePosixFolderSource()
{
    return std::make_unique<PosixFolderSource>();
}

}  // namespace kelvast
