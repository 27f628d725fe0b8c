/*
 * A base widget for the treemap and the rings: it keeps the node shown and the one marked, caches
 * the drawing in an image and decides when to draw it again. restyle, changed, a resize or a
 * progress point mark the image stale. bringUpToDate or Image then run redraw, which fills the
 * image, lets the subclass paint it through paintPicture, copies the legend from colours_, times
 * the work for the pace and emits redrawn. Mouse events are sorted into single clicks, sent to
 * clicked, and double-clicks on a folder, sent out as folderDoubleClicked.
 */
#include "mainform/PictureView.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QToolTip>

#include "analysis/FigureFormat.h"
#include "analysis/LocaleFormat.h"
#include "mainform/RowText.h"

namespace kelvast {

TPictureView::TPictureView(const TNodeStore& store, QWidget* parent) : QWidget(parent), store_(store)
{
    // The picture covers every pixel, so Qt need not clear the background before a paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(40, 40);
}

NodeId TPictureView::ShownNode() const
{
    // When the store no longer contains node_, the first top-level entry is drawn instead, which
    // is NoNode for an empty store.
    return store_.Contains(node_) ? node_ : store_.FirstTopLevel();
}

void TPictureView::restyle()
{
    stale_ = true;
    update();
}

void TPictureView::changed()
{
    restyle();
}

void TPictureView::markSelected(NodeId node)
{
    selected_ = node;
    update();
}

void TPictureView::showNode(NodeId node, bool clicked)
{
    // Walks up from node until it meets the shown node or runs out. Shown /a, clicked /a/b/c: the
    // walk reaches /a, so /a stays drawn and /a/b/c is marked. Clicked /x: the walk ends at NoNode
    // and /x becomes the node shown, with no mark.
    if (clicked && store_.Contains(node)) {
        const NodeId shown = ShownNode();
        NodeId up = node;
        while (up != NoNode && up != shown)
            up = store_.Parent(up);
        if (up == shown) {
            markSelected(node);
            return;
        }
    }
    node_ = node;
    selected_ = NoNode;
    changed();
}

void TPictureView::TreeCleared()
{
    node_ = selected_ = NoNode;
    forgetLayout();
    // The pace starts afresh, so the next progress point draws at once.
    pace_.Reset();
    changed();
}

void TPictureView::ProgressPoint()
{
    if (!isVisible() || !pace_.Due())
        return;
    stale_ = true;
    // repaint paints at once instead of waiting for the event loop.
    repaint();
}

void TPictureView::redraw()
{
    QElapsedTimer timer;
    timer.start();
    // Each side is capped at 32767 pixels.
    const QSize size = this->size().boundedTo(QSize(32767, 32767));
    if (image_.size() != size)
        image_ = QImage(size, QImage::Format_RGB32);
    // The window colour shows wherever paintPicture leaves a pixel untouched.
    image_.fill(palette().color(QPalette::Window));
    paintPicture(size);
    legend_ = colours_.Legend();
    stale_ = false;
    // The cost covers both the fill and the paint. TRedrawPace then waits four times it, and at
    // least 250 ms, before a progress point draws again: a 100 ms drawing waits 400 ms.
    pace_.Drawn(timer.elapsed());
    Q_EMIT redrawn();
}

void TPictureView::bringUpToDate()
{
    if (stale_ || image_.size() != size())
        redraw();
}

const QImage& TPictureView::Image()
{
    bringUpToDate();
    return image_;
}

void TPictureView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    stale_ = true;
}

QString TPictureView::ToolTipAt(QPoint at)
{
    const NodeId node = NodeAt(at);
    return node == NoNode ? QString() : EntryToolTip(store_, ShownNode(), node, this);
}

QString EntryToolTip(const TNodeStore& store, NodeId shown, NodeId node, const QWidget* picture)
{
    const TNumberSeparators separators = LocaleNumberSeparators();
    const std::uint64_t total = store.Bytes(shown);
    const std::uint64_t bytes = store.Bytes(node);
    // A shown node of 0 Bytes gives a share of 0 rather than a division by zero; 250 of 1000 Bytes
    // gives 0.25.
    const double share = total ? static_cast<double>(bytes) / static_cast<double>(total) : 0;
    // A deep entry's path loses its middle, as the status line's does, so
    // that the tip stays one line of it wide instead of wrapping screens tall.
    const int room = picture->screen() ? picture->screen()->availableGeometry().width() / 2 : 640;
    const QString path =
        QFontMetrics(QToolTip::font()).elidedText(DecodeName(store.Path(node)), Qt::ElideMiddle, room);
    return path + QLatin1Char('\n') +
           QString::fromStdString(FormatFigure(bytes, separators.thousands)) + QStringLiteral(" Bytes, ") +
           QString::fromStdString(FormatShare(share, separators.decimal));
}

bool TPictureView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = ToolTipAt(help->pos());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        // The event counts as handled either way; an empty text hides any tip still shown.
        return true;
    }
    return QWidget::event(event);
}

void TPictureView::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        pressedInside_ = true;
}

void TPictureView::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    // A click needs a left press inside the widget, a release inside its rect and no double-click
    // under way.
    const bool click = pressedInside_ && !inDoubleClick_ && rect().contains(at);
    pressedInside_ = false;
    inDoubleClick_ = false;
    if (!click)
        return;
    if (const NodeId node = NodeAt(at); node != NoNode)
        clicked(node);
}

void TPictureView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QWidget::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // The double-click's first press and release already clicked.
    inDoubleClick_ = true;
    pressedInside_ = true;
    if (const NodeId folder = folderAt(event->position().toPoint()); folder != NoNode)
        Q_EMIT folderDoubleClicked(folder);
}

}  // namespace kelvast
