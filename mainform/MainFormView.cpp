// The main window's treemap, rings, file types and ages: the View menu's items for
// them, the pane below the list, and what clicks on tiles and segments do.
#include "mainform/MainFormView.h"

#include <QAction>
#include <QActionGroup>
#include <QItemSelectionModel>
#include <QMenu>
#include <QScopedValueRollback>
#include <QScreen>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <ctime>

#include "mainform/Application.h"
#include "mainform/FileAgesWindow.h"
#include "mainform/FileTypesWindow.h"
#include "mainform/RingsView.h"
#include "mainform/TreemapView.h"

namespace kelvast {

// Only stores the window, the tree and the callbacks; no widget exists until CreatePane and no
// menu item until AddItems, so both must run before any other member is used.
TViewPanes::TViewPanes(QWidget* window, const TNodeStore& tree, std::function<void(NodeId)> goTo,
                       std::function<void(NodeId, const QPoint&)> contextMenu)
    : window_(window), tree_(tree), goTo_(std::move(goTo)), contextMenu_(std::move(contextMenu))
{
}

// Deleting a null pointer does nothing, so a window never asked for costs nothing here; Qt takes a
// deleted widget off its parent's children, so the parent window does not delete it again.
TViewPanes::~TViewPanes()
{
    delete fileTypes_;
    delete fileAges_;
}

QWidget* TViewPanes::CreatePane(QWidget* parent, QWidget* list)
{
    // Kept for its height, which sizes the pane when a picture is first shown.
    list_ = list;
    Splitter2 = new QSplitter(Qt::Vertical, parent);
    Splitter2->setObjectName(QStringLiteral("Splitter2"));
    // Neither the list nor the pane can be dragged down to nothing.
    Splitter2->setChildrenCollapsible(false);
    Splitter2->addWidget(list);
    treemapPane_ = new QWidget(Splitter2);
    treemapPane_->setObjectName(QStringLiteral("TreemapPane"));
    auto* paneLayout = new QVBoxLayout(treemapPane_);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    paneLayout->setSpacing(0);
    treemap_ = new TTreemapView(tree_, treemapPane_);
    // The rings take the treemap's place above the legend when chosen, and do what it does.
    rings_ = new TRingsView(tree_, *treemap_, treemapPane_);
    // Both pictures sit in the layout with the same stretch, but only the shown one takes room, so
    // hiding one and showing the other swaps them in place.
    rings_->hide();
    legend_ = new TTreemapLegend(treemapPane_);
    paneLayout->addWidget(treemap_, 1);
    paneLayout->addWidget(rings_, 1);
    paneLayout->addWidget(legend_);
    Splitter2->addWidget(treemapPane_);
    // With equal stretch, the list and the pane share alike any change in the window's height.
    Splitter2->setStretchFactor(0, 1);
    Splitter2->setStretchFactor(1, 1);
    // Hidden until View > Treemap or View > Rings is checked (showPicture).
    treemapPane_->hide();
    // The legend says what the picture shown means, as it last drew it.
    QObject::connect(treemap_, &TTreemapView::redrawn, legend_, [this] {
        // Either picture may redraw, the hidden one too, but only the shown one's drawing may fill
        // the legend.
        if (!treemap_->isHidden())
            legend_->SetEntries(treemap_->Legend());
    });
    QObject::connect(rings_, &TRingsView::redrawn, legend_, [this] {
        if (!rings_->isHidden())
            legend_->SetEntries(rings_->Legend());
    });
    // Every click, double-click and context-menu request from either picture is passed through
    // RunHandler.
    QObject::connect(treemap_, &TTreemapView::tileClicked, treemap_,
                     [this](NodeId node) { RunHandler([this, node] { TreemapClick(node); }); });
    QObject::connect(treemap_, &TTreemapView::folderDoubleClicked, treemap_,
                     [this](NodeId folder) { RunHandler([this, folder] { TreemapDblClick(folder); }); });
    // The tree's and the list's context menu, for the entry under the pointer.
    treemap_->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(treemap_, &QWidget::customContextMenuRequested, treemap_, [this](const QPoint& at) {
        // NodeAt may give NoNode for a point on no entry; it is passed on to the menu as it is,
        // with the point made global for the popup.
        RunHandler([this, at] { contextMenu_(treemap_->NodeAt(at), treemap_->mapToGlobal(at)); });
    });
    QObject::connect(rings_, &TRingsView::segmentClicked, rings_,
                     [this](NodeId node) { RunHandler([this, node] { RingsClick(node); }); });
    // A double-click in the rings goes the same way as one in the treemap: clicked_ stays None, so
    // both pictures show the folder.
    QObject::connect(rings_, &TRingsView::folderDoubleClicked, rings_,
                     [this](NodeId folder) { RunHandler([this, folder] { TreemapDblClick(folder); }); });
    rings_->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(rings_, &QWidget::customContextMenuRequested, rings_, [this](const QPoint& at) {
        RunHandler([this, at] { contextMenu_(rings_->NodeAt(at), rings_->mapToGlobal(at)); });
    });
    return Splitter2;
}

void TViewPanes::AddItems(QMenu* view)
{
    view->addSeparator();
    Treemap1 = AddMenuItem(view, "&Treemap", "Treemap1", [this] { Treemap1Click(); });
    Treemap1->setCheckable(true);
    // F9 toggles the treemap; the rings have no shortcut.
    Treemap1->setShortcut(Qt::Key_F9);
    Rings1 = AddMenuItem(view, "&Rings", "Rings1", [this] { Rings1Click(); });
    Rings1->setCheckable(true);
    TreemapColours1 = view->addMenu(QStringLiteral("Colo&urs"));
    TreemapColours1->setObjectName(QStringLiteral("TreemapColours1"));
    // The group makes the four colourings exclusive: checking one unchecks the others.
    auto* colourings = new QActionGroup(TreemapColours1);
    auto addColouring = [&](const char* text, const char* name, TTreemapColouring colouring) {
        QAction* item = AddMenuItem(TreemapColours1, text, name, [this, colouring] { ColouringClick(colouring); });
        item->setCheckable(true);
        item->setActionGroup(colourings);
        return item;
    };
    ColourByType1 = addColouring("By File &Type", "ColourByType1", TTreemapColouring::FileType);
    ColourByDepth1 = addColouring("By &Depth", "ColourByDepth1", TTreemapColouring::Depth);
    ColourByChange1 = addColouring("By &Change Since Saved Scan", "ColourByChange1", TTreemapColouring::Change);
    ColourByAge1 = addColouring("By &Age", "ColourByAge1", TTreemapColouring::Age);
    ColourByType1->setChecked(true);
    // Only a comparison has changes to show.
    ColourByChange1->setEnabled(false);
    AreasByNodes1 = AddMenuItem(view, "Treemap &Areas by Nodes", "AreasByNodes1", [this] {
        // Only the treemap is given the weight; the item's checked state after the toggle picks
        // Nodes or Bytes.
        treemap_->SetWeight(AreasByNodes1->isChecked() ? TTreemapWeight::Nodes : TTreemapWeight::Bytes);
    });
    AreasByNodes1->setCheckable(true);
    FileTypes1 = AddMenuItem(view, "File T&ypes...", "FileTypes1", [this] { FileTypes1Click(); });
    FileAges1 = AddMenuItem(view, "File A&ges...", "FileAges1", [this] { FileAges1Click(); });
}

void TViewPanes::ShowNode(NodeId node)
{
    // clicked_ says which picture the click came from, if any. Treemap: the treemap shows node and
    // the rings take it as a click, marking it when it lies under their shown node. Rings: the
    // treemap is left as it is. None, as from the list: both show node, the rings with no click.
    if (clicked_ != TClicked::Rings)
        treemap_->ShowNode(node);
    rings_->ShowNode(node, clicked_ != TClicked::None);
}

void TViewPanes::TreeCleared()
{
    treemap_->TreeCleared();
    rings_->TreeCleared();
}

void TViewPanes::ProgressPoint()
{
    treemap_->ProgressPoint();
    rings_->ProgressPoint();
    // The File Types and File Ages windows exist only once asked for, so each is checked before
    // use.
    if (fileTypes_)
        fileTypes_->ProgressPoint();
    if (fileAges_)
        fileAges_->ProgressPoint();
}

void TViewPanes::TreeReplaced()
{
    if (fileTypes_)
        fileTypes_->Refresh();
    if (fileAges_)
        fileAges_->Refresh();
}

void TViewPanes::ColouringClick(TTreemapColouring colouring)
{
    treemap_->SetColouring(colouring);
    // The rings take their colours from the treemap's, so they are told after the treemap has
    // changed.
    rings_->ColoursChanged();
}

void TViewPanes::ComparisonChanged(const TScanComparison* comparison)
{
    treemap_->SetComparison(comparison);
    rings_->ColoursChanged();
    // Enabled only while a comparison is given.
    ColourByChange1->setEnabled(comparison != nullptr);
    // With the comparison gone, its colours go too.
    if (!comparison && ColourByChange1->isChecked()) {
        ColourByType1->setChecked(true);
        // SetColouring is called as well as the item being checked, so the treemap stops colouring
        // by a comparison it no longer has.
        treemap_->SetColouring(TTreemapColouring::FileType);
    }
}

void TViewPanes::Treemap1Click()
{
    showPicture(Treemap1, treemap_, Rings1, rings_);
}

void TViewPanes::Rings1Click()
{
    showPicture(Rings1, rings_, Treemap1, treemap_);
}

void TViewPanes::showPicture(QAction* chosen, QWidget* picture, QAction* other, QWidget* otherPicture)
{
    // Worked: with a list 400 pixels high and 380 pixels of room on the screen, the window grows
    // by 380 and the splitter gets {400, 400}. With 1000 pixels of room, the growth is capped at
    // 400. A window not in its normal state (e.g. maximised) does not grow, and the growth stays
    // 0, so nothing is taken back on hiding.
    const bool on = chosen->isChecked();
    if (on) {
        // One picture at a time, in the other's place, over the one legend.
        const bool wasShown = other->isChecked();
        other->setChecked(false);
        otherPicture->hide();
        picture->show();
        // The legend is filled at once from the chosen picture instead of waiting for that
        // picture's next redrawn signal.
        legend_->SetEntries(picture == rings_ ? rings_->Legend() : treemap_->Legend());
        // Coming from the other picture, the pane is already open and sized, so the window keeps
        // its height and treemapGrowth_ keeps its value, to be taken back when the pane closes.
        if (wasShown)
            return;
        // The window grows below the list, as far as the screen has room,
        // so that the list keeps its rows; the picture takes at least half
        // of the right side.
        const int list = list_->height();
        treemapGrowth_ = 0;
        if (window_->windowState() == Qt::WindowNoState && window_->screen()) {
            const int room = window_->screen()->availableGeometry().height() - window_->frameGeometry().height();
            treemapGrowth_ = std::clamp(room, 0, list);
            window_->resize(window_->width(), window_->height() + treemapGrowth_);
        }
        treemapPane_->show();
        // The pane's part is never less than the list's, so the picture gets at least half even
        // when the window could not grow.
        Splitter2->setSizes({list, std::max(treemapGrowth_, list)});
    } else {
        treemapPane_->hide();
        // Shrinks only by what the opening added, and only if the window is still in its normal
        // state; a window maximised meanwhile is left as it is.
        if (treemapGrowth_ > 0 && window_->windowState() == Qt::WindowNoState)
            window_->resize(window_->width(), window_->height() - treemapGrowth_);
        treemapGrowth_ = 0;
    }
}

void TViewPanes::FileTypes1Click()
{
    // placed is false only on the first call, so the window is put beside the main one once; later
    // calls show it where it was left.
    const bool placed = fileTypes_ != nullptr;
    if (!fileTypes_) {
        fileTypes_ = new TFileTypesWindow(tree_, treemap_, window_);
        // Its highlight is the treemap's colouring, which the rings follow.
        QObject::connect(fileTypes_->view()->selectionModel(), &QItemSelectionModel::selectionChanged, rings_,
                         [this] { rings_->ColoursChanged(); });
    }
    showBeside(fileTypes_, placed);
}

void TViewPanes::FileAges1Click()
{
    const bool placed = fileAges_ != nullptr;
    if (!fileAges_) {
        fileAges_ = new TFileAgesWindow(
            tree_, treemap_, [] { return static_cast<std::int64_t>(std::time(nullptr)); }, window_);
        // The years' and the months' selections both change the colouring.
        for (QTreeView* view : {fileAges_->years(), fileAges_->months()})
            QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, rings_,
                             [this] { rings_->ColoursChanged(); });
    }
    showBeside(fileAges_, placed);
}

void TViewPanes::showBeside(QWidget* window, bool placed)
{
    // Without a screen, the window is shown where Qt puts it.
    if (!placed && window_->screen())
        window->move(PlaceBeside(window_->frameGeometry(), window->frameGeometry().size(),
                                 window_->screen()->availableGeometry()));
    // Raising and activating also bring an already open window to the front.
    window->show();
    window->raise();
    window->activateWindow();
}

void TViewPanes::TreemapClick(NodeId node)
{
    // The rollback holds clicked_ at Treemap while goTo_ runs, so ShowNode, if reached meanwhile,
    // treats the node as clicked in the treemap. The earlier value returns when this function
    // ends.
    const QScopedValueRollback<TClicked> clicked(clicked_, TClicked::Treemap);
    goTo_(node);
}

void TViewPanes::RingsClick(NodeId node)
{
    const QScopedValueRollback<TClicked> clicked(clicked_, TClicked::Rings);
    // As in TreemapClick, but with Rings, so the treemap keeps what it shows.
    goTo_(node);
}

void TViewPanes::TreemapDblClick(NodeId folder)
{
    // clicked_ is not set, so both pictures take the folder as the node to show, not as a node to
    // mark.
    goTo_(folder);
}

}  // namespace kelvast
