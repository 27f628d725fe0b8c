#include "mainform/Views.h"

#include <QMouseEvent>

namespace kelvast {

TFolderTreeView::TFolderTreeView(QWidget* parent) : QTreeView(parent) {}

void TFolderTreeView::mousePressEvent(QMouseEvent* event)
{
    QTreeView::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        pressedInside_ = true;
}

void TFolderTreeView::mouseReleaseEvent(QMouseEvent* event)
{
    QTreeView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const bool click = pressedInside_ && !inDoubleClick_ && viewport()->rect().contains(event->position().toPoint());
    pressedInside_ = false;
    inDoubleClick_ = false;
    if (click)
        Q_EMIT treeClicked();
}

void TFolderTreeView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeView::mouseDoubleClickEvent(event);
    // The double-click's first press and release already clicked.
    if (event->button() == Qt::LeftButton) {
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

TDetailsListView::TDetailsListView(QWidget* parent) : QTreeView(parent) {}

void TDetailsListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        Q_EMIT listDoubleClicked();
}

TPathEdit::TPathEdit(QWidget* parent) : QLineEdit(parent) {}

void TPathEdit::mouseReleaseEvent(QMouseEvent* event)
{
    QLineEdit::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        Q_EMIT editClicked();
}

}  // namespace kelvast
