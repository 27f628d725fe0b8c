// The main window, driven as a user drives it: menu commands, clicks and
// double-clicks in the tree and the list, header clicks, in-place edits, and
// all of these in the middle of a running analysis. Only the modal folder
// picker is replaced; the folders analysed are real temporary trees.

// Mouse input goes through the window system path, so that widgets get the
// same press / release / double-click sequence a real mouse gives them.
#define QTEST_QPA_MOUSE_HANDLING

#include <QAbstractItemModelTester>
#include <QCollator>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>
#include <QScrollBar>
#include <QSet>
#include <QStatusBar>
#include <QStyleOption>
#include <QtTest>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "Application.h"
#include "Details.h"
#include "LocaleFormat.h"
#include "MainForm.h"
#include "NodeStore.h"
#include "Report.h"
#include "TestTree.h"
#include "Views.h"
#include "WindowHelpers.h"

using kelvast::NodeId;
using kelvast::NoNode;
using kelvast::TMainForm;
using kelvast::TNodeStore;
using kelvast::test::TModalCloser;
using kelvast::test::TProgressHook;
using kelvast::test::TTestTree;
using kelvast::test::TUrlCatcher;
using Tester = QAbstractItemModelTester;

namespace {

// The wide tree: a root with many folders of two files each. The scan lists
// the root first, so every folder is found at once, and reaches its first
// progress point (1000 processed records) after the root and 999 folders.
constexpr int WideFolders = 1500;
constexpr int WideFiles = 2;
constexpr std::size_t WideTotal = 1 + WideFolders + WideFolders * WideFiles;
constexpr std::size_t WideAtFirstPoint = 1 + WideFolders + 999 * WideFiles;

const QString Ready = QStringLiteral("Ready.");

QString progressText(const QString& root, int processed, std::size_t found)
{
    return QStringLiteral("Analyzing folder ") + root +
           QStringLiteral(" (%1 / %2)...").arg(processed).arg(static_cast<qulonglong>(found));
}

// root: big.bin (1234567, sparse), empty.txt, docs/{a.txt 1000, b.txt 2500}, emptydir/
bool makeBasic(TTestTree& t)
{
    return t.IsValid() && t.File(QStringLiteral("big.bin"), 1234567) && t.File(QStringLiteral("empty.txt"), 0) &&
           t.File(QStringLiteral("docs/a.txt"), 1000) && t.File(QStringLiteral("docs/b.txt"), 2500) &&
           t.Folder(QStringLiteral("emptydir"));
}
constexpr std::size_t BasicTotal = 7;

// Sizes that give each figure column its own order.
bool makeSizes(TTestTree& t)
{
    return t.IsValid() && t.File(QStringLiteral("small.bin"), 10) && t.File(QStringLiteral("huge.bin"), 90000) &&
           t.File(QStringLiteral("zero.txt"), 0) && t.File(QStringLiteral("mid/m1.bin"), 5000) &&
           t.File(QStringLiteral("mid/m2.bin"), 7000) && t.File(QStringLiteral("mid/sub/s.bin"), 100) &&
           t.File(QStringLiteral("mid/sub/t.bin"), 0) && t.File(QStringLiteral("big/b1.bin"), 40000) &&
           t.Folder(QStringLiteral("mid/none"));
}

// More folders under the root than the tree shows at once.
constexpr int NavFolders = 40;
bool makeNav(TTestTree& t)
{
    bool ok = t.IsValid() && t.File(QStringLiteral("docs/a.txt"), 1000) && t.File(QStringLiteral("docs/b.txt"), 2500) &&
              t.File(QStringLiteral("docs/inner/deep.txt"), 7) && t.File(QStringLiteral("readme.txt"), 42);
    for (int i = 0; ok && i < NavFolders; ++i)
        ok = t.File(QStringLiteral("f%1/x.bin").arg(i, 2, 10, QLatin1Char('0')), i * 10 + 1);
    return ok;
}

bool makeWide(TTestTree& t)
{
    bool ok = t.IsValid();
    for (int i = 0; ok && i < WideFolders; ++i)
        for (int j = 0; ok && j < WideFiles; ++j)
            ok = t.File(QStringLiteral("d%1/file%2").arg(i, 4, 10, QLatin1Char('0')).arg(j), j + 1);
    return ok;
}

// Folders of one file each, the file of folder i holding i + 1 bytes. The
// scan finds every folder at once, with the root, and their files a
// thousand folders per progress point.
constexpr int LateFolders = 2500;
bool makeLate(TTestTree& t)
{
    bool ok = t.IsValid();
    for (int i = 0; ok && i < LateFolders; ++i)
        ok = t.File(QStringLiteral("d%1/f").arg(i, 4, 10, QLatin1Char('0')), i + 1);
    return ok;
}

// Ties in every column, long enough for an unstable sort to break them; a
// child ahead of "." by Compressability ("huge" keeps the root's low), and
// a name that collates ahead of it.
bool makeTies(TTestTree& t)
{
    bool ok = t.IsValid() && t.File(QStringLiteral("huge"), 1000000) && t.File(QStringLiteral("_first"), 0);
    for (int i = 0; ok && i < 30; ++i)
        ok = t.File(QStringLiteral("file%1").arg(i, 2, 10, QLatin1Char('0')), (i * 7) % 4);
    for (int i = 0; ok && i < 12; ++i) {
        const QString dir = (i % 2 ? QStringLiteral("Dir%1") : QStringLiteral("dir%1")).arg(i);
        ok = t.File(dir + QStringLiteral("/f"), i % 2 + 1);
        for (int k = 0; ok && k < i % 3; ++k)
            ok = t.Folder(dir + QStringLiteral("/empty%1").arg(k));
    }
    return ok;
}

QString decode(std::string_view bytes)
{
    return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

QString pathOf(const TMainForm& f, NodeId n)
{
    return decode(f.tree().Path(n));
}

// The node at `relative` ("a/b") below the root; "" is the root.
NodeId nodeAt(const TNodeStore& s, const QString& relative)
{
    NodeId n = s.FirstTopLevel();
    if (n == NoNode || relative.isEmpty())
        return n;
    for (const QString& part : relative.split(QLatin1Char('/'))) {
        NodeId c = s.FirstChild(n);
        while (c != NoNode && decode(s.Name(c)) != part)
            c = s.NextSibling(c);
        if (c == NoNode)
            return NoNode;
        n = c;
    }
    return n;
}

QModelIndex treeIndex(TMainForm& f, const QString& relative)
{
    return f.treeModel()->IndexOf(nodeAt(f.tree(), relative));
}

QString cell(const TMainForm& f, int row, int column)
{
    return f.listModel()->index(row, column).data().toString();
}

QStringList captions(const TMainForm& f)
{
    QStringList c;
    for (int r = 0; r < f.listModel()->rowCount(); ++r)
        c << cell(f, r, 0);
    return c;
}

int rowOf(const TMainForm& f, const QString& caption)
{
    return static_cast<int>(captions(f).indexOf(caption));
}

NodeId rowNode(const TMainForm& f, int row)
{
    return f.listModel()->Rows()[static_cast<std::size_t>(row)].Node;
}

NodeId selectedTreeNode(TMainForm& f)
{
    const QModelIndexList s = f.treeView()->selectionModel()->selectedIndexes();
    return s.size() == 1 ? f.treeModel()->NodeAt(s.first()) : NoNode;
}

// The node's row lies in the tree's visible area, from top to bottom.
bool treeShowsInView(TMainForm& f, const QModelIndex& index)
{
    const QRect r = f.treeView()->visualRect(index);
    return !r.isEmpty() && r.top() >= 0 && r.bottom() < f.treeView()->viewport()->height();
}

// The figure a column sorts by, from the node's record.
double figure(const TNodeStore& s, NodeId n, int column)
{
    switch (column) {
    case 1:
        return s.Nodes(n);
    case 2:
        return s.Bytes(n);
    case 3:
        return kelvast::GetCompressability(s, n);
    default:
        return s.EmptyNodes(n);
    }
}

QCollator systemCollator()
{
    QCollator c(QLocale::system());
    c.setCaseSensitivity(Qt::CaseSensitive);
    return c;
}

// The list shows `node`: the path box holds its path, the row "." stands for
// it, and each child has one row under its name.
void checkShows(const TMainForm& f, NodeId node)
{
    QVERIFY(f.tree().Contains(node));
    QCOMPARE(f.pathEdit()->text(), pathOf(f, node));
    const QStringList c = captions(f);
    QCOMPARE(c.size(), static_cast<qsizetype>(f.tree().ChildCount(node) + 1));
    const int dot = static_cast<int>(c.indexOf(QStringLiteral(".")));
    QVERIFY(dot >= 0);
    QCOMPARE(rowNode(f, dot), node);
    for (NodeId ch = f.tree().FirstChild(node); ch != NoNode; ch = f.tree().NextSibling(ch)) {
        const int row = static_cast<int>(c.indexOf(decode(f.tree().Name(ch))));
        QVERIFY2(row >= 0, qPrintable(decode(f.tree().Name(ch))));
        QCOMPARE(rowNode(f, row), ch);
    }
}

#define CHECK_SHOWS(form, node)                  \
    do {                                         \
        checkShows(form, node);                  \
        if (QTest::currentTestFailed())          \
            return;                              \
    } while (false)

// Rows ordered as a click on `column`'s header orders them.
void checkOrder(const TMainForm& f, int column)
{
    const QCollator collator = systemCollator();
    for (int r = 0; r + 1 < f.listModel()->rowCount(); ++r) {
        const QString what =
            QStringLiteral("rows %1 and %2: %3, %4").arg(r).arg(r + 1).arg(cell(f, r, 0), cell(f, r + 1, 0));
        if (column == 0)
            QVERIFY2(collator.compare(cell(f, r, 0), cell(f, r + 1, 0)) <= 0, qPrintable(what));
        else
            QVERIFY2(figure(f.tree(), rowNode(f, r), column) >= figure(f.tree(), rowNode(f, r + 1), column),
                     qPrintable(what));
    }
}

// Largest first, and "." ahead of every child that holds fewer bytes than the node.
void checkBytesOrder(const TMainForm& f)
{
    checkOrder(f, 2);
    if (QTest::currentTestFailed())
        return;
    const int dot = rowOf(f, QStringLiteral("."));
    QVERIFY(dot >= 0);
    const double own = f.tree().Bytes(rowNode(f, dot));
    for (int r = 0; r < f.listModel()->rowCount(); ++r)
        if (f.tree().Bytes(rowNode(f, r)) < own)
            QVERIFY2(dot < r, qPrintable(cell(f, r, 0)));
}

// Every cell's text, row by row.
QList<QStringList> texts(const TMainForm& f)
{
    QList<QStringList> all;
    for (int r = 0; r < f.listModel()->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < f.listModel()->columnCount(); ++c)
            row << cell(f, r, c);
        all << row;
    }
    return all;
}

// A figure column as shown, largest first.
void checkShownOrder(const TMainForm& f, int column)
{
    auto shown = [&](int row) { return cell(f, row, column).remove(QLatin1Char(',')).toULongLong(); };
    for (int r = 0; r + 1 < f.listModel()->rowCount(); ++r)
        QVERIFY2(shown(r) >= shown(r + 1), qPrintable(QStringLiteral("rows %1 and %2: %3, %4")
                                                          .arg(r)
                                                          .arg(r + 1)
                                                          .arg(cell(f, r, column), cell(f, r + 1, column))));
}

// `captions`, each naming a row of `node`, stably sorted as a click on
// `column` sorts them.
QStringList stablySorted(const TMainForm& f, NodeId node, QStringList captions, int column)
{
    QHash<QString, NodeId> nodes{{QStringLiteral("."), node}};
    for (NodeId c = f.tree().FirstChild(node); c != NoNode; c = f.tree().NextSibling(c))
        nodes.insert(decode(f.tree().Name(c)), c);
    const QCollator collator = systemCollator();
    std::stable_sort(captions.begin(), captions.end(), [&](const QString& a, const QString& b) {
        if (column == 0)
            return collator.compare(a, b) < 0;
        return figure(f.tree(), nodes.value(a), column) > figure(f.tree(), nodes.value(b), column);
    });
    return captions;
}

// The names of the headless report's rows for `node`, sorted by `key` and
// collated as the window collates.
QStringList reportOrder(const TMainForm& f, NodeId node, kelvast::TSortKey key)
{
    kelvast::TReportFormat format;
    auto collator = std::make_shared<QCollator>(systemCollator());
    format.compareNames = [collator](std::string_view a, std::string_view b) {
        return collator->compare(decode(a), decode(b));
    };
    QStringList lines = QString::fromStdString(kelvast::ReportTable(f.tree(), node, key, format))
                            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList names;
    for (const QString& line : lines.mid(2))
        names << line.section(QLatin1Char(' '), 0, 0);
    return names;
}

QString columnCaption(int column)
{
    const std::string_view caption = kelvast::ColumnCaptions[static_cast<std::size_t>(column)];
    return QString::fromLatin1(caption.data(), static_cast<qsizetype>(caption.size()));
}

#define CHECK(call)                     \
    do {                                \
        call;                           \
        if (QTest::currentTestFailed()) \
            return;                     \
    } while (false)

// Counts the displays of node details: each one leaves the list holding at
// least the row ".", however many times it resets the list on the way.
class TShowCounter {
public:
    explicit TShowCounter(TMainForm& f)
        : connection_(QObject::connect(f.listModel(), &QAbstractItemModel::modelReset, [this, &f] {
              if (f.listModel()->rowCount() > 0)
                  ++count;
          }))
    {
    }
    ~TShowCounter() { QObject::disconnect(connection_); }
    TShowCounter(const TShowCounter&) = delete;
    TShowCounter& operator=(const TShowCounter&) = delete;
    int count = 0;

private:
    QMetaObject::Connection connection_;
};

void analyze(TMainForm& f, const QString& folder)
{
    f.setFolderPicker([folder] { return folder; });
    f.analyzeFolderAction()->trigger();
}

void clickTreeAt(TMainForm& f, QPoint at)
{
    QTest::mouseClick(f.treeView()->viewport(), Qt::LeftButton, {}, at);
}

// On the node's image and text; the column can be wider than the pane.
QPoint treePoint(TMainForm& f, const QModelIndex& index)
{
    f.treeView()->scrollTo(index);
    const QRect r = f.treeView()->visualRect(index);
    return QPoint(std::min(r.center().x(), r.left() + 30), r.center().y());
}

// On the button that expands or collapses the node, left of its image.
QPoint expandButton(TMainForm& f, const QModelIndex& index)
{
    f.treeView()->scrollTo(index);
    const QRect r = f.treeView()->visualRect(index);
    return QPoint(r.left() - f.treeView()->indentation() / 2, r.center().y());
}

void clickTree(TMainForm& f, const QModelIndex& index)
{
    clickTreeAt(f, treePoint(f, index));
}

// The style of the tree, noting how the tree asks it to paint each row's
// branch: with State_Children where the tree holds that the row has
// children, that is where it paints an expand button.
class TBranchSpy final : public QProxyStyle {
public:
    TBranchSpy() : QProxyStyle(QStringLiteral("Windows")) {}
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        if (element == PE_IndicatorBranch && option->state.testFlag(State_Item))
            painted.push_back({option->rect, option->state.testFlag(State_Children)});
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
    // Whether the tree, painted now, shows the row's expand button.
    bool ShowsButton(QTreeView* view, const QModelIndex& index) const
    {
        view->scrollTo(index);
        painted.clear();
        view->viewport()->grab();
        const QRect row = view->visualRect(index);
        for (const auto& [rect, button] : painted)
            if (rect.center().y() >= row.top() && rect.center().y() <= row.bottom())
                return button;
        return false;
    }

private:
    mutable QList<std::pair<QRect, bool>> painted;
};

// A point of the viewport below the last row.
QPoint emptySpace(QTreeView* view)
{
    return QPoint(5, view->viewport()->height() - 4);
}

void clickHeader(TMainForm& f, int column)
{
    QHeaderView* header = f.listView()->header();
    // Sections out of the pane are scrolled into view first, as a user would.
    const int at = header->sectionViewportPosition(column);
    if (at < 0 || at + 10 > header->viewport()->width())
        f.listView()->horizontalScrollBar()->setValue(header->sectionPosition(column));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
}

QPoint listPoint(TMainForm& f, int row)
{
    const QModelIndex index = f.listModel()->index(row, 0);
    f.listView()->scrollTo(index);
    return f.listView()->visualRect(index).center();
}

void doubleClickListRow(TMainForm& f, int row)
{
    QTest::mouseDClick(f.listView()->viewport(), Qt::LeftButton, {}, listPoint(f, row));
}

// Opens a menu from the menu bar and clicks one of its items.
void clickMenuItem(TMainForm& f, const char* menuName, QAction* item)
{
    auto* menu = f.findChild<QMenu*>(QString::fromLatin1(menuName));
    QVERIFY(menu);
    QTest::mouseClick(f.menuBar(), Qt::LeftButton, {}, f.menuBar()->actionGeometry(menu->menuAction()).center());
    QTRY_VERIFY(menu->isVisible());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
}

}  // namespace

#define OPEN_FORM(form)  \
    TMainForm form;      \
    form.show();         \
    QVERIFY(QTest::qWaitForWindowExposed(&form))

class TMainFormTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void startState();
    void cancelKeepsPreviousResult();
    void confirmedFolderShowsItsRoot();
    void reanalyzeBuildsAFreshTree();
    void stopOutsideAScan();

    void progressPoints();
    void stopDuringAScan();
    void nestedAnalysisDuringAScan_data();
    void nestedAnalysisDuringAScan();
    void clicksDuringAScan();
    void detailsKeepTheirFiguresDuringAScan();
    void foldersFilledLaterGetAnExpandButton();

    void sortByColumn_data();
    void sortByColumn();
    void bytesOrderHoldsForLaterNodesAndScans();
    void nameOrderIsLocaleAwareAndCaseSensitive();
    void headerClickOnAnEmptyList();
    void sortsAreStableAndAgreeWithTheReport();

    void treeClick_data();
    void treeClick();
    void keyboardMoveShowsNothing();
    void listDoubleClickOnARow();
    void listDoubleClickOnDotOrWithoutSelection();
    void fileDetails();
    void wholeFiguresShowAndSortExactly();
    void figuresTakeTheCLibrarysSeparator();
    void inPlaceEdit_data();
    void inPlaceEdit();

    void aboutBox();
    void developersPage();
    void errorReport_data();
    void errorReport();
    void errorReportText_data();
    void errorReportText();
    void errorEscapingAnEventHandler();
    void modelsAfterAScan();
    // Last: it runs and ends the application's message loop.
    void exitDuringAScan();

private:
    std::unique_ptr<TTestTree> wide_;
    std::unique_ptr<TTestTree> nav_;
};

void TMainFormTest::initTestCase()
{
    // The window orders names by QLocale::system() and formats figures with
    // the C library's separator: the test locale must be found.
    QCOMPARE(QLocale::system().name(), QStringLiteral("en_US"));
    QCOMPARE(QString::fromStdString(kelvast::LocaleNumberSeparators().thousands), QStringLiteral(","));
    wide_ = std::make_unique<TTestTree>();
    QVERIFY(makeWide(*wide_));
    nav_ = std::make_unique<TTestTree>();
    QVERIFY(makeNav(*nav_));
}

// ---------------------------------------------------------------- window and commands

void TMainFormTest::startState()
{
    OPEN_FORM(form);
    QCOMPARE(form.statusText()->text(), Ready);
    QCOMPARE(form.treeModel()->rowCount(), 0);
    QCOMPARE(form.listModel()->rowCount(), 0);
    QVERIFY(form.pathEdit()->text().isEmpty());
    QVERIFY(form.pathEdit()->isReadOnly());
    QCOMPARE(form.tree().Count(), std::size_t{0});
    QVERIFY(form.RootFolder().empty());
    QVERIFY(form.SortColumn().isEmpty());
    QVERIFY(form.Stopped());

    QVERIFY(!form.reanalyzeAction()->isEnabled());
    for (QAction* a : {form.analyzeFolderAction(), form.stopAnalysisAction(), form.exitAction(), form.gotoWebPageAction(), form.aboutAction()})
        QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));
    QVERIFY(form.windowTitle().contains(QStringLiteral("Kelvast")));

    // 632 x 426 inside the frame, below the menu bar.
    QCOMPARE(form.centralWidget()->width(), 632);
    const int clientHeight = form.centralWidget()->height() + form.statusBar()->height();
    QVERIFY2(qAbs(clientHeight - 426) <= 2, qPrintable(QString::number(clientHeight)));

    // Menus, in order; "" is a separator.
    const QList<QAction*> top = form.menuBar()->actions();
    QCOMPARE(top.size(), 2);
    QCOMPARE(top[0]->text(), QStringLiteral("&File"));
    QCOMPARE(top[1]->text(), QStringLiteral("&Help"));
    QStringList file, help;
    for (QAction* a : top[0]->menu()->actions())
        file << (a->isSeparator() ? QString() : a->text());
    for (QAction* a : top[1]->menu()->actions())
        help << (a->isSeparator() ? QString() : a->text());
    QCOMPARE(file, (QStringList{QStringLiteral("&Analyze Folder..."), QStringLiteral("&Reanalyze"), QString(),
                                QStringLiteral("&Stop Analysis"), QString(), QStringLiteral("&Exit")}));
    QCOMPARE(help, (QStringList{QStringLiteral("&Go to Developers Page"), QStringLiteral("&About")}));
    QCOMPARE(top[0]->menu()->actions()[0], form.analyzeFolderAction());
    QCOMPARE(top[0]->menu()->actions()[5], form.exitAction());

    QStringList columns;
    for (int c = 0; c < form.listModel()->columnCount(); ++c)
        columns << form.listModel()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    QCOMPARE(columns, (QStringList{QStringLiteral("Name"), QStringLiteral("Nodes"), QStringLiteral("Bytes"),
                                   QStringLiteral("Compressability"), QStringLiteral("Empty Nodes")}));
}

void TMainFormTest::cancelKeepsPreviousResult()
{
    OPEN_FORM(form);
    int asked = 0;
    form.setFolderPicker([&asked] {
        ++asked;
        return QString();
    });
    form.analyzeFolderAction()->trigger();
    QCOMPARE(asked, 1);
    QVERIFY(!form.reanalyzeAction()->isEnabled());
    QCOMPARE(form.treeModel()->rowCount(), 0);
    QCOMPARE(form.listModel()->rowCount(), 0);
    QVERIFY(form.RootFolder().empty());
    QCOMPARE(form.statusText()->text(), Ready);

    TTestTree t;
    QVERIFY(makeBasic(t));
    analyze(form, t.Root());
    const QStringList rows = captions(form);
    const QString path = form.pathEdit()->text();
    const auto generation = form.tree().Generation();
    const auto count = form.tree().Count();
    QCOMPARE(count, BasicTotal);

    form.setFolderPicker([&asked] {
        ++asked;
        return QString();
    });
    form.analyzeFolderAction()->trigger();
    QCOMPARE(asked, 2);
    QVERIFY(form.reanalyzeAction()->isEnabled());
    QCOMPARE(form.tree().Generation(), generation);
    QCOMPARE(form.tree().Count(), count);
    QCOMPARE(form.RootFolder(), t.RootBytes());
    QCOMPARE(form.pathEdit()->text(), path);
    QCOMPARE(captions(form), rows);
    QCOMPARE(form.treeModel()->index(0, 0).data().toString(), t.Root());
    QCOMPARE(form.statusText()->text(), Ready);
}

void TMainFormTest::confirmedFolderShowsItsRoot()
{
    TTestTree t;
    QVERIFY(makeBasic(t));
    OPEN_FORM(form);
    form.setFolderPicker([&t] { return t.Root(); });
    CHECK(clickMenuItem(form, "File1", form.analyzeFolderAction()));

    QVERIFY(form.reanalyzeAction()->isEnabled());
    QCOMPARE(form.RootFolder(), t.RootBytes());
    QCOMPARE(form.statusText()->text(), Ready);
    QVERIFY(form.Stopped());
    QCOMPARE(form.tree().Count(), BasicTotal);

    // The tree: the chosen folder as its one top node, expanded one level, nothing selected.
    QCOMPARE(form.treeModel()->rowCount(), 1);
    const QModelIndex root = form.treeModel()->index(0, 0);
    QCOMPARE(root.data().toString(), t.Root());
    QVERIFY(form.treeView()->isExpanded(root));
    QCOMPARE(form.treeModel()->rowCount(root), 4);
    QVERIFY(!form.treeView()->isExpanded(treeIndex(form, QStringLiteral("docs"))));
    QVERIFY(form.treeView()->selectionModel()->selectedIndexes().isEmpty());

    // The list: "." and then the children in tree order, since no column was clicked.
    CHECK_SHOWS(form, form.tree().FirstTopLevel());
    QCOMPARE(form.pathEdit()->text(), t.Root());
    QStringList inTreeOrder{QStringLiteral(".")};
    for (int r = 0; r < 4; ++r)
        inTreeOrder << form.treeModel()->index(r, 0, root).data().toString();
    QCOMPARE(captions(form), inTreeOrder);

    struct Expected {
        const char* caption;
        QStringList figures;  // Nodes, Bytes, Compressability, Empty Nodes
    };
    // Compressability of the root: 6 * 6 / 1238067 * 10^6 = 29.1; of docs: 2 * 2 / 3500 * 10^6 = 1142.9.
    const Expected expected[] = {
        {".", {"6", "1,238,067", "29", "2"}},   {"big.bin", {"0", "1,234,567", "0", "0"}},
        {"empty.txt", {"0", "0", "0", "0"}},    {"docs", {"2", "3,500", "1,143", "0"}},
        {"emptydir", {"0", "0", "0", "0"}},
    };
    for (const Expected& e : expected) {
        const int row = rowOf(form, QString::fromUtf8(e.caption));
        QVERIFY2(row >= 0, e.caption);
        QStringList figures;
        for (int c = 1; c <= 4; ++c)
            figures << cell(form, row, c);
        QCOMPARE(figures, e.figures);
    }
    // Folders and files carry their own images.
    const auto image = [&form](const char* caption) {
        return form.listModel()->index(rowOf(form, QString::fromLatin1(caption)), 0)
            .data(Qt::DecorationRole)
            .value<QIcon>()
            .pixmap(16, 16)
            .toImage();
    };
    QCOMPARE(image("docs"), image("emptydir"));
    QCOMPARE(image("big.bin"), image("empty.txt"));
    QVERIFY(image("docs") != image("big.bin"));

    // A click in the path box selects all of it.
    QTest::mouseClick(form.pathEdit(), Qt::LeftButton, {}, QPoint(4, form.pathEdit()->height() / 2));
    QCOMPARE(form.pathEdit()->selectedText(), t.Root());
}

void TMainFormTest::reanalyzeBuildsAFreshTree()
{
    TTestTree t;
    QVERIFY(makeBasic(t));
    OPEN_FORM(form);
    analyze(form, t.Root());
    const auto generation = form.tree().Generation();
    clickTree(form, treeIndex(form, QStringLiteral("docs")));
    QCOMPARE(selectedTreeNode(form), nodeAt(form.tree(), QStringLiteral("docs")));

    QVERIFY(t.File(QStringLiteral("docs/new.bin"), 5000));
    form.reanalyzeAction()->trigger();

    QVERIFY(form.tree().Generation() != generation);
    QCOMPARE(form.tree().Count(), BasicTotal + 1);
    QCOMPARE(form.RootFolder(), t.RootBytes());
    QCOMPARE(form.statusText()->text(), Ready);
    QVERIFY(form.treeView()->selectionModel()->selectedIndexes().isEmpty());
    CHECK_SHOWS(form, form.tree().FirstTopLevel());
    const int dot = rowOf(form, QStringLiteral("."));
    QCOMPARE(cell(form, dot, 1), QStringLiteral("7"));
    QCOMPARE(cell(form, dot, 2), QStringLiteral("1,243,067"));
    QCOMPARE(cell(form, rowOf(form, QStringLiteral("docs")), 2), QStringLiteral("8,500"));

    clickTree(form, treeIndex(form, QStringLiteral("docs")));
    CHECK_SHOWS(form, nodeAt(form.tree(), QStringLiteral("docs")));
    QCOMPARE(cell(form, rowOf(form, QStringLiteral("new.bin")), 2), QStringLiteral("5,000"));
}

void TMainFormTest::stopOutsideAScan()
{
    TTestTree t;
    QVERIFY(makeBasic(t));
    OPEN_FORM(form);
    analyze(form, t.Root());
    const QModelIndex root = form.treeModel()->index(0, 0);
    const QModelIndex docs = treeIndex(form, QStringLiteral("docs"));

    // Collapsed, nothing selected: Stop expands the top node one level and selects nothing.
    form.treeView()->collapse(root);
    form.statusText()->setText(QStringLiteral("something else"));
    form.stopAnalysisAction()->trigger();
    QVERIFY(form.treeView()->isExpanded(root));
    QVERIFY(!form.treeView()->isExpanded(docs));
    QVERIFY(form.treeView()->selectionModel()->selectedIndexes().isEmpty());
    CHECK_SHOWS(form, form.tree().FirstTopLevel());
    QCOMPARE(form.statusText()->text(), Ready);
    QVERIFY(form.Stopped());

    // A node the user selected stays selected while the list goes back to the top node.
    clickTree(form, docs);
    CHECK_SHOWS(form, nodeAt(form.tree(), QStringLiteral("docs")));
    form.stopAnalysisAction()->trigger();
    CHECK_SHOWS(form, form.tree().FirstTopLevel());
    QCOMPARE(selectedTreeNode(form), nodeAt(form.tree(), QStringLiteral("docs")));

    // The top node is the one shown at the top of the scrolled tree.
    OPEN_FORM(nav);
    analyze(nav, nav_->Root());
    const QModelIndex navRoot = nav.treeModel()->index(0, 0);
    const QModelIndex tenth = nav.treeModel()->index(10, 0, navRoot);
    QVERIFY(nav.treeModel()->hasChildren(tenth));
    nav.treeView()->scrollTo(tenth, QAbstractItemView::PositionAtTop);
    QCOMPARE(nav.treeView()->indexAt(QPoint(1, 1)), tenth);
    QVERIFY(!nav.treeView()->isExpanded(tenth));
    nav.stopAnalysisAction()->trigger();
    QVERIFY(nav.treeView()->isExpanded(tenth));
    CHECK_SHOWS(nav, nav.treeModel()->NodeAt(tenth));
    QVERIFY(nav.treeView()->selectionModel()->selectedIndexes().isEmpty());
}

// ---------------------------------------------------------------- during a scan

void TMainFormTest::progressPoints()
{
    OPEN_FORM(form);
    Tester treeTester(form.treeModel(), Tester::FailureReportingMode::QtTest);
    Tester listTester(form.listModel(), Tester::FailureReportingMode::QtTest);
    TProgressHook hook;
    QStringList statuses;
    hook.Arm([&] {
        statuses << form.statusText()->text();
        QVERIFY(!form.Stopped());
        hook.Again();
    });
    analyze(form, wide_->Root());

    // Every 1000 processed records, and nowhere else: the last call posted waits still.
    const QString root = wide_->Root();
    QCOMPARE(statuses, (QStringList{progressText(root, 1000, WideAtFirstPoint), progressText(root, 2000, WideTotal),
                                    progressText(root, 3000, WideTotal), progressText(root, 4000, WideTotal)}));
    QCOMPARE(hook.Calls(), 4);
    QCOMPARE(form.tree().Count(), WideTotal);
    QCOMPARE(form.statusText()->text(), Ready);
    QVERIFY(form.Stopped());
    CHECK_SHOWS(form, form.tree().FirstTopLevel());
    QCOMPARE(cell(form, rowOf(form, QStringLiteral(".")), 1), QStringLiteral("4,500"));
}

void TMainFormTest::stopDuringAScan()
{
    OPEN_FORM(form);
    Tester treeTester(form.treeModel(), Tester::FailureReportingMode::QtTest);
    Tester listTester(form.listModel(), Tester::FailureReportingMode::QtTest);
    TProgressHook hook;
    hook.Arm([&] {
        QCOMPARE(form.listModel()->rowCount(), 0);
        form.stopAnalysisAction()->trigger();
        // Stop shows the top node at once, with the children found so far.
        QCOMPARE(form.statusText()->text(), Ready);
        CHECK_SHOWS(form, form.tree().FirstTopLevel());
        QCOMPARE(form.listModel()->rowCount(), WideFolders + 1);
    });
    analyze(form, wide_->Root());

    QCOMPARE(hook.Calls(), 1);
    QCOMPARE(form.tree().Count(), WideAtFirstPoint);
    QCOMPARE(form.statusText()->text(), Ready);
    QVERIFY(form.Stopped());
    QVERIFY(form.isVisible());
    // The figures cover what was found.
    const NodeId root = form.tree().FirstTopLevel();
    QCOMPARE(form.tree().Nodes(root), static_cast<std::uint64_t>(WideAtFirstPoint - 1));
    CHECK_SHOWS(form, root);
    QVERIFY(form.treeView()->isExpanded(form.treeModel()->index(0, 0)));
    QCOMPARE(form.treeModel()->rowCount(form.treeModel()->index(0, 0)), WideFolders);
}

void TMainFormTest::nestedAnalysisDuringAScan_data()
{
    QTest::addColumn<QString>("nested");
    QTest::newRow("another folder") << QStringLiteral("another");
    QTest::newRow("the same folder again") << QStringLiteral("reanalyze");
    QTest::newRow("another folder, ending by an error") << QStringLiteral("failing");
}

void TMainFormTest::nestedAnalysisDuringAScan()
{
    QFETCH(QString, nested);
    TTestTree other;
    QVERIFY(makeBasic(other));
    constexpr std::size_t FailAt = 3;

    OPEN_FORM(form);
    Tester treeTester(form.treeModel(), Tester::FailureReportingMode::QtTest);
    Tester listTester(form.listModel(), Tester::FailureReportingMode::QtTest);
    TModalCloser closer;
    TProgressHook hook;
    std::uint64_t generationInside = 0;
    std::size_t countAfterNested = 0;
    hook.Arm([&] {
        generationInside = form.tree().Generation();
        if (nested == QStringLiteral("reanalyze")) {
            form.reanalyzeAction()->trigger();
        } else {
            if (nested == QStringLiteral("failing"))
                const_cast<TNodeStore&>(form.tree()).FailAtRecordForTesting(FailAt);
            form.setFolderPicker([&other] { return other.Root(); });
            form.analyzeFolderAction()->trigger();
        }
        countAfterNested = form.tree().Count();
    });
    analyze(form, wide_->Root());
    const_cast<TNodeStore&>(form.tree()).FailAtRecordForTesting(SIZE_MAX);

    QCOMPARE(hook.Calls(), 1);
    // The outer scan ended without adding anything to the nested tree.
    QCOMPARE(form.tree().Count(), countAfterNested);
    QCOMPARE(form.tree().Generation(), generationInside + 1);
    QCOMPARE(form.statusText()->text(), Ready);
    QVERIFY(form.Stopped());
    const NodeId root = form.tree().FirstTopLevel();
    if (nested == QStringLiteral("another")) {
        QCOMPARE(form.tree().Count(), BasicTotal);
        QCOMPARE(form.RootFolder(), other.RootBytes());
        QCOMPARE(form.treeModel()->index(0, 0).data().toString(), other.Root());
        CHECK_SHOWS(form, root);
        QVERIFY(closer.seen.isEmpty());
    } else if (nested == QStringLiteral("reanalyze")) {
        QCOMPARE(form.tree().Count(), WideTotal);
        QCOMPARE(form.RootFolder(), wide_->RootBytes());
        CHECK_SHOWS(form, root);
        QVERIFY(closer.seen.isEmpty());
    } else {
        QCOMPARE(closer.seen.size(), 1);
        QCOMPARE(closer.seen[0].text, QStringLiteral("Out of memory."));
        QCOMPARE(form.tree().Count(), FailAt);
        QCOMPARE(form.treeModel()->index(0, 0).data().toString(), other.Root());
    }

    // The window goes on working normally.
    analyze(form, other.Root());
    QCOMPARE(form.tree().Count(), BasicTotal);
    CHECK_SHOWS(form, form.tree().FirstTopLevel());
}

void TMainFormTest::clicksDuringAScan()
{
    OPEN_FORM(form);
    Tester treeTester(form.treeModel(), Tester::FailureReportingMode::QtTest);
    Tester listTester(form.listModel(), Tester::FailureReportingMode::QtTest);
    TProgressHook hook;
    NodeId file = NoNode;
    hook.Arm([&] {
        QVERIFY(!form.Stopped());
        // The root row is there, its folders all found.
        QCOMPARE(form.treeModel()->rowCount(), 1);
        const QModelIndex root = form.treeModel()->index(0, 0);
        clickTreeAt(form, expandButton(form, root));
        QVERIFY(form.treeView()->isExpanded(root));
        QCOMPARE(form.treeModel()->rowCount(root), WideFolders);

        // A folder already listed shows its files.
        const QModelIndex listed = form.treeModel()->index(0, 0, root);
        clickTree(form, listed);
        CHECK_SHOWS(form, form.treeModel()->NodeAt(listed));
        QCOMPARE(form.listModel()->rowCount(), WideFiles + 1);

        // A folder not listed yet shows no children so far.
        const QModelIndex pending = form.treeModel()->index(WideFolders - 1, 0, root);
        clickTree(form, pending);
        CHECK_SHOWS(form, form.treeModel()->NodeAt(pending));
        QCOMPARE(form.listModel()->rowCount(), 1);
        QCOMPARE(cell(form, 0, 1), QStringLiteral("0"));

        // A double-click on a file row of the listed folder selects the file in the tree.
        clickTree(form, listed);
        const int row = form.listModel()->rowCount() - 1;
        file = rowNode(form, row);
        QVERIFY(!form.tree().IsFolder(file));
        doubleClickListRow(form, row);
        QCOMPARE(selectedTreeNode(form), file);
        CHECK_SHOWS(form, file);
        QVERIFY(!form.Stopped());
    });
    analyze(form, wide_->Root());

    QCOMPARE(hook.Calls(), 1);
    QCOMPARE(form.tree().Count(), WideTotal);
    QCOMPARE(form.statusText()->text(), Ready);
    // What the user selected during the scan stays selected.
    QCOMPARE(selectedTreeNode(form), file);
}

// A list shown during a scan keeps the figures its rows were made with, in
// its texts and in its order, however much the scan finds after it.
void TMainFormTest::detailsKeepTheirFiguresDuringAScan()
{
    TTestTree late;
    QVERIFY(makeLate(late));
    OPEN_FORM(form);
    Tester listTester(form.listModel(), Tester::FailureReportingMode::QtTest);
    clickHeader(form, 2);
    TProgressHook hook;
    QList<QStringList> shown;
    std::size_t foundThen = 0;
    hook.Arm([&] {
        if (hook.Calls() == 1) {
            clickTree(form, form.treeModel()->index(0, 0));
            CHECK_SHOWS(form, form.tree().FirstTopLevel());
            CHECK(checkShownOrder(form, 2));
            shown = texts(form);
            foundThen = form.tree().Count();
            hook.Again();
            return;
        }
        QVERIFY(form.tree().Count() > foundThen);
        form.listView()->viewport()->repaint();
        QCOMPARE(texts(form), shown);
        // A re-sort goes by the same figures: already in their order, nothing moves.
        clickHeader(form, 2);
        QCOMPARE(texts(form), shown);
        clickHeader(form, 1);
        CHECK(checkShownOrder(form, 1));
        QList<QStringList> now = texts(form), then = shown;
        std::sort(now.begin(), now.end());
        std::sort(then.begin(), then.end());
        QCOMPARE(now, then);
    });
    analyze(form, late.Root());

    QCOMPARE(hook.Calls(), 2);
    QCOMPARE(shown.size(), LateFolders + 1);
    // The scan went on changing the figures shown at the first point.
    QVERIFY(shown[0][2] != cell(form, rowOf(form, QStringLiteral(".")), 2));
}

// A folder whose files are found after the user expanded its parent gets
// its expand button, and a click on the button opens it.
void TMainFormTest::foldersFilledLaterGetAnExpandButton()
{
    TBranchSpy style;
    OPEN_FORM(form);
    form.treeView()->setStyle(&style);
    Tester treeTester(form.treeModel(), Tester::FailureReportingMode::QtTest);
    constexpr int Late = WideFolders - 100;
    TProgressHook hook;
    hook.Arm([&] {
        const QModelIndex root = form.treeModel()->index(0, 0);
        clickTreeAt(form, expandButton(form, root));
        QVERIFY(form.treeView()->isExpanded(root));
        QCOMPARE(form.treeModel()->rowCount(root), WideFolders);
        const QModelIndex late = form.treeModel()->index(Late, 0, root);
        QCOMPARE(form.tree().ChildCount(form.treeModel()->NodeAt(late)), std::size_t{0});
        QVERIFY(!style.ShowsButton(form.treeView(), late));
        QVERIFY(style.ShowsButton(form.treeView(), form.treeModel()->index(0, 0, root)));
        // Back to the top, so that the end of the scan expands the root again, which it is.
        form.treeView()->scrollToTop();
    });
    analyze(form, wide_->Root());
    QCOMPARE(hook.Calls(), 1);
    QCOMPARE(form.tree().Count(), WideTotal);

    const QModelIndex late = form.treeModel()->index(Late, 0, form.treeModel()->index(0, 0));
    QVERIFY(style.ShowsButton(form.treeView(), late));
    QVERIFY(!form.treeView()->isExpanded(late));
    clickTreeAt(form, expandButton(form, late));
    QVERIFY(form.treeView()->isExpanded(late));
    QCOMPARE(form.treeModel()->rowCount(late), WideFiles);
    const QModelIndex file = form.treeModel()->index(0, 0, late);
    QCOMPARE(file.data().toString(), QStringLiteral("file0"));
    QVERIFY(treeShowsInView(form, file));
}

// ---------------------------------------------------------------- sorting

void TMainFormTest::sortByColumn_data()
{
    QTest::addColumn<int>("column");
    QTest::newRow("Name") << 0;
    QTest::newRow("Nodes") << 1;
    QTest::newRow("Bytes") << 2;
    QTest::newRow("Compressability") << 3;
    QTest::newRow("Empty Nodes") << 4;
}

void TMainFormTest::sortByColumn()
{
    QFETCH(int, column);
    TTestTree t;
    QVERIFY(makeSizes(t));
    OPEN_FORM(form);
    Tester listTester(form.listModel(), Tester::FailureReportingMode::QtTest);
    analyze(form, t.Root());
    const QStringList unsorted = captions(form);

    clickHeader(form, column);
    QCOMPARE(form.SortColumn(), QString::fromUtf8(QTest::currentDataTag()));
    CHECK(checkOrder(form, column));
    const QStringList sorted = captions(form);
    QCOMPARE(sorted.size(), unsorted.size());
    // Same rows, and the row "." still stands for the node.
    QCOMPARE(QSet<QString>(sorted.begin(), sorted.end()), QSet<QString>(unsorted.begin(), unsorted.end()));
    CHECK_SHOWS(form, form.tree().FirstTopLevel());

    // No reversed order: the same header sorts the same way again.
    clickHeader(form, column);
    QCOMPARE(captions(form), sorted);
    QCOMPARE(form.SortColumn(), QString::fromUtf8(QTest::currentDataTag()));
}

void TMainFormTest::bytesOrderHoldsForLaterNodesAndScans()
{
    TTestTree t;
    QVERIFY(makeSizes(t));
    TTestTree other;
    QVERIFY(makeBasic(other));
    OPEN_FORM(form);
    analyze(form, t.Root());
    clickHeader(form, 2);
    QCOMPARE(form.SortColumn(), QStringLiteral("Bytes"));
    CHECK(checkBytesOrder(form));
    QCOMPARE(captions(form), (QStringList{QStringLiteral("."), QStringLiteral("huge.bin"), QStringLiteral("big"),
                                          QStringLiteral("mid"), QStringLiteral("small.bin"),
                                          QStringLiteral("zero.txt")}));

    // Another node shown later.
    clickTree(form, treeIndex(form, QStringLiteral("mid")));
    CHECK_SHOWS(form, nodeAt(form.tree(), QStringLiteral("mid")));
    CHECK(checkBytesOrder(form));
    QCOMPARE(captions(form).mid(0, 4), (QStringList{QStringLiteral("."), QStringLiteral("m2.bin"),
                                                    QStringLiteral("m1.bin"), QStringLiteral("sub")}));

    // The next scan of the same folder.
    QVERIFY(t.File(QStringLiteral("giant.bin"), 200000));
    form.reanalyzeAction()->trigger();
    QCOMPARE(form.SortColumn(), QStringLiteral("Bytes"));
    CHECK_SHOWS(form, form.tree().FirstTopLevel());
    CHECK(checkBytesOrder(form));
    QCOMPARE(captions(form).mid(0, 3),
             (QStringList{QStringLiteral("."), QStringLiteral("giant.bin"), QStringLiteral("huge.bin")}));

    // And a scan of another folder.
    analyze(form, other.Root());
    CHECK_SHOWS(form, form.tree().FirstTopLevel());
    CHECK(checkBytesOrder(form));
    QCOMPARE(captions(form).mid(0, 3),
             (QStringList{QStringLiteral("."), QStringLiteral("big.bin"), QStringLiteral("docs")}));
}

void TMainFormTest::nameOrderIsLocaleAwareAndCaseSensitive()
{
    TTestTree t;
    QVERIFY(t.IsValid());
    const QStringList names{QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("a"),
                            QStringLiteral("A"), QString::fromUtf8("\xc3\xa4"), QStringLiteral("z")};
    for (int i = 0; i < names.size(); ++i)
        QVERIFY(t.File(names[i], i + 1));
    OPEN_FORM(form);
    analyze(form, t.Root());
    clickHeader(form, 0);
    QCOMPARE(form.SortColumn(), QStringLiteral("Name"));

    const QCollator collator = systemCollator();
    QStringList expected = names;
    expected << QStringLiteral(".");
    std::sort(expected.begin(), expected.end(),
              [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    QCOMPARE(captions(form), expected);

    // Not the order of the bytes: there "ä" goes last and capitals first.
    QStringList bytewise = expected;
    std::sort(bytewise.begin(), bytewise.end(),
              [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
    QVERIFY(bytewise != expected);
    const QStringList shown = captions(form);
    QVERIFY(shown.indexOf(QString::fromUtf8("\xc3\xa4")) < shown.indexOf(QStringLiteral("b")));
    // Case counts: each capital has a place of its own.
    const int lowerFirst = collator.compare(QStringLiteral("b"), QStringLiteral("B"));
    QVERIFY(lowerFirst != 0);
    QCOMPARE(shown.indexOf(QStringLiteral("B")), shown.indexOf(QStringLiteral("b")) + (lowerFirst < 0 ? 1 : -1));
}

void TMainFormTest::headerClickOnAnEmptyList()
{
    OPEN_FORM(form);
    clickHeader(form, 1);
    QCOMPARE(form.SortColumn(), QStringLiteral("Nodes"));
    QCOMPARE(form.listModel()->rowCount(), 0);
    QCOMPARE(form.treeModel()->rowCount(), 0);
    QVERIFY(form.pathEdit()->text().isEmpty());
    QCOMPARE(form.statusText()->text(), Ready);
    QCOMPARE(form.tree().Count(), std::size_t{0});

    // The key holds for what is shown next.
    TTestTree t;
    QVERIFY(makeSizes(t));
    analyze(form, t.Root());
    CHECK(checkOrder(form, 1));
    QCOMPARE(captions(form).mid(0, 2), (QStringList{QStringLiteral("."), QStringLiteral("mid")}));
}

// Each header click re-sorts the list as it stands, stably, and each fill
// sorts the rows as made, stably; "." takes part like any row. The list's
// order is the headless report's.
void TMainFormTest::sortsAreStableAndAgreeWithTheReport()
{
    TTestTree t;
    QVERIFY(makeTies(t));
    OPEN_FORM(form);
    Tester listTester(form.listModel(), Tester::FailureReportingMode::QtTest);
    analyze(form, t.Root());
    const NodeId root = form.tree().FirstTopLevel();
    const QStringList made = captions(form);
    QCOMPARE(made.size(), 45);
    QCOMPARE(made, reportOrder(form, root, kelvast::TSortKey::None));

    // Clicks one after another: ties keep the order the click before left.
    for (const int column : {0, 2, 1, 3, 4, 2, 0, 1}) {
        const QStringList before = captions(form);
        clickHeader(form, column);
        QCOMPARE(form.SortColumn(), columnCaption(column));
        QCOMPARE(captions(form), stablySorted(form, root, before, column));
    }
    // Fills: ties keep the order the rows were made in.
    for (int column = 0; column < 5; ++column) {
        clickHeader(form, column);
        clickTree(form, form.treeModel()->index(0, 0));
        CHECK_SHOWS(form, root);
        const QStringList filled = captions(form);
        QCOMPARE(filled, stablySorted(form, root, made, column));
        QCOMPARE(filled, reportOrder(form, root, kelvast::SortKeyForColumn(columnCaption(column).toStdString())));
        if (column == 0 || column == 3)
            QVERIFY2(filled.indexOf(QStringLiteral(".")) > 0, qPrintable(columnCaption(column)));
    }
}

// ---------------------------------------------------------------- navigation

void TMainFormTest::treeClick_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("docsSelected");  // before the click, while the list shows the root
    QTest::addColumn<bool>("showsDocs");
    QTest::newRow("on a node") << QStringLiteral("node") << false << true;
    QTest::newRow("double-click on a node") << QStringLiteral("double") << false << true;
    QTest::newRow("on an expand button, a node selected") << QStringLiteral("button") << true << true;
    QTest::newRow("on an expand button, nothing selected") << QStringLiteral("button") << false << false;
    QTest::newRow("on empty space, a node selected") << QStringLiteral("empty") << true << true;
    QTest::newRow("on empty space, nothing selected") << QStringLiteral("empty") << false << false;
}

void TMainFormTest::treeClick()
{
    QFETCH(QString, where);
    QFETCH(bool, docsSelected);
    QFETCH(bool, showsDocs);
    TTestTree t;
    QVERIFY(makeBasic(t));
    OPEN_FORM(form);
    analyze(form, t.Root());
    const NodeId root = form.tree().FirstTopLevel();
    const NodeId docs = nodeAt(form.tree(), QStringLiteral("docs"));
    const QModelIndex docsIndex = form.treeModel()->IndexOf(docs);
    if (docsSelected) {
        clickTree(form, docsIndex);
        form.stopAnalysisAction()->trigger();
        QCOMPARE(selectedTreeNode(form), docs);
    }
    CHECK_SHOWS(form, root);

    TShowCounter shown(form);
    const bool wasExpanded = form.treeView()->isExpanded(docsIndex);
    if (where == QStringLiteral("node")) {
        clickTree(form, docsIndex);
    } else if (where == QStringLiteral("double")) {
        QTest::mouseDClick(form.treeView()->viewport(), Qt::LeftButton, {}, treePoint(form, docsIndex));
    } else if (where == QStringLiteral("button")) {
        clickTreeAt(form, expandButton(form, docsIndex));
        QCOMPARE(form.treeView()->isExpanded(docsIndex), !wasExpanded);
    } else {
        const QPoint empty = emptySpace(form.treeView());
        QVERIFY(!form.treeView()->indexAt(empty).isValid());
        clickTreeAt(form, empty);
    }

    if (showsDocs) {
        CHECK_SHOWS(form, docs);
        QCOMPARE(shown.count, 1);  // once, also for a double-click
        QCOMPARE(selectedTreeNode(form), docs);
    } else {
        CHECK_SHOWS(form, root);
        QCOMPARE(shown.count, 0);
        QVERIFY(form.treeView()->selectionModel()->selectedIndexes().isEmpty());
    }
}

void TMainFormTest::keyboardMoveShowsNothing()
{
    TTestTree t;
    QVERIFY(makeBasic(t));
    OPEN_FORM(form);
    analyze(form, t.Root());
    const NodeId docs = nodeAt(form.tree(), QStringLiteral("docs"));
    const QModelIndex docsIndex = form.treeModel()->IndexOf(docs);
    clickTree(form, docsIndex);
    CHECK_SHOWS(form, docs);

    TShowCounter shown(form);
    form.treeView()->setFocus();
    QTest::keyClick(form.treeView(), Qt::Key_Down);
    QVERIFY(form.treeView()->currentIndex() != docsIndex);
    QVERIFY(form.treeView()->currentIndex().isValid());
    QVERIFY(selectedTreeNode(form) != docs);
    QTest::keyClick(form.treeView(), Qt::Key_Home);
    QCOMPARE(selectedTreeNode(form), form.tree().FirstTopLevel());
    // Selecting from the program does not show either.
    form.treeView()->setCurrentIndex(docsIndex);
    QCOMPARE(shown.count, 0);
    CHECK_SHOWS(form, docs);
}

void TMainFormTest::listDoubleClickOnARow()
{
    OPEN_FORM(form);
    analyze(form, nav_->Root());
    const TNodeStore& tree = form.tree();
    const NodeId root = tree.FirstTopLevel();

    // The last folder under the root lies below what the tree shows.
    NodeId last = NoNode;
    for (NodeId c = tree.FirstChild(root); c != NoNode; c = tree.NextSibling(c))
        if (tree.IsFolder(c))
            last = c;
    const QModelIndex lastIndex = form.treeModel()->IndexOf(last);
    QVERIFY(!treeShowsInView(form, lastIndex));
    doubleClickListRow(form, rowOf(form, decode(tree.Name(last))));
    QCOMPARE(selectedTreeNode(form), last);
    QCOMPARE(form.treeView()->currentIndex(), lastIndex);
    QVERIFY(treeShowsInView(form, lastIndex));
    CHECK_SHOWS(form, last);

    // Down two levels the tree has not fetched yet: it opens its way to the node.
    form.treeView()->scrollToTop();
    form.stopAnalysisAction()->trigger();
    CHECK_SHOWS(form, root);
    const NodeId docs = nodeAt(tree, QStringLiteral("docs"));
    const NodeId inner = nodeAt(tree, QStringLiteral("docs/inner"));
    doubleClickListRow(form, rowOf(form, QStringLiteral("docs")));
    CHECK_SHOWS(form, docs);
    doubleClickListRow(form, rowOf(form, QStringLiteral("inner")));
    CHECK_SHOWS(form, inner);
    QCOMPARE(selectedTreeNode(form), inner);
    QVERIFY(form.treeView()->isExpanded(form.treeModel()->IndexOf(docs)));
    QVERIFY(treeShowsInView(form, form.treeModel()->IndexOf(inner)));
}

void TMainFormTest::listDoubleClickOnDotOrWithoutSelection()
{
    OPEN_FORM(form);
    analyze(form, nav_->Root());
    const NodeId docs = nodeAt(form.tree(), QStringLiteral("docs"));
    clickTree(form, form.treeModel()->IndexOf(docs));
    CHECK_SHOWS(form, docs);

    // "." shows the same node again.
    TShowCounter shown(form);
    doubleClickListRow(form, rowOf(form, QStringLiteral(".")));
    QCOMPARE(shown.count, 1);
    CHECK_SHOWS(form, docs);
    QCOMPARE(selectedTreeNode(form), docs);

    // With no row selected a double-click, here on empty space, does nothing.
    QVERIFY(form.listView()->selectionModel()->selectedRows().isEmpty());
    const QPoint empty = emptySpace(form.listView());
    QVERIFY(!form.listView()->indexAt(empty).isValid());
    QTest::mouseDClick(form.listView()->viewport(), Qt::LeftButton, {}, empty);
    QCOMPARE(shown.count, 1);
    CHECK_SHOWS(form, docs);
    QCOMPARE(selectedTreeNode(form), docs);

}

void TMainFormTest::fileDetails()
{
    TTestTree t;
    QVERIFY(makeBasic(t));
    OPEN_FORM(form);
    analyze(form, t.Root());
    doubleClickListRow(form, rowOf(form, QStringLiteral("docs")));
    doubleClickListRow(form, rowOf(form, QStringLiteral("b.txt")));
    const NodeId file = nodeAt(form.tree(), QStringLiteral("docs/b.txt"));
    QCOMPARE(selectedTreeNode(form), file);
    QCOMPARE(form.pathEdit()->text(), t.Path(QStringLiteral("docs/b.txt")));
    QCOMPARE(captions(form), QStringList{QStringLiteral(".")});
    QStringList figures;
    for (int c = 1; c <= 4; ++c)
        figures << cell(form, 0, c);
    QCOMPARE(figures,
             (QStringList{QStringLiteral("0"), QStringLiteral("2,500"), QStringLiteral("0"), QStringLiteral("0")}));

    // A tree click on the file shows the same.
    form.stopAnalysisAction()->trigger();
    clickTree(form, form.treeModel()->IndexOf(file));
    CHECK_SHOWS(form, file);
}

// Byte totals past 2^53, where doubles would round two of them together.
void TMainFormTest::wholeFiguresShowAndSortExactly()
{
    TNodeStore store;
    const NodeId root = store.Add(NoNode, "R", 0, true);
    constexpr std::uint64_t Big = std::uint64_t{1} << 53;
    store.Add(root, "even", Big, false);
    store.Add(root, "odd", Big + 1, false);
    kelvast::TDetailsModel model(store, QIcon(), QIcon());
    Tester tester(&model, Tester::FailureReportingMode::QtTest);
    model.SetSeparators(QStringLiteral(","), QStringLiteral("."));
    model.SetRows(kelvast::DetailRows(store, root),
                  kelvast::DetailOrder(kelvast::TSortKey::Bytes, kelvast::CaptionsBy({})));
    QStringList shown;
    for (int r = 0; r < model.rowCount(); ++r)
        shown << model.index(r, 0).data().toString() + QLatin1Char(' ') + model.index(r, 2).data().toString();
    QCOMPARE(shown, (QStringList{QStringLiteral(". 18,014,398,509,481,985"), QStringLiteral("odd 9,007,199,254,740,993"),
                                 QStringLiteral("even 9,007,199,254,740,992")}));
}

// The figures take the thousands separator of the C library's locale, read
// afresh for each fill: none under C, where Qt's C locale has commas.
void TMainFormTest::figuresTakeTheCLibrarysSeparator()
{
    TTestTree t;
    QVERIFY(makeBasic(t));
    OPEN_FORM(form);
    analyze(form, t.Root());
    const auto restore = qScopeGuard([] { qputenv("LC_ALL", "en_US.UTF-8"); });
    const std::pair<const char*, const char*> cases[] = {
        {"de_DE.UTF-8", "1.238.067"}, {"C", "1238067"}, {"C.UTF-8", "1238067"}, {"en_US.UTF-8", "1,238,067"}};
    for (const auto& [locale, total] : cases) {
        qputenv("LC_ALL", locale);
        clickTree(form, treeIndex(form, QStringLiteral("docs")));
        clickTree(form, form.treeModel()->index(0, 0));
        CHECK_SHOWS(form, form.tree().FirstTopLevel());
        QCOMPARE(cell(form, rowOf(form, QStringLiteral(".")), 2), QString::fromLatin1(total));
    }
}

void TMainFormTest::inPlaceEdit_data()
{
    QTest::addColumn<bool>("byKey");
    QTest::newRow("a click on the selected row") << false;
    QTest::newRow("the edit key") << true;
}

void TMainFormTest::inPlaceEdit()
{
    QFETCH(bool, byKey);
    TTestTree t;
    QVERIFY(makeSizes(t));
    OPEN_FORM(form);
    Tester listTester(form.listModel(), Tester::FailureReportingMode::QtTest);
    analyze(form, t.Root());
    const QStringList before = captions(form);
    const int row = rowOf(form, QStringLiteral("zero.txt"));
    const NodeId node = rowNode(form, row);
    QStringList figuresBefore;
    for (int c = 1; c <= 4; ++c)
        figuresBefore << cell(form, row, c);

    const QPoint at = listPoint(form, row);
    QTest::mouseClick(form.listView()->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(form.listView()->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(form.listView()->selectionModel()->selectedRows().first().row(), row);
    if (byKey)
        QTest::keyClick(form.listView(), Qt::Key_F2);
    else
        QTest::mouseClick(form.listView()->viewport(), Qt::LeftButton, {}, at);
    QLineEdit* editor = nullptr;
    QTRY_VERIFY((editor = form.listView()->viewport()->findChild<QLineEdit*>()) && editor->isVisible());
    QCOMPARE(editor->text(), QStringLiteral("zero.txt"));
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("aardvark"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(!form.listView()->viewport()->findChild<QLineEdit*>());

    // Only that caption changed: not its figures, not the tree, not the record.
    QStringList after = before;
    after[row] = QStringLiteral("aardvark");
    QCOMPARE(captions(form), after);
    QCOMPARE(rowNode(form, row), node);
    for (int c = 1; c <= 4; ++c)
        QCOMPARE(cell(form, row, c), figuresBefore[c - 1]);
    QCOMPARE(form.treeModel()->IndexOf(node).data().toString(), QStringLiteral("zero.txt"));
    QCOMPARE(decode(form.tree().Name(node)), QStringLiteral("zero.txt"));

    // A sort by name goes by the edited caption.
    clickHeader(form, 0);
    CHECK(checkOrder(form, 0));
    QCOMPARE(captions(form).mid(0, 2), (QStringList{QStringLiteral("."), QStringLiteral("aardvark")}));
    QCOMPARE(rowNode(form, 1), node);

    // The next display of the node's details drops the edit.
    form.stopAnalysisAction()->trigger();
    QVERIFY(captions(form).contains(QStringLiteral("zero.txt")));
    QVERIFY(!captions(form).contains(QStringLiteral("aardvark")));
}

// ---------------------------------------------------------------- commands and errors

void TMainFormTest::aboutBox()
{
    OPEN_FORM(form);
    TModalCloser closer;
    CHECK(clickMenuItem(form, "Help1", form.aboutAction()));
    QCOMPARE(closer.seen.size(), 1);
    const auto& box = closer.seen[0];
    QCOMPARE(box.title, QStringLiteral("Information"));
    QCOMPARE(box.icon, QMessageBox::Information);
    QCOMPARE(box.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
    const QStringList lines = box.text.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].startsWith(QStringLiteral("Kelvast 0.1 ")), qPrintable(lines[0]));
    QVERIFY2(lines[1].startsWith(QStringLiteral("E-mail: ")) && lines[1].size() > 8, qPrintable(lines[1]));
    QCOMPARE(form.statusText()->text(), Ready);
}

void TMainFormTest::developersPage()
{
    OPEN_FORM(form);
    TUrlCatcher catcher;
    CHECK(clickMenuItem(form, "Help1", form.gotoWebPageAction()));
    QCOMPARE(catcher.opened, QList<QUrl>{QUrl(QString::fromLatin1(kelvast::DevelopersPage))});
    QCOMPARE(catcher.opened[0].scheme(), QStringLiteral("https"));
}

void TMainFormTest::errorReport_data()
{
    QTest::addColumn<bool>("wide");
    QTest::addColumn<int>("failAt");
    QTest::newRow("before any progress point") << false << 5;
    QTest::newRow("after a progress point") << true << 4000;
}

void TMainFormTest::errorReport()
{
    QFETCH(bool, wide);
    QFETCH(int, failAt);
    TTestTree basic;
    QVERIFY(makeBasic(basic));
    const QString root = wide ? wide_->Root() : basic.Root();
    const std::size_t total = wide ? WideTotal : BasicTotal;
    const QString lastStatus = wide ? progressText(root, 1000, WideAtFirstPoint)
                                    : QStringLiteral("Analyzing folder ") + root + QStringLiteral(" ...");

    OPEN_FORM(form);
    Tester treeTester(form.treeModel(), Tester::FailureReportingMode::QtTest);
    auto& store = const_cast<TNodeStore&>(form.tree());
    store.FailAtRecordForTesting(static_cast<std::size_t>(failAt));
    TModalCloser closer;
    analyze(form, root);
    store.FailAtRecordForTesting(SIZE_MAX);

    QCOMPARE(closer.seen.size(), 1);
    QCOMPARE(closer.seen[0].title, QStringLiteral("Kelvast"));
    QCOMPARE(closer.seen[0].text, QStringLiteral("Out of memory."));
    QCOMPARE(closer.seen[0].icon, QMessageBox::Critical);
    QCOMPARE(closer.seen[0].buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
    // The scan left things as they were when the error came.
    QCOMPARE(form.statusText()->text(), lastStatus);
    QVERIFY(!form.Stopped());
    QCOMPARE(form.tree().Count(), static_cast<std::size_t>(failAt));
    QVERIFY(form.pathEdit()->text().isEmpty());
    QCOMPARE(form.listModel()->rowCount(), 0);
    // The tree shows the nodes found so far.
    QCOMPARE(form.treeModel()->rowCount(), 1);
    const QModelIndex top = form.treeModel()->index(0, 0);
    QCOMPARE(top.data().toString(), root);
    form.treeView()->expand(top);
    QCOMPARE(form.treeModel()->rowCount(top), static_cast<int>(form.tree().ChildCount(form.tree().FirstTopLevel())));
    QVERIFY(form.treeModel()->rowCount(top) > 0);

    // And the next analysis runs normally.
    form.reanalyzeAction()->trigger();
    QCOMPARE(closer.seen.size(), 1);
    QCOMPARE(form.tree().Count(), total);
    QCOMPARE(form.statusText()->text(), Ready);
    QVERIFY(form.Stopped());
    CHECK_SHOWS(form, form.tree().FirstTopLevel());
}

void TMainFormTest::errorReportText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("text");
    QTest::newRow("letter") << QStringLiteral("Out of memory") << QStringLiteral("Out of memory.");
    QTest::newRow("digit") << QStringLiteral("Error 7") << QStringLiteral("Error 7.");
    QTest::newRow("slash, just after the full stop") << QStringLiteral("at /") << QStringLiteral("at /.");
    QTest::newRow("full stop") << QStringLiteral("Disk full.") << QStringLiteral("Disk full.");
    QTest::newRow("hyphen, just before the full stop") << QStringLiteral("a -") << QStringLiteral("a -");
    QTest::newRow("exclamation mark") << QStringLiteral("Gone!") << QStringLiteral("Gone!");
    QTest::newRow("parenthesis") << QStringLiteral("(x)") << QStringLiteral("(x)");
    QTest::newRow("empty") << QString() << QString();
}

void TMainFormTest::errorReportText()
{
    QFETCH(QString, message);
    QFETCH(QString, text);
    QCOMPARE(kelvast::ErrorReportText(message), text);
}

void TMainFormTest::errorEscapingAnEventHandler()
{
    OPEN_FORM(form);
    TModalCloser closer;
    QTimer::singleShot(0, &form, [] { throw std::runtime_error("The disk went away"); });
    QTRY_COMPARE(closer.seen.size(), 1);
    QCOMPARE(closer.seen[0].title, QStringLiteral("Kelvast"));
    QCOMPARE(closer.seen[0].text, QStringLiteral("The disk went away."));
    QCOMPARE(closer.seen[0].icon, QMessageBox::Critical);

    // The program carries on.
    TTestTree t;
    QVERIFY(makeBasic(t));
    analyze(form, t.Root());
    QCOMPARE(form.tree().Count(), BasicTotal);
    QCOMPARE(closer.seen.size(), 1);
}

void TMainFormTest::modelsAfterAScan()
{
    OPEN_FORM(form);
    analyze(form, nav_->Root());
    Tester treeTester(form.treeModel(), Tester::FailureReportingMode::QtTest);
    Tester listTester(form.listModel(), Tester::FailureReportingMode::QtTest);
    clickTree(form, treeIndex(form, QStringLiteral("docs")));
    clickHeader(form, 2);
    doubleClickListRow(form, rowOf(form, QStringLiteral("inner")));
    clickHeader(form, 0);
    form.treeView()->expandAll();
    form.reanalyzeAction()->trigger();
    CHECK_SHOWS(form, form.tree().FirstTopLevel());
    QCOMPARE(form.treeModel()->rowCount(form.treeModel()->index(0, 0)), NavFolders + 2);
}

void TMainFormTest::exitDuringAScan()
{
    OPEN_FORM(form);
    TProgressHook hook;
    QString status;
    // Analyze Folder... from the running message loop, as the menu starts it;
    // Exit at the first progress point should end the scan and then the loop.
    QTimer::singleShot(0, &form, [&] {
        hook.Arm([&] {
            status = form.statusText()->text();
            form.exitAction()->trigger();
        });
        analyze(form, wide_->Root());
    });
    QTimer hang;  // only against a loop that never ends
    hang.setSingleShot(true);
    connect(&hang, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    hang.start(120000);
    QCOMPARE(QApplication::exec(), 0);

    QCOMPARE(hook.Calls(), 1);
    QCOMPARE(status, progressText(wide_->Root(), 1000, WideAtFirstPoint));
    // The scan ended at the progress point where Exit was taken.
    QCOMPARE(form.tree().Count(), WideAtFirstPoint);
    QVERIFY(form.tree().Count() < WideTotal);
    QCOMPARE(form.statusText()->text(), Ready);
    QVERIFY(form.Stopped());
    QVERIFY(!form.isVisible());
}

int main(int argc, char** argv)
{
    // The window reads QLocale::system(), which Qt builds from LC_ALL /
    // LC_NUMERIC / LANG itself on Unix (QLocale::setDefault would leave it as
    // it is), and the C library's locale, which the test locales made at
    // build time provide. The test registration sets the same.
    qputenv("LC_ALL", "en_US.UTF-8");
    qputenv("LANG", "en_US.UTF-8");
    qputenv("LOCPATH", KELVAST_TEST_LOCALES);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program's own application object, so that errors escaping handlers
    // take the real report path.
    kelvast::TApplication app(argc, argv);
    TMainFormTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "MainFormTest.moc"
