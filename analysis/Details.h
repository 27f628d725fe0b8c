#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "NodeStore.h"

namespace kelvast {

// The details list's columns; the captions double as sort keys.
inline constexpr std::array<std::string_view, 5> ColumnCaptions{"Name", "Nodes", "Bytes", "Compressability",
                                                                "Empty Nodes"};
inline constexpr std::array<int, 5> ColumnWidths{150, 100, 100, 100, 100};

enum class TSortKey { None, Name, Nodes, Bytes, Compressability, EmptyNodes };
// Exact captions only; anything else sorts nothing.
TSortKey SortKeyForColumn(std::string_view caption);

// Figure order: -1 when `a` goes first, i.e. sign(b - a), largest first.
int CompareFigures(TSortKey key, const TNodeStore& store, NodeId a, NodeId b);

// The four figures of a row, in column order.
inline std::array<double, 4> RowFigures(const TNodeStore& store, NodeId id)
{
    return {store.Nodes(id), store.Bytes(id), GetCompressability(store, id), store.EmptyNodes(id)};
}

// One row of the details list: the node itself as ".", then each child. The
// caption points into the store.
struct TDetailRow {
    std::string_view Caption;
    NodeId Node;
};
std::vector<TDetailRow> DetailRows(const TNodeStore& store, NodeId node);

// Compares two captions: negative, zero or positive.
using TNameCompare = std::function<int(std::string_view, std::string_view)>;

// Stable sort by the list's comparison; TSortKey::None keeps the order.
void SortDetailRows(std::vector<TDetailRow>& rows, TSortKey key, const TNodeStore& store,
                    const TNameCompare& compareNames);

}  // namespace kelvast
