/*
 * Picks a colour and a legend key for each tile of a treemap layout or each segment of a rings
 * layout, by file type, depth, change against an older scan, or modification age. Prepare or
 * PrepareRings must run first: they reset the state, remember which layout is being coloured, read
 * the clock once and, for Change, match every tile or segment to its counterpart in the older
 * scan. Colour and SegmentColour then return each painted colour and add its pixel area to its
 * key. Legend lists the keys that got any area, largest first.
 */
#include "mainform/TreemapColours.h"

#include <algorithm>
#include <ctime>
#include <unordered_map>

#include "analysis/FileTypes.h"
#include "analysis/ScanMatch.h"
#include "mainform/ScanComparison.h"

namespace kelvast {

std::uint32_t TTreemapColours::ChangeColour(TChange change)
{
    // Indexed by TChange, so the order here follows Grew, Shrank, Unchanged, New; `change` must be
    // below ChangeCount.
    static constexpr std::uint32_t colours[ChangeCount] = {0xd93a32, 0x3fae4f, 0xa8b0b8, 0xe8489a};
    return colours[change];
}

TTreemapColours::TAge TTreemapColours::AgeOf(std::int64_t modified, std::int64_t now)
{
    if (modified == UnknownTime)
        return UnknownAge;
    // A time ahead of the clock is as new as can be.
    constexpr std::int64_t day = 24 * 60 * 60;
    // Ages compare strictly, so an entry exactly one day old is LastWeek; one modified three days
    // before now (259200 seconds) is LastWeek too, being under seven days.
    const std::int64_t age = modified > now ? 0 : now - modified;
    return age < day ? LastDay : age < 7 * day ? LastWeek : age < 30 * day ? LastMonth : age < 365 * day ? LastYear
                                                                                                       : Older;
}

std::uint32_t TTreemapColours::AgeColour(TAge age)
{
    // Indexed by TAge, with UnknownAge as the last of the six entries.
    static constexpr std::uint32_t colours[AgeCount] = {0xe0342a, 0xf08c28, 0xe6d030, 0x52b04a, 0x3a6fd0, 0xa070c0};
    return colours[age];
}

void TTreemapColours::prepare(TTreemapColouring colouring, const TNodeStore& store,
                              const TScanComparison* comparison)
{
    // Change without a comparison falls back to FileType, so Prepare and PrepareRings dereference
    // the comparison only when it exists.
    shown_ = colouring == TTreemapColouring::Change && !comparison ? TTreemapColouring::FileType : colouring;
    store_ = &store;
    layout_ = nullptr;
    // Both layout pointers are cleared so the caller sets exactly one; keyAndColour tells the
    // treemap from the rings by which one is non-null.
    rings_ = nullptr;
    area_.fill(0);
    changes_.clear();
    // Read once per preparation, so every tile in one picture is aged against the same instant.
    now_ = std::time(nullptr);
}

void TTreemapColours::Prepare(TTreemapColouring colouring, const TNodeStore& store, const TTreemapLayout& layout,
                              const TScanComparison* comparison)
{
    prepare(colouring, store, comparison);
    // Set after prepare, which clears it.
    layout_ = &layout;
    if (shown_ == TTreemapColouring::Change)
        matchChanges(store, layout, *comparison);
    // Releases the storage of an earlier Change matching when another colouring has left changes_
    // empty.
    changes_.shrink_to_fit();
}

void TTreemapColours::PrepareRings(TTreemapColouring colouring, const TNodeStore& store, const TRingsLayout& layout,
                                   const TScanComparison* comparison)
{
    prepare(colouring, store, comparison);
    rings_ = &layout;
    if (shown_ == TTreemapColouring::Change)
        matchChanges(store, layout, *comparison);
    changes_.shrink_to_fit();
}

namespace {

std::uint8_t changeOf(const TChangeRow& change)
{
    // Added is tested first, so a new entry is New whatever its size; otherwise a zero magnitude
    // means Unchanged, and only then does the direction decide.
    return change.Added()                   ? TTreemapColours::New
           : change.ChangeMagnitude() == 0 ? TTreemapColours::Unchanged
           : change.Shrank()               ? TTreemapColours::Shrank
                                           : TTreemapColours::Grew;
}

}  // namespace

// Each tile's entry found in the saved scan from its frame's: the children
// of each frame matched once, in their order, as the list matches rows.
void TTreemapColours::matchChanges(const TNodeStore& store, const TTreemapLayout& layout,
                                   const TScanComparison& comparison)
{
    const TNodeStore& older = comparison.Older();
    const std::vector<TTreemapTile>& tiles = layout.Tiles();
    // Remainder tiles and any tile left unmatched keep Unchanged.
    changes_.assign(tiles.size(), Unchanged);
    struct TLevel {
        NodeId then = NoNode;
        bool matched = false;
        std::unordered_map<NodeId, NodeId> children;  // newer child: its counterpart
    };
    // Relies on the layout listing a folder's frame before its header and its children, so that
    // frames[depth] and frames[depth - 1] already hold that folder when they are read.
    std::vector<TLevel> frames;  // the latest frame at each depth
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const TTreemapTile& t = tiles[i];
        const unsigned depth = t.Depth();
        const NodeId now = t.Node();
        if (t.TileKind() == TTreemapTile::Kind::Remainder)
            continue;
        NodeId then = NoNode;
        if (t.TileKind() == TTreemapTile::Kind::Header) {
            // The header strip belongs to the frame just pushed at the same depth and shares its
            // counterpart.
            then = frames[depth].then;
        } else if (depth == 0) {
            then = comparison.Counterpart(store, now);
        } else {
            TLevel& parent = frames[depth - 1];
            // All siblings are matched together the first time any of them is needed, in the
            // store's order, so the matcher sees their names in one pass; later tiles of the same
            // folder only look up the map.
            if (!parent.matched) {
                TChildMatcher matcher(older, parent.then);
                for (NodeId c = store.FirstChild(store.Parent(now)); c != NoNode; c = store.NextSibling(c))
                    parent.children.emplace(c, matcher.Match(store.Name(c)));
                parent.matched = true;
            }
            // operator[] yields NoNode for a child missing from the map, and ChangeRow then gets
            // no counterpart for it.
            then = parent.children[now];
        }
        if (t.TileKind() == TTreemapTile::Kind::Frame) {
            // Resizing drops the frames deeper than this one, so the children of an earlier
            // sibling folder never reuse its matches.
            frames.resize(depth + 1);
            frames[depth] = {then, false, {}};
        }
        changes_[i] = changeOf(ChangeRow(older, then, store, now));
    }
}

// The same for the segments, ring by ring from the centre: each folder's
// entries lie together in the next ring, so each folder's children are
// matched once, from the counterpart found for its segment.
void TTreemapColours::matchChanges(const TNodeStore& store, const TRingsLayout& rings,
                                   const TScanComparison& comparison)
{
    const TNodeStore& older = comparison.Older();
    const std::vector<TRingSegment>& segments = rings.Segments();
    changes_.assign(segments.size(), Unchanged);
    // Filled as folder segments are met; since the rings go outward from the centre, a folder is
    // recorded before any of its children ask for it.
    std::unordered_map<NodeId, NodeId> folders;  // a folder's segment: its counterpart
    NodeId parent = NoNode;
    std::unordered_map<NodeId, NodeId> children;  // of `parent`: their counterparts
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const TRingSegment& s = segments[i];
        if (s.kind == TRingSegment::Kind::Remainder)
            continue;
        NodeId then = NoNode;
        if (s.depth == 0) {
            then = comparison.Counterpart(store, s.node);
        } else {
            // The cache holds one parent's children at a time; a new parent rebuilds it, and a
            // parent never recorded as a folder segment is matched against NoNode.
            if (const NodeId up = store.Parent(s.node); up != parent) {
                parent = up;
                children.clear();
                const auto found = folders.find(up);
                TChildMatcher matcher(older, found == folders.end() ? NoNode : found->second);
                for (NodeId c = store.FirstChild(up); c != NoNode; c = store.NextSibling(c))
                    children.emplace(c, matcher.Match(store.Name(c)));
            }
            then = children[s.node];
        }
        if (s.kind == TRingSegment::Kind::Folder)
            folders.emplace(s.node, then);
        changes_[i] = changeOf(ChangeRow(older, then, store, s.node));
    }
}

std::uint32_t TTreemapColours::Colour(std::size_t index)
{
    const TTreemapTile& t = layout_->Tiles()[index];
    const auto [key, colour] = keyAndColour(index);
    // Both sides are widened before the multiply, so large tiles cannot overflow int; a 40 by 25
    // tile adds 1000 to its key.
    area_[key] += static_cast<std::uint64_t>(t.x1 - t.x0) * static_cast<std::uint64_t>(t.y1 - t.y0);
    return colour;
}

std::uint32_t TTreemapColours::SegmentColour(std::size_t index)
{
    const TRingSegment& s = rings_->Segments()[index];
    const auto [key, colour] = keyAndColour(index);
    const double inner = rings_->InnerRadius(s.depth), outer = rings_->OuterRadius(s.depth);
    // The area of an annulus sector is half the angle span times the difference of the squared
    // radii, rounded: a quarter turn (about 1.571) between radii 10 and 20 gives 0.785 × 300 ≈
    // 235.6, so 236.
    area_[key] += static_cast<std::uint64_t>((s.a1 - s.a0) / 2 * (outer * outer - inner * inner) + 0.5);
    return colour;
}

std::pair<std::size_t, std::uint32_t> TTreemapColours::keyAndColour(std::size_t index) const
{
    using Kind = TTreemapTile::Kind;
    Kind kind;
    NodeId node;
    unsigned depth;
    if (rings_) {
        const TRingSegment& s = rings_->Segments()[index];
        // Segments are mapped onto the treemap's kinds so that one switch serves both layouts; a
        // folder segment counts as a frame.
        kind = s.kind == TRingSegment::Kind::File     ? Kind::File
               : s.kind == TRingSegment::Kind::Folder ? Kind::Frame
                                                      : Kind::Remainder;
        node = s.node;
        depth = s.depth;
    } else {
        const TTreemapTile& t = layout_->Tiles()[index];
        kind = t.TileKind();
        node = t.Node();
        depth = t.Depth();
    }
    // A folder's segment in the rings; in the treemap, its strip.
    const bool folder = rings_ ? kind == Kind::Frame : kind == Kind::Header;
    std::size_t key = RemainderKey;
    std::uint32_t colour = RemainderColour;
    // Remainder tiles keep RemainderKey and RemainderColour in every colouring.
    if (kind != Kind::Remainder) {
        switch (shown_) {
        case TTreemapColouring::FileType:
            if (folder) {
                key = FolderKey;
                colour = rings_ ? FolderSegmentColour(RemainderColour) : FolderColour;
            } else {
                const TFileGroup group = GroupOfName(store_->Name(node));
                // Group indices, depth keys, changes and ages all use the slots below FolderKey
                // (14), so each of these counts must stay at or under 14; otherwise their areas
                // would add into the folder and remainder totals.
                key = static_cast<std::size_t>(group);
                colour = FileGroupColour(group);
            }
            break;
        case TTreemapColouring::Depth:
            if (rings_ && depth == 0) {
                key = FolderKey;
                colour = FolderSegmentColour(RemainderColour);
            } else {
                // Depths 0 and 1 both take key 0, and any depth at or beyond DepthColours takes
                // the last key, so the key always names a legend level; DepthColour still gets the
                // raw depth.
                key = std::min(std::max(depth, 1u), DepthColours) - 1;
                colour = DepthColour(depth);
            }
            break;
        case TTreemapColouring::Change:
            // Valid only because shown_ is Change only after matchChanges has filled changes_ for
            // this layout.
            key = changes_[index];
            colour = ChangeColour(static_cast<TChange>(changes_[index]));
            break;
        case TTreemapColouring::Age: {
            // A folder's strip or segment is aged by its newest time, a file by its own
            // modification time.
            const TAge age = AgeOf(folder ? store_->NewestTime(node) : store_->ModifiedTime(node), now_);
            key = age;
            colour = AgeColour(age);
            break;
        }
        }
        // Folder segments in the rings are lightened here; the FolderKey cases already used
        // FolderSegmentColour and are left alone.
        if (rings_ && folder && key != FolderKey)
            colour = FolderSegmentColour(colour);
    }
    return {key, colour};
}

std::vector<TLegendEntry> TTreemapColours::Legend() const
{
    std::vector<std::pair<std::uint64_t, TLegendEntry>> used;
    // Keys with no area are left out, so the legend names only the colours actually painted and
    // counted since the last Prepare.
    auto add = [&](std::size_t key, std::uint32_t colour, const QString& text) {
        if (area_[key] > 0)
            used.push_back({area_[key], {colour, text}});
    };
    switch (shown_) {
    case TTreemapColouring::FileType:
        for (std::size_t g = 0; g < FileGroupCount; ++g)
            add(g, FileGroupColour(static_cast<TFileGroup>(g)),
                QString::fromLatin1(FileGroupName(static_cast<TFileGroup>(g))));
        if (rings_)
            add(FolderKey, FolderSegmentColour(RemainderColour), QStringLiteral("Folders"));
        else
            add(FolderKey, FolderColour, QStringLiteral("Folder names"));
        break;
    case TTreemapColouring::Depth:
        // Only the rings' centre, coloured by depth, gets FolderKey area, so the treemap never
        // lists this entry.
        add(FolderKey, FolderSegmentColour(RemainderColour), QStringLiteral("Shown folder"));
        for (unsigned d = 1; d <= DepthColours; ++d)
            add(d - 1, DepthColour(d),
                QStringLiteral("Level %1%2").arg(d).arg(d == DepthColours ? QStringLiteral(" and deeper") : QString()));
        break;
    case TTreemapColouring::Change:
        add(Grew, ChangeColour(Grew), QStringLiteral("Grew"));
        add(New, ChangeColour(New), QStringLiteral("New"));
        add(Shrank, ChangeColour(Shrank), QStringLiteral("Shrank"));
        add(Unchanged, ChangeColour(Unchanged), QStringLiteral("Unchanged"));
        break;
    case TTreemapColouring::Age: {
        static const char* const ages[AgeCount] = {"In the last day", "In the last week",
                                                   "In the last month", "In the last year",
                                                   "A year ago or more", "Time not known"};
        for (std::size_t a = 0; a < AgeCount; ++a)
            add(a, AgeColour(static_cast<TAge>(a)), QString::fromLatin1(ages[a]));
        break;
    }
    }
    add(RemainderKey, RemainderColour, QStringLiteral("Small entries, merged"));
    // Stable, so entries of equal area keep the order in which they were added here, with the
    // remainder last among equals.
    std::stable_sort(used.begin(), used.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<TLegendEntry> legend;
    for (auto& u : used)
        legend.push_back(std::move(u.second));
    return legend;
}

}  // namespace kelvast
