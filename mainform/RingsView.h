#pragma once

#include <QImage>
#include <QWidget>
#include <string>

#include "analysis/NodeStore.h"
#include "analysis/Rings.h"
#include "mainform/TreemapView.h"

namespace kelvast {

// The rings of the node the list shows, or of the top-level node while the
// list shows none: the shown node at the centre, each level a ring around
// it, coloured as the treemap's colouring says (by type, depth or change). A click on a segment asks
// for its node to be selected (`segmentClicked`) and keeps the rings where
// they are; a double-click asks to show the folder under the pointer, or the
// folder of the file or of the thin entries there (`folderDoubleClicked`).
class TRingsView final : public QWidget {
    Q_OBJECT
public:
    // The treemap gives the colours, so that both pictures colour alike.
    TRingsView(const TNodeStore& store, const TTreemapView& treemap, QWidget* parent = nullptr);

    // The node the list now shows. When that follows a click in a picture,
    // a node below the shown one is marked instead.
    void ShowNode(NodeId node, bool clicked);
    // The store is being cleared: every node id is forgotten.
    void TreeCleared();
    // At a scan's progress point: redraws from the figures of now when due.
    void ProgressPoint();
    // The treemap's colours changed.
    void ColoursChanged();
    // What the colours of the last drawing mean.
    const std::vector<TLegendEntry>& Legend() const { return legend_; }

    NodeId ShownNode() const;
    NodeId SelectedNode() const { return selected_; }
    // The layout and the picture as last drawn, brought up to date first.
    const TRingsLayout& Layout();
    const QImage& Image();
    // The entry under a point of the widget (a remainder's folder), or
    // NoNode; and its tooltip, as the treemap's.
    NodeId NodeAt(QPoint at);
    QString ToolTipAt(QPoint at);

    QSize sizeHint() const override { return {432, 200}; }

Q_SIGNALS:
    void segmentClicked(NodeId node);
    void folderDoubleClicked(NodeId folder);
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
    void paintLabels();
    void changed();
    const TRingSegment* segmentAt(QPoint at);

    const TNodeStore& store_;
    const TTreemapView& treemap_;
    NodeId node_ = NoNode;
    NodeId selected_ = NoNode;
    TRingsLayout layout_;
    TTreemapColours colours_;
    std::vector<TLegendEntry> legend_;
    QImage image_;
    bool stale_ = true;
    bool pressedInside_ = false;
    bool inDoubleClick_ = false;
    TRedrawPace pace_;
};

}  // namespace kelvast
