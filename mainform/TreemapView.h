#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <optional>
#include <string>

#include "analysis/FileAges.h"
#include "analysis/NodeStore.h"
#include "analysis/Treemap.h"
#include "mainform/TreemapColours.h"

namespace kelvast {

// Redraws during a scan as often as the figures may change, but never more
// than a fifth of the scan's time.
class TRedrawPace {
public:
    bool Due() const { return !last_.isValid() || last_.elapsed() >= std::max<qint64>(250, 4 * cost_); }
    void Drawn(qint64 costMs)
    {
        cost_ = costMs;
        last_.start();
    }
    void Reset() { last_.invalidate(); }

private:
    QElapsedTimer last_;
    qint64 cost_ = 0;
};

// The treemap of the node the list shows, or of the top-level node while the
// list shows none: one cushion-shaded tile per file, coloured by file type,
// depth or change, with names where they fit: folders' in a strip at their
// top with their Bytes, files' on their tiles. The selected entry is
// outlined. A click on a tile asks for its node to be selected
// (`tileClicked`) and keeps the treemap where it is; a double-click asks to
// step into the folder one level below the shown node (`folderDoubleClicked`).
class TTreemapView final : public QWidget {
    Q_OBJECT
public:
    explicit TTreemapView(const TNodeStore& store, QWidget* parent = nullptr);

    // The node the list now shows. A node a click on a tile selected stays
    // marked inside the treemap instead.
    void ShowNode(NodeId node);
    // The store is being cleared: every node id is forgotten.
    void TreeCleared();
    // At a scan's progress point: redraws from the figures of now when due.
    void ProgressPoint();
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
    // What the colours of the last drawing mean.
    const std::vector<TLegendEntry>& Legend() const { return legend_; }

    // The node drawn, NoNode for none.
    NodeId ShownNode() const;
    NodeId SelectedNode() const { return selected_; }
    bool Highlighting() const { return highlighting_; }
    const std::string& Highlight() const { return highlight_; }
    // The files' times highlighted, when not an extension.
    const std::optional<TAgeRange>& AgeHighlight() const { return ageHighlight_; }
    // The layout and the picture as last drawn, brought up to date first.
    const TTreemapLayout& Layout();
    const QImage& Image();
    // The tile under a point of the widget, or NoNode; and its tooltip, the
    // path shortened in the middle to half the screen's width.
    NodeId NodeAt(QPoint at);
    QString ToolTipAt(QPoint at);
    // Where the outline of `node` goes; empty where it has no tile below the shown node.
    QRect OutlineOf(NodeId node) const;
    // A colour as the highlight leaves it for an entry (`file` or not): the
    // rings dim their segments so.
    std::uint32_t Dimmed(std::uint32_t colour, NodeId node, bool file) const;

    QSize sizeHint() const override { return {432, 200}; }

Q_SIGNALS:
    void tileClicked(NodeId node);
    void folderDoubleClicked(NodeId folder);
    // The list showed a node, or the tree was cleared.
    void shownNodeChanged();
    void redrawn();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void redraw();
    void changed();
    void restyle();
    void paintLabels();
    // As painted, the highlight's dimming included; `counted` into the legend.
    std::uint32_t tileColour(std::size_t index, bool counted);
    std::string folderText(NodeId folder) const;

    const TNodeStore& store_;
    NodeId node_ = NoNode;
    NodeId selected_ = NoNode;
    TTreemapLayout layout_;
    QImage image_;
    bool stale_ = true;
    bool clicking_ = false;
    bool pressedInside_ = false;
    bool inDoubleClick_ = false;
    bool highlighting_ = false;
    std::string highlight_;
    std::optional<TAgeRange> ageHighlight_;
    TTreemapColouring colouring_ = TTreemapColouring::FileType;
    const TScanComparison* comparison_ = nullptr;
    TTreemapWeight weight_ = TTreemapWeight::Bytes;
    bool sizesInUnits_ = false;
    TTreemapColours colours_;
    std::vector<TLegendEntry> legend_;
    TRedrawPace pace_;
};

// A picture's tooltip of an entry: its path, shortened in the middle to half
// the screen's width, its Bytes and its share of the shown node's.
QString EntryToolTip(const TNodeStore& store, NodeId shown, NodeId node, const QWidget* picture);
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
