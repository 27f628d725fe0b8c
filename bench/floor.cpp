// kelvast_floor: the least a multi-threaded scanner must do to count a tree's
// entries and apparent bytes, as a yardstick for kelvast's scan. N threads
// share a stack of folders still to read; each opens its folder relative to
// its parent's descriptor (held until the last subfolder is opened), lists
// it with getdents64 into a 64 KiB buffer and stats each entry that is not a
// folder, without following links, for its size. A folder too big for one
// read hands each read's records to the other threads to stat as soon as it
// has them. Prints the two totals as
// "ENTRIES BYTES": the entries below the folder, the bytes of its files.
//
// Usage: kelvast_floor [-j N] FOLDER   (N: the processors it may run on)

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int FolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
constexpr std::size_t BufferSize = 64 * 1024;

// A folder's descriptor, closed once nothing more is read through it: its
// listing, its subfolders' opens and the stats of its pieces.
struct Parent {
    int fd;
    std::atomic<std::size_t> users;
};

void release(Parent* p)
{
    if (p && p->users.fetch_sub(1) == 1) {
        ::close(p->fd);
        delete p;
    }
}

// A folder to read, or a piece of a big folder's listing whose files are to
// be stat'ed.
struct Job {
    Parent* parent;  // null for the analysed folder
    std::string name;
    std::unique_ptr<char[]> piece;  // getdents64 records
    long pieceBytes = 0;
};

bool isDots(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

class Walk {
public:
    explicit Walk(std::string root) { stack_.push_back({nullptr, std::move(root), nullptr}); }

    void Run(unsigned threads)
    {
        std::vector<std::thread> pool;
        for (unsigned i = 0; i < threads; ++i)
            pool.emplace_back([this] { work(); });
        for (std::thread& t : pool)
            t.join();
    }

    std::uint64_t Entries() const { return entries_; }
    std::uint64_t Bytes() const { return bytes_; }
    bool Failed() const { return failed_; }

private:
    struct Totals {
        std::uint64_t entries = 0, bytes = 0;
        bool failed = false;
    };

    void work()
    {
        auto buffer = std::make_unique<char[]>(BufferSize);
        std::vector<Job> found;
        Totals totals;
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                wanted_.wait(lock, [&] { return !stack_.empty() || busy_ == 0; });
                if (stack_.empty())
                    break;
                job = std::move(stack_.back());
                stack_.pop_back();
                ++busy_;
            }
            found.clear();
            if (job.piece) {
                statFiles(job.parent->fd, job.piece.get(), job.pieceBytes, totals);
                release(job.parent);
            } else {
                readFolder(job, buffer.get(), found, totals);
            }
            std::lock_guard lock(mutex_);
            for (Job& f : found)
                stack_.push_back(std::move(f));
            --busy_;
            if (!found.empty() || (busy_ == 0 && stack_.empty()))
                wanted_.notify_all();
        }
        std::lock_guard lock(mutex_);
        entries_ += totals.entries;
        bytes_ += totals.bytes;
        failed_ = failed_ || totals.failed;
    }

    // The sizes of the files among the records.
    static void statFiles(int fd, const char* records, long size, Totals& totals)
    {
        for (long at = 0; at < size;) {
            const auto* entry = reinterpret_cast<const dirent64*>(records + at);
            at += entry->d_reclen;
            if (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN || isDots(entry->d_name))
                continue;
            struct stat st;
            if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
                totals.bytes += static_cast<std::uint64_t>(st.st_size);
        }
    }

    // Lists the folder, counting its entries; its subfolders, and the
    // pieces of a folder too big for one read, go to `found`.
    static void readFolder(Job& job, char* buffer, std::vector<Job>& found, Totals& totals)
    {
        const int fd = job.parent ? ::openat(job.parent->fd, job.name.c_str(), FolderOpenFlags)
                                  : ::open(job.name.c_str(), FolderOpenFlags & ~O_NOFOLLOW);
        release(job.parent);
        if (fd < 0) {
            std::perror(job.name.c_str());
            totals.failed = true;
            return;
        }
        auto* self = new Parent{fd, 1};
        for (bool big = false;;) {
            const long n = ::getdents64(fd, buffer, BufferSize);
            if (n <= 0) {
                if (n < 0) {
                    std::perror(job.name.c_str());
                    totals.failed = true;
                }
                break;
            }
            // A folder that does not fit in one read hands each read's files
            // to the other threads.
            big = big || static_cast<std::size_t>(n) > BufferSize / 2;
            for (long at = 0; at < n;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
                at += entry->d_reclen;
                const char* name = entry->d_name;
                if (isDots(name))
                    continue;
                ++totals.entries;
                bool isFolder = entry->d_type == DT_DIR;
                if (entry->d_type == DT_UNKNOWN) {
                    struct stat st;
                    if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                        continue;
                    isFolder = S_ISDIR(st.st_mode);
                    if (!isFolder)
                        totals.bytes += static_cast<std::uint64_t>(st.st_size);
                }
                if (isFolder) {
                    self->users.fetch_add(1);
                    found.push_back({self, name, nullptr});
                }
            }
            if (big) {
                auto piece = std::make_unique<char[]>(static_cast<std::size_t>(n));
                std::memcpy(piece.get(), buffer, static_cast<std::size_t>(n));
                self->users.fetch_add(1);
                found.push_back({self, std::string(), std::move(piece), n});
            } else {
                statFiles(fd, buffer, n, totals);
            }
        }
        release(self);
    }

    std::mutex mutex_;
    std::condition_variable wanted_;
    std::vector<Job> stack_;  // last in, first out: few descriptors held at once
    unsigned busy_ = 0;       // threads at a job
    std::uint64_t entries_ = 0, bytes_ = 0;
    bool failed_ = false;
};

unsigned processorCount()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&allowed)));
    return 1;
}

// As kelvast does, so that neither pays for the kernel growing the
// descriptor table while threads open folders.
void growDescriptorTable()
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    const rlim_t highest = std::min<rlim_t>(limit.rlim_cur - 1, 16384 + 256);
    if (const int copy = ::fcntl(0, F_DUPFD_CLOEXEC, static_cast<int>(highest)); copy >= 0)
        ::close(copy);
}

}  // namespace

int main(int argc, char** argv)
{
    unsigned threads = processorCount();
    int at = 1;
    if (argc == 4 && std::strcmp(argv[1], "-j") == 0) {
        threads = static_cast<unsigned>(std::atoi(argv[2]));
        at = 3;
    }
    if (argc != at + 1 || threads < 1) {
        std::fprintf(stderr, "usage: kelvast_floor [-j THREADS] FOLDER\n");
        return 2;
    }
    growDescriptorTable();
    Walk walk(argv[at]);
    walk.Run(threads);
    std::printf("%llu %llu\n", static_cast<unsigned long long>(walk.Entries()),
                static_cast<unsigned long long>(walk.Bytes()));
    return walk.Failed() ? 1 : 0;
}
