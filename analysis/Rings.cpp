#include "analysis/Rings.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kelvast {

namespace {

// Entries whose segment would be thinner than this along its ring's outer
// edge, in pixels, are not laid out one by one; they share their folder's
// remaining angle, as the treemap's too small tiles share their folder's area.
constexpr double MinArc = 1.0;
constexpr double FullTurn = 2 * std::numbers::pi;
// Room left around the outermost ring, in pixels.
constexpr double Margin = 2.0;

struct TChild {
    std::uint64_t bytes;
    NodeId node;
};

// The angle of (dx, dy) from the centre, clockwise from twelve o'clock, y down.
double clockwiseAngle(double dx, double dy)
{
    const double angle = std::atan2(dx, -dy);
    return angle < 0 ? angle + FullTurn : angle;
}

std::size_t segmentAtPolar(const TRingsLayout& layout, double r, double angle)
{
    if (layout.Segments().empty() || layout.RingWidth() <= 0)
        return SIZE_MAX;
    const double ring = std::floor(r / layout.RingWidth());
    if (ring > layout.Rings())
        return SIZE_MAX;
    const auto depth = static_cast<unsigned>(ring);
    const auto first = layout.Segments().begin();
    const auto begin = first + static_cast<std::ptrdiff_t>(layout.RingBegin(depth));
    const auto end = first + static_cast<std::ptrdiff_t>(layout.RingEnd(depth));
    auto after = std::upper_bound(begin, end, angle, [](double a, const TRingSegment& s) { return a < s.a0; });
    if (after == begin)
        return SIZE_MAX;
    --after;
    return angle < after->a1 ? static_cast<std::size_t>(after - first) : SIZE_MAX;
}

}  // namespace

void TRingsLayout::Clear()
{
    segments_.clear();
    segments_.shrink_to_fit();
    labels_.clear();
    labels_.shrink_to_fit();
    ringStart_.clear();
    width_ = height_ = 0;
    rings_ = 0;
    ringWidth_ = 0;
}

void TRingsLayout::Layout(const TNodeStore& store, NodeId node, int width, int height, unsigned maxRings)
{
    segments_.clear();
    labels_.clear();
    ringStart_.clear();
    width_ = std::clamp(width, 1, 32767);
    height_ = std::clamp(height, 1, 32767);
    rings_ = 0;
    ringWidth_ = 0;
    if (!store.Contains(node) || store.Bytes(node) == 0)
        return;
    // The rings' width depends on how many there are, and which entries are
    // thick enough to see on how wide they are: laid out for the most rings
    // first, then again for as many as held anything, with the wider rings.
    const unsigned most = std::min(maxRings, 1000u);
    layoutRings(store, node, most);
    const unsigned used = segments_.empty() ? 0 : segments_.back().depth;
    if (used < most)
        layoutRings(store, node, used);
}

void TRingsLayout::layoutRings(const TNodeStore& store, NodeId node, unsigned rings)
{
    segments_.clear();
    ringStart_.clear();
    rings_ = rings;
    ringWidth_ = std::max(0.0, std::min(width_, height_) / 2.0 - Margin) / (rings + 1);
    segments_.push_back({node, 0, store.IsFolder(node) ? TRingSegment::Kind::Folder : TRingSegment::Kind::File, 0,
                         FullTurn});
    ringStart_.push_back(0);
    std::vector<TChild> children;  // one folder's at a time
    for (unsigned depth = 1; depth <= rings; ++depth) {
        const std::size_t parentsEnd = segments_.size();
        const double outer = OuterRadius(depth);
        bool any = false;
        for (std::size_t p = ringStart_[depth - 1]; p < parentsEnd; ++p) {
            const TRingSegment parent = segments_[p];
            if (parent.kind != TRingSegment::Kind::Folder)
                continue;
            children.clear();
            std::uint64_t total = 0;
            for (NodeId c = store.FirstChild(parent.node); c != NoNode; c = store.NextSibling(c))
                if (const std::uint64_t b = store.Bytes(c)) {
                    children.push_back({b, c});
                    total = SaturatingAdd(total, b);
                }
            if (children.empty())
                continue;
            if (!any) {
                ringStart_.push_back(segments_.size());
                any = true;
            }
            const double scale = (parent.a1 - parent.a0) / static_cast<double>(total);
            // Only the entries thick enough to draw apart need an order: in a
            // big folder most are not.
            const auto thick = std::partition(children.begin(), children.end(), [scale, outer](const TChild& c) {
                return static_cast<double>(c.bytes) * scale * outer >= MinArc;
            });
            std::sort(children.begin(), thick, [](const TChild& a, const TChild& b) {
                return a.bytes != b.bytes ? a.bytes > b.bytes : a.node < b.node;
            });
            // Angles from the running sum of Bytes, so that no error adds up
            // along the ring and the last entry ends where its folder does.
            std::uint64_t before = 0;
            double a0 = parent.a0;
            for (auto c = children.begin(); c != thick; ++c) {
                before = SaturatingAdd(before, c->bytes);
                const bool last = thick == children.end() && c + 1 == thick;
                const double a1 =
                    last ? parent.a1 : std::min(parent.a1, parent.a0 + static_cast<double>(before) * scale);
                const auto kind = store.IsFolder(c->node) ? TRingSegment::Kind::Folder : TRingSegment::Kind::File;
                segments_.push_back({c->node, static_cast<std::uint16_t>(depth), kind, a0, a1});
                a0 = a1;
            }
            if (thick != children.end() && a0 < parent.a1)
                segments_.push_back(
                    {parent.node, static_cast<std::uint16_t>(depth), TRingSegment::Kind::Remainder, a0, parent.a1});
        }
        if (!any) {
            rings_ = depth - 1;
            break;
        }
    }
    segments_.shrink_to_fit();
}

namespace {

// Whether the box [x0, x1] x [y0, y1] lies wholly in the part of the ring
// from radius r0 to r1 between the angles b0 and b1 (b1 - b0 at most pi,
// where that part of the plane is convex, so that the corners decide).
bool boxInSector(double x0, double y0, double x1, double y1, double cx, double cy, double r0, double r1, double b0,
                 double b1)
{
    const double nearX = std::max({x0 - cx, 0.0, cx - x1}), nearY = std::max({y0 - cy, 0.0, cy - y1});
    if (std::hypot(nearX, nearY) < r0)
        return false;
    for (const double x : {x0, x1})
        for (const double y : {y0, y1}) {
            if (std::hypot(x - cx, y - cy) > r1)
                return false;
            if (b1 - b0 < FullTurn && std::fmod(clockwiseAngle(x - cx, y - cy) - b0 + 2 * FullTurn, FullTurn) > b1 - b0)
                return false;
        }
    return true;
}

}  // namespace

void TRingsLayout::PlaceLabels(int height, int minWidth)
{
    labels_.clear();
    if (height <= 0 || minWidth <= 0 || ringWidth_ < height + 2)
        return;
    const double cx = CentreX(), cy = CentreY();
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        const TRingSegment& s = segments_[i];
        if (s.kind == TRingSegment::Kind::Remainder)
            continue;
        // Clear of the darker lines at the ring's edges.
        const double r0 = s.depth == 0 ? 0 : InnerRadius(s.depth) + 1, r1 = OuterRadius(s.depth) - 1;
        const double middle = (s.a0 + s.a1) / 2;
        const double r = s.depth == 0 ? 0 : (r0 + r1) / 2;
        // A segment wider than half a turn: the half turn around its middle.
        const double half = std::min(s.a1 - s.a0, std::numbers::pi) / 2;
        const double b0 = s.depth == 0 ? 0 : middle - half, b1 = s.depth == 0 ? FullTurn : middle + half;
        if (s.depth > 0 && 2 * half * r < minWidth)
            continue;
        const double x = cx + r * std::sin(middle), y = cy - r * std::cos(middle);
        const int top = static_cast<int>(std::lround(y - height / 2.0));
        auto fits = [&](int width) {
            const int left = static_cast<int>(std::lround(x - width / 2.0));
            return boxInSector(left, top, left + width, top + height, cx, cy, r0, r1, b0, b1);
        };
        if (!fits(minWidth))
            continue;
        // The widest that fits: a narrower box about the same middle lies inside a wider one.
        int lo = minWidth, hi = static_cast<int>(2 * r1) + 1;
        while (lo < hi) {
            const int mid = lo + (hi - lo + 1) / 2;
            if (fits(mid))
                lo = mid;
            else
                hi = mid - 1;
        }
        const int left = static_cast<int>(std::lround(x - lo / 2.0));
        if (left < 0 || top < 0 || left + lo > width_ || top + height > height_)
            continue;
        labels_.push_back({static_cast<std::uint32_t>(i), static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                           static_cast<std::int16_t>(left + lo), static_cast<std::int16_t>(top + height)});
    }
}

std::size_t TRingsLayout::SegmentAt(double x, double y) const
{
    const double dx = x - CentreX(), dy = y - CentreY();
    return segmentAtPolar(*this, std::hypot(dx, dy), clockwiseAngle(dx, dy));
}

void PaintRings(const TRingsLayout& layout, std::uint32_t* pixels, std::size_t stride,
                const std::function<std::uint32_t(const TRingSegment&)>& colour)
{
    const std::vector<TRingSegment>& segments = layout.Segments();
    if (segments.empty() || layout.RingWidth() <= 0)
        return;
    std::vector<std::uint32_t> colours(segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i)
        colours[i] = colour(segments[i]);
    const double cx = layout.CentreX(), cy = layout.CentreY(), w = layout.RingWidth();
    const double radius = layout.OuterRadius(layout.Rings());
    const int y0 = std::max(0, static_cast<int>(std::floor(cy - radius)));
    const int y1 = std::min(layout.Height(), static_cast<int>(std::ceil(cy + radius)));
    for (int y = y0; y < y1; ++y) {
        const double dy = y + 0.5 - cy;
        const double half = std::sqrt(std::max(0.0, radius * radius - dy * dy));
        const int x0 = std::max(0, static_cast<int>(std::floor(cx - half)));
        const int x1 = std::min(layout.Width(), static_cast<int>(std::ceil(cx + half)));
        std::uint32_t* row = pixels + static_cast<std::size_t>(y) * stride;
        for (int x = x0; x < x1; ++x) {
            const double dx = x + 0.5 - cx;
            const double r = std::hypot(dx, dy);
            const double angle = clockwiseAngle(dx, dy);
            const std::size_t i = segmentAtPolar(layout, r, angle);
            if (i == SIZE_MAX)
                continue;
            const TRingSegment& s = segments[i];
            const double across = r - layout.InnerRadius(s.depth);
            // Lighter inwards, a line at each ring's inner edge and at each segment's start.
            const bool edge = (s.depth > 0 && across < 1.0) || (s.depth > 0 && (angle - s.a0) * r < 1.0);
            const double light = edge ? 0.55 : 1.05 - 0.2 * across / w;
            const std::uint32_t rgb = colours[i];
            auto channel = [light](std::uint32_t v) {
                return static_cast<std::uint32_t>(std::min(255.0, static_cast<double>(v) * light + 0.5));
            };
            row[x] = 0xff000000u | channel(rgb >> 16 & 0xff) << 16 | channel(rgb >> 8 & 0xff) << 8 |
                     channel(rgb & 0xff);
        }
    }
}

}  // namespace kelvast
