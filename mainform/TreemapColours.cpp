#include "mainform/TreemapColours.h"

#include <algorithm>
#include <ctime>
#include <unordered_map>

#include "analysis/FileTypes.h"
#include "analysis/ScanMatch.h"
#include "mainform/ScanComparison.h"

namespace kelvast {

std::uint32_t TTreemapColours::DepthColour(unsigned depth)
{
    // Neighbouring levels apart in hue; the deepest share the last.
    static constexpr std::uint32_t colours[DepthColours] = {0x4a90d9, 0x4cb860, 0xe8c53a, 0xe08a2e,
                                                            0xd9534f, 0x9b59d0, 0x40c0c0, 0xc07890};
    return colours[std::min(std::max(depth, 1u), DepthColours) - 1];
}

std::uint32_t TTreemapColours::ChangeColour(TChange change)
{
    static constexpr std::uint32_t colours[ChangeCount] = {0xd93a32, 0x3fae4f, 0xa8b0b8, 0xe8489a};
    return colours[change];
}

TTreemapColours::TAge TTreemapColours::AgeOf(std::int64_t modified, std::int64_t now)
{
    if (modified == UnknownTime)
        return UnknownAge;
    // A time ahead of the clock is as new as can be.
    constexpr std::int64_t day = 24 * 60 * 60;
    const std::int64_t age = modified > now ? 0 : now - modified;
    return age < day ? LastDay : age < 7 * day ? LastWeek : age < 30 * day ? LastMonth : age < 365 * day ? LastYear
                                                                                                       : Older;
}

std::uint32_t TTreemapColours::AgeColour(TAge age)
{
    static constexpr std::uint32_t colours[AgeCount] = {0xe0342a, 0xf08c28, 0xe6d030, 0x52b04a, 0x3a6fd0, 0xa070c0};
    return colours[age];
}

void TTreemapColours::Prepare(TTreemapColouring colouring, const TNodeStore& store, const TTreemapLayout& layout,
                              const TScanComparison* comparison)
{
    shown_ = colouring == TTreemapColouring::Change && !comparison ? TTreemapColouring::FileType : colouring;
    store_ = &store;
    layout_ = &layout;
    area_.fill(0);
    changes_.clear();
    now_ = std::time(nullptr);
    if (shown_ == TTreemapColouring::Change)
        matchChanges(store, layout, *comparison);
    changes_.shrink_to_fit();
}

// Each tile's entry found in the saved scan from its frame's: the children
// of each frame matched once, in their order, as the list matches rows.
void TTreemapColours::matchChanges(const TNodeStore& store, const TTreemapLayout& layout,
                                   const TScanComparison& comparison)
{
    const TNodeStore& older = comparison.Older();
    const std::vector<TTreemapTile>& tiles = layout.Tiles();
    changes_.assign(tiles.size(), Unchanged);
    struct TLevel {
        NodeId then = NoNode;
        bool matched = false;
        std::unordered_map<NodeId, NodeId> children;  // newer child: its counterpart
    };
    std::vector<TLevel> frames;  // the latest frame at each depth
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const TTreemapTile& t = tiles[i];
        const unsigned depth = t.Depth();
        const NodeId now = t.Node();
        if (t.TileKind() == TTreemapTile::Kind::Remainder)
            continue;
        NodeId then = NoNode;
        if (t.TileKind() == TTreemapTile::Kind::Header) {
            then = frames[depth].then;
        } else if (depth == 0) {
            then = comparison.Counterpart(store, now);
        } else {
            TLevel& parent = frames[depth - 1];
            if (!parent.matched) {
                TChildMatcher matcher(older, parent.then);
                for (NodeId c = store.FirstChild(store.Parent(now)); c != NoNode; c = store.NextSibling(c))
                    parent.children.emplace(c, matcher.Match(store.Name(c)));
                parent.matched = true;
            }
            then = parent.children[now];
        }
        if (t.TileKind() == TTreemapTile::Kind::Frame) {
            frames.resize(depth + 1);
            frames[depth] = {then, false, {}};
        }
        const TChangeRow change = ChangeRow(older, then, store, now);
        changes_[i] = change.Added()             ? New
                      : change.ChangeMagnitude() == 0 ? Unchanged
                      : change.Shrank()           ? Shrank
                                                  : Grew;
    }
}

std::uint32_t TTreemapColours::Colour(std::size_t index)
{
    const TTreemapTile& t = layout_->Tiles()[index];
    const auto [key, colour] = keyAndColour(index);
    area_[key] += static_cast<std::uint64_t>(t.x1 - t.x0) * static_cast<std::uint64_t>(t.y1 - t.y0);
    return colour;
}

std::pair<std::size_t, std::uint32_t> TTreemapColours::keyAndColour(std::size_t index) const
{
    const TTreemapTile& t = layout_->Tiles()[index];
    std::size_t key = RemainderKey;
    std::uint32_t colour = RemainderColour;
    const bool header = t.TileKind() == TTreemapTile::Kind::Header;
    if (t.TileKind() != TTreemapTile::Kind::Remainder) {
        switch (shown_) {
        case TTreemapColouring::FileType:
            if (header) {
                key = FolderKey;
                colour = FolderColour;
            } else {
                const TFileGroup group = GroupOfName(store_->Name(t.Node()));
                key = static_cast<std::size_t>(group);
                colour = FileGroupColour(group);
            }
            break;
        case TTreemapColouring::Depth:
            key = std::min(std::max(t.Depth(), 1u), DepthColours) - 1;
            colour = DepthColour(t.Depth());
            break;
        case TTreemapColouring::Change:
            key = changes_[index];
            colour = ChangeColour(static_cast<TChange>(changes_[index]));
            break;
        case TTreemapColouring::Age: {
            const TAge age = AgeOf(header ? store_->NewestTime(t.Node()) : store_->ModifiedTime(t.Node()), now_);
            key = age;
            colour = AgeColour(age);
            break;
        }
        }
    }
    return {key, colour};
}

std::vector<TLegendEntry> TTreemapColours::Legend() const
{
    std::vector<std::pair<std::uint64_t, TLegendEntry>> used;
    auto add = [&](std::size_t key, std::uint32_t colour, const QString& text) {
        if (area_[key] > 0)
            used.push_back({area_[key], {colour, text}});
    };
    switch (shown_) {
    case TTreemapColouring::FileType:
        for (std::size_t g = 0; g < FileGroupCount; ++g)
            add(g, FileGroupColour(static_cast<TFileGroup>(g)),
                QString::fromLatin1(FileGroupName(static_cast<TFileGroup>(g))));
        add(FolderKey, FolderColour, QStringLiteral("Folder names"));
        break;
    case TTreemapColouring::Depth:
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
    std::stable_sort(used.begin(), used.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<TLegendEntry> legend;
    for (auto& u : used)
        legend.push_back(std::move(u.second));
    return legend;
}

}  // namespace kelvast
