#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "analysis/FileTypes.h"
#include "analysis/NodeStore.h"
#include "mainform/TreemapView.h"

class QSortFilterProxyModel;
class QStandardItemModel;
class QTreeView;

namespace kelvast {

// Where a window of `size` goes beside `owner`'s frame: to its right, else
// to its left, else centred over it; within `screen` in every case.
QPoint PlaceBeside(const QRect& owner, const QSize& size, const QRect& screen);

// The file types of the treemap's node: one row per extension with its
// group and colour, files, Bytes and share; largest first, sortable by each
// column. Selecting a row highlights those files in the treemap. A window
// of its own beside the main window, not modal; Esc closes it.
class TFileTypesWindow final : public QWidget {
    Q_OBJECT
public:
    enum Column { ExtensionColumn, GroupColumn, FilesColumn, BytesColumn, ShareColumn, ColumnCount };

    TFileTypesWindow(const TNodeStore& store, TTreemapView* treemap, QWidget* parent);

    // Fills the table afresh from the figures of now.
    void Refresh();
    // At a scan's progress point: refreshes when due.
    void ProgressPoint();

    QTreeView* view() const { return view_; }
    QSortFilterProxyModel* model() const { return proxy_; }
    // The extension of a row as the view shows it.
    std::string ExtensionAt(int row) const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void selectionChanged();

    const TNodeStore& store_;
    TTreemapView* treemap_;
    QStandardItemModel* model_;
    QSortFilterProxyModel* proxy_;
    QTreeView* view_;
    TRedrawPace pace_;
};

}  // namespace kelvast
