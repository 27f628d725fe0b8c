#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "analysis/FileAges.h"
#include "analysis/NodeStore.h"
#include "mainform/TreemapView.h"

class QStandardItemModel;
class QTreeView;

namespace kelvast {

// The file ages of the treemap's node: files, Bytes and share (drawn as a
// bar) per year of modification, newest first, and per month for the last
// twelve months. Selecting a row highlights its files in the treemap. A
// window of its own beside the main window, not modal; Esc closes it.
class TFileAgesWindow final : public QWidget {
    Q_OBJECT
public:
    enum Column { AgeColumn, FilesColumn, BytesColumn, ShareColumn, ColumnCount };

    // `now` gives the time the last twelve months count back from.
    TFileAgesWindow(const TNodeStore& store, TTreemapView* treemap, std::function<std::int64_t()> now,
                    QWidget* parent);

    // Fills the tables afresh from the figures of now.
    void Refresh();
    // At a scan's progress point: refreshes when due.
    void ProgressPoint();

    QTreeView* years() const { return years_; }
    QTreeView* months() const { return months_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTreeView* makeView(QStandardItemModel* model, const QString& caption);
    void fill(QStandardItemModel* model, const std::vector<TAgeRow>& rows);
    void selectionChanged(QTreeView* view, const std::vector<TAgeRow>& rows, QTreeView* other);

    const TNodeStore& store_;
    TTreemapView* treemap_;
    std::function<std::int64_t()> now_;
    QStandardItemModel* yearRows_;
    QStandardItemModel* monthRows_;
    QTreeView* years_;
    QTreeView* months_;
    TFileAges ages_;  // the rows shown, in their order
    TRedrawPace pace_;
};

}  // namespace kelvast
