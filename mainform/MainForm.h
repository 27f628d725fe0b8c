#pragma once

#include <QCollator>
#include <QMainWindow>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include <QUrl>
#include <vector>

#include "analysis/Details.h"
#include "mainform/DetailsModel.h"
#include "mainform/FolderTreeModel.h"
#include "mainform/FormState.h"
#include "mainform/FormScale.h"
#include "mainform/MainFormCompare.h"
#include "mainform/MainFormEntry.h"
#include "mainform/MainFormFind.h"
#include "mainform/MainFormFollow.h"
#include "mainform/MainFormGo.h"
#include "mainform/MainFormModified.h"
#include "mainform/MainFormReadOnly.h"
#include "mainform/MainFormRefresh.h"
#include "mainform/MainFormSavedScan.h"
#include "mainform/MainFormTrash.h"
#include "mainform/MainFormView.h"
#include "mainform/ScanComparison.h"
#include "analysis/EntryAccess.h"
#include "analysis/NodeStore.h"
#include "analysis/Scan.h"

class QAction;
class QLabel;
class QMenu;
class QSplitter;

namespace kelvast {

class TDetailsListView;
class TFileAgesWindow;
class TFileTypesWindow;
class TFolderTreeView;
class TListingMenu;
class TRefreshedTree;
class TPathEdit;
class TRingsView;
class TTreemapView;
class TStatusLine;

inline constexpr const char* DevelopersPage = "https://kelvast.example.org/";

// The main window: folder tree, path box, details list and status line,
// and the analysis that fills them.
//
// Members the window's design names keep those names: the controls
// (TreeView1, AnalyzeFolder1, ...), their handlers (AnalyzeFolder1Click,
// FormShow, ...), the analysis steps (RunAnalysis, FinishAnalysis,
// ShowNodeDetails, ListView1Compare) and the state read through RootFolder,
// Stopped and SortColumn. Overrides keep the names of what they override.
// Every other member follows Qt: camelCase, data members with a trailing
// underscore. The controls are reached from outside through accessors.
class TMainForm final : public QMainWindow, private TScanObserver, private TCompareHost,
                        private TRefreshHost, private TSavedScanHost, private TTrashHost,
                        private TFindHost, private TFollowHost {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // Analyses `folder` (bytes of a path) as if it had been confirmed in the picker.
    void analyzeFolder(const std::string& folder);
    // Replaces the modal folder picker; returns an empty string for cancel.
    void setFolderPicker(std::function<QString()> picker) { folderPicker_ = std::move(picker); }
    // Replaces what opens a file or folder in the desktop's program for it.
    void setOpener(std::function<void(const QUrl&)> opener) { entry_.SetOpener(std::move(opener)); }

    using ScanImporter = TOpenSavedScan::ScanImporter;
    // Without one, "Open Saved Scan..." is disabled.
    void setScanImporter(ScanImporter importer);
    // Shows the saved scan `file` (bytes of a path) in place of an analysis,
    // once it is read whole: until then the window shows what it showed, and
    // keeps it when the file is not sound or Stop Analysis ends the reading.
    void importScan(const std::string& file) { savedScan_.Import(file); }
    // Replaces the modal file picker of "Open Saved Scan..."; empty for cancel.
    void setSavedScanPicker(std::function<QString()> picker) { savedScan_.SetPicker(std::move(picker)); }
    QAction* openSavedScanAction() const { return savedScan_.Action(); }
    // Compares the shown tree with the saved scan `file` (bytes of a path):
    // the list gets the column "Change" until the next analysis. A file that
    // is not sound throws and leaves the window as it was.
    void compareWithScan(const std::string& file) { compare_->CompareWith(file); }
    // Replaces the modal file picker of "Compare With Saved Scan..."; empty for cancel.
    void setComparedScanPicker(std::function<QString()> picker) { compare_->SetPicker(std::move(picker)); }
    QAction* compareSavedScanAction() const { return compare_->Action(); }
    // Null while nothing is compared.
    const TScanComparison* comparison() const { return compare_->Comparison(); }

    const TNodeStore& tree() const { return tree_; }
    const std::string& RootFolder() const { return rootFolder_; }
    bool Stopped() const override { return state_ == TFormState::Idle; }
    TFormState state() const { return state_; }
    const QString& SortColumn() const { return sortColumn_; }

    TFolderTreeView* treeView() const { return TreeView1; }
    TDetailsListView* listView() const { return ListView1; }
    TPathEdit* pathEdit() const { return Edit1; }
    QLabel* statusText() const;
    TStatusLine* statusLine() const { return statusText_; }
    QAction* analyzeFolderAction() const { return AnalyzeFolder1; }
    QAction* reanalyzeAction() const { return Reanalyze1; }
    QAction* stopAnalysisAction() const { return StopAnalysis1; }
    QAction* exitAction() const { return Exit1; }
    QAction* gotoWebPageAction() const { return GotoWebPage1; }
    QAction* aboutAction() const { return About1; }
    TTreemapView* treemapView() const { return panes_->Treemap(); }
    QAction* treemapAction() const { return panes_->TreemapAction(); }
    TRingsView* ringsView() const { return panes_->Rings(); }
    QAction* ringsAction() const { return panes_->RingsAction(); }
    QAction* fileTypesAction() const { return panes_->FileTypesAction(); }
    TFileTypesWindow* fileTypesWindow() const { return panes_->FileTypes(); }
    QAction* fileAgesAction() const { return panes_->FileAgesAction(); }
    TFileAgesWindow* fileAgesWindow() const { return panes_->FileAges(); }
    QMenu* editMenu() const { return editMenu_; }
    QMenu* viewMenu() const { return viewMenu_; }
    QMenu* goMenu() const { return goMenu_; }
    QAction* sizesInUnitsAction() const { return sizesInUnits_; }
    QAction* shareOfParentAction() const { return shareOfParent_; }
    QAction* upAction() const { return history_.UpAction(); }
    QAction* backAction() const { return history_.BackAction(); }
    QAction* forwardAction() const { return history_.ForwardAction(); }
    // The context menu of tree and list, and its commands.
    QMenu* contextMenu() const { return contextMenu_; }
    QAction* openAction() const { return entry_.OpenAction(); }
    QAction* openContainingFolderAction() const { return entry_.OpenContainingFolderAction(); }
    QAction* openTerminalHereAction() const { return entry_.OpenTerminalHereAction(); }
    QAction* copyPathAction() const { return entry_.CopyPathAction(); }
    // Edit's items: Open Terminal Here for the shown folder, and Read-Only,
    // which removes the commands that change the disk.
    QAction* editOpenTerminalHereAction() const { return entry_.EditOpenTerminalHereAction(); }
    QAction* readOnlyAction() const { return readOnly_.Action(); }
    QAction* modifiedAction() const { return modified_->Action(); }
    const TReadOnlyMode& readOnlyMode() const { return readOnly_; }
    QAction* refreshAction() const { return refresh_.Action(); }
    // View > Follow Changes.
    QAction* followChangesAction() const { return follow_.Action(); }
    QAction* changesSinceFollowingAction() const { return follow_.ChangesAction(); }
    TFollowChanges& followChanges() { return follow_; }
    // Move to Trash: the Edit menu's (Delete), on the entry in hand, and the context menu's.
    QAction* moveToTrashAction() const { return trash_.Action(); }
    QAction* contextMoveToTrashAction() const { return trash_.ContextAction(); }
    // Edit > Find... and Go > Largest, Newest and Oldest Files, and their window (null until first asked for).
    QAction* findAction() const { return find_.FindAction(); }
    QAction* largestFilesAction() const { return find_.LargestFilesAction(); }
    QAction* newestFilesAction() const { return find_.NewestFilesAction(); }
    QAction* oldestFilesAction() const { return find_.OldestFilesAction(); }
    TFindWindow* findWindow() const { return find_.Window(); }
    // The pixel sizes' scale for this window's font and screen.
    const TFormScale& formScale() const { return scale_; }
    // The node the list shows; NoNode when none.
    NodeId shownNode() const { return shownNode_; }
    TFolderTreeModel* treeModel() const { return treeModel_; }
    TDetailsModel* listModel() const { return listModel_; }
    // The View menu's items for what is counted and left out.
    TListingMenu* listingMenu() const { return listingMenu_; }

    void ShowNodeDetails(NodeId node);
    int ListView1Compare(const TDetailRow& row1, const TDetailRow& row2) const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void AnalyzeFolder1Click();
    void Reanalyze1Click();
    void StopAnalysis1Click();
    void Exit1Click();
    void GotoWebPage1Click();
    void About1Click();
    void FormShow();
    void FormClose();
    void TreeView1Click();
    void ListView1DblClick();
    void ListView1ColumnClick(int column);
    void Edit1Click();

    void RunAnalysis();
    void FinishAnalysis();
    TRowCompare RowOrder() const override;
    // Sorted by Name: the model's SortByCaption, the same order as RowOrder's.
    bool byCaption() const;

    // Every command's enabled state from what the window does and shows;
    // run at each change of either.
    void setState(TFormState state);
    void updateActions();
    // An analysis, a refresh or the reading of a saved scan is at work.
    bool Running() const override { return state_ != TFormState::Idle && state_ != TFormState::EndedByError; }
    // The comparison's view of the window.
    bool CanReadSavedScans() const override { return savedScan_.CanRead(); }
    bool ReadSavedScan(TNodeStore& older, const std::string& file) override
    {
        return savedScan_.ReadInto(older, file);
    }
    void ShowStatus(const QString& text) override;

    // The scan's view of the window.
    void AnalysisProgress(const std::string& folder, const std::optional<TScanCounts>& counts) override;
    void TreeClearing() override;
    void TreeCleared() override;
    void ProgressPoint() override;

    void createMenus();
    void createControls();

    void selectInTree(NodeId node);
    // View and Go.
    void setSizesInUnits(bool on);
    void setShareOfParent(bool on);
    void SizeColumns(int first) override;
    void ShowSortIndicator() override;
    // Selects `node` in the tree and shows it in the list.
    void goTo(NodeId node);
    void showTreeSelection();

    // The context menu, for the node under `at` of the tree or the list.
    void treeContextMenu(const QPoint& at);
    void listContextMenu(const QPoint& at);
    // `dotRow`: opened on the list's ".", which stands for the shown folder.
    void popUpContextMenu(NodeId node, const QPoint& globalAt, bool dotRow = false);
    // Refresh's view of the window.
    bool Refreshing() const override { return state_ == TFormState::Refreshing; }
    void SetRefreshing(bool on) override { setState(on ? TFormState::Refreshing : TFormState::Idle); }
    bool HasAnalysedFolder() const override { return !rootFolder_.empty(); }
    const TListingOptions& AnalysedOptions() const override { return analysedOptions_; }
    TAnalysedFolder& AnalysedFolder() override { return analysedFolder_; }
    NodeId ContextNode() const override { return contextNode_; }
    void ShowProgress(const std::string& folder, const std::optional<TScanCounts>& counts) override
    {
        AnalysisProgress(folder, counts);
    }
    void ShowReady() override;
    void ReplaceTree(const std::function<void()>& commit, const std::function<NodeId(NodeId)>& find,
                     bool findAfter) override;
    // Open Saved Scan's view of the window.
    TFormState State() const override { return state_; }
    void SetState(TFormState state) override { setState(state); }
    TListingOptions ListingOptions() const override;
    TStatusLine& StatusLine() override { return *statusText_; }
    void ShowSavedScan(TNodeStore& fresh, const TListingOptions& options) override;
    // Move to Trash's view of the window.
    bool TreeOnDisk() const override { return treeOnDisk_; }
    bool ReadOnly() const override { return readOnly_.IsReadOnly(); }
    NodeId ContextEntry() const override { return contextDotRow_ ? NoNode : contextNode_; }
    NodeId EntryInHand() const override;
    bool CanRefreshExactly(NodeId folder) const override { return refresh_.RefreshesExactly(folder); }
    void RefreshFolder(NodeId folder) override { refresh_.Refresh(folder); }
    // Find's view of the window.
    NodeId ShownNode() const override { return shownNode_; }
    bool Analysing() const override { return state_ == TFormState::Analysing; }
    bool SizesInUnits() const override;
    void RevealEntry(NodeId entry) override;
    void PopUpContextMenu(NodeId entry, const QPoint& globalAt) override { popUpContextMenu(entry, globalAt); }
    // Follow Changes' view of the window.
    bool MayFollow() const override;
    TRefreshCommand::TQuietResult RefreshQuietly(NodeId folder) override { return refresh_.RefreshQuietly(folder); }
    bool CanRelistExactly(NodeId folder) const override { return refresh_.RelistsExactly(folder); }
    TRefreshCommand::TQuietResult RelistQuietly(NodeId folder, const std::function<bool(NodeId)>& keep) override
    {
        return refresh_.RelistQuietly(folder, keep);
    }
    void SetFollowNote(const QString& note) override;
    void ShowChangesSince(std::unique_ptr<TNodeStore> older) override;
    void EndChangesSince() override;

    TFolderTreeView* TreeView1 = nullptr;
    TDetailsListView* ListView1 = nullptr;
    TPathEdit* Edit1 = nullptr;
    TStatusLine* statusText_ = nullptr;
    QSplitter* Splitter1 = nullptr;
    QAction* AnalyzeFolder1 = nullptr;
    QAction* Reanalyze1 = nullptr;
    QAction* StopAnalysis1 = nullptr;
    QAction* Exit1 = nullptr;
    QAction* GotoWebPage1 = nullptr;
    QAction* About1 = nullptr;
    QMenu* editMenu_ = nullptr;
    QMenu* viewMenu_ = nullptr;
    QMenu* goMenu_ = nullptr;
    QAction* sizesInUnits_ = nullptr;
    QAction* shareOfParent_ = nullptr;
    QMenu* contextMenu_ = nullptr;
    TFolderTreeModel* treeModel_ = nullptr;
    TDetailsModel* listModel_ = nullptr;
    TListingMenu* listingMenu_ = nullptr;
    std::unique_ptr<TViewPanes> panes_;  // the treemap and the file types

    TNodeStore tree_;
    std::string rootFolder_;
    TFormState state_ = TFormState::Idle;
    TListingOptions analysedOptions_;  // what the tree's analysis counted and left out
    TAnalysedFolder analysedFolder_;   // where commands on the tree's entries reach them on disk
    bool treeOnDisk_ = false;          // the tree is an analysis of this computer's disk, not a saved scan
    bool nextTreeOnDisk_ = false;      // what treeOnDisk_ becomes when the tree is next cleared
    TBytesCounting fillCounting_;       // of the analysis or saved scan about to fill the tree
    QString sortColumn_;
    TSortKey sortKey_ = TSortKey::None;  // sortColumn_ as a key
    bool sortByChange_ = false;          // sortColumn_ is "Change", which the engine does not know
    bool shown_ = false;
    QCollator collator_;
    TRowCompare compareCaptions_;  // the captions the list shows, edits included, by collator_
    std::function<QString()> folderPicker_;
    TFormScale scale_;

    NodeId shownNode_ = NoNode;
    TGoHistory history_{tree_, [this] { return shownNode_; }, [this](NodeId node) { goTo(node); }};
    NodeId contextNode_ = NoNode;
    bool contextDotRow_ = false;  // the context menu was opened on the list's "."
    TEntryCommands entry_{this, tree_, [this] { return contextNode_; }, [this] { return shownNode_; },
                          [this] { return treeOnDisk_; }, analysedFolder_};
    TReadOnlyMode readOnly_;
    std::unique_ptr<TModifiedColumn> modified_;  // made with the models
    TRefreshCommand refresh_{this, tree_, static_cast<TRefreshHost&>(*this)};
    TMoveToTrash trash_{this, tree_, static_cast<TTrashHost&>(*this)};
    TFollowChanges follow_{tree_, static_cast<TFollowHost&>(*this)};
    TOpenSavedScan savedScan_{this, tree_, static_cast<TSavedScanHost&>(*this)};
    TFindCommands find_{this, tree_, static_cast<TFindHost&>(*this)};
    std::unique_ptr<TCompareWithSavedScan> compare_;  // made with the models
};

}  // namespace kelvast
