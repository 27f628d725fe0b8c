#pragma once

#include <QBasicTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>
#include <QTreeView>

namespace kelvast {

// A cell cut off by its column or by the view's edge shows its full text
// as a tooltip (the model's tooltip where it has one). The model's tooltip
// of a cell that is not cut shows only when `modelTipsAlways`. A line of the
// model's ChangeTipRole follows in every cell's tooltip.
bool ShowCutCellToolTip(QTreeView* view, QHelpEvent* help, bool modelTipsAlways);

// The folder tree: `treeClicked` for a left press and release that both fall
// inside it, anywhere (node, expand button, empty space), after the press
// changed the selection; once per double-click. Keyboard moves never click;
// Enter gives `enterPressed`. The right button changes no selection.
class TFolderTreeView final : public QTreeView {
    Q_OBJECT
public:
    explicit TFolderTreeView(QWidget* parent = nullptr);
Q_SIGNALS:
    void treeClicked();
    void enterPressed();

protected:
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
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
// on a row or not, and `enterPressed` for Enter. A second, slow click on the
// selected row edits its caption once the double-click interval has passed
// without a double-click; a double-click never edits. The right button
// changes no selection.
class TDetailsListView final : public QTreeView {
    Q_OBJECT
public:
    explicit TDetailsListView(QWidget* parent = nullptr);
Q_SIGNALS:
    void listDoubleClicked();
    void enterPressed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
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
    // The text as it fits the line now.
    QString ShownText() const;
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateToolTip();
    qsizetype start_ = 0;
    qsizetype length_ = 0;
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
