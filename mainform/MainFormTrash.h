#pragma once

#include <QString>
#include <string>

#include "analysis/EntryAccess.h"
#include "analysis/NodeStore.h"

class QAction;
class QMenu;
class QWidget;

namespace kelvast {

// What Move to Trash asks of the window.
class TTrashHost {
public:
    // An analysis, a refresh or a reading is at work.
    virtual bool Running() const = 0;
    // The tree is an analysis of this computer's disk, not a saved scan.
    virtual bool TreeOnDisk() const = 0;
    // Edit > Read-Only is checked: the command is gone.
    virtual bool ReadOnly() const = 0;
    virtual TAnalysedFolder& AnalysedFolder() = 0;
    // The entry the context menu was opened for; NoNode for the list's ".".
    virtual NodeId ContextEntry() const = 0;
    // The entry the Delete key acts on: the selection of the view with the focus.
    virtual NodeId EntryInHand() const = 0;
    // Whether Refresh can scan `folder` afresh exactly; the analysed folder
    // it always can. And doing it.
    virtual bool CanRefreshExactly(NodeId folder) const = 0;
    virtual void RefreshFolder(NodeId folder) = 0;
    virtual void ShowStatus(const QString& text) = 0;

protected:
    ~TTrashHost() = default;
};

// Move to Trash: the one command that changes the disk, reversibly, and
// only when confirmed. The entry goes to the desktop's trash, never is it
// deleted; the tree then loses it as a refresh gives it.
class TMoveToTrash final {
public:
    TMoveToTrash(QWidget* window, const TNodeStore& tree, TTrashHost& host);

    // The Edit menu's item, on the entry in hand (Delete).
    void AddMenuItem(QMenu* edit);
    // The context menu's item, on the entry it was opened for.
    void AddContextItem(QMenu* context);
    QAction* Action() const { return menuItem_; }
    QAction* ContextAction() const { return contextItem_; }
    void UpdateActions();

private:
    void moveToTrash(NodeId entry);
    // Why `entry` may not be moved; empty when it may.
    QString refusal(NodeId entry) const;
    bool confirmed(NodeId entry);
    // After the move or the entry found gone: the tree without it, and
    // `done` in the status line, and in a message when `tell`.
    void leaveOut(NodeId entry, const QString& done, bool tell);
    void showMessage(const QString& text, bool warning = true);

    QWidget* window_;
    const TNodeStore& tree_;
    TTrashHost& host_;
    QAction* menuItem_ = nullptr;
    QAction* contextItem_ = nullptr;
};

}  // namespace kelvast
