#pragma once

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "analysis/NodeStore.h"
#include "analysis/Rings.h"
#include "analysis/Treemap.h"

namespace kelvast {

class TScanComparison;

// What a tile's colour says. A new colouring is one more value here, a case
// in TTreemapColours' Colour and legend, and an item in the View menu.
enum class TTreemapColouring : std::uint8_t {
    FileType,  // the file's group; folders' strips one colour
    Depth,     // the level below the shown node
    Change,    // grew, shrank, new or unchanged since the saved scan compared with
    Age,       // how long ago the file was modified (a folder's strip: its newest)
};

// One colour of the legend and what it means.
struct TLegendEntry {
    std::uint32_t colour;  // 0xRRGGBB
    QString text;
};

// The colours of one layout's painted tiles or segments, and the legend of
// those used.
class TTreemapColours {
public:
    // For `layout` of `store`. Change needs a comparison; without one the
    // tiles take their file types' colours.
    void Prepare(TTreemapColouring colouring, const TNodeStore& store, const TTreemapLayout& layout,
                 const TScanComparison* comparison);
    // The colour of Tiles()[index], a painted tile, counted into the legend.
    std::uint32_t Colour(std::size_t index);
    // The same, not counted: for what is drawn over the tile (or, after
    // PrepareRings, over Segments()[index]).
    std::uint32_t ColourOf(std::size_t index) const { return keyAndColour(index).second; }
    // The same for the rings: folders' segments, seen there, take their
    // level's or change's colour lighter, by type all one light grey; the
    // centre by depth that grey too, as it has no level.
    void PrepareRings(TTreemapColouring colouring, const TNodeStore& store, const TRingsLayout& layout,
                      const TScanComparison* comparison);
    std::uint32_t SegmentColour(std::size_t index);
    // What the colours given since Prepare mean, the largest area first.
    std::vector<TLegendEntry> Legend() const;
    TTreemapColouring Shown() const { return shown_; }

    // The colour of a folder's strip by file type.
    static constexpr std::uint32_t FolderColour = 0xcfc3a4;
    // The engine's, which the pictures for reports use too.
    static constexpr unsigned DepthColours = DepthColourCount;
    static std::uint32_t DepthColour(unsigned depth) { return kelvast::DepthColour(depth); }
    enum TChange : std::uint8_t { Grew, Shrank, Unchanged, New, ChangeCount };
    static std::uint32_t ChangeColour(TChange change);
    // Ages from a modification time to the time Prepare ran, newest first.
    enum TAge : std::uint8_t { LastDay, LastWeek, LastMonth, LastYear, Older, UnknownAge, AgeCount };
    static TAge AgeOf(std::int64_t modified, std::int64_t now);
    // A ramp from hot to cold; unknown times apart.
    static std::uint32_t AgeColour(TAge age);

private:
    // The keys of the legend: a group, a level or a change; then these two.
    static constexpr std::size_t FolderKey = 14, RemainderKey = 15;

    void prepare(TTreemapColouring colouring, const TNodeStore& store, const TScanComparison* comparison);
    std::pair<std::size_t, std::uint32_t> keyAndColour(std::size_t index) const;
    void matchChanges(const TNodeStore& store, const TTreemapLayout& layout, const TScanComparison& comparison);
    void matchChanges(const TNodeStore& store, const TRingsLayout& rings, const TScanComparison& comparison);

    TTreemapColouring shown_ = TTreemapColouring::FileType;
    const TNodeStore* store_ = nullptr;
    // One of the two: what was prepared for.
    const TTreemapLayout* layout_ = nullptr;
    const TRingsLayout* rings_ = nullptr;
    std::vector<std::uint8_t> changes_;  // by tile or segment, for Change
    std::int64_t now_ = 0;               // for Age
    std::array<std::uint64_t, 16> area_{};  // pixels given each key
};

}  // namespace kelvast
