/*
 * Tests a layout that turns a TNodeStore tree into ring segments, where each segment's angle is
 * proportional to its bytes, and checks hit testing, painting and label placement on top of it.
 * Each test builds a tree, calls Layout with a pixel size, and then reads Segments, the per-depth
 * index ranges from RingBegin and RingEnd, and the radii. Segment 0 is the root, at the centre;
 * each deeper ring holds the entries of the ring inside it. Entries too thin to see are merged
 * into one Remainder segment per folder. PlaceLabels works on the current layout, and calling
 * Layout again drops its labels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/NodeStore.h"
#include "analysis/Rings.h"

namespace kelvast {
namespace {

using Kind = TRingSegment::Kind;
// Angles are in radians, and the root segment spans exactly 0 to FullTurn.
constexpr double FullTurn = 2 * std::numbers::pi;

// R: big.iso, docs/{7 pdfs}, src/{deep/{5 objects, empty}, 12 sources},
// song.mp3, an empty folder, and many tiny files that must share R's
// remaining angle.
struct TRingTree {
    TNodeStore store;
    // Folders kept so tests can check depths and lay out subtrees.
    NodeId root, docs, src, deep;
    TRingTree()
    {
        // Folders are added with 0 bytes; the tests take a folder's size from store.Bytes, which
        // they treat as including its entries.
        root = store.Add(NoNode, "R", 0, true);
        store.Add(root, "big.iso", 400000, false);
        docs = store.Add(root, "docs", 0, true);
        src = store.Add(root, "src", 0, true);
        store.Add(root, "song.mp3", 150000, false);
        store.Add(root, "nothing", 0, true);
        for (int i = 0; i < 7; ++i)
            store.Add(docs, "d" + std::to_string(i) + ".pdf", 20000 + 7000 * i, false);
        deep = store.Add(src, "deep", 0, true);
        for (int i = 0; i < 12; ++i)
            store.Add(src, "s" + std::to_string(i) + ".cpp", 3000 + 1000 * i, false);
        for (int i = 0; i < 5; ++i)
            store.Add(deep, "x" + std::to_string(i) + ".o", 9000 * (i + 1), false);
        // A zero-byte file is never visible under the rule in the third test.
        store.Add(deep, "empty", 0, false);
        // Each tiny file is 1 byte of the tree's 1074300, about 0.0006 px of arc at a 100 px
        // radius, so none can be drawn on its own.
        for (int i = 0; i < 300; ++i)
            store.Add(root, "tiny" + std::to_string(i), 1, false);
    }
};

// An entry's depth below `top`, or -1 when it is not below it.
int depthBelow(const TNodeStore& store, NodeId node, NodeId top)
{
    // Counts parent steps: x0.o reaches R in 3 steps (deep, src, R). A chain that ends at NoNode
    // gives -1.
    int depth = 0;
    for (; node != NoNode && node != top; node = store.Parent(node))
        ++depth;
    return node == top ? depth : -1;
}

TEST(Rings, AnglesAreProportionalToBytesWithinAPixelAlongTheOuterRing)
{
    TRingTree t;
    // The last size is small and odd, so rounding matters more there.
    for (const auto& [width, height] : {std::pair{800, 600}, {300, 900}, {97, 61}}) {
        TRingsLayout layout;
        layout.Layout(t.store, t.root, width, height);
        ASSERT_FALSE(layout.Segments().empty());
        // Compared at the outermost radius, where an angle error shows up as the most pixels.
        const double outer = layout.OuterRadius(layout.Rings());
        const double total = static_cast<double>(t.store.Bytes(t.root));
        // What the remainders stand for: their folder's Bytes less its entries drawn apart.
        std::map<NodeId, double> apart;
        // Adds up the bytes of entries drawn in their own segments, grouped by folder. Depth 0 is
        // skipped because the root has no parent.
        for (const TRingSegment& s : layout.Segments())
            if (s.kind != Kind::Remainder && s.depth > 0)
                apart[t.store.Parent(s.node)] += static_cast<double>(t.store.Bytes(s.node));
        for (const TRingSegment& s : layout.Segments()) {
            // A Remainder's node is the folder itself. It stands for that folder's bytes minus its
            // drawn entries, e.g. R's remainder holds about the 300 tiny bytes.
            const double bytes = s.kind == Kind::Remainder
                                     ? static_cast<double>(t.store.Bytes(s.node)) - apart[s.node]
                                     : static_cast<double>(t.store.Bytes(s.node));
            EXPECT_NEAR(bytes / total * FullTurn * outer, (s.a1 - s.a0) * outer, 1.0)
                << t.store.Name(s.node) << " at " << width << "x" << height;
        }
    }
}

TEST(Rings, RingsAreNestedAndDisjointAndEachFolderIsCoveredByItsEntries)
{
    TRingTree t;
    TRingsLayout layout;
    layout.Layout(t.store, t.root, 640, 480);
    const std::vector<TRingSegment>& segments = layout.Segments();
    // Ring 1 is R's entries, ring 2 is the entries of docs and src, and ring 3 is deep's. The
    // empty folder "nothing" adds no ring.
    ASSERT_EQ(3u, layout.Rings());  // R's entries, theirs, deep's
    ASSERT_EQ(t.root, segments[0].node);
    EXPECT_EQ(0u, segments[0].depth);
    EXPECT_EQ(0.0, segments[0].a0);
    EXPECT_EQ(FullTurn, segments[0].a1);
    for (unsigned depth = 0; depth <= layout.Rings(); ++depth) {
        ASSERT_LT(layout.RingBegin(depth), layout.RingEnd(depth)) << "ring " << depth;
        // Each ring clockwise, no two segments overlapping.
        for (std::size_t i = layout.RingBegin(depth); i < layout.RingEnd(depth); ++i) {
            EXPECT_EQ(depth, segments[i].depth);
            EXPECT_LT(segments[i].a0, segments[i].a1);
            if (i + 1 < layout.RingEnd(depth)) {
                // Touching ends are allowed, but overlaps are not.
                EXPECT_LE(segments[i].a1, segments[i + 1].a0);
            }
        }
    }
    // Ring ranges follow each other in order of depth and use up the whole segment list.
    EXPECT_EQ(segments.size(), layout.RingEnd(layout.Rings()));
    // Each folder's entries (and its remainder) lie within its angles and
    // cover them with no gap.
    for (std::size_t p = 0; p < segments.size(); ++p) {
        const TRingSegment& parent = segments[p];
        double covered = 0, next = parent.a0;
        for (std::size_t i = layout.RingBegin(parent.depth + 1u); i < layout.RingEnd(parent.depth + 1u); ++i) {
            const TRingSegment& s = segments[i];
            // A Remainder belongs to the folder it names. Any other segment belongs to its parent.
            const NodeId owner = s.kind == Kind::Remainder ? s.node : t.store.Parent(s.node);
            if (owner != parent.node)
                continue;
            EXPECT_LE(parent.a0, s.a0);
            EXPECT_LE(s.a1, parent.a1);
            EXPECT_DOUBLE_EQ(next, s.a0) << t.store.Name(s.node);
            next = s.a1;
            covered += s.a1 - s.a0;
        }
        // Only segments with entries drawn beneath them are checked. Files and the last ring cover
        // nothing.
        if (covered > 0) {
            EXPECT_EQ(Kind::Folder, parent.kind);
            EXPECT_DOUBLE_EQ(parent.a1, next) << t.store.Name(parent.node);
        }
    }
}

TEST(Rings, EveryEntryThickEnoughToSeeIsDrawnAndTheThinOnesShareTheirFolder)
{
    TRingTree t;
    TRingsLayout layout;
    layout.Layout(t.store, t.root, 640, 480);
    std::map<NodeId, const TRingSegment*> drawn;
    std::map<NodeId, int> remainders;
    for (const TRingSegment& s : layout.Segments()) {
        if (s.kind == Kind::Remainder) {
            ++remainders[s.node];
        } else {
            // emplace fails on a second segment for the same node.
            EXPECT_TRUE(drawn.emplace(s.node, &s).second) << "drawn twice: " << t.store.Name(s.node);
        }
    }
    // An entry holding bytes is visible when it is at least a pixel wide on
    // its ring's outer edge, within the rings, and its folder is drawn.
    const double total = static_cast<double>(t.store.Bytes(t.root));
    // Assumes node ids are consecutive from the root, as the constructor's Add calls make them.
    for (NodeId n = t.root + 1; t.store.Contains(n); ++n) {
        const int depth = depthBelow(t.store, n, t.root);
        // The arc is measured on the outer edge of the entry's own ring.
        const double arc = static_cast<double>(t.store.Bytes(n)) / total * FullTurn *
                           layout.OuterRadius(static_cast<unsigned>(depth));
        const bool visible = t.store.Bytes(n) > 0 && depth <= static_cast<int>(layout.Rings()) && arc >= 1.0 &&
                             drawn.count(t.store.Parent(n));
        EXPECT_EQ(visible, drawn.count(n) == 1) << t.store.Name(n);
        if (drawn.count(n)) {
            EXPECT_EQ(static_cast<unsigned>(depth), drawn[n]->depth);
        }
    }
    // The 300 tiny files, together, in one segment of R's.
    EXPECT_EQ(1, remainders[t.root]);
    // Only R has a Remainder. The zero-byte "empty" in deep is dropped without making one.
    EXPECT_EQ(1u, remainders.size());
}

TEST(Rings, HitTestsFindTheSegmentUnderAPoint)
{
    TRingTree t;
    TRingsLayout layout;
    layout.Layout(t.store, t.root, 500, 400);
    const double cx = layout.CentreX(), cy = layout.CentreY();
    EXPECT_EQ(0u, layout.SegmentAt(cx, cy));
    // The centre disc still reaches 0.9 ring widths out.
    EXPECT_EQ(0u, layout.SegmentAt(cx + 0.9 * layout.RingWidth(), cy));
    for (std::size_t i = 1; i < layout.Segments().size(); ++i) {
        const TRingSegment& s = layout.Segments()[i];
        const double middle = (s.a0 + s.a1) / 2;
        const double r = (layout.InnerRadius(s.depth) + layout.OuterRadius(s.depth)) / 2;
        // Screen y grows downward, so sin and cos here put angle 0 at twelve o'clock, with angles
        // growing clockwise.
        EXPECT_EQ(i, layout.SegmentAt(cx + r * std::sin(middle), cy - r * std::cos(middle))) << t.store.Name(s.node);
        // Just outside a file, where no ring goes on: nothing.
        if (s.kind == Kind::File && s.depth == 1) {
            // Half a ring past a depth-1 file, no deeper segment can be under it.
            const double beyond = layout.OuterRadius(1) + layout.RingWidth() / 2;
            EXPECT_EQ(SIZE_MAX, layout.SegmentAt(cx + beyond * std::sin(middle), cy - beyond * std::cos(middle)));
        }
    }
    const double outside = layout.OuterRadius(layout.Rings()) + 1;
    EXPECT_EQ(SIZE_MAX, layout.SegmentAt(cx, cy - outside));
    EXPECT_EQ(SIZE_MAX, layout.SegmentAt(0, 0));
    // Twelve o'clock is where the largest entry starts.
    const std::size_t top = layout.SegmentAt(cx + 0.5, cy - 1.5 * layout.RingWidth());
    ASSERT_NE(SIZE_MAX, top);
    EXPECT_EQ("big.iso", t.store.Name(layout.Segments()[top].node));
}

TEST(Rings, DepthIsBoundedAndShallowTreesGetWiderRings)
{
    TNodeStore store;
    const NodeId root = store.Add(NoNode, "chain", 0, true);
    NodeId folder = root;
    for (int i = 0; i < 20; ++i)
        folder = store.Add(folder, "level" + std::to_string(i), 0, true);
    store.Add(folder, "leaf", 1000, false);
    TRingsLayout layout;
    layout.Layout(store, root, 400, 400);
    EXPECT_EQ(TRingsLayout::DefaultMaxRings, layout.Rings());
    for (const TRingSegment& s : layout.Segments())
        EXPECT_LE(s.depth, TRingsLayout::DefaultMaxRings);
    layout.Layout(store, root, 400, 400, 3);
    EXPECT_EQ(3u, layout.Rings());
    // The root plus one folder on each of the three rings.
    EXPECT_EQ(4u, layout.Segments().size());

    TNodeStore flat;
    const NodeId top = flat.Add(NoNode, "flat", 0, true);
    flat.Add(top, "a", 10, false);
    flat.Add(top, "b", 30, false);
    layout.Layout(flat, top, 400, 300);
    EXPECT_EQ(1u, layout.Rings());
    // With a single ring it takes the whole radius: half of 300 px, less a 2 px margin.
    EXPECT_DOUBLE_EQ(150.0 - 2.0, layout.OuterRadius(1));

    // A file, and what holds no bytes.
    layout.Layout(flat, top + 2, 400, 300);
    ASSERT_EQ(1u, layout.Segments().size());
    EXPECT_EQ(Kind::File, layout.Segments()[0].kind);
    EXPECT_EQ(0u, layout.Rings());
    const NodeId none = flat.Add(top, "none", 0, true);
    // A folder with no bytes, and NoNode, both leave no segments, and hit tests then find nothing.
    layout.Layout(flat, none, 400, 300);
    EXPECT_TRUE(layout.Segments().empty());
    EXPECT_EQ(SIZE_MAX, layout.SegmentAt(200, 150));
    layout.Layout(flat, NoNode, 400, 300);
    EXPECT_TRUE(layout.Segments().empty());
}

// Sums past 2^64 saturate: the angles still run clockwise within the turn.
TEST(Rings, SaturatedBytesKeepTheAnglesInOrder)
{
    TNodeStore store;
    const NodeId root = store.Add(NoNode, "huge", 0, true);
    for (int i = 0; i < 5; ++i)
        store.Add(root, "f" + std::to_string(i), SaturatedBytes / 3 - static_cast<std::uint64_t>(i), false);
    ASSERT_TRUE(store.BytesSaturated(root));
    TRingsLayout layout;
    layout.Layout(store, root, 400, 400);
    ASSERT_EQ(1u, layout.Rings());
    double previous = 0;
    for (std::size_t i = layout.RingBegin(1); i < layout.RingEnd(1); ++i) {
        const TRingSegment& s = layout.Segments()[i];
        EXPECT_LE(previous, s.a0);
        // Equal ends are allowed here, unlike in the other tests.
        EXPECT_LE(s.a0, s.a1);
        EXPECT_LE(s.a1, FullTurn);
        previous = s.a1;
    }
    // However the sizes saturate, the last segment still closes the turn exactly.
    EXPECT_EQ(FullTurn, previous);
}

TEST(Rings, PaintFillsEachSegmentWithItsColourAndLeavesTheRestAlone)
{
    TRingTree t;
    TRingsLayout layout;
    const int width = 300, height = 200;
    layout.Layout(t.store, t.root, width, height);
    // The sentinel shows which pixels PaintRings leaves untouched.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height, 0x12345678u);
    // Files green, folders blue, remainders red, the centre all three.
    PaintRings(layout, pixels.data(), width, [](const TRingSegment& s) -> std::uint32_t {
        // The centre is grey 0xc0c0c0, with all three channels equal.
        return s.depth == 0 ? 0xc0c0c0 : s.kind == Kind::File ? 0x00c000 : s.kind == Kind::Folder ? 0x0000c0 : 0xc00000;
    });
    auto at = [&](double x, double y) {
        return pixels[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)];
    };
    EXPECT_EQ(0x12345678u, at(0, 0));
    EXPECT_EQ(0x12345678u, at(width - 1, height / 2));
    const std::uint32_t centre = at(layout.CentreX(), layout.CentreY());
    EXPECT_EQ(centre >> 16 & 0xff, centre & 0xff);
    EXPECT_GT(centre & 0xff, 0x80u);
    for (std::size_t i = 1; i < layout.Segments().size(); ++i) {
        const TRingSegment& s = layout.Segments()[i];
        const double r = (layout.InnerRadius(s.depth) + layout.OuterRadius(s.depth)) / 2;
        // Segments under 4 px wide at their middle radius are skipped, so the sampled pixel is
        // well inside.
        if ((s.a1 - s.a0) * r < 4)
            continue;
        const double middle = (s.a0 + s.a1) / 2;
        const std::uint32_t p = at(layout.CentreX() + r * std::sin(middle), layout.CentreY() - r * std::cos(middle));
        // Picks the byte of the expected channel: blue at 0, green at 8, red at 16.
        const unsigned shift = s.kind == Kind::File ? 8 : s.kind == Kind::Folder ? 0 : 16;
        EXPECT_GT(p >> shift & 0xff, 0x80u) << t.store.Name(s.node);
        // A painted pixel has full alpha and only its own channel set.
        EXPECT_EQ(0xff000000u | (p & (0xffu << shift)), p) << t.store.Name(s.node);
    }
}

TEST(Rings, LabelsOnlyWhereTheyFitInsideTheirSegmentNoneOverlapping)
{
    TRingTree t;
    for (const auto& [width, height, labelHeight, minWidth] :
         {std::tuple{800, 600, 15, 36}, {1600, 900, 17, 42}, {300, 900, 15, 36}, {640, 480, 30, 60}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " " + std::to_string(labelHeight));
        TRingsLayout layout;
        layout.Layout(t.store, t.root, width, height);
        layout.PlaceLabels(labelHeight, minWidth);
        const std::vector<TRingLabel>& labels = layout.Labels();
        std::vector<bool> named(layout.Segments().size());
        for (std::size_t i = 0; i < labels.size(); ++i) {
            const TRingLabel& l = labels[i];
            ASSERT_LT(l.segment, layout.Segments().size());
            EXPECT_FALSE(named[l.segment]);
            named[l.segment] = true;
            EXPECT_NE(Kind::Remainder, layout.Segments()[l.segment].kind);
            // Each label is exactly labelHeight tall and at least minWidth wide.
            EXPECT_EQ(labelHeight, l.y1 - l.y0);
            EXPECT_GE(l.x1 - l.x0, minWidth);
            EXPECT_TRUE(l.x0 >= 0 && l.y0 >= 0 && l.x1 <= width && l.y1 <= height);
            // Every pixel of the box, its corners' too, is its segment's.
            for (int y = l.y0; y <= l.y1; ++y)
                for (int x = l.x0; x <= l.x1; ++x) {
                    // Edge and corner samples are moved 0.01 px inside the box, so every border
                    // pixel is tested just within it.
                    const double px = std::min<double>(std::max<double>(x, l.x0 + 0.01), l.x1 - 0.01),
                                 py = std::min<double>(std::max<double>(y, l.y0 + 0.01), l.y1 - 0.01);
                    ASSERT_EQ(l.segment, layout.SegmentAt(px, py)) << t.store.Name(layout.Segments()[l.segment].node);
                }
            for (std::size_t j = 0; j < i; ++j) {
                const TRingLabel& o = labels[j];
                // Boxes may touch edges but never overlap.
                EXPECT_TRUE(l.x1 <= o.x0 || o.x1 <= l.x0 || l.y1 <= o.y0 || o.y1 <= l.y0);
            }
        }
        // The centre and the largest entries carry their names where the rings are thick enough.
        if (layout.RingWidth() >= 3 * labelHeight) {
            EXPECT_TRUE(named[0]);
            for (std::size_t i = layout.RingBegin(1); i < layout.RingEnd(1); ++i) {
                const TRingSegment& s = layout.Segments()[i];
                const double arc = (s.a1 - s.a0) * (layout.InnerRadius(1) + 1);
                // Entries are required to carry a name when their arc just inside the ring is over
                // four minimum widths and their angle is under an eighth of a turn.
                if (s.kind != Kind::Remainder && arc > 4 * minWidth && s.a1 - s.a0 < std::numbers::pi / 4) {
                    EXPECT_TRUE(named[i]) << t.store.Name(s.node);
                }
            }
        }
        // Thinner rings than a line of text hold no names.
        layout.PlaceLabels(static_cast<int>(layout.RingWidth()), minWidth);
        EXPECT_TRUE(layout.Labels().empty());
    }
    // Laid out again, the names go with the old segments.
    TRingsLayout layout;
    layout.Layout(t.store, t.root, 800, 600);
    layout.PlaceLabels(15, 36);
    EXPECT_FALSE(layout.Labels().empty());
    layout.Layout(t.store, t.docs, 800, 600);
    // The new layout of docs starts with no labels until PlaceLabels is called again.
    EXPECT_TRUE(layout.Labels().empty());
}

}  // namespace
}  // namespace kelvast
