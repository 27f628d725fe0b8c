#include "mainform/TreemapView.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScreen>
#include <QToolTip>

#include "analysis/FigureFormat.h"
#include "analysis/FileTypes.h"
#include "analysis/LocaleFormat.h"
#include "mainform/FolderTreeModel.h"

namespace kelvast {

TTreemapView::TTreemapView(const TNodeStore& store, QWidget* parent) : QWidget(parent), store_(store)
{
    setObjectName(QStringLiteral("Treemap1"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(40, 40);
}

NodeId TTreemapView::ShownNode() const
{
    return store_.Contains(node_) ? node_ : store_.FirstTopLevel();
}

void TTreemapView::changed()
{
    stale_ = true;
    update();
    Q_EMIT shownNodeChanged();
}

void TTreemapView::ShowNode(NodeId node)
{
    if (clicking_ && store_.Contains(node)) {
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

void TTreemapView::TreeCleared()
{
    node_ = selected_ = NoNode;
    layout_.Clear();
    pace_.Reset();
    changed();
}

void TTreemapView::ProgressPoint()
{
    if (!isVisible() || !pace_.Due())
        return;
    stale_ = true;
    repaint();
}

void TTreemapView::SetHighlight(const std::string& extension)
{
    highlighting_ = true;
    highlight_ = extension;
    stale_ = true;
    update();
}

void TTreemapView::ClearHighlight()
{
    highlighting_ = false;
    highlight_.clear();
    stale_ = true;
    update();
}

std::uint32_t TTreemapView::tileColour(const TTreemapTile& tile) const
{
    const bool file = tile.TileKind() == TTreemapTile::Kind::File;
    const std::string_view name = store_.Name(tile.Node());
    const std::uint32_t colour = file ? FileGroupColour(GroupOfName(name)) : RemainderColour;
    if (!highlighting_ || (file && FoldedExtension(name) == highlight_))
        return colour;
    // Dimmed towards a dark grey, so the highlighted tiles stand out.
    auto dim = [](std::uint32_t c) { return (c * 3 + 0x30 * 7) / 10; };
    return dim(colour >> 16 & 0xff) << 16 | dim(colour >> 8 & 0xff) << 8 | dim(colour & 0xff);
}

void TTreemapView::redraw()
{
    QElapsedTimer timer;
    timer.start();
    const QSize size = this->size().boundedTo(QSize(32767, 32767));
    layout_.Layout(store_, ShownNode(), size.width(), size.height());
    if (image_.size() != size)
        image_ = QImage(size, QImage::Format_RGB32);
    image_.fill(palette().color(QPalette::Window));
    if (!layout_.Tiles().empty())
        PaintTreemap(layout_, reinterpret_cast<std::uint32_t*>(image_.bits()),
                     static_cast<std::size_t>(image_.bytesPerLine() / 4),
                     [this](const TTreemapTile& t) { return tileColour(t); });
    stale_ = false;
    pace_.Drawn(timer.elapsed());
    Q_EMIT redrawn();
}

const TTreemapLayout& TTreemapView::Layout()
{
    if (stale_ || image_.size() != size())
        redraw();
    return layout_;
}

const QImage& TTreemapView::Image()
{
    Layout();
    return image_;
}

void TTreemapView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, Image());
    if (selected_ == NoNode)
        return;
    // The selected entry: a file's tile, a folder's frame (which comes first).
    for (const TTreemapTile& t : layout_.Tiles()) {
        if (t.Node() != selected_)
            continue;
        const QRect r(t.x0, t.y0, t.x1 - t.x0, t.y1 - t.y0);
        painter.setPen(QPen(Qt::white, 1));
        painter.drawRect(r.adjusted(0, 0, -1, -1));
        painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
        painter.drawRect(r.adjusted(0, 0, -1, -1));
        break;
    }
}

void TTreemapView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    stale_ = true;
}

NodeId TTreemapView::NodeAt(QPoint at)
{
    const TTreemapLayout& layout = Layout();
    const std::size_t i = layout.TileAt(at.x(), at.y());
    return i == SIZE_MAX ? NoNode : layout.Tiles()[i].Node();
}

QString TTreemapView::ToolTipAt(QPoint at)
{
    const NodeId node = NodeAt(at);
    return node == NoNode ? QString() : EntryToolTip(store_, ShownNode(), node, this);
}

QString EntryToolTip(const TNodeStore& store, NodeId shown, NodeId node, const QWidget* picture)
{
    const TNumberSeparators separators = LocaleNumberSeparators();
    const std::uint64_t total = store.Bytes(shown);
    const std::uint64_t bytes = store.Bytes(node);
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

bool TTreemapView::event(QEvent* event)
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

void TTreemapView::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        pressedInside_ = true;
}

void TTreemapView::mouseReleaseEvent(QMouseEvent* event)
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
    const NodeId node = NodeAt(at);
    if (node == NoNode)
        return;
    const QScopedValueRollback<bool> clicking(clicking_, true);
    Q_EMIT tileClicked(node);
}

void TTreemapView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QWidget::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // The double-click's first press and release already clicked.
    inDoubleClick_ = true;
    pressedInside_ = true;
    const QPoint at = event->position().toPoint();
    const TTreemapLayout& layout = Layout();
    const std::size_t i = layout.ChildFrameAt(at.x(), at.y());
    if (i != SIZE_MAX)
        Q_EMIT folderDoubleClicked(layout.Tiles()[i].Node());
}

}  // namespace kelvast
