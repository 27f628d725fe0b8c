#pragma once

#include <QBasicTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>
#include <QTreeView>

#include "analysis/Scan.h"

namespace kelvast {

// A cell cut off by its column or by the view's edge shows its full text
// as a tooltip (the model's tooltip where it has one). The model's tooltip
// of a cell that is not cut shows only when `modelTipsAlways`. A line of the
// model's ChangeTipRole follows in every cell's tooltip.
bool ShowCutCellToolTip(QTreeView* view, QHelpEvent* help, bool modelTipsAlways);

// What the folder tree and the details list do alike: Enter gives
// `enterPressed` (outside an edit), the right button changes no selection,
// and cells cut off show their text as a tooltip (ShowCutCellToolTip).
class TEntryView : public QTreeView {
    Q_OBJECT
public:
    TEntryView(bool modelTipsAlways, QWidget* parent);
Q_SIGNALS:
    void enterPressed();

protected:
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    const bool modelTipsAlways_;
};

// The folder tree: `treeClicked` for a left press and release that both fall
// inside it, anywhere (node, expand button, empty space), after the press
// changed the selection; once per double-click. Keyboard moves never click.
class TFolderTreeView final : public TEntryView {
    Q_OBJECT
public:
    explicit TFolderTreeView(QWidget* parent = nullptr);
Q_SIGNALS:
    void treeClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;

private:
    bool pressedInside_ = false;
    bool inDoubleClick_ = false;
};

// The details list: `listDoubleClicked` for a double-click anywhere in it,
// on a row or not. A second, slow click on the selected row edits its
// caption once the double-click interval has passed without a double-click;
// a double-click never edits. Its model's tooltips show in every cell.
class TDetailsListView final : public TEntryView {
    Q_OBJECT
public:
    explicit TDetailsListView(QWidget* parent = nullptr);
Q_SIGNALS:
    void listDoubleClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    QBasicTimer slowClick_;
    QPersistentModelIndex slowClickIndex_;
};

// The "Share of Parent" cell: its percentage over a bar of that length.
class TShareDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The status line. It holds its whole text; what does not fit loses the
// middle of one part (the folder's path), so that what follows it (the
// counts) stays in sight, and the whole text is the tooltip then.
class TStatusLine final : public QLabel {
    Q_OBJECT
public:
    explicit TStatusLine(QWidget* parent = nullptr);
    // `length` characters from `start` may be shortened.
    void SetStatus(const QString& text, qsizetype start = 0, qsizetype length = 0);
    // A scan's or a reading's status text, its path the part that gives way.
    void SetStatus(const TStatusText& text);
    // The text as it fits the line now.
    QString ShownText() const;
    // Said in the tooltip below the text, whether or not the text fits.
    void SetNote(const QString& note);
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateToolTip();
    qsizetype start_ = 0;
    qsizetype length_ = 0;
    QString note_;
};

// The read-only path box: a click selects all of it.
class TPathEdit final : public QLineEdit {
    Q_OBJECT
public:
    explicit TPathEdit(QWidget* parent = nullptr);
Q_SIGNALS:
    void editClicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace kelvast
