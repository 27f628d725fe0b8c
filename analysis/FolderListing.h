#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "analysis/Exclusions.h"
#include "analysis/NodeStore.h"

namespace kelvast {

// What one folder's listing gave: its subfolders and its other entries, each
// group in listing order, and what could not be read. Buffers are reused from
// folder to folder.
class TFolderListing {
public:
    using Entry = TChildEntry;
    // A file whose size could not be read: its index in Files(), and the
    // system's error number. Its size is 0.
    struct SizeError {
        std::size_t file;
        int error;
    };

    // What a stat of an entry said, when the listing was asked for details.
    enum class Kind : std::uint8_t { Unknown, Regular, Folder, Other };
    struct Details {
        std::uint64_t apparentBytes = 0;   // st_size
        std::uint64_t allocatedBytes = 0;  // st_blocks x 512
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t links = 0;
        Kind kind = Kind::Unknown;  // Unknown: it could not be read
    };

    // A file of several hard links: its index in Files() and its identity.
    struct LinkedFile {
        std::size_t file;
        std::uint64_t device;
        std::uint64_t inode;
    };

    void Clear();
    // Room for the listing of a folder of `folderBytes` (its st_size): every
    // listed entry takes at least 8 bytes of it besides its name.
    void Reserve(std::size_t folderBytes);
    // A file of 0 bytes is empty.
    void Add(std::string_view name, bool isFolder, std::uint64_t size) { Add(name, isFolder, size, size == 0); }
    void Add(std::string_view name, bool isFolder, std::uint64_t size, bool empty,
             std::int64_t modified = UnknownTime);
    // The name at `from` in `listed` is NUL-terminated after its `length` bytes.
    void AddListed(const TNameBuffer& listed, std::size_t from, std::size_t length, bool isFolder, std::uint64_t size,
                   bool empty)
    {
        names_.CopyName(addEntry(length, isFolder, size, empty), listed, from, length + 1);
    }
    // Whether `entries` more files, with `nameBytes` of names and NULs in
    // all, fit without moving the files' entries or the names.
    bool HasRoom(std::size_t entries, std::size_t nameBytes) const
    {
        return files_.capacity() - files_.size() >= entries && names_.Capacity() - namesUsed_ >= nameBytes;
    }
    // Grows the buffers so that they fit, each to at least twice its size.
    void MakeRoom(std::size_t entries, std::size_t nameBytes);
    std::string_view Name(const Entry& e) const { return {names_.At(e.nameOffset), e.nameLength}; }
    // Gives the entry its time: a far one is kept aside, in FarTimes().
    void SetModified(Entry& e, std::int64_t modified)
    {
        e.modified = CompactTime(modified);
        KeepFarTime(e, modified);
    }
    // For an entry whose CompactTime of `modified` is set.
    void KeepFarTime(const Entry& e, std::int64_t modified)
    {
        if (e.modified == FarTimeMark)
            farTimes_.push_back({e.nameOffset, modified});
    }
    // By name offset, once SortFarTimes has run.
    const std::vector<TFarTime>& FarTimes() const { return farTimes_; }
    // Times set on several threads come in any order.
    void SortFarTimes();
    // Every name with its NUL, at the entries' offsets.
    const TNameBuffer& Names() const { return names_; }
    std::vector<Entry>& MutableFiles() { return files_; }
    std::vector<Entry>& MutableFolders() { return folders_; }
    const std::vector<Entry>& Folders() const { return folders_; }
    const std::vector<Entry>& Files() const { return files_; }
    std::size_t Size() const { return folders_.size() + files_.size(); }

    // The error number that kept the folder from being listed, or its
    // listing from being read to the end; 0 when there was none.
    int Error() const { return error_; }
    void SetError(int error) { error_ = error; }
    // In the order of Files().
    const std::vector<SizeError>& SizeErrors() const { return sizeErrors_; }
    void AddSizeError(std::size_t file, int error) { sizeErrors_.push_back({file, error}); }
    void SortSizeErrors();

    // Files with more than one hard link, in the order of Files(), when the
    // listing was asked for them.
    const std::vector<LinkedFile>& LinkedFiles() const { return linkedFiles_; }
    void AddLinkedFile(const LinkedFile& file) { linkedFiles_.push_back(file); }
    void SortLinkedFiles();

    // With TListingOptions::details: one for each entry of Folders() and
    // Files(), at the same index, and the names the exclusion patterns left
    // out, each followed by a NUL.
    const std::vector<Details>& FolderDetails() const { return folderDetails_; }
    const std::vector<Details>& FileDetails() const { return fileDetails_; }
    std::vector<Details>& MutableFolderDetails() { return folderDetails_; }
    std::vector<Details>& MutableFileDetails() { return fileDetails_; }
    const std::string& ExcludedNames() const { return excludedNames_; }
    void AddExcludedName(std::string_view name)
    {
        excludedNames_.append(name);
        excludedNames_.push_back('\0');
    }
    // This name of a linked file counts no bytes: another one counts them.
    void CountElsewhere(std::size_t file)
    {
        files_[file].size = 0;
        files_[file].countedElsewhere = true;
    }

    // The folder's own bytes when they count and are not in its record yet
    // (the analysed folder's blocks).
    std::uint64_t OwnBytes() const { return ownBytes_; }
    void SetOwnBytes(std::uint64_t bytes) { ownBytes_ = bytes; }
    // The folder's own modification time, from its descriptor; UnknownTime
    // when it could not be opened or read.
    std::int64_t OwnTime() const { return ownTime_; }
    void SetOwnTime(std::int64_t modified) { ownTime_ = modified; }
    // Set when the folder was not read on purpose; the listing is empty.
    TNotEntered NotEntered() const { return notEntered_; }
    void SetNotEntered(TNotEntered why) { notEntered_ = why; }
    // Every folder and the first `files` files are in the store: the memory
    // of their entries and names goes back to the system, so that a big
    // folder's listing shrinks as its records grow. Their entries and names
    // read as zeros from then on; the counts, marks, errors and details
    // stay.
    void ReleaseAdded(std::size_t files);
    // Bytes held by the buffers, used or not.
    std::size_t Capacity() const
    {
        return names_.Capacity() + (folders_.capacity() + files_.capacity()) * sizeof(Entry);
    }

private:
    // Records an entry whose name of `length` bytes and its NUL go at the
    // offset this returns.
    std::size_t addEntry(std::size_t length, bool isFolder, std::uint64_t size, bool empty,
                         std::int64_t modified = UnknownTime)
    {
        if (length > MaxChildNameLength) [[unlikely]]
            throwTooLong(length);
        const std::size_t bytes = length + 1;
        if (names_.Capacity() - namesUsed_ < bytes)
            growNames(bytes);
        Entry& e = (isFolder ? folders_ : files_)
                       .emplace_back(static_cast<std::uint32_t>(namesUsed_), static_cast<std::uint32_t>(length), empty,
                                     0, size);
        SetModified(e, modified);
        const std::size_t at = namesUsed_;
        namesUsed_ += bytes;
        return at;
    }
    void growNames(std::size_t needed);
    // Out of line, so that adding an entry stays small enough to inline.
    [[noreturn]] static void throwTooLong(std::size_t length);

    TNameBuffer names_;
    std::size_t namesUsed_ = 0;
    std::vector<Entry> folders_;
    std::vector<Entry> files_;
    int error_ = 0;
    std::vector<TFarTime> farTimes_;
    std::vector<SizeError> sizeErrors_;
    std::vector<LinkedFile> linkedFiles_;
    std::vector<Details> folderDetails_;
    std::vector<Details> fileDetails_;
    std::string excludedNames_;
    std::uint64_t ownBytes_ = 0;
    std::int64_t ownTime_ = UnknownTime;
    TNotEntered notEntered_ = TNotEntered::No;
};

// What a size counts: the apparent size (st_size, the default; folders count
// 0), or the blocks allocated on disk (st_blocks x 512, folders included), as
// du counts them.
enum class TSizeMode { Apparent, DiskUsage };

// What the POSIX listing reads and leaves out; the defaults read everything,
// by apparent size.
struct TListingOptions {
    TSizeMode sizeMode = TSizeMode::Apparent;
    // Report files of several hard links (LinkedFiles), so that the scan can
    // count each once.
    bool linksOnce = false;
    // Folders on another device than the analysed folder are not entered.
    bool oneFileSystem = false;
    // Folders on the kernel's pseudo file systems (proc, sysfs, ...) are not
    // entered.
    bool excludeKernelFileSystems = false;
    // Entries that match are left out of the listing.
    TExclusions exclusions;
    // Every entry is stat'ed, folders too, and what that gave is kept in the
    // listing's details, with the names left out: what an export writes.
    bool details = false;
};

// Whether `magic`, a statfs f_type, is one of the kernel's pseudo file
// systems.
bool IsKernelFileSystem(std::int64_t magic);

// A folder that could not be opened for want of descriptors. It may well be
// listed once fewer are in use, so it is not shown as empty: it is listed
// again, on fewer threads.
class TDescriptorShortage : public std::system_error {
public:
    using std::system_error::system_error;
};

// The platform's folder listing facility. A folder is named by its record in
// the tree; a folder that cannot be listed yields an empty listing with the
// reason in its Error(). Errors that mean the entry went away or is no
// longer a folder since its parent was listed (it vanished, or was replaced)
// are not errors: the listing is empty, as the folder now is.
class TFolderSource {
public:
    virtual ~TFolderSource() = default;
    // `rootPath` is the analysed folder; called once before anything is listed.
    virtual void Begin(const std::string& rootPath) = 0;
    // May be called from several threads at once, for different folders.
    // Throws TDescriptorShortage when it could not get a descriptor.
    virtual void List(const TNodeNames& tree, NodeId folder, TFolderListing& out) = 0;
    // Drops everything held open for the current analysis.
    virtual void End() = 0;
};

// How the POSIX listing opens a folder several names below the nearest
// ancestor it holds open.
enum class TFolderWalk {
    // One openat2 call that refuses every link and anything outside that
    // ancestor, where the system offers it; else name by name.
    Beneath,
    // One openat per name, as on a system without openat2 or where it is
    // refused.
    StepByStep,
};

#ifdef _WIN32
// Windows listing: each folder is opened by its `\\?\` path, so depth is
// not limited by MAX_PATH, and never through a junction or symbolic link.
// Sizes, attributes and file IDs come with the listing. With
// `rootDescriptor`, a C runtime descriptor of an open folder, that folder is
// the analysed one. Kernel file systems do not exist there: the option
// changes nothing.
std::unique_ptr<TFolderSource> MakeWindowsFolderSource(const TListingOptions& options = {}, int rootDescriptor = -1);
#else
// POSIX listing: each folder is opened relative to an open ancestor, never by
// full path, so depth is not limited by the system's path limit. The sizes of
// a big folder's files are read on up to `sizeThreads` threads in all,
// shared by every thread that lists. With `rootDescriptor`, an open folder,
// a copy of it is the analysed folder, and the path Begin gets only names it.
std::unique_ptr<TFolderSource> MakePosixFolderSource(unsigned sizeThreads = 1,
                                                     TFolderWalk walk = TFolderWalk::Beneath,
                                                     const TListingOptions& options = {}, int rootDescriptor = -1);
#endif

}  // namespace kelvast
