#include "analysis/FolderListing.h"

#ifndef _WIN32
#include <dirent.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

namespace kelvast {

void TFolderListing::Clear()
{
    namesUsed_ = 0;
    folders_.clear();
    files_.clear();
    error_ = 0;
    farTimes_.clear();
    sizeErrors_.clear();
    linkedFiles_.clear();
    folderDetails_.clear();
    fileDetails_.clear();
    excludedNames_.clear();
    ownBytes_ = 0;
    ownTime_ = UnknownTime;
    notEntered_ = TNotEntered::No;
}

void TFolderListing::SortFarTimes()
{
    std::sort(farTimes_.begin(), farTimes_.end(),
              [](const TFarTime& a, const TFarTime& b) { return a.nameOffset < b.nameOffset; });
}

void TFolderListing::SortSizeErrors()
{
    std::sort(sizeErrors_.begin(), sizeErrors_.end(),
              [](const SizeError& a, const SizeError& b) { return a.file < b.file; });
}

void TFolderListing::SortLinkedFiles()
{
    std::sort(linkedFiles_.begin(), linkedFiles_.end(),
              [](const LinkedFile& a, const LinkedFile& b) { return a.file < b.file; });
}

void TFolderListing::growNames(std::size_t needed)
{
    names_.Grow(std::max({names_.Capacity() * 2, namesUsed_ + needed, std::size_t{1024}}), namesUsed_);
}

void TFolderListing::throwTooLong(std::size_t length)
{
    throw std::length_error("A name of " + std::to_string(length) + " bytes is too long to list.");
}

void TFolderListing::Reserve(std::size_t folderBytes)
{
    // Only a hint: a file system may report any size for a folder, and
    // without the memory the buffers still grow as needed.
    folderBytes = std::min<std::size_t>(folderBytes, std::size_t{64} << 20);
    try {
        if (names_.Capacity() - namesUsed_ < folderBytes)
            growNames(folderBytes);
        files_.reserve(folderBytes / 8);
    } catch (const std::bad_alloc&) {
    }
}

void TFolderListing::MakeRoom(std::size_t entries, std::size_t nameBytes)
{
    if (names_.Capacity() - namesUsed_ < nameBytes)
        growNames(nameBytes);
    if (files_.capacity() - files_.size() < entries)
        files_.reserve(std::max(files_.capacity() * 2, files_.size() + entries));
}

#ifndef _WIN32
// The whole pages of `size` bytes at `at` read as zeros from now on, and
// hold no memory until written again.
static void ReleasePages(void* at, std::size_t size)
{
    static const auto pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = (reinterpret_cast<std::uintptr_t>(at) + pageSize - 1) & ~(pageSize - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(at) + size) & ~(pageSize - 1);
    if (start < end)
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}
#else
// Kept until the listing goes: Windows has no cheap way to drop the pages
// of a block that stays allocated.
static void ReleasePages(void*, std::size_t) {}
#endif

void TFolderListing::ReleaseAdded(std::size_t files)
{
    const std::size_t namesAdded = files < files_.size() ? files_[files].nameOffset : namesUsed_;
    ReleasePages(names_.At(0), namesAdded);
    ReleasePages(files_.data(), files * sizeof(Entry));
}

void TFolderListing::Add(std::string_view name, bool isFolder, std::uint64_t size, bool empty, std::int64_t modified)
{
    char* at = names_.At(addEntry(name.size(), isFolder, size, empty, modified));
    std::memcpy(at, name.data(), name.size());
    at[name.size()] = '\0';
}

#ifndef _WIN32
bool IsKernelFileSystem(std::int64_t magic)
{
    // Not in the system's list of magic numbers.
    constexpr std::int64_t configfs = 0x62656570;
    constexpr std::int64_t fusectl = 0x65735543;
    switch (static_cast<std::uint32_t>(magic)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case SECURITYFS_MAGIC:
    case PSTOREFS_MAGIC:
    case BPF_FS_MAGIC:
    case EFIVARFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case BINFMTFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case NSFS_MAGIC:
    case RDTGROUP_SUPER_MAGIC:
        return true;
    default:
        return magic == configfs || magic == fusectl;
    }
}

namespace {

// The length of a name in the kernel's listing buffer, which keeps
// ShortNameBlock bytes readable past its end: a shorter name's NUL is found
// by one read of that many bytes from its start, without a call.
std::size_t listedNameLength(const char* name)
{
    static_assert(ShortNameBlock == 16);
#ifdef __SSE2__
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(name));
    if (const unsigned ends = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_setzero_si128()))))
        return static_cast<std::size_t>(std::countr_zero(ends));
#endif
    return std::strlen(name);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { ::close(fd_); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    const int fd_;
};

// Threads that help to read the sizes of big folders' files, shared by every
// thread that lists: at most `most` of them, each started when first wanted.
// Where the system gives none, each listing reads its sizes alone.
class SizeHelpers {
public:
    using Read = std::function<void(std::size_t from, std::size_t to)>;

    explicit SizeHelpers(unsigned most) : most_(most) {}
    ~SizeHelpers() { Stop(); }
    SizeHelpers(const SizeHelpers&) = delete;
    SizeHelpers& operator=(const SizeHelpers&) = delete;

private:
    struct Job {
        Job(const Read& r, std::size_t p) : read(r), piece(p) {}
        const Read& read;
        const std::size_t piece;
        std::size_t count = 0;  // the items handed out so far
        std::size_t next = 0;   // the first item no thread has taken
        unsigned running = 0;   // pieces being read by helpers
        bool queued = false;    // in jobs_: it has pieces not taken
        bool failed = false;    // nothing more is handed out
        std::exception_ptr error;
    };

public:
    // The sizes of one folder's files, handed out in pieces of `piece` items
    // while its listing is still being read, so that the helpers read the
    // first names' sizes while the next ones are listed. Gone before its
    // Finish, as when the listing throws, it waits for the helpers' pieces
    // and hands out no more.
    class Batch {
    public:
        Batch(SizeHelpers& helpers, std::size_t piece, const Read& read) : helpers_(helpers), job_{read, piece} {}
        ~Batch() { helpers_.abandon(job_); }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

        // Hands out the whole pieces of the first `listed` items not handed
        // out yet; the rest waits for more, or for Finish.
        void Offer(std::size_t listed) { helpers_.offer(job_, listed, true); }
        // Reads here what is handed out and not taken, and waits until the
        // helpers have read theirs: until more is offered, nothing is read
        // or written on any other thread.
        void Settle() { helpers_.settle(job_); }
        // Reads the first `listed` items on this thread and the helpers, and
        // returns when all are read. An exception from `read` is passed on
        // once all are done.
        void Finish(std::size_t listed)
        {
            helpers_.offer(job_, listed, false);
            helpers_.settle(job_);
            if (job_.error)
                std::rethrow_exception(job_.error);
        }

    private:
        SizeHelpers& helpers_;
        Job job_;
    };

    // Ends the helpers; later batches start them again.
    void Stop()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wanted_.notify_all();
        for (std::thread& t : threads_)
            t.join();
        threads_.clear();
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }

private:
    // The first `count` items are handed out; with `wholePieces`, up to the
    // last whole piece of them.
    void offer(Job& job, std::size_t count, bool wholePieces)
    {
        std::unique_lock lock(mutex_);
        if (wholePieces && count > job.count)
            count -= (count - job.count) % job.piece;
        if (job.failed || count <= job.count)
            return;
        job.count = count;
        if (!job.queued) {
            try {
                jobs_.push_back(&job);
            } catch (const std::bad_alloc&) {
                return;  // this thread reads them all as it settles
            }
            job.queued = true;
        }
        // Only as many helpers are woken as there are pieces for them, and
        // none that is already awake: a wake-up costs a system call.
        const std::size_t pieces = (job.count - job.next + job.piece - 1) / job.piece;
        startHelpers(pieces);
        const std::size_t toWake = std::min<std::size_t>(pieces, idle_ - waking_);
        const bool everyIdle = toWake == idle_;
        waking_ += static_cast<unsigned>(toWake);
        lock.unlock();
        if (everyIdle)
            wanted_.notify_all();
        else
            for (std::size_t i = 0; i < toWake; ++i)
                wanted_.notify_one();
    }

    void settle(Job& job)
    {
        std::unique_lock lock(mutex_);
        for (std::size_t from, to; take(job, from, to);) {
            lock.unlock();
            std::exception_ptr error = readPiece(job.read, from, to);
            lock.lock();
            if (error)
                fail(job, error);
        }
        done_.wait(lock, [&] { return job.running == 0; });
    }

    void abandon(Job& job) noexcept
    {
        std::unique_lock lock(mutex_);
        job.failed = true;
        dequeue(job);
        done_.wait(lock, [&] { return job.running == 0; });
    }

    // The next piece of `job`; a job with none left leaves the queue.
    bool take(Job& job, std::size_t& from, std::size_t& to)
    {
        if (job.next >= job.count || job.failed)
            return false;
        from = job.next;
        to = std::min(job.count, from + job.piece);
        job.next = to;
        if (to == job.count)
            dequeue(job);
        return true;
    }

    void dequeue(Job& job)
    {
        if (job.queued) {
            jobs_.erase(std::find(jobs_.begin(), jobs_.end(), &job));
            job.queued = false;
        }
    }

    static std::exception_ptr readPiece(const Read& read, std::size_t from, std::size_t to)
    {
        try {
            read(from, to);
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    // Nothing more of `job` is handed out; its first error is kept.
    void fail(Job& job, const std::exception_ptr& error)
    {
        if (!job.error)
            job.error = error;
        job.failed = true;
        dequeue(job);
    }

    void startHelpers(std::size_t wanted)
    {
        for (std::size_t started = 0; threads_.size() < most_ && idle_ + started < wanted; ++started) {
            try {
                threads_.emplace_back([this] { help(); });
            } catch (const std::system_error&) {  // no more threads to be had
                return;
            } catch (const std::bad_alloc&) {
                return;
            }
        }
    }

    void help()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (jobs_.empty() && !stopping_) {
                ++idle_;
                wanted_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
                --idle_;
                if (waking_ > 0)
                    --waking_;
            }
            if (stopping_)
                return;
            Job& job = *jobs_.front();
            std::size_t from = 0, to = 0;
            take(job, from, to);
            ++job.running;
            lock.unlock();
            const std::exception_ptr error = readPiece(job.read, from, to);
            lock.lock();
            if (error)
                fail(job, error);
            // The job's owner may return as soon as this is seen.
            if (--job.running == 0 && !job.queued)
                done_.notify_all();
        }
    }

    const unsigned most_;
    std::mutex mutex_;
    std::condition_variable wanted_;  // a job was queued, or the helpers stop
    std::condition_variable done_;    // a job's last helper finished
    std::deque<Job*> jobs_;           // those with pieces still to hand out
    std::vector<std::thread> threads_;
    unsigned idle_ = 0;    // helpers waiting for a job
    unsigned waking_ = 0;  // of those, notified and not yet awake
    bool stopping_ = false;
};

constexpr int FolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

class PosixFolderSource final : public TFolderSource {
public:
    PosixFolderSource(unsigned sizeThreads, TFolderWalk walk, const TListingOptions& options, int rootDescriptor)
        : rootDescriptor_(rootDescriptor),
          sizeHelpers_(sizeThreads > 1 ? sizeThreads - 1 : 0),
          options_(options),
          diskUsage_(options.sizeMode == TSizeMode::DiskUsage),
          details_(options.details),
          statFolders_(diskUsage_ || details_),
          checkDevice_(options.oneFileSystem || options.excludeKernelFileSystems),
          beneathUnavailable_(walk == TFolderWalk::StepByStep)
    {
    }

    void Begin(const std::string& rootPath) override
    {
        std::lock_guard lock(mutex_);
        cache_.clear();
        capacity_ = cacheCapacity();
        // The chosen root itself may be a link to a folder.
        root_ = share(rootDescriptor_ >= 0 ? ::fcntl(rootDescriptor_, F_DUPFD_CLOEXEC, 0)
                                           : ::open(rootPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
        rootError_ = root_ ? 0 : errno;
        if (outOfDescriptors(rootError_))
            throw std::system_error(rootError_, std::generic_category(), "Cannot open the folder");
        if (root_)
            growDescriptorTable(root_->get(), capacity_ + DescriptorsBesidesCache);
        kernelDevices_.clear();
        identities_.clear();
        belowMountSeen_.store(false, std::memory_order_relaxed);
        rootStat_ = {};
        if (root_ && (checkDevice_ || diskUsage_) && ::fstat(root_->get(), &rootStat_) != 0)
            rootError_ = errno;
        rootOnKernelFileSystem_ = false;
        if (root_ && options_.excludeKernelFileSystems) {
            struct statfs fs;
            rootOnKernelFileSystem_ = ::fstatfs(root_->get(), &fs) == 0 && IsKernelFileSystem(fs.f_type);
        }
    }

    void End() override
    {
        sizeHelpers_.Stop();
        std::lock_guard lock(mutex_);
        cache_.clear();
        root_.reset();
    }

    void List(const TNodeNames& tree, NodeId folder, TFolderListing& out) override
    {
        out.Clear();
        int error = 0;
        const bool isRoot = tree.Parent(folder) == NoNode;
        if (isRoot && diskUsage_ && root_)
            out.SetOwnBytes(allocatedBytes(rootStat_));
        bool mayBeMountRoot = false;
        const SharedDescriptor fd = openFolder(tree, folder, error, mayBeMountRoot);
        if (!fd) {
            if (!goneSinceListed(error))
                out.SetError(error);
            return;
        }
        // The one stat of the folder itself: its time, its device, its size.
        struct stat own;
        const bool ownRead = ::fstat(fd->get(), &own) == 0;
        if (ownRead)
            out.SetOwnTime(own.st_mtime);
        if (const TNotEntered why = isRoot ? rootNotEntered() : notEntered(fd->get(), ownRead ? &own : nullptr);
            why != TNotEntered::No) {
            out.SetNotEntered(why);
            return;
        }
        if (!isRoot && (mayBeMountRoot || belowMountSeen_.load(std::memory_order_relaxed)) &&
            closesCycle(tree, folder, fd->get(), mayBeMountRoot)) {
            out.SetNotEntered(TNotEntered::Cycle);
            return;
        }
        std::string folderPath;  // below the analysed folder, for path patterns
        const bool pathsMayMatch = options_.exclusions.HasPathPatterns() &&
                                   pathBelowRoot(tree, folder, options_.exclusions.DeepestPathPattern(), folderPath);
        readFolder(fd->get(), ownRead ? own.st_size : 0, tree, folder, out,
                   pathsMayMatch ? options_.exclusions.ForFolder(folderPath) : options_.exclusions.ForDeepFolder());
        if (!out.Folders().empty())
            remember(folder, fd, out.Folders().size());
    }

private:
    static std::uint64_t allocatedBytes(const struct stat& st)
    {
        return st.st_blocks > 0 ? static_cast<std::uint64_t>(st.st_blocks) * 512 : 0;
    }

    TNotEntered rootNotEntered() const
    {
        return rootOnKernelFileSystem_ ? TNotEntered::KernelFileSystem : TNotEntered::No;
    }

    // A folder on another device than the analysed folder is another file
    // system: left alone with -x, and looked at once per device for being a
    // kernel file system.
    TNotEntered notEntered(int fd, const struct stat* folderStat)
    {
        if (!checkDevice_ || !folderStat)
            return TNotEntered::No;
        const struct stat& st = *folderStat;
        if (st.st_dev == rootStat_.st_dev)
            return TNotEntered::No;
        if (options_.oneFileSystem)
            return TNotEntered::OtherFileSystem;
        std::lock_guard lock(mutex_);
        auto known = kernelDevices_.find(st.st_dev);
        if (known == kernelDevices_.end()) {
            struct statfs fs;
            const bool kernel = ::fstatfs(fd, &fs) == 0 && IsKernelFileSystem(fs.f_type);
            known = kernelDevices_.emplace(st.st_dev, kernel).first;
        }
        return known->second ? TNotEntered::KernelFileSystem : TNotEntered::No;
    }

    struct FileIdentity {
        std::uint64_t device;
        std::uint64_t inode;
        bool operator==(const FileIdentity&) const = default;
    };
    static FileIdentity identityOf(const struct stat& st)
    {
        return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    }

    // Whether `folder`, opened as `fd`, is one of its own ancestors. Within
    // one mount a folder cannot be, so only a mount root and the folders
    // below one are looked at: their identities are kept, and those of their
    // ancestors, learnt once by going up from the mount root.
    bool closesCycle(const TNodeNames& tree, NodeId folder, int fd, bool mayBeMountRoot)
    {
        const NodeId parent = tree.Parent(folder);
        bool parentBelowMount;
        {
            std::lock_guard lock(mutex_);
            const auto known = identities_.find(parent);
            parentBelowMount = known != identities_.end() && known->second.belowMount;
        }
        if (!parentBelowMount && !mayBeMountRoot)
            return false;
        struct statx sx;
        if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_INO, &sx) != 0)
            return false;
        const bool mountRootKnown = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0;
        if (!parentBelowMount && mountRootKnown && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) == 0)
            return false;
        const FileIdentity identity{makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino};
        if (!parentBelowMount) {
            const int up = ::openat(fd, "..", FolderOpenFlags & ~O_NOFOLLOW);
            if (up >= 0) {
                const FileDescriptor upper(up);
                learnIdentities(tree, parent, upper.get());
            }
        }
        if (isAncestorIdentity(tree, parent, identity))
            return true;
        std::lock_guard lock(mutex_);
        identities_[folder] = {identity, true};
        belowMountSeen_.store(true, std::memory_order_relaxed);
        return false;
    }

    // Keeps the identities of `from` (open as `fd`) and its ancestors, going
    // up by ".." (which leaves a mount where it was entered) until one is
    // known or the analysed folder is reached.
    void learnIdentities(const TNodeNames& tree, NodeId from, int fd)
    {
        std::unique_ptr<FileDescriptor> upper;
        for (NodeId n = from; n != NoNode; n = tree.Parent(n)) {
            {
                std::lock_guard lock(mutex_);
                if (identities_.count(n))
                    return;
            }
            const int at = upper ? upper->get() : fd;
            struct stat st;
            if (::fstat(at, &st) != 0)
                return;
            {
                std::lock_guard lock(mutex_);
                identities_.try_emplace(n, KnownFolder{identityOf(st), false});
            }
            if (tree.Parent(n) == NoNode)
                return;
            const int next = ::openat(at, "..", FolderOpenFlags & ~O_NOFOLLOW);
            if (next < 0)
                return;
            upper = std::make_unique<FileDescriptor>(next);
        }
    }

    bool isAncestorIdentity(const TNodeNames& tree, NodeId from, const FileIdentity& identity)
    {
        std::lock_guard lock(mutex_);
        for (NodeId n = from; n != NoNode; n = tree.Parent(n))
            if (const auto known = identities_.find(n); known != identities_.end() && known->second.identity == identity)
                return true;
        return false;
    }

    // The folder's path below the analysed folder, when it is at most
    // `mostNames` names below it; false, at that cost only, when deeper.
    static bool pathBelowRoot(const TNodeNames& tree, NodeId folder, std::size_t mostNames, std::string& path)
    {
        std::vector<NodeId> chain;
        for (NodeId n = folder; tree.Parent(n) != NoNode; n = tree.Parent(n)) {
            if (chain.size() == mostNames)
                return false;
            chain.push_back(n);
        }
        appendPath(tree, chain, path);
        return true;
    }

    // The names of `chain`, innermost first, joined outermost first.
    static void appendPath(const TNodeNames& tree, const std::vector<NodeId>& chain, std::string& path)
    {
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            if (!path.empty())
                path.push_back('/');
            path.append(tree.NameZ(*it));
        }
    }

    // Breadth-first, a folder's descriptor is wanted again a whole level
    // later, to open its subfolders, so the cache holds up to a level's worth
    // of folders: half the descriptors the process may have, at most
    // MostCached. The rest are left to the listing threads and the program.
    static constexpr std::size_t MostCached = 16384;
    static constexpr std::size_t DescriptorsBesidesCache = 256;
    static std::size_t cacheCapacity()
    {
        struct rlimit limit;
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
            return 0;
        return static_cast<std::size_t>(std::min<rlim_t>(limit.rlim_cur / 2, MostCached));
    }

    // Shared between the cache and the threads using it: a descriptor the
    // cache drops stays open until its last user is done.
    using SharedDescriptor = std::shared_ptr<const FileDescriptor>;
    static SharedDescriptor share(int fd)
    {
        if (fd < 0)
            return nullptr;
        try {
            return std::make_shared<const FileDescriptor>(fd);
        } catch (...) {
            ::close(fd);
            throw;
        }
    }

    static bool outOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

    // The kernel grows a process's descriptor table when a descriptor past
    // its end is opened, and each growth waits until no thread is inside an
    // open (synchronize_rcu), which stalls every listing thread. Grown here,
    // before the threads start, to hold the cache and what the threads have
    // open besides (`wanted` in all), it does not grow during the scan. A
    // copy of `any` at a high number grows it; the table stays that size
    // once the copy is closed.
    static void growDescriptorTable(int any, rlim_t wanted)
    {
        struct rlimit limit;
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < 2)
            return;
        const rlim_t highest = std::min(wanted, limit.rlim_cur - 1);
        if (const int copy = ::fcntl(any, F_DUPFD_CLOEXEC, static_cast<int>(highest)); copy >= 0)
            ::close(copy);
    }
    // The entry vanished, or something that is no folder (a link, say) took
    // its place: a change while the scan runs, not a folder that could not
    // be read.
    static bool goneSinceListed(int error) { return error == ENOENT || error == ENOTDIR || error == ELOOP; }

    // The descriptor of `folder`, or null with the reason in `error`.
    // Descriptors can run short (a low limit for the process, or many open
    // elsewhere); then the cache gives back its own, keeps fewer from now
    // on, and the open is tried again. A folder not opened for want of
    // descriptors would show as empty, a wrong result, so when they are
    // still short the caller is told, to try again on fewer threads.
    SharedDescriptor openFolder(const TNodeNames& tree, NodeId folder, int& error, bool& mayBeMountRoot)
    {
        SharedDescriptor fd = openFolderOnce(tree, folder, error, mayBeMountRoot);
        if (!fd && outOfDescriptors(error)) {
            shrinkCache();
            fd = openFolderOnce(tree, folder, error, mayBeMountRoot);
            if (!fd && outOfDescriptors(error))
                throw TDescriptorShortage(error, std::generic_category(), "Cannot open a folder");
        }
        return fd;
    }

    // A cached descriptor, or one opened relative to the nearest ancestor
    // whose descriptor is at hand; on failure `error` holds the reason.
    // `mayBeMountRoot` is cleared only where the way there crossed no mount.
    SharedDescriptor openFolderOnce(const TNodeNames& tree, NodeId folder, int& error, bool& mayBeMountRoot)
    {
        mayBeMountRoot = true;
        std::vector<NodeId> chain;  // folder, then its ancestors up to one that is open
        SharedDescriptor base;
        {
            std::lock_guard lock(mutex_);
            for (NodeId n = folder; n != NoNode; n = tree.Parent(n)) {
                if (tree.Parent(n) == NoNode) {
                    base = root_;
                    break;
                }
                if (auto it = cache_.find(n); it != cache_.end()) {
                    base = it->second.fd;
                    // Kept for its subfolders only: gone once the last is opened.
                    if (chain.size() == 1 && --it->second.subfoldersToOpen == 0)
                        cache_.erase(it);
                    break;
                }
                chain.push_back(n);
            }
        }
        if (!base)
            error = rootError_;
        else if (!chain.empty())
            if (SharedDescriptor fd = openBeneath(base->get(), tree, chain)) {
                mayBeMountRoot = false;
                return fd;
            }
        for (auto it = chain.rbegin(); it != chain.rend() && base; ++it) {
            SharedDescriptor next = share(::openat(base->get(), tree.NameZ(*it), FolderOpenFlags));
            if (!next)
                error = errno;
            base = std::move(next);
        }
        return base;
    }

    // The folder at the end of `chain` (innermost first) below `base` in one
    // call: a path walk that refuses every kind of link, anything outside
    // `base` and every mount. Null when the system cannot walk that way or
    // the walk failed; the caller then goes step by step, which gives the
    // reason.
    SharedDescriptor openBeneath(int base, const TNodeNames& tree, const std::vector<NodeId>& chain)
    {
        if (beneathUnavailable_.load(std::memory_order_relaxed))
            return nullptr;
        std::string path;
        appendPath(tree, chain, path);
        if (path.size() >= PATH_MAX)
            return nullptr;
        open_how how{};
        how.flags = FolderOpenFlags;
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_BENEATH | RESOLVE_NO_XDEV;
        const long fd = ::syscall(SYS_openat2, base, path.c_str(), &how, sizeof how);
        if (fd < 0) {
            if (errno == ENOSYS || errno == EPERM)  // an older kernel, or a filter that forbids it
                beneathUnavailable_.store(true, std::memory_order_relaxed);
            return nullptr;
        }
        return share(static_cast<int>(fd));
    }

    void shrinkCache()
    {
        std::lock_guard lock(mutex_);
        capacity_ = cache_.size() / 2;
        cache_.clear();
    }

    // Keeps the descriptor of a folder with `subfolders` until they are
    // opened. Breadth-first, the folders kept longest have theirs opened
    // soonest, so a full cache takes no more until some leave: dropping the
    // oldest would drop the next wanted, and their subfolders would be
    // opened by whole paths from an ancestor.
    void remember(NodeId folder, const SharedDescriptor& fd, std::size_t subfolders)
    {
        std::lock_guard lock(mutex_);
        if (cache_.size() >= capacity_ || cache_.count(folder))
            return;
        cache_.emplace(folder, Cached{fd, subfolders});
    }

    // One pass over the listing. The sizes of a big folder's files are read
    // on several threads, each listing buffer's as soon as it is read, while
    // the next is listed; a small folder's here, once it is listed.
    // `folderSize` is the folder's st_size, 0 when unknown.
    void readFolder(int fd, off_t folderSize, const TNodeNames& tree, NodeId folder, TFolderListing& out,
                    const TExclusions::TFolder& exclusions)
    {
        const bool excluding = !options_.exclusions.Empty();
        // Of each subfolder, where its blocks are counted: the inode its
        // name leads to, which a stat passes by when a mount covers it.
        static thread_local std::vector<std::uint64_t> listedInodes;
        listedInodes.clear();
        const TCycleCheck cycles{tree, folder, fd, diskUsage_ && isBelowMount(folder)};
        // malloc's alignment suits the records.
        constexpr std::size_t bufferSize = 32 * 1024;
        // Each record holds its name and NUL in at least this many bytes.
        constexpr std::size_t smallestRecord = (offsetof(dirent64, d_name) + 2 + 7) / 8 * 8;
        static thread_local TNameBuffer buffer(bufferSize);
        std::mutex outMutex;  // for errors, linked files and far times
        SizeTargets targets{};
        const bool plain = !diskUsage_ && !details_ && !options_.linksOnce;
        const SizeHelpers::Read readRange = [&](std::size_t from, std::size_t to) {
            if (plain)
                readFileSizes<true>(fd, out, targets, outMutex, from, to);
            else
                readFileSizes<false>(fd, out, targets, outMutex, from, to);
        };
        std::optional<SizeHelpers::Batch> batch;  // once the folder is big
        for (bool first = true;; first = false) {
            const ssize_t n = ::getdents64(fd, buffer.At(0), bufferSize);
            if (n <= 0) {
                if (n < 0 && !goneSinceListed(errno))  // a folder removed while open reads as gone
                    out.SetError(errno);
                break;
            }
            // A folder that does not fit in one read is big: its buffers are
            // sized once from the folder's size rather than grown (and
            // copied) many times.
            if (first && static_cast<std::size_t>(n) > bufferSize / 2 && folderSize > 0)
                out.Reserve(static_cast<std::size_t>(folderSize));
            // While the helpers read sizes, what they read must not move: the
            // buffers grow only once they are done with what they were given.
            const std::size_t mostEntries = static_cast<std::size_t>(n) / smallestRecord;
            if (batch && !out.HasRoom(mostEntries, static_cast<std::size_t>(n))) {
                batch->Settle();
                out.MakeRoom(mostEntries, static_cast<std::size_t>(n));
                targets = roomForSizes(out);
            }
            for (ssize_t at = 0; at < n;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer.At(static_cast<std::size_t>(at)));
                const std::size_t nameAt = static_cast<std::size_t>(at) + offsetof(dirent64, d_name);
                at += entry->d_reclen;
                const char* name = entry->d_name;
                if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                    continue;
                if (excluding && exclusions.Excludes(name)) {
                    if (details_)
                        out.AddExcludedName(name);
                    continue;
                }
                const std::size_t length = listedNameLength(name);
                if (entry->d_type == DT_DIR) {
                    out.AddListed(buffer, nameAt, length, true, statFolders_ ? SizeToRead : 0, true);
                    if (diskUsage_)
                        listedInodes.push_back(entry->d_ino);
                } else if (entry->d_type != DT_UNKNOWN) {
                    out.AddListed(buffer, nameAt, length, false, SizeToRead, true);
                } else {
                    struct stat st;
                    const bool known = ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
                    const int error = errno;
                    const bool isFolder = known && S_ISDIR(st.st_mode);
                    // With details the sizes' pass reads it again, and keeps what it finds.
                    out.AddListed(buffer, nameAt, length, isFolder, known && details_ ? SizeToRead : 0, true);
                    if (isFolder && diskUsage_)
                        listedInodes.push_back(entry->d_ino);
                    std::lock_guard lock(outMutex);
                    if (!known && error != ENOENT)  // not vanished: unreadable, as a file of 0 bytes
                        out.AddSizeError(out.Files().size() - 1, error);
                    if (known && !details_) {
                        std::vector<TFolderListing::Entry>& group =
                            isFolder ? out.MutableFolders() : out.MutableFiles();
                        if (count(st, group.back(), isFolder))
                            out.AddLinkedFile(linkedFile(st, group.size() - 1));
                        out.KeepFarTime(group.back(), st.st_mtime);
                        if (isFolder && diskUsage_ && leadsToAncestor(cycles, st, entry->d_ino))
                            group.back().size = 0;
                    }
                }
            }
            if (!batch && out.Files().size() >= ParallelSizesFrom) {
                batch.emplace(sizeHelpers_, SizePiece, readRange);
                targets = roomForSizes(out);
            }
            if (batch) {
                if (details_)
                    out.MutableFileDetails().resize(out.Files().size());
                batch->Offer(out.Files().size());
            }
        }
        if (batch) {
            batch->Finish(out.Files().size());
        } else {
            if (details_)
                out.MutableFileDetails().resize(out.Files().size());
            targets = sizeTargets(out);
            readRange(0, out.Files().size());
        }
        readFolderSizes(fd, out, cycles, listedInodes);
    }

    // Whether the listing of `folder` (open as `fd`) must look at each
    // subfolder for being one of its ancestors, though no mount leads to it.
    struct TCycleCheck {
        const TNodeNames& tree;
        NodeId folder;
        int fd;
        bool belowMount;
    };
    bool isBelowMount(NodeId folder)
    {
        if (!belowMountSeen_.load(std::memory_order_relaxed))
            return false;
        std::lock_guard lock(mutex_);
        const auto known = identities_.find(folder);
        return known != identities_.end() && known->second.belowMount;
    }

    // A subfolder that is one of the listed folder's ancestors, or the
    // folder itself, counts no blocks: they are counted there, and it will
    // not be entered. Only a mount (the stat then finds another inode than
    // the listing named) or one below the listed folder can lead there.
    bool leadsToAncestor(const TCycleCheck& check, const struct stat& st, std::uint64_t listedInode)
    {
        if (static_cast<std::uint64_t>(st.st_ino) == listedInode && !check.belowMount)
            return false;
        learnIdentities(check.tree, check.folder, check.fd);
        return isAncestorIdentity(check.tree, check.folder, identityOf(st));
    }

    // Sets what a stat of the entry counts, and a file's time (a folder's
    // comes from its own descriptor when it is listed; a far time is for the
    // caller to keep aside). True for a file of several links, which the
    // scan is to count once. The entry was listed as empty. `Plain`: the
    // listing counts apparent sizes and no links, as by default.
    template <bool Plain = false>
    bool count(const struct stat& st, TFolderListing::Entry& e, bool folder) const
    {
        const bool diskUsage = !Plain && diskUsage_;
        if (folder) {
            // One left on another file system counts nothing, as with du -x.
            const bool left = options_.oneFileSystem && st.st_dev != rootStat_.st_dev;
            e.size = diskUsage && !left ? allocatedBytes(st) : 0;
            return false;
        }
        e.size = diskUsage ? allocatedBytes(st) : static_cast<std::uint64_t>(st.st_size);
        if (st.st_size != 0)
            e.empty = false;
        e.modified = CompactTime(st.st_mtime);
        return !Plain && options_.linksOnce && st.st_nlink > 1;
    }
    static TFolderListing::LinkedFile linkedFile(const struct stat& st, std::size_t index)
    {
        return {index, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    }

    static TFolderListing::Details detailsOf(const struct stat& st)
    {
        using Kind = TFolderListing::Kind;
        return {static_cast<std::uint64_t>(st.st_size > 0 ? st.st_size : 0), allocatedBytes(st),
                static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                static_cast<std::uint64_t>(st.st_nlink),
                S_ISREG(st.st_mode) ? Kind::Regular : S_ISDIR(st.st_mode) ? Kind::Folder : Kind::Other};
    }

    // Where the sizes' pass writes: the files' entries, the names they are
    // read by, and with details each file's details, sized as the files
    // are. Taken anew whenever they may have moved, while no helper reads.
    struct SizeTargets {
        TFolderListing::Entry* files = nullptr;
        const char* names = nullptr;
        TFolderListing::Details* details = nullptr;
    };
    SizeTargets sizeTargets(TFolderListing& out) const
    {
        return {out.MutableFiles().data(), out.Names().At(0), details_ ? out.MutableFileDetails().data() : nullptr};
    }

    // Sized for as many files as the listing has room for, the details do
    // not move while the helpers read.
    SizeTargets roomForSizes(TFolderListing& out) const
    {
        if (details_)
            out.MutableFileDetails().reserve(out.Files().capacity());
        return sizeTargets(out);
    }

    // The sizes of the files from .. to - 1. `Plain` as for count, and
    // without details.
    template <bool Plain>
    void readFileSizes(int fd, TFolderListing& out, const SizeTargets& targets, std::mutex& outMutex,
                       std::size_t from, std::size_t to) const
    {
        TFolderListing::Entry* const entries = targets.files;
        for (std::size_t i = from; i < to; ++i) {
            if (entries[i].size != SizeToRead)
                continue;
            struct stat st;
            if (::fstatat(fd, targets.names + entries[i].nameOffset, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                if (!Plain && targets.details)
                    targets.details[i] = detailsOf(st);
                const bool linked = count<Plain>(st, entries[i], false);
                if (linked || entries[i].modified == FarTimeMark) {
                    std::lock_guard lock(outMutex);
                    if (linked)
                        out.AddLinkedFile(linkedFile(st, i));
                    out.KeepFarTime(entries[i], st.st_mtime);
                }
                continue;
            }
            const int error = errno;
            entries[i].size = 0;
            if (error != ENOENT) {  // vanished since the listing: silently gone
                std::lock_guard lock(outMutex);
                out.AddSizeError(i, error);
            }
        }
    }

    // Once the files' sizes are read: their marks in order, and the
    // folders' sizes.
    void readFolderSizes(int fd, TFolderListing& out, const TCycleCheck& cycles,
                         const std::vector<std::uint64_t>& listedInodes)
    {
        // Pieces read on several threads add theirs in any order.
        out.SortSizeErrors();
        out.SortLinkedFiles();
        out.SortFarTimes();
        if (details_)
            out.MutableFolderDetails().resize(out.Folders().size());
        const char* const names = out.Names().At(0);
        // A folder whose own blocks cannot be read counts none; why shows
        // when it is listed.
        std::vector<TFolderListing::Entry>& folders = out.MutableFolders();
        for (std::size_t i = 0; i < folders.size(); ++i) {
            TFolderListing::Entry& folder = folders[i];
            if (folder.size != SizeToRead)
                continue;
            struct stat st;
            folder.size = 0;
            if (::fstatat(fd, names + folder.nameOffset, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                count(st, folder, true);
                if (diskUsage_ && leadsToAncestor(cycles, st, listedInodes[i]))
                    folder.size = 0;
                if (details_)
                    out.MutableFolderDetails()[i] = detailsOf(st);
            }
        }
    }

    const int rootDescriptor_;  // -1: the root is opened by its path
    static constexpr std::uint64_t SizeToRead = UINT64_MAX;
    static constexpr std::size_t ParallelSizesFrom = 4096;
    static constexpr std::size_t SizePiece = 1024;
    SizeHelpers sizeHelpers_;

    struct Cached {
        SharedDescriptor fd;
        std::size_t subfoldersToOpen;
    };
    const TListingOptions options_;
    const bool diskUsage_;
    const bool details_;
    const bool statFolders_;  // folders' entries are stat'ed too
    const bool checkDevice_;  // folders' devices are looked at
    std::mutex mutex_;
    std::size_t capacity_ = 0;  // descriptors the cache may hold
    SharedDescriptor root_;
    int rootError_ = 0;  // why root_ could not be opened
    struct stat rootStat_ {};
    bool rootOnKernelFileSystem_ = false;
    std::unordered_map<dev_t, bool> kernelDevices_;  // other devices: kernel file system or not
    struct KnownFolder {
        FileIdentity identity;
        bool belowMount;  // a mount root or below one, not only an ancestor of one
    };
    std::unordered_map<NodeId, KnownFolder> identities_;
    std::atomic<bool> belowMountSeen_{false};  // identities_ holds a folder below a mount
    std::unordered_map<NodeId, Cached> cache_;
    std::atomic<bool> beneathUnavailable_;  // folders are opened name by name
};

}  // namespace

std::unique_ptr<TFolderSource> MakePosixFolderSource(unsigned sizeThreads, TFolderWalk walk,
                                                     const TListingOptions& options, int rootDescriptor)
{
    return std::make_unique<PosixFolderSource>(sizeThreads, walk, options, rootDescriptor);
}

#endif

}  // namespace kelvast
