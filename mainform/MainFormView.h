#pragma once

#include <QPoint>
#include <functional>

#include "analysis/NodeStore.h"
#include "mainform/TreemapColours.h"

class QAction;
class QActionGroup;
class QMenu;
class QSplitter;
class QWidget;

namespace kelvast {

class TFileAgesWindow;
class TFileTypesWindow;
class TRingsView;
class TScanComparison;
class TTreemapLegend;
class TTreemapView;

// The View menu's Treemap, its colours and its areas, Rings, File Types and
// File Ages: the pane below the list, which shows the treemap or the rings
// over the legend of the one shown, and the windows beside the main one,
// each made when first asked for.
class TViewPanes final {
public:
    // `goTo` selects a node in the tree and shows it in the list;
    // `contextMenu` pops up the context menu of a node at a global point.
    TViewPanes(QWidget* window, const TNodeStore& tree, std::function<void(NodeId)> goTo,
               std::function<void(NodeId, const QPoint&)> contextMenu);
    // The File Types and File Ages windows go before the treemap and the
    // store they read.
    ~TViewPanes();
    TViewPanes(const TViewPanes&) = delete;
    TViewPanes& operator=(const TViewPanes&) = delete;

    // The list above the treemap, hidden until View > Treemap.
    QWidget* CreatePane(QWidget* parent, QWidget* list);
    void AddItems(QMenu* view);

    TTreemapView* Treemap() const { return treemap_; }
    TRingsView* Rings() const { return rings_; }
    QAction* TreemapAction() const { return Treemap1; }
    QAction* RingsAction() const { return Rings1; }
    QAction* FileTypesAction() const { return FileTypes1; }
    // Null until File Types was first asked for.
    TFileTypesWindow* FileTypes() const { return fileTypes_; }
    QAction* FileAgesAction() const { return FileAges1; }
    // Null until File Ages was first asked for.
    TFileAgesWindow* FileAges() const { return fileAges_; }

    // The node the list now shows, for both pictures; the store being cleared.
    void ShowNode(NodeId node);
    void TreeCleared();
    // New rows at a progress point, and a tree put in place of the shown one.
    void ProgressPoint();
    void TreeReplaced();
    // A comparison with a saved scan began or ended (null).
    void ComparisonChanged(const TScanComparison* comparison);

private:
    void Treemap1Click();
    void Rings1Click();
    // Shows or hides the pane with `picture` in it over the legend, as `chosen` is checked.
    void showPicture(QAction* chosen, QWidget* picture, QAction* other, QWidget* otherPicture);
    void FileTypes1Click();
    void FileAges1Click();
    // Places a window beside the main one and brings it up.
    void showBeside(QWidget* window, bool placed);
    void TreemapClick(NodeId node);
    void TreemapDblClick(NodeId folder);
    void RingsClick(NodeId node);
    void ColouringClick(TTreemapColouring colouring);

    QWidget* window_;
    const TNodeStore& tree_;
    std::function<void(NodeId)> goTo_;
    std::function<void(NodeId, const QPoint&)> contextMenu_;
    QWidget* list_ = nullptr;
    QSplitter* Splitter2 = nullptr;  // the list above the treemap
    QWidget* treemapPane_ = nullptr;  // the treemap or the rings over the legend
    TTreemapView* treemap_ = nullptr;
    TRingsView* rings_ = nullptr;
    TTreemapLegend* legend_ = nullptr;
    QAction* Treemap1 = nullptr;
    QAction* Rings1 = nullptr;
    QMenu* TreemapColours1 = nullptr;
    QAction* ColourByType1 = nullptr;
    QAction* ColourByDepth1 = nullptr;
    QAction* ColourByChange1 = nullptr;
    QAction* ColourByAge1 = nullptr;
    QAction* AreasByNodes1 = nullptr;
    QAction* FileTypes1 = nullptr;
    TFileTypesWindow* fileTypes_ = nullptr;
    QAction* FileAges1 = nullptr;
    TFileAgesWindow* fileAges_ = nullptr;
    int treemapGrowth_ = 0;  // how much taller the treemap made the window
    // Which picture's click is being handled: that picture marks the node,
    // the other stays as it is.
    enum class TClicked { None, Treemap, Rings } clicked_ = TClicked::None;
};

}  // namespace kelvast
