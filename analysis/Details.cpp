/*
 * Builds and orders the details list for one node of a TNodeStore. DetailRows takes a snapshot of
 * the node as row "." and of each child in sibling order, and gives each row an Index in that
 * order. SortKeyForColumn turns a column caption into a TSortKey. DetailOrder wraps
 * CompareDetailRows into a comparator for that key, or returns none for None. SortDetailRows
 * applies the comparator with a stable sort, so rows that tie keep their previous order. Names
 * sort through the caller's caption comparison; figures sort largest first.
 */
#include "analysis/Details.h"

#include <algorithm>


namespace kelvast {

TSortKey SortKeyForColumn(std::string_view caption)
{
    // This array must stay in step with ColumnCaptions: caption i maps to keys[i], so "Bytes" at
    // index 2 gives TSortKey::Bytes. The Share and Modified captions are not in ColumnCaptions, so
    // this function returns None for them.
    constexpr TSortKey keys[] = {TSortKey::Name, TSortKey::Nodes, TSortKey::Bytes, TSortKey::Compressability,
                                 TSortKey::EmptyNodes};
    for (std::size_t i = 0; i < ColumnCaptions.size(); ++i)
        if (caption == ColumnCaptions[i])
            return keys[i];
    return TSortKey::None;
}

namespace {

// sign(b - a), without a subtraction that unsigned figures would wrap.
template <typename T>
int largestFirst(T a, T b)
{
    // For example, a=5 and b=3 give -1, so 5 sorts before 3.
    return a > b ? -1 : (a < b ? 1 : 0);
}

}  // namespace

int CompareFigures(TSortKey key, const TRowFigures& a, const TRowFigures& b)
{
    switch (key) {
    case TSortKey::Nodes:
        return largestFirst(a.Nodes, b.Nodes);
    case TSortKey::Bytes:
        return largestFirst(a.Bytes, b.Bytes);
    case TSortKey::Compressability:
        return largestFirst(a.Compressability, b.Compressability);
    case TSortKey::EmptyNodes:
        return largestFirst(a.EmptyNodes, b.EmptyNodes);
    // Times are signed 64-bit values compared largest first, so the later time goes first.
    case TSortKey::Modified:
        return largestFirst(a.Modified, b.Modified);
    // These keys have no figure to compare; CompareDetailRows handles Name through the captions
    // before it gets here.
    case TSortKey::None:
    case TSortKey::Name:
        break;
    }
    return 0;
}

std::vector<TDetailRow> DetailRows(const TNodeStore& store, NodeId node)
{
    std::vector<TDetailRow> rows;
    if (!store.Contains(node))
        return rows;
    // The +1 is for the "." row.
    rows.reserve(store.ChildCount(node) + 1);
    // The node's own row gets Index 0, which RowShare treats as the whole.
    rows.push_back({".", node, 0, FiguresOf(store, node)});
    // The next sibling is read before the row is stored, which might alias it.
    for (NodeId c = store.FirstChild(node); c != NoNode;) {
        const NodeId next = store.NextSibling(c);
        // Index is rows.size() before the push, so the children get 1, 2, 3 and so on in sibling
        // order.
        rows.push_back({store.Name(c), c, static_cast<std::uint32_t>(rows.size()), FiguresOf(store, c)});
        c = next;
    }
    return rows;
}

TRowCompare CaptionsBy(TNameCompare compareNames)
{
    return [compareNames = std::move(compareNames)](const TDetailRow& a, const TDetailRow& b) {
        return compareNames(a.Caption, b.Caption);
    };
}

int CompareDetailRows(TSortKey key, const TDetailRow& a, const TDetailRow& b, const TRowCompare& compareCaptions)
{
    if (key == TSortKey::Name) {
        const int c = compareCaptions(a, b);
        // Any negative or positive result from the caller is narrowed to -1 or 1, as
        // CompareDetailRows promises.
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    return CompareFigures(key, a.Figures, b.Figures);
}

TRowCompare DetailOrder(TSortKey key, TRowCompare compareCaptions)
{
    // An empty function makes SortDetailRows leave the row order as it is.
    if (key == TSortKey::None)
        return {};
    // The key is captured by value and the caption comparison is moved in, so the comparator does
    // not depend on the arguments outliving it.
    return [key, compareCaptions = std::move(compareCaptions)](const TDetailRow& a, const TDetailRow& b) {
        return CompareDetailRows(key, a, b, compareCaptions);
    };
}

void SortDetailRows(std::vector<TDetailRow>& rows, const TRowCompare& compare)
{
    if (!compare)
        return;
    // A result below 0 means "a before b", which is the strict ordering stable_sort needs; rows
    // that compare 0 stay in their current order.
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const TDetailRow& a, const TDetailRow& b) { return compare(a, b) < 0; });
}

}  // namespace kelvast
