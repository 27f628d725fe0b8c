#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "Details.h"
#include "NodeStore.h"

namespace kelvast {

// How names are shown as text: valid UTF-8, each byte that is not part of a
// UTF-8 sequence as U+FFFD, control characters (C0, DEL and C1) as '?'.
std::string DisplayName(std::string_view name);
bool IsValidUtf8(std::string_view text);
// The columns a terminal gives UTF-8 text, by wcwidth whatever the locale:
// 2 for a wide character, 0 for a combining one. Never more than its bytes.
std::size_t DisplayWidth(std::string_view shown);
// `head`, `middle` and `tail` as one line of at most `width` columns: the
// middle's centre gives way to "…" as far as needed; when the head and the
// tail alone do not fit, the line is cut at `width`.
std::string FitOnOneLine(std::string_view head, std::string_view middle, std::string_view tail, std::size_t width);

struct TReportFormat {
    std::string thousandsSeparator;
    std::string decimalSeparator = ".";
    TNameCompare compareNames;
};

// The details of `node` as a text table: the path, the column captions, the
// row "." and one row per child, Name left and the figures right.
std::string ReportTable(const TNodeStore& store, NodeId node, TSortKey sortKey, const TReportFormat& format);
// The same table written to `out` as it is made; false when writing failed,
// with errno saying why.
bool WriteReportTable(std::FILE* out, const TNodeStore& store, NodeId node, TSortKey sortKey,
                      const TReportFormat& format);

// The whole tree as one JSON document. A name that is not valid UTF-8 is
// written with U+FFFD for each stray byte, plus its exact bytes in hex as
// "name_bytes". Returns false when writing failed, with errno saying why.
// Each entry of `unread` adds "error", the system's message for its error
// number (in English, whatever the locale), to the node it names; `unread`
// is sorted by node.
struct TUnreadEntry {
    NodeId node;
    int error;
};
bool WriteJson(std::FILE* out, const TNodeStore& store, std::span<const TUnreadEntry> unread = {});

}  // namespace kelvast
