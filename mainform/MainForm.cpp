#include "mainform/MainForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyleFactory>
#include <QUrl>
#include <QVBoxLayout>
#include <limits>

#include "mainform/Application.h"
#include "analysis/Details.h"
#include "analysis/LocaleFormat.h"
#include "mainform/ListingMenu.h"
#include "mainform/Views.h"

// The images live in this static library; the linker keeps them only when asked to.
static void initImages()
{
    Q_INIT_RESOURCE(images);
}

namespace kelvast {

namespace {

QIcon imageListIcon(const char* path)
{
    QIcon icon;
    icon.addFile(QString::fromLatin1(path), QSize(16, 16));
    return icon;
}

// Keeps the highlight of an unfocused view as when focused, or hides it.
void setInactiveHighlight(QWidget* view, bool visible)
{
    QPalette palette = view->palette();
    for (const auto role : {QPalette::Highlight, QPalette::HighlightedText}) {
        const QColor active = palette.color(QPalette::Active, role);
        const QColor hidden = palette.color(QPalette::Active, role == QPalette::Highlight ? QPalette::Base : QPalette::Text);
        palette.setColor(QPalette::Inactive, role, visible ? active : hidden);
    }
    view->setPalette(palette);
}

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Kelvast by the Kelvast developers"));
    collator_ = QCollator(QLocale::system());
    collator_.setCaseSensitivity(Qt::CaseSensitive);
    compareCaptions_ = [this](const TDetailRow& a, const TDetailRow& b) {
        return collator_.compare(listModel_->Caption(a), listModel_->Caption(b));
    };
    folderPicker_ = [this] {
        const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Analyze folder..."), QString(),
                                                                 QFileDialog::ShowDirsOnly);
        return folder;
    };
    savedScanPicker_ = [this] {
        return QFileDialog::getOpenFileName(this, QStringLiteral("Open saved scan..."), QString(),
                                            QStringLiteral("Saved scans (*.json);;All files (*)"));
    };
    createControls();
    createMenus();
    // 632 x 426 inside the frame, menu bar not included.
    resize(632, 426 + menuBar()->sizeHint().height());
}

TMainForm::~TMainForm()
{
    // Views go before the store their models read.
    delete centralWidget();
}

void TMainForm::createControls()
{
    initImages();
    const QIcon folderIcon = imageListIcon(":/images/folder.png");
    const QIcon fileIcon = imageListIcon(":/images/file.png");
    treeModel_ = new TFolderTreeModel(tree_, folderIcon, fileIcon, this);
    listModel_ = new TDetailsModel(tree_, folderIcon, fileIcon, this);

    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setChildrenCollapsible(false);

    TreeView1 = new TFolderTreeView(Splitter1);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setModel(treeModel_);
    TreeView1->setHeaderHidden(true);
    TreeView1->setUniformRowHeights(true);
    TreeView1->setIndentation(19);
    TreeView1->setRootIsDecorated(true);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView1->setSelectionMode(QAbstractItemView::SingleSelection);
    TreeView1->setDragEnabled(false);
    TreeView1->setIconSize(QSize(16, 16));
    TreeView1->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    TreeView1->header()->setStretchLastSection(false);
    // A style that draws the lines between nodes.
    if (QStyle* lines = QStyleFactory::create(QStringLiteral("Windows"))) {
        lines->setParent(TreeView1);
        TreeView1->setStyle(lines);
    }
    setInactiveHighlight(TreeView1, true);

    auto* rightPane = new QWidget(Splitter1);
    auto* layout = new QVBoxLayout(rightPane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Edit1 = new TPathEdit(rightPane);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setReadOnly(true);
    // Paths below deep trees run far past PATH_MAX; the box must not cut
    // them at QLineEdit's default limit of 32,767 characters.
    Edit1->setMaxLength(std::numeric_limits<int>::max());
    Edit1->setFixedHeight(std::max(21, Edit1->sizeHint().height()));
    layout->addWidget(Edit1);

    ListView1 = new TDetailsListView(rightPane);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setModel(listModel_);
    ListView1->setRootIsDecorated(false);
    ListView1->setItemsExpandable(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setAllColumnsShowFocus(true);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    ListView1->setExpandsOnDoubleClick(false);
    ListView1->setIconSize(QSize(16, 16));
    ListView1->setSortingEnabled(false);
    ListView1->header()->setSectionsClickable(true);
    ListView1->header()->setSectionsMovable(false);
    ListView1->header()->setStretchLastSection(false);
    ListView1->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int c = 0; c < static_cast<int>(ColumnWidths.size()); ++c)
        ListView1->header()->resizeSection(c, ColumnWidths[static_cast<std::size_t>(c)]);
    setInactiveHighlight(ListView1, false);
    layout->addWidget(ListView1, 1);

    Splitter1->addWidget(TreeView1);
    Splitter1->addWidget(rightPane);
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({200, 432});
    setCentralWidget(Splitter1);

    statusText_ = new QLabel(this);
    statusText_->setObjectName(QStringLiteral("StatusText"));
    statusText_->setTextFormat(Qt::PlainText);
    statusBar()->addWidget(statusText_, 1);
    statusBar()->setSizeGripEnabled(true);

    connect(TreeView1, &TFolderTreeView::treeClicked, this, [this] { RunHandler([this] { TreeView1Click(); }); });
    connect(ListView1, &TDetailsListView::listDoubleClicked, this,
            [this] { RunHandler([this] { ListView1DblClick(); }); });
    connect(ListView1->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { RunHandler([this, column] { ListView1ColumnClick(column); }); });
    connect(Edit1, &TPathEdit::editClicked, this, [this] { RunHandler([this] { Edit1Click(); }); });
}

void TMainForm::createMenus()
{
    auto addItem = [this](QMenu* menu, const char* caption, const char* name, void (TMainForm::*handler)()) {
        QAction* action = menu->addAction(QString::fromLatin1(caption));
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, [this, handler] { RunHandler([this, handler] { (this->*handler)(); }); });
        return action;
    };
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("File1"));
    AnalyzeFolder1 = addItem(file, "&Analyze Folder...", "AnalyzeFolder1", &TMainForm::AnalyzeFolder1Click);
    Reanalyze1 = addItem(file, "&Reanalyze", "Reanalyze1", &TMainForm::Reanalyze1Click);
    Reanalyze1->setEnabled(false);
    file->addSeparator()->setObjectName(QStringLiteral("N1"));
    StopAnalysis1 = addItem(file, "&Stop Analysis", "StopAnalysis1", &TMainForm::StopAnalysis1Click);
    file->addSeparator()->setObjectName(QStringLiteral("N2"));
    Exit1 = addItem(file, "&Exit", "Exit1", &TMainForm::Exit1Click);
    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("View1"));
    listingMenu_ = new TListingMenu(view, this);
    view->addSeparator();
    OpenSavedScan1 = addItem(view, "&Open Saved Scan...", "OpenSavedScan1", &TMainForm::OpenSavedScan1Click);
    OpenSavedScan1->setEnabled(false);
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("Help1"));
    GotoWebPage1 = addItem(help, "&Go to Developers Page", "GotoWebPage1", &TMainForm::GotoWebPage1Click);
    About1 = addItem(help, "&About", "About1", &TMainForm::About1Click);
}

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous() && !shown_) {
        shown_ = true;
        RunHandler([this] { FormShow(); });
    }
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    RunHandler([this] { FormClose(); });
    event->accept();
}

void TMainForm::FormShow()
{
    rootFolder_.clear();
    FinishAnalysis();
}

void TMainForm::FormClose()
{
    FinishAnalysis();
}

void TMainForm::AnalyzeFolder1Click()
{
    const QString folder = folderPicker_();
    if (folder.isEmpty())
        return;
    analyzeFolder(QFile::encodeName(folder).toStdString());
}

void TMainForm::analyzeFolder(const std::string& folder)
{
    rootFolder_ = folder;
    Reanalyze1->setEnabled(true);
    RunAnalysis();
}

void TMainForm::setScanImporter(ScanImporter importer)
{
    importer_ = std::move(importer);
    OpenSavedScan1->setEnabled(static_cast<bool>(importer_));
}

void TMainForm::OpenSavedScan1Click()
{
    const QString file = savedScanPicker_();
    if (!file.isEmpty())
        importScan(QFile::encodeName(file).toStdString());
}

void TMainForm::importScan(const std::string& file)
{
    if (!importer_)
        return;
    // A file that is not sound leaves the tree and the menu as they were.
    importer_(tree_, file, listingMenu_->Options(), *this);
    rootFolder_.clear();
    Reanalyze1->setEnabled(false);
    FinishAnalysis();
    statusText_->setText(QStringLiteral("Saved scan ") + DecodeName(file));
}

void TMainForm::Reanalyze1Click()
{
    if (!rootFolder_.empty())
        RunAnalysis();
}

void TMainForm::StopAnalysis1Click()
{
    FinishAnalysis();
}

void TMainForm::Exit1Click()
{
    close();
}

void TMainForm::GotoWebPage1Click()
{
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(DevelopersPage)));
}

void TMainForm::About1Click()
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Information"),
                    QStringLiteral("Kelvast 0.1 by the Kelvast developers\nE-mail: kelvast@example.org"),
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void TMainForm::Edit1Click()
{
    Edit1->selectAll();
}

void TMainForm::RunAnalysis()
{
    stopped_ = false;
    try {
        TScanOptions options;
        options.listing = listingMenu_->Options();
        kelvast::RunAnalysis(tree_, rootFolder_, *this, options);
    } catch (...) {
        // The tree keeps and shows what was found; the error goes on.
        treeModel_->AnnounceNewRows();
        throw;
    }
    FinishAnalysis();
}

void TMainForm::FinishAnalysis()
{
    stopped_ = true;
    treeModel_->AnnounceNewRows();
    QModelIndex top = TreeView1->indexAt(QPoint(0, 0));
    if (!top.isValid() && TreeView1->verticalScrollBar()->value() == 0)
        top = treeModel_->index(0, 0);
    if (top.isValid()) {
        TreeView1->expand(top);
        ShowNodeDetails(treeModel_->NodeAt(top));
    }
    statusText_->setText(QString::fromLatin1(ReadyText));
}

void TMainForm::ShowNodeDetails(NodeId node)
{
    Edit1->clear();
    listModel_->Clear();
    if (!tree_.Contains(node))
        return;
    Edit1->setText(DecodeName(tree_.Path(node)));
    Edit1->setCursorPosition(0);
    const TNumberSeparators separators = LocaleNumberSeparators();
    listModel_->SetSeparators(QString::fromStdString(separators.thousands), QString::fromStdString(separators.decimal));
    listModel_->SetRows(DetailRows(tree_, node), rowOrder());
}

int TMainForm::ListView1Compare(const TDetailRow& row1, const TDetailRow& row2) const
{
    return CompareDetailRows(sortKey_, row1, row2, compareCaptions_);
}

TRowCompare TMainForm::rowOrder() const
{
    if (sortKey_ == TSortKey::None)
        return {};
    return [this](const TDetailRow& a, const TDetailRow& b) { return ListView1Compare(a, b); };
}

void TMainForm::ListView1ColumnClick(int column)
{
    sortColumn_ = listModel_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    sortKey_ = SortKeyForColumn(sortColumn_.toStdString());
    listModel_->Sort(rowOrder());
}

void TMainForm::TreeView1Click()
{
    const QModelIndexList selected = TreeView1->selectionModel()->selectedIndexes();
    if (!selected.isEmpty())
        ShowNodeDetails(treeModel_->NodeAt(selected.first()));
}

void TMainForm::ListView1DblClick()
{
    const QModelIndexList selected = ListView1->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    const NodeId node = listModel_->Rows()[static_cast<std::size_t>(selected.first().row())].Node;
    const QModelIndex index = treeModel_->IndexOf(node);
    TreeView1->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    TreeView1->scrollTo(index);
    ShowNodeDetails(node);
}

void TMainForm::SetStatusText(const std::string& text)
{
    statusText_->setText(DecodeName(text));
}

void TMainForm::TreeClearing()
{
    treeModel_->BeginClear();
    listModel_->Clear();
}

void TMainForm::TreeCleared()
{
    treeModel_->EndClear();
    Edit1->clear();
    listModel_->Clear();
}

void TMainForm::ProgressPoint()
{
    treeModel_->AnnounceNewRows();
    QCoreApplication::processEvents();
}

}  // namespace kelvast
