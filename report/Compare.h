#pragma once

#include <cstdio>
#include <vector>

#include "analysis/NodeStore.h"
#include "analysis/ScanMatch.h"
#include "report/Report.h"

namespace kelvast {

// The children of `then` (in `older`) and `now` (in `newer`), either of
// which may be NoNode, matched by name (MatchChildren), the largest change
// either way first, then by name.
std::vector<TChangeRow> ChangedChildren(const TNodeStore& older, NodeId then, const TNodeStore& newer, NodeId now);

// The root and each child, with their children down to `depth` levels
// below the root, as a table: Bytes then, Bytes now, the change, the name
// (indented two spaces a level; added and removed entries marked). Figures
// take the format's thousands separator, and with its sizesInUnits units.
[[nodiscard]] bool WriteChangeTable(std::FILE* out, const TNodeStore& older, const TNodeStore& newer, unsigned depth,
                      const TReportFormat& format);

// The whole tree of changes as one JSON document: every entry of either
// scan with "then" and "now" (null where absent), "change" (exact, however
// large), and "added" or "removed" where it is in one scan only.
[[nodiscard]] bool WriteChangeJson(std::FILE* out, const TNodeStore& older, const TNodeStore& newer);

}  // namespace kelvast
