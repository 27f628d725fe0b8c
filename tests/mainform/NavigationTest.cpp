// Moving about the tree: clicks in the tree, double-clicks in the list,
// keyboard moves, and the models through all of them.

#include <QItemSelectionModel>
#include <QObject>

#include "FormTest.h"

namespace kelvast::test {
namespace {

// Counts the displays of node details: each one leaves the list holding at
// least the row ".", however many times it resets the list on the way.
class TShowCounter {
public:
    // The lambda holds `this` and the form, so the counter must not outlive the form; with copying
    // deleted it also cannot be copied or moved, which keeps that pointer valid.
    explicit TShowCounter(TMainForm& f)
        : connection_(QObject::connect(f.listModel(), &QAbstractItemModel::modelReset, [this, &f] {
              if (f.listModel()->rowCount() > 0)
                  ++count;
          }))
    {
    }
    // Disconnecting here stops the form's list model, which lives on, from calling into a counter
    // that is gone.
    ~TShowCounter() { QObject::disconnect(connection_); }
    TShowCounter(const TShowCounter&) = delete;
    TShowCounter& operator=(const TShowCounter&) = delete;
    int count = 0;

private:
    QMetaObject::Connection connection_;
};

// A point of the viewport below the last row.
QPoint emptySpace(QTreeView* view)
{
    // The point is 5 pixels in and 4 above the viewport's bottom edge; it lies below the last row
    // only while the rows do not fill the viewport, so callers check it with indexAt before
    // clicking.
    return QPoint(5, view->viewport()->height() - 4);
}

}  // namespace

class TNavigationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void treeClick_data();
    void treeClick();
    void keyboardMoveShowsNothing();
    void listDoubleClickOnARow();
    void listDoubleClickOnDotOrWithoutSelection();
    void modelsAfterAScan();

private:
    std::unique_ptr<TTestTree> nav_;
};

// The navigation tree is built once and shared by the list and model tests; the click and keyboard
// tests build their own basic tree.
void TNavigationTest::initTestCase()
{
    CHECK(checkTestLocale());
    nav_ = std::make_unique<TTestTree>();
    QVERIFY(makeNav(*nav_));
}

// Each row names a click target, whether docs is selected beforehand, and whether the click must
// end with docs shown. For example, with docs selected a click on empty space shows docs, while
// with nothing selected it leaves the root shown and selects nothing.
void TNavigationTest::treeClick_data()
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

void TNavigationTest::treeClick()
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
        // After this the list shows the root while docs stays selected, as the next two checks
        // require; the "a node selected" rows start from that state.
        form.stopAnalysisAction()->trigger();
        QCOMPARE(selectedTreeNode(form), docs);
    }
    CHECK_SHOWS(form, root);

    // The counter starts only now, so the setup click above is not counted.
    TShowCounter shown(form);
    // Kept so the button case can prove that the click toggled the expansion rather than missing
    // the button.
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
        // Without this guard, a tree whose rows fill the viewport would turn the empty-space case
        // into a click on a row.
        QVERIFY(!form.treeView()->indexAt(empty).isValid());
        clickTreeAt(form, empty);
    }

    if (showsDocs) {
        CHECK_SHOWS(form, docs);
        // A double-click delivers a second press on the same node, yet the count must stay at one.
        QCOMPARE(shown.count, 1);  // once, also for a double-click
        QCOMPARE(selectedTreeNode(form), docs);
    } else {
        CHECK_SHOWS(form, root);
        QCOMPARE(shown.count, 0);
        // Neither an expand button nor empty space may select anything when nothing was selected
        // before.
        QVERIFY(form.treeView()->selectionModel()->selectedIndexes().isEmpty());
    }
}

void TNavigationTest::keyboardMoveShowsNothing()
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
    // Down moves the current index off docs onto another valid row, and the selection follows it,
    // while the list keeps showing docs.
    QVERIFY(form.treeView()->currentIndex() != docsIndex);
    QVERIFY(form.treeView()->currentIndex().isValid());
    QVERIFY(selectedTreeNode(form) != docs);
    QTest::keyClick(form.treeView(), Qt::Key_Home);
    // Home selects the first top-level node.
    QCOMPARE(selectedTreeNode(form), form.tree().FirstTopLevel());
    // Selecting from the program does not show either.
    form.treeView()->setCurrentIndex(docsIndex);
    // None of the three moves, including the one made from the program, reset the list with rows,
    // so docs is still shown from the earlier click.
    QCOMPARE(shown.count, 0);
    CHECK_SHOWS(form, docs);
}

void TNavigationTest::listDoubleClickOnARow()
{
    OPEN_FORM(form);
    analyze(form, nav_->Root());
    const TNodeStore& tree = form.tree();
    const NodeId root = tree.FirstTopLevel();

    // The last folder under the root lies below what the tree shows.
    NodeId last = NoNode;
    // The walk keeps the last folder among the root's children in sibling order; with no folder,
    // `last` stays NoNode and the checks below fail.
    for (NodeId c = tree.FirstChild(root); c != NoNode; c = tree.NextSibling(c))
        if (tree.IsFolder(c))
            last = c;
    const QModelIndex lastIndex = form.treeModel()->IndexOf(last);
    // This precondition makes the double-click responsible for scrolling the tree to the node.
    QVERIFY(!treeShowsInView(form, lastIndex));
    doubleClickListRow(form, rowOf(form, decode(tree.Name(last))));
    // Opening a list row also selects and makes current the matching tree node and scrolls it into
    // view.
    QCOMPARE(selectedTreeNode(form), last);
    QCOMPARE(form.treeView()->currentIndex(), lastIndex);
    QVERIFY(treeShowsInView(form, lastIndex));
    CHECK_SHOWS(form, last);

    // Down two levels the tree has not fetched yet: it opens its way to the node.
    form.treeView()->scrollToTop();
    // Stop Analysis returns the list to the root, so the walk down starts from there.
    form.stopAnalysisAction()->trigger();
    CHECK_SHOWS(form, root);
    const NodeId docs = nodeAt(tree, QStringLiteral("docs"));
    const NodeId inner = nodeAt(tree, QStringLiteral("docs/inner"));
    doubleClickListRow(form, rowOf(form, QStringLiteral("docs")));
    CHECK_SHOWS(form, docs);
    doubleClickListRow(form, rowOf(form, QStringLiteral("inner")));
    CHECK_SHOWS(form, inner);
    QCOMPARE(selectedTreeNode(form), inner);
    // Reaching inner had to expand docs in the tree, even though the tree had not fetched that
    // level before.
    QVERIFY(form.treeView()->isExpanded(form.treeModel()->IndexOf(docs)));
    QVERIFY(treeShowsInView(form, form.treeModel()->IndexOf(inner)));
}

void TNavigationTest::listDoubleClickOnDotOrWithoutSelection()
{
    OPEN_FORM(form);
    analyze(form, nav_->Root());
    const NodeId docs = nodeAt(form.tree(), QStringLiteral("docs"));
    clickTree(form, form.treeModel()->IndexOf(docs));
    CHECK_SHOWS(form, docs);

    // "." shows the same node again.
    TShowCounter shown(form);
    doubleClickListRow(form, rowOf(form, QStringLiteral(".")));
    // Double-clicking "." resets the list once with rows, showing docs again.
    QCOMPARE(shown.count, 1);
    CHECK_SHOWS(form, docs);
    QCOMPARE(selectedTreeNode(form), docs);

    // With no row selected a double-click, here on empty space, does nothing.
    QVERIFY(form.listView()->selectionModel()->selectedRows().isEmpty());
    const QPoint empty = emptySpace(form.listView());
    QVERIFY(!form.listView()->indexAt(empty).isValid());
    QTest::mouseDClick(form.listView()->viewport(), Qt::LeftButton, {}, empty);
    // The count and the shown node are unchanged, so the double-click was ignored.
    QCOMPARE(shown.count, 1);
    CHECK_SHOWS(form, docs);
    QCOMPARE(selectedTreeNode(form), docs);

}

void TNavigationTest::modelsAfterAScan()
{
    OPEN_FORM(form);
    analyze(form, nav_->Root());
    // Both testers are built before any click, so they watch the two models through every step
    // below and report failures through QtTest.
    Tester treeTester(form.treeModel(), Tester::FailureReportingMode::QtTest);
    Tester listTester(form.listModel(), Tester::FailureReportingMode::QtTest);
    clickTree(form, treeIndex(form, QStringLiteral("docs")));
    // The header clicks on columns 2 and then 0 happen on either side of opening a deeper node.
    clickHeader(form, 2);
    doubleClickListRow(form, rowOf(form, QStringLiteral("inner")));
    clickHeader(form, 0);
    form.treeView()->expandAll();
    // The reanalysis runs with the tree fully expanded and a deep node having been shown;
    // afterwards the root must be shown again.
    form.reanalyzeAction()->trigger();
    CHECK_SHOWS(form, form.tree().FirstTopLevel());
    // The root's row count must come from the fresh scan: NavFolders plus 2.
    QCOMPARE(form.treeModel()->rowCount(form.treeModel()->index(0, 0)), NavFolders + 2);
}

}  // namespace kelvast::test

KELVAST_FORM_TEST_MAIN(kelvast::test::TNavigationTest)

#include "NavigationTest.moc"
