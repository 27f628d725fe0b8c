#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "analysis/EntryAccess.h"
#include "analysis/NodeStore.h"
#include "analysis/Scan.h"

class QAction;
class QMenu;
class QWidget;

namespace kelvast {

// What Refresh asks of the window.
class TRefreshHost {
public:
    // An analysis, a refresh or a reading is at work.
    virtual bool Running() const = 0;
    // The window's state while the folder is scanned: refreshing, or idle again.
    virtual bool Refreshing() const = 0;
    virtual void SetRefreshing(bool on) = 0;
    // The tree is an analysis of a folder (not a saved scan): what it
    // counted and left out, and where its entries are reached on disk.
    virtual bool HasAnalysedFolder() const = 0;
    virtual const TListingOptions& AnalysedOptions() const = 0;
    virtual TAnalysedFolder& AnalysedFolder() = 0;
    // The node the context menu was opened for.
    virtual NodeId ContextNode() const = 0;
    virtual void ShowProgress(const std::string& folder, const std::optional<TScanCounts>& counts) = 0;
    virtual void ShowReady() = 0;
    // Puts what `commit` makes of the window's tree in its place, and shows
    // in it what was shown, each old node where `find` says it is now: a
    // mapping asked before the commit, or after it when `findAfter`.
    virtual void ReplaceTree(const std::function<void()>& commit, const std::function<NodeId(NodeId)>& find,
                             bool findAfter) = 0;

protected:
    ~TRefreshHost() = default;
};

// The context menu's Refresh: one folder of the tree scanned afresh and put
// in place of its old subtree, the rest of the tree and what the window
// shows kept.
class TRefreshCommand final {
public:
    TRefreshCommand(QWidget* window, TNodeStore& tree, TRefreshHost& host);

    void AddItem(QMenu* context);
    QAction* Action() const { return refresh_; }
    void UpdateAction();
    // Refreshes `folder` as the menu item does, messages included.
    void Refresh(NodeId folder);
    enum class TQuietResult { Refreshed, Refused, Interrupted };
    // The same without messages, for changes followed on disk: Refused
    // where Refresh would say why it leaves the tree as it was (a way to the
    // folder that cannot be walked, a folder not readable), Interrupted when
    // Stop, a new analysis or a saved scan ended it. A folder gone is left
    // out of the tree.
    TQuietResult RefreshQuietly(NodeId folder);
    // The same for a folder whose own entries changed: it is relisted, the
    // subfolders that stay and that `keep` accepts taken with their subtrees
    // from the tree (TRelistedFolder).
    TQuietResult RelistQuietly(NodeId folder, const std::function<bool(NodeId)>& keep);
    // Whether a relist of `folder` would run and be exact: as a refresh,
    // and hard links were not counted once, which depends on the whole tree.
    bool RelistsExactly(NodeId folder) const;
    // Whether a refresh of `folder` would run and be exact: nothing runs
    // and the analysis's counting allows it.
    bool RefreshesExactly(NodeId folder) const;

private:
    // Why the tree cannot give a refresh of `folder`; empty when it can.
    QString refusal(NodeId folder) const;
    // A folder of the tree while nothing runs: the menu item is enabled exactly then.
    bool mayRefresh(NodeId folder) const;
    bool refusesRefresh(NodeId folder);
    // Relisted when `keep` is given, scanned whole otherwise.
    TQuietResult refresh(NodeId folder, bool quiet, const std::function<bool(NodeId)>* keep = nullptr);
    void showMessage(const QString& why);
    // What keeps `way`, the way to `folder`, from being walked.
    QString wayMessage(const TReachedFolder& way, NodeId folder) const;

    QWidget* window_;
    TNodeStore& tree_;
    TRefreshHost& host_;
    QAction* refresh_ = nullptr;
};

}  // namespace kelvast
