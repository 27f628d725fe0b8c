#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/NodeStore.h"

namespace kelvast {

// The details list's columns; the captions double as sort keys.
inline constexpr std::array<std::string_view, 5> ColumnCaptions{"Name", "Nodes", "Bytes", "Compressability",
                                                                "Empty Nodes"};
inline constexpr std::array<int, 5> ColumnWidths{150, 100, 100, 100, 100};
// The column that "Share of Parent" adds after the five; it sorts as Bytes do.
inline constexpr std::string_view ShareCaption = "Share of Parent";
inline constexpr int ShareWidth = 100;
// The column "Modified" adds after those: folders show their newest time.
inline constexpr std::string_view ModifiedCaption = "Modified";
inline constexpr int ModifiedWidth = 120;

enum class TSortKey { None, Name, Nodes, Bytes, Compressability, EmptyNodes, Modified };
// Exact captions only; anything else sorts nothing.
TSortKey SortKeyForColumn(std::string_view caption);

// A row's figures as they stood when the row was made: what a row shows and
// how it sorts stay put while a scan goes on. Whole figures are exact.
struct TRowFigures {
    std::uint64_t Nodes = 0;
    std::uint64_t Bytes = 0;
    double Compressability = 0;
    std::uint64_t EmptyNodes = 0;
    // A file's modification time, a folder's newest in its subtree.
    std::int64_t Modified = UnknownTime;
};
// Inline, with a file's figures read at once: this runs for every row of a
// folder of 200,000 files.
inline TRowFigures FiguresOf(const TNodeStore& store, NodeId id)
{
    // A file has no descendants: Nodes, Compressability and Empty Nodes are 0.
    if (!store.IsFolder(id))
        return {0, store.Bytes(id), 0, 0, store.ModifiedTime(id)};
    const std::uint64_t nodes = store.Nodes(id), bytes = store.Bytes(id);
    return {nodes, bytes, GetCompressability(nodes, bytes), store.EmptyNodes(id), store.NewestTime(id)};
}

// Figure order: -1 when `a` goes first, i.e. sign(b - a), largest first;
// for times the newest first, unknown ones last.
int CompareFigures(TSortKey key, const TRowFigures& a, const TRowFigures& b);

// One row of the details list: the node itself as ".", then each child.
struct TDetailRow {
    std::string_view Caption;  // points into the store
    NodeId Node;
    // The row's place in DetailRows' order, under which a caller keeps what
    // it holds per row (the window: the caption shown, which may be edited).
    std::uint32_t Index;
    TRowFigures Figures;
};
std::vector<TDetailRow> DetailRows(const TNodeStore& store, NodeId node);

// A row's part of the shown node's Bytes, `shownBytes`: the row "." is the
// whole, and a node of no bytes has no part to give.
inline double RowShare(const TDetailRow& row, std::uint64_t shownBytes)
{
    if (row.Index == 0)
        return 1;
    return shownBytes == 0 ? 0 : static_cast<double>(row.Figures.Bytes) / static_cast<double>(shownBytes);
}

// Compares two names: negative, zero or positive.
using TNameCompare = std::function<int(std::string_view, std::string_view)>;
// Compares two rows: negative when the first goes first, zero or positive.
using TRowCompare = std::function<int(const TDetailRow&, const TDetailRow&)>;
// The rows' own captions, by `compareNames`.
TRowCompare CaptionsBy(TNameCompare compareNames);

// The list's comparison: -1 when `a` goes first, 1 when `b` does, 0 when
// `key` does not tell them apart. "Name" goes by `compareCaptions`,
// ascending; the figures by CompareFigures, largest first.
int CompareDetailRows(TSortKey key, const TDetailRow& a, const TDetailRow& b, const TRowCompare& compareCaptions);
// The same as a function; null for TSortKey::None, which orders nothing.
TRowCompare DetailOrder(TSortKey key, TRowCompare compareCaptions);

// Stable sort by `compare`: rows it rates 0 keep their order, so a re-sort
// keeps the previous order among them. A null `compare` keeps the order.
void SortDetailRows(std::vector<TDetailRow>& rows, const TRowCompare& compare);

}  // namespace kelvast
