#pragma once

#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/FileAges.h"
#include "analysis/NodeStore.h"
#include "analysis/Treemap.h"
#include "mainform/PictureView.h"
#include "mainform/TreemapColours.h"

namespace kelvast {

class TRecentChanges;

// The treemap of the node the list shows, or of the top-level node while the
// list shows none: one cushion-shaded tile per file, coloured by file type,
// depth or change, with names where they fit: folders' in a strip at their
// top with their Bytes, files' on their tiles. The selected entry is
// outlined. A click on a tile asks for its node to be selected
// (`tileClicked`) and keeps the treemap where it is; a double-click asks to
// step into the folder one level below the shown node (`folderDoubleClicked`).
class TTreemapView final : public TPictureView {
    Q_OBJECT
public:
    explicit TTreemapView(const TNodeStore& store, QWidget* parent = nullptr);

    // The node the list now shows. A node a click on a tile selected stays
    // marked inside the treemap instead.
    void ShowNode(NodeId node);
    // Tiles of files with this folded extension stand out; the others dim.
    void SetHighlight(const std::string& extension);
    // Tiles of files modified within `ages` stand out; the others dim.
    void SetHighlight(const TAgeRange& ages);
    void ClearHighlight();
    // The entry outlined: the list's selection, or a tile clicked.
    void SetSelection(NodeId node);
    void SetColouring(TTreemapColouring colouring);
    TTreemapColouring Colouring() const { return colouring_; }
    // The comparison Change colours by; null for none.
    void SetComparison(const TScanComparison* comparison);
    const TScanComparison* Comparison() const { return comparison_; }
    void SetWeight(TTreemapWeight weight);
    TTreemapWeight Weight() const { return weight_; }
    // Folders' Bytes in the strips as the list shows them.
    void SetSizesInUnits(bool on);
    bool Highlighting() const { return highlighting_; }
    const std::string& Highlight() const { return highlight_; }
    // The files' times highlighted, when not an extension.
    const std::optional<TAgeRange>& AgeHighlight() const { return ageHighlight_; }
    // The layout as last drawn, brought up to date first.
    const TTreemapLayout& Layout();
    // The tile under a point of the widget, or NoNode.
    NodeId NodeAt(QPoint at) override;
    // Where the outline of `node` goes; empty where it has no tile below the shown node.
    QRect OutlineOf(NodeId node) const;
    // The entries changed a moment ago get a fading outline of their tiles; null for none.
    void SetRecentChanges(const TRecentChanges* recent);
    // A colour as the highlight leaves it for an entry (`file` or not): the
    // rings dim their segments so.
    std::uint32_t Dimmed(std::uint32_t colour, NodeId node, bool file) const;

Q_SIGNALS:
    void tileClicked(NodeId node);
    // The list showed a node, or the tree was cleared.
    void shownNodeChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void changed() override;
    void markSelected(NodeId node) override;
    void paintPicture(QSize size) override;
    void forgetLayout() override { layout_.Clear(); }
    void clicked(NodeId node) override;
    NodeId folderAt(QPoint at) override;
    void paintLabels();
    void paintRecentChanges(QPainter& painter);
    // As painted, the highlight's dimming included; `counted` into the legend.
    std::uint32_t tileColour(std::size_t index, bool counted);
    std::string folderText(NodeId folder) const;

    TTreemapLayout layout_;
    bool clicking_ = false;
    bool highlighting_ = false;
    std::string highlight_;
    std::optional<TAgeRange> ageHighlight_;
    TTreemapColouring colouring_ = TTreemapColouring::FileType;
    const TScanComparison* comparison_ = nullptr;
    TTreemapWeight weight_ = TTreemapWeight::Bytes;
    bool sizesInUnits_ = false;
    const TRecentChanges* recent_ = nullptr;
    // The tiles of marked entries, as found for the layout and the marks' version.
    std::vector<std::pair<NodeId, QRect>> markedTiles_;
    std::uint64_t layoutVersion_ = 0;
    std::uint64_t markedLayout_ = UINT64_MAX;
    std::uint64_t markedVersion_ = UINT64_MAX;
};

// The strip below the treemap or the rings: a swatch and a name for each
// colour the picture shows, as far as the width goes, all of them in its
// tooltip.
class TTreemapLegend final : public QWidget {
    Q_OBJECT
public:
    explicit TTreemapLegend(QWidget* parent = nullptr);
    // What the colours of the picture shown mean, as it last drew them.
    void SetEntries(const std::vector<TLegendEntry>& entries);
    const std::vector<TLegendEntry>& Entries() const { return entries_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<TLegendEntry> entries_;
};

}  // namespace kelvast
