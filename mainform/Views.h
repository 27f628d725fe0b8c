#pragma once

#include <QLineEdit>
#include <QTreeView>

namespace kelvast {

// The folder tree: `treeClicked` for a left press and release that both fall
// inside it, anywhere (node, expand button, empty space), after the press
// changed the selection; once per double-click. Keyboard moves never click.
class TFolderTreeView final : public QTreeView {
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
// on a row or not.
class TDetailsListView final : public QTreeView {
    Q_OBJECT
public:
    explicit TDetailsListView(QWidget* parent = nullptr);
Q_SIGNALS:
    void listDoubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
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
