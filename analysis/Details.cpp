#include "Details.h"

#include <algorithm>


namespace kelvast {

TSortKey SortKeyForColumn(std::string_view caption)
{
    constexpr TSortKey keys[] = {TSortKey::Name, TSortKey::Nodes, TSortKey::Bytes, TSortKey::Compressability,
                                 TSortKey::EmptyNodes};
    for (std::size_t i = 0; i < ColumnCaptions.size(); ++i)
        if (caption == ColumnCaptions[i])
            return keys[i];
    return TSortKey::None;
}

namespace {

int sign(double x)
{
    return x < 0 ? -1 : (x > 0 ? 1 : 0);
}

}  // namespace

int CompareFigures(TSortKey key, const TNodeStore& store, NodeId a, NodeId b)
{
    switch (key) {
    case TSortKey::Nodes:
        return sign(store.Nodes(b) - store.Nodes(a));
    case TSortKey::Bytes:
        return sign(store.Bytes(b) - store.Bytes(a));
    case TSortKey::Compressability:
        return sign(GetCompressability(store, b) - GetCompressability(store, a));
    case TSortKey::EmptyNodes:
        return sign(store.EmptyNodes(b) - store.EmptyNodes(a));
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
    rows.reserve(store.ChildCount(node) + 1);
    rows.push_back({".", node});
    // The next sibling is read before the row is stored, which might alias it.
    for (NodeId c = store.FirstChild(node); c != NoNode;) {
        const NodeId next = store.NextSibling(c);
        rows.push_back({store.Name(c), c});
        c = next;
    }
    return rows;
}

void SortDetailRows(std::vector<TDetailRow>& rows, TSortKey key, const TNodeStore& store,
                    const TNameCompare& compareNames)
{
    if (key == TSortKey::None)
        return;
    if (key == TSortKey::Name) {
        std::stable_sort(rows.begin(), rows.end(), [&](const TDetailRow& a, const TDetailRow& b) {
            return compareNames(a.Caption, b.Caption) < 0;
        });
        return;
    }
    std::stable_sort(rows.begin(), rows.end(), [&](const TDetailRow& a, const TDetailRow& b) {
        return CompareFigures(key, store, a.Node, b.Node) < 0;
    });
}

}  // namespace kelvast
