#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "analysis/NodeStore.h"

namespace kelvast {

// One entry of two scans of the same tree, matched by name below the roots:
// its record in each (NoNode where it is not there) and its Bytes in each.
struct TChangeRow {
    NodeId then = NoNode;
    NodeId now = NoNode;
    std::uint64_t bytesThen = 0;
    std::uint64_t bytesNow = 0;
    bool Added() const { return then == NoNode; }
    bool Removed() const { return now == NoNode; }
    // Saturates at the ends of the range.
    std::int64_t Change() const;
};

// The children of `then` (in `older`) and `now` (in `newer`), either of
// which may be NoNode, matched by name, the largest change either way first,
// then by name.
std::vector<TChangeRow> ChangedChildren(const TNodeStore& older, NodeId then, const TNodeStore& newer, NodeId now);

// The root and each child, with their children down to `depth` levels
// below the root, as a table: Bytes then, Bytes now, the change, the name
// (indented two spaces a level; added and removed entries marked).
bool WriteChangeTable(std::FILE* out, const TNodeStore& older, const TNodeStore& newer, unsigned depth);

// The whole tree of changes as one JSON document: every entry of either
// scan with "then" and "now" (null where absent), "change", and "added" or
// "removed" where it is in one scan only.
bool WriteChangeJson(std::FILE* out, const TNodeStore& older, const TNodeStore& newer);

}  // namespace kelvast
