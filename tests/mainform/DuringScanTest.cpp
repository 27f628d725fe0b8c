// The window while a scan runs: its progress points, and the commands,
// clicks and header clicks taken at them.

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>
#include <QTimer>
#include <algorithm>
#include <cstdint>

#include "FormTest.h"

namespace kelvast::test {
namespace {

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

}  // namespace

class TDuringScanTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void progressPoints();
    void stopDuringAScan();
    void nestedAnalysisDuringAScan_data();
    void nestedAnalysisDuringAScan();
    void clicksDuringAScan();
    void detailsKeepTheirFiguresDuringAScan();
    void foldersFilledLaterGetAnExpandButton();
    // Last: it runs and ends the application's message loop.
    void exitDuringAScan();

private:
    std::unique_ptr<TTestTree> wide_;
};

void TDuringScanTest::initTestCase()
{
    CHECK(checkTestLocale());
    wide_ = std::make_unique<TTestTree>();
    QVERIFY(makeWide(*wide_));
}

void TDuringScanTest::progressPoints()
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

void TDuringScanTest::stopDuringAScan()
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

void TDuringScanTest::nestedAnalysisDuringAScan_data()
{
    QTest::addColumn<QString>("nested");
    QTest::newRow("another folder") << QStringLiteral("another");
    QTest::newRow("the same folder again") << QStringLiteral("reanalyze");
    QTest::newRow("another folder, ending by an error") << QStringLiteral("failing");
}

void TDuringScanTest::nestedAnalysisDuringAScan()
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

void TDuringScanTest::clicksDuringAScan()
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
void TDuringScanTest::detailsKeepTheirFiguresDuringAScan()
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
void TDuringScanTest::foldersFilledLaterGetAnExpandButton()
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
    // Its row lies right below the folder's, which may be the last the pane
    // has room for; scrolled to, it is in view.
    QCOMPARE(form.treeView()->visualRect(file).top(), form.treeView()->visualRect(late).bottom() + 1);
    form.treeView()->scrollTo(file);
    QVERIFY(treeShowsInView(form, file));
}

void TDuringScanTest::exitDuringAScan()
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

}  // namespace kelvast::test

KELVAST_FORM_TEST_MAIN(kelvast::test::TDuringScanTest)

#include "DuringScanTest.moc"
