// View > Follow Changes: while checked, the tree follows the disk. Changes
// made by a script while the window follows end, once their events are
// read, in the tree a fresh analysis makes, node for node.

#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QTimer>
#include <fstream>
#include <string>

#include "FormTest.h"
#include "StoreCheck.h"
#include "analysis/NcduImport.h"
#include "mainform/ListingMenu.h"
#include "mainform/Views.h"

namespace kelvast::test {
namespace {

// Follows through a file-system mark when `mark` and the system allows one,
// else through inotify watches.
void followWith(TMainForm& form, bool mark)
{
    form.followChanges().SetFileSystemMarkForTesting(mark);
    form.followChangesAction()->setChecked(true);
}

// After the analysis: whether the window follows the way asked for.
bool followsWith(TMainForm& form, bool mark)
{
    return form.followChanges().Following() && form.followChanges().Watch()->FileSystemMarked() == mark;
}

void addBackendRows()
{
    QTest::newRow("inotify") << false;
    QTest::newRow("file-system mark") << true;
}

}  // namespace

class TFollowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { CHECK(checkTestLocale()); }
    void offUntilChecked();
    void treeEqualsAFreshAnalysis_data();
    void treeEqualsAFreshAnalysis();
    void watchesKeepTheirFoldersWhenTheTreeIsRebuilt();
    void changedFolderIsRelisted();
    void folderSwappedForAnotherIsScanned();
    void burstOfRemovals_data();
    void burstOfRemovals();
    void keptSubtreesStayWhereTheyAre();
    void stopDuringARelistEndsFollowing();
    void watchLimitFollowsTheNearestFolders();
    void overflowRefreshesTheWholeTree_data();
    void overflowRefreshesTheWholeTree();
    void commandsKeepTheirRules();
    void changesSinceFollowingBegan();
};

// Off at start, a check item of View; checking it after the analysis
// follows the tree from then on.
void TFollowTest::offUntilChecked()
{
    TTestTree t;
    QVERIFY(t.File(QStringLiteral("a/f"), 10));
    OPEN_FORM(form);
    QAction* follow = form.followChangesAction();
    QCOMPARE(follow->text(), QStringLiteral("Follo&w Changes"));
    QVERIFY(form.viewMenu()->actions().contains(follow));
    QVERIFY(follow->isCheckable());
    QVERIFY(!follow->isChecked());
    analyze(form, t.Root());
    QVERIFY(t.File(QStringLiteral("a/g"), 5));
    QTest::qWait(200);
    QVERIFY(!form.tree().Contains(nodeAt(form.tree(), QStringLiteral("a/g"))));
    follow->setChecked(true);
    QVERIFY(form.followChanges().Following());
    QVERIFY(t.File(QStringLiteral("a/h"), 7));
    drain(form);
    QVERIFY(form.tree().Contains(nodeAt(form.tree(), QStringLiteral("a/h"))));
    QCOMPARE(form.statusLine()->toolTip(), QString());
}

void TFollowTest::treeEqualsAFreshAnalysis_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("mark");
    for (const bool mark : {false, true}) {
        const QString through = mark ? QStringLiteral(", file-system mark") : QString();
        QTest::newRow(qPrintable(QStringLiteral("apparent sizes") + through)) << QString() << mark;
        QTest::newRow(qPrintable(QStringLiteral("disk usage") + through)) << QStringLiteral("disk usage") << mark;
        QTest::newRow(qPrintable(QStringLiteral("hard links counted once") + through))
            << QStringLiteral("links once") << mark;
        QTest::newRow(qPrintable(QStringLiteral("a path pattern") + through)) << QStringLiteral("src/lib/*.c") << mark;
    }
}

// Growth, truncation, new and removed files and folders, renames across
// folders, a folder swapped for a link, a folder made unreadable.
void TFollowTest::treeEqualsAFreshAnalysis()
{
    QFETCH(QString, mode);
    QFETCH(bool, mark);
    TTestTree t;
    QVERIFY(t.File(QStringLiteral("log/app.log"), 100) && t.File(QStringLiteral("log/old.log"), 5000) &&
            t.File(QStringLiteral("src/lib/a.c"), 300) && t.File(QStringLiteral("src/lib/deep/b.h"), 40) &&
            t.File(QStringLiteral("src/main.c"), 1200) && t.File(QStringLiteral("tmp/x/y/z"), 9) &&
            t.File(QStringLiteral("swap/inside"), 77) && t.File(QStringLiteral("closed/secret"), 3) &&
            t.File(QStringLiteral("top.txt"), 1));
    OPEN_FORM(form);
    TListingMenu& menu = *form.listingMenu();
    if (mode == QStringLiteral("disk usage"))
        menu.diskUsageAction()->trigger();
    else if (mode == QStringLiteral("links once"))
        menu.linksOnceAction()->trigger();
    else if (!mode.isEmpty()) {
        menu.setPatternEditor([mode](const QStringList&) { return std::optional<QStringList>(QStringList{mode}); });
        menu.editExcludePatternsAction()->trigger();
    }
    followWith(form, mark);
    analyze(form, t.Root());
    if (mark && form.followChanges().Following() && !form.followChanges().Watch()->FileSystemMarked())
        QSKIP("fanotify refused a file-system mark here (it needs CAP_SYS_ADMIN)");
    QVERIFY(followsWith(form, mark));
    const TListingOptions options = menu.Options();
    QVERIFY(runScript(t.Root(), QStringLiteral(R"(cd "$1"
        head -c 70000 /dev/zero >> log/app.log
        : > log/old.log
        echo new > src/lib/deep/new.h
        echo left out by the pattern > src/lib/made.c
        mkdir -p src/fresh/inner && head -c 12345 /dev/zero > src/fresh/inner/data
        rm src/main.c
        rm -r tmp/x
        mv src/lib/deep log/deep
        mv src/lib/a.c log/a.c
        ln log/app.log src/lib/app.hardlink
        rm -r swap && ln -s /etc swap
        chmod 000 closed
    )")));
    drain(form);
    QCOMPARE(StoreText(form.tree(), TTextOrder::FromTop), freshAnalysis(t.Root(), options));
    // And again, over what the first changes made.
    QVERIFY(runScript(t.Root(), QStringLiteral(R"(cd "$1"
        chmod 755 closed && echo more >> closed/secret
        rm swap && mkdir swap && echo back > swap/again
        mv log/deep src/lib/deep
        rm log/a.c
    )")));
    drain(form);
    QCOMPARE(StoreText(form.tree(), TTextOrder::FromTop), freshAnalysis(t.Root(), options));
    // A change heard by nothing but the watch of a folder made since the analysis.
    QVERIFY(runScript(t.Root(), QStringLiteral(R"(cd "$1"; head -c 5000 /dev/zero >> src/fresh/inner/data)")));
    drain(form);
    QCOMPARE(StoreText(form.tree(), TTextOrder::FromTop), freshAnalysis(t.Root(), options));
}

// A refresh of a folder holding most of the tree builds the tree anew, with
// new ids: the watches of the other folders follow them there.
void TFollowTest::watchesKeepTheirFoldersWhenTheTreeIsRebuilt()
{
    TTestTree t;
    QVERIFY(runScript(t.Root(), QStringLiteral(R"(cd "$1"
        mkdir -p big/inner other/x/y/deep && (cd big/inner && seq 0 99 | xargs touch) && echo x > other/x/y/deep/f
    )")));
    OPEN_FORM(form);
    followWith(form, false);
    analyze(form, t.Root());
    const NodeId deepBefore = nodeAt(form.tree(), QStringLiteral("other/x/y/deep"));
    QVERIFY(runScript(t.Root(), QStringLiteral(R"(cd "$1"; touch big/inner/new)")));
    drain(form);
    QVERIFY(nodeAt(form.tree(), QStringLiteral("other/x/y/deep")) != deepBefore);
    QVERIFY(runScript(t.Root(), QStringLiteral(R"(cd "$1"; head -c 3000 /dev/zero >> other/x/y/deep/f)")));
    drain(form);
    QCOMPARE(StoreText(form.tree(), TTextOrder::FromTop), freshAnalysis(t.Root(), {}));
}

// A changed folder is listed again, its subfolders kept as they were: with
// the subfolder not followed (the limit), a change there stays unseen while
// a new file beside it shows.
void TFollowTest::changedFolderIsRelisted()
{
    TTestTree t;
    QVERIFY(t.File(QStringLiteral("sub/s.txt"), 10) && t.File(QStringLiteral("top.txt"), 1));
    OPEN_FORM(form);
    form.followChanges().SetWatchLimitForTesting(1);
    form.followChanges().SetFileSystemMarkForTesting(false);
    form.followChangesAction()->setChecked(true);
    analyze(form, t.Root());
    QVERIFY(t.File(QStringLiteral("sub/s.txt"), 500) && t.File(QStringLiteral("sub/unseen"), 4));
    QVERIFY(t.File(QStringLiteral("new.txt"), 7) && t.File(QStringLiteral("made/inner/f"), 30));
    drain(form);
    const TNodeStore& tree = form.tree();
    QVERIFY(tree.Contains(nodeAt(tree, QStringLiteral("new.txt"))));
    QCOMPARE(tree.Bytes(nodeAt(tree, QStringLiteral("made"))), std::uint64_t{30});
    QCOMPARE(tree.Bytes(nodeAt(tree, QStringLiteral("sub/s.txt"))), std::uint64_t{10});
    QVERIFY(!tree.Contains(nodeAt(tree, QStringLiteral("sub/unseen"))));
    QCOMPARE(tree.Bytes(0), std::uint64_t{10 + 1 + 7 + 30});
}

// A folder moved away and another of its name made in its place: the new
// one is scanned, not taken for the old.
void TFollowTest::folderSwappedForAnotherIsScanned()
{
    TTestTree t;
    QVERIFY(t.File(QStringLiteral("swapped/old"), 100) && t.File(QStringLiteral("swapped/deep/d"), 5) &&
            t.File(QStringLiteral("keep/k"), 3));
    OPEN_FORM(form);
    form.followChangesAction()->setChecked(true);
    analyze(form, t.Root());
    QVERIFY(runScript(t.Root(), QStringLiteral(R"(cd "$1"
        mv swapped away && mkdir swapped && echo new > swapped/new
    )")));
    drain(form);
    QCOMPARE(StoreText(form.tree(), TTextOrder::FromTop), freshAnalysis(t.Root(), {}));
    // Each is followed where it is now.
    QVERIFY(runScript(t.Root(), QStringLiteral(R"(cd "$1"; echo more >> swapped/new; echo more >> away/deep/d)")));
    drain(form);
    QCOMPARE(StoreText(form.tree(), TTextOrder::FromTop), freshAnalysis(t.Root(), {}));
}

void TFollowTest::burstOfRemovals_data()
{
    QTest::addColumn<bool>("mark");
    addBackendRows();
}

// 20,000 files removed by rm -rf while the window follows: a few refreshes
// take them all, and the window handles its events throughout.
void TFollowTest::burstOfRemovals()
{
    QFETCH(bool, mark);
    TTestTree t;
    QVERIFY(runScript(t.Root(), QStringLiteral(R"(cd "$1"
        mkdir -p keep burst && echo k > keep/k
        for d in $(seq 0 19); do mkdir burst/$d; (cd burst/$d && seq 0 999 | xargs touch); done
    )")));
    OPEN_FORM(form);
    followWith(form, mark);
    analyze(form, t.Root());
    if (mark && form.followChanges().Following() && !form.followChanges().Watch()->FileSystemMarked())
        QSKIP("fanotify refused a file-system mark here (it needs CAP_SYS_ADMIN)");
    QVERIFY(followsWith(form, mark));
    const std::uint64_t generation = form.tree().Generation();
    QProcess remove;
    remove.start(QStringLiteral("rm"), {QStringLiteral("-rf"), t.Path(QStringLiteral("burst"))});
    QVERIFY(remove.waitForStarted());
    // A timer's turns, in the refreshes' progress points too, tell how long
    // the window went without handling its events.
    QElapsedTimer sinceLast;
    qint64 longest = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, sinceLast.restart()); });
    sinceLast.start();
    tick.start(5);
    while (remove.state() != QProcess::NotRunning || !form.followChanges().CaughtUp())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    tick.stop();
    QCOMPARE(remove.exitCode(), 0);
    qInfo("longest time between two turns of the event loop: %lld ms", longest);
    QCOMPARE(StoreText(form.tree(), TTextOrder::FromTop), freshAnalysis(t.Root(), {}));
    QVERIFY2(form.tree().Generation() - generation < 100, "each removal refreshed on its own");
}

// A relisted folder's subfolders that stay keep their subtrees where they
// are: the records below them keep their ids, the node shown and the rows
// expanded there stay, and changes heard together in a folder and in its
// parent and grandparent all land, with the Change column's figures.
void TFollowTest::keptSubtreesStayWhereTheyAre()
{
    TTestTree t;
    QVERIFY(t.File(QStringLiteral("keep/inner/deep/f"), 10) && t.File(QStringLiteral("keep/inner/g"), 20) &&
            t.File(QStringLiteral("keep/other/h"), 5) && t.File(QStringLiteral("top.txt"), 1));
    OPEN_FORM(form);
    form.changesSinceFollowingAction()->setChecked(true);
    form.followChangesAction()->setChecked(true);
    analyze(form, t.Root());
    drain(form);
    const TNodeStore& tree = form.tree();
    const NodeId g = nodeAt(tree, QStringLiteral("keep/inner/g"));
    const NodeId h = nodeAt(tree, QStringLiteral("keep/other/h"));
    form.treeView()->expand(treeIndex(form, QStringLiteral("keep/inner")));
    clickTree(form, treeIndex(form, QStringLiteral("keep/inner")));
    QCOMPARE(pathOf(form, form.shownNode()), t.Path(QStringLiteral("keep/inner")));
    QVERIFY(runScript(t.Root(), QStringLiteral(R"(cd "$1"
        echo new > new.txt
        echo more > keep/k2
        head -c 1000 /dev/zero >> keep/inner/deep/f
    )")));
    drain(form);
    QCOMPARE(StoreText(tree, TTextOrder::FromTop), freshAnalysis(t.Root(), {}));
    // Relinked, not copied: what lies below the subfolders kept is where it was.
    QCOMPARE(nodeAt(tree, QStringLiteral("keep/inner/g")), g);
    QCOMPARE(nodeAt(tree, QStringLiteral("keep/other/h")), h);
    QCOMPARE(pathOf(form, form.shownNode()), t.Path(QStringLiteral("keep/inner")));
    QVERIFY(form.treeView()->isExpanded(treeIndex(form, QStringLiteral("keep/inner"))));
    checkShows(form, form.shownNode());
    const int change = form.listModel()->ChangeColumn();
    QVERIFY(change >= 0);
    QCOMPARE(cell(form, rowOf(form, QStringLiteral(".")), change), QStringLiteral("+1,000"));
    QCOMPARE(cell(form, rowOf(form, QStringLiteral("deep")), change), QStringLiteral("+1,000"));
    QCOMPARE(cell(form, rowOf(form, QStringLiteral("g")), change), QStringLiteral("0"));
    QCOMPARE(tree.Bytes(0), std::uint64_t{1010 + 20 + 5 + 1 + 4 + 5});
}

// Stop Analysis while a relist's scan runs beside the window's event loop
// stops that scan, ends following and leaves the tree as it was.
void TFollowTest::stopDuringARelistEndsFollowing()
{
    TTestTree t;
    QVERIFY(runScript(t.Root(), QStringLiteral(R"(cd "$1"; mkdir big && (cd big && seq 0 19999 | xargs touch))")));
    OPEN_FORM(form);
    form.followChangesAction()->setChecked(true);
    analyze(form, t.Root());
    drain(form);
    const std::string before = StoreText(form.tree(), TTextOrder::FromTop);
    bool stopped = false;
    QTimer stopper;
    connect(&stopper, &QTimer::timeout, [&] {
        if (!stopped && form.state() == TFormState::Refreshing) {
            stopped = true;
            form.stopAnalysisAction()->trigger();
        }
    });
    stopper.start(0);
    QVERIFY(t.File(QStringLiteral("big/new"), 5));
    QTRY_VERIFY(!form.followChangesAction()->isChecked());
    QVERIFY(stopped);
    QVERIFY(!form.followChanges().Following());
    QCOMPARE(StoreText(form.tree(), TTextOrder::FromTop), before);
    QCOMPARE(form.statusLine()->toolTip(), QStringLiteral("Following changes was stopped."));
}

// Under a limit of watches, the folders nearest the analysed folder are
// followed, and the tooltip says how many are not.
void TFollowTest::watchLimitFollowsTheNearestFolders()
{
    TTestTree t;
    QVERIFY(t.File(QStringLiteral("a/deep/deeper/f"), 1) && t.File(QStringLiteral("b/deep/g"), 2) &&
            t.Folder(QStringLiteral("c")));
    OPEN_FORM(form);
    form.followChanges().SetWatchLimitForTesting(4);
    form.followChanges().SetFileSystemMarkForTesting(false);
    form.followChangesAction()->setChecked(true);
    analyze(form, t.Root());
    QCOMPARE(form.statusLine()->toolTip(),
             QStringLiteral("3 folders are not followed: the system allows no more inotify watches "
                            "(fs.inotify.max_user_watches)."));
    QVERIFY(t.File(QStringLiteral("c/new"), 5) && t.File(QStringLiteral("a/deep/deeper/unseen"), 6));
    drain(form);
    QVERIFY(form.tree().Contains(nodeAt(form.tree(), QStringLiteral("c/new"))));
    QVERIFY(!form.tree().Contains(nodeAt(form.tree(), QStringLiteral("a/deep/deeper/unseen"))));
}

// More changes than the kernel's queue holds while the window reads none:
// the whole tree is refreshed, and the tooltip says so.
void TFollowTest::overflowRefreshesTheWholeTree_data()
{
    QTest::addColumn<bool>("mark");
    addBackendRows();
}

void TFollowTest::overflowRefreshesTheWholeTree()
{
    QFETCH(bool, mark);
    // fanotify's queue holds 16,384 events.
    std::size_t queued = 16384;
    if (std::ifstream limit("/proc/sys/fs/inotify/max_queued_events"); limit && !mark)
        limit >> queued;
    if (queued > 100000)
        QSKIP("the kernel's queue of events is too long to fill here");
    TTestTree t;
    QVERIFY(t.Folder(QStringLiteral("many")) && t.File(QStringLiteral("other/f"), 3));
    OPEN_FORM(form);
    followWith(form, mark);
    analyze(form, t.Root());
    if (mark && form.followChanges().Following() && !form.followChanges().Watch()->FileSystemMarked())
        QSKIP("fanotify refused a file-system mark here (it needs CAP_SYS_ADMIN)");
    QVERIFY(followsWith(form, mark));
    QVERIFY(runScript(t.Root(), QStringLiteral(R"(cd "$1/many"; seq 0 %1 | xargs touch)").arg(queued + 100)));
    drain(form);
    QVERIFY2(form.statusLine()->toolTip().startsWith(QStringLiteral("Changes came faster than they could be read at ")),
             qPrintable(form.statusLine()->toolTip()));
    QVERIFY(form.statusLine()->toolTip().endsWith(QStringLiteral(": the whole tree was refreshed.")));
    QCOMPARE(StoreText(form.tree(), TTextOrder::FromTop), freshAnalysis(t.Root(), {}));
}

// Reanalyze follows the new tree; a saved scan ends following; Stop during
// a refresh of following ends following.
void TFollowTest::commandsKeepTheirRules()
{
    TTestTree t;
    QVERIFY(t.File(QStringLiteral("a/f"), 10));
    const QString saved = t.Path(QStringLiteral("saved.json"));
    {
        QFile file(saved);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"([1,0,{"progname":"x","progver":"1","timestamp":0},[{"name":"/s"},{"name":"f","asize":5}]])");
    }
    OPEN_FORM(form);
    form.setScanImporter([](TNodeStore& tree, const std::string& file, const TListingOptions& options,
                            TScanObserver& observer) { ImportNcdu(tree, file, options, nullptr, &observer); });
    form.followChangesAction()->setChecked(true);
    analyze(form, t.Root());
    QVERIFY(form.followChanges().Following());
    form.reanalyzeAction()->trigger();
    QVERIFY(form.followChanges().Following());
    QVERIFY(t.File(QStringLiteral("a/g"), 5));
    drain(form);
    QVERIFY(form.tree().Contains(nodeAt(form.tree(), QStringLiteral("a/g"))));

    form.importScan(QFile::encodeName(saved).toStdString());
    QTRY_COMPARE(form.tree().Path(0), std::string("/s"));
    QVERIFY(!form.followChanges().Following());
    QVERIFY(!form.followChangesAction()->isChecked());
    form.followChangesAction()->setChecked(true);
    QVERIFY(!form.followChanges().Following());
}

// View > Changes Since Following Began: the Change column against the tree
// as it was when following began, sortable, gone with following.
void TFollowTest::changesSinceFollowingBegan()
{
    TTestTree t;
    QVERIFY(t.File(QStringLiteral("sub/grow.log"), 10) && t.File(QStringLiteral("sub/early"), 5) &&
            t.File(QStringLiteral("top.txt"), 3));
    OPEN_FORM(form);
    form.changesSinceFollowingAction()->setChecked(true);
    analyze(form, t.Root());
    QCOMPARE(form.listModel()->ChangeColumn(), -1);  // not followed yet
    form.followChangesAction()->setChecked(true);
    drain(form);
    const int change = form.listModel()->ChangeColumn();
    QVERIFY(change >= 0);
    QCOMPARE(cell(form, rowOf(form, QStringLiteral("sub")), change), QStringLiteral("0"));
    QVERIFY(t.File(QStringLiteral("sub/grow.log"), 1010));
    drain(form);
    struct TExpected {
        const char* caption;
        const char* change;
    };
    auto check = [&form, change](std::initializer_list<TExpected> rows) {
        QCOMPARE(form.listModel()->rowCount(), static_cast<int>(rows.size()));
        for (const TExpected& r : rows) {
            const int row = rowOf(form, QString::fromLatin1(r.caption));
            QVERIFY2(row >= 0, r.caption);
            QCOMPARE(cell(form, row, change), QString::fromLatin1(r.change));
        }
    };
    check({{".", "+1,000"}, {"sub", "+1,000"}, {"top.txt", "0"}});
    doubleClickListRow(form, rowOf(form, QStringLiteral("sub")));
    check({{".", "+1,000"}, {"grow.log", "+1,000"}, {"early", "0"}});
    QCOMPARE(form.tree().Bytes(nodeAt(form.tree(), QStringLiteral("sub/grow.log"))), std::uint64_t{1010});
    clickHeader(form, 0);
    clickHeader(form, change);
    QCOMPARE(form.SortColumn(), QStringLiteral("Change"));
    QStringList order = captions(form);
    order.removeAll(QStringLiteral("."));
    QCOMPARE(order, (QStringList{"grow.log", "early"}));
    // Turning following off ends the column; the item stays for the next time.
    form.followChangesAction()->setChecked(false);
    QCOMPARE(form.listModel()->ChangeColumn(), -1);
    QVERIFY(!form.comparison());
    QVERIFY(form.changesSinceFollowingAction()->isChecked());
}

}  // namespace kelvast::test

KELVAST_FORM_TEST_MAIN(kelvast::test::TFollowTest)
#include "FollowTest.moc"
