#pragma once

#include <cstdio>
#include <span>

#include "analysis/NodeStore.h"
#include "report/Report.h"

namespace kelvast {

// One line per file, as `--top` writes them: its Bytes as the report writes
// them (with units when the format says so), two spaces, its path shown as
// the report shows names. False when writing failed, with errno saying why.
[[nodiscard]] bool WriteSizedPaths(std::FILE* out, const TNodeStore& store, std::span<const NodeId> files,
                                   const TReportFormat& format);

// The entries' paths, as `--find` writes them: one a line shown as the
// report shows names, or with `nulTerminated` the raw bytes each followed by
// a NUL, for `xargs -0`.
[[nodiscard]] bool WritePaths(std::FILE* out, const TNodeStore& store, std::span<const NodeId> entries,
                              bool nulTerminated);

}  // namespace kelvast
