/*
 * Qt item views, a delegate and labels that the main window's panes use. ShowCutCellToolTip
 * decides, for the hovered cell, whether its text is cut and which tooltip to show. TEntryView
 * sends tooltip events there, turns Enter into enterPressed and keeps right-button presses and
 * releases from the base view. TFolderTreeView and TDetailsListView add a single-click signal and
 * a delayed edit on a second click. TShareDelegate paints a share bar under a cell's text,
 * TStatusLine elides the middle of a path while keeping the text around it whole, and TPathEdit
 * signals left clicks.
 */
#include "mainform/Views.h"

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStringList>
#include <QTextDocument>
#include <QToolTip>
#include <algorithm>

#include "mainform/DetailsModel.h"
#include "mainform/RowText.h"

namespace kelvast {

namespace {

bool isEnter(const QKeyEvent* event)
{
    // Return on the main keyboard or Enter on the keypad, with no modifier other than the keypad
    // flag.
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
           (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// The right button opens the context menu of the entry under the pointer;
// it leaves the selection and the current entry as they were.
bool isRightButton(const QMouseEvent* event)
{
    return event->button() == Qt::RightButton;
}

}  // namespace

bool ShowCutCellToolTip(QTreeView* view, QHelpEvent* help, bool modelTipsAlways)
{
    const QModelIndex index = view->indexAt(help->pos());
    QString tip;
    if (index.isValid()) {
        const QRect rect = view->visualRect(index);
        // The option is filled as the view itself would fill it, so that the delegate's size hint
        // matches what it paints.
        QStyleOptionViewItem option;
        option.initFrom(view->viewport());
        option.rect = rect;
        option.font = view->font();
        option.decorationSize = view->iconSize();
        option.features |= QStyleOptionViewItem::HasDisplay;
        if (index.data(Qt::DecorationRole).isValid())
            option.features |= QStyleOptionViewItem::HasDecoration;
        const QSize needed = view->itemDelegateForIndex(index)->sizeHint(option, index);
        // Where the text lies in its cell, and whether all of it is in sight:
        // a right-aligned figure in a column that runs past the edge is cut
        // at its end, a row half scrolled out at its top or bottom.
        const QVariant alignment = index.data(Qt::TextAlignmentRole);
        const QRect text = QStyle::alignedRect(
            view->layoutDirection(),
            alignment.isValid() ? Qt::Alignment(alignment.toInt()) : Qt::AlignLeft | Qt::AlignVCenter,
            needed.boundedTo(rect.size()), rect);
        // The text counts as cut when the cell is narrower than the text needs, or when the text's
        // rectangle is not wholly inside the viewport.
        const bool cut = needed.width() > rect.width() || !view->viewport()->rect().contains(text);
        const QString modelTip = index.data(Qt::ToolTipRole).toString();
        if (!modelTip.isEmpty() && (cut || modelTipsAlways))
            tip = modelTip;
        else if (cut)
            tip = QStringLiteral("<p style='white-space:pre'>%1</p>").arg(index.data().toString().toHtmlEscaped());
        // A line that all the cells of a row share, after what the cell says.
        const QString rowLine = index.data(ChangeTipRole).toString();
        if (tip.isEmpty())
            tip = rowLine;
        else if (!rowLine.isEmpty())
            tip += Qt::mightBeRichText(tip)
                       ? QStringLiteral("<p style='white-space:pre'>%1</p>").arg(rowLine.toHtmlEscaped())
                       : QLatin1Char('\n') + rowLine;
        if (!tip.isEmpty()) {
            // Given the cell's rectangle, the tip hides once the pointer leaves that cell.
            QToolTip::showText(help->globalPos(), tip, view->viewport(), rect);
            return true;
        }
    }
    // The event is always reported as handled; with no tip, any tip already shown is hidden.
    QToolTip::hideText();
    help->ignore();
    return true;
}

TEntryView::TEntryView(bool modelTipsAlways, QWidget* parent) : QTreeView(parent), modelTipsAlways_(modelTipsAlways) {}

bool TEntryView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip)
        return ShowCutCellToolTip(this, static_cast<QHelpEvent*>(event), modelTipsAlways_);
    return QTreeView::viewportEvent(event);
}

void TEntryView::keyPressEvent(QKeyEvent* event)
{
    // Not while an editor is open, so Enter still commits the edit.
    if (isEnter(event) && state() != EditingState) {
        Q_EMIT enterPressed();
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void TEntryView::mousePressEvent(QMouseEvent* event)
{
    if (!isRightButton(event))
        QTreeView::mousePressEvent(event);
}

void TEntryView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!isRightButton(event))
        QTreeView::mouseReleaseEvent(event);
}

TFolderTreeView::TFolderTreeView(QWidget* parent) : TEntryView(false, parent) {}

void TFolderTreeView::mousePressEvent(QMouseEvent* event)
{
    TEntryView::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        pressedInside_ = true;
}

void TFolderTreeView::mouseReleaseEvent(QMouseEvent* event)
{
    TEntryView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // A click needs the press to have come in this view, no double-click in progress, and the
    // release inside the viewport, so a drag that ends outside the view does not click.
    const bool click = pressedInside_ && !inDoubleClick_ && viewport()->rect().contains(event->position().toPoint());
    pressedInside_ = false;
    // Both flags are cleared on every left release, so the next click starts fresh.
    inDoubleClick_ = false;
    if (click)
        Q_EMIT treeClicked();
}

void TFolderTreeView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeView::mouseDoubleClickEvent(event);
    // The double-click's first press and release already clicked.
    if (event->button() == Qt::LeftButton) {
        // Qt sends this event in place of the second press; the flags make the release that
        // follows clear them without emitting treeClicked again.
        inDoubleClick_ = true;
        pressedInside_ = true;
    }
}

QItemSelectionModel::SelectionFlags TFolderTreeView::selectionCommand(const QModelIndex& index,
                                                                      const QEvent* event) const
{
    // A click on empty space keeps the selected node, so that the click shows it.
    if (!index.isValid() && event && event->isPointerEvent())
        return QItemSelectionModel::NoUpdate;
    return QTreeView::selectionCommand(index, event);
}

TDetailsListView::TDetailsListView(QWidget* parent) : TEntryView(true, parent) {}

void TDetailsListView::mousePressEvent(QMouseEvent* event)
{
    // Any new press cancels a pending delayed edit.
    slowClick_.stop();
    TEntryView::mousePressEvent(event);
}

void TDetailsListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The double-click's first click on a selected row asked for an edit.
    slowClick_.stop();
    QTreeView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        Q_EMIT listDoubleClicked();
}

bool TDetailsListView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    // A double-click never opens an editor here.
    if (trigger == DoubleClicked)
        return false;
    // Qt's own wait for a double-click outlives one that steps into the row
    // and edits the row found in its place; this wait ends with any click.
    if (trigger == SelectedClicked && (editTriggers() & SelectedClicked) && index.isValid() &&
        (index.flags() & Qt::ItemIsEditable)) {
        // Held as a persistent index, so it follows the row if the model moves rows in the
        // meantime and becomes invalid if the row is removed.
        slowClickIndex_ = index;
        slowClick_.start(QApplication::doubleClickInterval(), this);
        // Returning true reports the trigger as handled, so the base view starts no edit of its
        // own.
        return true;
    }
    return QTreeView::edit(index, trigger, event);
}

void TDetailsListView::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != slowClick_.timerId()) {
        QTreeView::timerEvent(event);
        return;
    }
    slowClick_.stop();
    // The edit opens only if the row still exists and is still current; otherwise the wait just
    // ends.
    if (slowClickIndex_.isValid() && slowClickIndex_ == currentIndex())
        QTreeView::edit(slowClickIndex_, AllEditTriggers, nullptr);
    slowClickIndex_ = QPersistentModelIndex();
}

void TShareDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The column after the five is another one while the share is hidden.
    if (!index.data(ShareRole).isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QString text = opt.text;
    // The text is cleared before the style draws the cell, so the style paints only the
    // background, selection and focus; the text is drawn after the bar, on top of it.
    opt.text.clear();
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, opt.widget) + 1;
    const QRect area = opt.rect.adjusted(margin, 3, -margin, -3);
    // Clamped so that out-of-range data neither overdraws the cell nor gives a negative width; an
    // area 100 pixels wide with share 0.374 gets a 37-pixel bar.
    const double share = std::clamp(index.data(ShareRole).toDouble(), 0.0, 1.0);
    QRect bar = area;
    bar.setWidth(static_cast<int>(area.width() * share + 0.5));
    QColor colour = opt.palette.color(QPalette::Active, QPalette::Highlight);
    // Stronger while the row is selected, so the bar still shows over the selection colour.
    colour.setAlpha(opt.state & QStyle::State_Selected ? 160 : 90);
    if (bar.width() > 0)
        painter->fillRect(bar, colour);
    // The pen and font are changed only between save and restore, so the painter is returned to
    // the caller as it was given.
    painter->save();
    painter->setPen(opt.palette.color(opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(opt.font);
    painter->drawText(opt.rect.adjusted(margin, 0, -margin, 0), static_cast<int>(opt.displayAlignment), text);
    painter->restore();
}

TStatusLine::TStatusLine(QWidget* parent) : QLabel(parent)
{
    // Plain text, so characters in a path are never read as markup.
    setTextFormat(Qt::PlainText);
}

void TStatusLine::SetStatus(const QString& text, qsizetype start, qsizetype length)
{
    start_ = std::clamp<qsizetype>(start, 0, text.size());
    // The span is clamped inside the text: for a 10-character text, start 12 becomes 10, and
    // length 5 then becomes 0.
    length_ = std::clamp<qsizetype>(length, 0, text.size() - start_);
    setText(text);
    updateToolTip();
}

void TStatusLine::SetStatus(const TStatusText& text)
{
    const QString before = DecodeName(text.before);
    const QString path = DecodeName(text.path);
    // The path's span is measured on the decoded strings, which are what the label holds.
    SetStatus(before + path + DecodeName(text.after), before.size(), path.size());
}

QString TStatusLine::ShownText() const
{
    const QString whole = text();
    const QFontMetrics metrics = fontMetrics();
    // A negative indent counts as none.
    const int room = contentsRect().width() - 2 * margin() - std::max(indent(), 0);
    if (metrics.horizontalAdvance(whole) <= room)
        return whole;
    const QString before = whole.left(start_), after = whole.mid(start_ + length_);
    // The text before and after stays whole, and the path is elided in its middle to the room that
    // is left, never less than zero.
    const int middleRoom = room - metrics.horizontalAdvance(before) - metrics.horizontalAdvance(after);
    const QString shown =
        before + metrics.elidedText(whole.mid(start_, length_), Qt::ElideMiddle, std::max(middleRoom, 0)) + after;
    // If the text around the path is too wide on its own, the whole line is cut at its right end
    // instead.
    return metrics.horizontalAdvance(shown) <= room ? shown : metrics.elidedText(shown, Qt::ElideRight, room);
}

QSize TStatusLine::minimumSizeHint() const
{
    // However long the path, the line never widens the window.
    return QSize(0, QLabel::minimumSizeHint().height());
}

QSize TStatusLine::sizeHint() const
{
    // Width zero, as in minimumSizeHint, so the layout gives the line whatever width is left.
    return QSize(0, QLabel::sizeHint().height());
}

void TStatusLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    // ShownText replaces QLabel's own text, aligned as the label is and mirrored for right-to-left
    // layouts.
    style()->drawItemText(&painter, area, static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment())),
                          palette(), isEnabled(), ShownText(), foregroundRole());
}

void TStatusLine::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    // The elision depends on the width, so the tooltip must follow every resize.
    updateToolTip();
}

void TStatusLine::SetNote(const QString& note)
{
    note_ = note;
    updateToolTip();
}

void TStatusLine::updateToolTip()
{
    QStringList lines;
    // The full text joins the tooltip only when the shown text is elided.
    if (ShownText() != text())
        lines << text();
    if (!note_.isEmpty())
        lines << note_;
    setToolTip(lines.join(QLatin1Char('\n')));
}

TPathEdit::TPathEdit(QWidget* parent) : QLineEdit(parent) {}

void TPathEdit::mouseReleaseEvent(QMouseEvent* event)
{
    QLineEdit::mouseReleaseEvent(event);
    // Emitted after the base handling, so the cursor is already placed when editClicked goes out.
    if (event->button() == Qt::LeftButton)
        Q_EMIT editClicked();
}

}  // namespace kelvast
