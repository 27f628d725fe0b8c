// "Compare With Saved Scan..." in the View menu: the list gets a column
// "Change" with each row's Bytes now against the saved scan, new entries
// marked, a line in each row's tooltip, sorting as the figures do; the next
// analysis ends it, and a file that is not sound leaves the window as it was.

#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QToolTip>
#include <cstdio>
#include <cstring>
#include <memory>

#include "FormTest.h"
#include "analysis/Scan.h"
#include "mainform/ScanComparison.h"
#include "report/NcduExport.h"
#include "analysis/NcduImport.h"

namespace kelvast::test {
namespace {

// Adapts ImportNcdu to the importer form that setScanImporter takes, passing the observer on by
// address and no value for the fourth argument.
void importer(TNodeStore& tree, const std::string& file, const TListingOptions& options, TScanObserver& observer)
{
    ImportNcdu(tree, file, options, nullptr, &observer);
}

// One entry to create in a test tree, by a path relative to the tree's root.
struct TEntry {
    const char* path;
    qint64 size;  // a folder when negative
};

// Creates the entries in the order given and stops at the first that cannot be made, returning
// false. The lists below name each folder before anything inside it.
bool make(TTestTree& t, std::initializer_list<TEntry> entries)
{
    for (const TEntry& e : entries)
        if (!(e.size < 0 ? t.Folder(QString::fromLatin1(e.path)) : t.File(QString::fromLatin1(e.path), e.size)))
            return false;
    return true;
}

// Last week's tree and today's: grown, shrunk, gone, new, and alike.
bool makeThen(TTestTree& t)
{
    // Totals 8,414 bytes: 100 + 1,000 + 5,000 + 300 + 2,000 + 10 + 4. "sub" holds 2,014 and
    // "sub/deep" 14.
    return make(t, {{"keep.txt", 100},
                    {"grow.txt", 1000},
                    {"shrink.txt", 5000},
                    {"gone.txt", 300},
                    {"sub", -1},
                    {"sub/a.bin", 2000},
                    {"sub/deep", -1},
                    {"sub/deep/x", 10},
                    {"sub/deep/gone", 4}});
}

bool makeNow(TTestTree& t)
{
    // Totals 3,005,894 bytes. Against makeThen: grow.txt is +500, shrink.txt is -4,000, and sub
    // goes from 2,014 to 3,002,010 (+2,999,996). deep loses its 4-byte "gone" and goes from 14 to
    // 10 (-4). gone.txt has no entry, so it must get no row.
    return make(t, {{"keep.txt", 100},
                    {"grow.txt", 1500},
                    {"shrink.txt", 1000},
                    {"fresh.txt", 1234},
                    {"empty.new", 0},
                    {"sub", -1},
                    {"sub/a.bin", 2000},
                    {"sub/b.bin", 3'000'000},
                    {"sub/deep", -1},
                    {"sub/deep/x", 10},
                    {"newdir", -1},
                    {"newdir/f", 50}});
}

// What `kelvast --export` writes for `folder`, at `file`.
class TExporter final : public TScanObserver {
public:
    // The root path is kept only to hand to TakeListing with each folder's listing.
    explicit TExporter(std::string root) : root_(std::move(root)) {}
    // Progress is ignored and Stopped is always false, so the analysis runs over the whole folder.
    void AnalysisProgress(const std::string&, const std::optional<TScanCounts>&) override {}
    bool Stopped() const override { return false; }
    // Each folder listing the analysis reports is handed to details. WriteNcduExport later writes
    // it together with the node store.
    void FolderListed(NodeId folder, NodeId first, const TFolderListing& listing) override
    {
        details.TakeListing(root_, folder, first, listing);
    }
    // Fills during RunAnalysis and is read once by WriteNcduExport.
    TNcduDetails details;

private:
    std::string root_;
};

// Analyzes `folder` into a fresh store and writes the export to `file`. Returns false if the file
// cannot be opened, the write reports failure, or closing fails.
bool writeExport(const QString& folder, const QString& file)
{
    const std::string root = QFile::encodeName(folder).toStdString();
    TExporter exporter(root);
    TNodeStore store;
    TScanOptions options;
    // Asks for detailed listings, the listings FolderListed passes to the exporter.
    options.listing.details = true;
    RunAnalysis(store, root, exporter, options);
    std::FILE* out = std::fopen(QFile::encodeName(file).constData(), "wb");
    if (!out)
        return false;
    const bool written = WriteNcduExport(out, store, exporter.details, "test", 0);
    // fclose is evaluated first, so the file is closed even when the write failed.
    return std::fclose(out) == 0 && written;
}

// Both trees, an export of the older in a folder of its own, and a window
// that shows the newer one, compared with nothing yet.
struct TFixture {
    // The export goes in a tree of its own, so it never shows up among the entries of `then` or
    // `now`.
    TTestTree then, now, files;
    QString saved;
    bool Make()
    {
        // The path must be set before writeExport writes to it. Make returns false at the first
        // step that fails.
        saved = files.Path(QStringLiteral("then.json"));
        return makeThen(then) && makeNow(now) && writeExport(then.Root(), saved);
    }
};

// The file name in the encoded byte form that comparison()->File() is compared against.
std::string bytesOf(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// Index of the "Change" column in the list model. It is -1 once no comparison is shown, as the
// last test checks.
int changeColumn(const TMainForm& f)
{
    return f.listModel()->ChangeColumn();
}

// A missing caption yields a marker text naming it, so QCOMPARE reports which row was absent
// instead of reading row -1.
QString changeCell(const TMainForm& f, const char* caption)
{
    const int row = rowOf(f, QString::fromLatin1(caption));
    return row < 0 ? QStringLiteral("(no row %1)").arg(QString::fromLatin1(caption)) : cell(f, row, changeColumn(f));
}

struct TCell {
    const char* caption;
    const char* change;
};

// Checks the header, then the row count against the expected cells, so an extra row such as one
// for gone.txt also fails.
void checkChanges(const TMainForm& f, std::initializer_list<TCell> cells)
{
    QCOMPARE(f.listModel()->headerData(changeColumn(f), Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("Change"));
    QCOMPARE(f.listModel()->rowCount(), static_cast<int>(cells.size()));
    for (const TCell& c : cells)
        QCOMPARE(changeCell(f, c.caption), QString::fromUtf8(c.change));
}

// Scrolls the row into view first, because the tooltip is read at the centre of the cell's visual
// rectangle.
QString cellTip(TMainForm& f, const char* caption, int column)
{
    const QModelIndex index = f.listModel()->index(rowOf(f, QString::fromLatin1(caption)), column);
    f.listView()->scrollTo(index);
    return toolTipAt(f.listView(), f.listView()->visualRect(index).center());
}

// The changes down the list, as the rows stand.
std::vector<std::int64_t> changesDownTheList(const TMainForm& f)
{
    std::vector<std::int64_t> changes;
    for (const TDetailRow& row : f.listModel()->Rows()) {
        const TChangeRow* change = f.listModel()->ChangeOf(row);
        const auto magnitude = change ? static_cast<std::int64_t>(change->ChangeMagnitude()) : 999;
        changes.push_back(change && !change->Shrank() ? magnitude : -magnitude);
    }
    return changes;
}

// Installs a picker that returns `file` without a dialog, then triggers the menu action.
// cancelChangesNothing passes an empty name as the cancelled choice.
void compareByMenu(TMainForm& f, const QString& file)
{
    f.setComparedScanPicker([file] { return file; });
    f.compareSavedScanAction()->trigger();
}

// True only when the file opened and every byte of `text` was written.
bool writeText(const QString& file, const char* text)
{
    QFile out(file);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(text) == qint64(std::strlen(text));
}

// Like compareByMenu, but for the action that opens a saved scan to show in the window.
void openByMenu(TMainForm& f, const QString& file)
{
    f.setSavedScanPicker([file] { return file; });
    f.openSavedScanAction()->trigger();
}

// "caption change" for each row, sorted, whatever order the list has.
QStringList sortedChanges(const TMainForm& f)
{
    QStringList cells;
    for (int r = 0; r < f.listModel()->rowCount(); ++r)
        cells << cell(f, r, 0) + QLatin1Char(' ') + cell(f, r, changeColumn(f));
    cells.sort();
    return cells;
}

// Finds a row by node rather than by caption, which is needed where two rows share a caption.
// Returns -1 when the node is not listed.
int rowOfNode(const TMainForm& f, NodeId node)
{
    for (int r = 0; r < f.listModel()->rowCount(); ++r)
        if (rowNode(f, r) == node)
            return r;
    return -1;
}

}  // namespace

// Each slot opens its own form and builds its own trees, so the cases do not depend on one
// another's state.
class TCompareTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The expected figures below use comma grouping, such as "+2,997,480", which depends on the
    // locale the check sets up.
    void initTestCase() { CHECK(checkTestLocale()); }

    void menuItemAfterOpenSavedScan();
    void changesOfEachRow();
    void changesInUnitsAndTooltips();
    void sortByChange();
    void nextAnalysisEndsTheComparison();
    void matchedByNameInAnyOrder();
    void entriesOfOneNameMatchEachOther();
    void changesPastTheSignedRangeAreExact();
    void unsoundFileChangesNothing();
    void cancelChangesNothing();
    void refusedDuringAScanOrWithoutATree();
    void savedScanAndChangesSinceFollowingTakeTurns();
};

void TCompareTest::menuItemAfterOpenSavedScan()
{
    OPEN_FORM(form);
    QMenu* view = form.viewMenu();
    const QList<QAction*> items = view->actions();
    const qsizetype open = items.indexOf(form.openSavedScanAction());
    QVERIFY(open >= 0);
    // value() yields null past the end, so a misplaced action fails the comparison rather than
    // reading out of range.
    QCOMPARE(items.value(open + 1), form.compareSavedScanAction());
    QCOMPARE(form.compareSavedScanAction()->text(), QStringLiteral("&Compare With Saved Scan..."));
    QCOMPARE(form.compareSavedScanAction()->objectName(), QStringLiteral("CompareSavedScan1"));
    QVERIFY(!form.compareSavedScanAction()->isEnabled());
    // An importer alone is not enough: the action needs both an importer and an analysed tree.
    // Removing the importer disables it again.
    form.setScanImporter(importer);
    // Enabled once there is a tree to compare.
    QVERIFY(!form.compareSavedScanAction()->isEnabled());
    TTestTree t;
    QVERIFY(makeBasic(t));
    analyze(form, t.Root());
    QVERIFY(form.compareSavedScanAction()->isEnabled());
    form.setScanImporter({});
    QVERIFY(!form.compareSavedScanAction()->isEnabled());
}

void TCompareTest::changesOfEachRow()
{
    TFixture x;
    QVERIFY(x.Make());
    OPEN_FORM(form);
    // Checks the model's consistency while the comparison adds and removes the column.
    Tester listTester(form.listModel(), Tester::FailureReportingMode::QtTest);
    form.setScanImporter(importer);
    analyze(form, x.now.Root());
    // Five columns before comparing; the comparison appends "Change" at index 5.
    QCOMPARE(form.listModel()->columnCount(), 5);
    compareByMenu(form, x.saved);
    QVERIFY(form.comparison());
    QCOMPARE(changeColumn(form), 5);
    QCOMPARE(form.statusText()->text(), QStringLiteral("Compared with saved scan ") + x.saved);
    // The roots match though their names differ; what is gone has no row.
    // then: 8,414 bytes; now: 3,005,894.
    CHECK(checkChanges(form, {{".", "+2,997,480"},
                              {"keep.txt", "0"},
                              {"grow.txt", "+500"},
                              {"shrink.txt", "-4,000"},
                              {"fresh.txt", "new +1,234"},
                              {"empty.new", "new"},
                              {"sub", "+2,999,996"},
                              {"newdir", "new +50"}}));
    // Stepping in, by a double-click and in the tree, walks the path down.
    doubleClickListRow(form, rowOf(form, QStringLiteral("sub")));
    // Inside sub, "." shows sub's own +2,999,996. b.bin has no saved counterpart, and deep lost
    // its 4-byte "gone".
    CHECK(checkChanges(form, {{".", "+2,999,996"}, {"a.bin", "0"}, {"b.bin", "new +3,000,000"}, {"deep", "-4"}}));
    doubleClickListRow(form, rowOf(form, QStringLiteral("deep")));
    CHECK(checkChanges(form, {{".", "-4"}, {"x", "0"}}));
    doubleClickListRow(form, rowOf(form, QStringLiteral("x")));
    // x is a file, so the list shows only its "." row.
    CHECK(checkChanges(form, {{".", "0"}}));
    clickTree(form, treeIndex(form, QStringLiteral("newdir")));
    // newdir was not in the saved scan, so its own row is marked new as well as its file.
    CHECK(checkChanges(form, {{".", "new +50"}, {"f", "new +50"}}));
    // With the share column the change stays the last.
    form.shareOfParentAction()->trigger();
    // The share column is inserted before the change, which moves to 6; turning it off moves it
    // back to 5.
    QCOMPARE(changeColumn(form), 6);
    // f is newdir's only entry, so it holds all of its parent.
    QCOMPARE(cell(form, rowOf(form, QStringLiteral("f")), ShareColumn), QStringLiteral("100.0%"));
    CHECK(checkChanges(form, {{".", "new +50"}, {"f", "new +50"}}));
    form.shareOfParentAction()->trigger();
    QCOMPARE(changeColumn(form), 5);
    CHECK(checkChanges(form, {{".", "new +50"}, {"f", "new +50"}}));
    // Laid out as the figure columns are, and room for a big new figure.
    QHeaderView* header = form.listView()->header();
    // The change column must be at least as wide as column 2 and wide enough for a long "new +"
    // figure.
    QVERIFY(header->sectionSize(5) >= header->sectionSize(2));
    QVERIFY(header->sectionSize(5) >=
            form.listView()->fontMetrics().horizontalAdvance(QStringLiteral("new +705,392,397,097")));
}

void TCompareTest::changesInUnitsAndTooltips()
{
    TFixture x;
    QVERIFY(x.Make());
    OPEN_FORM(form);
    form.setScanImporter(importer);
    analyze(form, x.now.Root());
    compareByMenu(form, x.saved);
    // In units: 2,997,480 / 1,048,576 ≈ 2.86 MiB, 4,000 / 1,024 ≈ 3.91 KiB, 1,234 / 1,024 ≈ 1.21
    // KiB. Figures under 1 KiB stay in bytes.
    form.sizesInUnitsAction()->trigger();
    CHECK(checkChanges(form, {{".", "+2.86 MiB"},
                              {"keep.txt", "0"},
                              {"grow.txt", "+500 B"},
                              {"shrink.txt", "-3.91 KiB"},
                              {"fresh.txt", "new +1.21 KiB"},
                              {"empty.new", "new"},
                              {"sub", "+2.86 MiB"},
                              {"newdir", "new +50 B"}}));
    // Every cell of a row says the change exactly; Bytes in units still
    // give their exact figure first.
    struct Tip {
        const char* caption;
        int column;
        const char* tip;
    };
    // New entries say "New since" with an unsigned size. Only column 2, the Bytes column, adds the
    // exact size as a first line while units are on.
    for (const Tip& c : {Tip{"grow.txt", 0, "Change since saved scan: +500 bytes"},
                         Tip{"shrink.txt", 5, "Change since saved scan: -4,000 bytes"},
                         Tip{"keep.txt", 1, "Change since saved scan: 0 bytes"},
                         Tip{"fresh.txt", 0, "New since saved scan: 1,234 bytes"},
                         Tip{"empty.new", 5, "New since saved scan: 0 bytes"},
                         Tip{".", 2, "3,005,894 bytes\nChange since saved scan: +2,997,480 bytes"},
                         Tip{"sub", 2, "3,002,010 bytes\nChange since saved scan: +2,999,996 bytes"}})
        QCOMPARE(cellTip(form, c.caption, c.column), QString::fromLatin1(c.tip));
    // The tree's nodes too, their names short as they are.
    QCOMPARE(toolTipAt(form.treeView(), treePoint(form, treeIndex(form, QStringLiteral("sub")))),
             QStringLiteral("Change since saved scan: +2,999,996 bytes"));
    QCOMPARE(toolTipAt(form.treeView(), treePoint(form, treeIndex(form, QStringLiteral("newdir")))),
             QStringLiteral("New since saved scan: 50 bytes"));
    QCOMPARE(toolTipAt(form.treeView(), treePoint(form, treeIndex(form, QStringLiteral("sub/deep")))),
             QStringLiteral("Change since saved scan: -4 bytes"));
    // Back to exact figures, the Bytes column already shows the size, so its tooltip has only the
    // change line.
    form.sizesInUnitsAction()->trigger();
    QCOMPARE(changeCell(form, "sub"), QStringLiteral("+2,999,996"));
    QCOMPARE(cellTip(form, "sub", 2), QStringLiteral("Change since saved scan: +2,999,996 bytes"));
    // Hides the last tooltip so it does not linger into later tests.
    QToolTip::hideText();
}

void TCompareTest::sortByChange()
{
    TFixture x;
    QVERIFY(x.Make());
    OPEN_FORM(form);
    form.setScanImporter(importer);
    analyze(form, x.now.Root());
    compareByMenu(form, x.saved);
    QHeaderView* header = form.listView()->header();
    // Sorting by name first sets the order that ties keep. empty.new (new, 0) and keep.txt (0)
    // therefore stay in name order.
    clickHeader(form, 0);
    // Twice, as other headers: the one direction, largest gain first; equal
    // changes keep the order they had (here by name).
    for (int click = 0; click < 2; ++click) {
        clickHeader(form, changeColumn(form));
        QCOMPARE(form.SortColumn(), QStringLiteral("Change"));
        QCOMPARE(header->sortIndicatorSection(), changeColumn(form));
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        // The gains are sub +2,999,996, "." +2,997,480, fresh.txt 1,234, grow.txt 500, newdir 50,
        // then the zeros, then shrink.txt -4,000.
        QCOMPARE(captions(form), (QStringList{"sub", ".", "fresh.txt", "grow.txt", "newdir", "empty.new", "keep.txt",
                                              "shrink.txt"}));
    }
    // It holds for the nodes shown next, and with the share column before it.
    doubleClickListRow(form, rowOf(form, QStringLiteral("sub")));
    // Inside sub: b.bin +3,000,000, "." +2,999,996, a.bin 0, deep -4. The sort key carries over to
    // the newly shown folder.
    QCOMPARE(captions(form), (QStringList{"b.bin", ".", "a.bin", "deep"}));
    QCOMPARE(header->sortIndicatorSection(), 5);
    clickHeader(form, 2);
    // By Bytes: "." 3,002,010, b.bin 3,000,000, a.bin 2,000, deep 10.
    QCOMPARE(captions(form), (QStringList{".", "b.bin", "a.bin", "deep"}));
    form.shareOfParentAction()->trigger();
    // Inserting the share column at 2 moves the indicator to 2, where the Bytes column's indicator
    // lands once the share column is in.
    QCOMPARE(header->sortIndicatorSection(), 2);
    form.backAction()->trigger();
    clickHeader(form, 6);
    QCOMPARE(header->sortIndicatorSection(), 6);
    const std::vector<std::int64_t> changes = changesDownTheList(form);
    // Sorted in reverse means the changes never increase down the list.
    QVERIFY(std::is_sorted(changes.rbegin(), changes.rend()));
    QCOMPARE(captions(form).first(), QStringLiteral("sub"));
    QCOMPARE(captions(form).last(), QStringLiteral("shrink.txt"));
    // Without a comparison the key stays but orders nothing, and comes back with one.
    form.reanalyzeAction()->trigger();
    // Reanalysis drops the comparison, and with it the column, so no section shows the indicator.
    // The sort column name is still remembered.
    QCOMPARE(header->sortIndicatorSection(), -1);
    QCOMPARE(form.SortColumn(), QStringLiteral("Change"));
    compareByMenu(form, x.saved);
    // The new comparison puts the column back at 6, since the share column is still on, and the
    // remembered key sorts by it again.
    QCOMPARE(header->sortIndicatorSection(), 6);
    QCOMPARE(captions(form).first(), QStringLiteral("sub"));
    QCOMPARE(captions(form).last(), QStringLiteral("shrink.txt"));
}

void TCompareTest::nextAnalysisEndsTheComparison()
{
    TFixture x;
    QVERIFY(x.Make());
    // An export of the current tree, used both as a scan to open and as a scan that compares equal
    // to it.
    const QString savedNow = x.files.Path(QStringLiteral("now.json"));
    QVERIFY(writeExport(x.now.Root(), savedNow));
    OPEN_FORM(form);
    form.setScanImporter(importer);
    Tester listTester(form.listModel(), Tester::FailureReportingMode::QtTest);
    // Three ways of starting another analysis: reanalyze, analyze a folder, and open a saved scan.
    // Each must end the comparison.
    const std::function<void()> nextAnalyses[] = {
        [&] { form.reanalyzeAction()->trigger(); },
        [&] { analyze(form, x.now.Root()); },
        [&] {
            form.setSavedScanPicker([&] { return savedNow; });
            form.openSavedScanAction()->trigger();
        },
    };
    for (const auto& next : nextAnalyses) {
        analyze(form, x.now.Root());
        compareByMenu(form, x.saved);
        QCOMPARE(form.listModel()->columnCount(), 6);
        next();
        QVERIFY(!form.comparison());
        QCOMPARE(form.listModel()->columnCount(), 5);
        CHECK_SHOWS(form, form.tree().FirstTopLevel());
    }
    // A saved scan shown in the window compares as well; a new comparison
    // takes the place of the one before.
    compareByMenu(form, x.saved);
    QCOMPARE(changeCell(form, "grow.txt"), QStringLiteral("+500"));
    compareByMenu(form, savedNow);
    QCOMPARE(form.comparison()->File(), bytesOf(savedNow));
    QCOMPARE(form.listModel()->columnCount(), 6);
    // Comparing a scan with itself gives "0" everywhere, even for fresh.txt and newdir, which are
    // now matched.
    CHECK(checkChanges(form, {{".", "0"},
                              {"keep.txt", "0"},
                              {"grow.txt", "0"},
                              {"shrink.txt", "0"},
                              {"fresh.txt", "0"},
                              {"empty.new", "0"},
                              {"sub", "0"},
                              {"newdir", "0"}}));
}

void TCompareTest::matchedByNameInAnyOrder()
{
    TTestTree t, files;
    // Eight files f0..f7 of 100, 200, ... 800 bytes.
    for (int i = 0; i < 8; ++i)
        QVERIFY(t.File(QStringLiteral("f%1").arg(i), 100 * (i + 1)));
    OPEN_FORM(form);
    form.setScanImporter(importer);
    analyze(form, t.Root());
    // The names in the tree's order, which is the file system's.
    QStringList names;
    const NodeId root = form.tree().FirstTopLevel();
    for (NodeId c = form.tree().FirstChild(root); c != NoNode; c = form.tree().NextSibling(c))
        names << decode(form.tree().Name(c));
    QCOMPARE(names.size(), 8);
    // Saved scans of a byte less each: in the same order, in step for a
    // while and then not (one left out, which is new now), and reversed.
    QStringList inStepThenNot = names;
    // Dropping the fourth name makes the saved list diverge partway; the dropped name must then
    // show as new.
    const QString leftOut = inStepThenNot.takeAt(3);
    QStringList reversed(names.rbegin(), names.rend());
    const QString lastLeftOut = reversed.takeFirst();
    struct Order {
        QStringList saved;
        QString added;
    };
    for (const Order& order : {Order{names, {}}, Order{inStepThenNot, leftOut}, Order{reversed, lastLeftOut}}) {
        // Hand-written scan text in the same form as the other hand-written scans here. Each saved
        // size is one byte less than now, so every matched file shows "+1". For example, f0 is 100
        // now and 99 saved.
        QString json = QStringLiteral("[1,2,{},[{\"name\":\"/then\",\"asize\":0}");
        for (const QString& name : order.saved)
            json += QStringLiteral(",{\"name\":\"%1\",\"asize\":%2}")
                        .arg(name)
                        .arg(form.tree().Bytes(nodeAt(form.tree(), name)) - 1);
        json += QStringLiteral("]]");
        // One file is rewritten for each order; Truncate drops the previous text.
        const QString file = files.Path(QStringLiteral("saved.json"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(json.toUtf8());
        out.close();
        compareByMenu(form, file);
        for (const QString& name : names) {
            const std::uint64_t bytes = form.tree().Bytes(nodeAt(form.tree(), name));
            // The left-out file shows its full size as new, e.g. "new +400" if it is f3 at 400
            // bytes.
            QCOMPARE(changeCell(form, name.toLatin1().constData()),
                     name == order.added ? QStringLiteral("new +%1").arg(bytes) : QStringLiteral("+1"));
        }
    }
}

// A saved scan shown whose folders hold entries of one name (`d` and `x`
// twice in the root, `y` twice in the second `d`), compared with itself and
// with an older scan that goes out of step before the `x`s, the second of
// each changed: the k-th of a name matches the k-th, in the list and in the
// tree. The rows are compared sorted, whatever order the reader gives.
void TCompareTest::entriesOfOneNameMatchEachOther()
{
    TTestTree files;
    const QString shown = files.Path(QStringLiteral("shown.json")), older = files.Path(QStringLiteral("older.json"));
    // Shown totals 36 bytes: x 10 and 20, d holding y 1, d holding y 2 and 3.
    QVERIFY(writeText(shown, "[1,2,{},[{\"name\":\"/r\"},{\"name\":\"x\",\"asize\":10},{\"name\":\"x\",\"asize\":20},"
                             "[{\"name\":\"d\"},{\"name\":\"y\",\"asize\":1}],"
                             "[{\"name\":\"d\"},{\"name\":\"y\",\"asize\":2},{\"name\":\"y\",\"asize\":3}]]]"));
    // Older totals 42 bytes: d 1, d 2, w 4, x 10 and 25. So the root is -6, the second d is 5 - 2
    // = +3, the second x is 20 - 25 = -5, and y of 3 is new.
    QVERIFY(writeText(older, "[1,2,{},[{\"name\":\"/r\"},[{\"name\":\"d\"},{\"name\":\"y\",\"asize\":1}],"
                             "[{\"name\":\"d\"},{\"name\":\"y\",\"asize\":2}],{\"name\":\"w\",\"asize\":4},"
                             "{\"name\":\"x\",\"asize\":10},{\"name\":\"x\",\"asize\":25}]]"));
    struct Case {
        QString saved;
        QStringList root, secondD;
        QString secondDTip;
    };
    const Case cases[] = {
        {shown,
         {". 0", "d 0", "d 0", "x 0", "x 0"},
         {". 0", "y 0", "y 0"},
         QStringLiteral("Change since saved scan: 0 bytes")},
        {older,
         {". -6", "d +3", "d 0", "x -5", "x 0"},
         {". +3", "y 0", "y new +3"},
         QStringLiteral("Change since saved scan: +3 bytes")},
    };
    OPEN_FORM(form);
    form.setScanImporter(importer);
    for (const Case& c : cases) {
        openByMenu(form, shown);
        const NodeId root = form.tree().FirstTopLevel();
        // Four children: w exists only in the older scan, so it never becomes a node.
        QCOMPARE(form.tree().ChildCount(root), std::size_t{4});
        compareByMenu(form, c.saved);
        QVERIFY(form.comparison());
        QCOMPARE(sortedChanges(form), c.root);
        NodeId secondD = NoNode;
        // The second d is found as the one child with two entries, since the captions cannot tell
        // the two apart.
        for (NodeId child = form.tree().FirstChild(root); child != NoNode; child = form.tree().NextSibling(child))
            if (form.tree().ChildCount(child) == 2)
                secondD = child;
        QVERIFY(secondD != NoNode);
        // Located by node, because two rows carry the caption "d".
        doubleClickListRow(form, rowOfNode(form, secondD));
        QCOMPARE(form.shownNode(), secondD);
        QCOMPARE(sortedChanges(form), c.secondD);
        QCOMPARE(toolTipAt(form.treeView(), treePoint(form, form.treeModel()->IndexOf(secondD))), c.secondDTip);
        QToolTip::hideText();
    }
}

// Sizes near the top of the range, a sum saturated: each change exact, in
// the cells and their tooltips, and sorted as exactly.
void TCompareTest::changesPastTheSignedRangeAreExact()
{
    TTestTree files;
    const QString huge = files.Path(QStringLiteral("huge.json")), small = files.Path(QStringLiteral("small.json"));
    // max is the top of the unsigned 64-bit range. past lies just beyond the signed range, and the
    // comment above the test says the root's sum saturates.
    QVERIFY(writeText(huge, "[1,2,{},[{\"name\":\"/r\"},{\"name\":\"max\",\"asize\":18446744073709551615},"
                            "{\"name\":\"past\",\"asize\":9223372036854775810},{\"name\":\"keep\",\"asize\":7}]]"));
    QVERIFY(writeText(small, "[1,2,{},[{\"name\":\"/r\"},{\"name\":\"max\",\"asize\":0},"
                             "{\"name\":\"past\",\"asize\":1},{\"name\":\"keep\",\"asize\":7}]]"));
    OPEN_FORM(form);
    form.setScanImporter(importer);
    openByMenu(form, small);
    compareByMenu(form, huge);
    // The root's change is 8 minus the saturated total 18,446,744,073,709,551,615. For past, 1 -
    // 9,223,372,036,854,775,810 is one byte beyond the largest signed magnitude.
    QCOMPARE(sortedChanges(form), (QStringList{". -18,446,744,073,709,551,607", "keep 0",
                                               "max -18,446,744,073,709,551,615", "past -9,223,372,036,854,775,809"}));
    QCOMPARE(cellTip(form, "max", 1), QStringLiteral("Change since saved scan: -18,446,744,073,709,551,615 bytes"));
    clickHeader(form, changeColumn(form));
    // The largest change comes first, and "." sorts above max although they differ by only 8
    // bytes.
    QCOMPARE(captions(form), (QStringList{"keep", "past", ".", "max"}));
    form.sizesInUnitsAction()->trigger();
    // 18,446,744,073,709,551,615 bytes / 2^50 rounds to 16,384 PiB.
    QCOMPARE(changeCell(form, "max"), QStringLiteral("-16,384 PiB"));
    form.sizesInUnitsAction()->trigger();
    // The other way, gains as large.
    openByMenu(form, huge);
    compareByMenu(form, small);
    QCOMPARE(sortedChanges(form), (QStringList{". +18,446,744,073,709,551,607", "keep 0",
                                               "max +18,446,744,073,709,551,615", "past +9,223,372,036,854,775,809"}));
    // Reversed, the gains sort max, ".", past, keep, largest first.
    QCOMPARE(captions(form), (QStringList{"max", ".", "past", "keep"}));
    QToolTip::hideText();
}

void TCompareTest::unsoundFileChangesNothing()
{
    TFixture x;
    QVERIFY(x.Make());
    const QString bad = x.files.Path(QStringLiteral("bad.json"));
    {
        QFile file(bad);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A negative size makes the file unreadable as a scan. The error text is expected to name
        // the byte where reading failed.
        file.write("[1,2,{},[{\"name\":\"/r\"},{\"name\":\"x\",\"asize\":-1}]]");
    }
    // Never created, so opening it fails.
    const QString missing = x.files.Path(QStringLiteral("missing.json"));
    OPEN_FORM(form);
    form.setScanImporter(importer);
    analyze(form, x.now.Root());
    const QString status = form.statusText()->text();
    // Without a comparison, and with one: each stays as it was.
    for (const bool compared : {false, true}) {
        if (compared)
            compareByMenu(form, x.saved);
        const QStringList before = captions(form);
        const int columns = form.listModel()->columnCount();
        // The status after a comparison names the saved file, and a failed attempt must leave that
        // text in place.
        const QString shownStatus = compared ? form.statusText()->text() : status;
        for (const QString& file : {bad, missing}) {
            // Records each message box shown while compareByMenu runs. Each bad file must raise
            // exactly one critical box.
            TModalCloser closer;
            compareByMenu(form, file);
            QCOMPARE(closer.seen.size(), 1);
            QCOMPARE(closer.seen[0].icon, QMessageBox::Critical);
            if (file == bad)
                QVERIFY2(closer.seen[0].text.contains(QStringLiteral("byte 43")), qPrintable(closer.seen[0].text));
            QCOMPARE(static_cast<bool>(form.comparison()), compared);
            QCOMPARE(form.listModel()->columnCount(), columns);
            QCOMPARE(captions(form), before);
            QCOMPARE(form.statusText()->text(), shownStatus);
            CHECK_SHOWS(form, form.tree().FirstTopLevel());
            if (compared) {
                // The earlier comparison is still the one shown, and it still gives its figures.
                QCOMPARE(form.comparison()->File(), bytesOf(x.saved));
                QCOMPARE(changeCell(form, "grow.txt"), QStringLiteral("+500"));
            }
        }
    }
}

void TCompareTest::cancelChangesNothing()
{
    TFixture x;
    QVERIFY(x.Make());
    OPEN_FORM(form);
    form.setScanImporter(importer);
    analyze(form, x.now.Root());
    TModalCloser closer;
    // An empty choice must neither show a message nor start a comparison, and it must not end one
    // already shown.
    compareByMenu(form, QString());
    QVERIFY(!form.comparison());
    QCOMPARE(form.listModel()->columnCount(), 5);
    compareByMenu(form, x.saved);
    compareByMenu(form, QString());
    QCOMPARE(form.comparison()->File(), bytesOf(x.saved));
    QCOMPARE(changeCell(form, "grow.txt"), QStringLiteral("+500"));
    QVERIFY(closer.seen.isEmpty());
}

void TCompareTest::refusedDuringAScanOrWithoutATree()
{
    TFixture x;
    QVERIFY(x.Make());
    TTestTree wide;
    QVERIFY(makeWide(wide));
    OPEN_FORM(form);
    form.setScanImporter(importer);
    int picked = 0;
    // Counts picker calls, to show when the menu path reaches the picker at all.
    form.setComparedScanPicker([&] {
        ++picked;
        return x.saved;
    });
    {
        TModalCloser closer;
        QVERIFY(!form.compareSavedScanAction()->isEnabled());
        // While disabled, triggering the action shows nothing and never asks the picker.
        form.compareSavedScanAction()->trigger();
        QVERIFY(closer.seen.isEmpty());
        // Calling compareWithScan directly bypasses the menu's enabled state and gets an
        // information box instead.
        form.compareWithScan(bytesOf(x.saved));
        QCOMPARE(closer.seen.size(), 1);
        QCOMPARE(closer.seen[0].icon, QMessageBox::Information);
        QVERIFY(closer.seen[0].text.contains(QStringLiteral("nothing to compare")));
        QCOMPARE(picked, 0);
        QVERIFY(!form.comparison());
    }
    TProgressHook hook;
    bool enabledDuringTheScan = true;
    TModalCloser closer;
    // The armed callback runs from the progress of the next analysis. It checks the action and
    // asks for a comparison mid-scan, which must be refused with a message.
    hook.Arm([&] {
        enabledDuringTheScan = form.compareSavedScanAction()->isEnabled();
        form.compareWithScan(bytesOf(x.saved));
    });
    analyze(form, wide.Root());
    QCOMPARE(hook.Calls(), 1);
    QVERIFY(!enabledDuringTheScan);
    QCOMPARE(closer.seen.size(), 1);
    QVERIFY(closer.seen[0].text.contains(QStringLiteral("analysis is running")));
    QVERIFY(!form.comparison());
    // The refusal leaves the scan to finish with every node of the wide tree.
    QCOMPARE(form.tree().Count(), WideTotal);
    QVERIFY(form.compareSavedScanAction()->isEnabled());
    form.compareSavedScanAction()->trigger();
    QCOMPARE(picked, 1);
    QVERIFY(form.comparison());
}

// The column shows one comparison: the last chosen of a saved scan and the
// changes since following began.
void TCompareTest::savedScanAndChangesSinceFollowingTakeTurns()
{
    TFixture x;
    QVERIFY(x.Make());
    OPEN_FORM(form);
    form.setScanImporter(importer);
    analyze(form, x.now.Root());
    QAction* since = form.changesSinceFollowingAction();
    QCOMPARE(since->text(), QStringLiteral("Changes Since Following &Began"));
    QVERIFY(!since->isChecked());
    // Checking this with nothing followed yet gives no comparison; one appears once following
    // starts.
    since->setChecked(true);
    QVERIFY(!form.comparison());  // nothing followed yet
    form.followChangesAction()->setChecked(true);
    // The comparison with the state when following began has no file name.
    QVERIFY(form.comparison() && form.comparison()->File().empty());
    QCOMPARE(changeCell(form, "grow.txt"), QStringLiteral("0"));
    QCOMPARE(cellTip(form, "grow.txt", 0), QStringLiteral("Change since following began: 0 bytes"));
    compareByMenu(form, x.saved);
    QCOMPARE(decode(form.comparison()->File()), x.saved);
    // Choosing a saved scan replaces it and unchecks the following option; checking it again takes
    // back the column.
    QVERIFY(!since->isChecked());
    QCOMPARE(changeCell(form, "grow.txt"), QStringLiteral("+500"));
    since->setChecked(true);
    QVERIFY(form.comparison()->File().empty());
    QCOMPARE(changeCell(form, "grow.txt"), QStringLiteral("0"));
    // The saved scan's comparison outlives following; the copy does not.
    compareByMenu(form, x.saved);
    // Turning following off keeps a saved scan's comparison.
    form.followChangesAction()->setChecked(false);
    QCOMPARE(changeCell(form, "grow.txt"), QStringLiteral("+500"));
    form.followChangesAction()->setChecked(true);
    since->setChecked(true);
    // The comparison with the start of following ends with following, and the column goes with it.
    form.followChangesAction()->setChecked(false);
    QVERIFY(!form.comparison());
    QCOMPARE(changeColumn(form), -1);
}

}  // namespace kelvast::test

// Runs the test class with the form test set-up that the macro provides.
KELVAST_FORM_TEST_MAIN(kelvast::test::TCompareTest)
#include "CompareTest.moc"
