/*
 * Gathers each node's sizes, link data, device and excluded names from folder listings.
 * TakeListing must be called once per folder, in the order the folders were queued: the first call
 * stats the analysed folder and seeds the device queue, and each call pushes its subfolders'
 * devices behind, so the n-th call reads the n-th device pushed.
 */
#include "analysis/NcduDetails.h"

#ifdef _WIN32
#include <windows.h>

#include "analysis/WideText.h"
#else
#include <sys/stat.h>
#endif

namespace kelvast {

namespace {

// The analysed folder as the scan opened it, following a link: its sizes
// and the device (on Windows, the volume) its entries are compared with.
struct TRootStat {
    std::uint64_t apparentBytes = 0;
    std::uint64_t allocatedBytes = 0;
    std::uint64_t device = 0;
};

// Whatever cannot be read stays zero: a folder that will not open, or a failed stat, whose zeroed
// struct gives device 0.
TRootStat StatRoot(const std::string& rootPath)
{
    TRootStat root;
#ifdef _WIN32
    const HANDLE folder = ::CreateFileW(LongPath(WideFromUtf8(rootPath)).c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE)
        return root;
    BY_HANDLE_FILE_INFORMATION info;
    FILE_STANDARD_INFO standard;
    if (::GetFileInformationByHandle(folder, &info))
        root.device = info.dwVolumeSerialNumber;
    if (::GetFileInformationByHandleEx(folder, FileStandardInfo, &standard, sizeof standard)) {
        root.apparentBytes = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
        root.allocatedBytes = static_cast<std::uint64_t>(standard.AllocationSize.QuadPart);
    }
    ::CloseHandle(folder);
#else
    struct stat st {};
    if (::stat(rootPath.c_str(), &st) == 0) {
        // Negative sizes count as zero; st_blocks counts 512-byte units, so 8 blocks give 4096
        // bytes.
        root.apparentBytes = static_cast<std::uint64_t>(st.st_size > 0 ? st.st_size : 0);
        root.allocatedBytes = st.st_blocks > 0 ? static_cast<std::uint64_t>(st.st_blocks) * 512 : 0;
    }
    root.device = static_cast<std::uint64_t>(st.st_dev);
#endif
    return root;
}

}  // namespace

// The three arrays grow together to id + 1, so id 5 on empty arrays makes each six long; only
// linked entries go into links_ as well.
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
    // A NUL ends each name, so names a and b for one folder are held as a, NUL, b, NUL.
    std::string& names = excluded_[folder];
    names.append(name);
    names.push_back('\0');
}

void TNcduDetails::TakeListing(const std::string& rootPath, NodeId folder, NodeId first,
                               const TFolderListing& listing)
{
    using Kind = TFolderListing::Kind;
    if (foldersTaken_ == 0) {
        const TRootStat stat = StatRoot(rootPath);
        Entry root;
        root.apparentBytes = stat.apparentBytes;
        root.allocatedBytes = stat.allocatedBytes;
        Set(folder, root);
        rootDevice_ = stat.device;
        folderDevices_.push_back(rootDevice_);
    }
    // The device this folder was queued with: the root's on the first call.
    const std::uint64_t device = folderDevices_[foldersTaken_++];
    const std::size_t folders = listing.Folders().size();
    const std::vector<TFolderListing::Details>& folderDetails = listing.FolderDetails();
    const std::vector<TFolderListing::Details>& fileDetails = listing.FileDetails();
    for (std::size_t i = 0; i < folders; ++i) {
        const TFolderListing::Details d = i < folderDetails.size() ? folderDetails[i] : TFolderListing::Details{};
        // Folders take ids from first on and files follow them: with first 10, three folders and
        // two files, the folders are 10 to 12 and the files 13 and 14.
        const NodeId id = first + static_cast<NodeId>(i);
        Set(id, {d.apparentBytes, d.allocatedBytes, 0, 0, false, false});
        // A folder of unknown kind shares its parent's device; only a differing device is
        // recorded.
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
