/*
 * Tests of a folder's detail rows. DetailRows makes a row "." for the folder and one per child,
 * each with its index and the figures it had when made. SortDetailRows orders them by a
 * DetailOrder built from a sort key and a caption comparison. The tests check that each figure
 * sorts largest first, that ties keep the order the rows were in, and that "." is sorted like any
 * row. They also check that whole figures compare exactly and that SortKeyForColumn accepts only
 * exact captions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/Details.h"
#include "analysis/NodeStore.h"

namespace kelvast {
namespace {

// Byte-wise caption order by the sign of string_view::compare: '-' sorts before '.', and '.'
// before the lowercase names.
int CompareBytes(std::string_view a, std::string_view b)
{
    return a.compare(b);
}

// R holds: small 5, big 100, dir {0, 0, 20}, same 5, none 0, sub {empty}.
struct TSortTree {
    TNodeStore store;
    NodeId root;
    TSortTree()
    {
        root = store.Add(NoNode, "R", 0, true);
        // Children are added as small, big, dir, same, none, sub; rows keep this order under no
        // key and among ties.
        store.Add(root, "small", 5, false);
        store.Add(root, "big", 100, false);
        const NodeId dir = store.Add(root, "dir", 0, true);
        store.Add(dir, "z1", 0, false);
        store.Add(dir, "z2", 0, false);
        store.Add(dir, "twenty", 20, false);
        store.Add(root, "same", 5, false);
        store.Add(root, "none", 0, false);
        // sub holds only an empty folder, so by Bytes it ties at 0 with none and stays after it.
        const NodeId sub = store.Add(root, "sub", 0, true);
        store.Add(sub, "inner", 0, true);
    }
};

std::vector<std::string> Captions(const std::vector<TDetailRow>& rows)
{
    std::vector<std::string> captions;
    for (const auto& row : rows)
        captions.emplace_back(row.Caption);
    return captions;
}

TEST(DetailRows, SortByEachColumnLargestFirstAndStable)
{
    struct Case {
        const char* column;
        std::vector<std::string> order;
    };
    // The column "" gives TSortKey::None and leaves the made order. Under Bytes, big's 100 leads
    // dir's 20, and the ties (small and same at 5, none and sub at 0) keep the order they were
    // added in.
    const Case cases[] = {
        {"", {".", "small", "big", "dir", "same", "none", "sub"}},
        {"Name", {".", "big", "dir", "none", "same", "small", "sub"}},
        {"Nodes", {".", "dir", "sub", "small", "big", "same", "none"}},
        {"Bytes", {".", "big", "dir", "small", "same", "none", "sub"}},
        {"Compressability", {".", "dir", "small", "big", "same", "none", "sub"}},
        {"Empty Nodes", {".", "dir", "sub", "small", "big", "same", "none"}},
    };
    TSortTree t;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        auto rows = DetailRows(t.store, t.root);
        SortDetailRows(rows, DetailOrder(SortKeyForColumn(c.column), CaptionsBy(CompareBytes)));
        EXPECT_EQ(Captions(rows), c.order);
    }
}

TEST(DetailRows, TheFolderItselfStaysFirstWhenAChildHoldsAllItsBytes)
{
    TNodeStore store;
    const NodeId r = store.Add(NoNode, "R", 0, true);
    store.Add(r, "zero", 0, false);
    store.Add(r, "all", 50, false);
    auto rows = DetailRows(store, r);
    // The folder and "all" both hold 50 bytes; the tie keeps "." first, where it was made.
    SortDetailRows(rows, DetailOrder(TSortKey::Bytes, CaptionsBy(CompareBytes)));
    EXPECT_EQ(Captions(rows), (std::vector<std::string>{".", "all", "zero"}));
    EXPECT_EQ(rows[0].Node, r);
}

TEST(DetailRows, RowsOfEqualFiguresKeepTheirOrderInLongLists)
{
    TNodeStore store;
    const NodeId r = store.Add(NoNode, "R", 0, true);
    // Child ci holds i % 3 files of (i * 7) % 4 bytes, giving many rows of equal figures under
    // every key.
    for (int i = 0; i < 200; ++i) {
        const NodeId c = store.Add(r, "c" + std::to_string(i), 0, true);
        for (int k = 0; k < i % 3; ++k)
            store.Add(c, "f", (i * 7) % 4, false);
    }
    for (const TSortKey key : {TSortKey::Nodes, TSortKey::Bytes, TSortKey::Compressability, TSortKey::EmptyNodes}) {
        auto rows = DetailRows(store, r);
        SortDetailRows(rows, DetailOrder(key, CaptionsBy(CompareBytes)));
        ASSERT_EQ(rows.size(), 201u);
        EXPECT_EQ(rows[0].Caption, ".");
        // From rows 1 and 2 on, figures must never rise, and equal figures must keep rising node
        // ids, which is the order the children were added in.
        for (std::size_t i = 2; i < rows.size(); ++i) {
            const int order = CompareFigures(key, rows[i - 1].Figures, rows[i].Figures);
            ASSERT_LE(order, 0) << "row " << i;
            if (order == 0) {
                ASSERT_LT(rows[i - 1].Node, rows[i].Node) << "row " << i;
            }
        }
    }
}

// Rows keep the figures they were made with, and sort by them, while the
// store goes on growing; each row knows its place in the order made.
TEST(DetailRows, KeepTheFiguresTheyWereMadeWith)
{
    TNodeStore store;
    const NodeId r = store.Add(NoNode, "R", 0, true);
    const NodeId a = store.Add(r, "a", 0, true);
    const NodeId b = store.Add(r, "b", 0, true);
    store.Add(a, "a1", 1, false);
    auto rows = DetailRows(store, r);
    ASSERT_EQ(rows.size(), 3u);
    // Index is each row's place as made: 0 for ".", then the children as added.
    for (std::uint32_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].Index, i);
    store.Add(b, "b1", 10, false);
    store.Add(b, "b2", 0, true);
    ASSERT_EQ(store.Bytes(b), 10u);

    // Row 2 is b as it was made, with nothing in it, though the store now gives b 10 bytes.
    const TRowFigures made = rows[2].Figures;
    EXPECT_EQ(made.Nodes, 0u);
    EXPECT_EQ(made.Bytes, 0u);
    EXPECT_EQ(made.Compressability, 0);
    // Three nodes, a, b and a1 then below R, and a1's one byte.
    EXPECT_EQ(rows[0].Figures.Nodes, 3u);
    EXPECT_EQ(rows[0].Figures.Bytes, 1u);
    EXPECT_EQ(rows[0].Figures.Compressability, 9e6);
    // Sorting reads the kept figures, so no key puts b, which now holds 10 bytes, before a.
    for (const TSortKey key : {TSortKey::Nodes, TSortKey::Bytes, TSortKey::Compressability}) {
        SortDetailRows(rows, DetailOrder(key, CaptionsBy(CompareBytes)));
        EXPECT_EQ(Captions(rows), (std::vector<std::string>{".", "a", "b"}));
    }
}

// Whole figures compare as the integers they are, also where doubles would
// round two of them together; each key reads its own figure only.
TEST(DetailRows, FiguresCompareExactly)
{
    // Above 2^53 a double cannot hold every integer, so Big + 1 would round to Big and compare
    // equal.
    constexpr std::uint64_t Big = std::uint64_t{1} << 53;
    struct Case {
        std::uint64_t a, b;
        int order;
    };
    const Case cases[] = {
        {Big + 1, Big, -1}, {Big, Big + 1, 1}, {Big + 1, Big + 1, 0},
        {UINT64_MAX, UINT64_MAX - 1, -1}, {0, UINT64_MAX, 1}, {7, 7, 0},
    };
    // Figures with only the field read by `key` set to `v` and the others at their defaults, so
    // Compressability compares them equal.
    const auto with = [](TSortKey key, std::uint64_t v) {
        TRowFigures f;
        (key == TSortKey::Nodes ? f.Nodes : key == TSortKey::Bytes ? f.Bytes : f.EmptyNodes) = v;
        return f;
    };
    for (const TSortKey key : {TSortKey::Nodes, TSortKey::Bytes, TSortKey::EmptyNodes})
        for (const Case& c : cases) {
            // The larger value comes first, so CompareFigures gives -1 when its first argument is
            // larger: UINT64_MAX against UINT64_MAX - 1 gives -1.
            EXPECT_EQ(CompareFigures(key, with(key, c.a), with(key, c.b)), c.order)
                << static_cast<int>(key) << ": " << c.a << " " << c.b;
            EXPECT_EQ(CompareFigures(TSortKey::Compressability, with(key, c.a), with(key, c.b)), 0);
        }
    TRowFigures low, high;
    low.Compressability = 2.25;
    high.Compressability = 2.5;
    // Compressability is largest first too: 2.5 against 2.25 gives -1. Bytes and Name ignore it
    // and give 0.
    EXPECT_EQ(CompareFigures(TSortKey::Compressability, high, low), -1);
    EXPECT_EQ(CompareFigures(TSortKey::Compressability, low, high), 1);
    EXPECT_EQ(CompareFigures(TSortKey::Bytes, low, high), 0);
    EXPECT_EQ(CompareFigures(TSortKey::Name, low, high), 0);
}

// A sort of a sorted list keeps the rows it cannot tell apart in the order
// the sort before left them.
TEST(DetailRows, AReSortKeepsTiesInThePreviousOrder)
{
    TNodeStore store;
    const NodeId r = store.Add(NoNode, "R", 0, true);
    for (int i = 0; i < 60; ++i)
        store.Add(r, "c" + std::to_string(i), (i * 7) % 4, false);
    auto rows = DetailRows(store, r);
    SortDetailRows(rows, DetailOrder(TSortKey::Name, CaptionsBy(CompareBytes)));
    const std::vector<std::string> byName = Captions(rows);
    ASSERT_TRUE(std::is_sorted(byName.begin(), byName.end()));
    for (const TSortKey key : {TSortKey::Bytes, TSortKey::Nodes}) {
        // Each key sorts the name order again, so its ties must come out in ascending caption
        // order.
        SortDetailRows(rows, DetailOrder(TSortKey::Name, CaptionsBy(CompareBytes)));
        SortDetailRows(rows, DetailOrder(key, CaptionsBy(CompareBytes)));
        EXPECT_EQ(rows[0].Caption, ".");
        for (std::size_t i = 2; i < rows.size(); ++i) {
            const int order = CompareFigures(key, rows[i - 1].Figures, rows[i].Figures);
            ASSERT_LE(order, 0) << "row " << i;
            if (order == 0) {
                ASSERT_LT(rows[i - 1].Caption, rows[i].Caption) << "row " << i;
            }
        }
    }
}

// "." is sorted like any row: a name before it, a child of more
// compressability than the folder.
TEST(DetailRows, TheFolderItselfIsSortedLikeAnyRow)
{
    TNodeStore store;
    const NodeId r = store.Add(NoNode, "R", 0, true);
    store.Add(r, "huge", 1000000, false);
    store.Add(r, "-dash", 0, false);
    const NodeId many = store.Add(r, "many", 0, true);
    for (int i = 0; i < 5; ++i)
        store.Add(many, "e" + std::to_string(i), 0, true);
    store.Add(many, "f", 1, false);
    // By Name, "-dash" precedes "." byte-wise; by Compressability, "many" ranks above the folder,
    // so "." has no fixed first place.
    const std::pair<TSortKey, std::vector<std::string>> cases[] = {
        {TSortKey::Name, {"-dash", ".", "huge", "many"}},
        {TSortKey::Compressability, {"many", ".", "huge", "-dash"}},
    };
    for (const auto& [key, order] : cases) {
        auto rows = DetailRows(store, r);
        SortDetailRows(rows, DetailOrder(key, CaptionsBy(CompareBytes)));
        EXPECT_EQ(Captions(rows), order);
    }
}

TEST(DetailRows, SortKeysAreTheExactCaptions)
{
    // Only exact captions map to a key; another case, a missing or extra space, or the empty
    // string gives TSortKey::None.
    const std::pair<const char*, TSortKey> cases[] = {
        {"Name", TSortKey::Name},         {"Nodes", TSortKey::Nodes},
        {"Bytes", TSortKey::Bytes},       {"Compressability", TSortKey::Compressability},
        {"Empty Nodes", TSortKey::EmptyNodes}, {"bytes", TSortKey::None},
        {"EmptyNodes", TSortKey::None},   {"Empty nodes", TSortKey::None},
        {"Bytes ", TSortKey::None},       {"", TSortKey::None},
    };
    for (const auto& [caption, key] : cases)
        EXPECT_EQ(SortKeyForColumn(caption), key) << "'" << caption << "'";
}

}  // namespace
}  // namespace kelvast
