// "Refresh" in the context menu of tree and list: one folder scanned afresh
// in place. The tree after it is a fresh analysis of the changed folder,
// figure for figure; what the window showed stays shown; it runs like an
// analysis, and is refused where it cannot be exact.

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <cerrno>
#include <fstream>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FormTest.h"
#include "QuietObserver.h"
#include "StoreCheck.h"
#include "mainform/ListingMenu.h"
#include "analysis/Scan.h"
#include "analysis/NcduImport.h"

namespace kelvast::test {
namespace {

QString path(const TMainForm& f, NodeId n)
{
    return n == NoNode ? QString() : pathOf(f, n);
}

void rightClick(QAbstractItemView* view, QPoint at)
{
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, at);
}

// Opens the context menu on a point of a view and waits for it.
void openMenu(TMainForm& f, QAbstractItemView* view, QPoint at)
{
    rightClick(view, at);
    QTRY_VERIFY(f.contextMenu()->isVisible());
}

void clickRefresh(TMainForm& f)
{
    QMenu* menu = f.contextMenu();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(f.refreshAction()).center());
}

// Refreshes the tree's node at `relative` through its context menu.
void refreshInTree(TMainForm& f, const QString& relative)
{
    CHECK(openMenu(f, f.treeView(), treePoint(f, treeIndex(f, relative))));
    clickRefresh(f);
    QTRY_VERIFY(!f.contextMenu()->isVisible());
}

// The nodes the tree shows expanded, by path.
QStringList expandedPaths(TMainForm& f)
{
    QStringList paths;
    std::vector<QModelIndex> pending{f.treeModel()->index(0, 0)};
    while (!pending.empty()) {
        const QModelIndex index = pending.back();
        pending.pop_back();
        if (!f.treeView()->isExpanded(index))
            continue;
        paths << pathOf(f, f.treeModel()->NodeAt(index));
        for (int row = 0; row < f.treeModel()->rowCount(index); ++row)
            pending.push_back(f.treeModel()->index(row, 0, index));
    }
    paths.sort();
    return paths;
}

#define OPEN_ACTIVE_FORM(form)                    \
    OPEN_FORM(form);                              \
    form.activateWindow();                        \
    QVERIFY(QTest::qWaitForWindowActive(&form))

}  // namespace

class TRefreshTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        CHECK(checkTestLocale());
        wide_ = std::make_unique<TTestTree>();
        QVERIFY(makeWide(*wide_));
    }
    void foldersOnly();
    void keepsWhatTheWindowShows_data();
    void keepsWhatTheWindowShows();
    void stopLeavesTheTreeAsItWas();
    void statusLineOfADeepFolder();
    void commandsDuringARefresh_data();
    void commandsDuringARefresh();
    void refusedDuringAnAnalysisAndForASavedScan();
    void vanishedAndReplacedFolders();
    void linkSwappedInOnTheWay();
    void countedAsTheAnalysisCounted_data();
    void countedAsTheAnalysisCounted();
    void recordsLeftBehindStayFewerThanTheLive();
    void theAnalysedFolderUnderAPathPattern();
    void theAnalysedFolderGone();
    void unreadableFolders();

private:
    std::unique_ptr<TTestTree> wide_;
};

void TRefreshTest::foldersOnly()
{
    TTestTree t;
    QVERIFY(makeBasic(t));
    OPEN_ACTIVE_FORM(form);
    analyze(form, t.Root());
    const QList<QAction*> items = form.contextMenu()->actions();
    QCOMPARE(items.last(), form.refreshAction());
    QVERIFY(items[items.size() - 2]->isSeparator());
    QCOMPARE(form.refreshAction()->text(), QStringLiteral("&Refresh"));
    QCOMPARE(form.refreshAction()->objectName(), QStringLiteral("Refresh1"));
    struct Row {
        const char* caption;
        bool enabled;
    };
    for (const Row r : {Row{"big.bin", false}, Row{"docs", true}, Row{".", true}, Row{"empty.txt", false}}) {
        CHECK(openMenu(form, form.listView(), listPoint(form, rowOf(form, QString::fromLatin1(r.caption)))));
        QVERIFY2(form.refreshAction()->isEnabled() == r.enabled, r.caption);
        // A disabled item does nothing when clicked.
        clickRefresh(form);
        form.contextMenu()->close();
        QCOMPARE(form.statusText()->text(), Ready);
    }
}

void TRefreshTest::keepsWhatTheWindowShows_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("fromList");
    QTest::newRow("a folder, from the tree") << QStringLiteral("src") << false;
    QTest::newRow("a folder, from the list") << QStringLiteral("src/lib") << true;
    QTest::newRow("the analysed folder") << QString() << false;
    QTest::newRow("a leaf folder") << QStringLiteral("src/lib/deep") << false;
}

// Expanded nodes, the tree's selection, the sort, the shown node and the
// history stay where their names still exist; the figures are those of a
// fresh analysis.
void TRefreshTest::keepsWhatTheWindowShows()
{
    QFETCH(QString, folder);
    QFETCH(bool, fromList);
    TTestTree t;
    QVERIFY(t.File(QStringLiteral("src/main.c"), 1200) && t.File(QStringLiteral("src/lib/util.c"), 800) &&
            t.File(QStringLiteral("src/lib/deep/x.h"), 30) && t.File(QStringLiteral("src/old/gone.c"), 99) &&
            t.File(QStringLiteral("doc/readme"), 500) && t.File(QStringLiteral("top.txt"), 7));
    OPEN_ACTIVE_FORM(form);
    Tester treeTester(form.treeModel(), Tester::FailureReportingMode::QtTest);
    Tester listTester(form.listModel(), Tester::FailureReportingMode::QtTest);
    analyze(form, t.Root());
    form.treeView()->expand(treeIndex(form, QStringLiteral("src")));
    form.treeView()->expand(treeIndex(form, QStringLiteral("src/lib")));
    form.treeView()->expand(treeIndex(form, QStringLiteral("src/old")));
    form.treeView()->expand(treeIndex(form, QStringLiteral("doc")));
    clickTree(form, treeIndex(form, QStringLiteral("src/lib")));
    doubleClickListRow(form, rowOf(form, QStringLiteral("deep")));
    clickTree(form, treeIndex(form, QStringLiteral("src/lib")));
    clickHeader(form, 2);
    form.listView()->selectionModel()->setCurrentIndex(
        form.listModel()->index(rowOf(form, QStringLiteral("util.c")), 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const QString shownBefore = path(form, form.shownNode());
    const QStringList expandedBefore = expandedPaths(form);

    // The folder changes on disk: files grow, come and go, a folder goes,
    // one comes deeper down.
    const bool srcChanges = folder.isEmpty() || folder == QStringLiteral("src");
    QVERIFY(t.File(QStringLiteral("src/lib/deep/more/y.h"), 4) && t.File(QStringLiteral("src/lib/deep/x.h"), 31));
    if (folder != QStringLiteral("src/lib/deep"))
        QVERIFY(t.File(QStringLiteral("src/lib/util.c"), 80000));
    if (srcChanges) {
        QVERIFY(t.File(QStringLiteral("src/new.c"), 321));
        QVERIFY(QDir(t.Path(QStringLiteral("src/old"))).removeRecursively());
    }
    if (folder.isEmpty())
        QVERIFY(t.File(QStringLiteral("doc/extra"), 1));
    // A right-click in the tree leaves the selection where the click put it.
    QString selected = t.Path(QStringLiteral("src/lib"));
    if (fromList) {
        // A node below the folder selected in the tree, without showing it.
        selected = t.Path(QStringLiteral("src/lib/deep"));
        form.treeView()->selectionModel()->setCurrentIndex(treeIndex(form, QStringLiteral("src/lib/deep")),
                                                           QItemSelectionModel::ClearAndSelect);
        CHECK(openMenu(form, form.listView(), listPoint(form, rowOf(form, QStringLiteral(".")))));
        clickRefresh(form);
        QTRY_VERIFY(!form.contextMenu()->isVisible());
    } else {
        CHECK(refreshInTree(form, folder));
        QCOMPARE(form.listModel()->Rows()[static_cast<std::size_t>(
                     form.listView()->selectionModel()->selectedRows().value(0).row())].Node,
                 nodeAt(form.tree(), QStringLiteral("src/lib/util.c")));
    }

    QCOMPARE(StoreText(form.tree(), TTextOrder::FromTop), freshAnalysis(t.Root()));
    QCOMPARE(path(form, form.shownNode()), shownBefore);
    CHECK_SHOWS(form, form.shownNode());
    CHECK(checkOrder(form, 2));
    QCOMPARE(form.SortColumn(), QStringLiteral("Bytes"));
    QCOMPARE(form.listView()->header()->sortIndicatorSection(), 2);
    QCOMPARE(path(form, selectedTreeNode(form)), selected);
    QStringList expandedAfter = expandedBefore;
    if (srcChanges)
        expandedAfter.removeAll(t.Path(QStringLiteral("src/old")));
    QCOMPARE(expandedPaths(form), expandedAfter);
    QCOMPARE(form.statusText()->text(), Ready);
    // The history goes back to where it went before.
    form.backAction()->trigger();
    QCOMPARE(path(form, form.shownNode()), t.Path(QStringLiteral("src/lib/deep")));
}

// Stop ends the refresh at its progress point: the tree and what the window
// shows are as before it, and the status line reads "Ready.".
void TRefreshTest::stopLeavesTheTreeAsItWas()
{
    TTestTree t;
    QVERIFY(t.File(QStringLiteral("x/one"), 5));
    OPEN_ACTIVE_FORM(form);
    Tester treeTester(form.treeModel(), Tester::FailureReportingMode::QtTest);
    analyze(form, wide_->Root());
    doubleClickListRow(form, rowOf(form, QStringLiteral("d0007")));
    const std::string before = StoreText(form.tree(), TTextOrder::FromTop);
    const NodeId shown = form.shownNode();
    QVERIFY(t.IsValid() && QFile::copy(t.Path(QStringLiteral("x/one")), wide_->Path(QStringLiteral("d0001/extra"))));

    TProgressHook hook;
    QString statusAtPoint;
    CHECK(openMenu(form, form.treeView(), treePoint(form, treeIndex(form, QString()))));
    // Taken at the refresh's first progress point: clicks before it may
    // handle events too.
    hook.Arm([&] {
        if (!form.statusText()->text().startsWith(QStringLiteral("Analyzing folder"))) {
            hook.Again();
            return;
        }
        statusAtPoint = form.statusText()->text();
        QCOMPARE(StoreText(form.tree(), TTextOrder::FromTop), before);
        form.stopAnalysisAction()->trigger();
        QCOMPARE(form.statusText()->text(), Ready);
    });
    clickRefresh(form);
    QTRY_VERIFY(!statusAtPoint.isEmpty());
    QCOMPARE(statusAtPoint, progressText(wide_->Root(), 1000, WideAtFirstPoint + 1));
    QVERIFY(QFile::remove(wide_->Path(QStringLiteral("d0001/extra"))));
    QCOMPARE(StoreText(form.tree(), TTextOrder::FromTop), before);
    QCOMPARE(form.shownNode(), shown);
    CHECK_SHOWS(form, shown);
    QCOMPARE(form.statusText()->text(), Ready);
    QVERIFY(form.Stopped());
}

// The refreshed folder's path, far longer than the line, loses its middle;
// the words before it and the counts after it stay in sight.
void TRefreshTest::statusLineOfADeepFolder()
{
    QString deep;
    for (int i = 0; i < 6; ++i)
        deep += QStringLiteral("/a-long-folder-name-number-%1-of-several").arg(i);
    deep.remove(0, 1);
    TTestTree t;
    bool ok = t.IsValid();
    for (int i = 0; ok && i < 1100; ++i)
        ok = t.File(deep + QStringLiteral("/f%1").arg(i));
    QVERIFY(ok);
    OPEN_ACTIVE_FORM(form);
    analyze(form, t.Root());
    for (qsizetype at = deep.indexOf(QLatin1Char('/')); at >= 0; at = deep.indexOf(QLatin1Char('/'), at + 1))
        form.treeView()->expand(treeIndex(form, deep.left(at)));

    TStatusLine* line = form.statusLine();
    const QString folder = t.Path(deep);
    QString whole, shown;
    int lineWidth = 0, shownWidth = 0;
    TProgressHook hook;
    CHECK(openMenu(form, form.treeView(), treePoint(form, treeIndex(form, deep))));
    hook.Arm([&] {
        if (!line->text().startsWith(QStringLiteral("Analyzing folder"))) {
            hook.Again();
            return;
        }
        whole = line->text();
        shown = line->ShownText();
        lineWidth = line->contentsRect().width();
        shownWidth = line->fontMetrics().horizontalAdvance(shown);
    });
    clickRefresh(form);
    QTRY_VERIFY(!whole.isEmpty());
    QTRY_COMPARE(line->text(), Ready);
    QCOMPARE(whole, progressText(folder, 1000, 1101));
    QVERIFY2(shown != whole, qPrintable(shown));
    QVERIFY2(shown.startsWith(QStringLiteral("Analyzing folder ") + folder.left(8)), qPrintable(shown));
    QVERIFY2(shown.endsWith(QStringLiteral(" (1000 / 1101)...")), qPrintable(shown));
    QVERIFY(shown.contains(QChar(0x2026)));
    QVERIFY(shownWidth <= lineWidth);
}

void TRefreshTest::commandsDuringARefresh_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("Analyze Folder") << QStringLiteral("analyze");
    QTest::newRow("Reanalyze") << QStringLiteral("reanalyze");
    QTest::newRow("Refresh again") << QStringLiteral("refresh");
    QTest::newRow("Exit") << QStringLiteral("exit");
}

// At the refresh's progress points the commands do what they do during an
// analysis: a new analysis supersedes the refresh, Exit closes the window,
// and a second refresh cannot be chosen.
void TRefreshTest::commandsDuringARefresh()
{
    QFETCH(QString, command);
    TTestTree other;
    QVERIFY(makeBasic(other));
    OPEN_ACTIVE_FORM(form);
    Tester treeTester(form.treeModel(), Tester::FailureReportingMode::QtTest);
    analyze(form, wide_->Root());
    const std::string before = StoreText(form.tree(), TTextOrder::FromTop);
    TModalCloser closer;
    TProgressHook hook;
    bool done = false;
    CHECK(openMenu(form, form.treeView(), treePoint(form, treeIndex(form, QString()))));
    hook.Arm([&] {
        if (!form.statusText()->text().startsWith(QStringLiteral("Analyzing folder"))) {
            hook.Again();
            return;
        }
        if (command == QStringLiteral("analyze")) {
            analyze(form, other.Root());
        } else if (command == QStringLiteral("reanalyze")) {
            form.reanalyzeAction()->trigger();
        } else if (command == QStringLiteral("exit")) {
            form.exitAction()->trigger();
        } else {
            CHECK(openMenu(form, form.treeView(), treePoint(form, treeIndex(form, QString()))));
            QVERIFY(!form.refreshAction()->isEnabled());
            clickRefresh(form);
            form.contextMenu()->close();
        }
        done = true;
    });
    clickRefresh(form);
    QTRY_VERIFY(done);
    if (command == QStringLiteral("analyze")) {
        QCOMPARE(StoreText(form.tree(), TTextOrder::FromTop), freshAnalysis(other.Root()));
        QCOMPARE(form.RootFolder(), QFile::encodeName(other.Root()).toStdString());
    } else if (command == QStringLiteral("reanalyze")) {
        QCOMPARE(StoreText(form.tree(), TTextOrder::FromTop), freshAnalysis(wide_->Root()));
        QCOMPARE(form.tree().Count(), WideTotal);
    } else if (command == QStringLiteral("exit")) {
        QVERIFY(!form.isVisible());
        QCOMPARE(StoreText(form.tree(), TTextOrder::FromTop), before);
    } else {
        QVERIFY(closer.seen.isEmpty());
        // The first refresh goes on to its end.
        QCOMPARE(StoreText(form.tree(), TTextOrder::FromTop), before);
    }
    if (form.isVisible())
        QCOMPARE(form.statusText()->text(), Ready);
}

void TRefreshTest::refusedDuringAnAnalysisAndForASavedScan()
{
    TTestTree t;
    QVERIFY(makeBasic(t));
    OPEN_ACTIVE_FORM(form);
    TModalCloser closer;
    TProgressHook hook;
    bool enabledDuringTheAnalysis = true;
    hook.Arm([&] {
        CHECK(openMenu(form, form.treeView(), treePoint(form, treeIndex(form, QString()))));
        enabledDuringTheAnalysis = form.refreshAction()->isEnabled();
        clickRefresh(form);
        form.contextMenu()->close();
    });
    analyze(form, wide_->Root());
    QCOMPARE(hook.Calls(), 1);
    QVERIFY(!enabledDuringTheAnalysis);
    QVERIFY(closer.seen.isEmpty());
    // The analysis went on to its end.
    QCOMPARE(form.tree().Count(), WideTotal);

    const std::string file = QFile::encodeName(t.Path(QStringLiteral("saved.json"))).toStdString();
    std::ofstream(file, std::ios::binary)
        << "[1,2,{\"progname\":\"ncdu\",\"progver\":\"1.18\",\"timestamp\":1},\n"
           "[{\"name\":\"/srv\",\"asize\":4096},[{\"name\":\"www\",\"asize\":4096},{\"name\":\"index\",\"asize\":300}]]]";
    form.setScanImporter([](TNodeStore& tree, const std::string& f, const TListingOptions& options,
                            TScanObserver& observer) { ImportNcdu(tree, f, options, nullptr, &observer); });
    form.importScan(file);
    const std::string saved = StoreText(form.tree(), TTextOrder::FromTop);
    CHECK(refreshInTree(form, QStringLiteral("www")));
    QTRY_COMPARE(closer.seen.size(), 1);
    QCOMPARE(closer.seen.last().text,
             QStringLiteral("This tree was opened from a saved scan: there is no analysed folder to refresh."));
    QCOMPARE(closer.seen.last().icon, QMessageBox::Information);
    QCOMPARE(StoreText(form.tree(), TTextOrder::FromTop), saved);
}

// A folder that is gone leaves the tree, its figures leaving every ancestor;
// one that is no longer a folder leaves the tree as it was. Both say so.
void TRefreshTest::vanishedAndReplacedFolders()
{
    TTestTree t;
    QVERIFY(t.File(QStringLiteral("a/b/f"), 10) && t.File(QStringLiteral("a/g"), 20) && t.File(QStringLiteral("h"), 1));
    // An hour back, so that the removal below gives "a" a time of its own
    // that the tree must take too.
    const timespec hourBack[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(t.Path(QStringLiteral("a"))).constData(), hourBack, 0), 0);
    OPEN_ACTIVE_FORM(form);
    analyze(form, t.Root());
    form.treeView()->expand(treeIndex(form, QStringLiteral("a")));
    TModalCloser closer;

    QVERIFY(QDir(t.Path(QStringLiteral("a/b"))).removeRecursively());
    CHECK(refreshInTree(form, QStringLiteral("a/b")));
    QTRY_COMPARE(closer.seen.size(), 1);
    QCOMPARE(closer.seen.last().text, t.Path(QStringLiteral("a/b")) + QStringLiteral(" no longer exists: it is left out of the tree."));
    QCOMPARE(StoreText(form.tree(), TTextOrder::FromTop), freshAnalysis(t.Root()));

    QVERIFY(QDir(t.Path(QStringLiteral("a"))).removeRecursively());
    QVERIFY(t.File(QStringLiteral("a"), 5));
    const std::string before = StoreText(form.tree(), TTextOrder::FromTop);
    CHECK(refreshInTree(form, QStringLiteral("a")));
    QTRY_COMPARE(closer.seen.size(), 2);
    QCOMPARE(closer.seen.last().text,
             t.Path(QStringLiteral("a")) + QStringLiteral(" is no longer a folder. The tree is left as it was."));
    QCOMPARE(StoreText(form.tree(), TTextOrder::FromTop), before);
    QCOMPARE(form.statusText()->text(), Ready);
}

// A folder on the way to the refreshed one swapped for a link to a folder
// outside the tree, or the analysed folder's own path now leading to
// another folder: the refresh says so and lists nothing there.
void TRefreshTest::linkSwappedInOnTheWay()
{
    TTestTree t;
    TTestTree outside;
    QVERIFY(t.File(QStringLiteral("rf/a/lib/own.so"), 10) && t.File(QStringLiteral("rf/b"), 1));
    QVERIFY(outside.File(QStringLiteral("lib/foreign"), 5000) && outside.File(QStringLiteral("lib/more"), 7));
    QVERIFY(QFile::link(QStringLiteral("rf"), t.Path(QStringLiteral("given"))));
    OPEN_ACTIVE_FORM(form);
    TModalCloser closer;
    // The analysed folder given as a link is followed, as the analysis followed it.
    analyze(form, t.Path(QStringLiteral("given")));
    form.treeView()->expand(treeIndex(form, QStringLiteral("a")));
    QVERIFY(t.File(QStringLiteral("rf/a/lib/new"), 3));
    CHECK(refreshInTree(form, QStringLiteral("a/lib")));
    QTRY_VERIFY(form.tree().Contains(nodeAt(form.tree(), QStringLiteral("a/lib/new"))));
    QCOMPARE(closer.seen.size(), 0);

    QVERIFY(QDir(t.Root()).rename(QStringLiteral("rf/a"), QStringLiteral("rf/a-moved")));
    QVERIFY(QFile::link(outside.Root(), t.Path(QStringLiteral("rf/a"))));
    const std::string before = StoreText(form.tree(), TTextOrder::FromTop);
    CHECK(refreshInTree(form, QStringLiteral("a/lib")));
    QTRY_COMPARE(closer.seen.size(), 1);
    QCOMPARE(closer.seen.last().text, t.Path(QStringLiteral("given/a")) +
                                          QStringLiteral(" is now a link, which a refresh does not follow. The tree "
                                                         "is left as it was."));
    QCOMPARE(StoreText(form.tree(), TTextOrder::FromTop), before);
    QCOMPARE(form.statusText()->text(), Ready);

    QVERIFY(QFile::remove(t.Path(QStringLiteral("given"))));
    QVERIFY(QFile::link(outside.Root(), t.Path(QStringLiteral("given"))));
    for (const QString& folder : {QString(), QStringLiteral("a")}) {
        CHECK(refreshInTree(form, folder));
        QTRY_COMPARE(closer.seen.size(), folder.isEmpty() ? 2 : 3);
        QCOMPARE(closer.seen.last().text, t.Path(QStringLiteral("given")) +
                                              QStringLiteral(" is no longer the folder that was analysed. The tree "
                                                             "is left as it was."));
        QCOMPARE(StoreText(form.tree(), TTextOrder::FromTop), before);
    }
}

void TRefreshTest::countedAsTheAnalysisCounted_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("hard links counted once")
        << QStringLiteral("links once")
        << QStringLiteral("Hard links were counted once in this analysis: a refresh of one folder cannot count them "
                          "exactly. Reanalyze instead.");
    QTest::newRow("a path pattern")
        << QStringLiteral("docs/b*")
        << QStringLiteral("Path patterns leave entries out below the analysed folder: a refresh of one folder cannot "
                          "apply them. Reanalyze instead.");
    QTest::newRow("a name pattern") << QStringLiteral("*.txt") << QString();
    QTest::newRow("the size mode changed after the analysis") << QStringLiteral("disk usage later") << QString();
}

// A refresh counts what the tree's analysis counted, whatever the View menu
// says now, and is refused where one folder cannot be counted as the whole
// tree was.
void TRefreshTest::countedAsTheAnalysisCounted()
{
    QFETCH(QString, option);
    QFETCH(QString, refusal);
    TTestTree t;
    QVERIFY(makeBasic(t));
    OPEN_ACTIVE_FORM(form);
    TListingMenu& menu = *form.listingMenu();
    if (option == QStringLiteral("links once")) {
        menu.linksOnceAction()->trigger();
    } else if (option.contains(QLatin1Char('*'))) {
        menu.setPatternEditor([option](const QStringList&) { return std::optional<QStringList>(QStringList{option}); });
        menu.editExcludePatternsAction()->trigger();
    }
    analyze(form, t.Root());
    if (option == QStringLiteral("disk usage later"))
        menu.diskUsageAction()->trigger();
    QVERIFY(t.File(QStringLiteral("docs/c.bin"), 77) && t.File(QStringLiteral("docs/d.txt"), 5));
    const std::string before = StoreText(form.tree(), TTextOrder::FromTop);
    TModalCloser closer;
    CHECK(refreshInTree(form, QStringLiteral("docs")));
    if (!refusal.isEmpty()) {
        QTRY_COMPARE(closer.seen.size(), 1);
        QCOMPARE(closer.seen.first().text, refusal);
        QCOMPARE(StoreText(form.tree(), TTextOrder::FromTop), before);
        return;
    }
    QTest::qWait(20);
    QCOMPARE(closer.seen.size(), 0);
    const NodeId docs = nodeAt(form.tree(), QStringLiteral("docs"));
    QVERIFY(form.tree().Contains(nodeAt(form.tree(), QStringLiteral("docs/c.bin"))));
    // Apparent sizes, as the analysis counted; the pattern still leaves out.
    QCOMPARE(form.tree().Bytes(docs), option == QStringLiteral("*.txt") ? 77u : 1000u + 2500u + 77u + 5u);
    QCOMPARE(form.tree().Contains(nodeAt(form.tree(), QStringLiteral("docs/d.txt"))), option != QStringLiteral("*.txt"));
    if (option != QStringLiteral("*.txt"))
        QCOMPARE(StoreText(form.tree(), TTextOrder::FromTop), freshAnalysis(t.Root()));
}

// Refreshes in place leave records behind; once they would be as many as
// the live ones, the tree is built anew, which drops them.
void TRefreshTest::recordsLeftBehindStayFewerThanTheLive()
{
    TTestTree t;
    QVERIFY(t.File(QStringLiteral("a/x"), 1) && t.File(QStringLiteral("a/y"), 2) && t.File(QStringLiteral("a/z"), 3) &&
            t.File(QStringLiteral("b/f"), 4));
    OPEN_ACTIVE_FORM(form);
    analyze(form, t.Root());
    TModalCloser closer;
    bool rebuilt = false;
    for (int i = 0; i < 4; ++i) {
        CHECK(refreshInTree(form, QStringLiteral("a")));
        QTRY_COMPARE(form.statusText()->text(), Ready);
        const TNodeStore& tree = form.tree();
        QVERIFY2(2 * tree.DetachedCount() < tree.Count(), qPrintable(QString::number(i)));
        rebuilt = rebuilt || tree.DetachedCount() == 0;
        QCOMPARE(StoreText(tree, TTextOrder::FromTop), freshAnalysis(t.Root()));
    }
    QVERIFY(rebuilt);
    QCOMPARE(closer.seen.size(), 0);
}

// Path patterns apply to the analysed folder's tree as a whole: it is
// refreshed as it was analysed.
void TRefreshTest::theAnalysedFolderUnderAPathPattern()
{
    TTestTree t;
    QVERIFY(makeBasic(t));
    OPEN_ACTIVE_FORM(form);
    TListingMenu& menu = *form.listingMenu();
    menu.setPatternEditor([](const QStringList&) { return std::optional<QStringList>(QStringList{"docs/b*"}); });
    menu.editExcludePatternsAction()->trigger();
    analyze(form, t.Root());
    QVERIFY(t.File(QStringLiteral("docs/c.bin"), 77) && t.File(QStringLiteral("docs/b2.txt"), 5));
    TModalCloser closer;
    CHECK(refreshInTree(form, QString()));
    QTRY_VERIFY(form.tree().Contains(nodeAt(form.tree(), QStringLiteral("docs/c.bin"))));
    QCOMPARE(closer.seen.size(), 0);
    QVERIFY(!form.tree().Contains(nodeAt(form.tree(), QStringLiteral("docs/b2.txt"))));
    TNodeStore expected;
    TQuietObserver observer;
    TScanOptions options;
    options.listing.exclusions.Add("docs/b*");
    RunAnalysis(expected, QFile::encodeName(t.Root()).toStdString(), observer, options);
    QCOMPARE(StoreText(form.tree(), TTextOrder::FromTop), StoreText(expected, TTextOrder::FromTop));
}

// The analysed folder itself cannot be left out of its tree.
void TRefreshTest::theAnalysedFolderGone()
{
    TTestTree t;
    QVERIFY(t.File(QStringLiteral("a/f"), 10) && t.File(QStringLiteral("g"), 1));
    OPEN_ACTIVE_FORM(form);
    analyze(form, t.Root());
    const std::string before = StoreText(form.tree(), TTextOrder::FromTop);
    QVERIFY(QDir(t.Root()).removeRecursively());
    TModalCloser closer;
    CHECK(refreshInTree(form, QString()));
    QTRY_COMPARE(closer.seen.size(), 1);
    QCOMPARE(closer.seen.first().text, t.Root() + QStringLiteral(" no longer exists. The tree is left as it was."));
    QCOMPARE(StoreText(form.tree(), TTextOrder::FromTop), before);
    QCOMPARE(form.statusText()->text(), Ready);
}

// Run as a user who may not read a folder with mode 0000, as root reads
// every folder: a subfolder that cannot be read is marked as in an
// analysis, and the refreshed folder itself unreadable leaves the tree as
// it was.
void TRefreshTest::unreadableFolders()
{
    TTestTree t;
    QVERIFY(t.File(QStringLiteral("open/locked/secret"), 10) && t.File(QStringLiteral("open/file"), 20));
    const QByteArray root = QFile::encodeName(t.Root()), locked = QFile::encodeName(t.Path(QStringLiteral("open/locked")));
    QString skip;
    CHECK(becomeNobodyOwning(root, skip));
    if (!skip.isEmpty())
        QSKIP(qPrintable(skip));
    OPEN_ACTIVE_FORM(form);
    analyze(form, t.Root());
    QCOMPARE(::chmod(locked.constData(), 0), 0);
    if (::access(locked.constData(), R_OK) == 0)
        QSKIP("this user can read a folder with mode 0000");
    QVERIFY(t.File(QStringLiteral("open/new"), 5));
    form.treeView()->expand(treeIndex(form, QStringLiteral("open")));
    TModalCloser closer;
    CHECK(refreshInTree(form, QStringLiteral("open")));
    QTRY_VERIFY(form.tree().Contains(nodeAt(form.tree(), QStringLiteral("open/new"))));
    QCOMPARE(closer.seen.size(), 0);
    QCOMPARE(form.tree().ListingError(nodeAt(form.tree(), QStringLiteral("open/locked"))), EACCES);
    QCOMPARE(form.tree().Bytes(nodeAt(form.tree(), QStringLiteral("open"))), 25u);

    const std::string before = StoreText(form.tree(), TTextOrder::FromTop);
    CHECK(refreshInTree(form, QStringLiteral("open/locked")));
    QTRY_COMPARE(closer.seen.size(), 1);
    QCOMPARE(closer.seen.first().text, t.Path(QStringLiteral("open/locked")) +
                                           QStringLiteral(" could not be read: Permission denied. The tree is left as it was."));
    QCOMPARE(StoreText(form.tree(), TTextOrder::FromTop), before);
    QCOMPARE(::chmod(locked.constData(), 0755), 0);
}

}  // namespace kelvast::test

KELVAST_FORM_TEST_MAIN(kelvast::test::TRefreshTest)
#include "RefreshTest.moc"
