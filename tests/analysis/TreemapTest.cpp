/*
 * Tests the treemap layout, hit testing and painting against stores built in memory. Each test
 * fills a TNodeStore, calls TTreemapLayout::Layout with a root and a pixel size, and then checks
 * the tile list. The tests read that list depth first: a folder's Frame tile comes before the
 * tiles inside it and, when labels are on, its Header follows the Frame directly. Most checks
 * compare a tile's pixel area with its node's share of the root's weight, allowing one pixel per
 * edge for rounding. expectCoveredOnce is the shared check that the non-frame tiles fill the whole
 * area without gaps or overlaps.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/FileTypes.h"
#include "analysis/NodeStore.h"
#include "analysis/Treemap.h"

namespace kelvast {
namespace {

using Kind = TTreemapTile::Kind;

// R: big.jpg, docs/{...}, src/{deep/{...}, ...}, and many tiny files that
// must share their folder's remaining area.
struct TMapTree {
    TNodeStore store;
    NodeId root;
    // Assuming a folder's bytes are the sum of its files, the root holds 1,074,300 bytes: big.jpg
    // 400,000, docs 287,000, src 237,000 (deep's 135,000 included), song.mp3 150,000 and 300
    // one-byte files.
    TMapTree()
    {
        root = store.Add(NoNode, "R", 0, true);
        store.Add(root, "big.jpg", 400000, false);
        const NodeId docs = store.Add(root, "docs", 0, true);
        const NodeId src = store.Add(root, "src", 0, true);
        store.Add(root, "song.mp3", 150000, false);
        for (int i = 0; i < 7; ++i)
            store.Add(docs, "d" + std::to_string(i) + ".pdf", 20000 + 7000 * i, false);
        const NodeId deep = store.Add(src, "deep", 0, true);
        for (int i = 0; i < 12; ++i)
            store.Add(src, "s" + std::to_string(i) + ".cpp", 3000 + 1000 * i, false);
        for (int i = 0; i < 5; ++i)
            store.Add(deep, "x" + std::to_string(i) + ".o", 9000 * (i + 1), false);
        // A zero-byte file has an area below one pixel, so it must get no tile.
        store.Add(deep, "empty", 0, false);
        // Each tiny file is one byte, under one pixel even at 1200 by 700, so they can show only
        // through their folder's remainder tile.
        for (int i = 0; i < 300; ++i)
            store.Add(root, "tiny" + std::to_string(i), 1, false);
    }
};

// The painted tiles cover every pixel exactly once.
void expectCoveredOnce(const TTreemapLayout& layout)
{
    // One counter per pixel, row by row.
    std::vector<int> cover(static_cast<std::size_t>(layout.Width()) * static_cast<std::size_t>(layout.Height()));
    for (const TTreemapTile& t : layout.Tiles()) {
        // The bounds are asserted first so the counting below never indexes outside cover.
        ASSERT_LE(0, t.x0);
        ASSERT_LE(0, t.y0);
        ASSERT_LE(t.x1, layout.Width());
        ASSERT_LE(t.y1, layout.Height());
        // Frames are skipped because the tiles inside them cover their area. Files, headers and
        // remainders all count.
        if (t.TileKind() == Kind::Frame)
            continue;
        for (int y = t.y0; y < t.y1; ++y)
            for (int x = t.x0; x < t.x1; ++x)
                ++cover[static_cast<std::size_t>(y) * static_cast<std::size_t>(layout.Width()) + static_cast<std::size_t>(x)];
    }
    for (std::size_t i = 0; i < cover.size(); ++i)
        ASSERT_EQ(1, cover[i]) << "pixel " << i % static_cast<std::size_t>(layout.Width()) << ","
                               << i / static_cast<std::size_t>(layout.Width());
}

TEST(Treemap, TilesAreProportionalNestedAndDisjoint)
{
    TMapTree t;
    struct Case {
        int width, height;
    };
    // A wide area, a tall one, an ordinary one and a small one with odd sides.
    for (const Case c : {Case{1200, 700}, Case{300, 900}, Case{640, 480}, Case{97, 41}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        TTreemapLayout layout;
        layout.Layout(t.store, t.root, c.width, c.height);
        const auto& tiles = layout.Tiles();
        ASSERT_FALSE(tiles.empty());
        // The first tile must be the root's frame, filling the whole area.
        EXPECT_EQ(t.root, tiles[0].Node());
        EXPECT_EQ(Kind::Frame, tiles[0].TileKind());
        EXPECT_EQ(0, tiles[0].x0);
        EXPECT_EQ(c.width, tiles[0].x1);
        EXPECT_EQ(c.height, tiles[0].y1);
        expectCoveredOnce(layout);

        // At 1200 by 700 this is 840000 / 1074300, about 0.78 pixels per byte.
        const double pixelsPerByte = double(c.width) * c.height / double(t.store.Bytes(t.root));
        // frames[d] is the latest frame at depth d, so a tile at depth d belongs inside frames[d -
        // 1] when the list is depth first.
        std::vector<const TTreemapTile*> frames;  // the latest frame at each depth
        std::vector<NodeId> files;
        for (const TTreemapTile& tile : tiles) {
            const unsigned d = tile.Depth();
            if (d > 0) {
                // Inside its folder's frame, and that frame is its folder's.
                ASSERT_LE(d, frames.size());
                const TTreemapTile& frame = *frames[d - 1];
                EXPECT_TRUE(tile.x0 >= frame.x0 && tile.x1 <= frame.x1 && tile.y0 >= frame.y0 && tile.y1 <= frame.y1);
                // A remainder tile may carry its own folder's node, and then its enclosing frame
                // is that folder. Any other tile's frame is its node's parent.
                const NodeId folder = tile.TileKind() == Kind::Remainder && t.store.IsFolder(tile.Node()) &&
                                              tile.Node() == frame.Node()
                                          ? tile.Node()
                                          : t.store.Parent(tile.Node());
                EXPECT_EQ(frame.Node(), folder);
            }
            if (tile.TileKind() == Kind::Frame) {
                frames.resize(d + 1);
                frames[d] = &tile;
            }
            if (tile.TileKind() == Kind::File) {
                files.push_back(tile.Node());
                // Within one pixel per edge of its exact share.
                const double want = double(t.store.Bytes(tile.Node())) * pixelsPerByte;
                const double w = tile.x1 - tile.x0, h = tile.y1 - tile.y0;
                // Rounding each edge to whole pixels can shift the area by about one pixel per
                // unit of edge, hence w + h + 1.
                EXPECT_LE(std::abs(w * h - want), w + h + 1) << t.store.Name(tile.Node());
            }
        }
        // Every file big enough to see is there once; the tiny ones are not.
        for (NodeId n = 0; n < t.store.Count(); ++n) {
            if (t.store.IsFolder(n))
                continue;
            const double area = double(t.store.Bytes(n)) * pixelsPerByte;
            const auto found = std::count(files.begin(), files.end(), n);
            // Six pixels or more must show, under one must not, and either is allowed in between.
            // At 97 by 41 the smallest .cpp file, 3000 bytes, has about 11 pixels and must appear.
            if (area >= 6) {
                EXPECT_EQ(1, found) << t.store.Name(n);
            } else if (area < 1) {
                EXPECT_EQ(0, found) << t.store.Name(n);
            }
        }
        // Tiles stay close to square, which is what squarifying is for.
        std::size_t square = 0, all = 0;
        for (const TTreemapTile& tile : tiles)
            if (tile.TileKind() == Kind::File) {
                const double w = tile.x1 - tile.x0, h = tile.y1 - tile.y0;
                square += std::max(w / h, h / w) <= 3;
                ++all;
            }
        // At least 80 percent of the file tiles must have sides within a ratio of 3.
        EXPECT_GE(square * 10, all * 8);
    }
}

TEST(Treemap, SmallEntriesShareTheirFoldersRemainingArea)
{
    TMapTree t;
    TTreemapLayout layout;
    layout.Layout(t.store, t.root, 1200, 700);
    std::size_t remainders = 0;
    for (const TTreemapTile& tile : layout.Tiles())
        if (tile.TileKind() == Kind::Remainder && tile.Node() == t.root) {
            ++remainders;
            // 300 bytes of tiny files out of the root's.
            const double want = 300.0 * 1200 * 700 / double(t.store.Bytes(t.root));
            const double w = tile.x1 - tile.x0, h = tile.y1 - tile.y0;
            EXPECT_LE(std::abs(w * h - want), w + h + 1);
        }
    // The root's tiny files share a single remainder tile rather than getting one each.
    EXPECT_EQ(1u, remainders);
}

TEST(Treemap, EmptyAndMissingNodesAndFilesAlone)
{
    TNodeStore store;
    const NodeId root = store.Add(NoNode, "R", 0, true);
    const NodeId none = store.Add(root, "none", 0, false);
    TTreemapLayout layout;
    // A root whose only content has zero bytes gets no tiles at all, not even a frame.
    layout.Layout(store, root, 100, 100);
    EXPECT_TRUE(layout.Tiles().empty());
    // Node 99 lies past the store's end and gives an empty layout, not an error.
    layout.Layout(store, 99, 100, 100);
    EXPECT_TRUE(layout.Tiles().empty());
    const NodeId file = store.Add(root, "f.png", 10, false);
    // A file used as the root fills the whole 30 by 20 area with one File tile.
    layout.Layout(store, file, 30, 20);
    ASSERT_EQ(1u, layout.Tiles().size());
    EXPECT_EQ(Kind::File, layout.Tiles()[0].TileKind());
    // Edges are exclusive, so x 30 is outside and TileAt gives SIZE_MAX, while (29, 19) is the
    // last pixel inside.
    EXPECT_EQ(SIZE_MAX, layout.TileAt(30, 5));
    EXPECT_EQ(0u, layout.TileAt(29, 19));
    layout.Layout(store, root, 30, 20);
    // The zero-byte file gets no tile even beside a file that has bytes.
    for (const TTreemapTile& tile : layout.Tiles())
        EXPECT_NE(none, tile.Node());
    layout.Clear();
    EXPECT_TRUE(layout.Tiles().empty());
}

TEST(Treemap, HitTestsFindTheTileAndTheChildFolder)
{
    TMapTree t;
    TTreemapLayout layout;
    layout.Layout(t.store, t.root, 640, 480);
    for (std::size_t i = 0; i < layout.Tiles().size(); ++i) {
        const TTreemapTile& tile = layout.Tiles()[i];
        const int cx = (tile.x0 + tile.x1) / 2, cy = (tile.y0 + tile.y1) / 2;
        if (tile.TileKind() != Kind::Frame) {
            // The centre of every non-frame tile must hit that very tile.
            EXPECT_EQ(i, layout.TileAt(cx, cy));
        }
        if (tile.Depth() == 1) {
            // A depth-1 tile for a file, or the root's own remainder, must give SIZE_MAX. Only a
            // child folder's frame answers with its index.
            const bool folder = t.store.IsFolder(tile.Node()) && tile.Node() != t.root;
            EXPECT_EQ(folder ? i : SIZE_MAX, layout.ChildFrameAt(cx, cy)) << t.store.Name(tile.Node());
        }
    }
}

// Far deeper than any stack would take, with one file on each level; the
// treemap memory stays below 16 bytes per drawn tile.
TEST(Treemap, DeepChainsAndMemory)
{
    TNodeStore store;
    NodeId folder = store.Add(NoNode, "R", 0, true);
    const NodeId root = folder;
    // 100000 levels, each with a 1000-byte file and the next folder. The 1 << 30 = 1073741824-byte
    // file at the bottom outweighs the 100,000,000 bytes of all the others together.
    for (int i = 0; i < 100000; ++i) {
        store.Add(folder, "f", 1000, false);
        folder = store.Add(folder, "d", 0, true);
    }
    store.Add(folder, "last.bin", 1u << 30, false);
    TTreemapLayout layout;
    layout.Layout(store, root, 1200, 700);
    ASSERT_FALSE(layout.Tiles().empty());
    unsigned deepest = 0;
    for (const TTreemapTile& tile : layout.Tiles())
        deepest = std::max(deepest, tile.Depth());
    // However deep the store goes, tile depth must not exceed TTreemapTile::MaxDepth.
    EXPECT_LE(deepest, TTreemapTile::MaxDepth);
    // Capacity is counted, not size, so spare room in the vector counts against the 16 bytes per
    // tile.
    EXPECT_LT(layout.Tiles().capacity() * sizeof(TTreemapTile), 16 * layout.Tiles().size());
    expectCoveredOnce(layout);
    // The pixels start at zero, so the check below fails on any pixel the painter leaves
    // untouched.
    std::vector<std::uint32_t> pixels(1200 * 700);
    PaintTreemap(layout, pixels.data(), 1200, [](const TTreemapTile&) { return 0x808080u; });
    for (const std::uint32_t p : pixels)
        ASSERT_EQ(0xff000000u, p & 0xff000000u);
}

// Shaded, each tile keeps its colour's hue, brightest towards the top left.
TEST(Treemap, CushionsKeepTheTilesColour)
{
    TNodeStore store;
    const NodeId root = store.Add(NoNode, "R", 0, true);
    store.Add(root, "a.jpg", 600, false);
    store.Add(root, "b.txt", 400, false);
    TTreemapLayout layout;
    // a.jpg has 600 of the 1000 bytes, so it takes 120 of the 200 columns.
    layout.Layout(store, root, 200, 100);
    std::vector<std::uint32_t> pixels(200 * 100, 0);
    PaintTreemap(layout, pixels.data(), 200, [&](const TTreemapTile& t) {
        return FileGroupColour(GroupOfName(store.Name(t.Node())));
    });
    // a.jpg on the left (120 px wide), b.txt on the right.
    auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y) * 200 + static_cast<std::size_t>(x)]; };
    auto red = [](std::uint32_t p) { return int(p >> 16 & 0xff); };
    auto blue = [](std::uint32_t p) { return int(p & 0xff); };
    EXPECT_GT(red(at(60, 50)), blue(at(60, 50)));    // pictures: yellow
    EXPECT_GT(blue(at(160, 50)), red(at(160, 50)));  // documents: blue
    // Both points lie in b.txt's tile, one upper left and one lower right, so only the shading
    // differs between them.
    EXPECT_GT(blue(at(150, 30)), blue(at(190, 90)));
}

// With labels, each file tile wide and tall enough for a line of text gets a
// box for its name inside it, each folder frame big enough a header strip
// with one, and nothing else gets one: no two boxes overlap, none leaves
// its tile, and a folder's children lie below its strip.
TEST(Treemap, LabelsOnlyWhereTheyFit)
{
    TMapTree t;
    struct Case {
        int width, height, line, minWidth;
    };
    for (const Case c : {Case{1200, 700, 14, 30}, Case{300, 900, 14, 30}, Case{640, 480, 20, 60}, Case{97, 41, 14, 30}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        TTreemapLayout layout;
        layout.Layout(t.store, t.root, c.width, c.height, {TTreemapWeight::Bytes, c.line, c.minWidth});
        expectCoveredOnce(layout);
        const auto& tiles = layout.Tiles();
        const auto& labels = layout.Labels();
        const int strip = c.line + 2;
        EXPECT_EQ(strip, layout.HeaderHeight());
        // Maps each tile to its label's index, or -1 for none, and catches two labels on the same
        // tile.
        std::vector<int> labelOf(tiles.size(), -1);
        for (std::size_t k = 0; k < labels.size(); ++k) {
            const TTreemapLabel& l = labels[k];
            ASSERT_LT(l.tile, tiles.size());
            EXPECT_EQ(-1, labelOf[l.tile]);
            labelOf[l.tile] = int(k);
            const TTreemapTile& tile = tiles[l.tile];
            EXPECT_TRUE(l.x0 >= tile.x0 && l.x1 <= tile.x1 && l.y0 >= tile.y0 && l.y1 <= tile.y1);
            EXPECT_GE(l.x1 - l.x0, c.minWidth);
            EXPECT_GE(l.y1 - l.y0, c.line);
            // Every pair of labels is compared, so an overlap anywhere fails.
            for (std::size_t m = 0; m < k; ++m) {
                const TTreemapLabel& o = labels[m];
                EXPECT_TRUE(l.x1 <= o.x0 || o.x1 <= l.x0 || l.y1 <= o.y0 || o.y1 <= l.y0) << k << " overlaps " << m;
            }
        }
        std::size_t headers = 0, fileLabels = 0;
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            const TTreemapTile& tile = tiles[i];
            const int w = tile.x1 - tile.x0, h = tile.y1 - tile.y0;
            switch (tile.TileKind()) {
            case Kind::File:
                EXPECT_EQ(w - 4 >= c.minWidth && h >= strip, labelOf[i] >= 0) << t.store.Name(tile.Node());
                fileLabels += labelOf[i] >= 0;
                break;
            case Kind::Frame: {
                // A strip right after the frame exactly where it has room for one.
                const bool room = tile.Depth() > 0 && w >= c.minWidth + 6 && h >= 3 * strip;
                const bool strip0 = i + 1 < tiles.size() && tiles[i + 1].TileKind() == Kind::Header;
                EXPECT_EQ(room, strip0) << t.store.Name(tile.Node());
                if (!strip0)
                    break;
                const TTreemapTile& header = tiles[i + 1];
                EXPECT_EQ(tile.Node(), header.Node());
                EXPECT_TRUE(header.x0 == tile.x0 && header.x1 == tile.x1 && header.y0 == tile.y0 &&
                            header.y1 == tile.y0 + strip);
                // Every descendant below the strip.
                for (std::size_t j = i + 2; j < tiles.size() && tiles[j].Depth() > tile.Depth(); ++j)
                    EXPECT_GE(tiles[j].y0, header.y1);
                break;
            }
            case Kind::Header:
                ++headers;
                // Every header tile carries a label.
                EXPECT_GE(labelOf[i], 0);
                break;
            case Kind::Remainder:
                EXPECT_EQ(-1, labelOf[i]);
                break;
            }
        }
        // The 97 by 41 case is too small to promise any header or label.
        if (c.width >= 300) {
            EXPECT_GE(headers, 1u);
            EXPECT_GE(fileLabels, 2u);
        }
    }
    // Without a label height, no strips and no labels.
    TTreemapLayout plain;
    // A layout without options draws no labels and no strips.
    plain.Layout(t.store, t.root, 1200, 700);
    EXPECT_TRUE(plain.Labels().empty());
    for (const TTreemapTile& tile : plain.Tiles())
        EXPECT_NE(Kind::Header, tile.TileKind());
}

// Weighted by Nodes, a tile's area is its share of the entries: a file
// one, a folder one more than its Nodes, empty files and folders too.
TEST(Treemap, NodesWeighting)
{
    TNodeStore store;
    const NodeId root = store.Add(NoNode, "R", 0, true);
    store.Add(root, "huge.iso", 1u << 30, false);
    const NodeId many = store.Add(root, "many", 0, true);
    for (int i = 0; i < 60; ++i)
        store.Add(many, "e" + std::to_string(i), 0, false);
    const NodeId few = store.Add(root, "few", 0, true);
    for (int i = 0; i < 3; ++i)
        store.Add(few, "f" + std::to_string(i), 100, false);
    const NodeId empty = store.Add(root, "empty", 0, true);
    TTreemapLayout layout;
    layout.Layout(store, root, 600, 400, {TTreemapWeight::Nodes, 0, 0});
    expectCoveredOnce(layout);
    // 1 + 61 + 4 + 1 entries below the root.
    const double perEntry = 600.0 * 400 / 67;
    std::size_t checked = 0;
    for (const TTreemapTile& tile : layout.Tiles()) {
        if (tile.Depth() != 1 || tile.TileKind() == Kind::Header)
            continue;
        const NodeId n = tile.Node();
        const double want = perEntry * (store.IsFolder(n) ? double(store.Nodes(n) + 1) : 1.0);
        const double w = tile.x1 - tile.x0, h = tile.y1 - tile.y0;
        EXPECT_LE(std::abs(w * h - want), w + h + 1) << store.Name(n);
        // Counts the four root children that were seen, so a missing tile fails the final check.
        checked += n == many || n == few || n == empty || store.Name(n) == "huge.iso";
    }
    EXPECT_EQ(4u, checked);
}

}  // namespace
}  // namespace kelvast
