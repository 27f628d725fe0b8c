#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "analysis/NcduDetails.h"
#include "analysis/NodeStore.h"

namespace kelvast {

// The first top-level tree of `store` in ncdu's export format 1.2, the
// records of each folder in store order. Returns false when writing failed,
// with errno saying why.
[[nodiscard]] bool WriteNcduExport(std::FILE* out, const TNodeStore& store, const TNcduDetails& details, std::string_view version,
                     std::uint64_t timestamp);

}  // namespace kelvast
