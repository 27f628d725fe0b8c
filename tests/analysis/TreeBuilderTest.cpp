// The one way a scan's and a saved scan's listings become records.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "analysis/TreeBuilder.h"
#include "StoreCheck.h"

namespace kelvast {
namespace {

TEST(TreeBuilder, FolderMarksOwnBytesAndListingError)
{
    TNodeStore tree;
    TTreeBuilder builder(tree, false);
    const NodeId root = builder.AddRoot("/r");
    TFolderListing listing;
    listing.Add("sub", true, 4096, true);
    listing.Add("mnt", true, 0, true);
    listing.Add("f", false, 10);
    listing.SetOwnBytes(4096);
    listing.SetError(EACCES);
    const NodeId first = builder.AddListing(root, listing);
    EXPECT_EQ(first, root + 1);
    EXPECT_EQ(tree.Name(first), "sub");
    EXPECT_EQ(tree.Name(first + 2), "f");
    EXPECT_EQ(tree.Bytes(root), 4096u + 4096u + 10u);
    EXPECT_EQ(tree.ListingError(root), EACCES);

    listing.Clear();
    builder.AddListing(first, listing);
    listing.SetNotEntered(TNotEntered::OtherFileSystem);
    builder.AddListing(first + 1, listing);
    EXPECT_EQ(tree.NotEntered(first), TNotEntered::No);
    EXPECT_EQ(tree.NotEntered(first + 1), TNotEntered::OtherFileSystem);
    EXPECT_EQ(tree.ListingError(first), 0);
}

// A file's identity met again, in this folder or a later one, counts
// nothing there; with linksOnce off every name counts.
TEST(TreeBuilder, LinksCountOnceAtTheirFirstNameInRecordOrder)
{
    for (const bool linksOnce : {false, true}) {
        SCOPED_TRACE(linksOnce);
        TNodeStore tree;
        TTreeBuilder builder(tree, linksOnce);
        const NodeId root = builder.AddRoot("/r");
        TFolderListing listing;
        listing.Add("d", true, 0, true);
        listing.Add("a", false, 7);
        listing.Add("b", false, 7);
        listing.Add("other device", false, 7);
        listing.AddLinkedFile({0, 1, 5});
        listing.AddLinkedFile({1, 1, 5});
        listing.AddLinkedFile({2, 2, 5});
        const NodeId d = builder.AddListing(root, listing);
        listing.Clear();
        listing.Add("c", false, 7);
        listing.AddLinkedFile({0, 1, 5});
        builder.AddListing(d, listing);

        EXPECT_FALSE(tree.CountedElsewhere(d + 1));
        EXPECT_EQ(tree.CountedElsewhere(d + 2), linksOnce);
        EXPECT_FALSE(tree.CountedElsewhere(d + 3));
        EXPECT_EQ(tree.CountedElsewhere(d + 4), linksOnce);
        EXPECT_EQ(tree.Bytes(root), linksOnce ? 14u : 28u);
        EXPECT_EQ(tree.Bytes(d), linksOnce ? 0u : 7u);
    }
}

// A big folder's listing goes into the store a slice at a time: the records,
// their figures, their times (far ones too, looked up across slices) and
// the folder's newest are those of one record at a time, with linked names
// counted once; the listing's counts and marks stay for the scan to report.
TEST(TreeBuilder, BigListingGivesTheRecordsOfOneRecordAtATime)
{
    constexpr int Files = 30000;  // several slices
    TNodeStore tree;
    TTreeBuilder builder(tree, true);
    const NodeId root = builder.AddRoot("/r");
    TNodeStore expected;
    const NodeId expectedRoot = expected.Add(NoNode, "/r", 0, true);
    TFolderListing listing;
    std::vector<std::int64_t> times;
    for (int i = 0; i < 3; ++i) {
        listing.Add("d" + std::to_string(i), true, 0, true, 1000 + i);
        times.push_back(1000 + i);
    }
    for (int i = 0; i < Files; ++i) {
        // Ties for the newest in different slices, far times in several.
        const std::int64_t modified = i % 9000 == 7 ? std::int64_t{1} << 40 : i % 5000 == 3 ? -5 : 2000 + i % 4000;
        listing.Add("file" + std::to_string(i), false, static_cast<std::uint64_t>(i % 3), i % 3 == 0, modified);
        times.push_back(modified);
    }
    listing.AddLinkedFile({5, 1, 77});
    listing.AddLinkedFile({Files - 2, 1, 77});
    listing.AddSizeError(Files - 1, EACCES);
    const NodeId first = builder.AddListing(root, listing);
    EXPECT_EQ(first, root + 1);
    EXPECT_EQ(listing.Size(), std::size_t{3 + Files});
    ASSERT_EQ(listing.SizeErrors().size(), 1u);
    EXPECT_EQ(listing.SizeErrors()[0].file, std::size_t{Files - 1});

    for (int i = 0; i < 3; ++i)
        expected.Add(expectedRoot, "d" + std::to_string(i), 0, true, true, false, times[static_cast<std::size_t>(i)]);
    for (int i = 0; i < Files; ++i)
        expected.Add(expectedRoot, "file" + std::to_string(i), i == Files - 2 ? 0 : static_cast<std::uint64_t>(i % 3),
                     false, i % 3 == 0, i == Files - 2, times[static_cast<std::size_t>(3 + i)]);
    EXPECT_EQ(test::StoreText(tree, test::TTextOrder::ById), test::StoreText(expected, test::TTextOrder::ById));
    EXPECT_EQ(test::CheckFigures(tree), "");
}

}  // namespace
}  // namespace kelvast
