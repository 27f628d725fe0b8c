#include "analysis/Scan.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <optional>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

#include "analysis/ReadAhead.h"
#include "analysis/TreeBuilder.h"

namespace kelvast {

TStatusText AnalysisStatusText(const std::string& folder, const std::optional<TScanCounts>& counts)
{
    if (!counts)
        return {"Analyzing folder ", folder, " ..."};
    return {"Analyzing folder ", folder,
            " (" + std::to_string(counts->processed) + " / " + std::to_string(counts->found) + ")..."};
}

std::optional<unsigned> WorkerCountSetting(const char* setting)
{
    char* end = nullptr;
    const long n = std::strtol(setting, &end, 10);
    if (end != setting && *end == '\0' && n >= 1 && n <= 64)
        return static_cast<unsigned>(n);
    return std::nullopt;
}

unsigned ProcessorCount()
{
    // The processors this process may run on: fewer than the machine has
    // when pinned (taskset, a container's share).
#ifdef _WIN32
    DWORD_PTR allowed = 0;
    DWORD_PTR system = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &allowed, &system) && allowed != 0)
        return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(allowed)));
#else
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        return std::max(1, CPU_COUNT(&allowed));
#endif
    return 1;
}

unsigned DefaultWorkerCount()
{
    if (const char* setting = std::getenv("KELVAST_WORKERS"))
        if (const std::optional<unsigned> n = WorkerCountSetting(setting))
            return *n;
    // Outstanding listings keep a cold disk busy. On a warm cache the extra
    // threads cost little: they rest while the scan is behind.
    return std::clamp(2 * ProcessorCount(), 8u, 16u);
}

namespace {

// One breadth-first walk. Records are created in id order and every record is
// queued, so the queue is always the id range [next, FoundCount): it costs
// no memory and cannot refer to a record of another generation unnoticed.
class TFolderScan {
public:
    TFolderScan(TNodeStore& tree, const std::string& rootFolder, TScanObserver& observer, TFolderSource& source,
                unsigned workers, bool linksOnce)
        : tree_(tree), rootFolder_(rootFolder), observer_(observer), readAhead_(TNodeNames(tree), source, workers),
          builder_(tree, linksOnce), generation_(tree.Generation())
    {
        // The workers read on through progress points: a handler that
        // clears or swaps the tree there stops them first.
        tree_.SetReaders(&readAhead_);
    }
    ~TFolderScan()
    {
        if (tree_.Readers() == &readAhead_)
            tree_.SetReaders(nullptr);
    }
    TFolderScan(const TFolderScan&) = delete;
    TFolderScan& operator=(const TFolderScan&) = delete;

    void Run()
    {
        ++FoundCount;
        readAhead_.Queue(builder_.AddRoot(rootFolder_), 1);
        readAhead_.Start(rootFolder_);
        std::size_t nextFolder = 0;  // in creation order, the next folder record to list
        while (PendingNodes < static_cast<NodeId>(FoundCount)) {
            // A file's turn lists nothing, so the files before the next
            // folder take their turns at once, up to the next progress point.
            const NodeId folder = nextFolder < tree_.FolderCount() ? tree_.FolderAt(nextFolder)
                                                                   : static_cast<NodeId>(FoundCount);
            if (PendingNodes < folder) {
                const std::int64_t turns =
                    std::min<std::int64_t>(folder - PendingNodes, LastReported + ProgressInterval - ProcessedCount);
                PendingNodes += static_cast<NodeId>(turns);
                ProcessedCount += turns;
            } else {
                ++nextFolder;
                ScanFolder(PendingNodes++);
            }
            if (ProcessedCount >= LastReported + ProgressInterval) {
                LastReported = ProcessedCount;
                // Bounds what waits in the store to what one interval adds.
                tree_.Settle();
                observer_.AnalysisProgress(rootFolder_, TScanCounts{ProcessedCount, FoundCount});
                observer_.ProgressPoint();
                if (tree_.Generation() != generation_)
                    return;
                if (observer_.Stopped()) {
                    markNotListed(nextFolder);
                    return;
                }
            }
        }
    }

private:
    // The queue of nodes still to process: the ids [PendingNodes, FoundCount).
    NodeId PendingNodes = 0;
    std::int64_t ProcessedCount = 0;
    std::int64_t FoundCount = 0;
    std::int64_t LastReported = 0;

    void ScanFolder(NodeId record)
    {
        ++ProcessedCount;
        if (!tree_.IsFolder(record))
            return;
        TFolderListing& listing = readAhead_.Take(record);
        const NodeId first = builder_.AddListing(record, listing);
        observer_.FolderListed(record, first, listing);
        reportUnread(record, first, listing);
        FoundCount += static_cast<std::int64_t>(listing.Size());
        readAhead_.Queue(first, listing.Folders().size());
        readAhead_.Done();
    }

    // The folders still queued when the analysis stopped: from the folder
    // with this index in creation order on.
    void markNotListed(std::size_t firstFolder)
    {
        for (std::size_t i = firstFolder; i < tree_.FolderCount(); ++i)
            tree_.SetNotListed(tree_.FolderAt(i));
    }

    void reportUnread(NodeId folder, NodeId first, const TFolderListing& listing)
    {
        if (listing.Error() != 0)
            observer_.CouldNotRead(folder, listing.Error());
        const NodeId firstFile = first + static_cast<NodeId>(listing.Folders().size());
        for (const TFolderListing::SizeError& e : listing.SizeErrors())
            observer_.CouldNotRead(firstFile + static_cast<NodeId>(e.file), e.error);
    }

    TNodeStore& tree_;
    const std::string& rootFolder_;
    TScanObserver& observer_;
    TReadAhead readAhead_;
    TTreeBuilder builder_;
    const std::uint64_t generation_;
};

}  // namespace

void RunAnalysis(TNodeStore& tree, const std::string& rootFolder, TScanObserver& observer,
                 const TScanOptions& options)
{
    // Copied: the caller's string may change in a nested analysis.
    const std::string root = rootFolder;
    observer.AnalysisProgress(root, std::nullopt);
    observer.TreeClearing();
    tree.Clear();
    observer.TreeCleared();

    const unsigned workers = options.workers ? options.workers : DefaultWorkerCount();
    std::unique_ptr<TFolderSource> posix;
    TFolderSource* source = options.source;
    if (!source) {
#ifdef _WIN32
        posix = MakeWindowsFolderSource(options.listing, options.rootDescriptor);
#else
        posix = MakePosixFolderSource(workers, options.walk, options.listing, options.rootDescriptor);
#endif
        source = posix.get();
    }
    TFolderScan scan(tree, root, observer, *source, workers, options.listing.linksOnce);
    scan.Run();
}

}  // namespace kelvast
