#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/Details.h"
#include "analysis/NodeStore.h"
#include "analysis/Scan.h"
#include "mainform/ScanComparison.h"

class QAction;
class QMenu;
class QWidget;

namespace kelvast {

class TDetailsModel;
class TFolderTreeModel;

// What the comparison asks of the window.
class TCompareHost {
public:
    // An analysis, a refresh or a reading is at work.
    virtual bool Running() const = 0;
    virtual bool CanReadSavedScans() const = 0;
    // Reads the saved scan `file` into `older` with progress in the status
    // line; false when Stop Analysis or a new tree ended the reading. Throws
    // when it is not sound.
    [[nodiscard]] virtual bool ReadSavedScan(TNodeStore& older, const std::string& file) = 0;
    // The list's order and its sort indicator, and the widths of its
    // columns from `first` on.
    virtual TRowCompare RowOrder() const = 0;
    virtual void ShowSortIndicator() = 0;
    virtual void SizeColumns(int first) = 0;
    virtual void ShowStatus(const QString& text) = 0;

protected:
    ~TCompareHost() = default;
};

// View > Compare With Saved Scan...: the older scan read beside the shown
// one, and the column "Change" it gives the list until the next clearing
// of the tree.
class TCompareWithSavedScan final {
public:
    TCompareWithSavedScan(QWidget* window, const TNodeStore& tree, TFolderTreeModel& treeModel,
                          TDetailsModel& listModel, TCompareHost& host);

    void AddItem(QMenu* view);
    QAction* Action() const { return CompareSavedScan1; }
    // Replaces the modal file picker; empty for cancel.
    void SetPicker(std::function<QString()> picker) { picker_ = std::move(picker); }
    // Called when a comparison begins or ends.
    void SetChangeHandler(std::function<void()> changed) { changed_ = std::move(changed); }

    // Compares the shown tree with the saved scan `file` (bytes of a path).
    // A file that is not sound throws and leaves the window as it was.
    void CompareWith(const std::string& file);
    // Compares the shown tree with `older`, a copy of it taken when following
    // began, in place of any comparison shown.
    void CompareSinceFollowing(std::unique_ptr<TNodeStore> older);
    // Drops the comparison and its column.
    void End();
    // Null while nothing is compared.
    const TScanComparison* Comparison() const { return comparison_.get(); }
    // The changes of `rows` (as DetailRows made them); none while nothing is compared.
    std::vector<TChangeRow> ChangesOf(const std::vector<TDetailRow>& rows) const;
    void UpdateAction();

private:
    void CompareSavedScan1Click();
    bool mayCompare();
    const char* refusal() const;
    void show(std::unique_ptr<TScanComparison> comparison);

    QWidget* window_;
    const TNodeStore& tree_;
    TFolderTreeModel& treeModel_;
    TDetailsModel& listModel_;
    TCompareHost& host_;
    QAction* CompareSavedScan1 = nullptr;
    std::function<QString()> picker_;
    std::function<void()> changed_;
    std::unique_ptr<TScanComparison> comparison_;
};

}  // namespace kelvast
