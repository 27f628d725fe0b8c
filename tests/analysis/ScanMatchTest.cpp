// Two scans matched by name: the k-th child of a name in one folder is the
// k-th of that name in the other, in step or hashed; changes exact past
// the range of a signed 64-bit figure.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/NodeStore.h"
#include "analysis/ScanMatch.h"

namespace kelvast {
namespace {

// A root holding files of the given names, each of a size of its own, and
// the ids of those children in order.
struct TFolder {
    TNodeStore store;
    NodeId root = NoNode;
    std::vector<NodeId> children;
    explicit TFolder(const std::vector<std::string>& names)
    {
        root = store.Add(NoNode, "R", 0, true);
        for (const std::string& name : names)
            children.push_back(store.Add(root, name, 10 + children.size(), false));
    }
    int IndexOf(NodeId id) const
    {
        for (std::size_t i = 0; i < children.size(); ++i)
            if (children[i] == id)
                return static_cast<int>(i);
        return -1;
    }
};

struct TMatchCase {
    const char* what;
    std::vector<std::string> older, newer;
    std::vector<int> matches;    // for each newer child, its older one's index, -1 for none
    std::vector<int> unmatched;  // the older children left, in order
};

TEST(ScanMatch, EachEntryMatchesTheOneOfItsNameAndRankOnlyOnce)
{
    const TMatchCase cases[] = {
        {"alike, with duplicates", {"a", "x", "x", "b"}, {"a", "x", "x", "b"}, {0, 1, 2, 3}, {}},
        {"duplicates out of step", {"b", "x", "a", "x"}, {"x", "x", "a", "b"}, {1, 3, 2, 0}, {}},
        {"a duplicate gone", {"x", "x", "y"}, {"y", "x"}, {2, 0}, {1}},
        {"a duplicate new", {"a", "x"}, {"a", "x", "x"}, {0, 1, -1}, {}},
        {"duplicates gone in step", {"a", "x", "x", "x"}, {"a", "x"}, {0, 1}, {2, 3}},
        {"a duplicate taken in step, the rest hashed", {"x", "a", "x", "b"}, {"x", "b", "x", "a"}, {0, 3, 2, 1}, {}},
        {"nothing alike", {"p", "q"}, {"r"}, {-1}, {0, 1}},
        {"no older children", {}, {"a", "a"}, {-1, -1}, {}},
    };
    for (const TMatchCase& c : cases) {
        SCOPED_TRACE(c.what);
        const TFolder older(c.older), newer(c.newer);
        TChildMatcher matcher(older.store, older.root);
        std::vector<int> matches;
        for (const NodeId child : newer.children) {
            const NodeId match = matcher.Match(newer.store.Name(child));
            matches.push_back(older.IndexOf(match));
            // The one child's match is the same.
            EXPECT_EQ(MatchingChild(older.store, older.root, newer.store, child), match);
        }
        EXPECT_EQ(matches, c.matches);
        std::vector<int> unmatched;
        for (const NodeId gone : matcher.Unmatched())
            unmatched.push_back(older.IndexOf(gone));
        EXPECT_EQ(unmatched, c.unmatched);

        // All rows: the newer children in order, then those gone.
        const std::vector<TChangeRow> rows = MatchChildren(older.store, older.root, newer.store, newer.root);
        ASSERT_EQ(rows.size(), c.matches.size() + c.unmatched.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const bool gone = i >= c.matches.size();
            EXPECT_EQ(rows[i].Now, gone ? NoNode : newer.children[i]);
            const int then = gone ? c.unmatched[i - c.matches.size()] : c.matches[i];
            EXPECT_EQ(rows[i].Then, then < 0 ? NoNode : older.children[static_cast<std::size_t>(then)]);
            EXPECT_EQ(rows[i].BytesThen, then < 0 ? 0 : older.store.Bytes(rows[i].Then));
            EXPECT_EQ(rows[i].BytesNow, gone ? 0 : newer.store.Bytes(rows[i].Now));
        }
    }
    // A folder with no counterpart matches nothing.
    const TFolder newer({"a"});
    TChildMatcher none(newer.store, NoNode);
    EXPECT_EQ(none.Match("a"), NoNode);
    EXPECT_TRUE(none.Unmatched().empty());
    EXPECT_EQ(MatchingChild(newer.store, NoNode, newer.store, newer.children[0]), NoNode);
}

TEST(ScanMatch, ChangesAreExactAcrossTheWholeRange)
{
    struct Case {
        std::uint64_t then, now;
        const char* plain;
        const char* grouped;
        const char* units;
    };
    const Case cases[] = {
        {0, UINT64_MAX, "+18446744073709551615", "+18,446,744,073,709,551,615", "+16,384 PiB"},
        {UINT64_MAX, 0, "-18446744073709551615", "-18,446,744,073,709,551,615", "-16,384 PiB"},
        {1, UINT64_MAX, "+18446744073709551614", "+18,446,744,073,709,551,614", "+16,384 PiB"},
        {UINT64_MAX, UINT64_MAX, "0", "0", "0"},
        {1000, 0, "-1000", "-1,000", "-0.977 KiB"},
        {0, 1536, "+1536", "+1,536", "+1.50 KiB"},
    };
    for (const Case& c : cases) {
        const TChangeRow row{0, 0, c.then, c.now};
        EXPECT_EQ(FormatChange(row, ""), c.plain);
        EXPECT_EQ(FormatChange(row, ","), c.grouped);
        EXPECT_EQ(FormatChange(row, ",", true), c.units);
    }
    // Largest gain first, largest loss last, past 2^63 as well.
    const std::vector<TChangeRow> ordered{{0, 0, 0, UINT64_MAX},     {0, 0, 0, std::uint64_t{1} << 63},
                                          {0, 0, 3, 8},              {0, 0, 7, 7},
                                          {0, 0, 9, 8},              {0, 0, std::uint64_t{1} << 63, 0},
                                          {0, 0, UINT64_MAX, 0}};
    for (std::size_t i = 0; i < ordered.size(); ++i)
        for (std::size_t j = 0; j < ordered.size(); ++j)
            EXPECT_EQ(CompareChanges(ordered[i], ordered[j]), i < j ? -1 : i > j ? 1 : 0) << i << " " << j;
    EXPECT_EQ(CompareChanges({0, 0, 0, 0}, {0, 0, 5, 5}), 0);
}

}  // namespace
}  // namespace kelvast
