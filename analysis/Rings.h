#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "analysis/NodeStore.h"

namespace kelvast {

// One drawn piece of a sunburst: the part of ring `depth` from angle a0 to
// a1, in radians clockwise from twelve o'clock (0 <= a0 < a1 <= 2 pi).
// Depth 0 is the disc at the centre, the shown node itself.
struct TRingSegment {
    enum class Kind : std::uint8_t {
        File,
        Folder,     // its entries, if laid out, lie in the next ring within its angles
        Remainder,  // a folder's entries too thin to draw apart, together
    };
    NodeId node;  // for a remainder, the folder it belongs to
    std::uint16_t depth;
    Kind kind;
    double a0, a1;
};

// Where a segment's name goes: a box inside the segment, at least the
// label's height tall and its least width wide, level with the text.
// Painting fits the text into the box.
struct TRingLabel {
    std::uint32_t segment;  // index into Segments()
    std::int16_t x0, y0, x1, y1;
};

// A sunburst of a node's subtree by Bytes: each folder's entries share its
// angles in the next ring outwards, largest first, in proportion to their
// Bytes. Segments come ring by ring from the centre, each ring's in
// clockwise order.
class TRingsLayout {
public:
    // Rings beyond this many are not laid out: their segments would be too
    // narrow to read, and the rings outwards hold the most entries.
    static constexpr unsigned DefaultMaxRings = 8;

    // Lays out `node` centred in a width x height area (both clamped to
    // 1 .. 32767) with at most `maxRings` rings around the centre, as many as
    // the subtree has levels of entries thick enough to see; nothing for a
    // node that is not in the store or holds no bytes.
    void Layout(const TNodeStore& store, NodeId node, int width, int height, unsigned maxRings = DefaultMaxRings);
    // Boxes for the names of the segments of the last layout (remainders
    // none) where a box of `height` x at least `minWidth` pixels fits
    // wholly inside the segment, centred on its middle, as wide as fits;
    // as the segments are disjoint, so are the boxes.
    void PlaceLabels(int height, int minWidth);
    const std::vector<TRingLabel>& Labels() const { return labels_; }
    void Clear();

    const std::vector<TRingSegment>& Segments() const { return segments_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    double CentreX() const { return width_ / 2.0; }
    double CentreY() const { return height_ / 2.0; }
    // The rings around the centre disc; every ring, the disc too, is this thick.
    unsigned Rings() const { return rings_; }
    double RingWidth() const { return ringWidth_; }
    double InnerRadius(unsigned depth) const { return depth * ringWidth_; }
    double OuterRadius(unsigned depth) const { return (depth + 1) * ringWidth_; }
    // The index of the segment at the point (x, y) of the area, or SIZE_MAX;
    // a pixel's centre is at (x + 0.5, y + 0.5).
    std::size_t SegmentAt(double x, double y) const;
    // The first segment of ring `depth`, and one past its last.
    std::size_t RingBegin(unsigned depth) const { return depth < ringStart_.size() ? ringStart_[depth] : segments_.size(); }
    std::size_t RingEnd(unsigned depth) const { return RingBegin(depth + 1); }

private:
    void layoutRings(const TNodeStore& store, NodeId node, unsigned rings);

    std::vector<TRingSegment> segments_;
    std::vector<TRingLabel> labels_;
    std::vector<std::size_t> ringStart_;  // per depth, the index of its first segment
    int width_ = 0;
    int height_ = 0;
    unsigned rings_ = 0;
    double ringWidth_ = 0;
};

// A folder's segment is seen in the rings, unlike its frame in the treemap:
// its colour there (`colour`, a remainder's grey) halfway to white.
inline std::uint32_t FolderSegmentColour(std::uint32_t colour)
{
    auto lighter = [](std::uint32_t c) { return (c + 0xff) / 2; };
    return lighter(colour >> 16 & 0xff) << 16 | lighter(colour >> 8 & 0xff) << 8 | lighter(colour & 0xff);
}

// Fills each segment's pixels, `stride` pixels a row, 0xffRRGGBB, with
// `colour`'s 0xRRGGBB for it, shaded a little darker outwards within each
// ring and with a darker line where segments and rings meet. Pixels no
// segment covers stay as they were.
void PaintRings(const TRingsLayout& layout, std::uint32_t* pixels, std::size_t stride,
                const std::function<std::uint32_t(const TRingSegment&)>& colour);

}  // namespace kelvast
