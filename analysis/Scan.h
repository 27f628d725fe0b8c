#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "analysis/FolderListing.h"
#include "analysis/NodeStore.h"

namespace kelvast {

// How far an analysis has come, from its first progress point on.
struct TScanCounts {
    std::int64_t processed = 0;
    std::int64_t found = 0;
};

// A status text of an analysis in three parts, the words around the path
// apart, so that a line too short for the whole text can shorten the path
// alone and keep the words and counts. The path is inserted verbatim, never
// used as a format.
struct TStatusText {
    std::string before;
    std::string path;
    std::string after;
};
// "Analyzing folder %s ..." without counts, "Analyzing folder %s (%d / %d)..." with them.
TStatusText AnalysisStatusText(const std::string& folder, const std::optional<TScanCounts>& counts);
inline constexpr const char* ReadyText = "Ready.";

inline constexpr std::int64_t ProgressInterval = 1000;

// What an analysis drives besides the tree: the status line, the views that
// show the tree, and the handling of pending events at progress points.
class TScanObserver {
public:
    virtual ~TScanObserver() = default;
    // The analysis of `folder` starts (no counts) or is at a progress point.
    virtual void AnalysisProgress(const std::string& folder, const std::optional<TScanCounts>& counts) = 0;
    // Progress of what is not an analysis (the reading of a saved scan):
    // its status line in parts, of which the path is what gives way.
    virtual void ReadingProgress(const TStatusText& status) { static_cast<void>(status); }
    virtual void TreeClearing() {}
    virtual void TreeCleared() {}
    // Runs at every progress point, while the folders read ahead go on
    // being listed. It may stop the analysis, or start a new one that
    // clears the tree; the scan looks at both right after.
    virtual void ProgressPoint() {}
    virtual bool Stopped() const = 0;
    // `entry` could not be read: a folder that could not be listed (it has
    // no children, or only those listed before the error), or an entry
    // whose size could not be read (it counts 0 bytes). `error` is the
    // system's error number. Called once the entry's record exists.
    virtual void CouldNotRead(NodeId entry, int error)
    {
        static_cast<void>(entry);
        static_cast<void>(error);
    }
    // The folder's listing was added: its entries are the records from
    // `first` on, its folders first. Called before CouldNotRead for them.
    virtual void FolderListed(NodeId folder, NodeId first, const TFolderListing& listing)
    {
        static_cast<void>(folder);
        static_cast<void>(first);
        static_cast<void>(listing);
    }
};

struct TScanOptions {
    TFolderSource* source = nullptr;  // the POSIX listing when null
    // Threads that list folders ahead of the scan; 0 picks the default
    // (KELVAST_WORKERS, else twice ProcessorCount, from 8 to 16).
    unsigned workers = 0;
    // How the POSIX listing opens folders; not used with `source`.
    TFolderWalk walk = TFolderWalk::Beneath;
    // An open descriptor of the folder the POSIX listing lists as the
    // analysed folder, instead of opening rootFolder by its path, which
    // then only names it; -1 for none. Not used with `source`.
    int rootDescriptor = -1;
    // What the POSIX listing counts and leaves out; with any source, a
    // file of several links that the listing reports counts its bytes once,
    // at its first name in record order, when `listing.linksOnce` is set.
    TListingOptions listing;
};

// Clears `tree` and fills it with the whole subtree of `rootFolder`,
// breadth-first. Returns when the queue runs dry or the analysis was stopped
// or superseded at a progress point; errors (out of memory) propagate.
void RunAnalysis(TNodeStore& tree, const std::string& rootFolder, TScanObserver& observer,
                 const TScanOptions& options = {});

// The processors the calling thread may run on (its affinity mask), at least 1.
unsigned ProcessorCount();
unsigned DefaultWorkerCount();
// A KELVAST_WORKERS value: a whole number of threads from 1 to 64, else
// nothing (and the default is used).
std::optional<unsigned> WorkerCountSetting(const char* setting);

}  // namespace kelvast
