/*
 * A folder-size analyser's main window, built on one node store, tree_, shared by a folder tree
 * view, a path box, a details list and a pane of treemap and rings views. A scan (RunAnalysis) or
 * a saved scan (ShowSavedScan) fills the store, always between TreeClearing and TreeCleared, and
 * ProgressPoint refreshes the views and processes events while a scan runs. ShowNodeDetails is the
 * one way a node becomes the shown node: it updates the panes, history, path box and list rows.
 * ReplaceTree records what the views show, lets a caller swap the store, and puts each recorded
 * node back through a mapping function. state_ and updateActions keep the menu items in step with
 * what the form is doing.
 */
#include "mainform/MainForm.h"
#include "mainform/RowText.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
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
#include "analysis/FigureFormat.h"
#include "analysis/LocaleFormat.h"
#include "mainform/FileDialogs.h"
#include "mainform/ListingMenu.h"
#include "mainform/FileTypesWindow.h"
#include "mainform/RingsView.h"
#include "mainform/TreemapView.h"
#include "mainform/Views.h"

// The images live in this static library; the linker keeps them only when asked to.
static void initImages()
{
    Q_INIT_RESOURCE(images);
}

namespace kelvast {

namespace {

// Registers the one file for 16x16 only, the icon size both views use, so that file is the one
// drawn.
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
        // When hidden, the inactive Highlight takes the Base colour and HighlightedText the Text
        // colour, so a selected row in an unfocused view looks like any other row; when visible,
        // both copy their Active colours.
        const QColor hidden = palette.color(QPalette::Active, role == QPalette::Highlight ? QPalette::Base : QPalette::Text);
        palette.setColor(QPalette::Inactive, role, visible ? active : hidden);
    }
    view->setPalette(palette);
}

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Kelvast by the Kelvast developers"));
    // Qt's system locale follows LC_MESSAGES; names are ordered by the collation locale.
    collator_ = QCollator(QLocale(QString::fromStdString(CollationLocaleName())));
    // Case-sensitive collation keeps names that differ only in case as distinct entries with a
    // fixed order between them.
    collator_.setCaseSensitivity(Qt::CaseSensitive);
    // Returns the collator's negative, zero or positive result on the model's captions;
    // ListView1Compare passes it to CompareDetailRows for the Name key.
    compareCaptions_ = [this](const TDetailRow& a, const TDetailRow& b) {
        return collator_.compare(listModel_->Caption(a), listModel_->Caption(b));
    };
    scale_ = FormScaleOf(this);
    // Held as a function, so AnalyzeFolder1Click reaches the dialog only through it; an empty
    // string from it means nothing was picked.
    folderPicker_ = [this] {
        return PickExisting(this, TPickedKind::Folder, QStringLiteral("Analyze folder..."));
    };
    // Order matters: createMenus adds items from panes_ and modified_, which createControls makes.
    createControls();
    createMenus();
    // 632 x 426 inside the frame at the laid-out font, menu bar not included.
    resize(scale_.X(632), scale_.Y(426) + menuBar()->sizeHint().height());
}

TMainForm::~TMainForm()
{
    // Views go before the store their models read.
    panes_.reset();
    // Deletes the splitter and every view under it now, while tree_ still exists. Members are
    // destroyed before the base class deletes its children, so otherwise the views would outlive
    // the store their models read.
    delete centralWidget();
}

void TMainForm::createControls()
{
    // Must come before the icons load, or the ":/images" paths find nothing.
    initImages();
    const QIcon folderIcon = imageListIcon(":/images/folder.png");
    const QIcon fileIcon = imageListIcon(":/images/file.png");
    // Both models read the one tree_ and share the same two icons.
    treeModel_ = new TFolderTreeModel(tree_, folderIcon, fileIcon, this);
    listModel_ = new TDetailsModel(tree_, folderIcon, fileIcon, this);
    // The form passes itself as the comparison's host; the comparison gets both models as well.
    compare_ = std::make_unique<TCompareWithSavedScan>(this, tree_, *treeModel_, *listModel_,
                                                       static_cast<TCompareHost&>(*this));
    // Runs when the Modified column comes or goes: the new column, if there is one, is sized, and
    // the sort indicator is placed again, since ShowSortIndicator finds its section by caption.
    modified_ = std::make_unique<TModifiedColumn>(*listModel_, [this] {
        if (listModel_->ModifiedColumn() >= 0)
            SizeColumns(listModel_->ModifiedColumn());
        ShowSortIndicator();
    });

    Splitter1 = new QSplitter(Qt::Horizontal, this);
    // Neither pane can be dragged down to zero width.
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
    // The single column grows to its widest row instead of stretching, so long names bring in a
    // horizontal scroll bar and are not cut; selectInTree settles this width before scrolling.
    TreeView1->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    TreeView1->header()->setStretchLastSection(false);
    // A style that draws the lines between nodes.
    if (QStyle* lines = QStyleFactory::create(QStringLiteral("Windows"))) {
        lines->setParent(TreeView1);
        TreeView1->setStyle(lines);
    }
    // The tree keeps showing its selection while the list has the focus; the list hides its own
    // highlight when unfocused.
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
    // At least the scaled laid-out height, but never less than the box asks for, so larger fonts
    // are not clipped.
    Edit1->setFixedHeight(std::max(scale_.Y(21), Edit1->sizeHint().height()));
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
    // A double-click reaches ListView1DblClick through listDoubleClicked instead of expanding a
    // row.
    ListView1->setExpandsOnDoubleClick(false);
    ListView1->setIconSize(QSize(16, 16));
    // The view never sorts by itself: header clicks go to ListView1ColumnClick, which orders the
    // model's rows.
    ListView1->setSortingEnabled(false);
    ListView1->header()->setSectionsClickable(true);
    ListView1->header()->setSectionsMovable(false);
    ListView1->header()->setStretchLastSection(false);
    ListView1->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The sorted column shows it, in the one direction it sorts.
    ListView1->header()->setSortIndicatorShown(true);
    // Section -1 shows no indicator until a column is clicked.
    ListView1->header()->setSortIndicator(-1, Qt::AscendingOrder);
    ListView1->setItemDelegateForColumn(ShareColumn, new TShareDelegate(ListView1));
    // Every column from the first on.
    SizeColumns(0);
    setInactiveHighlight(ListView1, false);
    panes_ = std::make_unique<TViewPanes>(
        this, tree_,
        [this](NodeId node) {
            goTo(node);
            // The list shows the node: its own row is the selection.
            const std::vector<TDetailRow>& rows = listModel_->Rows();
            for (std::size_t r = 0; r < rows.size(); ++r)
                if (rows[r].Node == node)
                    ListView1->selectionModel()->setCurrentIndex(listModel_->index(static_cast<int>(r), 0),
                                                                 QItemSelectionModel::ClearAndSelect |
                                                                     QItemSelectionModel::Rows);
        },
        [this](NodeId node, const QPoint& globalAt) { popUpContextMenu(node, globalAt); });
    // Stretch 1 gives the pane all the height under the path box.
    layout->addWidget(panes_->CreatePane(rightPane, ListView1), 1);
    // A click gives the treemap or the rings the focus, so that Delete acts on its selection.
    panes_->Treemap()->setFocusPolicy(Qt::ClickFocus);
    panes_->Rings()->setFocusPolicy(Qt::ClickFocus);
    // The list's selection is outlined in the treemap.
    connect(ListView1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // An invalid index has row -1, which as a size_t is far above any row count; the
                // bound check then fails and the treemap gets NoNode.
                const auto row = static_cast<std::size_t>(current.row());
                panes_->Treemap()->SetSelection(current.isValid() && row < listModel_->Rows().size()
                                                    ? listModel_->Rows()[row].Node
                                                    : NoNode);
            });
    // The entries a followed change altered a moment ago: their Bytes in the
    // list and their tiles in the treemap, marked while the mark fades.
    listModel_->SetBytesColour([this](NodeId node) {
        const QColor colour = follow_.Recent().BytesColour(node, ListView1->palette());
        // An invalid colour means the node has no mark, and the empty QVariant leaves the list's
        // usual colour.
        return colour.isValid() ? QVariant(colour) : QVariant();
    });
    // As marks fade, the model is told to repaint the colours it gives.
    connect(&follow_.Recent(), &TRecentChanges::marksChanged, listModel_, &TDetailsModel::BytesColourChanged);
    panes_->Treemap()->SetRecentChanges(&follow_.Recent());
    compare_->SetChangeHandler([this] {
        // The panes get the comparison of the moment each time it changes or ends.
        panes_->ComparisonChanged(compare_->Comparison());
        // A saved scan's comparison wins over the changes since following began.
        if (compare_->Comparison() && !compare_->Comparison()->File().empty())
            follow_.SavedScanCompared();
    });

    Splitter1->addWidget(TreeView1);
    Splitter1->addWidget(rightPane);
    // On resize only the right pane grows; it starts at 432 of the scaled 632-pixel width, the
    // tree at the other 200.
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({scale_.X(200), scale_.X(432)});
    setCentralWidget(Splitter1);

    statusText_ = new TStatusLine(this);
    statusText_->setObjectName(QStringLiteral("StatusText"));
    statusBar()->addWidget(statusText_, 1);
    statusBar()->setSizeGripEnabled(true);
    statusBar()->setMinimumHeight(scale_.Y(19));

    // Right-clicks arrive as customContextMenuRequested and reach treeContextMenu and
    // listContextMenu.
    TreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);

    // Each signal runs its handler through RunHandler, as do the show and close events.
    connect(TreeView1, &TFolderTreeView::treeClicked, this, [this] { RunHandler([this] { TreeView1Click(); }); });
    connect(ListView1, &TDetailsListView::listDoubleClicked, this,
            [this] { RunHandler([this] { ListView1DblClick(); }); });
    connect(ListView1->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { RunHandler([this, column] { ListView1ColumnClick(column); }); });
    connect(Edit1, &TPathEdit::editClicked, this, [this] { RunHandler([this] { Edit1Click(); }); });
    // Enter in the tree shows its selection, just as a click does; Enter in the list acts as a
    // double-click.
    connect(TreeView1, &TFolderTreeView::enterPressed, this, [this] { RunHandler([this] { showTreeSelection(); }); });
    connect(ListView1, &TDetailsListView::enterPressed, this, [this] { RunHandler([this] { ListView1DblClick(); }); });
    connect(TreeView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { RunHandler([this, at] { treeContextMenu(at); }); });
    connect(ListView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { RunHandler([this, at] { listContextMenu(at); }); });
}

QLabel* TMainForm::statusText() const
{
    return statusText_;
}

// Each column from `first` on at its laid-out width, scaled, and at least
// as wide as its caption with the sort indicator needs, and as a figure of
// 15 characters with the separators of the moment.
void TMainForm::SizeColumns(int first)
{
    QHeaderView* header = ListView1->header();
    const QStyle* style = header->style();
    const int headerMargin = style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    // Three header margins plus the sort mark's size leave room for the indicator beside the
    // caption.
    const int captionRoom = 3 * headerMargin + style->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
    // The focus frame margin plus one pixel, on each side of a cell: a margin of 2 gives 6 pixels.
    const int cellRoom = 2 * (ListView1->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, ListView1) + 1);
    const std::string thousands = LocaleNumberSeparators().thousands;
    const QString figure = QString::fromStdString(FormatFigure(std::uint64_t{705392397097}, thousands));
    const int figureWidth = ListView1->fontMetrics().horizontalAdvance(figure) + cellRoom;
    for (int c = first; c < listModel_->columnCount(); ++c) {
        const bool change = c == listModel_->ChangeColumn();
        const bool modified = c == listModel_->ModifiedColumn();
        // The Change, Modified and Share columns have widths of their own; every other column
        // takes the laid-out width at its own position in ColumnWidths.
        const int laidOut = change     ? ChangeWidth
                            : modified ? ModifiedWidth
                            : c == ShareColumn ? ShareWidth
                                               : ColumnWidths[static_cast<std::size_t>(c)];
        const QString caption = listModel_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        int width = std::max(scale_.X(laidOut), header->fontMetrics().horizontalAdvance(caption) + captionRoom);
        // Column 0 is exempt from the figure width; every later column must fit the sample figure.
        if (c > 0)
            width = std::max(width, figureWidth);
        if (modified) {
            // The widest a date of this locale gets: two-digit day, month and hour.
            const QString latest =
                QLocale().toString(QDateTime(QDate(2088, 12, 28), QTime(23, 58)), QLocale::ShortFormat);
            width = std::max(width, ListView1->fontMetrics().horizontalAdvance(latest) + cellRoom);
        }
        if (change) {
            const QString newFigure =
                QString::fromStdString(ChangeText({.BytesNow = 705392397097}, false, thousands, "."));
            width = std::max(width, ListView1->fontMetrics().horizontalAdvance(newFigure) + cellRoom);
        }
        // Each width is the largest of its laid-out, caption and content widths.
        header->resizeSection(c, width);
    }
}

void TMainForm::createMenus()
{
    // Wraps a member function pointer into a callable for AddMenuItem and returns the action it
    // makes.
    auto addItem = [this](QMenu* menu, const char* caption, const char* name, void (TMainForm::*handler)()) {
        return AddMenuItem(menu, caption, name, [this, handler] { (this->*handler)(); });
    };
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("File1"));
    AnalyzeFolder1 = addItem(file, "&Analyze Folder...", "AnalyzeFolder1", &TMainForm::AnalyzeFolder1Click);
    Reanalyze1 = addItem(file, "&Reanalyze", "Reanalyze1", &TMainForm::Reanalyze1Click);
    file->addSeparator()->setObjectName(QStringLiteral("N1"));
    StopAnalysis1 = addItem(file, "&Stop Analysis", "StopAnalysis1", &TMainForm::StopAnalysis1Click);
    file->addSeparator()->setObjectName(QStringLiteral("N2"));
    Exit1 = addItem(file, "&Exit", "Exit1", &TMainForm::Exit1Click);
    Exit1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    AnalyzeFolder1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    Reanalyze1->setShortcut(QKeySequence(Qt::Key_F5));
    // Escape can act during a scan only because ProgressPoint processes events between its steps.
    StopAnalysis1->setShortcut(QKeySequence(Qt::Key_Escape));

    editMenu_ = menuBar()->addMenu(QStringLiteral("&Edit"));
    editMenu_->setObjectName(QStringLiteral("EditMenu"));
    find_.AddFindItem(editMenu_);
    editMenu_->addSeparator();
    trash_.AddMenuItem(editMenu_);
    entry_.AddEditItems(editMenu_);
    editMenu_->addSeparator();
    readOnly_.AddItem(editMenu_);
    // Turning read-only mode on or off changes which edit items are enabled.
    connect(&readOnly_, &TReadOnlyMode::changed, this, [this] { updateActions(); });

    viewMenu_ = menuBar()->addMenu(QStringLiteral("&View"));
    viewMenu_->setObjectName(QStringLiteral("View1"));
    // Its options are read by RunAnalysis for each scan and by ListingOptions.
    listingMenu_ = new TListingMenu(viewMenu_, this);
    // Figures as people read them, a group of their own.
    viewMenu_->addSeparator();
    sizesInUnits_ = viewMenu_->addAction(QStringLiteral("Sizes in &KB, MB, GB"));
    sizesInUnits_->setObjectName(QStringLiteral("SizesInUnits1"));
    shareOfParent_ = viewMenu_->addAction(QStringLiteral("&Share of Parent"));
    shareOfParent_->setObjectName(QStringLiteral("ShareOfParent1"));
    for (QAction* check : {sizesInUnits_, shareOfParent_})
        check->setCheckable(true);
    // Checking or unchecking either item goes through RunHandler like any other handler.
    connect(sizesInUnits_, &QAction::toggled, this,
            [this](bool on) { RunHandler([this, on] { setSizesInUnits(on); }); });
    connect(shareOfParent_, &QAction::toggled, this,
            [this](bool on) { RunHandler([this, on] { setShareOfParent(on); }); });
    modified_->AddItem(viewMenu_);

    goMenu_ = menuBar()->addMenu(QStringLiteral("&Go"));
    goMenu_->setObjectName(QStringLiteral("Go1"));
    history_.AddItems(goMenu_);
    goMenu_->addSeparator();
    find_.AddTopFilesItems(goMenu_);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("Help1"));
    GotoWebPage1 = addItem(help, "&Go to Developers Page", "GotoWebPage1", &TMainForm::GotoWebPage1Click);
    About1 = addItem(help, "&About", "About1", &TMainForm::About1Click);
    // These calls come last and in this order, so their items follow the figure items in the View
    // menu in the same order.
    panes_->AddItems(viewMenu_);
    follow_.AddItem(viewMenu_);
    viewMenu_->addSeparator();
    savedScan_.AddItem(viewMenu_);
    compare_->AddItem(viewMenu_);

    // Of the tree's nodes and the list's rows; only Move to Trash, confirmed, changes the disk.
    contextMenu_ = new QMenu(this);
    contextMenu_->setObjectName(QStringLiteral("ContextMenu"));
    entry_.AddItems(contextMenu_);
    trash_.AddContextItem(contextMenu_);
    contextMenu_->addSeparator();
    refresh_.AddItem(contextMenu_);
    // refresh_ now has its action, so this is the first call that gets past the guard in
    // updateActions.
    updateActions();
}

void TMainForm::setState(TFormState state)
{
    // MayFollow reads state_, so follow_ is told only after state_ holds the new value and the
    // actions match it.
    state_ = state;
    updateActions();
    follow_.StateChanged();
}

// The File and Help menus' items keep their states: Reanalyze waits for a
// folder, and no other is ever disabled, not even while a scan runs.
void TMainForm::updateActions()
{
    // refresh_'s action is created in createMenus; calls made earlier, such as the readOnly_
    // connection firing during setup, return here.
    if (!refresh_.Action())
        return;  // the menus are still being made
    Reanalyze1->setEnabled(!rootFolder_.empty());
    savedScan_.UpdateAction();
    compare_->UpdateAction();
    history_.UpdateActions();
    refresh_.UpdateAction();
    entry_.UpdateActions();
    trash_.UpdateActions();
}

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Only the first show made by the program runs FormShow; shows sent by the window system, such
    // as restoring a minimised window, are spontaneous and skip it.
    if (!event->spontaneous() && !shown_) {
        shown_ = true;
        RunHandler([this] { FormShow(); });
    }
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    RunHandler([this] { FormClose(); });
    // Always accepted: FormClose runs and the window closes whatever happens.
    event->accept();
}

void TMainForm::FormShow()
{
    // No folder is known yet, so Reanalyze starts out disabled; FinishAnalysis sets Idle and shows
    // Ready.
    rootFolder_.clear();
    FinishAnalysis();
}

void TMainForm::FormClose()
{
    FinishAnalysis();
    // FinishAnalysis first sets Idle, then following is ended.
    follow_.End();
}

void TMainForm::AnalyzeFolder1Click()
{
    const QString folder = folderPicker_();
    if (folder.isEmpty())
        return;
    // The picked path goes through EncodeName before it becomes rootFolder_; ShowNodeDetails uses
    // DecodeName to show a store path.
    analyzeFolder(EncodeName(folder).toStdString());
}

void TMainForm::analyzeFolder(const std::string& folder)
{
    rootFolder_ = folder;
    RunAnalysis();
}

void TMainForm::setScanImporter(ScanImporter importer)
{
    savedScan_.SetImporter(std::move(importer));
    updateActions();
}

TListingOptions TMainForm::ListingOptions() const
{
    return listingMenu_->Options();
}

void TMainForm::ShowSavedScan(TNodeStore& fresh, const TListingOptions& options)
{
    // TreeClearing copies this into treeOnDisk_, so MayFollow stays false while a saved scan is
    // shown.
    nextTreeOnDisk_ = false;
    // Read by TreeClearing, which hands it to the list model.
    fillCounting_ = {options.sizeMode, options.linksOnce};
    TreeClearing();
    // The swap happens between TreeClearing and TreeCleared, while the tree model is cleared.
    tree_.Swap(fresh);
    TreeCleared();
    // With no root folder, Reanalyze is disabled and MayFollow is false.
    rootFolder_.clear();
    analysedFolder_.Forget();
    follow_.SavedScanShown();
    FinishAnalysis();
}

void TMainForm::ShowStatus(const QString& text)
{
    statusText_->setText(text);
}

void TMainForm::Reanalyze1Click()
{
    if (!rootFolder_.empty())
        RunAnalysis();
}

void TMainForm::StopAnalysis1Click()
{
    // A refresh or the reading of a saved scan leaves the tree and what it
    // shows as they were.
    if (state_ == TFormState::Refreshing || state_ == TFormState::ReadingSavedScan) {
        setState(TFormState::Idle);
        statusText_->SetStatus(QString::fromLatin1(ReadyText));
        return;
    }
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
    // Plain text shows the message as written, with nothing in it read as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void TMainForm::Edit1Click()
{
    Edit1->selectAll();
}

void TMainForm::RunAnalysis()
{
    // Set first, so the actions and follow_ see Analysing during the whole scan.
    setState(TFormState::Analysing);
    try {
        TScanOptions options;
        options.listing = listingMenu_->Options();
        // Records which listing options this scan used.
        analysedOptions_ = options.listing;
        // Kept open for the scan only; one that cannot be opened is opened
        // by the scan again, which reports why.
        const TDescriptor root = analysedFolder_.Open(rootFolder_);
        // The scan gets the raw descriptor; root owns it and keeps it open until this block ends,
        // whether by return or by exception.
        options.rootDescriptor = root.Get();
        // When the store is cleared for this scan, TreeClearing turns this into treeOnDisk_,
        // allowing following afterwards.
        nextTreeOnDisk_ = true;
        fillCounting_ = {options.listing.sizeMode, options.listing.linksOnce};
        // Qualified as kelvast:: to call the free function, not this member; the form is passed as
        // its host.
        kelvast::RunAnalysis(tree_, rootFolder_, *this, options);
    } catch (...) {
        // The tree keeps and shows what was found; the error goes on.
        setState(TFormState::EndedByError);
        treeModel_->AnnounceNewRows();
        find_.AnalysisFinished();
        // The exception goes on to the caller only after the form has left the Analysing state.
        throw;
    }
    // Reached only when the scan returns normally.
    FinishAnalysis();
}

void TMainForm::FinishAnalysis()
{
    setState(TFormState::Idle);
    treeModel_->AnnounceNewRows();
    // The node at the top of the viewport is shown. If there is none and the tree is not scrolled,
    // the first root row is used; an empty store gives an invalid index and nothing is shown.
    QModelIndex top = TreeView1->indexAt(QPoint(0, 0));
    if (!top.isValid() && TreeView1->verticalScrollBar()->value() == 0)
        top = treeModel_->index(0, 0);
    if (top.isValid()) {
        TreeView1->expand(top);
        ShowNodeDetails(treeModel_->NodeAt(top));
    }
    find_.AnalysisFinished();
    statusText_->SetStatus(QString::fromLatin1(ReadyText));
}

void TMainForm::ShowNodeDetails(NodeId node)
{
    // The panes get the node before the check, including one that is absent.
    panes_->ShowNode(node);
    const NodeId previous = shownNode_;
    // A node not in the store is recorded as NoNode, and history gets both the old and the new
    // shown node.
    shownNode_ = tree_.Contains(node) ? node : NoNode;
    history_.NodeShown(previous, shownNode_);
    updateActions();
    find_.ShownNodeChanged();
    // Cleared before the check, so an absent node leaves an empty path and list.
    Edit1->clear();
    listModel_->Clear();
    if (!tree_.Contains(node))
        return;
    Edit1->setText(DecodeName(tree_.Path(node)));
    // Puts the start of a long path in view.
    Edit1->setCursorPosition(0);
    const TNumberSeparators separators = LocaleNumberSeparators();
    // Separators are read again for each node, so a change of locale shows at the next node shown.
    listModel_->SetSeparators(QString::fromStdString(separators.thousands), QString::fromStdString(separators.decimal));
    std::vector<TDetailRow> rows = DetailRows(tree_, node);
    std::vector<TChangeRow> changes = compare_->ChangesOf(rows);
    // For the Name sort the rows go in unordered and are then sorted with the collator; any other
    // key orders them by RowOrder, which is empty for None.
    listModel_->SetRows(std::move(rows), byCaption() ? TRowCompare() : RowOrder(), std::move(changes));
    if (byCaption())
        listModel_->SortByCaption(collator_);
}

int TMainForm::ListView1Compare(const TDetailRow& row1, const TDetailRow& row2) const
{
    if (sortByChange_) {
        const TChangeRow* change1 = listModel_->ChangeOf(row1);
        const TChangeRow* change2 = listModel_->ChangeOf(row2);
        // A pair where either row has no change compares equal.
        return change1 && change2 ? CompareChanges(*change1, *change2) : 0;
    }
    return CompareDetailRows(sortKey_, row1, row2, compareCaptions_);
}

bool TMainForm::byCaption() const
{
    return sortKey_ == TSortKey::Name && !sortByChange_;
}

TRowCompare TMainForm::RowOrder() const
{
    // An empty function asks the model for no ordering.
    if (sortKey_ == TSortKey::None && !sortByChange_)
        return {};
    return [this](const TDetailRow& a, const TDetailRow& b) { return ListView1Compare(a, b); };
}

void TMainForm::ListView1ColumnClick(int column)
{
    // The sorted column is remembered by its caption, so ShowSortIndicator finds it again after
    // columns come or go.
    sortColumn_ = listModel_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    const std::string caption = sortColumn_.toStdString();
    // The Share column sorts by Bytes and Modified by its own key; any other caption maps through
    // SortKeyForColumn, and only the Change column sets sortByChange_.
    sortKey_ = caption == ShareCaption      ? TSortKey::Bytes
               : caption == ModifiedCaption ? TSortKey::Modified
                                            : SortKeyForColumn(caption);
    sortByChange_ = caption == ChangeCaption;
    if (byCaption())
        listModel_->SortByCaption(collator_);
    else
        listModel_->Sort(RowOrder());
    ShowSortIndicator();
}

void TMainForm::ShowSortIndicator()
{
    int section = -1;
    for (int c = 0; c < listModel_->columnCount(); ++c)
        if (listModel_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() == sortColumn_)
            section = c;
    // With no sort key and no change sort, no column shows the indicator.
    if (sortKey_ == TSortKey::None && !sortByChange_)
        section = -1;
    ListView1->header()->setSortIndicator(section,
                                          sortKey_ == TSortKey::Name ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void TMainForm::setSizesInUnits(bool on)
{
    listModel_->SetSizesInUnits(on);
    // The list, the treemap and the find results all switch to units together.
    panes_->Treemap()->SetSizesInUnits(on);
    find_.SizesInUnitsChanged();
}

bool TMainForm::SizesInUnits() const
{
    return sizesInUnits_->isChecked();
}

// The entry's folder shown, the tree expanded down to it, and the entry
// selected in the list; the top-level node is shown itself.
void TMainForm::RevealEntry(NodeId entry)
{
    if (!tree_.Contains(entry))
        return;
    const NodeId parent = tree_.Parent(entry);
    // A top-level entry has no parent, so it is shown itself.
    goTo(parent == NoNode ? entry : parent);
    const std::vector<TDetailRow>& rows = listModel_->Rows();
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (rows[r].Node == entry) {
            const QModelIndex index = listModel_->index(static_cast<int>(r), 0);
            ListView1->selectionModel()->setCurrentIndex(index,
                                                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            ListView1->scrollTo(index);
            // Only the first row holding the entry is selected.
            break;
        }
    // Raising the window and focusing the list makes EntryInHand return the revealed entry.
    raise();
    activateWindow();
    ListView1->setFocus();
}

void TMainForm::setShareOfParent(bool on)
{
    listModel_->SetShareShown(on);
    // Only sized when shown; the sort indicator is placed again as columns have changed.
    if (on)
        SizeColumns(ShareColumn);
    ShowSortIndicator();
}

void TMainForm::TreeView1Click()
{
    showTreeSelection();
}

void TMainForm::showTreeSelection()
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
    // The double-clicked row's node becomes the shown node and is selected in the tree.
    goTo(listModel_->Rows()[static_cast<std::size_t>(selected.first().row())].Node);
}

void TMainForm::goTo(NodeId node)
{
    // Selection comes first; ShowNodeDetails then fills the list.
    selectInTree(node);
    ShowNodeDetails(node);
}

void TMainForm::selectInTree(NodeId node)
{
    const QModelIndex index = treeModel_->IndexOf(node);
    TreeView1->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    // Rows just fetched widen the column, and a horizontal scroll bar comes
    // in, only on Qt's next passes: where it covered the row scrolled to,
    // the row would end up hidden. Both are settled first.
    TreeView1->header()->resizeSections(QHeaderView::ResizeToContents);
    TreeView1->doItemsLayout();
    QCoreApplication::sendPostedEvents(TreeView1, QEvent::MetaCall);
    // Scrolls only once width and scroll bar are in place.
    TreeView1->scrollTo(index);
}

void TMainForm::treeContextMenu(const QPoint& at)
{
    const QModelIndex index = TreeView1->indexAt(at);
    if (index.isValid())
        popUpContextMenu(treeModel_->NodeAt(index), TreeView1->viewport()->mapToGlobal(at));
}

void TMainForm::listContextMenu(const QPoint& at)
{
    const QModelIndex index = ListView1->indexAt(at);
    if (!index.isValid())
        return;
    const NodeId node = listModel_->Rows()[static_cast<std::size_t>(index.row())].Node;
    // dotRow is true when the row is the shown node itself rather than one of its entries.
    popUpContextMenu(node, ListView1->viewport()->mapToGlobal(at), node == shownNode_);
}

void TMainForm::popUpContextMenu(NodeId node, const QPoint& globalAt, bool dotRow)
{
    if (!tree_.Contains(node))
        return;
    // The node is stored before updateActions, so the actions are updated with it in place.
    contextNode_ = node;
    contextDotRow_ = dotRow;
    updateActions();
    // popup does not block; the actions later find the node in contextNode_.
    contextMenu_->popup(globalAt);
}

// The selection of the view with the focus; none for the list's ".".
NodeId TMainForm::EntryInHand() const
{
    // The view with the focus decides: list, then tree, then treemap, then rings; none focused
    // gives NoNode.
    if (ListView1->hasFocus()) {
        const QModelIndexList selected = ListView1->selectionModel()->selectedRows();
        if (selected.isEmpty())
            return NoNode;
        const NodeId node = listModel_->Rows()[static_cast<std::size_t>(selected.first().row())].Node;
        // The shown node's own row gives NoNode.
        return node == shownNode_ ? NoNode : node;
    }
    if (TreeView1->hasFocus()) {
        const QModelIndex current = TreeView1->selectionModel()->currentIndex();
        // A current tree row that is not selected gives NoNode.
        return TreeView1->selectionModel()->isSelected(current) ? treeModel_->NodeAt(current) : NoNode;
    }
    if (panes_->Treemap()->hasFocus())
        return panes_->Treemap()->SelectedNode();
    if (panes_->Rings()->hasFocus())
        return panes_->Rings()->SelectedNode();
    return NoNode;
}

// Shows in the new tree what was shown: the expanded nodes, the selections,
// the shown node and the history, each where it still exists.
void TMainForm::ReplaceTree(const std::function<void()>& commit, const std::function<NodeId(NodeId)>& find,
                            bool findAfter)
{
    // Parents before their children, so that each expands in a shown row.
    std::vector<NodeId> expanded;
    // Depth first from the first root row; collapsed nodes are recorded nowhere and their children
    // are not visited.
    std::vector<QModelIndex> pending{treeModel_->index(0, 0)};
    while (!pending.empty()) {
        const QModelIndex index = pending.back();
        pending.pop_back();
        if (!index.isValid() || !TreeView1->isExpanded(index))
            continue;
        expanded.push_back(treeModel_->NodeAt(index));
        // Children are pushed last to first, so the first child is popped first and parents always
        // precede children.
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
    // The chain from the shown node up to its root, nearest first.
    for (NodeId n = shownNode_; n != NoNode; n = tree_.Parent(n))
        shownAndAncestors.push_back(n);
    TNodeHistory history = history_.Nodes();
    // The scroll position is kept as a raw value and set again after the new layout.
    const int scrolled = TreeView1->verticalScrollBar()->value();

    auto mapAll = [&] {
        auto mapped = [&find](std::vector<NodeId>& nodes) {
            // The assignment replaces each node by its mapped id in place; nodes mapped to NoNode
            // are dropped.
            std::erase_if(nodes, [&find](NodeId& n) { return (n = find(n)) == NoNode; });
        };
        mapped(expanded);
        mapped(history.back);
        mapped(history.forward);
        treeCurrent = find(treeCurrent);
        listCurrent = find(listCurrent);
        follow_.TreeReplaced(find);
        NodeId shown = NoNode;
        for (std::size_t i = 0; i < shownAndAncestors.size() && shown == NoNode; ++i)
            shown = find(shownAndAncestors[i]);
        shownAndAncestors.assign(1, shown);
    };
    // findAfter picks whether find runs on the old store before commit or on the new one after it.
    if (!findAfter)
        mapAll();
    // The menu and its node go first, as the old node ids may mean nothing in the new store.
    contextMenu_->close();
    contextNode_ = NoNode;
    find_.TreeClearing();
    listModel_->Clear();
    treeModel_->BeginClear();
    // The caller's swap runs while the tree model is cleared.
    commit();
    treeModel_->EndClear();
    panes_->TreeCleared();
    if (findAfter)
        mapAll();
    for (const NodeId n : expanded)
        TreeView1->expand(treeModel_->IndexOf(n));
    if (treeCurrent != NoNode)
        TreeView1->selectionModel()->setCurrentIndex(
            treeModel_->IndexOf(treeCurrent), treeSelected ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::NoUpdate);
    // Reset so that ShowNodeDetails sees no previous node; the history it adds to is replaced at
    // once by the mapped history.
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
    // Set after the layout, when the scroll bar has its new range.
    TreeView1->verticalScrollBar()->setValue(scrolled);
    panes_->TreeReplaced();
    find_.TreeChanged();
}

bool TMainForm::MayFollow() const
{
    // Following needs an idle form showing a scan from disk that has a root folder, holds nodes
    // and is visible; a saved scan fails the treeOnDisk_ check.
    return state_ == TFormState::Idle && treeOnDisk_ && !rootFolder_.empty() && tree_.Count() != 0 && isVisible();
}

void TMainForm::SetFollowNote(const QString& note)
{
    statusText_->SetNote(note);
}

void TMainForm::ShowChangesSince(std::unique_ptr<TNodeStore> older)
{
    compare_->CompareSinceFollowing(std::move(older));
}

void TMainForm::EndChangesSince()
{
    compare_->End();
}

void TMainForm::ShowReady()
{
    statusText_->SetStatus(QString::fromLatin1(ReadyText));
}

void TMainForm::AnalysisProgress(const std::string& folder, const std::optional<TScanCounts>& counts)
{
    // The path is what gives way when the line is too short.
    statusText_->SetStatus(AnalysisStatusText(folder, counts));
}

void TMainForm::TreeClearing()
{
    // Takes the value set by whoever fills the store next: true for a scan, false for a saved
    // scan.
    treeOnDisk_ = nextTreeOnDisk_;
    follow_.TreeClearing();
    history_.Clear();
    shownNode_ = NoNode;
    contextNode_ = NoNode;
    contextMenu_->close();
    updateActions();
    find_.TreeClearing();
    // A comparison belongs to the old store and ends with it.
    compare_->End();
    // Paired with EndClear in TreeCleared; the store is replaced in between.
    treeModel_->BeginClear();
    listModel_->Clear();
    // The list counts bytes the way the incoming store was filled.
    listModel_->SetBytesCounting(fillCounting_);
}

void TMainForm::TreeCleared()
{
    treeModel_->EndClear();
    panes_->TreeCleared();
    Edit1->clear();
    // Emptied once more after EndClear, so nothing of the old store stays listed.
    listModel_->Clear();
}

void TMainForm::ProgressPoint()
{
    // Rows added since the last point appear in the tree, panes and find results.
    treeModel_->AnnounceNewRows();
    panes_->ProgressPoint();
    find_.ProgressPoint();
    // Lets the window repaint and handle input, such as Escape for Stop Analysis, in the middle of
    // the scan.
    QCoreApplication::processEvents();
}

}  // namespace kelvast
