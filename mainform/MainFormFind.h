#pragma once

#include <QAbstractTableModel>
#include <QCollator>
#include <QPoint>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "analysis/Find.h"
#include "analysis/NodeStore.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QTreeView;

namespace kelvast {

// What Find and Largest Files ask of the window.
class TFindHost {
public:
    // The node the list shows; NoNode when none.
    virtual NodeId ShownNode() const = 0;
    // An analysis is at work: the tree grows.
    virtual bool Analysing() const = 0;
    // View > "Sizes in KB, MB, GB".
    virtual bool SizesInUnits() const = 0;
    // Shows the entry's folder in tree and list (expanding the tree as
    // needed) with the entry selected in the list.
    virtual void RevealEntry(NodeId entry) = 0;
    // The context menu of tree and list, for `entry`.
    virtual void PopUpContextMenu(NodeId entry, const QPoint& globalAt) = 0;

protected:
    ~TFindHost() = default;
};

// The entries found: Path, Bytes (as the list writes them), Modified (an
// entry's own time, a folder's too, as Find tests it; written as the list
// writes times) and Type, sortable by each; Bytes and Modified sort the
// most and the newest first when first asked. Each row keeps its texts and figures, so that it never
// reads the store again but for the node it stands for.
class TFoundModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { PathColumn, BytesColumn, ModifiedColumn, TypeColumn, ColumnCount };
    TFoundModel(const TNodeStore& tree, QObject* parent);

    void Clear();
    // Appends the nodes, in the order of the column sorted by when there is one.
    void Append(std::span<const NodeId> nodes);
    NodeId NodeAt(int row) const;
    int RowOf(NodeId node) const;
    void SetSizesInUnits(bool on);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // -1: the order the rows came in.
    void sort(int column, Qt::SortOrder order) override;

private:
    struct TRow {
        std::size_t place;  // in the order the rows came
        NodeId node;
        QString path;
        std::uint64_t bytes;
        std::int64_t modified;
        bool folder;
    };
    bool before(const TRow& a, const TRow& b) const;

    const TNodeStore& tree_;
    std::vector<TRow> rows_;
    std::size_t added_ = 0;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    bool sizesInUnits_ = false;
    QString thousands_, decimal_;
    QCollator collator_;
};

// A window beside the main one, not modal, with two uses of one results
// list: Find (a pattern and limits, results as they come while typing, the
// search run in steps of a few milliseconds between which the window goes
// on) and the top files (the largest, newest or oldest files of the shown
// node's subtree, following the shown node). Enter or a double-click reveals a result in
// tree and list; its context menu is the main window's.
class TFindWindow final : public QWidget {
    Q_OBJECT
public:
    // Results listed at most by Find.
    static constexpr std::size_t MaxListed = 10000;
    // Files listed by Largest, Newest and Oldest Files.
    static constexpr std::size_t TopCount = 1000;
    // Entries looked at per step of a search.
    static constexpr std::size_t StepEntries = 4096;

    TFindWindow(const TNodeStore& tree, TFindHost& host, QWidget* parent);

    void ShowFind();
    void ShowTopFiles(TFileRanking ranking);
    // What the window lists the top files by; none while it finds.
    std::optional<TFileRanking> ShowsTopFiles() const { return ranking_; }
    // What the window hears of the main one.
    void ShownNodeChanged();
    void TreeClearing();
    void TreeChanged();
    void ProgressPoint();
    void AnalysisFinished();
    void SizesInUnitsChanged();

    QLineEdit* PatternEdit() const { return pattern_; }
    QCheckBox* CaseSensitiveBox() const { return caseSensitive_; }
    QCheckBox* RegularExpressionBox() const { return regularExpression_; }
    QComboBox* EntriesBox() const { return entries_; }
    QComboBox* ScopeBox() const { return scope_; }
    QLineEdit* MinimumBytesEdit() const { return minimumBytes_; }
    QCheckBox* ModifiedAfterBox() const { return modifiedAfterBox_; }
    QDateTimeEdit* ModifiedAfterEdit() const { return modifiedAfter_; }
    QCheckBox* ModifiedBeforeBox() const { return modifiedBeforeBox_; }
    QDateTimeEdit* ModifiedBeforeEdit() const { return modifiedBefore_; }
    QTreeView* Results() const { return results_; }
    TFoundModel* Model() const { return model_; }
    QLabel* StatusText() const { return status_; }
    bool Searching() const { return search_ != nullptr; }
    // Steps the last search took; one that took several let the window go
    // on between them.
    std::size_t StepsTaken() const { return steps_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TFindQuery query() const;
    NodeId scopeNode() const;
    // Starts the search afresh from the controls.
    void startSearch();
    void runSteps();
    void stopSearch();
    void listTopFiles();
    void revealCurrent();
    void showStatus();
    void setFindControlsShown(bool shown);

    const TNodeStore& tree_;
    TFindHost& host_;
    QLineEdit* pattern_ = nullptr;
    QCheckBox* caseSensitive_ = nullptr;
    QCheckBox* regularExpression_ = nullptr;
    QComboBox* entries_ = nullptr;
    QComboBox* scope_ = nullptr;
    QLineEdit* minimumBytes_ = nullptr;
    QCheckBox* modifiedAfterBox_ = nullptr;
    QDateTimeEdit* modifiedAfter_ = nullptr;
    QCheckBox* modifiedBeforeBox_ = nullptr;
    QDateTimeEdit* modifiedBefore_ = nullptr;
    QWidget* findControls_ = nullptr;
    QTreeView* results_ = nullptr;
    TFoundModel* model_ = nullptr;
    QLabel* status_ = nullptr;
    QTimer stepTimer_;

    std::optional<TFileRanking> ranking_;  // listing the top files, not finding
    std::unique_ptr<TFindSearch> search_;
    NodeId searchedTop_ = NoNode;
    std::size_t found_ = 0;        // found by the last search, listed or not
    std::size_t steps_ = 0;
    std::size_t searchedCount_ = 0;  // records in the tree when the last search started
    QString patternError_;
    bool searchedDuringAnalysis_ = false;
    bool revealing_ = false;
};

// Edit > Find... (Ctrl+F) and Go > Largest, Newest and Oldest Files, and
// the window they open,
// made when first asked for.
class TFindCommands final {
public:
    TFindCommands(QWidget* window, const TNodeStore& tree, TFindHost& host);
    // The window goes before the store it reads.
    ~TFindCommands();
    TFindCommands(const TFindCommands&) = delete;
    TFindCommands& operator=(const TFindCommands&) = delete;
    void AddFindItem(QMenu* edit);
    void AddTopFilesItems(QMenu* go);
    QAction* FindAction() const { return find_; }
    QAction* LargestFilesAction() const { return largestFiles_; }
    QAction* NewestFilesAction() const { return newestFiles_; }
    QAction* OldestFilesAction() const { return oldestFiles_; }
    // Null until first asked for.
    TFindWindow* Window() const { return window_; }

    void ShownNodeChanged();
    void TreeClearing();
    void TreeChanged();
    void ProgressPoint();
    void AnalysisFinished();
    void SizesInUnitsChanged();

private:
    TFindWindow* ensureWindow();

    QWidget* mainWindow_;
    const TNodeStore& tree_;
    TFindHost& host_;
    QAction* find_ = nullptr;
    QAction* largestFiles_ = nullptr;
    QAction* newestFiles_ = nullptr;
    QAction* oldestFiles_ = nullptr;
    TFindWindow* window_ = nullptr;
};

}  // namespace kelvast
