// The main window's treemap and file types: the View menu's items for them,
// the pane below the list, and what clicks on tiles do.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <algorithm>
#include <QSplitter>

#include "mainform/Application.h"
#include "mainform/FileTypesWindow.h"
#include "mainform/MainForm.h"
#include "mainform/TreemapView.h"
#include "mainform/Views.h"

namespace kelvast {

QWidget* TMainForm::createTreemapPane(QWidget* parent)
{
    Splitter2 = new QSplitter(Qt::Vertical, parent);
    Splitter2->setObjectName(QStringLiteral("Splitter2"));
    Splitter2->setChildrenCollapsible(false);
    Splitter2->addWidget(ListView1);
    treemap_ = new TTreemapView(tree_, Splitter2);
    Splitter2->addWidget(treemap_);
    Splitter2->setStretchFactor(0, 1);
    Splitter2->setStretchFactor(1, 1);
    treemap_->hide();
    connect(treemap_, &TTreemapView::tileClicked, this,
            [this](NodeId node) { RunHandler([this, node] { TreemapClick(node); }); });
    connect(treemap_, &TTreemapView::folderDoubleClicked, this,
            [this](NodeId folder) { RunHandler([this, folder] { TreemapDblClick(folder); }); });
    // The tree's and the list's context menu, for the entry under the pointer.
    treemap_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(treemap_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        RunHandler([this, at] { popUpContextMenu(treemap_->NodeAt(at), treemap_->mapToGlobal(at)); });
    });
    return Splitter2;
}

void TMainForm::createViewMenu(QMenu* view)
{
    view->addSeparator();
    Treemap1 = view->addAction(QStringLiteral("&Treemap"));
    Treemap1->setObjectName(QStringLiteral("Treemap1"));
    Treemap1->setCheckable(true);
    Treemap1->setShortcut(Qt::Key_F9);
    connect(Treemap1, &QAction::triggered, this, [this] { RunHandler([this] { Treemap1Click(); }); });
    FileTypes1 = view->addAction(QStringLiteral("File T&ypes..."));
    FileTypes1->setObjectName(QStringLiteral("FileTypes1"));
    connect(FileTypes1, &QAction::triggered, this, [this] { RunHandler([this] { FileTypes1Click(); }); });
}

void TMainForm::Treemap1Click()
{
    const bool on = Treemap1->isChecked();
    if (on) {
        // The window grows below the list, as far as the screen has room,
        // so that the list keeps its rows; the treemap takes at least half
        // of the right side.
        const int list = ListView1->height();
        treemapGrowth_ = 0;
        if (windowState() == Qt::WindowNoState && screen()) {
            const int room = screen()->availableGeometry().height() - frameGeometry().height();
            treemapGrowth_ = std::clamp(room, 0, list);
            resize(width(), height() + treemapGrowth_);
        }
        treemap_->show();
        Splitter2->setSizes({list, std::max(treemapGrowth_, list)});
    } else {
        treemap_->hide();
        if (treemapGrowth_ > 0 && windowState() == Qt::WindowNoState)
            resize(width(), height() - treemapGrowth_);
        treemapGrowth_ = 0;
    }
}

void TMainForm::FileTypes1Click()
{
    if (!fileTypes_) {
        fileTypes_ = new TFileTypesWindow(tree_, treemap_, this);
        if (screen())
            fileTypes_->move(PlaceBeside(frameGeometry(), fileTypes_->frameGeometry().size(),
                                         screen()->availableGeometry()));
    }
    fileTypes_->show();
    fileTypes_->raise();
    fileTypes_->activateWindow();
}

void TMainForm::TreemapClick(NodeId node)
{
    goTo(node);
}

void TMainForm::TreemapDblClick(NodeId folder)
{
    goTo(folder);
}

}  // namespace kelvast
