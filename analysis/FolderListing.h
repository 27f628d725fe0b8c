#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "NodeStore.h"

namespace kelvast {

// What one folder's listing gave: its subfolders and its other entries, each
// group in listing order. Buffers are reused from folder to folder.
class TFolderListing {
public:
    using Entry = TChildEntry;

    void Clear();
    // Room for the listing of a folder of `folderBytes` (its st_size): every
    // listed entry takes at least 8 bytes of it besides its name.
    void Reserve(std::size_t folderBytes);
    void Add(std::string_view name, bool isFolder, double size);
    // `name` is NUL-terminated after its `length` bytes.
    void AddTerminated(const char* name, std::size_t length, bool isFolder, double size)
    {
        const Entry e{static_cast<std::uint32_t>(names_.size()), static_cast<std::uint32_t>(length), size};
        names_.append(name, length + 1);
        (isFolder ? folders_ : files_).push_back(e);
    }
    std::string_view Name(const Entry& e) const { return {names_.data() + e.nameOffset, e.nameLength}; }
    const char* Names() const { return names_.data(); }
    // Names are also NUL-terminated, for the system calls that take them.
    const char* NameZ(const Entry& e) const { return names_.data() + e.nameOffset; }
    std::vector<Entry>& MutableFiles() { return files_; }
    const std::vector<Entry>& Folders() const { return folders_; }
    const std::vector<Entry>& Files() const { return files_; }
    std::size_t Size() const { return folders_.size() + files_.size(); }
    // Bytes held by the buffers, used or not.
    std::size_t Capacity() const
    {
        return names_.capacity() + (folders_.capacity() + files_.capacity()) * sizeof(Entry);
    }

private:
    std::string names_;
    std::vector<Entry> folders_;
    std::vector<Entry> files_;
};

// The platform's folder listing facility. A folder is named by its record in
// the tree; a folder that cannot be listed yields an empty listing, silently.
class TFolderSource {
public:
    virtual ~TFolderSource() = default;
    // `rootPath` is the analysed folder; called once before anything is listed.
    virtual void Begin(const std::string& rootPath) = 0;
    // May be called from several threads at once, for different folders.
    virtual void List(const TNodeStore& store, NodeId folder, TFolderListing& out) = 0;
    // Drops everything held open for the current analysis.
    virtual void End() = 0;
};

// POSIX listing: each folder is opened relative to an open ancestor, never by
// full path, so depth is not limited by the system's path limit. The sizes of
// a big folder's files are read on up to `sizeThreads` threads.
std::unique_ptr<TFolderSource> MakePosixFolderSource(unsigned sizeThreads = 1);

}  // namespace kelvast
