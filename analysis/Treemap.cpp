#include "analysis/Treemap.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvast {

namespace {

// Entries whose tile would be smaller than this, in square pixels, are not
// laid out one by one; they share their folder's remaining area.
constexpr double MinTileArea = 1.0;

// A folder waiting for its children to be laid out, its frame in pixels.
struct TPending {
    NodeId node;
    unsigned depth;
    double x0, y0, x1, y1;
};

struct TChild {
    std::uint64_t bytes;
    NodeId node;
};

std::int16_t edge(double v)
{
    return static_cast<std::int16_t>(std::clamp(std::lround(v), 0L, 32767L));
}

// Cushion surface z = s2x x^2 + s1x x + s2y y^2 + s1y y, summed over a
// tile's frames and its own ridge.
struct TCushion {
    double s1x = 0, s2x = 0, s1y = 0, s2y = 0;
};

TCushion withRidge(TCushion c, const TTreemapTile& t, double height)
{
    const double x0 = t.x0, x1 = t.x1, y0 = t.y0, y1 = t.y1;
    c.s1x += 4 * height * (x1 + x0) / (x1 - x0);
    c.s2x -= 4 * height / (x1 - x0);
    c.s1y += 4 * height * (y1 + y0) / (y1 - y0);
    c.s2y -= 4 * height / (y1 - y0);
    return c;
}

// Ridge height of the shown node and its fall per level, the light's
// direction and its ambient and diffuse parts, as the cushion paper has them.
constexpr double RidgeHeight = 0.5;
constexpr double RidgeFall = 0.75;
constexpr double Ambient = 40.0 / 255;
constexpr double Diffuse = 215.0 / 255;

}  // namespace

void TTreemapLayout::Clear()
{
    tiles_.clear();
    tiles_.shrink_to_fit();
    labels_.clear();
    labels_.shrink_to_fit();
    width_ = height_ = 0;
}

void TTreemapLayout::Layout(const TNodeStore& store, NodeId node, int width, int height,
                            const TTreemapOptions& options)
{
    tiles_.clear();
    labels_.clear();
    width_ = std::clamp(width, 1, 32767);
    height_ = std::clamp(height, 1, 32767);
    const bool byNodes = options.weight == TTreemapWeight::Nodes;
    auto weight = [&store, byNodes](NodeId id) -> std::uint64_t {
        if (!byNodes)
            return store.Bytes(id);
        return store.IsFolder(id) ? SaturatingAdd(store.Nodes(id), 1) : 1;
    };
    // A strip holds a line of text and a pixel above and below it.
    headerHeight_ = options.labelHeight > 0 ? options.labelHeight + 2 : 0;
    const int headerMinWidth = options.labelMinWidth + 6;
    if (!store.Contains(node) || weight(node) == 0) {
        tiles_.shrink_to_fit();
        labels_.shrink_to_fit();
        return;
    }
    auto emit = [this](NodeId id, unsigned depth, TTreemapTile::Kind kind, double x0, double y0, double x1,
                       double y1) {
        TTreemapTile t;
        t.nodeLow = static_cast<std::uint16_t>(id & 0xffff);
        t.nodeHigh = static_cast<std::uint16_t>(id >> 16);
        t.x0 = edge(x0);
        t.y0 = edge(y0);
        t.x1 = edge(x1);
        t.y1 = edge(y1);
        t.depthKind = static_cast<std::uint16_t>(depth << 2 | static_cast<unsigned>(kind));
        if (t.x0 >= t.x1 || t.y0 >= t.y1)
            return false;
        tiles_.push_back(t);
        return true;
    };

    // The work list stands in for recursion: trees can be far deeper than the stack.
    std::vector<TPending> pending{{node, 0, 0, 0, double(width_), double(height_)}};
    std::vector<TChild> children;  // one folder's at a time
    std::vector<double> areas;
    while (!pending.empty()) {
        const TPending p = pending.back();
        pending.pop_back();
        if (!store.IsFolder(p.node)) {
            emit(p.node, p.depth, TTreemapTile::Kind::File, p.x0, p.y0, p.x1, p.y1);
            continue;
        }
        children.clear();
        std::uint64_t total = 0;
        if (p.depth < TTreemapTile::MaxDepth) {
            for (NodeId c = store.FirstChild(p.node); c != NoNode; c = store.NextSibling(c))
                if (const std::uint64_t b = weight(c)) {
                    children.push_back({b, c});
                    total = SaturatingAdd(total, b);
                }
        }
        if (children.empty()) {
            // Too deep to draw apart, or nothing in it holds a byte.
            emit(p.node, p.depth, TTreemapTile::Kind::Remainder, p.x0, p.y0, p.x1, p.y1);
            continue;
        }
        if (!emit(p.node, p.depth, TTreemapTile::Kind::Frame, p.x0, p.y0, p.x1, p.y1))
            continue;
        double top = p.y0;
        const TTreemapTile& frame = tiles_.back();
        if (headerHeight_ > 0 && p.depth > 0 && frame.x1 - frame.x0 >= headerMinWidth &&
            frame.y1 - frame.y0 >= 3 * headerHeight_) {
            top = p.y0 + headerHeight_;
            emit(p.node, p.depth, TTreemapTile::Kind::Header, p.x0, p.y0, p.x1, top);
        }
        const double scale = (p.x1 - p.x0) * (p.y1 - top) / static_cast<double>(total);
        // Only the entries big enough to be drawn apart need an order: in a
        // big folder most are not.
        const auto big = std::partition(children.begin(), children.end(), [scale](const TChild& c) {
            return static_cast<double>(c.bytes) * scale >= MinTileArea;
        });
        std::sort(children.begin(), big, [](const TChild& a, const TChild& b) {
            return a.bytes != b.bytes ? a.bytes > b.bytes : a.node < b.node;
        });
        // Those entries, then, as one more item, the area of all the others.
        areas.clear();
        double laidOut = 0;
        for (auto c = children.begin(); c != big; ++c) {
            const double a = static_cast<double>(c->bytes) * scale;
            areas.push_back(a);
            laidOut += a;
        }
        const std::size_t drawn = areas.size();
        const double rest = (p.x1 - p.x0) * (p.y1 - top) - laidOut;
        if (drawn < children.size() && rest > 1e-9)
            areas.push_back(rest);

        // Squarify: fill rows along the shorter side of what is left, adding
        // items to a row while that makes its worst aspect ratio no worse.
        // Edges are shared doubles, so neighbours round to the same pixel.
        double x0 = p.x0, y0 = top, x1 = p.x1, y1 = p.y1;
        const unsigned depth = p.depth + 1;
        auto place = [&](std::size_t i, double a0, double b0, double a1, double b1, bool columns) {
            const double tx0 = columns ? a0 : b0, ty0 = columns ? b0 : a0;
            const double tx1 = columns ? a1 : b1, ty1 = columns ? b1 : a1;
            if (i == drawn) {
                emit(p.node, depth, TTreemapTile::Kind::Remainder, tx0, ty0, tx1, ty1);
            } else if (store.IsFolder(children[i].node)) {
                pending.push_back({children[i].node, depth, tx0, ty0, tx1, ty1});
            } else {
                emit(children[i].node, depth, TTreemapTile::Kind::File, tx0, ty0, tx1, ty1);
            }
        };
        std::size_t i = 0;
        while (i < areas.size()) {
            const double side = std::min(x1 - x0, y1 - y0);
            const double side2 = side * side;
            std::size_t j = i;
            double sum = 0, smallest = std::numeric_limits<double>::infinity(), largest = 0;
            double worst = std::numeric_limits<double>::infinity();
            while (j < areas.size()) {
                const double a = areas[j];
                const double s = sum + a;
                const double lo = std::min(smallest, a), hi = std::max(largest, a);
                const double w = std::max(side2 * hi / (s * s), s * s / (side2 * lo));
                if (j > i && w > worst)
                    break;
                sum = s;
                smallest = lo;
                largest = hi;
                worst = w;
                ++j;
            }
            // A row of columns on the left when the area is wide, else a row on top.
            const bool columns = x1 - x0 >= y1 - y0;
            const double length = columns ? y1 - y0 : x1 - x0;
            const double start = columns ? x0 : y0, end = columns ? x1 : y1;
            const double far = j == areas.size() ? end : std::min(end, start + sum / length);
            double along = columns ? y0 : x0;
            const double alongEnd = columns ? y1 : x1;
            for (std::size_t k = i; k < j; ++k) {
                const double next = k + 1 == j ? alongEnd : std::min(alongEnd, along + areas[k] / (far - start));
                place(k, start, along, far, next, columns);
                along = next;
            }
            (columns ? x0 : y0) = far;
            i = j;
        }
    }
    tiles_.shrink_to_fit();
    placeLabels(options);
}

void TTreemapLayout::placeLabels(const TTreemapOptions& options)
{
    if (options.labelHeight <= 0)
        return;
    const int line = options.labelHeight;
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        const TTreemapTile& t = tiles_[i];
        auto add = [this, i](int x0, int y0, int x1, int y1) {
            labels_.push_back({static_cast<std::uint32_t>(i), static_cast<std::int16_t>(x0),
                               static_cast<std::int16_t>(y0), static_cast<std::int16_t>(x1),
                               static_cast<std::int16_t>(y1)});
        };
        if (t.TileKind() == TTreemapTile::Kind::Header) {
            // The strip was kept only where the name has room.
            add(t.x0 + 3, t.y0 + 1, t.x1 - 3, t.y0 + 1 + line);
        } else if (t.TileKind() == TTreemapTile::Kind::File && t.x1 - t.x0 - 4 >= options.labelMinWidth &&
                   t.y1 - t.y0 >= line + 2) {
            const int y0 = (t.y0 + t.y1 - line) / 2;
            add(t.x0 + 2, y0, t.x1 - 2, y0 + line);
        }
    }
    labels_.shrink_to_fit();
}

std::size_t TTreemapLayout::TileAt(int x, int y) const
{
    for (std::size_t i = 0; i < tiles_.size(); ++i)
        if (tiles_[i].TileKind() != TTreemapTile::Kind::Frame && tiles_[i].Contains(x, y))
            return i;
    return SIZE_MAX;
}

std::size_t TTreemapLayout::ChildFrameAt(int x, int y) const
{
    for (std::size_t i = 0; i < tiles_.size(); ++i)
        if (tiles_[i].Depth() == 1 && tiles_[i].Contains(x, y)) {
            // A file, or the shown node's own remainder, is no folder to step into.
            const bool folder = tiles_[i].TileKind() != TTreemapTile::Kind::File && tiles_[i].Node() != tiles_[0].Node();
            return folder ? i : SIZE_MAX;
        }
    return SIZE_MAX;
}

void PaintTreemap(const TTreemapLayout& layout, std::uint32_t* pixels, std::size_t stride,
                  const std::function<std::uint32_t(const TTreemapTile&)>& colour)
{
    const double norm = std::sqrt(1.0 + 1.0 + 100.0);
    const float lx = static_cast<float>(-1 / norm), ly = static_cast<float>(-1 / norm);
    const float lz = static_cast<float>(10 / norm);
    std::vector<TCushion> frames;  // the cushion of the latest frame at each depth
    for (const TTreemapTile& t : layout.Tiles()) {
        const bool header = t.TileKind() == TTreemapTile::Kind::Header;
        // A header lies on its own frame's cushion, as the frame's children do.
        const unsigned depth = t.Depth() + (header ? 1 : 0);
        const TCushion base = depth > 0 && depth <= frames.size() ? frames[depth - 1] : TCushion{};
        const TCushion c = withRidge(base, t, RidgeHeight * std::pow(RidgeFall, depth));
        if (t.TileKind() == TTreemapTile::Kind::Frame) {
            frames.resize(depth + 1);
            frames[depth] = c;
            continue;
        }
        const std::uint32_t rgb = colour(t);
        const float r = static_cast<float>(rgb >> 16 & 0xff), g = static_cast<float>(rgb >> 8 & 0xff),
                    b = static_cast<float>(rgb & 0xff);
        const auto s1x = static_cast<float>(c.s1x), s2x = static_cast<float>(c.s2x);
        for (int y = t.y0; y < t.y1; ++y) {
            const float ny = -(2 * static_cast<float>(c.s2y) * (static_cast<float>(y) + 0.5f) + static_cast<float>(c.s1y));
            const float ny2 = ny * ny + 1;
            const float lightY = ny * ly + lz;
            std::uint32_t* row = pixels + static_cast<std::size_t>(y) * stride;
            for (int x = t.x0; x < t.x1; ++x) {
                const float nx = -(2 * s2x * (static_cast<float>(x) + 0.5f) + s1x);
                const float cosa = (nx * lx + lightY) / std::sqrt(nx * nx + ny2);
                const float light = static_cast<float>(Ambient) + static_cast<float>(Diffuse) * std::max(cosa, 0.0f);
                const auto channel = [light](float v) {
                    return static_cast<std::uint32_t>(std::min(255.0f, v * light + 0.5f));
                };
                row[x] = 0xff000000u | channel(r) << 16 | channel(g) << 8 | channel(b);
            }
        }
    }
}

std::uint32_t DepthColour(unsigned depth)
{
    static constexpr std::uint32_t colours[DepthColourCount] = {0x4a90d9, 0x4cb860, 0xe8c53a, 0xe08a2e,
                                                                0xd9534f, 0x9b59d0, 0x40c0c0, 0xc07890};
    return colours[std::min(std::max(depth, 1u), DepthColourCount) - 1];
}

}  // namespace kelvast
