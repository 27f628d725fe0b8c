// The one way a scan's and a saved scan's listings become records.

#include <gtest/gtest.h>

#include <cerrno>

#include "analysis/TreeBuilder.h"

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

}  // namespace
}  // namespace kelvast
