#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QWidget>
#include <algorithm>

#include "analysis/NodeStore.h"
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

// What the treemap and the rings share: the node shown and the one marked,
// the picture drawn into an image when stale and at a scan's progress points
// when due, tooltips, and a left click or double-click told apart. Each
// picture lays itself out and paints (`paintPicture`), says what lies under
// a point (`NodeAt`, `folderAt`) and what a click asks (`clicked`).
class TPictureView : public QWidget {
    Q_OBJECT
public:
    // The store is being cleared: every node id is forgotten.
    void TreeCleared();
    // At a scan's progress point: redraws from the figures of now when due.
    void ProgressPoint();
    // What the colours of the last drawing mean.
    const std::vector<TLegendEntry>& Legend() const { return legend_; }

    // The node drawn, NoNode for none.
    NodeId ShownNode() const;
    NodeId SelectedNode() const { return selected_; }
    // The picture as last drawn, brought up to date first.
    const QImage& Image();
    // The entry under a point of the widget, or NoNode; and its tooltip.
    virtual NodeId NodeAt(QPoint at) = 0;
    QString ToolTipAt(QPoint at);

    QSize sizeHint() const override { return {432, 200}; }

Q_SIGNALS:
    void folderDoubleClicked(NodeId folder);
    void redrawn();

protected:
    TPictureView(const TNodeStore& store, QWidget* parent);

    // Shows `node`; when that follows a click in a picture, a node below the
    // shown one is marked instead (`markSelected`).
    void showNode(NodeId node, bool clicked);
    virtual void markSelected(NodeId node);
    // The shown node or the tree changed.
    virtual void changed();
    // Drawn again at the next paint.
    void restyle();
    // Redrawn when stale or resized.
    void bringUpToDate();
    // The layout of `size` for the shown node, painted into `image_`, and
    // `colours_` prepared for it.
    virtual void paintPicture(QSize size) = 0;
    virtual void forgetLayout() = 0;
    // A left click on `node`.
    virtual void clicked(NodeId node) = 0;
    // The folder a double-click at `at` asks to show, or NoNode.
    virtual NodeId folderAt(QPoint at) = 0;

    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

    const TNodeStore& store_;
    NodeId selected_ = NoNode;
    QImage image_;
    bool stale_ = true;
    TTreemapColours colours_;

private:
    void redraw();

    NodeId node_ = NoNode;
    bool pressedInside_ = false;
    bool inDoubleClick_ = false;
    std::vector<TLegendEntry> legend_;
    TRedrawPace pace_;
};

// A picture's tooltip of an entry: its path, shortened in the middle to half
// the screen's width, its Bytes and its share of the shown node's.
QString EntryToolTip(const TNodeStore& store, NodeId shown, NodeId node, const QWidget* picture);

}  // namespace kelvast
