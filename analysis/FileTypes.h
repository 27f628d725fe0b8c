#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/FigureFormat.h"
#include "analysis/NodeStore.h"

namespace kelvast {

// What a file holds, told by its extension alone.
enum class TFileGroup : std::uint8_t { Pictures, Video, Audio, Archives, Documents, SourceCode, Executables, Other };
inline constexpr std::size_t FileGroupCount = 8;

const char* FileGroupName(TFileGroup group);
// The group's colour in the treemap, 0xRRGGBB.
std::uint32_t FileGroupColour(TFileGroup group);

// What follows a name's last dot, ASCII letters in lower case; empty when
// there is no dot, or only one at the start (".profile") or the end. For a
// versioned shared library ("libc.so.6", "libz.so.1.3") it is "so".
std::string FoldedExtension(std::string_view name);
TFileGroup GroupOfExtension(std::string_view foldedExtension);
// The same as GroupOfExtension(FoldedExtension(name)), without allocating.
TFileGroup GroupOfName(std::string_view name);

struct TExtensionRow {
    std::string extension;  // folded; empty for the files without one
    TFileGroup group;
    std::uint64_t files;
    std::uint64_t bytes;  // saturating
    double share;         // of the node's Bytes, 0 to 1
};

// One row per extension over the files of `node`'s subtree (the node itself
// when it is a file), largest Bytes first, then by extension.
std::vector<TExtensionRow> ExtensionStatistics(const TNodeStore& store, NodeId node);

}  // namespace kelvast
