// The menu commands outside a scan: the window as it starts, Analyze
// Folder... confirmed and cancelled, Reanalyze, Stop Analysis, About and
// the developers' page.

#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

#include "FormTest.h"

namespace kelvast::test {
namespace {

// Opens a menu from the menu bar and clicks one of its items.
void clickMenuItem(TMainForm& f, const char* menuName, QAction* item)
{
    // The menu is found by objectName; if it is missing, QVERIFY returns here, and the CHECK
    // around each call ends the calling test.
    auto* menu = f.findChild<QMenu*>(QString::fromLatin1(menuName));
    QVERIFY(menu);
    // Clicks the menu's title in the bar, waits for the menu to show, then clicks the centre of
    // the item's rectangle, as a user would.
    QTest::mouseClick(f.menuBar(), Qt::LeftButton, {}, f.menuBar()->actionGeometry(menu->menuAction()).center());
    QTRY_VERIFY(menu->isVisible());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
}

}  // namespace

// Each test opens its own form; only the navigation tree is shared, built once in initTestCase.
class TCommandsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void startState();
    void cancelKeepsPreviousResult();
    void confirmedFolderShowsItsRoot();
    void reanalyzeBuildsAFreshTree();
    void stopOutsideAScan();
    void aboutBox();
    void developersPage();

private:
    std::unique_ptr<TTestTree> nav_;
};

void TCommandsTest::initTestCase()
{
    CHECK(checkTestLocale());
    nav_ = std::make_unique<TTestTree>();
    // stopOutsideAScan needs the top node of this tree to have a row 10 with children, far enough
    // down to scroll it to the top of the view.
    QVERIFY(makeNav(*nav_));
}

void TCommandsTest::startState()
{
    OPEN_FORM(form);
    QCOMPARE(form.statusText()->text(), Ready);
    QCOMPARE(form.treeModel()->rowCount(), 0);
    QCOMPARE(form.listModel()->rowCount(), 0);
    QVERIFY(form.pathEdit()->text().isEmpty());
    QVERIFY(form.pathEdit()->isReadOnly());
    // Before any analysis the store is empty, no folder or sort column is set and the form counts
    // as stopped.
    QCOMPARE(form.tree().Count(), std::size_t{0});
    QVERIFY(form.RootFolder().empty());
    QVERIFY(form.SortColumn().isEmpty());
    QVERIFY(form.Stopped());

    // Reanalyze alone is disabled at the start, since there is no folder yet to analyse again.
    QVERIFY(!form.reanalyzeAction()->isEnabled());
    for (QAction* a : {form.analyzeFolderAction(), form.stopAnalysisAction(), form.exitAction(), form.gotoWebPageAction(), form.aboutAction()})
        QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));
    QVERIFY(form.windowTitle().contains(QStringLiteral("Kelvast")));

    // 632 x 426 inside the frame, below the menu bar, at the laid-out font;
    // scaled for the platform's (UsabilityTest checks the scale).
    const TFormScale scale = form.formScale();
    // The width must match exactly; the height is the central widget plus the status bar, so it
    // may differ from scale.Y(426) by up to 2 pixels.
    QCOMPARE(form.centralWidget()->width(), scale.X(632));
    const int clientHeight = form.centralWidget()->height() + form.statusBar()->height();
    QVERIFY2(qAbs(clientHeight - scale.Y(426)) <= 2, qPrintable(QString::number(clientHeight)));

    // Menus, in order; "" is a separator. Edit, View and Go stand between File and Help.
    const QList<QAction*> top = form.menuBar()->actions();
    QCOMPARE(top.size(), 5);
    QCOMPARE(top[0]->text(), QStringLiteral("&File"));
    QCOMPARE(top[1]->text(), QStringLiteral("&Edit"));
    QCOMPARE(top[2]->text(), QStringLiteral("&View"));
    QCOMPARE(top[3]->text(), QStringLiteral("&Go"));
    QCOMPARE(top[4]->text(), QStringLiteral("&Help"));
    QStringList file, help;
    for (QAction* a : top.first()->menu()->actions())
        file << (a->isSeparator() ? QString() : a->text());
    for (QAction* a : top[4]->menu()->actions())
        help << (a->isSeparator() ? QString() : a->text());
    QCOMPARE(file, (QStringList{QStringLiteral("&Analyze Folder..."), QStringLiteral("&Reanalyze"), QString(),
                                QStringLiteral("&Stop Analysis"), QString(), QStringLiteral("&Exit")}));
    QCOMPARE(help, (QStringList{QStringLiteral("&Go to Developers Page"), QStringLiteral("&About")}));
    // File holds Analyze Folder, Reanalyze, a separator, Stop Analysis, a separator and Exit, so
    // Exit is at index 5.
    QCOMPARE(top[0]->menu()->actions()[0], form.analyzeFolderAction());
    QCOMPARE(top[0]->menu()->actions()[5], form.exitAction());

    QStringList columns;
    // The list's column headers, read in order from the model.
    for (int c = 0; c < form.listModel()->columnCount(); ++c)
        columns << form.listModel()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    QCOMPARE(columns, (QStringList{QStringLiteral("Name"), QStringLiteral("Nodes"), QStringLiteral("Bytes"),
                                   QStringLiteral("Compressability"), QStringLiteral("Empty Nodes")}));
}

void TCommandsTest::cancelKeepsPreviousResult()
{
    OPEN_FORM(form);
    int asked = 0;
    // A picker that returns an empty string is a cancelled dialog: nothing must change, neither
    // before an analysis nor after one.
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
    // Generation and Count are kept so the second cancel can be shown to leave the store itself
    // untouched, not only what the views show.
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
    // RootFolder is compared with the byte form of the path, while the views show it as text.
    QCOMPARE(form.RootFolder(), t.RootBytes());
    QCOMPARE(form.pathEdit()->text(), path);
    QCOMPARE(captions(form), rows);
    QCOMPARE(form.treeModel()->index(0, 0).data().toString(), t.Root());
    QCOMPARE(form.statusText()->text(), Ready);
}

void TCommandsTest::confirmedFolderShowsItsRoot()
{
    TTestTree t;
    QVERIFY(makeBasic(t));
    OPEN_FORM(form);
    form.setFolderPicker([&t] { return t.Root(); });
    // CHECK ends this test if clickMenuItem failed inside.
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
    // The basic tree's top folder has four children: big.bin, empty.txt, docs and emptydir.
    QCOMPARE(form.treeModel()->rowCount(root), 4);
    QVERIFY(!form.treeView()->isExpanded(treeIndex(form, QStringLiteral("docs"))));
    QVERIFY(form.treeView()->selectionModel()->selectedIndexes().isEmpty());

    // The list: "." and then the children in tree order, since no column was clicked.
    CHECK_SHOWS(form, form.tree().FirstTopLevel());
    QCOMPARE(form.pathEdit()->text(), t.Root());
    QStringList inTreeOrder{QStringLiteral(".")};
    // With no column clicked, the list follows the tree's order, after ".".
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
        // rowOf gives a negative row when the caption is missing; columns 1 to 4 are Nodes, Bytes,
        // Compressability and Empty Nodes.
        const int row = rowOf(form, QString::fromUtf8(e.caption));
        QVERIFY2(row >= 0, e.caption);
        QStringList figures;
        for (int c = 1; c <= 4; ++c)
            figures << cell(form, row, c);
        QCOMPARE(figures, e.figures);
    }
    // Folders and files carry their own images.
    const auto image = [&form](const char* caption) {
        // Each icon is drawn at 16 by 16 and compared as an image, so two rows match when they
        // show the same picture.
        return form.listModel()->index(rowOf(form, QString::fromLatin1(caption)), 0)
            .data(Qt::DecorationRole)
            .value<QIcon>()
            .pixmap(16, 16)
            .toImage();
    };
    // The two folders share one picture, the two files another, and the pictures differ.
    QCOMPARE(image("docs"), image("emptydir"));
    QCOMPARE(image("big.bin"), image("empty.txt"));
    QVERIFY(image("docs") != image("big.bin"));

    // A click in the path box selects all of it.
    QTest::mouseClick(form.pathEdit(), Qt::LeftButton, {}, QPoint(4, form.pathEdit()->height() / 2));
    QCOMPARE(form.pathEdit()->selectedText(), t.Root());
}

void TCommandsTest::reanalyzeBuildsAFreshTree()
{
    TTestTree t;
    QVERIFY(makeBasic(t));
    OPEN_FORM(form);
    analyze(form, t.Root());
    const auto generation = form.tree().Generation();
    clickTree(form, treeIndex(form, QStringLiteral("docs")));
    QCOMPARE(selectedTreeNode(form), nodeAt(form.tree(), QStringLiteral("docs")));

    // A 5,000-byte file in docs: nodes go from 6 to 7, the total from 1,238,067 to 1,243,067, and
    // docs from 3,500 to 8,500.
    QVERIFY(t.File(QStringLiteral("docs/new.bin"), 5000));
    form.reanalyzeAction()->trigger();

    // A new generation shows the tree was built again, not patched, and the selection made before
    // is dropped.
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

void TCommandsTest::stopOutsideAScan()
{
    TTestTree t;
    QVERIFY(makeBasic(t));
    OPEN_FORM(form);
    analyze(form, t.Root());
    const QModelIndex root = form.treeModel()->index(0, 0);
    const QModelIndex docs = treeIndex(form, QStringLiteral("docs"));

    // Collapsed, nothing selected: Stop expands the top node one level and selects nothing.
    form.treeView()->collapse(root);
    // The status line is changed first, so Ready afterwards proves Stop set it.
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
    // Scrolled so that row 10 is the one at the top left of the view; Stop then expands that row
    // and lists it, not the top node.
    nav.treeView()->scrollTo(tenth, QAbstractItemView::PositionAtTop);
    QCOMPARE(nav.treeView()->indexAt(QPoint(1, 1)), tenth);
    QVERIFY(!nav.treeView()->isExpanded(tenth));
    nav.stopAnalysisAction()->trigger();
    QVERIFY(nav.treeView()->isExpanded(tenth));
    CHECK_SHOWS(nav, nav.treeModel()->NodeAt(tenth));
    QVERIFY(nav.treeView()->selectionModel()->selectedIndexes().isEmpty());
}

void TCommandsTest::aboutBox()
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
    // The first line starts with the name and version; the second must hold more than the 8
    // characters of "E-mail: ".
    QVERIFY2(lines[0].startsWith(QStringLiteral("Kelvast 0.1 ")), qPrintable(lines[0]));
    QVERIFY2(lines[1].startsWith(QStringLiteral("E-mail: ")) && lines[1].size() > 8, qPrintable(lines[1]));
    QCOMPARE(form.statusText()->text(), Ready);
}

void TCommandsTest::developersPage()
{
    OPEN_FORM(form);
    // The catcher records the URL instead of opening it, so the test checks the address and its
    // scheme without a browser.
    TUrlCatcher catcher;
    CHECK(clickMenuItem(form, "Help1", form.gotoWebPageAction()));
    QCOMPARE(catcher.opened, QList<QUrl>{QUrl(QString::fromLatin1(kelvast::DevelopersPage))});
    QCOMPARE(catcher.opened[0].scheme(), QStringLiteral("https"));
}

}  // namespace kelvast::test

KELVAST_FORM_TEST_MAIN(kelvast::test::TCommandsTest)

#include "CommandsTest.moc"
