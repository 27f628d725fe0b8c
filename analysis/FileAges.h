#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/NodeStore.h"

namespace kelvast {

// The modification times one row of the ages counts: [from, to) in seconds
// since the epoch, or, for the row of unknown times, those not known and
// those too far from now for the calendar (before year 1, after 9999).
struct TAgeRange {
    std::int64_t from = 0;
    std::int64_t to = 0;
    bool unknown = false;
    bool Contains(std::int64_t modified) const;
};

enum class TAgeSpan : std::uint8_t { Year, Month, Unknown };

struct TAgeRow {
    TAgeSpan span;
    int year;   // in the local time zone; 0 for the unknown times
    int month;  // 1 to 12 for a month; 0 otherwise
    TAgeRange range;
    std::uint64_t files;
    std::uint64_t bytes;  // saturating
    double share;         // of the node's Bytes, 0 to 1
};

struct TFileAges {
    // The years that have files, newest first, then the unknown times when
    // there are any.
    std::vector<TAgeRow> years;
    // The month of `now` and the eleven before it, newest first, each one
    // whether it has files or not.
    std::vector<TAgeRow> months;
};

// Files, Bytes and share of `node`'s subtree (the node itself when it is a
// file) per year and per month of their modification, in the local time
// zone, the last twelve months counted back from `now`.
TFileAges FileAgeStatistics(const TNodeStore& store, NodeId node, std::int64_t now);

// "2026", "2026-03", or "(unknown)".
std::string AgeRowName(const TAgeRow& row);

}  // namespace kelvast
