// Edit > Find... and Go > Largest, Newest and Oldest Files: results as the
// name is typed, limits in time, a search in steps between which the window
// goes on, a result revealed in tree and list, the main window's context
// menu on a result, and the top files following the shown node.

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTreeView>

#include <fcntl.h>
#include <sys/stat.h>

#include "FormTest.h"

namespace kelvast::test {
namespace {

// The results' column as the list shows it, row by row.
QStringList resultColumn(TMainForm& f, int column)
{
    QStringList texts;
    const TFoundModel* model = f.findWindow()->Model();
    // Rows are read in the model's current order, which changes when the results view sorts, so
    // checks that must not depend on order go through sortedPaths.
    for (int r = 0; r < model->rowCount(); ++r)
        texts << model->index(r, column).data().toString();
    return texts;
}

QStringList pathsBelow(const TTestTree& t, const QStringList& relative)
{
    QStringList paths;
    // Joins each relative path to the test root with a slash and keeps the given order; it is used
    // where the list's own order is checked.
    for (const QString& r : relative)
        paths << t.Root() + QLatin1Char('/') + r;
    return paths;
}

// The results' paths in code point order, whatever order the list has.
QStringList sortedPaths(TMainForm& f)
{
    QStringList paths = resultColumn(f, TFoundModel::PathColumn);
    // The sort is case-sensitive by code point, so "docs/Big Notes.TXT" sorts before "docs/a.txt",
    // because 'B' comes before 'a'.
    paths.sort();
    return paths;
}

QStringList sortedPathsBelow(const TTestTree& t, const QStringList& relative)
{
    // Sorted the same way as sortedPaths, so the two lists compare equal whatever order the caller
    // wrote the names in.
    QStringList paths = pathsBelow(t, relative);
    paths.sort();
    return paths;
}

void openFind(TMainForm& f)
{
    // The window must be active for the Ctrl+F shortcut to reach it.
    f.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    QTest::keyClick(&f, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(f.findWindow());
    // QTRY is needed because the find window may become visible only after the event loop has
    // turned.
    QTRY_VERIFY(f.findWindow()->isVisible());
}

// Types `text` into the pattern, as a user does, and waits for the search to end.
void typePattern(TMainForm& f, const QString& text)
{
    QLineEdit* pattern = f.findWindow()->PatternEdit();
    // Cleared first so each call starts from an empty pattern; keyClicks types one key at a time,
    // and the wait covers the search started by the last key.
    pattern->clear();
    QTest::keyClicks(pattern, text);
    QTRY_VERIFY(!f.findWindow()->Searching());
}

// Local midnight of the day.
qint64 localDay(int year, int month, int day)
{
    // Built from local date and time, so the seconds depend on the machine's time zone, which is
    // the same zone timeText uses to write them back.
    return QDateTime(QDate(year, month, day), QTime(0, 0)).toSecsSinceEpoch();
}

// Sets the entries' modification times, in the order given: folders after
// what is in them.
bool setTimes(const TTestTree& t, const std::vector<std::pair<QString, qint64>>& times)
{
    for (const auto& [relative, seconds] : times) {
        // Access time and modification time are both set to the given whole second.
        const timespec both[2] = {{seconds, 0}, {seconds, 0}};
        // Returns false at the first entry that fails, and the entries after it keep their times.
        if (::utimensat(AT_FDCWD, QFile::encodeName(t.Path(relative)).constData(), both, 0) != 0)
            return false;
    }
    return true;
}

// root: old.txt 2019-06-01, mid.txt 2020-06-01, new.txt 2021-06-01,
// docs/{x.txt 2018-06-01, y.txt 2021-07-01} with docs itself 2020-06-15.
bool makeTimed(TTestTree& t)
{
    // Every file is created before any time is set, because creating x.txt and y.txt inside docs
    // would change the time of docs again.
    return t.File(QStringLiteral("old.txt"), 100) && t.File(QStringLiteral("mid.txt"), 200) &&
           t.File(QStringLiteral("new.txt"), 300) && t.File(QStringLiteral("docs/x.txt"), 400) &&
           t.File(QStringLiteral("docs/y.txt"), 500) &&
           setTimes(t, {{QStringLiteral("old.txt"), localDay(2019, 6, 1)},
                        {QStringLiteral("mid.txt"), localDay(2020, 6, 1)},
                        {QStringLiteral("new.txt"), localDay(2021, 6, 1)},
                        {QStringLiteral("docs/x.txt"), localDay(2018, 6, 1)},
                        {QStringLiteral("docs/y.txt"), localDay(2021, 7, 1)},
                        {QStringLiteral("docs"), localDay(2020, 6, 15)}});
}

QString timeText(qint64 seconds)
{
    // Written in the default locale's short format, which is the form the Modified column is
    // expected to show.
    return QLocale().toString(QDateTime::fromSecsSinceEpoch(seconds), QLocale::ShortFormat);
}

void clickHeader(QHeaderView* header, int section)
{
    // Clicks the middle of the section, found from its viewport position plus half its width.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                             header->height() / 2));
}

void analyzeAndWait(TMainForm& f, const QString& root)
{
    analyze(f, root);
    // Waits for Ready so every search starts on a finished tree.
    QTRY_COMPARE(f.statusText()->text(), Ready);
}

}  // namespace

class TFindTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { CHECK(checkTestLocale()); }
    void typingShowsResults();
    void revealSelectsTheEntryInTreeAndList();
    void resultsHaveTheContextMenu();
    void searchRunsInSteps();
    void duringAScanWhatWasFoundSoFar();
    void largestFilesFollowTheShownNode();
    void timeLimitsFilterResults();
    void newestAndOldestFilesFollowTheShownNode();
};

// root: big.bin (1234567), empty.txt, docs/{a.txt 1000, b.txt 2500}, emptydir/
void TFindTest::typingShowsResults()
{
    TTestTree t;
    // makeBasic's tree plus a file whose name has a space and differs from "txt" only in case, for
    // the word and case checks below.
    QVERIFY(makeBasic(t) && t.File(QStringLiteral("docs/Big Notes.TXT"), 70));
    OPEN_FORM(form);
    analyzeAndWait(form, t.Root());
    QCOMPARE(form.findAction()->text(), QStringLiteral("&Find..."));
    QCOMPARE(form.editMenu()->actions().first(), form.findAction());
    CHECK(openFind(form));
    TFindWindow* find = form.findWindow();

    // "txt" matches without regard to case here, so Big Notes.TXT is among the 4; big.bin and the
    // folders hold no "txt".
    CHECK(typePattern(form, QStringLiteral("txt")));
    QCOMPARE(sortedPaths(form), sortedPathsBelow(t, {"docs/a.txt", "docs/b.txt", "docs/Big Notes.TXT", "empty.txt"}));
    QCOMPARE(find->StatusText()->text(), QStringLiteral("4 found"));
    // Sorted by Bytes both ways, written as the list writes them.
    find->Results()->sortByColumn(TFoundModel::BytesColumn, Qt::DescendingOrder);
    // Descending: b.txt 2500, a.txt 1000, Big Notes.TXT 70, empty.txt 0, written with thousands
    // separators.
    QCOMPARE(resultColumn(form, TFoundModel::BytesColumn), (QStringList{"2,500", "1,000", "70", "0"}));
    find->Results()->sortByColumn(TFoundModel::BytesColumn, Qt::AscendingOrder);
    QCOMPARE(resultColumn(form, TFoundModel::BytesColumn), (QStringList{"0", "70", "1,000", "2,500"}));
    form.sizesInUnitsAction()->trigger();
    // In units, 1000 bytes is 1000/1024 = 0.977 KiB and 2500 bytes is 2.44 KiB, while values under
    // 1 KiB stay in bytes.
    QCOMPARE(resultColumn(form, TFoundModel::BytesColumn), (QStringList{"0 B", "70 B", "0.977 KiB", "2.44 KiB"}));
    form.sizesInUnitsAction()->trigger();
    QCOMPARE(resultColumn(form, TFoundModel::TypeColumn), (QStringList{"File", "File", "File", "File"}));

    // Words anywhere, in any order; then case, a shell pattern, a regular expression.
    CHECK(typePattern(form, QStringLiteral("notes big")));
    QCOMPARE(sortedPaths(form), pathsBelow(t, {"docs/Big Notes.TXT"}));
    // With case on, "notes big" no longer matches "Big Notes", and the status reports that nothing
    // was found.
    find->CaseSensitiveBox()->setChecked(true);
    QTRY_VERIFY(!find->Searching());
    QCOMPARE(find->Model()->rowCount(), 0);
    QCOMPARE(find->StatusText()->text(), QStringLiteral("None found"));
    find->CaseSensitiveBox()->setChecked(false);
    // The "?" stands for exactly one character and the pattern must cover the whole name, so a.txt
    // and b.txt match, but empty.txt and Big Notes.TXT do not.
    CHECK(typePattern(form, QStringLiteral("?.txt")));
    QCOMPARE(sortedPaths(form), sortedPathsBelow(t, {"docs/a.txt", "docs/b.txt"}));
    find->RegularExpressionBox()->setChecked(true);
    // The regular expression is anchored with ^ and still ignores case, so it finds big.bin, Big
    // Notes.TXT, empty.txt and emptydir.
    CHECK(typePattern(form, QStringLiteral("^(big|empty)")));
    QCOMPARE(sortedPaths(form), sortedPathsBelow(t, {"big.bin", "empty.txt", "emptydir", "docs/Big Notes.TXT"}));
    // An unbalanced "(" gives an error status and leaves no rows, rather than keeping the old
    // results.
    CHECK(typePattern(form, QStringLiteral("(")));
    QVERIFY2(find->StatusText()->text().startsWith(QStringLiteral("Not a regular expression: ")),
             qPrintable(find->StatusText()->text()));
    QCOMPARE(find->Model()->rowCount(), 0);
    find->RegularExpressionBox()->setChecked(false);

    // Folders alone, files of at least N bytes, the shown folder alone; the type column.
    CHECK(typePattern(form, QStringLiteral("d")));
    // Entries index 2 keeps folders alone; of the names holding a "d", these are docs and
    // emptydir.
    find->EntriesBox()->setCurrentIndex(2);
    QTRY_VERIFY(!find->Searching());
    QCOMPARE(sortedPaths(form), sortedPathsBelow(t, {"docs", "emptydir"}));
    QCOMPARE(resultColumn(form, TFoundModel::TypeColumn), (QStringList{"Folder", "Folder"}));
    find->EntriesBox()->setCurrentIndex(1);
    // Entries index 1 keeps files; with a minimum of 2000 and an empty pattern, b.txt (2500) and
    // big.bin (1234567) remain, and a.txt (1000) falls short.
    QTest::keyClicks(find->MinimumBytesEdit(), QStringLiteral("2000"));
    CHECK(typePattern(form, QString()));
    QCOMPARE(sortedPaths(form), sortedPathsBelow(t, {"docs/b.txt", "big.bin"}));
    clickTree(form, treeIndex(form, QStringLiteral("docs")));
    // Scope index 1 limits the search to the node shown, which is docs after the click, so big.bin
    // drops out.
    find->ScopeBox()->setCurrentIndex(1);
    QTRY_VERIFY(!find->Searching());
    QCOMPARE(sortedPaths(form), pathsBelow(t, {"docs/b.txt"}));
}

void TFindTest::revealSelectsTheEntryInTreeAndList()
{
    TTestTree t;
    // The new file lies three folders below docs, and those folders start collapsed in the tree.
    QVERIFY(makeBasic(t) && t.File(QStringLiteral("docs/deep/er/needle.bin"), 5));
    OPEN_FORM(form);
    analyzeAndWait(form, t.Root());
    CHECK(openFind(form));
    TFindWindow* find = form.findWindow();
    const NodeId needle = nodeAt(form.tree(), QStringLiteral("docs/deep/er/needle.bin"));
    const NodeId er = nodeAt(form.tree(), QStringLiteral("docs/deep/er"));
    QVERIFY(!form.treeView()->isExpanded(treeIndex(form, QStringLiteral("docs/deep"))));

    // Enter in the pattern reveals the first result; in the results, the current one.
    CHECK(typePattern(form, QStringLiteral("needle")));
    // Return reveals the first result: the window shows its parent er, selects er in the tree,
    // expands and scrolls to it, and selects the file in the list.
    QTest::keyClick(find->PatternEdit(), Qt::Key_Return);
    QCOMPARE(form.shownNode(), er);
    QCOMPARE(selectedTreeNode(form), er);
    QVERIFY(form.treeView()->isExpanded(treeIndex(form, QStringLiteral("docs/deep"))));
    QVERIFY(treeShowsInView(form, treeIndex(form, QStringLiteral("docs/deep/er"))));
    const QModelIndexList selected = form.listView()->selectionModel()->selectedRows();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(rowNode(form, selected.first().row()), needle);
    // The results stay, though the window shows another node now.
    QCOMPARE(find->Model()->rowCount(), 1);

    // A folder is shown in its parent, selected there; by a double-click in the results.
    CHECK(typePattern(form, QStringLiteral("docs")));
    // Only the folder itself matches, since no name below docs holds "docs".
    QCOMPARE(find->Model()->rowCount(), 1);
    const QModelIndex first = find->Model()->index(0, 0);
    find->Results()->setCurrentIndex(first);
    // A folder is revealed by showing its parent, here the top node, and selecting the folder's
    // row in the list.
    QTest::mouseDClick(find->Results()->viewport(), Qt::LeftButton, {}, find->Results()->visualRect(first).center());
    QCOMPARE(form.shownNode(), form.tree().FirstTopLevel());
    QCOMPARE(rowNode(form, form.listView()->selectionModel()->selectedRows().first().row()),
             nodeAt(form.tree(), QStringLiteral("docs")));

    // And Enter in the results.
    CHECK(typePattern(form, QStringLiteral("b.txt")));
    // The results get focus so that Return goes to them and not to the pattern.
    find->Results()->setFocus();
    find->Results()->setCurrentIndex(find->Model()->index(0, 0));
    QTest::keyClick(find->Results(), Qt::Key_Return);
    QCOMPARE(form.shownNode(), nodeAt(form.tree(), QStringLiteral("docs")));
    QCOMPARE(rowNode(form, form.listView()->selectionModel()->selectedRows().first().row()),
             nodeAt(form.tree(), QStringLiteral("docs/b.txt")));
}

void TFindTest::resultsHaveTheContextMenu()
{
    TTestTree t;
    QVERIFY(makeBasic(t));
    OPEN_FORM(form);
    analyzeAndWait(form, t.Root());
    CHECK(openFind(form));
    TFindWindow* find = form.findWindow();
    CHECK(typePattern(form, QStringLiteral("b.txt")));
    QCOMPARE(find->Model()->rowCount(), 1);
    const QPoint at = find->Results()->visualRect(find->Model()->index(0, 0)).center();
    // The results use the main window's own context menu, so Copy Path there copies the result's
    // full path.
    QTest::mouseClick(find->Results()->viewport(), Qt::RightButton, {}, at);
    QTRY_VERIFY(form.contextMenu()->isVisible());
    QVERIFY(form.contextMenu()->actions().contains(form.copyPathAction()));
    form.copyPathAction()->trigger();
    form.contextMenu()->close();
    QCOMPARE(QGuiApplication::clipboard()->text(), t.Root() + QStringLiteral("/docs/b.txt"));
}

// More entries than one step looks at: the search takes several turns of
// the event loop, and the window answers in between.
void TFindTest::searchRunsInSteps()
{
    TTestTree t;
    QVERIFY(makeWide(t));
    OPEN_FORM(form);
    analyzeAndWait(form, t.Root());
    // The tree must hold more entries than one step looks at, or the whole search could end in a
    // single step.
    QVERIFY(form.tree().Count() > TFindWindow::StepEntries);
    CHECK(openFind(form));
    TFindWindow* find = form.findWindow();
    // setText starts the search at once; right after it, the search is still running and has fewer
    // than WideFolders results.
    find->PatternEdit()->setText(QStringLiteral("file1"));
    QVERIFY(find->Searching());
    QVERIFY(find->Model()->rowCount() < WideFolders);
    QVERIFY2(find->StatusText()->text().startsWith(QStringLiteral("Searching: ")), qPrintable(find->StatusText()->text()));
    // A turn of the event loop: one step, and the window's own events.
    bool answered = false;
    // A zero-time timer on the form fires only if the event loop gets a turn while the search goes
    // on.
    QTimer::singleShot(0, &form, [&] { answered = true; });
    QTRY_VERIFY(answered);
    QTRY_VERIFY(!find->Searching());
    QVERIFY(find->StepsTaken() >= 2);
    QCOMPARE(find->Model()->rowCount(), WideFolders);
    // The count equals WideFolders, so the status shows that number written with a thousands
    // separator, 1,500.
    QCOMPARE(find->StatusText()->text(), QStringLiteral("1,500 found"));
}

// The scan lists the root, then the folders in order: at the first progress
// point 999 folders have their two files.
void TFindTest::duringAScanWhatWasFoundSoFar()
{
    TTestTree t;
    QVERIFY(makeWide(t));
    OPEN_FORM(form);
    CHECK(openFind(form));
    TFindWindow* find = form.findWindow();
    find->PatternEdit()->setText(QStringLiteral("file1"));
    // Before any analysis there is nothing to search, and the status says so rather than showing
    // an empty list.
    QCOMPARE(find->StatusText()->text(), QStringLiteral("Nothing to search: no tree is shown."));
    TProgressHook hook;
    int rowsDuringTheScan = -1;
    QString statusDuringTheScan;
    // The hook runs inside the scan, at its first progress point; there it waits for the search
    // over the partial tree and records what that search found.
    hook.Arm([&] {
        QTRY_VERIFY(!find->Searching());
        rowsDuringTheScan = find->Model()->rowCount();
        statusDuringTheScan = find->StatusText()->text();
    });
    analyze(form, t.Root());
    QCOMPARE(hook.Calls(), 1);
    // 999 rows, one for each folder already listed with its files at that point.
    QCOMPARE(rowsDuringTheScan, 999);
    QCOMPARE(statusDuringTheScan,
             QStringLiteral("999 found (in what the analysis had found when this began; it is still at work)"));
    // Once it ends, the whole tree.
    QCOMPARE(form.statusText()->text(), Ready);
    // After the scan ends, the search runs again over the whole tree.
    QTRY_VERIFY(!find->Searching());
    QCOMPARE(find->Model()->rowCount(), WideFolders);
    QCOMPARE(find->StatusText()->text(), QStringLiteral("1,500 found"));
}

void TFindTest::largestFilesFollowTheShownNode()
{
    TTestTree t;
    // At 1700 bytes, c.txt lies between a.txt and b.txt, so the ranking has to place a file
    // between two others in docs.
    QVERIFY(makeBasic(t) && t.File(QStringLiteral("docs/c.txt"), 1700));
    OPEN_FORM(form);
    analyzeAndWait(form, t.Root());
    QVERIFY(form.goMenu()->actions().contains(form.largestFilesAction()));
    form.largestFilesAction()->trigger();
    TFindWindow* window = form.findWindow();
    // Largest Files reuses the find window in a ranking mode that hides the pattern.
    QVERIFY(window && window->isVisible() && window->ShowsTopFiles() == TFileRanking::Largest);
    QVERIFY(!window->PatternEdit()->isVisible());
    // Files only, largest first: big.bin 1234567, b.txt 2500, c.txt 1700, a.txt 1000, empty.txt 0;
    // folders are never ranked.
    QCOMPARE(resultColumn(form, TFoundModel::PathColumn),
             pathsBelow(t, {"big.bin", "docs/b.txt", "docs/c.txt", "docs/a.txt", "empty.txt"}));
    QCOMPARE(resultColumn(form, TFoundModel::BytesColumn), (QStringList{"1,234,567", "2,500", "1,700", "1,000", "0"}));
    QCOMPARE(window->StatusText()->text(), QStringLiteral("The 5 largest files of ") + t.Root());

    // Following the shown node, as the tree shows another.
    clickTree(form, treeIndex(form, QStringLiteral("docs")));
    QCOMPARE(form.shownNode(), nodeAt(form.tree(), QStringLiteral("docs")));
    // Showing docs reranks the list to its three files without reopening the window.
    QCOMPARE(resultColumn(form, TFoundModel::PathColumn), pathsBelow(t, {"docs/b.txt", "docs/c.txt", "docs/a.txt"}));
    clickTree(form, treeIndex(form, QStringLiteral("")));
    // Back at the root, all 5 files are ranked again.
    QCOMPARE(window->Model()->rowCount(), 5);

    // Find takes the window back, with its controls.
    form.findAction()->trigger();
    // Find leaves ranking mode and shows the pattern again.
    QVERIFY(!window->ShowsTopFiles());
    QVERIFY(window->PatternEdit()->isVisible());
}

void TFindTest::timeLimitsFilterResults()
{
    TTestTree t;
    QVERIFY(makeTimed(t));
    OPEN_FORM(form);
    analyzeAndWait(form, t.Root());
    CHECK(openFind(form));
    TFindWindow* find = form.findWindow();
    // Off until asked for.
    QVERIFY(!find->ModifiedAfterBox()->isChecked() && !find->ModifiedBeforeBox()->isChecked());
    QVERIFY(!find->ModifiedAfterEdit()->isEnabled() && !find->ModifiedBeforeEdit()->isEnabled());
    CHECK(typePattern(form, QStringLiteral("txt")));
    // With no limits yet, all five .txt files are found.
    QCOMPARE(sortedPaths(form), sortedPathsBelow(t, {"docs/x.txt", "docs/y.txt", "mid.txt", "new.txt", "old.txt"}));

    // The date is set before the box is ticked, so the search the tick starts already uses
    // 2020-01-01: mid, new and y stay, while old (2019) and x (2018) drop out.
    find->ModifiedAfterEdit()->setDateTime(QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
    QTest::mouseClick(find->ModifiedAfterBox(), Qt::LeftButton);
    QVERIFY(find->ModifiedAfterEdit()->isEnabled());
    QTRY_VERIFY(!find->Searching());
    QCOMPARE(sortedPaths(form), sortedPathsBelow(t, {"docs/y.txt", "mid.txt", "new.txt"}));

    // Adding "before 2021-01-01" leaves mid.txt alone among the files.
    find->ModifiedBeforeEdit()->setDateTime(QDateTime(QDate(2021, 1, 1), QTime(0, 0)));
    QTest::mouseClick(find->ModifiedBeforeBox(), Qt::LeftButton);
    QTRY_VERIFY(!find->Searching());
    QCOMPARE(sortedPaths(form), sortedPathsBelow(t, {"mid.txt"}));
    QCOMPARE(resultColumn(form, TFoundModel::ModifiedColumn), QStringList{timeText(localDay(2020, 6, 1))});

    // No pattern: the limits alone. docs is found by its own time, though
    // it holds y.txt of 2021.
    CHECK(typePattern(form, QString()));
    // With an empty pattern the folder docs (2020-06-15) matches too, because its own time is used
    // and not that of its newest file.
    QCOMPARE(sortedPaths(form), sortedPathsBelow(t, {"docs", "mid.txt"}));
    QCOMPARE(find->StatusText()->text(), QStringLiteral("2 found"));

    // Modified sorts newest first when first clicked.
    QTest::mouseClick(find->ModifiedBeforeBox(), Qt::LeftButton);
    QTRY_VERIFY(!find->Searching());
    QCOMPARE(sortedPaths(form), sortedPathsBelow(t, {"docs", "docs/y.txt", "mid.txt", "new.txt"}));
    // The first click sorts newest first: y 2021-07-01, new 2021-06-01, docs 2020-06-15, mid
    // 2020-06-01.
    clickHeader(find->Results()->header(), TFoundModel::ModifiedColumn);
    QCOMPARE(find->Results()->header()->sortIndicatorSection(), int{TFoundModel::ModifiedColumn});
    QCOMPARE(resultColumn(form, TFoundModel::PathColumn), pathsBelow(t, {"docs/y.txt", "new.txt", "docs", "mid.txt"}));
    QCOMPARE(resultColumn(form, TFoundModel::ModifiedColumn),
             (QStringList{timeText(localDay(2021, 7, 1)), timeText(localDay(2021, 6, 1)),
                          timeText(localDay(2020, 6, 15)), timeText(localDay(2020, 6, 1))}));
    // A second click on the same header reverses the order.
    clickHeader(find->Results()->header(), TFoundModel::ModifiedColumn);
    QCOMPARE(resultColumn(form, TFoundModel::PathColumn), pathsBelow(t, {"mid.txt", "docs", "new.txt", "docs/y.txt"}));

    // Both off: nothing asked.
    QTest::mouseClick(find->ModifiedAfterBox(), Qt::LeftButton);
    QTRY_VERIFY(!find->Searching());
    // With no pattern and no limit, no search is made, and the status asks for one.
    QCOMPARE(find->Model()->rowCount(), 0);
    QCOMPARE(find->StatusText()->text(), QStringLiteral("Type a name to find, or set a limit."));
}

void TFindTest::newestAndOldestFilesFollowTheShownNode()
{
    TTestTree t;
    QVERIFY(makeTimed(t));
    OPEN_FORM(form);
    analyzeAndWait(form, t.Root());
    const QList<QAction*> go = form.goMenu()->actions();
    const auto largest = go.indexOf(form.largestFilesAction());
    // Newest and Oldest Files come right after Largest Files in the Go menu.
    QCOMPARE(go.indexOf(form.newestFilesAction()), largest + 1);
    QCOMPARE(go.indexOf(form.oldestFilesAction()), largest + 2);

    form.newestFilesAction()->trigger();
    TFindWindow* window = form.findWindow();
    QVERIFY(window && window->isVisible() && window->ShowsTopFiles() == TFileRanking::Newest);
    QCOMPARE(window->windowTitle(), QStringLiteral("Newest Files"));
    QVERIFY(!window->PatternEdit()->isVisible());
    // Newest first over the whole tree: y 2021-07-01, new, mid, old 2019, x 2018; the folder docs
    // is not ranked.
    QCOMPARE(resultColumn(form, TFoundModel::PathColumn),
             pathsBelow(t, {"docs/y.txt", "new.txt", "mid.txt", "old.txt", "docs/x.txt"}));
    QCOMPARE(resultColumn(form, TFoundModel::ModifiedColumn).front(), timeText(localDay(2021, 7, 1)));
    QCOMPARE(window->StatusText()->text(), QStringLiteral("The 5 newest files of ") + t.Root());

    clickTree(form, treeIndex(form, QStringLiteral("docs")));
    QCOMPARE(form.shownNode(), nodeAt(form.tree(), QStringLiteral("docs")));
    // Showing docs keeps only its two files.
    QCOMPARE(resultColumn(form, TFoundModel::PathColumn), pathsBelow(t, {"docs/y.txt", "docs/x.txt"}));

    form.oldestFilesAction()->trigger();
    QVERIFY(window->ShowsTopFiles() == TFileRanking::Oldest);
    QCOMPARE(window->windowTitle(), QStringLiteral("Oldest Files"));
    // Oldest Files switches the same window while docs is still shown, so x (2018) now comes
    // before y.
    QCOMPARE(resultColumn(form, TFoundModel::PathColumn), pathsBelow(t, {"docs/x.txt", "docs/y.txt"}));
    clickTree(form, treeIndex(form, QStringLiteral("")));
    // Back at the root, the oldest-first order is the exact reverse of the newest list.
    QCOMPARE(resultColumn(form, TFoundModel::PathColumn),
             pathsBelow(t, {"docs/x.txt", "old.txt", "mid.txt", "new.txt", "docs/y.txt"}));
    QCOMPARE(window->StatusText()->text(), QStringLiteral("The 5 oldest files of ") + t.Root());
}

}  // namespace kelvast::test

KELVAST_FORM_TEST_MAIN(kelvast::test::TFindTest)
#include "FindTest.moc"
