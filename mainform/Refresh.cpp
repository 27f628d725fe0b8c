// Refresh: one folder of the tree scanned afresh and put in place of its
// old subtree, the rest of the tree and what the window shows kept.
#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <cstring>
#include <vector>

#include "analysis/Refresh.h"
#include "mainform/FileTypesWindow.h"
#include "mainform/MainForm.h"
#include "mainform/TreemapView.h"
#include "mainform/Views.h"

namespace kelvast {

// The scan of the folder, into a store of its own: the window's tree stays
// as it is until the scan has ended, so the views go on showing it. At its
// progress points the window's commands run as during an analysis: Stop
// ends the refresh, a new analysis or a saved scan supersedes it.
class TRefreshScan final : public TScanObserver {
public:
    explicit TRefreshScan(TMainForm& form) : form_(form), generation_(form.tree_.Generation()) {}

    void AnalysisProgress(const std::string& folder, const std::optional<TScanCounts>& counts) override
    {
        form_.AnalysisProgress(folder, counts);
    }
    void ProgressPoint() override { QCoreApplication::processEvents(); }
    // Stop leaves the window idle; a new analysis or a saved scan clears the tree.
    bool Stopped() const override
    {
        return form_.state_ != TFormState::Refreshing || form_.tree_.Generation() != generation_;
    }
    void CouldNotRead(NodeId entry, int error) override
    {
        if (entry == 0)
            folderError_ = error;
    }
    // The system's error number for the folder itself; 0 when it was read.
    int FolderError() const { return folderError_; }

private:
    TMainForm& form_;
    const std::uint64_t generation_;
    int folderError_ = 0;
};

void TMainForm::showRefreshMessage(const QString& why)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Refresh"), why, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// A folder of the tree while nothing runs: the menu item is enabled exactly then.
bool TMainForm::mayRefresh(NodeId folder) const
{
    return !running() && tree_.Contains(folder) && tree_.IsFolder(folder);
}

// What the tree cannot give a refresh: said in a message box.
bool TMainForm::refusesRefresh(NodeId folder)
{
    const QString name = DecodeName(tree_.Path(folder));
    QString why;
    if (rootFolder_.empty())
        why = QStringLiteral("This tree was opened from a saved scan: there is no analysed folder to refresh.");
    else if (analysedOptions_.linksOnce)
        // Which name of a file counts its bytes depends on the whole tree.
        why = QStringLiteral("Hard links were counted once in this analysis: a refresh of one folder cannot "
                             "count them exactly. Reanalyze instead.");
    else if (analysedOptions_.exclusions.HasPathPatterns() && tree_.Parent(folder) != NoNode)
        why = QStringLiteral("Path patterns leave entries out below the analysed folder: a refresh of one "
                             "folder cannot apply them. Reanalyze instead.");
    else if (tree_.NotEntered(folder) != TNotEntered::No)
        why = QStringLiteral("%1 was not entered in this analysis.").arg(name);
    if (why.isEmpty())
        return false;
    showRefreshMessage(why);
    return true;
}

QString TMainForm::wayMessage(const TReachedFolder& way, NodeId folder) const
{
    // The entry the way stopped at, `depth` names below the analysed folder.
    NodeId entry = folder;
    for (std::size_t below = NamesBelowTop(tree_, folder).size(); below > way.depth; --below)
        entry = tree_.Parent(entry);
    const QString name = DecodeName(tree_.Path(entry));
    const QString left = QStringLiteral(" The tree is left as it was.");
    switch (way.problem) {
    case TWayProblem::Gone:
        return QStringLiteral("%1 no longer exists.").arg(name) + left;
    case TWayProblem::Link:
        return QStringLiteral("%1 is now a link, which a refresh does not follow.").arg(name) + left;
    case TWayProblem::NotAFolder:
        return QStringLiteral("%1 is no longer a folder.").arg(name) + left;
    case TWayProblem::OtherFolder:
        return QStringLiteral("%1 is no longer the folder that was analysed.").arg(name) + left;
    case TWayProblem::None:
    case TWayProblem::Unreadable:
        break;
    }
    return QStringLiteral("%1 could not be read: %2.").arg(name, QString::fromLocal8Bit(std::strerror(way.error))) +
           left;
}

void TMainForm::refreshFolder()
{
    const NodeId folder = contextNode_;
    if (!mayRefresh(folder) || refusesRefresh(folder))
        return;
    const std::string path = tree_.Path(folder);
    // Reached as the analysis reached it: a link swapped in on the way is
    // not followed out of the tree.
    const std::vector<std::string> names = NamesBelowTop(tree_, folder);
    const TReachedFolder way = analysedFolder_.Reach(names);
    // Gone itself, from a folder that was reached as it was.
    const bool vanished = way.problem == TWayProblem::Gone && !names.empty() && way.depth == names.size();
    if (way.problem != TWayProblem::None && !vanished) {
        showRefreshMessage(wayMessage(way, folder));
        return;
    }
    TNodeStore fresh;
    if (!vanished) {
        TRefreshScan scan(*this);
        {
            setState(TFormState::Refreshing);
            // What ended the refresh early decided what the window does now.
            struct TEnd {
                TMainForm& form;
                ~TEnd()
                {
                    if (form.state_ == TFormState::Refreshing)
                        form.setState(TFormState::Idle);
                }
            } end{*this};
            TScanOptions options;
            options.listing = analysedOptions_;
            options.rootDescriptor = way.folder.Get();
            kelvast::RunAnalysis(fresh, path, scan, options);
            // Stopped, superseded, or the window closed: nothing changes.
            if (scan.Stopped())
                return;
        }
        if (scan.FolderError() != 0) {
            statusText_->SetStatus(QString::fromLatin1(ReadyText));
            showRefreshMessage(QStringLiteral("%1 could not be read: %2. The tree is left as it was.")
                              .arg(DecodeName(path), QString::fromLocal8Bit(std::strerror(scan.FolderError()))));
            return;
        }
    }
    // In place while the records left behind stay fewer than the rest;
    // otherwise, and where in place would not be exact, the tree is built
    // anew, which also drops them.
    bool inPlace = !vanished && 2 * (tree_.DetachedCount() + tree_.Nodes(folder)) < tree_.Count();
    if (inPlace)
        replaceTree([&] { inPlace = tree_.ReplaceSubtree(folder, fresh); },
                    [&](NodeId n) { return FindAfterReplace(tree_, folder, n); }, true);
    if (!inPlace) {
        TNodeStore rebuilt;
        const TRefreshedTree refreshed(tree_, folder, vanished ? nullptr : &fresh, rebuilt);
        fresh.Clear();
        replaceTree([&] { tree_.Swap(rebuilt); }, [&](NodeId n) { return refreshed.Find(n); }, false);
    }
    statusText_->SetStatus(QString::fromLatin1(ReadyText));
    if (vanished)
        showRefreshMessage(QStringLiteral("%1 no longer exists: it is left out of the tree.").arg(DecodeName(path)));
}

// Shows in the new tree what was shown: the expanded nodes, the selections,
// the shown node and the history, each where it still exists.
void TMainForm::replaceTree(const std::function<void()>& commit, const std::function<NodeId(NodeId)>& find,
                            bool findAfter)
{
    // Parents before their children, so that each expands in a shown row.
    std::vector<NodeId> expanded;
    std::vector<QModelIndex> pending{treeModel_->index(0, 0)};
    while (!pending.empty()) {
        const QModelIndex index = pending.back();
        pending.pop_back();
        if (!index.isValid() || !TreeView1->isExpanded(index))
            continue;
        expanded.push_back(treeModel_->NodeAt(index));
        for (int row = treeModel_->rowCount(index) - 1; row >= 0; --row)
            pending.push_back(treeModel_->index(row, 0, index));
    }
    const QModelIndex current = TreeView1->selectionModel()->currentIndex();
    const bool treeSelected = TreeView1->selectionModel()->isSelected(current);
    NodeId treeCurrent = treeModel_->NodeAt(current);
    const QModelIndexList listSelected = ListView1->selectionModel()->selectedRows();
    NodeId listCurrent =
        listSelected.isEmpty() ? NoNode : listModel_->Rows()[static_cast<std::size_t>(listSelected.first().row())].Node;
    // A shown node that is gone gives way to its nearest ancestor.
    std::vector<NodeId> shownAndAncestors;
    for (NodeId n = shownNode_; n != NoNode; n = tree_.Parent(n))
        shownAndAncestors.push_back(n);
    TNodeHistory history = history_.Nodes();
    const int scrolled = TreeView1->verticalScrollBar()->value();

    auto mapAll = [&] {
        auto mapped = [&find](std::vector<NodeId>& nodes) {
            std::erase_if(nodes, [&find](NodeId& n) { return (n = find(n)) == NoNode; });
        };
        mapped(expanded);
        mapped(history.back);
        mapped(history.forward);
        treeCurrent = find(treeCurrent);
        listCurrent = find(listCurrent);
        NodeId shown = NoNode;
        for (std::size_t i = 0; i < shownAndAncestors.size() && shown == NoNode; ++i)
            shown = find(shownAndAncestors[i]);
        shownAndAncestors.assign(1, shown);
    };
    if (!findAfter)
        mapAll();
    contextMenu_->close();
    contextNode_ = NoNode;
    listModel_->Clear();
    treeModel_->BeginClear();
    commit();
    treeModel_->EndClear();
    treemap_->TreeCleared();
    if (findAfter)
        mapAll();
    for (const NodeId n : expanded)
        TreeView1->expand(treeModel_->IndexOf(n));
    if (treeCurrent != NoNode)
        TreeView1->selectionModel()->setCurrentIndex(
            treeModel_->IndexOf(treeCurrent), treeSelected ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::NoUpdate);
    shownNode_ = NoNode;
    ShowNodeDetails(shownAndAncestors.front());
    history_.SetNodes(std::move(history));
    updateActions();
    const std::vector<TDetailRow>& rows = listModel_->Rows();
    for (std::size_t r = 0; r < rows.size() && listCurrent != NoNode; ++r)
        if (rows[r].Node == listCurrent) {
            ListView1->selectionModel()->setCurrentIndex(listModel_->index(static_cast<int>(r), 0),
                                                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            break;
        }
    TreeView1->doItemsLayout();
    TreeView1->verticalScrollBar()->setValue(scrolled);
    if (fileTypes_)
        fileTypes_->Refresh();
}

}  // namespace kelvast
