#pragma once

#include <QWidget>

#include "analysis/NodeStore.h"
#include "analysis/Rings.h"
#include "mainform/PictureView.h"
#include "mainform/TreemapView.h"

namespace kelvast {

// The rings of the node the list shows, or of the top-level node while the
// list shows none: the shown node at the centre, each level a ring around
// it, coloured as the treemap's colouring says (by type, depth or change). A click on a segment asks
// for its node to be selected (`segmentClicked`) and keeps the rings where
// they are; a double-click asks to show the folder under the pointer, or the
// folder of the file or of the thin entries there (`folderDoubleClicked`).
class TRingsView final : public TPictureView {
    Q_OBJECT
public:
    // The treemap gives the colours, so that both pictures colour alike.
    TRingsView(const TNodeStore& store, const TTreemapView& treemap, QWidget* parent = nullptr);

    // The node the list now shows. When that follows a click in a picture,
    // a node below the shown one is marked instead.
    void ShowNode(NodeId node, bool clicked);
    // The treemap's colours changed.
    void ColoursChanged();
    // The layout as last drawn, brought up to date first.
    const TRingsLayout& Layout();
    // The entry under a point of the widget (a remainder's folder), or NoNode.
    NodeId NodeAt(QPoint at) override;

Q_SIGNALS:
    void segmentClicked(NodeId node);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintPicture(QSize size) override;
    void forgetLayout() override { layout_.Clear(); }
    void clicked(NodeId node) override;
    NodeId folderAt(QPoint at) override;
    void paintLabels();
    const TRingSegment* segmentAt(QPoint at);

    const TTreemapView& treemap_;
    TRingsLayout layout_;
};

}  // namespace kelvast
