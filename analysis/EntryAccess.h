#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/FolderListing.h"
#include "analysis/NodeStore.h"

namespace kelvast {

// An entry of an analysed tree reached on disk again, for the commands that
// act on one after the analysis: from the analysed folder, name by name,
// following no link, as the scan reached it. A link swapped in above the
// entry since then is refused, not followed out of the tree.

// An open descriptor, closed with the object.
class TDescriptor {
public:
    TDescriptor() = default;
    explicit TDescriptor(int fd) : fd_(fd) {}
    ~TDescriptor();
    TDescriptor(TDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    TDescriptor& operator=(TDescriptor&& other) noexcept;
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    // -1 when nothing is open.
    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// What kept the way to a folder from being walked.
enum class TWayProblem {
    None,
    Gone,          // the entry no longer exists
    Link,          // the entry is now a link
    NotAFolder,    // the entry is now something else than a folder
    OtherFolder,   // the analysed folder's path leads to another folder now
    Unreadable,    // the system refused it: see `error`
};

struct TReachedFolder {
    TDescriptor folder;  // open when `problem` is None
    TWayProblem problem = TWayProblem::None;
    // How many of the names lead to the entry with the problem: 0 for the
    // analysed folder itself, the number of names for the folder sought.
    std::size_t depth = 0;
    int error = 0;  // the system's error number, with Unreadable
};

// The folder `names` below the open folder `base`, each name opened in the
// one before without following a link, as the scan opens folders. A name
// that is empty, "." or ".." or holds a '/' does not lead below `base`: it
// is Unreadable with EINVAL. With TFolderWalk::Beneath one openat2 call does
// it where the system offers that; the names are walked one by one
// otherwise, and to tell what failed.
TReachedFolder OpenFolderBeneath(int base, const std::vector<std::string>& names,
                                 TFolderWalk walk = TFolderWalk::Beneath);

// What an entry is on disk, not following a link: its file system (on
// Windows its volume) and its number there (inode, file ID), and whether it
// is a folder.
struct TEntryIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool folder = false;
    bool SameEntry(const TEntryIdentity& other) const { return device == other.device && inode == other.inode; }
};
// The entry `name` in the open `folder`; the error number when it cannot be
// read (ENOENT when it is gone), 0 when it was.
int IdentifyEntry(int folder, const std::string& name, TEntryIdentity& identity);
// The entry at `path`.
int IdentifyEntry(const std::string& path, TEntryIdentity& identity);

// The names that lead from the top-level record to `node`, outermost first;
// none for the top-level record itself.
std::vector<std::string> NamesBelowTop(const TNodeStore& tree, NodeId node);

// The analysed folder of a tree, as the analysis found it. It is reopened
// by its path for each command rather than held open, so that a tree on
// the screen keeps no file system from being unmounted; its device and
// inode tell whether the path still leads to it. The path may be a link,
// followed there as the analysis followed it.
class TAnalysedFolder {
public:
    // Opens the folder at `path` for an analysis, and keeps what it is.
    // When it cannot be opened (nothing is open then), it is known by its
    // path alone until a Reach opens it.
    TDescriptor Open(const std::string& path);
    // No folder: Reach is Unreadable with ENOENT.
    void Forget();
    const std::string& Path() const { return path_; }

    // The folder `names` below the analysed folder, when the way there is
    // still what it was. The analysed folder's own problems have depth 0.
    TReachedFolder Reach(const std::vector<std::string>& names, TFolderWalk walk = TFolderWalk::Beneath);

private:
    struct TIdentity {
        std::uint64_t device;
        std::uint64_t inode;
        bool operator==(const TIdentity&) const = default;
    };
    std::string path_;
    std::optional<TIdentity> identity_;
    bool known_ = false;  // a path was analysed
};

}  // namespace kelvast
