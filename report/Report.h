#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "analysis/Details.h"
#include "analysis/NodeStore.h"

namespace kelvast {

struct TReportFormat {
    std::string thousandsSeparator;
    std::string decimalSeparator = ".";
    TNameCompare compareNames;
    bool sizesInUnits = false;  // Bytes as "1.50 KiB" (FormatSize)
    bool share = false;         // a column "Share of Parent" after the five
};

// The details of `node` as a text table: the path, the column captions, the
// row "." and one row per child, Name left and the figures right; with the
// format's options, Bytes with units and the share column.
std::string ReportTable(const TNodeStore& store, NodeId node, TSortKey sortKey, const TReportFormat& format);
// The same table written to `out` as it is made; false when writing failed,
// with errno saying why.
[[nodiscard]] bool WriteReportTable(std::FILE* out, const TNodeStore& store, NodeId node, TSortKey sortKey,
                      const TReportFormat& format);

// The file types of `node`'s subtree as a text table: the path, the column
// captions and one row per extension, largest Bytes first; Bytes with
// units when the format says so.
std::string TypesTable(const TNodeStore& store, NodeId node, const TReportFormat& format);
[[nodiscard]] bool WriteTypesTable(std::FILE* out, const TNodeStore& store, NodeId node, const TReportFormat& format);

// The file ages of `node`'s subtree as text: the path, then a table of the
// years (newest first, the unknown times last) and one of the last twelve
// months counted back from `now`, each with files, Bytes and share; Bytes
// with units when the format says so.
std::string AgesTable(const TNodeStore& store, NodeId node, std::int64_t now, const TReportFormat& format);
[[nodiscard]] bool WriteAgesTable(std::FILE* out, const TNodeStore& store, NodeId node, std::int64_t now,
                                  const TReportFormat& format);

}  // namespace kelvast
