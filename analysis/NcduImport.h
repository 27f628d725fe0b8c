#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/FolderListing.h"
#include "analysis/NodeStore.h"
#include "analysis/Scan.h"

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
    // The observer stopped the reading at a progress point; the store was
    // left as it was.
    bool stopped = false;
};

// The file name that stands for standard input.
inline constexpr const char* StandardInput = "-";
// How a saved scan's file is named to the user.
std::string SavedScanName(const std::string& path);

// The status texts while a saved scan is read: received from a pipe, its
// entries checked, its records made.
TStatusText ReadingSavedScanText(const std::string& file);
TStatusText ReceivingSavedScanText(const std::string& file, std::int64_t bytes);
TStatusText CheckingSavedScanText(const std::string& file, std::int64_t entries);
TStatusText ReadingSavedScanText(const std::string& file, std::int64_t read, std::int64_t entries);

// Fills `store` from an export in ncdu's JSON format 1.x at
// `path`, as written by ncdu, gdu or WriteNcduExport: each folder's
// subfolders, then its files, each group in the file's order. Figures follow
// `options`' size mode and linksOnce, as a scan counts them; entries
// excluded by pattern are left out, folders on other or kernel file systems
// are not entered. `details`, when given, receives what a new export needs.
//
// Read twice, as a stream: the first pass checks all of it, the second
// builds the tree in a store of its own, which only then takes the place of
// `store`'s tree (with `observer`'s TreeClearing and TreeCleared around it).
// So `store` keeps its tree when anything fails: TImportError for a
// malformed file, std::system_error when it cannot be read. With an
// observer, both passes have progress points, every ProgressInterval
// entries, where the observer may stop the reading.
//
// `path` StandardInput reads standard input; from a pipe that is held whole
// in memory first, so that it can be read twice. Any other path must be a
// regular file.
TImportResult ImportNcdu(TNodeStore& store, const std::string& path, const TListingOptions& options,
                         TNcduDetails* details = nullptr, TScanObserver* observer = nullptr);

// The same from a regular file already open (the fuzzer uses it).
TImportResult ImportNcdu(TNodeStore& store, int fd, const TListingOptions& options, TNcduDetails* details = nullptr,
                         TScanObserver* observer = nullptr);

}  // namespace kelvast
