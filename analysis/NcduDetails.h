#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analysis/FolderListing.h"
#include "analysis/NodeStore.h"

namespace kelvast {

// What an export in ncdu's JSON format says of each record besides the
// store's figures: both sizes, the device where a folder's differs from its
// parent's, the identity of files of several links, which entries are
// neither regular files nor folders, which could not be read, and the names
// the exclusion patterns left out. Kept beside the store, compactly: sizes
// for every record, the rest only where it applies.
class TNcduDetails {
public:
    struct Entry {
        std::uint64_t apparentBytes = 0;
        std::uint64_t allocatedBytes = 0;
        std::uint64_t inode = 0;  // with `links`, for a file of several links
        std::uint64_t links = 0;
        bool linked = false;
        bool notRegular = false;
    };

    void Set(NodeId id, const Entry& e);
    // A folder on another device than its parent.
    void SetDevice(NodeId folder, std::uint64_t device) { devices_[folder] = device; }
    void SetRootDevice(std::uint64_t device) { rootDevice_ = device; }
    void SetReadError(NodeId id) { readErrors_.insert(id); }
    void AddExcluded(NodeId folder, std::string_view name);

    // Takes a scan's listing of `folder`, whose entries are the records from
    // `first` on, asked with TListingOptions::details. Folders come in
    // creation order, the root's first; `rootPath` is stat'ed for the root.
    void TakeListing(const std::string& rootPath, NodeId folder, NodeId first, const TFolderListing& listing);

    std::uint64_t ApparentBytes(NodeId id) const { return id < apparent_.size() ? apparent_[id] : 0; }
    std::uint64_t AllocatedBytes(NodeId id) const { return id < allocated_.size() ? allocated_[id] : 0; }
    bool NotRegular(NodeId id) const { return id < notRegular_.size() && notRegular_[id]; }
    bool ReadError(NodeId id) const { return readErrors_.count(id) != 0; }
    const Entry* Linked(NodeId id) const
    {
        const auto it = links_.find(id);
        return it == links_.end() ? nullptr : &it->second;
    }
    // Set only where it differs from the parent's.
    const std::uint64_t* Device(NodeId folder) const
    {
        const auto it = devices_.find(folder);
        return it == devices_.end() ? nullptr : &it->second;
    }
    std::uint64_t RootDevice() const { return rootDevice_; }
    // The names left out, each followed by a NUL; null when there are none.
    const std::string* Excluded(NodeId folder) const
    {
        const auto it = excluded_.find(folder);
        return it == excluded_.end() ? nullptr : &it->second;
    }

private:
    std::vector<std::uint64_t> apparent_;
    std::vector<std::uint64_t> allocated_;
    std::vector<bool> notRegular_;
    std::unordered_map<NodeId, Entry> links_;
    std::unordered_map<NodeId, std::uint64_t> devices_;
    std::unordered_set<NodeId> readErrors_;
    std::unordered_map<NodeId, std::string> excluded_;
    std::uint64_t rootDevice_ = 0;
    // For TakeListing: the device of each folder, by creation index.
    std::vector<std::uint64_t> folderDevices_;
    std::size_t foldersTaken_ = 0;
};

}  // namespace kelvast
