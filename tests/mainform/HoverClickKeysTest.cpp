// What the pointer and the keys find in the window beyond its laid-out
// behaviour: tooltips of cells cut by the list's edge and of the column
// headers, right-clicks that leave the selection alone, access keys, the
// File Types window's Esc and place, and the treemap's tooltip of a deep
// entry.

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QToolTip>
#include <fstream>

#include "FormTest.h"
#include "analysis/Treemap.h"
#include "mainform/FileTypesWindow.h"
#include "mainform/TreemapView.h"
#include "mainform/ListingMenu.h"
#include "analysis/NcduImport.h"

namespace kelvast::test {
namespace {

void importer(TNodeStore& tree, const std::string& file, const TListingOptions& options, TScanObserver& observer)
{
    ImportNcdu(tree, file, options, nullptr, &observer);
}

QString bytesHeaderTip(const TMainForm& f)
{
    return f.listModel()->headerData(2, Qt::Horizontal, Qt::ToolTipRole).toString();
}

const QString BytesMeaning =
    QStringLiteral("Its own size plus the sizes of all its descendants; symbolic links are not followed");

}  // namespace

class THoverClickKeysTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void cellsCutByTheEdgeShowTheirText();
    void headersSayWhatTheFiguresMean();
    void bytesHeaderSaysHowTheShownTreeWasCounted();
    void rightClickKeepsTheSelection();
    void accessKeysAreUniqueInEachMenu();
    void fileTypesWindowGoesBesideTheWindow();
    void escClosesTheFileTypesWindow();
    void treemapTipOfADeepEntryStaysSmall();

};

void THoverClickKeysTest::initTestCase()
{
    CHECK(checkTestLocale());
}

void THoverClickKeysTest::cellsCutByTheEdgeShowTheirText()
{
    // Many one-byte files: a Compressability of eight figures.
    TTestTree t;
    bool ok = t.IsValid();
    for (int i = 0; ok && i < 60; ++i)
        ok = t.File(QStringLiteral("many/f%1").arg(i), 1);
    QVERIFY(ok && t.File(QStringLiteral("s"), 3));
    OPEN_FORM(form);
    analyze(form, t.Root());
    TDetailsListView* list = form.listView();
    QCOMPARE(list->horizontalScrollBar()->value(), 0);

    struct Case {
        const char* row;
        int column;
        bool wholeInSight;  // at the window's first size
    };
    const int many = rowOf(form, QStringLiteral("many"));
    const QString manyFigure = cell(form, many, 3);
    QCOMPARE(manyFigure, QStringLiteral("60,000,000"));
    for (const Case c : {Case{"many", 3, false}, Case{"many", 1, true},
                         Case{"s", 0, true}, Case{"s", 2, true}}) {
        const QModelIndex index = form.listModel()->index(rowOf(form, QString::fromLatin1(c.row)), c.column);
        const QRect rect = list->visualRect(index);
        const QRect inSight = rect.intersected(list->viewport()->rect());
        QVERIFY2(!inSight.isEmpty(), c.row);
        // The text is right-aligned: its end lies past the edge when the cell does.
        QCOMPARE(rect.right() <= list->viewport()->rect().right(), c.wholeInSight);
        const QString tip = toolTipAt(list, QPoint(inSight.left() + 2, inSight.center().y()));
        if (c.wholeInSight)
            QVERIFY2(tip.isEmpty(), qPrintable(tip));
        else
            QVERIFY2(tip.contains(index.data().toString()), qPrintable(tip));
    }
    // Scrolled to the right, the figure comes into sight and loses its
    // tooltip, and the name, scrolled out to the left, is cut on that side.
    list->horizontalScrollBar()->setValue(list->horizontalScrollBar()->maximum());
    const QRect scrolled = list->visualRect(form.listModel()->index(many, 3));
    QVERIFY(list->viewport()->rect().contains(scrolled));
    QCOMPARE(toolTipAt(list, scrolled.center()), QString());
    const QRect name = list->visualRect(form.listModel()->index(many, 0));
    QVERIFY(name.left() < 0 && name.right() > 2);
    QVERIFY(toolTipAt(list, QPoint(1, name.center().y())).contains(QStringLiteral("many")));
    // A row half below the bottom edge is cut too.
    list->horizontalScrollBar()->setValue(0);
    const QRect sRow = list->visualRect(form.listModel()->index(rowOf(form, QStringLiteral("s")), 1));
    list->setFixedHeight(list->height() - list->viewport()->height() + sRow.top() + sRow.height() / 2);
    QTRY_COMPARE(list->viewport()->height(), sRow.top() + sRow.height() / 2);
    QCOMPARE(toolTipAt(list, QPoint(sRow.center().x(), sRow.top() + 2)),
             QStringLiteral("<p style='white-space:pre'>%1</p>").arg(cell(form, rowOf(form, QStringLiteral("s")), 1)));
    QToolTip::hideText();
}

void THoverClickKeysTest::headersSayWhatTheFiguresMean()
{
    OPEN_FORM(form);
    TDetailsModel* model = form.listModel();
    form.shareOfParentAction()->setChecked(true);
    model->SetChangeShown(true);
    struct Case {
        const char* caption;
        QString tip;
    };
    const Case cases[] = {
        {"Name", QStringLiteral("The entry's name; the row \".\" stands for the node shown")},
        {"Nodes", QStringLiteral("The number of descendants: files and folders at any depth below it")},
        {"Bytes", BytesMeaning},
        {"Compressability", QStringLiteral("Nodes \u00d7 Nodes \u00f7 Bytes \u00d7 1,000,000 when Bytes is at least 1, "
                                           "else 0: high for folders full of small entries")},
        {"Empty Nodes", QStringLiteral("The number of descendants that hold no bytes at all")},
        {"Share of Parent", QStringLiteral("The row's part of the Bytes of the node shown")},
        {"Change", QStringLiteral("Bytes now minus Bytes in the saved scan; \"new\" for an entry the saved scan "
                                  "does not have")},
    };
    QCOMPARE(model->columnCount(), static_cast<int>(std::size(cases)));
    for (int c = 0; c < model->columnCount(); ++c) {
        // The captions stay as they are.
        QCOMPARE(model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QString::fromLatin1(cases[c].caption));
        QCOMPARE(model->headerData(c, Qt::Horizontal, Qt::ToolTipRole).toString(), cases[c].tip);
    }
    // The header shows it under the pointer.
    QHeaderView* header = form.listView()->header();
    const QPoint at(header->sectionViewportPosition(1) + 5, header->height() / 2);
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, at, header->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(header->viewport(), &help);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), cases[1].tip);
    QToolTip::hideText();
}

void THoverClickKeysTest::bytesHeaderSaysHowTheShownTreeWasCounted()
{
    TTestTree t;
    QVERIFY(makeBasic(t));
    const std::string saved = QFile::encodeName(t.Path(QStringLiteral("saved.json"))).toStdString();
    std::ofstream(saved, std::ios::binary)
        << "[1,2,{\"progname\":\"ncdu\"},[{\"name\":\"/srv\",\"asize\":1,\"dsize\":4096}]]";
    const std::string bad = QFile::encodeName(t.Path(QStringLiteral("bad.json"))).toStdString();
    std::ofstream(bad, std::ios::binary) << "[1,2,{},[{\"name\":\"r\"},{\"name\":\"x\",\"asize\":-1}]]";
    OPEN_FORM(form);
    form.setScanImporter(importer);
    TListingMenu* menu = form.listingMenu();
    const QString apparent =
        BytesMeaning + QStringLiteral("\nCounted as apparent sizes, a file of several hard links once per name");
    const QString diskOnce = BytesMeaning + QStringLiteral(
        "\nCounted as disk usage (the blocks allocated), a file of several hard links once");
    const QString diskPerName = BytesMeaning + QStringLiteral(
        "\nCounted as disk usage (the blocks allocated), a file of several hard links once per name");
    // Before any tree, the meaning alone.
    QCOMPARE(bytesHeaderTip(form), BytesMeaning);

    analyze(form, t.Root());
    QCOMPARE(bytesHeaderTip(form), apparent);
    // The menu's items count from the next analysis on: the tree shown stays as it was counted.
    menu->diskUsageAction()->trigger();
    menu->linksOnceAction()->trigger();
    QCOMPARE(bytesHeaderTip(form), apparent);
    form.reanalyzeAction()->trigger();
    QCOMPARE(bytesHeaderTip(form), diskOnce);
    // A saved scan, as it was read; one that is not sound changes nothing.
    menu->linksOnceAction()->trigger();
    form.importScan(saved);
    QCOMPARE(form.tree().Bytes(form.tree().FirstTopLevel()), 4096u);
    QCOMPARE(bytesHeaderTip(form), diskPerName);
    menu->diskUsageAction()->trigger();
    QVERIFY_THROWS_EXCEPTION(TImportError, form.importScan(bad));
    QCOMPARE(bytesHeaderTip(form), diskPerName);
    form.importScan(saved);
    QCOMPARE(bytesHeaderTip(form), apparent);
}

void THoverClickKeysTest::rightClickKeepsTheSelection()
{
    TTestTree t;
    QVERIFY(makeBasic(t));
    OPEN_FORM(form);
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    analyze(form, t.Root());
    QMenu* menu = form.contextMenu();
    // A real right-click, then Copy Path from the menu it opens.
    auto copyPathAt = [&](QAbstractItemView* view, QPoint at) {
        QGuiApplication::clipboard()->clear();
        QTest::mouseClick(view->viewport(), Qt::RightButton, {}, at);
        if (!QTest::qWaitFor([&] { return menu->isVisible(); }))
            return QStringLiteral("(no menu)");
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(form.copyPathAction()).center());
        if (!QTest::qWaitFor([&] { return !menu->isVisible(); }))
            return QStringLiteral("(the menu stayed)");
        return QGuiApplication::clipboard()->text();
    };

    // The tree: docs selected and shown; a right-click on the root acts on
    // the root, and docs stays selected and current.
    const QModelIndex docs = treeIndex(form, QStringLiteral("docs"));
    clickTree(form, docs);
    CHECK_SHOWS(form, nodeAt(form.tree(), QStringLiteral("docs")));
    QCOMPARE(copyPathAt(form.treeView(), treePoint(form, treeIndex(form, QString()))), t.Root());
    QCOMPARE(selectedTreeNode(form), nodeAt(form.tree(), QStringLiteral("docs")));
    QCOMPARE(form.treeView()->currentIndex(), docs);
    // So a click on empty space shows docs again, not the right-clicked node.
    form.ShowNodeDetails(form.tree().FirstTopLevel());
    clickTreeAt(form, QPoint(form.treeView()->viewport()->width() - 3, form.treeView()->viewport()->height() - 3));
    CHECK_SHOWS(form, nodeAt(form.tree(), QStringLiteral("docs")));

    // The list: a.txt selected; a right-click on b.txt acts on b.txt, and
    // Enter still steps into a.txt.
    const int a = rowOf(form, QStringLiteral("a.txt"));
    QTest::mouseClick(form.listView()->viewport(), Qt::LeftButton, {}, listPoint(form, a));
    const QModelIndex current = form.listView()->currentIndex();
    QCOMPARE(current.row(), a);
    QCOMPARE(copyPathAt(form.listView(), listPoint(form, rowOf(form, QStringLiteral("b.txt")))),
             t.Path(QStringLiteral("docs/b.txt")));
    QCOMPARE(form.listView()->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(form.listView()->selectionModel()->selectedRows().first().row(), a);
    QCOMPARE(form.listView()->currentIndex(), current);
    QTest::keyClick(form.listView(), Qt::Key_Return);
    CHECK_SHOWS(form, nodeAt(form.tree(), QStringLiteral("docs/a.txt")));
}

void THoverClickKeysTest::accessKeysAreUniqueInEachMenu()
{
    OPEN_FORM(form);
    QList<QMenu*> menus{form.contextMenu()};
    QStringList bar;
    for (QAction* top : form.menuBar()->actions()) {
        bar << top->text();
        menus << top->menu();
    }
    // The menu bar itself, then each menu: every item has a key of its own.
    QStringList captions = bar;
    for (int m = -1; m < menus.size(); ++m) {
        if (m >= 0) {
            captions.clear();
            for (QAction* a : menus[m]->actions())
                if (!a->isSeparator())
                    captions << a->text();
        }
        QMap<QChar, QString> keys;
        for (const QString& caption : captions) {
            const qsizetype amp = caption.indexOf(QLatin1Char('&'));
            QVERIFY2(amp >= 0 && amp + 1 < caption.size(), qPrintable(caption));
            const QChar key = caption[amp + 1].toLower();
            QVERIFY2(!keys.contains(key), qPrintable(keys.value(key) + QStringLiteral(" and ") + caption));
            keys.insert(key, caption);
        }
    }
    QCOMPARE(bar, (QStringList{QStringLiteral("&File"), QStringLiteral("&Edit"), QStringLiteral("&View"),
                               QStringLiteral("&Go"), QStringLiteral("&Help")}));
}

void THoverClickKeysTest::fileTypesWindowGoesBesideTheWindow()
{
    // Where the window goes, for a 1000 x 800 screen at (100, 50).
    const QRect screen(100, 50, 1000, 800);
    const QSize size(300, 200);
    struct Case {
        const char* what;
        QRect owner;
        QPoint at;
    };
    for (const Case& c : {
             Case{"room on the right", QRect(200, 100, 400, 300), QPoint(600, 100)},
             Case{"room on the left only", QRect(500, 100, 400, 300), QPoint(200, 100)},
             Case{"no room beside: centred", QRect(250, 300, 700, 200), QPoint(450, 300)},
             Case{"low on the screen: pulled up", QRect(150, 700, 400, 300), QPoint(550, 650)},
             Case{"the owner off the screen's corner", QRect(-500, -400, 400, 300), QPoint(100, 50)},
         })
        QVERIFY2(PlaceBeside(c.owner, size, screen) == c.at, c.what);
    QCOMPARE(PlaceBeside(QRect(200, 100, 400, 300), QSize(2000, 2000), screen), screen.topLeft());

    // The window itself: beside the main window, on its screen.
    TTestTree t;
    QVERIFY(makeBasic(t));
    OPEN_FORM(form);
    const QRect area = form.screen()->availableGeometry();
    form.move(area.topLeft() + QPoint(40, 30));
    QTRY_COMPARE(form.frameGeometry().topLeft(), area.topLeft() + QPoint(40, 30));
    analyze(form, t.Root());
    form.fileTypesAction()->trigger();
    TFileTypesWindow* types = form.fileTypesWindow();
    QVERIFY(QTest::qWaitForWindowExposed(types));
    const QRect placed = types->frameGeometry();
    QVERIFY2(area.contains(placed), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                   .arg(placed.x()).arg(placed.y())
                                                   .arg(placed.width()).arg(placed.height())));
    // Beside it, or over its middle, as far as the frame known before the
    // first showing allows.
    const QRect owner = form.frameGeometry();
    const int slack = placed.width() - types->width() + placed.height() - types->height();
    if (area.right() - owner.right() >= placed.width())
        QVERIFY(qAbs(placed.left() - owner.right() - 1) <= slack && qAbs(placed.top() - owner.top()) <= slack);
    else if (owner.left() - area.left() >= placed.width())
        QVERIFY(qAbs(placed.right() + 1 - owner.left()) <= slack && qAbs(placed.top() - owner.top()) <= slack);
    else
        QVERIFY((placed.center() - owner.center()).manhattanLength() <= slack + 2);
    QVERIFY(placed.topLeft() != area.topLeft());
    types->close();
}

void THoverClickKeysTest::escClosesTheFileTypesWindow()
{
    TTestTree t;
    QVERIFY(makeBasic(t));
    OPEN_FORM(form);
    analyze(form, t.Root());
    for (int round = 0; round < 2; ++round) {
        form.fileTypesAction()->trigger();
        TFileTypesWindow* types = form.fileTypesWindow();
        QVERIFY(QTest::qWaitForWindowExposed(types));
        // The window manager's part, which the offscreen platform leaves out.
        types->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), types);
        types->view()->setFocus();
        QTest::keyClick(types->view(), Qt::Key_Escape);
        QTRY_VERIFY(!types->isVisible());
        // The main window stays as it was: Esc there stops an analysis, here it only closes.
        QVERIFY(form.isVisible());
        CHECK_SHOWS(form, form.tree().FirstTopLevel());
    }
}

void THoverClickKeysTest::treemapTipOfADeepEntryStaysSmall()
{
    // A path of some 3,000 characters.
    QString deep;
    for (int i = 0; i < 100; ++i)
        deep += QStringLiteral("folder-%1-of-a-deep-chain/").arg(i, 3, 10, QLatin1Char('0'));
    TTestTree t;
    QVERIFY(t.IsValid() && t.File(deep + QStringLiteral("the-file.bin"), 1000));
    OPEN_FORM(form);
    form.treemapAction()->trigger();
    QTRY_VERIFY(form.treemapView()->isVisible() && form.treemapView()->height() > 40);
    analyze(form, t.Root());
    const NodeId folder = nodeAt(form.tree(), deep.chopped(1));
    QVERIFY(folder != NoNode);
    form.ShowNodeDetails(folder);
    TTreemapView* map = form.treemapView();
    QPoint at;
    for (const TTreemapTile& tile : map->Layout().Tiles())
        if (tile.TileKind() == TTreemapTile::Kind::File)
            at = QPoint((tile.x0 + tile.x1) / 2, (tile.y0 + tile.y1) / 2);
    QVERIFY(!at.isNull());

    // The path keeps its start and its end, and fits half the screen.
    const QString tip = map->ToolTipAt(at);
    const QStringList lines = tip.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].startsWith(t.Root().left(8)), qPrintable(lines[0]));
    QVERIFY2(lines[0].endsWith(QStringLiteral("/the-file.bin")), qPrintable(lines[0]));
    QVERIFY(lines[0].contains(QChar(0x2026)));
    QCOMPARE(lines[1], QStringLiteral("1,000 Bytes, 100.0%"));
    const int room = map->screen()->availableGeometry().width() / 2;
    QVERIFY(QFontMetrics(QToolTip::font()).horizontalAdvance(lines[0]) <= room);
    // Shown, it is two lines tall.
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, at, map->mapToGlobal(at));
    QCoreApplication::sendEvent(map, &help);
    QTRY_VERIFY(QToolTip::isVisible());
    QWidget* label = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible())
            label = w;
    QVERIFY(label);
    QVERIFY2(label->height() < 4 * QFontMetrics(QToolTip::font()).height(),
             qPrintable(QString::number(label->height())));
    QToolTip::hideText();
}

}  // namespace kelvast::test

KELVAST_FORM_TEST_MAIN(kelvast::test::THoverClickKeysTest)

#include "HoverClickKeysTest.moc"
