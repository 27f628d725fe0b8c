// The main window's treemap and file types: the View menu's items for them,
// the pane below the list, and what clicks on tiles do.
#include "mainform/MainFormView.h"

#include <QAction>
#include <QMenu>
#include <QScreen>
#include <QSplitter>
#include <algorithm>

#include "mainform/Application.h"
#include "mainform/FileTypesWindow.h"
#include "mainform/TreemapView.h"

namespace kelvast {

TViewPanes::TViewPanes(QWidget* window, const TNodeStore& tree, std::function<void(NodeId)> goTo,
                       std::function<void(NodeId, const QPoint&)> contextMenu)
    : window_(window), tree_(tree), goTo_(std::move(goTo)), contextMenu_(std::move(contextMenu))
{
}

TViewPanes::~TViewPanes()
{
    delete fileTypes_;
}

QWidget* TViewPanes::CreatePane(QWidget* parent, QWidget* list)
{
    list_ = list;
    Splitter2 = new QSplitter(Qt::Vertical, parent);
    Splitter2->setObjectName(QStringLiteral("Splitter2"));
    Splitter2->setChildrenCollapsible(false);
    Splitter2->addWidget(list);
    treemap_ = new TTreemapView(tree_, Splitter2);
    Splitter2->addWidget(treemap_);
    Splitter2->setStretchFactor(0, 1);
    Splitter2->setStretchFactor(1, 1);
    treemap_->hide();
    QObject::connect(treemap_, &TTreemapView::tileClicked, treemap_,
                     [this](NodeId node) { RunHandler([this, node] { TreemapClick(node); }); });
    QObject::connect(treemap_, &TTreemapView::folderDoubleClicked, treemap_,
                     [this](NodeId folder) { RunHandler([this, folder] { TreemapDblClick(folder); }); });
    // The tree's and the list's context menu, for the entry under the pointer.
    treemap_->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(treemap_, &QWidget::customContextMenuRequested, treemap_, [this](const QPoint& at) {
        RunHandler([this, at] { contextMenu_(treemap_->NodeAt(at), treemap_->mapToGlobal(at)); });
    });
    return Splitter2;
}

void TViewPanes::AddItems(QMenu* view)
{
    view->addSeparator();
    Treemap1 = AddMenuItem(view, "&Treemap", "Treemap1", [this] { Treemap1Click(); });
    Treemap1->setCheckable(true);
    Treemap1->setShortcut(Qt::Key_F9);
    FileTypes1 = AddMenuItem(view, "File T&ypes...", "FileTypes1", [this] { FileTypes1Click(); });
}

void TViewPanes::ProgressPoint()
{
    treemap_->ProgressPoint();
    if (fileTypes_)
        fileTypes_->ProgressPoint();
}

void TViewPanes::TreeReplaced()
{
    if (fileTypes_)
        fileTypes_->Refresh();
}

void TViewPanes::Treemap1Click()
{
    const bool on = Treemap1->isChecked();
    if (on) {
        // The window grows below the list, as far as the screen has room,
        // so that the list keeps its rows; the treemap takes at least half
        // of the right side.
        const int list = list_->height();
        treemapGrowth_ = 0;
        if (window_->windowState() == Qt::WindowNoState && window_->screen()) {
            const int room = window_->screen()->availableGeometry().height() - window_->frameGeometry().height();
            treemapGrowth_ = std::clamp(room, 0, list);
            window_->resize(window_->width(), window_->height() + treemapGrowth_);
        }
        treemap_->show();
        Splitter2->setSizes({list, std::max(treemapGrowth_, list)});
    } else {
        treemap_->hide();
        if (treemapGrowth_ > 0 && window_->windowState() == Qt::WindowNoState)
            window_->resize(window_->width(), window_->height() - treemapGrowth_);
        treemapGrowth_ = 0;
    }
}

void TViewPanes::FileTypes1Click()
{
    if (!fileTypes_) {
        fileTypes_ = new TFileTypesWindow(tree_, treemap_, window_);
        if (window_->screen())
            fileTypes_->move(PlaceBeside(window_->frameGeometry(), fileTypes_->frameGeometry().size(),
                                         window_->screen()->availableGeometry()));
    }
    fileTypes_->show();
    fileTypes_->raise();
    fileTypes_->activateWindow();
}

void TViewPanes::TreemapClick(NodeId node)
{
    goTo_(node);
}

void TViewPanes::TreemapDblClick(NodeId folder)
{
    goTo_(folder);
}

}  // namespace kelvast
