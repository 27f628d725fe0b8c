#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/NodeStore.h"
#include "StoreCheck.h"

namespace kelvast {
namespace {

using test::CheckFigures;
using test::StoreText;
using test::TTextOrder;

struct TFigures {
    std::uint64_t nodes, bytes, empty;
};

void ExpectFigures(const TNodeStore& store, NodeId id, TFigures expected)
{
    SCOPED_TRACE(store.Path(id));
    EXPECT_EQ(store.Nodes(id), expected.nodes);
    EXPECT_EQ(store.Bytes(id), expected.bytes);
    EXPECT_EQ(store.EmptyNodes(id), expected.empty);
}

// `text` in a buffer of its own size, as names are kept.
TNameBuffer NameBufferOf(const std::string& text)
{
    TNameBuffer buffer(text.size());
    std::memcpy(buffer.At(0), text.data(), text.size());
    return buffer;
}

TEST(NodeStore, FolderThenFileRollUpStepByStep)
{
    TNodeStore store;
    const NodeId r = store.Add(NoNode, "R", 0, true);
    const NodeId f = store.Add(r, "F", 0, true);
    ExpectFigures(store, r, {1, 0, 1});
    ExpectFigures(store, f, {0, 0, 0});

    const NodeId x = store.Add(f, "X", 10, false);
    ExpectFigures(store, f, {1, 10, 0});
    ExpectFigures(store, r, {2, 10, 0});
    ExpectFigures(store, x, {0, 10, 0});
    EXPECT_EQ(GetCompressability(store, x), 0);
}

TEST(NodeStore, FoldersLeaveTheEmptyCountWhenTheirFirstBytesArrive)
{
    TNodeStore store;
    const NodeId r = store.Add(NoNode, "R", 0, true);
    const NodeId a = store.Add(r, "A", 0, true);
    const NodeId b = store.Add(a, "B", 0, true);
    ExpectFigures(store, r, {2, 0, 2});
    ExpectFigures(store, a, {1, 0, 1});

    store.Add(b, "zero", 0, false);
    ExpectFigures(store, r, {3, 0, 3});
    ExpectFigures(store, a, {2, 0, 2});
    ExpectFigures(store, b, {1, 0, 1});

    store.Add(b, "file", 5, false);
    ExpectFigures(store, b, {2, 5, 1});
    ExpectFigures(store, a, {3, 5, 1});
    ExpectFigures(store, r, {4, 5, 1});

    // More bytes below folders that already hold some change no empty count.
    const NodeId c = store.Add(a, "C", 0, true);
    store.Add(c, "more", 7, false);
    ExpectFigures(store, a, {5, 12, 1});
    ExpectFigures(store, r, {6, 12, 1});
    EXPECT_EQ(CheckFigures(store), "");
}

TEST(NodeStore, AFolderOfOnlyEmptiesCountsThemAll)
{
    TNodeStore store;
    const NodeId r = store.Add(NoNode, "R", 0, true);
    const NodeId a = store.Add(r, "a", 0, true);
    store.Add(a, "b", 0, true);
    store.Add(a, "f", 0, false);
    store.Add(r, "g", 0, false);
    EXPECT_EQ(store.Nodes(r), 4);
    EXPECT_EQ(store.EmptyNodes(r), store.Nodes(r));
    EXPECT_EQ(store.EmptyNodes(a), store.Nodes(a));
    EXPECT_EQ(store.Bytes(r), 0);
    EXPECT_EQ(GetCompressability(store, r), 0);
}

// A file far larger than the bytes already below a folder: adding it must
// not be mistaken for the folder's first bytes, and the small file must not
// vanish from the total.
TEST(NodeStore, HugeFileBelowAFolderThatHoldsBytesKeepsEveryByte)
{
    TNodeStore store;
    const NodeId r = store.Add(NoNode, "R", 0, true);
    store.Add(r, "empty", 0, true);
    const NodeId a = store.Add(r, "A", 0, true);
    store.Add(a, "one", 1, false);
    store.Add(a, "huge", INT64_MAX, false);  // the largest size a file can have
    EXPECT_EQ(store.Bytes(a), std::uint64_t{1} << 63);
    EXPECT_EQ(store.Bytes(r), std::uint64_t{1} << 63);
    EXPECT_FALSE(store.BytesSaturated(r));
    EXPECT_EQ(store.EmptyNodes(a), 0);
    EXPECT_EQ(store.EmptyNodes(r), 1);
    EXPECT_EQ(store.Nodes(r), 4);

    const NodeId odd = store.Add(r, "odd", 9007199254740993, false);  // 2^53 + 1: no double holds it
    EXPECT_EQ(store.Bytes(odd), 9007199254740993u);
}

// A total that does not fit stops at the largest figure and says so; it
// never wraps round to a small one.
TEST(NodeStore, BytesPastTheLargestFigureSaturate)
{
    TNodeStore store;
    const NodeId r = store.Add(NoNode, "R", 0, true);
    const NodeId a = store.Add(r, "A", 0, true);
    store.Add(a, "x", INT64_MAX, false);
    store.Add(a, "y", INT64_MAX, false);
    EXPECT_EQ(store.Bytes(a), SaturatedBytes - 1);
    EXPECT_FALSE(store.BytesSaturated(a));
    store.Add(a, "z", 2, false);
    EXPECT_EQ(store.Bytes(a), SaturatedBytes);
    EXPECT_TRUE(store.BytesSaturated(a));
    EXPECT_TRUE(store.BytesSaturated(r));
    store.Add(r, "w", 5, false);
    EXPECT_EQ(store.Bytes(r), SaturatedBytes);
    EXPECT_EQ(store.Nodes(r), 5);
    EXPECT_EQ(CheckFigures(store), "");
}

TEST(NodeStore, CompressabilityFigure)
{
    TNodeStore store;
    const NodeId r = store.Add(NoNode, "R", 0, true);
    for (int i = 0; i < 10; ++i)
        store.Add(r, "f" + std::to_string(i), 10, false);
    EXPECT_EQ(store.Nodes(r), 10);
    EXPECT_EQ(store.Bytes(r), 100);
    EXPECT_EQ(GetCompressability(store, r), 1000000);

    EXPECT_EQ(GetCompressability(5, 0), 0);
    EXPECT_EQ(GetCompressability(0, 100), 0);
    EXPECT_EQ(GetCompressability(1, 1), 1000000);

    // Nodes * Nodes / Bytes * 1000000, in that order: for 3 nodes in 53 bytes
    // the other orders give a different double.
    volatile double nodes = 3, bytes = 53;
    const double expected = nodes * nodes / bytes * 1000000;
    EXPECT_EQ(GetCompressability(3, 53), expected);
    EXPECT_NE(expected, nodes * nodes * 1000000 / bytes);
}

TEST(NodeStore, PathsJoinWithOneSeparator)
{
    struct Case {
        const char* root;
        const char* child;
        const char* grandchild;
    };
    const Case cases[] = {
        {"/", "/x", "/x/y"},
        {"/a/b", "/a/b/x", "/a/b/x/y"},
        {"/a/b/", "/a/b/x", "/a/b/x/y"},
        {"rel", "rel/x", "rel/x/y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        TNodeStore store;
        const NodeId r = store.Add(NoNode, c.root, 0, true);
        const NodeId x = store.Add(r, "x", 0, true);
        const NodeId y = store.Add(x, "y", 3, false);
        EXPECT_EQ(store.Path(r), c.root);
        EXPECT_EQ(store.Path(x), c.child);
        EXPECT_EQ(store.Path(y), c.grandchild);
        EXPECT_EQ(store.Name(y), "y");
    }
    EXPECT_EQ(JoinPath("", "name"), "name");
}

TEST(NodeStore, AddingUnderAFileOrAMissingRecordThrows)
{
    TNodeStore store;
    const NodeId r = store.Add(NoNode, "R", 0, true);
    const NodeId f = store.Add(r, "f", 4, false);
    EXPECT_THROW(store.Add(f, "below a file", 1, false), std::invalid_argument);
    EXPECT_THROW(store.Add(99, "below nothing", 1, false), std::invalid_argument);
    EXPECT_EQ(store.Count(), 2u);
    EXPECT_EQ(store.ChildCount(f), 0u);
    EXPECT_EQ(CheckFigures(store), "");
}

TEST(NodeStore, ClearFreesEverythingAndStartsANewGeneration)
{
    TNodeStore store;
    const auto generation = store.Generation();
    const NodeId r = store.Add(NoNode, "R", 0, true);
    for (int i = 0; i < 100000; ++i)
        store.Add(r, "file number " + std::to_string(i), i, false);
    const std::size_t used = store.MemoryUsage();
    EXPECT_GT(used, 100000 * sizeof(double));

    store.Clear();
    EXPECT_EQ(store.Generation(), generation + 1);
    EXPECT_EQ(store.Count(), 0u);
    EXPECT_FALSE(store.Contains(0));
    EXPECT_EQ(store.FirstTopLevel(), NoNode);
    EXPECT_EQ(store.MemoryUsage(), 0u);

    // The next tree starts at id 0 and knows nothing of the old one.
    const NodeId again = store.Add(NoNode, "S", 0, true);
    EXPECT_EQ(again, 0u);
    store.Add(again, "only", 2, false);
    EXPECT_EQ(store.Nodes(again), 1);
    EXPECT_EQ(store.Bytes(again), 2);
    EXPECT_EQ(store.ChildCount(again), 1u);
    EXPECT_EQ(CheckFigures(store), "");
}

TEST(NodeStore, FailedAddLeavesTheStoreConsistent)
{
    TNodeStore store;
    const NodeId r = store.Add(NoNode, "R", 0, true);
    const NodeId a = store.Add(r, "a", 0, true);
    store.Add(a, "f", 6, false);
    store.FailAtRecordForTesting(3);

    EXPECT_THROW(store.Add(a, "g", 9, false), std::bad_alloc);
    EXPECT_THROW(store.Add(r, "h", 0, true), std::bad_alloc);
    EXPECT_EQ(store.Count(), 3u);
    EXPECT_EQ(store.ChildCount(a), 1u);
    EXPECT_EQ(store.Nodes(r), 2);
    EXPECT_EQ(store.Bytes(r), 6);
    EXPECT_EQ(CheckFigures(store), "");

    // It holds in later generations too, until turned off.
    store.Clear();
    const NodeId s = store.Add(NoNode, "S", 0, true);
    store.Add(s, "1", 1, false);
    store.Add(s, "2", 2, false);
    EXPECT_THROW(store.Add(s, "3", 3, false), std::bad_alloc);
    store.FailAtRecordForTesting(SIZE_MAX);
    const NodeId three = store.Add(s, "3", 3, false);
    EXPECT_EQ(three, 3u);
    EXPECT_EQ(store.Nodes(s), 3);
    EXPECT_EQ(store.Bytes(s), 6);
    EXPECT_EQ(CheckFigures(store), "");
}

TEST(NodeStore, NamesAreStoredAsGivenBytes)
{
    TNodeStore store;
    const NodeId r = store.Add(NoNode, "R", 0, true);
    const std::string names[] = {"", "\xff\xfe", "with\nnewline", std::string(4000, 'n'), "last"};
    for (const std::string& name : names)
        store.Add(r, name, 1, false);
    NodeId c = store.FirstChild(r);
    for (const std::string& name : names) {
        ASSERT_NE(c, NoNode);
        EXPECT_EQ(store.Name(c), name);
        c = store.NextSibling(c);
    }

    // Across the name pool's chunks, through both ways of adding, with
    // empty names on either side of a chunk's end; the newest record too.
    std::vector<std::string> more;
    for (int i = 0; i < 700; ++i)
        more.push_back(i % 5 == 0 ? std::string() : std::string(static_cast<std::size_t>(1000 + i * 7 % 3001), 'a' + i % 26));
    for (std::size_t i = 0; i < more.size(); i += 2) {
        store.Add(r, more[i], 0, false);
        const TChildEntry entry{0, static_cast<std::uint32_t>(more[i + 1].size()), 0, 0, 1};
        store.AddChildren(r, NameBufferOf(more[i + 1] + '\0'), {}, std::span(&entry, 1));
    }
    for (std::size_t i = 0; i < more.size(); ++i) {
        const auto id = static_cast<NodeId>(store.Count() - more.size() + i);
        ASSERT_EQ(store.Name(id), more[i]) << "record " << id;
        ASSERT_STREQ(store.NameZ(id), more[i].c_str()) << "record " << id;
    }
}

// A listing for AddChildren: names in one buffer, each NUL-terminated.
struct TListing {
    TNameBuffer names;
    std::string text;
    std::vector<TChildEntry> folders, files;
    std::vector<TFarTime> farTimes;  // in the order of the names
    void Add(const std::string& name, bool isFolder, std::uint64_t size)
    {
        (isFolder ? folders : files)
            .push_back({static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(name.size()), size == 0,
                        0, size});
        text += name + '\0';
        names = NameBufferOf(text);
    }
    std::string Name(const TChildEntry& e) const { return text.substr(e.nameOffset, e.nameLength); }
    void SetTime(TChildEntry& e, std::int64_t modified)
    {
        e.modified = CompactTime(modified);
        if (e.modified == FarTimeMark)
            farTimes.push_back({e.nameOffset, modified});
    }
};

// Adds the listing one record at a time, as AddChildren must behave.
void AddOneByOne(TNodeStore& store, NodeId parent, const TListing& listing)
{
    for (const auto& e : listing.folders)
        store.Add(parent, listing.Name(e), e.size, true);
    for (const auto& e : listing.files)
        store.Add(parent, listing.Name(e), e.size, false);
}

// Batches of children under random folders, with ordinary sizes and
// extreme ones (sums past 2^53, huge files beside small ones, totals that
// saturate): the same records and figures as one Add per child.
TEST(NodeStore, AddChildrenMatchesOneAddPerChild)
{
    const std::vector<std::uint64_t> special{0, 1, 9007199254740991, 9007199254740993, std::uint64_t{1} << 60,
                                             INT64_MAX, 3};
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        TNodeStore batched, single;
        batched.Add(NoNode, "root", 0, true);
        single.Add(NoNode, "root", 0, true);
        std::vector<NodeId> folders{0};
        for (int batch = 0; batch < 300; ++batch) {
            // Mostly a recent folder, sometimes an old one, so that some
            // folders get their children in several runs.
            const std::size_t pick = random() % 4 != 0 ? folders.size() - 1 - random() % std::min<std::size_t>(folders.size(), 4)
                                                       : random() % folders.size();
            const NodeId parent = folders[pick];
            TListing listing;
            const int count = static_cast<int>(random() % 12);
            for (int i = 0; i < count; ++i) {
                const bool isFolder = random() % 4 == 0;
                std::uint64_t size = 0;
                if (seed > 2 && random() % 20 == 0)
                    size = special[random() % special.size()];
                else if (!isFolder && random() % 3 != 0)
                    size = random() % 100000;
                listing.Add("n" + std::to_string(batch) + "_" + std::to_string(i), isFolder, size);
            }
            const NodeId first = batched.AddChildren(parent, listing.names, listing.folders, listing.files);
            ASSERT_EQ(first, single.Count());
            AddOneByOne(single, parent, listing);
            for (std::size_t i = 0; i < listing.folders.size(); ++i)
                folders.push_back(static_cast<NodeId>(first + i));
        }
        ASSERT_EQ(batched.Count(), single.Count());
        EXPECT_EQ(test::Snapshot(batched), test::Snapshot(single));
        for (NodeId id = 0; id < batched.Count(); ++id) {
            ASSERT_EQ(batched.FirstChild(id), single.FirstChild(id)) << id;
            ASSERT_EQ(batched.NextSibling(id), single.NextSibling(id)) << id;
            ASSERT_EQ(batched.ChildCount(id), single.ChildCount(id)) << id;
        }
        EXPECT_EQ(batched.ChildAt(0, 1), single.ChildAt(0, 1));
        EXPECT_EQ(batched.RowOf(batched.Count() - 1), single.RowOf(single.Count() - 1));
    }
}

// A record that cannot be created ends the batch there: the records before
// it are complete and rolled up, as after the same Adds one by one.
TEST(NodeStore, AddChildrenFailingMidwayKeepsTheRecordsBefore)
{
    struct Case {
        const char* what;
        std::size_t failAt;       // the fault seam's record, or SIZE_MAX
        bool tooLongName;         // the third file's name does not fit
    };
    for (const Case c : {Case{"out of memory", 5, false}, Case{"a name too long", SIZE_MAX, true}}) {
        SCOPED_TRACE(c.what);
        TListing listing;
        listing.Add("d", true, 0);
        listing.Add("e", false, 0);
        listing.Add("f", false, 7);
        listing.Add(c.tooLongName ? std::string(2 << 20, 'x') : "g", false, 9);
        listing.Add("h", false, 11);
        TNodeStore store, expected;
        for (TNodeStore* s : {&store, &expected}) {
            const NodeId r = s->Add(NoNode, "R", 0, true);
            s->Add(r, "a", 0, true);
        }
        store.FailAtRecordForTesting(c.failAt);
        EXPECT_ANY_THROW(store.AddChildren(1, listing.names, listing.folders, listing.files));
        store.FailAtRecordForTesting(SIZE_MAX);
        expected.Add(1, "d", 0, true);
        expected.Add(1, "e", 0, false);
        expected.Add(1, "f", 7, false);
        EXPECT_EQ(test::Snapshot(store), test::Snapshot(expected));
        EXPECT_EQ(store.ChildCount(1), 3u);
        EXPECT_EQ(CheckFigures(store), "");
        // And the store goes on.
        store.Add(1, "i", 1, false);
        EXPECT_EQ(store.Bytes(0), 8);
        EXPECT_EQ(CheckFigures(store), "");
    }
}

// The records a failing batch leaves are those of its listing, marks and
// times included: a file that holds content but counts no bytes, a further
// name of a linked file, a folder's time.
TEST(NodeStore, AddChildrenFailingMidwayKeepsEachRecordsMarks)
{
    TListing listing;
    listing.Add("d", true, 0);
    listing.Add("sparse", false, 0);
    listing.Add("link", false, 0);
    listing.Add("last", false, 5);
    listing.SetTime(listing.folders[0], 1000);
    listing.files[0].empty = false;
    listing.SetTime(listing.files[0], -5);
    listing.files[1].countedElsewhere = true;
    listing.SetTime(listing.files[1], INT64_C(9000000000));
    TNodeStore store;
    const NodeId r = store.Add(NoNode, "R", 0, true);
    store.FailAtRecordForTesting(4);
    EXPECT_ANY_THROW(store.AddChildren(r, listing.names, listing.folders, listing.files, listing.farTimes));
    ASSERT_EQ(store.Count(), 4u);
    EXPECT_TRUE(store.HoldsContent(2));
    EXPECT_TRUE(store.CountedElsewhere(3));
    EXPECT_EQ(store.ModifiedTime(1), 1000);
    EXPECT_EQ(store.ModifiedTime(2), -5);
    EXPECT_EQ(store.ModifiedTime(3), INT64_C(9000000000));
    EXPECT_EQ(store.NewestTime(r), INT64_C(9000000000));
    EXPECT_EQ(CheckFigures(store), "");
}

// Files whose times are ordinary, unknown and kept aside (before 1970, past
// 2106), mixed in one batch and in every order of them: each record's time
// and the folder's newest are those one Add per file gives.
TEST(NodeStore, AddChildrenKeepsEveryKindOfTimeAmongItsFiles)
{
    const std::vector<std::int64_t> times{1000, UnknownTime, -5, 7000, INT64_C(9000000000), 2000, UnknownTime, -1};
    for (std::size_t start = 0; start < times.size(); ++start) {
        SCOPED_TRACE(start);
        TListing listing;
        for (std::size_t i = 0; i < times.size(); ++i)
            listing.Add("f" + std::to_string(i), false, i);
        for (std::size_t i = 0; i < times.size(); ++i)
            listing.SetTime(listing.files[i], times[(start + i) % times.size()]);
        TNodeStore batched, single;
        const NodeId r = batched.Add(NoNode, "R", 0, true);
        single.Add(NoNode, "R", 0, true);
        const NodeId first = batched.AddChildren(r, listing.names, {}, listing.files, listing.farTimes);
        for (std::size_t i = 0; i < times.size(); ++i) {
            const std::int64_t modified = times[(start + i) % times.size()];
            single.Add(r, "f" + std::to_string(i), i, false, i == 0, false, modified);
            EXPECT_EQ(batched.ModifiedTime(first + static_cast<NodeId>(i)), modified) << i;
        }
        EXPECT_EQ(batched.NewestTime(r), single.NewestTime(r));
        EXPECT_EQ(batched.NewestTime(r), INT64_C(9000000000));
        EXPECT_EQ(CheckFigures(batched), "");
    }
}

// Chains far deeper than a change is carried at once, grown in batches as
// a scan grows them, with side branches joining higher up and empty folders
// getting their first bytes late: every figure is exact at every read.
TEST(NodeStore, DeepChainsAreExactAtEveryRead)
{
    for (const int readEvery : {1, 7, 1000}) {
        SCOPED_TRACE(readEvery);
        TNodeStore store;
        std::vector<NodeId> chain{store.Add(NoNode, "root", 0, true)};
        std::vector<NodeId> emptyFolders;
        for (int depth = 1; depth <= 300; ++depth) {
            TListing listing;
            listing.Add("d", true, 0);
            if (depth % 3 != 0)
                listing.Add("f", false, depth % 5 == 0 ? 0 : static_cast<std::uint64_t>(depth));
            const NodeId first = store.AddChildren(chain.back(), listing.names, listing.folders, listing.files);
            chain.push_back(first);
            if (depth % 50 == 0) {
                // A branch from high up, and one empty folder deep down.
                const NodeId side = store.Add(chain[static_cast<std::size_t>(depth / 10)], "side", 0, true);
                store.Add(side, "s", 3, false);
                emptyFolders.push_back(store.Add(chain.back(), "later", 0, true));
            }
            if (depth % readEvery == 0) {
                ASSERT_EQ(CheckFigures(store), "") << "depth " << depth;
            }
        }
        for (const NodeId folder : emptyFolders)
            store.Add(folder, "bytes at last", 1, false);
        ASSERT_EQ(CheckFigures(store), "");
        EXPECT_EQ(store.EmptyNodes(0), store.EmptyNodes(chain[1]) + (store.Bytes(chain[1]) == 0));
    }
}

// Random trees: ids, links and every figure against a brute-force recount
// from the sizes each record was added with.
class NodeStoreRandom : public ::testing::TestWithParam<unsigned> {};

TEST_P(NodeStoreRandom, FiguresMatchABruteForceRecount)
{
    std::mt19937 random(GetParam());
    TNodeStore store;
    std::vector<std::uint64_t> own{0};
    std::vector<NodeId> folders{store.Add(NoNode, "root", 0, true)};
    std::vector<std::vector<NodeId>> childrenOf(1);
    std::vector<std::pair<NodeId, std::int64_t>> laterTimes;
    std::vector<std::int64_t> ownTimes{UnknownTime};

    const int records = 20000;
    for (int i = 0; i < records; ++i) {
        // Mostly below a recent folder, as a scan adds; sometimes anywhere.
        const bool recent = random() % 4 != 0;
        const std::size_t pick = recent ? folders.size() - 1 - random() % std::min<std::size_t>(folders.size(), 3)
                                        : random() % folders.size();
        const NodeId parent = folders[pick];
        const bool isFolder = random() % 3 == 0;
        std::uint64_t size = 0;
        if (!isFolder && random() % 3 != 0)
            size = random() % 5000 * (random() % 10 == 0 ? 1000000 : 1);
        // Counted on disk, content and bytes part ways now and then: sparse
        // files, blocks of an empty file's attributes, folders' own blocks,
        // further names of a linked file.
        const bool empty = random() % 8 == 0 ? size != 0 : size == 0;
        const bool elsewhere = !isFolder && random() % 16 == 0;
        if (isFolder && random() % 4 == 0)
            size = 4096;
        // Times of every kind: unknown, before the epoch, past 2106, usual;
        // some folders get theirs only later, as when they are listed.
        static constexpr std::int64_t times[] = {UnknownTime,          -86400 * 365,         1,
                                                 1700000000,           INT64_C(4294967294), INT64_C(4294967295),
                                                 INT64_C(5000000000), INT64_MAX};
        std::int64_t modified = times[random() % std::size(times)];
        if (modified != UnknownTime && random() % 2 == 0)
            modified -= 1;
        const bool later = isFolder && random() % 3 == 0;
        const NodeId id = store.Add(parent, "n" + std::to_string(i), elsewhere ? 0 : size, isFolder, empty, elsewhere,
                                    later ? UnknownTime : modified);
        ownTimes.push_back(modified);
        if (later)
            laterTimes.emplace_back(id, modified);
        if (random() % 100 == 0) {
            for (const auto& [folder, time] : laterTimes)
                store.SetModifiedTime(folder, time);
            laterTimes.clear();
        }
        ASSERT_EQ(id, own.size());
        own.push_back(elsewhere ? 0 : size);
        if (random() % 50 == 0) {
            const NodeId grown = folders[random() % folders.size()];
            store.AddOwnBytes(grown, 512);
            own[grown] += 512;
        }
        childrenOf.emplace_back();
        childrenOf[parent].push_back(id);
        if (isFolder)
            folders.push_back(id);
    }
    ASSERT_EQ(store.Count(), own.size());
    EXPECT_EQ(CheckFigures(store, own), "");
    for (const auto& [folder, time] : laterTimes)
        store.SetModifiedTime(folder, time);
    EXPECT_EQ(CheckFigures(store, own), "");
    for (NodeId id = 0; id < store.Count(); ++id)
        ASSERT_EQ(store.ModifiedTime(id), ownTimes[id]) << "record " << id;

    // Children in the order they were added.
    for (NodeId id = 0; id < store.Count(); ++id) {
        std::vector<NodeId> linked;
        for (NodeId c = store.FirstChild(id); c != NoNode; c = store.NextSibling(c))
            linked.push_back(c);
        ASSERT_EQ(linked, childrenOf[id]) << "record " << id;
    }
}

// What a record counts and whether it holds content are apart: a folder's
// own blocks count but are no content, a sparse file holds content without
// blocks, a further name of a linked file holds its content but counts none.
TEST(NodeStore, ContentIsApartFromTheBytesCounted)
{
    TNodeStore store;
    const NodeId r = store.Add(NoNode, "R", 4096, true);
    const NodeId blocksOnly = store.Add(r, "blocks only", 4096, true);
    store.Add(blocksOnly, "empty with attribute blocks", 4096, false, true, false);
    const NodeId sparse = store.Add(r, "sparse", 4096, true);
    const NodeId hole = store.Add(sparse, "all hole", 0, false, false, false);
    const NodeId linked = store.Add(r, "linked", 0, true);
    const NodeId name2 = store.Add(linked, "second name", 0, false, false, true);
    store.AddOwnBytes(r, 512);

    struct Expected {
        NodeId id;
        std::uint64_t bytes, nodes, emptyNodes;
        bool content;
    };
    for (const Expected& e : {Expected{r, 4096 + 512 + 8192 + 4096, 6, 2, true},
                              Expected{blocksOnly, 8192, 1, 1, false}, Expected{sparse, 4096, 1, 0, true},
                              Expected{hole, 0, 0, 0, true}, Expected{linked, 0, 1, 0, true},
                              Expected{name2, 0, 0, 0, true}}) {
        SCOPED_TRACE(store.Path(e.id));
        EXPECT_EQ(store.Bytes(e.id), e.bytes);
        EXPECT_EQ(store.Nodes(e.id), e.nodes);
        EXPECT_EQ(store.EmptyNodes(e.id), e.emptyNodes);
        EXPECT_EQ(store.HoldsContent(e.id), e.content);
    }
    EXPECT_TRUE(store.CountedElsewhere(name2));
    EXPECT_FALSE(store.CountedElsewhere(hole));
    EXPECT_EQ(store.OwnBytes(r), 4096u + 512);
    EXPECT_EQ(CheckFigures(store), "");
}

TEST(NodeStore, FoldersNotEnteredAreMarkedUntilCleared)
{
    TNodeStore store;
    const NodeId r = store.Add(NoNode, "R", 0, true);
    const NodeId proc = store.Add(r, "proc", 0, true);
    const NodeId mnt = store.Add(r, "mnt", 0, true);
    const NodeId file = store.Add(r, "f", 1, false);
    store.SetNotEntered(proc, TNotEntered::KernelFileSystem);
    store.SetNotEntered(mnt, TNotEntered::OtherFileSystem);
    EXPECT_EQ(store.NotEntered(r), TNotEntered::No);
    EXPECT_EQ(store.NotEntered(proc), TNotEntered::KernelFileSystem);
    EXPECT_EQ(store.NotEntered(mnt), TNotEntered::OtherFileSystem);
    EXPECT_THROW(store.SetNotEntered(file, TNotEntered::OtherFileSystem), std::invalid_argument);
    EXPECT_THROW(store.AddOwnBytes(file, 1), std::invalid_argument);
    store.Clear();
    const NodeId again = store.Add(NoNode, "R", 0, true);
    EXPECT_EQ(store.NotEntered(again), TNotEntered::No);
    EXPECT_EQ(store.NotEntered(store.Add(again, "x", 0, true)), TNotEntered::No);
}

// Unread folders keep their mark through a refresh of another folder and
// lose it, or take the fresh scan's, when they are refreshed themselves.
TEST(NodeStore, FoldersNotListedKeepTheirMarkUntilListedAfresh)
{
    TNodeStore store;
    const NodeId r = store.Add(NoNode, "R", 0, true);
    const NodeId locked = store.Add(r, "locked", 0, true);
    const NodeId later = store.Add(r, "later", 0, true);
    const NodeId again = store.Add(r, "again", 0, true);
    const NodeId file = store.Add(r, "f", 1, false);
    store.SetListingError(locked, EACCES);
    store.SetNotListed(later);
    store.SetNotListed(again);
    EXPECT_THROW(store.SetNotListed(locked), std::invalid_argument);
    EXPECT_THROW(store.SetNotListed(file), std::invalid_argument);
    EXPECT_EQ(store.ListingError(locked), EACCES);
    EXPECT_FALSE(store.NotListed(locked));
    EXPECT_TRUE(store.NotListed(later));
    EXPECT_EQ(store.ListingError(later), 0);
    EXPECT_FALSE(store.NotListed(r));

    TNodeStore fresh;  // "later" read now, one folder of it not
    const NodeId top = fresh.Add(NoNode, "later", 0, true);
    fresh.SetListingError(fresh.Add(top, "inner", 0, true), EIO);
    store.ReplaceSubtree(later, fresh);
    EXPECT_FALSE(store.NotListed(later));
    EXPECT_EQ(store.ListingError(store.FirstChild(later)), EIO);
    EXPECT_TRUE(store.NotListed(again));
    EXPECT_EQ(store.ListingError(locked), EACCES);

    TNodeStore readable;  // "locked" reads now
    readable.Add(NoNode, "locked", 0, true);
    store.ReplaceSubtree(locked, readable);
    EXPECT_EQ(store.ListingError(locked), 0);
    EXPECT_TRUE(store.NotListed(again));
    store.Clear();
    EXPECT_FALSE(store.NotListed(store.Add(NoNode, "R", 0, true)));
}

// In place, an ancestor's emptiness turns both ways, and what cannot stay
// exact is refused with the tree unchanged.
TEST(NodeStoreReplaceSubtree, EmptinessBothWaysAndRefusals)
{
    auto build = [](TNodeStore& s, std::uint64_t fileSize) {
        const NodeId root = s.Add(NoNode, "/r", 0, true);
        const NodeId a = s.Add(root, "a", 0, true);
        const NodeId f = s.Add(a, "f", 0, true);
        s.Add(f, "x", fileSize, false);
        s.Add(root, "other", 0, false);
        return f;
    };
    for (const auto& [before, after] : {std::pair{0, 7}, std::pair{7, 0}, std::pair{7, 9}}) {
        SCOPED_TRACE(std::to_string(before) + " to " + std::to_string(after));
        TNodeStore tree;
        const NodeId f = build(tree, before);
        TNodeStore fresh;
        fresh.Add(fresh.Add(NoNode, "/r/a/f", 0, true), "x", after, false);
        tree.ReplaceSubtree(f, fresh);
        TNodeStore expected;
        build(expected, after);
        EXPECT_EQ(StoreText(tree, TTextOrder::FromTop), StoreText(expected, TTextOrder::FromTop));
    }
    TNodeStore tree;
    const NodeId root = tree.Add(NoNode, "/r", 0, true);
    tree.Add(root, "huge", SaturatedBytes - 5, false);
    const NodeId f = tree.Add(root, "f", 0, true);
    tree.Add(f, "x", 3, false);
    TNodeStore fresh;
    fresh.Add(fresh.Add(NoNode, "/r/f", 0, true), "x", 10, false);
    const std::string before = StoreText(tree, TTextOrder::FromTop);
    EXPECT_FALSE(tree.CanReplaceSubtree(f, fresh)) << "the root's sum would saturate";
    EXPECT_THROW(tree.ReplaceSubtree(f, fresh), std::invalid_argument);
    EXPECT_EQ(StoreText(tree, TTextOrder::FromTop), before);
    EXPECT_EQ(tree.DetachedCount(), 0u);
    EXPECT_THROW(tree.ReplaceSubtree(f + 1, fresh), std::invalid_argument) << "a file";
    TNodeStore two;
    two.Add(NoNode, "/x", 0, true);
    two.Add(NoNode, "/y", 0, true);
    EXPECT_THROW(tree.ReplaceSubtree(f, two), std::invalid_argument);
}

// Each refusal of in place, with the tree left as it was: a sum that
// reached SaturatedBytes, in the tree or in the fresh scan, a top marked not
// entered on either side. The same trees without the mark or the huge file
// are taken.
TEST(NodeStoreReplaceSubtree, RefusesWhatWouldNotStayExact)
{
    struct Case {
        const char* name;
        bool hugeOutside, hugeInFolder, hugeInFresh, folderNotEntered, freshNotEntered;
    };
    const std::vector<Case> cases{
        {"an ancestor's sum would saturate", true, false, false, false, false},
        {"the folder's old sum saturated", false, true, false, false, false},
        {"the fresh sum saturated", false, false, true, false, false},
        {"the folder was not entered", false, false, false, true, false},
        {"the fresh top was not entered", false, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool refused : {true, false}) {
            TNodeStore tree;
            const NodeId root = tree.Add(NoNode, "/r", 0, true);
            tree.Add(root, "huge", refused && c.hugeOutside ? SaturatedBytes - 5 : 1, false);
            const NodeId f = tree.Add(root, "f", 0, true);
            tree.Add(f, "x", 3, false);
            if (refused && c.hugeInFolder)
                tree.Add(f, "y", SaturatedBytes - 1, false);
            if (refused && c.folderNotEntered)
                tree.SetNotEntered(f, TNotEntered::OtherFileSystem);
            TNodeStore fresh;
            const NodeId top = fresh.Add(NoNode, "/r/f", 0, true);
            fresh.Add(top, "x", 10, false);
            if (refused && c.hugeInFresh) {
                fresh.Add(top, "y", SaturatedBytes - 1, false);
                fresh.Add(top, "z", SaturatedBytes - 1, false);
            }
            if (refused && c.freshNotEntered)
                fresh.SetNotEntered(top, TNotEntered::OtherFileSystem);
            ASSERT_EQ(fresh.BytesSaturated(top), refused && c.hugeInFresh);
            const std::string before = StoreText(tree, TTextOrder::FromTop);
            EXPECT_EQ(tree.CanReplaceSubtree(f, fresh), !refused);
            if (refused) {
                EXPECT_THROW(tree.ReplaceSubtree(f, fresh), std::invalid_argument);
                EXPECT_EQ(StoreText(tree, TTextOrder::FromTop), before);
                EXPECT_EQ(tree.Count(), 4u + c.hugeInFolder);
                EXPECT_EQ(tree.DetachedCount(), 0u);
            } else {
                tree.ReplaceSubtree(f, fresh);
                EXPECT_EQ(tree.Bytes(f), 10u);
                EXPECT_EQ(tree.Bytes(root), 11u);
            }
        }
    }
}

// A copy that fails on its way leaves the tree as it was, and the same copy
// goes through afterwards.
TEST(NodeStoreReplaceSubtree, AFailedCopyChangesNothing)
{
    TNodeStore tree;
    const NodeId root = tree.Add(NoNode, "/r", 0, true);
    const NodeId f = tree.Add(root, "f", 0, true);
    tree.Add(f, "x", 3, false);
    tree.Add(root, "g", 4, false);
    TNodeStore fresh;
    const NodeId top = fresh.Add(NoNode, "/r/f", 0, true);
    const NodeId sub = fresh.Add(top, "sub", 0, true);
    fresh.Add(sub, "y", 7, false);
    fresh.Add(top, "z", 0, false);
    fresh.SetListingError(sub, EACCES);
    const std::string before = StoreText(tree, TTextOrder::FromTop);
    tree.FailAtRecordForTesting(tree.Count() + 2);
    EXPECT_THROW(tree.ReplaceSubtree(f, fresh), std::bad_alloc);
    EXPECT_EQ(StoreText(tree, TTextOrder::FromTop), before);
    EXPECT_EQ(tree.Count(), 4u);
    EXPECT_EQ(CheckFigures(tree), "");
    tree.FailAtRecordForTesting(SIZE_MAX);
    tree.ReplaceSubtree(f, fresh);
    EXPECT_EQ(tree.Bytes(root), 11u);
    EXPECT_EQ(tree.ListingError(tree.FirstChild(f)), EACCES);
    EXPECT_EQ(tree.DetachedCount(), 1u);
}

// The folder /r/f of: f holds the subfolder k (k/x, k/deep/y), the
// subfolder gone and the file old; and beside f the file g.
struct TKeptTree {
    TNodeStore tree;
    NodeId root, f, k, kx, deep, deepY, gone;
    TKeptTree()
    {
        root = tree.Add(NoNode, "/r", 0, true);
        f = tree.Add(root, "f", 0, true);
        tree.Add(root, "g", 4, false);
        k = tree.Add(f, "k", 0, true, true, false, 5000);
        gone = tree.Add(f, "gone", 0, true);
        tree.Add(f, "old", 30, false, false, false, 100);
        kx = tree.Add(k, "x", 7, false, false, false, 200);
        deep = tree.Add(k, "deep", 0, true);
        tree.Add(gone, "z", 9, false);
        deepY = tree.Add(deep, "y", 0, false);
    }
};

// f listed again: k listed empty and kept, gone gone, old grown, new/n new.
// `k` stands for k in the listing; its own figures are the old record's.
void RelistOfF(TNodeStore& fresh, NodeId& k)
{
    const NodeId top = fresh.Add(NoNode, "/r/f", 0, true);
    const NodeId n = fresh.Add(top, "new", 0, true);
    k = fresh.Add(top, "k", 0, true, true, false, 1);
    fresh.Add(top, "old", 50, false, false, false, 300);
    fresh.Add(n, "n", 2, false);
}

// A subfolder kept by a relist keeps its subtree where it is: its record
// moves to the folder's new run of children, every record below it keeps
// its id, and the figures are those of the same tree built afresh.
TEST(NodeStoreReplaceSubtree, KeptSubfoldersAreRelinkedNotCopied)
{
    TKeptTree t;
    NodeId standIn;
    TNodeStore fresh;
    RelistOfF(fresh, standIn);
    std::vector<NodeId> kept(fresh.Count(), NoNode);
    kept[standIn] = t.k;
    const std::size_t count = t.tree.Count();
    ASSERT_TRUE(t.tree.CanReplaceSubtree(t.f, fresh, kept));
    t.tree.ReplaceSubtree(t.f, fresh, kept);
    EXPECT_EQ(t.tree.Count(), count + fresh.Count() - 1) << "nothing below k copied";
    const NodeId movedK = t.tree.ChildAt(t.f, 1);
    EXPECT_EQ(t.tree.Name(movedK), "k");
    EXPECT_EQ(t.tree.FirstChild(movedK), t.kx);
    EXPECT_EQ(t.tree.Parent(t.kx), movedK);
    EXPECT_EQ(t.tree.Parent(t.deepY), t.deep);
    EXPECT_EQ(t.tree.NextSibling(t.kx), t.deep);
    EXPECT_EQ(t.tree.NextSibling(t.deep), NoNode);
    // The old k and f's other old descendants are left behind: k, gone, z, old.
    EXPECT_EQ(t.tree.DetachedCount(), 4u);
    EXPECT_EQ(t.tree.Nodes(t.root) + 1 + t.tree.DetachedCount(), t.tree.Count());
    // The kept folder's own time is the newest, now at its new record.
    EXPECT_EQ(t.tree.NewestTime(t.root), 5000);
    EXPECT_EQ(t.tree.NewestTime(movedK), 5000);

    TNodeStore expected;
    const NodeId root = expected.Add(NoNode, "/r", 0, true);
    const NodeId f = expected.Add(root, "f", 0, true);
    expected.Add(root, "g", 4, false);
    const NodeId n = expected.Add(f, "new", 0, true);
    const NodeId k = expected.Add(f, "k", 0, true, true, false, 5000);
    expected.Add(f, "old", 50, false, false, false, 300);
    expected.Add(n, "n", 2, false);
    expected.Add(k, "x", 7, false, false, false, 200);
    expected.Add(expected.Add(k, "deep", 0, true), "y", 0, false);
    EXPECT_EQ(StoreText(t.tree, TTextOrder::FromTop), StoreText(expected, TTextOrder::FromTop));

    // Relisted again, k moves again, and a change below it is put in place there.
    const NodeId oldMovedK = movedK;
    TNodeStore again;
    RelistOfF(again, standIn);
    kept.assign(again.Count(), NoNode);
    kept[standIn] = movedK;
    t.tree.ReplaceSubtree(t.f, again, kept);
    TNodeStore deepFresh;
    deepFresh.Add(deepFresh.Add(NoNode, "/r/f/k/deep", 0, true), "y2", 11, false, false, false, 9000);
    t.tree.ReplaceSubtree(t.deep, deepFresh);
    TNodeStore expectedAgain;
    {
        const NodeId r2 = expectedAgain.Add(NoNode, "/r", 0, true);
        const NodeId f2 = expectedAgain.Add(r2, "f", 0, true);
        expectedAgain.Add(r2, "g", 4, false);
        const NodeId n2 = expectedAgain.Add(f2, "new", 0, true);
        const NodeId k2 = expectedAgain.Add(f2, "k", 0, true, true, false, 5000);
        expectedAgain.Add(f2, "old", 50, false, false, false, 300);
        expectedAgain.Add(n2, "n", 2, false);
        expectedAgain.Add(k2, "x", 7, false, false, false, 200);
        expectedAgain.Add(expectedAgain.Add(k2, "deep", 0, true), "y2", 11, false, false, false, 9000);
    }
    EXPECT_NE(t.tree.ChildAt(t.f, 1), oldMovedK);
    EXPECT_EQ(t.tree.Parent(t.kx), t.tree.ChildAt(t.f, 1));
    EXPECT_EQ(StoreText(t.tree, TTextOrder::FromTop), StoreText(expectedAgain, TTextOrder::FromTop));
    EXPECT_EQ(t.tree.Nodes(t.root) + 1 + t.tree.DetachedCount(), t.tree.Count());
}

// What a relist may keep: an entered subfolder of the folder read whole, once,
// for a fresh child of the top listed empty. Anything else is refused with
// the tree as it was; a copy that fails on its way changes nothing either.
TEST(NodeStoreReplaceSubtree, KeptSubfoldersAreChecked)
{
    struct Case {
        const char* name;
        std::function<void(TKeptTree&, TNodeStore&, std::vector<NodeId>&, NodeId standIn)> spoil;
    };
    const std::vector<Case> cases{
        {"not a child of the folder", [](TKeptTree& t, TNodeStore&, std::vector<NodeId>& kept,
                                         NodeId standIn) { kept[standIn] = t.deep; }},
        {"a file", [](TKeptTree& t, TNodeStore&, std::vector<NodeId>& kept,
                      NodeId standIn) { kept[standIn] = t.kx; }},
        {"kept twice", [](TKeptTree& t, TNodeStore& fresh, std::vector<NodeId>& kept,
                          NodeId) {
             fresh.Add(fresh.FirstTopLevel(), "k2", 0, true);
             kept.push_back(t.k);
         }},
        {"for a stand-in with children", [](TKeptTree& t, TNodeStore&, std::vector<NodeId>& kept,
                                            NodeId) { kept[1] = t.gone; }},
        {"for a file", [](TKeptTree& t, TNodeStore&, std::vector<NodeId>& kept,
                          NodeId) { kept[3] = t.gone; }},
        {"one short", [](TKeptTree&, TNodeStore&, std::vector<NodeId>& kept, NodeId) { kept.pop_back(); }},
        {"not read whole", [](TKeptTree& t, TNodeStore&, std::vector<NodeId>&,
                              NodeId) { t.tree.SetListingError(t.k, EACCES); }},
        {"a stand-in not read whole", [](TKeptTree&, TNodeStore& fresh, std::vector<NodeId>&,
                                         NodeId standIn) { fresh.SetNotListed(standIn); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TKeptTree t;
        NodeId standIn;
        TNodeStore fresh;
        RelistOfF(fresh, standIn);
        std::vector<NodeId> kept(fresh.Count(), NoNode);
        kept[standIn] = t.k;
        c.spoil(t, fresh, kept, standIn);
        const std::string before = StoreText(t.tree, TTextOrder::FromTop);
        EXPECT_THROW((void)t.tree.CanReplaceSubtree(t.f, fresh, kept), std::invalid_argument);
        EXPECT_THROW(t.tree.ReplaceSubtree(t.f, fresh, kept), std::invalid_argument);
        EXPECT_EQ(StoreText(t.tree, TTextOrder::FromTop), before);
        EXPECT_EQ(t.tree.DetachedCount(), 0u);
    }
    for (std::size_t failAt = 0; failAt < 4; ++failAt) {
        SCOPED_TRACE("failing at the new record " + std::to_string(failAt));
        TKeptTree t;
        NodeId standIn;
        TNodeStore fresh;
    RelistOfF(fresh, standIn);
        std::vector<NodeId> kept(fresh.Count(), NoNode);
        kept[standIn] = t.k;
        const std::string before = StoreText(t.tree, TTextOrder::FromTop);
        t.tree.FailAtRecordForTesting(t.tree.Count() + failAt);
        EXPECT_THROW(t.tree.ReplaceSubtree(t.f, fresh, kept), std::bad_alloc);
        EXPECT_EQ(StoreText(t.tree, TTextOrder::FromTop), before);
        EXPECT_EQ(CheckFigures(t.tree), "");
        t.tree.FailAtRecordForTesting(SIZE_MAX);
        t.tree.ReplaceSubtree(t.f, fresh, kept);
        EXPECT_EQ(t.tree.Bytes(t.root), 4u + 7 + 50 + 2);
    }
}

// A kept subtree's bytes count in what the folder would sum: refused where
// the ancestors' sums would saturate, as for a fresh scan's.
TEST(NodeStoreReplaceSubtree, KeptBytesCountInTheRefusals)
{
    TNodeStore tree;
    const NodeId root = tree.Add(NoNode, "/r", 0, true);
    const NodeId f = tree.Add(root, "f", 0, true);
    const NodeId k = tree.Add(f, "k", 0, true);
    tree.Add(k, "big", SaturatedBytes / 2, false);
    tree.Add(f, "x", 1, false);
    TNodeStore fresh;
    const NodeId top = fresh.Add(NoNode, "/r/f", 0, true);
    fresh.Add(top, "k", 0, true);
    fresh.Add(top, "x", SaturatedBytes / 2 + 1, false);
    const std::vector<NodeId> kept{NoNode, k, NoNode};
    EXPECT_TRUE(tree.CanReplaceSubtree(f, fresh)) << "without k the sum fits";
    EXPECT_FALSE(tree.CanReplaceSubtree(f, fresh, kept));
    EXPECT_THROW(tree.ReplaceSubtree(f, fresh, kept), std::invalid_argument);
    EXPECT_EQ(tree.Bytes(root), SaturatedBytes / 2 + 1);
}

// Appended unsummed and rolled up at once, a store has the figures of the
// same records added one by one, saturated and empty ones included.
TEST(NodeStoreRollUpAll, GivesTheFiguresOfAdd)
{
    struct Record {
        NodeId parent;
        const char* name;
        std::uint64_t size;
        bool folder, empty, elsewhere;
    };
    const std::vector<Record> records{
        {NoNode, "/r", 4, true, false, false}, {0, "a", 0, true, false, false},   {0, "b", 8, true, false, false},
        {0, "huge", SaturatedBytes - 1, false, false, false}, {0, "zero", 0, false, true, false},
        {1, "c", 0, true, false, false},       {1, "x", 5, false, false, false},   {2, "sparse", 0, false, false, false},
        {2, "link", 0, false, true, true},     {5, "d", 0, true, false, false},    {5, "e", 3, false, true, false}};
    TNodeStore added;
    TNodeStore summed;
    for (const Record& r : records) {
        added.Add(r.parent, r.name, r.size, r.folder, r.empty, r.elsewhere);
        summed.AppendUnsummed(r.parent, r.name, r.size, r.folder, r.empty, r.elsewhere);
    }
    summed.RollUpAll();
    EXPECT_EQ(StoreText(summed, TTextOrder::ById), StoreText(added, TTextOrder::ById));
    EXPECT_EQ(test::CheckFigures(summed), "");
    EXPECT_TRUE(summed.BytesSaturated(0));
    EXPECT_THROW(summed.AppendUnsummed(NoNode, "/again", 0, true, false, false), std::invalid_argument);
}

// The tree the window keeps: Swap leaves each store where it is with the
// other's records, and ids of before are of another generation.
TEST(NodeStoreSwap, ExchangesRecordsAndStartsNewGenerations)
{
    TNodeStore a;
    TNodeStore b;
    a.Add(a.Add(NoNode, "/a", 0, true), "one", 1, false);
    const NodeId broot = b.Add(NoNode, "/b", 0, true);
    b.Add(broot, "two", 2, false);
    b.Add(broot, "three", 3, false);
    b.SetNotEntered(broot, TNotEntered::OtherFileSystem);
    const std::string before = StoreText(b, TTextOrder::ById);
    const std::uint64_t ga = a.Generation();
    const std::uint64_t gb = b.Generation();
    a.Swap(b);
    EXPECT_EQ(StoreText(a, TTextOrder::ById), before);
    EXPECT_EQ(b.Count(), 2u);
    EXPECT_EQ(b.Name(1), "one");
    EXPECT_NE(a.Generation(), ga);
    EXPECT_NE(b.Generation(), gb);
    // Both go on growing as before.
    a.Add(0, "four", 4, false);
    EXPECT_EQ(a.Bytes(0), 9u);
    EXPECT_EQ(test::CheckFigures(a), "");
}

// Readers of the names on other threads (a scan's listing threads) are
// stopped by a Clear or a Swap of either store while every record is still
// there, once; a refreshed subtree leaves every record's name and parent,
// and them reading.
TEST(NodeStoreReaders, StoppedByClearAndSwapBeforeAnyRecordGoes)
{
    struct TReaders final : TStoreReaders {
        const TNodeStore* store = nullptr;
        std::vector<std::string> seenAtStop;  // the first record's path, when stopped
        void StopReading() noexcept override { seenAtStop.push_back(store->Path(0)); }
    };
    auto filled = [](TNodeStore& store) { store.Add(store.Add(NoNode, "/top", 0, true), "sub", 0, true); };
    const std::function<void(TNodeStore& read, TNodeStore& other)> changes[] = {
        [](TNodeStore& read, TNodeStore&) { read.Clear(); },
        [](TNodeStore& read, TNodeStore& other) { read.Swap(other); },
        [](TNodeStore& read, TNodeStore& other) { other.Swap(read); },
    };
    for (std::size_t c = 0; c < std::size(changes); ++c) {
        SCOPED_TRACE("change " + std::to_string(c));
        TNodeStore read, other;
        filled(read);
        other.Add(NoNode, "/other", 0, true);
        TReaders readers;
        readers.store = &read;
        read.SetReaders(&readers);
        TNodeStore fresh;
        fresh.Add(fresh.Add(NoNode, "/top/sub", 0, true), "new", 3, false);
        read.ReplaceSubtree(1, fresh);
        EXPECT_TRUE(readers.seenAtStop.empty());
        EXPECT_EQ(read.Readers(), &readers);
        changes[c](read, other);
        EXPECT_EQ(readers.seenAtStop, std::vector<std::string>{"/top"});
        EXPECT_EQ(read.Readers(), nullptr);
        read.Clear();
        EXPECT_EQ(readers.seenAtStop.size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, NodeStoreRandom, ::testing::Values(1u, 2u, 3u, 20240601u));

}  // namespace
}  // namespace kelvast
