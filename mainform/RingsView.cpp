/*
 * Draws the rings picture into the base class's image and puts the selected entry's outline over
 * it when the widget paints. paintPicture lays out the segments of the shown node at the picture's
 * size, prepares their colours from the treemap's colouring and comparison, fills the pixels
 * through PaintRings with each colour dimmed as the treemap dims it, then places and draws the
 * labels. Hit tests go through Layout, which brings the picture up to date first, so a point is
 * looked up in the layout as it was drawn.
 */
#include "mainform/RingsView.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>

#include "mainform/RowText.h"

namespace kelvast {

TRingsView::TRingsView(const TNodeStore& store, const TTreemapView& treemap, QWidget* parent)
    : TPictureView(store, parent), treemap_(treemap)
{
    setObjectName(QStringLiteral("Rings1"));
}

void TRingsView::ShowNode(NodeId node, bool clicked)
{
    showNode(node, clicked);
}

void TRingsView::ColoursChanged()
{
    changed();
}

void TRingsView::paintPicture(QSize size)
{
    // The layout comes first because the colours are prepared for its segments.
    layout_.Layout(store_, ShownNode(), size.width(), size.height());
    colours_.PrepareRings(treemap_.Colouring(), store_, layout_, treemap_.Comparison());
    if (!layout_.Segments().empty()) {
        const TRingSegment* first = layout_.Segments().data();
        // PaintRings writes 32-bit pixels, so the row stride is given in words: an image with 1604
        // bytes per line gives 401 pixels per row.
        PaintRings(layout_, reinterpret_cast<std::uint32_t*>(image_.bits()),
                   static_cast<std::size_t>(image_.bytesPerLine() / 4), [this, first](const TRingSegment& s) {
                       // The callback gets a reference into Segments(), so its offset from the
                       // first element is the segment's index, which is the index the prepared
                       // colours use.
                       return treemap_.Dimmed(colours_.SegmentColour(static_cast<std::size_t>(&s - first)), s.node,
                                              s.kind == TRingSegment::Kind::File);
                   });
        const QFontMetrics metrics = fontMetrics();
        // Placing gets the font's line height and six average character widths.
        layout_.PlaceLabels(metrics.height(), 6 * metrics.averageCharWidth());
        paintLabels();
    }
}

// The names into the boxes the layout kept for them, shortened to fit, in
// black or white, whichever stands out from the segment.
void TRingsView::paintLabels()
{
    // With no labels, no painter is opened on the image.
    if (layout_.Labels().empty())
        return;
    QPainter painter(&image_);
    painter.setFont(font());
    const QFontMetrics metrics = fontMetrics();
    for (const TRingLabel& label : layout_.Labels()) {
        const TRingSegment& s = layout_.Segments()[label.segment];
        const QRect box(label.x0, label.y0, label.x1 - label.x0, label.y1 - label.y0);
        const std::uint32_t rgb = treemap_.Dimmed(colours_.ColourOf(label.segment), s.node,
                                                  s.kind == TRingSegment::Kind::File);
        // Rec. 601 weights per thousand: pure red 0xff0000 gives 299 × 255 / 1000 = 76, not above
        // 110, so its label is white.
        const int luma = (299 * int(rgb >> 16 & 0xff) + 587 * int(rgb >> 8 & 0xff) + 114 * int(rgb & 0xff)) / 1000;
        painter.setPen(luma > 110 ? Qt::black : Qt::white);
        painter.drawText(box, int(Qt::AlignCenter | Qt::TextSingleLine),
                         metrics.elidedText(DecodeName(store_.Name(s.node)), Qt::ElideRight, box.width()));
    }
}

const TRingsLayout& TRingsView::Layout()
{
    bringUpToDate();
    return layout_;
}

void TRingsView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, Image());
    // With nothing selected, the image alone is shown.
    if (selected_ == NoNode)
        return;
    for (const TRingSegment& s : layout_.Segments()) {
        // Remainder segments never take the outline; the loop stops at the first segment of the
        // selected node.
        if (s.node != selected_ || s.kind == TRingSegment::Kind::Remainder)
            continue;
        // The selected entry's outline: its part of the ring, or the centre.
        const QPointF centre(layout_.CentreX(), layout_.CentreY());
        // One pixel less keeps the outline inside the segment's outer edge.
        const double inner = layout_.InnerRadius(s.depth), outer = layout_.OuterRadius(s.depth) - 1;
        const auto box = [&centre](double r) { return QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r); };
        // Qt's angles: degrees counterclockwise from three o'clock.
        const double start = 90 - s.a0 * 180 / std::numbers::pi, sweep = -(s.a1 - s.a0) * 180 / std::numbers::pi;
        QPainterPath path;
        // Depth 0 is the centre, drawn as a whole circle.
        if (s.depth == 0) {
            path.addEllipse(box(outer));
        } else {
            path.arcMoveTo(box(outer), start);
            path.arcTo(box(outer), start, sweep);
            // Back along the inner arc the other way, which closes the band.
            path.arcTo(box(inner), start + sweep, -sweep);
            path.closeSubpath();
        }
        painter.setRenderHint(QPainter::Antialiasing);
        // Solid white under dotted black, so the outline shows on both light and dark segments.
        painter.setPen(QPen(Qt::white, 1));
        painter.drawPath(path);
        painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
        painter.drawPath(path);
        break;
    }
}

const TRingSegment* TRingsView::segmentAt(QPoint at)
{
    const TRingsLayout& layout = Layout();
    // Half a pixel moves the point to the pixel's centre.
    const std::size_t i = layout.SegmentAt(at.x() + 0.5, at.y() + 0.5);
    // SIZE_MAX from the layout means no segment lies there.
    return i == SIZE_MAX ? nullptr : &layout.Segments()[i];
}

NodeId TRingsView::NodeAt(QPoint at)
{
    const TRingSegment* segment = segmentAt(at);
    return segment ? segment->node : NoNode;
}

void TRingsView::clicked(NodeId node)
{
    Q_EMIT segmentClicked(node);
}

NodeId TRingsView::folderAt(QPoint at)
{
    const TRingSegment* segment = segmentAt(at);
    if (!segment)
        return NoNode;
    // A file stands for its parent folder; the shown node itself gives NoNode, as it is already
    // shown.
    const NodeId folder = segment->kind == TRingSegment::Kind::File ? store_.Parent(segment->node) : segment->node;
    return folder == ShownNode() ? NoNode : folder;
}

}  // namespace kelvast
