#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "analysis/FolderListing.h"
#include "analysis/NodeStore.h"

namespace kelvast {

// The one way records of a listed tree enter a store, for a scan and for the
// reading of a saved scan alike: each folder's listing, in id order, with
// the folder's own bytes and modification time, its mark of not entered (another or a kernel file
// system, a cycle), its listing error, and with linksOnce each file of
// several links counting its bytes at its first name in record order.
class TTreeBuilder {
public:
    TTreeBuilder(TNodeStore& tree, bool linksOnce) : tree_(tree), linksOnce_(linksOnce) {}

    // The analysed folder's record, a top-level folder.
    NodeId AddRoot(std::string_view name) { return tree_.Add(NoNode, name, 0, true); }
    // `listing` becomes the entries of `folder`, its subfolders first; the
    // id of the first of them. Folders are given in id order, so that the
    // first name of a linked file met is its first in record order.
    // Of a big folder, the files' entries and names are then gone from the
    // listing (ReleaseAdded).
    NodeId AddListing(NodeId folder, TFolderListing& listing);

private:
    static constexpr std::size_t FilesPerSlice = 8192;
    void countLinksOnce(TFolderListing& listing);

    struct FileIdentityHash {
        std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& id) const
        {
            return std::hash<std::uint64_t>()(id.second * 0x9E3779B97F4A7C15u ^ id.first);
        }
    };

    TNodeStore& tree_;
    const bool linksOnce_;
    // Device and inode of every file of several links met so far.
    std::unordered_set<std::pair<std::uint64_t, std::uint64_t>, FileIdentityHash> linkedFiles_;
};

}  // namespace kelvast
