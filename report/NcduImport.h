#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/FolderListing.h"
#include "analysis/NodeStore.h"

namespace kelvast {

class TNcduDetails;
class TScanObserver;

// A saved scan that is not a well-formed export: what is wrong and the
// byte offset, from 0, where it was found.
class TImportError : public std::runtime_error {
public:
    TImportError(std::uint64_t offset, const std::string& what)
        : std::runtime_error("byte " + std::to_string(offset) + ": " + what), offset_(offset)
    {
    }
    std::uint64_t Offset() const { return offset_; }

private:
    std::uint64_t offset_;
};

struct TImportResult {
    // Entries marked as not read when the scan was saved, in id order.
    std::vector<NodeId> readErrors;
};

// Fills `store` from an export in ncdu's JSON format 1.x at
// `path`, as written by ncdu, gdu or WriteNcduExport: each folder's
// subfolders, then its files, each group in the file's order. Figures follow
// `options`' size mode and linksOnce, as a scan counts them; entries
// excluded by pattern are left out, folders on other or kernel file systems
// are not entered. `details`, when given, receives what a new export needs.
//
// Read twice, as a stream, so it must be a regular file: the first pass
// checks all of it, and only then is the store cleared (with `observer`'s
// TreeClearing and TreeCleared around it) and filled. Throws TImportError
// for a malformed file and std::system_error when it cannot be read: from
// the first pass with the store untouched, from the second (the file changed
// meanwhile) with the store empty.
TImportResult ImportNcdu(TNodeStore& store, const std::string& path, const TListingOptions& options,
                         TNcduDetails* details = nullptr, TScanObserver* observer = nullptr);

// The same from a file already open (the fuzzer uses it).
TImportResult ImportNcdu(TNodeStore& store, int fd, const TListingOptions& options, TNcduDetails* details = nullptr,
                         TScanObserver* observer = nullptr);

}  // namespace kelvast
