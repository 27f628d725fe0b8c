#include "analysis/NcduDetails.h"

#include <sys/stat.h>

namespace kelvast {

void TNcduDetails::Set(NodeId id, const Entry& e)
{
    if (id >= apparent_.size()) {
        apparent_.resize(id + std::size_t{1});
        allocated_.resize(id + std::size_t{1});
        notRegular_.resize(id + std::size_t{1});
    }
    apparent_[id] = e.apparentBytes;
    allocated_[id] = e.allocatedBytes;
    notRegular_[id] = e.notRegular;
    if (e.linked)
        links_[id] = e;
}

void TNcduDetails::AddExcluded(NodeId folder, std::string_view name)
{
    std::string& names = excluded_[folder];
    names.append(name);
    names.push_back('\0');
}

void TNcduDetails::TakeListing(const std::string& rootPath, NodeId folder, NodeId first,
                               const TFolderListing& listing)
{
    using Kind = TFolderListing::Kind;
    if (foldersTaken_ == 0) {
        // The root as the scan opened it, following a link.
        struct stat st {};
        Entry root;
        if (::stat(rootPath.c_str(), &st) == 0) {
            root.apparentBytes = static_cast<std::uint64_t>(st.st_size > 0 ? st.st_size : 0);
            root.allocatedBytes = st.st_blocks > 0 ? static_cast<std::uint64_t>(st.st_blocks) * 512 : 0;
        }
        Set(folder, root);
        rootDevice_ = static_cast<std::uint64_t>(st.st_dev);
        folderDevices_.push_back(rootDevice_);
    }
    const std::uint64_t device = folderDevices_[foldersTaken_++];
    const std::size_t folders = listing.Folders().size();
    const std::vector<TFolderListing::Details>& folderDetails = listing.FolderDetails();
    const std::vector<TFolderListing::Details>& fileDetails = listing.FileDetails();
    for (std::size_t i = 0; i < folders; ++i) {
        const TFolderListing::Details d = i < folderDetails.size() ? folderDetails[i] : TFolderListing::Details{};
        const NodeId id = first + static_cast<NodeId>(i);
        Set(id, {d.apparentBytes, d.allocatedBytes, 0, 0, false, false});
        const std::uint64_t own = d.kind == Kind::Unknown ? device : d.device;
        if (own != device)
            SetDevice(id, own);
        folderDevices_.push_back(own);
    }
    for (std::size_t i = 0; i < listing.Files().size(); ++i) {
        const TFolderListing::Details d = i < fileDetails.size() ? fileDetails[i] : TFolderListing::Details{};
        const bool linked = d.kind != Kind::Folder && d.links > 1;
        Set(first + static_cast<NodeId>(folders + i),
            {d.apparentBytes, d.allocatedBytes, d.inode, d.links, linked, d.kind == Kind::Other});
    }
    const std::string& excluded = listing.ExcludedNames();
    for (std::size_t at = 0; at < excluded.size();) {
        const std::size_t end = excluded.find('\0', at);
        AddExcluded(folder, std::string_view(excluded).substr(at, end - at));
        at = end + 1;
    }
}

}  // namespace kelvast
