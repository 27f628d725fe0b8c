/*
 * Draws the treemap of the shown node into the picture image of TPictureView, then outlines the
 * recently changed entries and the selection over it. paintPicture lays out the tiles, bumps
 * layoutVersion_, prepares the colours for that layout and paints the tiles and labels; each
 * setter stores its value and calls restyle. paintEvent copies the exposed part of the image and
 * draws the outlines, which are skipped while stale_ is set. TTreemapLegend shows the entries from
 * TTreemapColours::Legend as a strip of swatches.
 */
#include "mainform/TreemapView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <unordered_set>

#include "analysis/FigureFormat.h"
#include "analysis/FileTypes.h"
#include "analysis/LocaleFormat.h"
#include "mainform/FolderTreeModel.h"
#include "mainform/RecentChanges.h"
#include "mainform/RowText.h"

namespace kelvast {

TTreemapView::TTreemapView(const TNodeStore& store, QWidget* parent) : TPictureView(store, parent)
{
    setObjectName(QStringLiteral("Treemap1"));
}

void TTreemapView::changed()
{
    restyle();
    Q_EMIT shownNodeChanged();
}

void TTreemapView::ShowNode(NodeId node)
{
    // clicking_ is true only while clicked emits tileClicked, so a ShowNode made in answer to a
    // tile click is passed on as one.
    showNode(node, clicking_);
}

void TTreemapView::markSelected(NodeId node)
{
    SetSelection(node);
}

void TTreemapView::SetHighlight(const std::string& extension)
{
    highlighting_ = true;
    highlight_ = extension;
    // The two highlights exclude each other; Dimmed tests the age range first, so it must be reset
    // for the extension to count.
    ageHighlight_.reset();
    restyle();
}

void TTreemapView::SetHighlight(const TAgeRange& ages)
{
    highlighting_ = true;
    highlight_.clear();
    ageHighlight_ = ages;
    restyle();
}

void TTreemapView::ClearHighlight()
{
    highlighting_ = false;
    highlight_.clear();
    ageHighlight_.reset();
    restyle();
}

void TTreemapView::SetSelection(NodeId node)
{
    if (node == selected_)
        return;
    // Only the old outline and the new one are painted again.
    const QRect before = OutlineOf(selected_), after = OutlineOf(node);
    selected_ = node;
    for (const QRect& r : {before, after})
        if (!r.isEmpty())
            update(QRegion(r).subtracted(r.adjusted(2, 2, -2, -2)));
}

void TTreemapView::SetColouring(TTreemapColouring colouring)
{
    colouring_ = colouring;
    restyle();
}

void TTreemapView::SetComparison(const TScanComparison* comparison)
{
    comparison_ = comparison;
    restyle();
}

void TTreemapView::SetWeight(TTreemapWeight weight)
{
    weight_ = weight;
    restyle();
}

void TTreemapView::SetSizesInUnits(bool on)
{
    sizesInUnits_ = on;
    restyle();
}

std::uint32_t TTreemapView::tileColour(std::size_t index, bool counted)
{
    const TTreemapTile& tile = layout_.Tiles()[index];
    // Painting counts the colour into the legend's areas; labels pass false so that a tile's area
    // is not added twice.
    return Dimmed(counted ? colours_.Colour(index) : colours_.ColourOf(index), tile.Node(),
                  tile.TileKind() == TTreemapTile::Kind::File);
}

std::uint32_t TTreemapView::Dimmed(std::uint32_t colour, NodeId node, bool file) const
{
    // With a highlight on, folders always dim, and a file stays bright only if it matches: by its
    // modification time when an age range is set, otherwise by its folded extension.
    if (!highlighting_ ||
        (file && (ageHighlight_ ? ageHighlight_->Contains(store_.ModifiedTime(node))
                                : FoldedExtension(store_.Name(node)) == highlight_)))
        return colour;
    // Dimmed towards a dark grey, so the highlighted tiles stand out.
    auto dim = [](std::uint32_t c) { return (c * 3 + 0x30 * 7) / 10; };
    // Each channel keeps 30% of its value and moves 70% towards 0x30: 255 becomes (765 + 336) / 10
    // = 110 and 0 becomes 33, so every dimmed colour lies in that dark band.
    return dim(colour >> 16 & 0xff) << 16 | dim(colour >> 8 & 0xff) << 8 | dim(colour & 0xff);
}

void TTreemapView::paintPicture(QSize size)
{
    const QFontMetrics metrics = fontMetrics();
    TTreemapOptions options;
    options.weight = weight_;
    options.labelHeight = metrics.height();
    options.labelMinWidth = 6 * metrics.averageCharWidth();
    layout_.Layout(store_, ShownNode(), size.width(), size.height(), options);
    // The new version makes paintRecentChanges find the marked tiles again for the new layout.
    ++layoutVersion_;
    // Comes after Layout, as the colours keep a pointer to layout_ and index its tiles.
    colours_.Prepare(colouring_, store_, layout_, comparison_);
    if (!layout_.Tiles().empty()) {
        const TTreemapTile* first = layout_.Tiles().data();
        // The stride is bytesPerLine / 4 pixels of one 32-bit word each; the callback recovers a
        // tile's index from its address in Tiles(), so PaintTreemap must hand back references into
        // that same vector.
        PaintTreemap(layout_, reinterpret_cast<std::uint32_t*>(image_.bits()),
                     static_cast<std::size_t>(image_.bytesPerLine() / 4),
                     [this, first](const TTreemapTile& t) { return tileColour(static_cast<std::size_t>(&t - first), true); });
        paintLabels();
    }
}

const TTreemapLayout& TTreemapView::Layout()
{
    bringUpToDate();
    return layout_;
}

std::string TTreemapView::folderText(NodeId folder) const
{
    const TNumberSeparators separators = LocaleNumberSeparators();
    const std::uint64_t bytes = store_.Bytes(folder);
    // Formatted with the locale's separators, either as a size in units or as the full figure, as
    // sizesInUnits_ says.
    return sizesInUnits_ ? FormatSize(bytes, separators.decimal, separators.thousands)
                         : FormatFigure(bytes, separators.thousands);
}

// The names into the boxes the layout kept for them, shortened to fit, in
// black or white, whichever stands out from the tile.
void TTreemapView::paintLabels()
{
    const std::vector<TTreemapLabel>& labels = layout_.Labels();
    if (labels.empty())
        return;
    QPainter painter(&image_);
    painter.setFont(font());
    const QFontMetrics metrics = fontMetrics();
    const QString gap = QStringLiteral("  ");
    for (const TTreemapLabel& label : labels) {
        const TTreemapTile& tile = layout_.Tiles()[label.tile];
        const QRect box(label.x0, label.y0, label.x1 - label.x0, label.y1 - label.y0);
        const QString name = DecodeName(store_.Name(tile.Node()));
        QString text = metrics.elidedText(name, Qt::ElideRight, box.width());
        if (tile.TileKind() == TTreemapTile::Kind::Header) {
            // The Bytes stay whole while the name shortens; without room for both, the name alone.
            const QString bytes = QString::fromStdString(folderText(tile.Node()));
            const int room = box.width() - metrics.horizontalAdvance(gap + bytes);
            // The name needs at least three average characters beside the Bytes; with less room,
            // the name alone is elided to the whole box.
            if (room >= 3 * metrics.averageCharWidth())
                text = metrics.elidedText(name, Qt::ElideRight, room) + gap + bytes;
        }
        // The colour as painted, dimming included, so that the text contrasts with what is on
        // screen.
        const std::uint32_t rgb = tileColour(label.tile, false);
        // Perceived brightness with the usual 299/587/114 weights: white gives 255 and takes black
        // text, pure blue gives 29 and takes white text.
        const int luma = (299 * int(rgb >> 16 & 0xff) + 587 * int(rgb >> 8 & 0xff) + 114 * int(rgb & 0xff)) / 1000;
        painter.setPen(luma > 110 ? Qt::black : Qt::white);
        const Qt::Alignment align = tile.TileKind() == TTreemapTile::Kind::Header ? Qt::AlignLeft | Qt::AlignVCenter
                                                                                  : Qt::AlignCenter;
        painter.drawText(box, int(align | Qt::TextSingleLine), text);
    }
}

QRect TTreemapView::OutlineOf(NodeId node) const
{
    // While stale_ is set, the tiles no longer match the image, so nothing is outlined.
    if (node == NoNode || stale_)
        return {};
    // A file's tile, a folder's frame (which comes first); not the whole map.
    for (const TTreemapTile& t : layout_.Tiles())
        if (t.Node() == node)
            return t.Depth() == 0 ? QRect() : QRect(t.x0, t.y0, t.x1 - t.x0, t.y1 - t.y0);
    return {};
}

void TTreemapView::SetRecentChanges(const TRecentChanges* recent)
{
    // The old source is disconnected so that its mark changes stop repainting this view.
    if (recent_)
        disconnect(recent_, nullptr, this, nullptr);
    recent_ = recent;
    if (recent_)
        connect(recent_, &TRecentChanges::marksChanged, this, qOverload<>(&QWidget::update));
    update();
}

// Each marked tile outlined in orange over a dark line inside it, fading with its mark.
void TTreemapView::paintRecentChanges(QPainter& painter)
{
    if (!recent_ || recent_->Empty() || stale_)
        return;
    // The marked tiles are searched again only when the layout or the marks have changed; the
    // UINT64_MAX starting values match no real version, so the first paint builds the list.
    if (markedLayout_ != layoutVersion_ || markedVersion_ != recent_->Version()) {
        markedLayout_ = layoutVersion_;
        markedVersion_ = recent_->Version();
        markedTiles_.clear();
        // A folder's first tile is its frame, as for the selection's outline.
        std::unordered_set<NodeId> outlined;
        for (const TTreemapTile& t : layout_.Tiles())
            if (t.Depth() != 0 && recent_->Freshness(t.Node()) > 0 && outlined.insert(t.Node()).second)
                markedTiles_.emplace_back(t.Node(), QRect(t.x0, t.y0, t.x1 - t.x0, t.y1 - t.y0));
    }
    for (const auto& [node, r] : markedTiles_) {
        // Freshness is read on every paint, so the outline fades as it falls and is skipped once
        // it reaches zero.
        const double freshness = recent_->Freshness(node);
        if (freshness <= 0)
            continue;
        QColor mark(0xff, 0x8c, 0x00), inside(0, 0, 0);
        mark.setAlphaF(static_cast<float>(freshness));
        // At freshness 0.5 the orange lines are drawn at alpha 0.5 and the dark inner line at
        // 0.35.
        inside.setAlphaF(static_cast<float>(0.7 * freshness));
        painter.setPen(QPen(mark, 1));
        painter.drawRect(r.adjusted(0, 0, -1, -1));
        painter.drawRect(r.adjusted(1, 1, -2, -2));
        painter.setPen(QPen(inside, 1));
        painter.drawRect(r.adjusted(2, 2, -3, -3));
    }
}

void TTreemapView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect exposed = event->rect();
    painter.drawImage(exposed, Image(), exposed);
    // Drawn before the selection so that the selection's outline stays on top.
    paintRecentChanges(painter);
    const QRect r = OutlineOf(selected_);
    if (r.isEmpty())
        return;
    // Two pixels wide along the tile's edge, white under black dashes, seen on any colour.
    for (const QPen& pen : {QPen(Qt::white, 1), QPen(Qt::black, 1, Qt::DashLine)}) {
        painter.setPen(pen);
        painter.drawRect(r.adjusted(0, 0, -1, -1));
        painter.drawRect(r.adjusted(1, 1, -2, -2));
    }
}

NodeId TTreemapView::NodeAt(QPoint at)
{
    const TTreemapLayout& layout = Layout();
    const std::size_t i = layout.TileAt(at.x(), at.y());
    // SIZE_MAX is the layout's answer when no tile lies there.
    return i == SIZE_MAX ? NoNode : layout.Tiles()[i].Node();
}

void TTreemapView::clicked(NodeId node)
{
    // Restored when the emit returns, so only the handlers run from it see clicking_ set.
    const QScopedValueRollback<bool> clicking(clicking_, true);
    Q_EMIT tileClicked(node);
}

NodeId TTreemapView::folderAt(QPoint at)
{
    const TTreemapLayout& layout = Layout();
    // A child frame under the point, for stepping into that folder.
    const std::size_t i = layout.ChildFrameAt(at.x(), at.y());
    return i == SIZE_MAX ? NoNode : layout.Tiles()[i].Node();
}

TTreemapLegend::TTreemapLegend(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TreemapLegend1"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TTreemapLegend::SetEntries(const std::vector<TLegendEntry>& entries)
{
    entries_ = entries;
    // All of it, for the entries the strip has no room for.
    QStringList lines;
    for (const TLegendEntry& entry : entries_)
        lines << entry.text;
    setToolTip(lines.join(QLatin1Char('\n')));
    update();
}

QSize TTreemapLegend::sizeHint() const
{
    return {200, fontMetrics().height() + 6};
}

void TTreemapLegend::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QFontMetrics metrics = fontMetrics();
    // The swatch is four pixels shorter than a text line and sits centred in the strip, whose
    // height sizeHint sets to one line plus six.
    const int swatch = metrics.height() - 4;
    int x = 4;
    for (const TLegendEntry& entry : entries_) {
        const int width = swatch + 4 + metrics.horizontalAdvance(entry.text);
        // Stops at the first entry that does not fit rather than skipping it, so the shown entries
        // keep the legend's largest-first order with no gaps.
        if (x + width > this->width())
            break;
        const QRect square(x, (height() - swatch) / 2, swatch, swatch);
        painter.fillRect(square, QColor::fromRgb(entry.colour));
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawRect(square.adjusted(0, 0, -1, -1));
        painter.drawText(QRect(x + swatch + 4, 0, width - swatch - 4, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         entry.text);
        // Entries are spaced two average character widths apart.
        x += width + 2 * metrics.averageCharWidth();
    }
}

}  // namespace kelvast
