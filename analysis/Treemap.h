#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "analysis/NodeStore.h"

namespace kelvast {

// One drawn piece of a treemap, in pixels: x0 <= x < x1, y0 <= y < y1.
// Kept at 14 bytes, as a treemap may hold one per pixel of the window: the
// node id is split in halves so that nothing needs 4-byte alignment.
struct TTreemapTile {
    enum class Kind : std::uint8_t {
        File,       // a file's own tile
        Frame,      // a folder laid out below; its children cover it, so it is not painted
        Remainder,  // what is left of a folder's frame for its entries too small to draw apart
        Header,     // a folder's strip for its name, at the top of its frame; its children lie below
    };
    static constexpr unsigned MaxDepth = (1u << 14) - 1;

    std::uint16_t nodeLow, nodeHigh;
    std::int16_t x0, y0, x1, y1;
    std::uint16_t depthKind;  // depth << 2 | kind; the shown node's frame has depth 0

    NodeId Node() const { return NodeId{nodeLow} | NodeId{nodeHigh} << 16; }
    unsigned Depth() const { return depthKind >> 2; }
    Kind TileKind() const { return static_cast<Kind>(depthKind & 3); }
    bool Contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};
static_assert(sizeof(TTreemapTile) == 14);

// What a tile's area stands for: its Bytes, or its entries (a file one, a
// folder one more than its Nodes).
enum class TTreemapWeight : std::uint8_t { Bytes, Nodes };

struct TTreemapOptions {
    TTreemapWeight weight = TTreemapWeight::Bytes;
    // The height of a line of label text and the narrowest box worth a name,
    // in pixels; a height of 0 lays out no labels and no header strips.
    int labelHeight = 0;
    int labelMinWidth = 0;
};

// Where a tile's name goes: a box inside the tile (a file's, or a folder's
// header strip), at least the label's height tall and its least width wide.
// Painting fits the text into the box.
struct TTreemapLabel {
    std::uint32_t tile;  // index into Tiles()
    std::int16_t x0, y0, x1, y1;
};

// A squarified treemap (Bruls, Huizing and van Wijk, 2000) of a node's
// subtree by Bytes or Nodes. Tiles come in depth-first order: a folder's
// frame, its header strip when it has room for one, then its files and its
// remainder, then each subfolder's tiles in turn, so every frame comes
// before all of its descendants.
class TTreemapLayout {
public:
    // Lays out `node` in a width x height area (both clamped to 1 .. 32767);
    // nothing for a node that is not in the store or weighs nothing.
    // With labels, a folder below the shown node whose frame is wide enough
    // and at least three strips tall keeps a strip at its top for its name
    // and lays out its children below it.
    void Layout(const TNodeStore& store, NodeId node, int width, int height, const TTreemapOptions& options = {});
    void Clear();

    const std::vector<TTreemapTile>& Tiles() const { return tiles_; }
    // In the order of their tiles.
    const std::vector<TTreemapLabel>& Labels() const { return labels_; }
    // The frame's strip height of a layout with labels.
    int HeaderHeight() const { return headerHeight_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // The index of the innermost tile at (x, y) that is painted (a file or a
    // remainder), or SIZE_MAX.
    std::size_t TileAt(int x, int y) const;
    // The index of the frame at (x, y) one level below the shown node, or SIZE_MAX.
    std::size_t ChildFrameAt(int x, int y) const;

private:
    void placeLabels(const TTreemapOptions& options);

    std::vector<TTreemapTile> tiles_;
    std::vector<TTreemapLabel> labels_;
    int headerHeight_ = 0;
    int width_ = 0;
    int height_ = 0;
};

// Cushion shading (van Wijk and van de Wetering, 1999): each frame and tile
// adds a ridge to the surface, lower with each level; the light falls from
// the top left. Writes 0xffRRGGBB pixels, `stride` pixels a row, for a
// layout of the buffer's size. `colour` gives a painted tile's 0xRRGGBB;
// pixels no tile covers stay as they were. A header strip is a ridge on its
// folder's cushion, one level down.
// Painted where a folder's entries are too small to draw apart.
inline constexpr std::uint32_t RemainderColour = 0x7a7a7a;

// The colour of entries `depth` levels below the shown node, when a picture
// is coloured by depth: neighbouring levels apart in hue, the deepest
// (DepthColourCount and below) sharing the last; depth 0 as depth 1.
inline constexpr unsigned DepthColourCount = 8;
std::uint32_t DepthColour(unsigned depth);

void PaintTreemap(const TTreemapLayout& layout, std::uint32_t* pixels, std::size_t stride,
                  const std::function<std::uint32_t(const TTreemapTile&)>& colour);

}  // namespace kelvast
