#include "mainform/RingsView.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <cmath>
#include <numbers>

#include "mainform/RowText.h"

namespace kelvast {

TRingsView::TRingsView(const TNodeStore& store, const TTreemapView& treemap, QWidget* parent)
    : QWidget(parent), store_(store), treemap_(treemap)
{
    setObjectName(QStringLiteral("Rings1"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(40, 40);
}

NodeId TRingsView::ShownNode() const
{
    return store_.Contains(node_) ? node_ : store_.FirstTopLevel();
}

void TRingsView::changed()
{
    stale_ = true;
    update();
}

void TRingsView::ShowNode(NodeId node, bool clicked)
{
    if (clicked && store_.Contains(node)) {
        const NodeId shown = ShownNode();
        NodeId up = node;
        while (up != NoNode && up != shown)
            up = store_.Parent(up);
        if (up == shown) {
            selected_ = node;
            update();
            return;
        }
    }
    node_ = node;
    selected_ = NoNode;
    changed();
}

void TRingsView::TreeCleared()
{
    node_ = selected_ = NoNode;
    layout_.Clear();
    pace_.Reset();
    changed();
}

void TRingsView::ProgressPoint()
{
    if (!isVisible() || !pace_.Due())
        return;
    stale_ = true;
    repaint();
}

void TRingsView::ColoursChanged()
{
    changed();
}

void TRingsView::redraw()
{
    QElapsedTimer timer;
    timer.start();
    const QSize size = this->size().boundedTo(QSize(32767, 32767));
    layout_.Layout(store_, ShownNode(), size.width(), size.height());
    if (image_.size() != size)
        image_ = QImage(size, QImage::Format_RGB32);
    image_.fill(palette().color(QPalette::Window));
    colours_.PrepareRings(treemap_.Colouring(), store_, layout_, treemap_.Comparison());
    if (!layout_.Segments().empty()) {
        const TRingSegment* first = layout_.Segments().data();
        PaintRings(layout_, reinterpret_cast<std::uint32_t*>(image_.bits()),
                   static_cast<std::size_t>(image_.bytesPerLine() / 4), [this, first](const TRingSegment& s) {
                       return treemap_.Dimmed(colours_.SegmentColour(static_cast<std::size_t>(&s - first)), s.node,
                                              s.kind == TRingSegment::Kind::File);
                   });
        const QFontMetrics metrics = fontMetrics();
        layout_.PlaceLabels(metrics.height(), 6 * metrics.averageCharWidth());
        paintLabels();
    }
    legend_ = colours_.Legend();
    stale_ = false;
    pace_.Drawn(timer.elapsed());
    Q_EMIT redrawn();
}

// The names into the boxes the layout kept for them, shortened to fit, in
// black or white, whichever stands out from the segment.
void TRingsView::paintLabels()
{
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
        const int luma = (299 * int(rgb >> 16 & 0xff) + 587 * int(rgb >> 8 & 0xff) + 114 * int(rgb & 0xff)) / 1000;
        painter.setPen(luma > 110 ? Qt::black : Qt::white);
        painter.drawText(box, int(Qt::AlignCenter | Qt::TextSingleLine),
                         metrics.elidedText(DecodeName(store_.Name(s.node)), Qt::ElideRight, box.width()));
    }
}

const TRingsLayout& TRingsView::Layout()
{
    if (stale_ || image_.size() != size())
        redraw();
    return layout_;
}

const QImage& TRingsView::Image()
{
    Layout();
    return image_;
}

void TRingsView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, Image());
    if (selected_ == NoNode)
        return;
    for (const TRingSegment& s : layout_.Segments()) {
        if (s.node != selected_ || s.kind == TRingSegment::Kind::Remainder)
            continue;
        // The selected entry's outline: its part of the ring, or the centre.
        const QPointF centre(layout_.CentreX(), layout_.CentreY());
        const double inner = layout_.InnerRadius(s.depth), outer = layout_.OuterRadius(s.depth) - 1;
        const auto box = [&centre](double r) { return QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r); };
        // Qt's angles: degrees counterclockwise from three o'clock.
        const double start = 90 - s.a0 * 180 / std::numbers::pi, sweep = -(s.a1 - s.a0) * 180 / std::numbers::pi;
        QPainterPath path;
        if (s.depth == 0) {
            path.addEllipse(box(outer));
        } else {
            path.arcMoveTo(box(outer), start);
            path.arcTo(box(outer), start, sweep);
            path.arcTo(box(inner), start + sweep, -sweep);
            path.closeSubpath();
        }
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, 1));
        painter.drawPath(path);
        painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
        painter.drawPath(path);
        break;
    }
}

void TRingsView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    stale_ = true;
}

const TRingSegment* TRingsView::segmentAt(QPoint at)
{
    const TRingsLayout& layout = Layout();
    const std::size_t i = layout.SegmentAt(at.x() + 0.5, at.y() + 0.5);
    return i == SIZE_MAX ? nullptr : &layout.Segments()[i];
}

NodeId TRingsView::NodeAt(QPoint at)
{
    const TRingSegment* segment = segmentAt(at);
    return segment ? segment->node : NoNode;
}

QString TRingsView::ToolTipAt(QPoint at)
{
    const NodeId node = NodeAt(at);
    return node == NoNode ? QString() : EntryToolTip(store_, ShownNode(), node, this);
}

bool TRingsView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = ToolTipAt(help->pos());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    return QWidget::event(event);
}

void TRingsView::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        pressedInside_ = true;
}

void TRingsView::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    const bool click = pressedInside_ && !inDoubleClick_ && rect().contains(at);
    pressedInside_ = false;
    inDoubleClick_ = false;
    if (!click)
        return;
    if (const NodeId node = NodeAt(at); node != NoNode)
        Q_EMIT segmentClicked(node);
}

void TRingsView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QWidget::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // The double-click's first press and release already clicked.
    inDoubleClick_ = true;
    pressedInside_ = true;
    const TRingSegment* segment = segmentAt(event->position().toPoint());
    if (!segment)
        return;
    const NodeId folder = segment->kind == TRingSegment::Kind::File ? store_.Parent(segment->node) : segment->node;
    if (folder != NoNode && folder != ShownNode())
        Q_EMIT folderDoubleClicked(folder);
}

}  // namespace kelvast
