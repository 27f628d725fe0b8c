// What makes the window usable beyond its laid-out behaviour: sizes that fit
// the platform's font, tooltips on cut cells, a status line that keeps its
// counts, the View and Go menus, Enter, shortcuts, the context menu, the
// sort indicator, and double-clicks that never edit.

#include <fcntl.h>
#include <sys/stat.h>

#include <QClipboard>
#include <QDateTime>
#include <QSet>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QToolTip>
#include <cmath>

#include "FormTest.h"
#include "analysis/Details.h"
#include "analysis/NcduImport.h"
#include "mainform/FormScale.h"

namespace kelvast::test {
namespace {

// Twelve digits that, grouped in thousands, make the fifteen-character figure the Bytes column
// must fit; it is used as the byte count of one file.
constexpr qint64 BigFigure = 705392397097;  // "705,392,397,097"

// The width a cell's delegate asks for.
int neededWidth(QTreeView* view, const QModelIndex& index)
{
    // Fills the style option with the fields a view uses when it paints a cell: the viewport's
    // palette and state, the view's font and icon size, and the cell's current rectangle, so the
    // delegate's size hint matches what is drawn.
    QStyleOptionViewItem option;
    option.initFrom(view->viewport());
    option.font = view->font();
    option.decorationSize = view->iconSize();
    option.rect = view->visualRect(index);
    option.features |= QStyleOptionViewItem::HasDisplay;
    // Room for an icon is reserved only when the cell has a decoration; otherwise every cell would
    // be measured as wider than it draws.
    if (index.data(Qt::DecorationRole).isValid())
        option.features |= QStyleOptionViewItem::HasDecoration;
    // The delegate for this very index is asked, so a column with its own delegate, such as the
    // share column, is measured by that delegate.
    return view->itemDelegateForIndex(index)->sizeHint(option, index).width();
}

// What a header section needs: its caption with margins and the sort indicator.
int captionWidth(QHeaderView* header, int section)
{
    // The caption is the model's horizontal header text for the section, as the header shows it.
    const QString caption = header->model()->headerData(section, Qt::Horizontal).toString();
    const QStyle* style = header->style();
    // Three header margins plus the sort mark's size: a 60 px caption with a 4 px margin and a 16
    // px mark needs 60 + 12 + 16 = 88 px.
    return header->fontMetrics().horizontalAdvance(caption) +
           3 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) +
           style->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
}

// The point is in viewport coordinates, the same ones visualRect returns, because item views take
// their mouse events on the viewport.
void rightClick(QAbstractItemView* view, QPoint at)
{
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, at);
}

// An edit counts as open only while a line edit among the viewport's children is visible; one that
// exists but is hidden counts as closed.
bool editorOpen(TMainForm& f)
{
    auto* editor = f.listView()->viewport()->findChild<QLineEdit*>();
    return editor && editor->isVisible();
}

// The tests that send keys and shortcuts need the form to be the active window, so this waits for
// activation after opening; QVERIFY returns from the calling test on failure, so use it only in
// void test functions.
#define OPEN_ACTIVE_FORM(form)                    \
    OPEN_FORM(form);                              \
    form.activateWindow();                        \
    QVERIFY(QTest::qWaitForWindowActive(&form))

}  // namespace

class TUsabilityTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before every other test; if it fails, QtTest runs none of the rest.
    void initTestCase();

    void sizesScaleAndFiguresFit();
    void cutCellsShowTheirText();
    void statusLineKeepsTheCounts();
    void sizesInUnits();
    void shareOfParent();
    void modifiedColumn();
    void goUpBackForward();
    void enterSteps();
    void shortcuts();
    void contextMenu();
    void sortIndicator();
    // Supplies the rows for doubleClickNeverEdits; the test runs once per row, each time on a
    // fresh tree and form.
    void doubleClickNeverEdits_data();
    void doubleClickNeverEdits();

private:
    // One navigation tree built once and shared by goUpBackForward and enterSteps; it stays in
    // place until the test object is destroyed.
    std::unique_ptr<TTestTree> nav_;
};

void TUsabilityTest::initTestCase()
{
    // Expected strings such as "1,238,067" depend on the locale's grouping, so the locale is
    // checked before any test runs.
    CHECK(checkTestLocale());
    nav_ = std::make_unique<TTestTree>();
    // A tree that cannot be built fails the whole run here, not each test that reads it.
    QVERIFY(makeNav(*nav_));
}

void TUsabilityTest::sizesScaleAndFiguresFit()
{
    TTestTree t;
    // One very large file sets the widest figure, and a 1-byte file in a subfolder gives the list
    // a folder row next to a file row.
    QVERIFY(t.IsValid() && t.File(QStringLiteral("huge.img"), BigFigure) &&
            t.File(QStringLiteral("sub/tiny"), 1));
    OPEN_FORM(form);

    // The scale, from the font's metrics against Tahoma's at 96 dpi; never below 1.
    const QFontMetricsF metrics(form.font(), &form);
    const TFormScale scale = form.formScale();
    // Example: an average character width of 7 px and 96 dpi give max(1, 1.4, 1.0) = 1.4; a small
    // font on a 96 dpi screen gives exactly 1.
    QCOMPARE(scale.x, std::max({1.0, metrics.averageCharWidth() / 5, form.logicalDpiX() / 96.0}));
    // Vertically the same rule uses line height over 13: 16 px lines give 1.23.
    QCOMPARE(scale.y, std::max({1.0, metrics.height() / 13, form.logicalDpiY() / 96.0}));
    // X rounds to the nearest pixel; at scale 1.4, 632 becomes 884.8 and then 885.
    QCOMPARE(scale.X(632), static_cast<int>(std::lround(632 * scale.x)));
    QCOMPARE(form.centralWidget()->width(), scale.X(632));
    const int handle = form.findChild<QSplitter*>()->handleWidth();
    // The splitter's handle takes its width from the panes, so the tree pane may be off from its
    // scaled width by up to one handle.
    QVERIFY2(qAbs(form.treeView()->width() - scale.X(200)) <= handle,
             qPrintable(QString::number(form.treeView()->width())));
    // Only lower bounds are checked, because the style may make these widgets taller than their
    // laid-out height.
    QVERIFY(form.pathEdit()->height() >= scale.Y(21));
    QVERIFY(form.statusBar()->height() >= scale.Y(19));

    // Every caption fits its column, with room for the sort indicator, and so
    // do the figures of 15 characters, in the list as it shows them.
    analyze(form, t.Root());
    // The big file's bytes show grouped in full, the fifteen characters the widths below must fit.
    QCOMPARE(cell(form, rowOf(form, QStringLiteral("huge.img")), 2), QStringLiteral("705,392,397,097"));
    // Both with and without the share column, since adding a column re-lays out the header's
    // sections.
    for (bool share : {false, true}) {
        form.shareOfParentAction()->setChecked(share);
        QHeaderView* header = form.listView()->header();
        QCOMPARE(header->count(), share ? 6 : 5);
        for (int c = 0; c < header->count(); ++c) {
            // When share is on, the section at ShareColumn is held to ShareWidth; every other
            // section index must be valid in ColumnWidths.
            const int laidOut = c == ShareColumn ? ShareWidth : ColumnWidths[static_cast<std::size_t>(c)];
            // Each section is at least its laid-out width times the horizontal scale.
            QVERIFY2(header->sectionSize(c) >= scale.X(laidOut), qPrintable(QString::number(c)));
            QVERIFY2(captionWidth(header, c) <= header->sectionSize(c),
                     qPrintable(QStringLiteral("%1: %2 > %3")
                                    .arg(c)
                                    .arg(captionWidth(header, c))
                                    .arg(header->sectionSize(c))));
            for (int r = 0; r < form.listModel()->rowCount(); ++r) {
                const QModelIndex index = form.listModel()->index(r, c);
                // The name column is skipped: long names are allowed to be cut and are covered by
                // the tooltip test.
                if (c > 0)
                    QVERIFY2(neededWidth(form.listView(), index) <= header->sectionSize(c),
                             qPrintable(index.data().toString()));
            }
        }
    }
    // The widest figure, by the font's own measure.
    const int figure = form.listView()->fontMetrics().horizontalAdvance(QStringLiteral("705,392,397,097"));
    // Strictly less, so the widest figure never touches the column's edge.
    QVERIFY(figure < form.listView()->header()->sectionSize(2));
}

void TUsabilityTest::cutCellsShowTheirText()
{
    // Nearly a hundred characters, far wider than the name column at any scale.
    const QString longName =
        QStringLiteral("a-folder-with-a-name-far-longer-than-any-column-is-wide-") + QString(40, QLatin1Char('x'));
    TTestTree t;
    // The long name is a folder because a file is made inside it; "s" is a 3-byte file whose name
    // and figures fit.
    QVERIFY(t.IsValid() && t.File(longName + QStringLiteral("/inside"), 5) && t.File(QStringLiteral("s"), 3));
    OPEN_FORM(form);
    analyze(form, t.Root());

    // The list: the long name is cut by its column, "s" and the figures are not.
    const int longRow = rowOf(form, longName);
    const QRect longRect = form.listView()->visualRect(form.listModel()->index(longRow, 0));
    // The tooltip at the middle of the cut name cell must carry the whole name.
    const QString tip = toolTipAt(form.listView(), longRect.center());
    QVERIFY2(tip.contains(longName), qPrintable(tip));
    const int shortRow = rowOf(form, QStringLiteral("s"));
    // A cell whose text fits has no tooltip, in the name column and the Bytes column alike.
    QCOMPARE(toolTipAt(form.listView(), form.listView()->visualRect(form.listModel()->index(shortRow, 0)).center()),
             QString());
    QCOMPARE(toolTipAt(form.listView(), form.listView()->visualRect(form.listModel()->index(shortRow, 2)).center()),
             QString());

    // The tree: the long name runs past the pane's edge; the root's does not.
    const QModelIndex longNode = treeIndex(form, longName);
    // Precondition: the long node really runs past the viewport, otherwise the tooltip check below
    // would prove nothing.
    QVERIFY(form.treeView()->visualRect(longNode).left() + neededWidth(form.treeView(), longNode) >
            form.treeView()->viewport()->width());
    QVERIFY(toolTipAt(form.treeView(), treePoint(form, longNode)).contains(longName));
    // Scrolled back to the left so the root's rectangle is measured from the pane's left edge.
    form.treeView()->horizontalScrollBar()->setValue(0);
    const QModelIndex rootIndex = treeIndex(form, QString());
    // The root's tooltip is checked only when its text fits; a long temporary path may not fit.
    if (neededWidth(form.treeView(), rootIndex) + form.treeView()->visualRect(rootIndex).left() <=
        form.treeView()->viewport()->width())
        QCOMPARE(toolTipAt(form.treeView(), treePoint(form, rootIndex)), QString());
    const QModelIndex shortNode = treeIndex(form, QStringLiteral("s"));
    QCOMPARE(toolTipAt(form.treeView(), treePoint(form, shortNode)), QString());
    // Hides any tooltip left open so it does not reach later tests.
    QToolTip::hideText();
}

void TUsabilityTest::statusLineKeepsTheCounts()
{
    // A root path far longer than the line, and enough entries for a progress point.
    QString deep;
    // Six long segments joined by slashes; the leading slash is then removed so the path is
    // relative to the test tree.
    for (int i = 0; i < 6; ++i)
        deep += QStringLiteral("/a-long-folder-name-number-%1-of-several").arg(i);
    deep.remove(0, 1);
    TTestTree t;
    bool ok = t.IsValid();
    // The loop stops at the first file that cannot be made, and the check below fails then.
    for (int i = 0; ok && i < 1100; ++i)
        ok = t.File(deep + QStringLiteral("/f%1").arg(i));
    QVERIFY(ok);
    OPEN_FORM(form);
    TStatusLine* line = form.statusLine();
    // Before any analysis the line shows Ready and has no tooltip.
    QCOMPARE(line->ShownText(), Ready);
    QVERIFY(line->toolTip().isEmpty());

    // The root is the deepest folder, so its path alone is longer than the status line.
    const QString root = t.Path(deep);
    QString whole, shown, tip;
    int lineWidth = 0, shownWidth = 0;
    TProgressHook hook;
    // The state is captured inside the progress point, because once analysis ends the line shows
    // Ready again.
    hook.Arm([&] {
        whole = line->text();
        shown = line->ShownText();
        tip = line->toolTip();
        lineWidth = line->contentsRect().width();
        shownWidth = line->fontMetrics().horizontalAdvance(shown);
    });
    analyze(form, root);
    // Exactly one progress point is reached with this many entries.
    QCOMPARE(hook.Calls(), 1);
    // The text is whole, the line shows it shortened in the middle of the path.
    QCOMPARE(whole, progressText(root, 1000, 1101));
    QVERIFY2(shown != whole, qPrintable(shown));
    // The shortened text keeps both ends: the start of the message with the path's first eight
    // characters, and the counts at the end.
    QVERIFY2(shown.startsWith(QStringLiteral("Analyzing folder ") + root.left(8)), qPrintable(shown));
    QVERIFY2(shown.endsWith(QStringLiteral(" (1000 / 1101)...")), qPrintable(shown));
    // U+2026, the horizontal ellipsis, marks where the middle was cut.
    QVERIFY(shown.contains(QChar(0x2026)));
    QVERIFY(shownWidth <= lineWidth);
    // The tooltip carries the whole text that the line could not show.
    QCOMPARE(tip, whole);
    // The long text does not widen the window.
    QCOMPARE(form.centralWidget()->width(), form.formScale().X(632));
    // After analysis the line returns to Ready and its tooltip is cleared.
    QCOMPARE(line->ShownText(), Ready);
    QVERIFY(line->toolTip().isEmpty());
}

void TUsabilityTest::sizesInUnits()
{
    TTestTree t;
    QVERIFY(makeBasic(t));
    OPEN_FORM(form);
    analyze(form, t.Root());
    QVERIFY(form.sizesInUnitsAction()->isCheckable());
    QVERIFY(!form.sizesInUnitsAction()->isChecked());
    QCOMPARE(form.sizesInUnitsAction()->text(), QStringLiteral("Sizes in &KB, MB, GB"));
    QVERIFY(form.viewMenu()->actions().contains(form.sizesInUnitsAction()));
    // Sorting by Bytes first records an order to compare against once sizes are shown in units.
    clickHeader(form, 2);
    const QStringList order = captions(form);
    // The "." row is the shown folder itself, with the total of everything below it.
    QCOMPARE(cell(form, rowOf(form, QStringLiteral(".")), 2), QStringLiteral("1,238,067"));
    const QModelIndex big = form.listModel()->index(rowOf(form, QStringLiteral("big.bin")), 2);
    // With exact figures no tooltip is needed.
    QVERIFY(big.data(Qt::ToolTipRole).toString().isEmpty());

    // Triggering a checkable action toggles it on.
    form.sizesInUnitsAction()->trigger();
    QVERIFY(form.sizesInUnitsAction()->isChecked());
    struct Case {
        const char* name;
        const char* shown;
        const char* exact;
    };
    // Units are powers of 1024 with two decimals: 1,238,067 / 1,048,576 = 1.1807 gives "1.18 MiB",
    // 3,500 / 1,024 = 3.418 gives "3.42 KiB"; zero shows as "0 B".
    for (const Case c : {Case{".", "1.18 MiB", "1,238,067 bytes"}, Case{"big.bin", "1.18 MiB", "1,234,567 bytes"},
                         Case{"docs", "3.42 KiB", "3,500 bytes"}, Case{"empty.txt", "0 B", "0 bytes"}}) {
        const int row = rowOf(form, QString::fromLatin1(c.name));
        QCOMPARE(cell(form, row, 2), QString::fromLatin1(c.shown));
        QCOMPARE(form.listModel()->index(row, 2).data(Qt::ToolTipRole).toString(), QString::fromLatin1(c.exact));
        const QRect rect = form.listView()->visualRect(form.listModel()->index(row, 2));
        // The view shows the exact figure as the cell's tooltip even though the unit text is not
        // cut.
        QCOMPARE(toolTipAt(form.listView(), rect.center()), QString::fromLatin1(c.exact));
    }
    // The order is the figures', as before; other columns stay whole.
    QCOMPARE(captions(form), order);
    // A second click on the same header keeps the order unchanged.
    clickHeader(form, 2);
    QCOMPARE(captions(form), order);
    // Only the Bytes column changes; Nodes stays a plain count.
    QCOMPARE(cell(form, rowOf(form, QStringLiteral(".")), 1), QStringLiteral("6"));
    // Stepping into a folder keeps the units.
    doubleClickListRow(form, rowOf(form, QStringLiteral("docs")));
    // The setting survives a change of folder: 2,500 / 1,024 = 2.441 gives "2.44 KiB".
    QCOMPARE(cell(form, rowOf(form, QStringLiteral("b.txt")), 2), QStringLiteral("2.44 KiB"));

    // Turning it off brings back the grouped exact figures.
    form.sizesInUnitsAction()->trigger();
    QCOMPARE(cell(form, rowOf(form, QStringLiteral("b.txt")), 2), QStringLiteral("2,500"));
    QToolTip::hideText();
}

void TUsabilityTest::shareOfParent()
{
    TTestTree t;
    QVERIFY(makeBasic(t));
    OPEN_FORM(form);
    analyze(form, t.Root());
    QVERIFY(form.shareOfParentAction()->isCheckable());
    QVERIFY(!form.shareOfParentAction()->isChecked());
    QVERIFY(form.viewMenu()->actions().contains(form.shareOfParentAction()));
    // Off by default, the list has five columns.
    QCOMPARE(form.listModel()->columnCount(), 5);

    form.shareOfParentAction()->trigger();
    QCOMPARE(form.listModel()->columnCount(), 6);
    QCOMPARE(form.listModel()->headerData(ShareColumn, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("Share of Parent"));
    // The share column is drawn by its own delegate.
    QVERIFY(qobject_cast<TShareDelegate*>(form.listView()->itemDelegateForColumn(ShareColumn)));
    QVERIFY(!form.listView()->isColumnHidden(ShareColumn));
    struct Case {
        const char* name;
        const char* shown;
        double share;
    };
    // One decimal of the fraction of the shown folder: 1,234,567 / 1,238,067 = 0.99717 shows
    // "99.7%", and 3,500 / 1,238,067 = 0.00283 shows "0.3%"; ShareRole holds the raw fraction,
    // compared exactly.
    for (const Case c : {Case{".", "100.0%", 1.0}, Case{"big.bin", "99.7%", 1234567.0 / 1238067},
                         Case{"docs", "0.3%", 3500.0 / 1238067}, Case{"emptydir", "0.0%", 0.0}}) {
        const int row = rowOf(form, QString::fromLatin1(c.name));
        QCOMPARE(cell(form, row, ShareColumn), QString::fromLatin1(c.shown));
        QCOMPARE(form.listModel()->index(row, ShareColumn).data(ShareRole).toDouble(), c.share);
    }
    // Its header sorts as Bytes do, largest first.
    clickHeader(form, ShareColumn);
    QCOMPARE(form.SortColumn(), QStringLiteral("Share of Parent"));
    // Within one folder, shares order the same way as bytes, so Bytes' order check applies.
    CHECK(checkOrder(form, 2));
    // Of a folder, its own parts; of a file, the whole.
    doubleClickListRow(form, rowOf(form, QStringLiteral("docs")));
    QCOMPARE(cell(form, rowOf(form, QStringLiteral(".")), ShareColumn), QStringLiteral("100.0%"));
    // Inside docs, b.txt's 2,500 of 3,500 bytes gives 71.4%.
    QCOMPARE(cell(form, rowOf(form, QStringLiteral("b.txt")), ShareColumn), QStringLiteral("71.4%"));
    doubleClickListRow(form, rowOf(form, QStringLiteral("b.txt")));
    // Stepping into a file lists only that file, as its whole, at row 0.
    QCOMPARE(cell(form, 0, ShareColumn), QStringLiteral("100.0%"));
    form.stopAnalysisAction()->trigger();
    // Stop Analysis shows the top node again, where emptydir's zero bytes give 0.0%.
    QCOMPARE(cell(form, rowOf(form, QStringLiteral("emptydir")), ShareColumn), QStringLiteral("0.0%"));

    form.shareOfParentAction()->trigger();
    // Turning it off removes the column from both the model and the header.
    QCOMPARE(form.listModel()->columnCount(), 5);
    QCOMPARE(form.listView()->header()->count(), 5);
}

// View > Modified: the locale's short date and time, a folder's newest
// below it; newest first when sorted; empty where a saved scan kept none.
void TUsabilityTest::modifiedColumn()
{
    TTestTree t;
    QVERIFY(makeBasic(t));
    struct Time {
        const char* path;
        std::int64_t seconds;
    };
    // The empty path stands for the root; each entry sets both times after the tree is built.
    for (const Time time : {Time{"big.bin", 1000000000}, Time{"empty.txt", 1600000000}, Time{"docs/a.txt", 1700000000},
                            Time{"docs/b.txt", 1100000000}, Time{"docs", 1200000000}, Time{"emptydir", 1300000000},
                            Time{"", 900000000}}) {
        // The first timespec is the access time and the second the modification time, both set to
        // the same seconds.
        const timespec times[2] = {{static_cast<time_t>(time.seconds), 0}, {static_cast<time_t>(time.seconds), 0}};
        // A flags value of 0 makes utimensat follow symbolic links; the path is encoded as the
        // file system expects.
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(t.Path(QString::fromLatin1(time.path))).constData(), times,
                             0),
                 0);
    }
    OPEN_FORM(form);
    analyze(form, t.Root());
    QAction* modified = form.modifiedAction();
    QVERIFY(modified->isCheckable());
    QVERIFY(!modified->isChecked());
    QVERIFY(form.viewMenu()->actions().contains(modified));
    // The five columns that are always present, in their order.
    const QStringList fiveColumns{"Name", "Nodes", "Bytes", "Compressability", "Empty Nodes"};
    auto headers = [&] {
        QStringList shown;
        for (int c = 0; c < form.listModel()->columnCount(); ++c)
            shown << form.listModel()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        return shown;
    };
    QCOMPARE(headers(), fiveColumns);

    modified->trigger();
    QCOMPARE(headers(), fiveColumns + QStringList{"Modified"});
    // With share off, Modified is the sixth column, at index 5.
    const int column = 5;
    QVERIFY(form.listView()->header()->sectionSize(column) > 0);
    // The expected text comes from the same locale call, so the test holds under any locale's
    // short format.
    auto shown = [](std::int64_t seconds) {
        return QLocale().toString(QDateTime::fromSecsSinceEpoch(seconds), QLocale::ShortFormat);
    };
    // The date and the time of day.
    const QDateTime sample = QDateTime::fromSecsSinceEpoch(1700000000);
    QVERIFY(shown(1700000000).contains(QLocale().toString(sample.date(), QLocale::ShortFormat)));
    QVERIFY(shown(1700000000).contains(QLocale().toString(sample.time(), QLocale::ShortFormat)));
    // A folder shows the newest time below it: "." and docs both show docs/a.txt's 1700000000, not
    // their own 900000000 and 1200000000.
    for (const Time time : {Time{".", 1700000000}, Time{"docs", 1700000000}, Time{"big.bin", 1000000000},
                            Time{"empty.txt", 1600000000}, Time{"emptydir", 1300000000}})
        QCOMPARE(cell(form, rowOf(form, QString::fromLatin1(time.path)), column), shown(time.seconds));

    // Newest first, as the figures sort largest first; "." and docs tie.
    clickHeader(form, column);
    QCOMPARE(form.SortColumn(), QStringLiteral("Modified"));
    QCOMPARE(form.listView()->header()->sortIndicatorSection(), column);
    QCOMPARE(captions(form).mid(2), (QStringList{"empty.txt", "emptydir", "big.bin"}));
    const QStringList sorted = captions(form);
    // The tie leaves the first two in no fixed order, so they are compared as a set.
    const QSet<QString> firstTwo(sorted.begin(), sorted.begin() + 2);
    QCOMPARE(firstTwo, (QSet<QString>{QStringLiteral("."), QStringLiteral("docs")}));

    // Share of Parent goes before it; off again, the five stay as they were.
    form.shareOfParentAction()->trigger();
    QCOMPARE(headers(), fiveColumns + (QStringList{"Share of Parent", "Modified"}));
    QCOMPARE(cell(form, rowOf(form, QStringLiteral("docs")), column + 1), shown(1700000000));
    QCOMPARE(form.listView()->header()->sortIndicatorSection(), column + 1);
    form.shareOfParentAction()->trigger();

    // A saved scan without times: nothing shown.
    TTestTree saved;
    // A separate tree holds the saved scan, in the layout ImportNcdu reads: a header of three
    // values, then a root "/srv" with one file "f" of 5 bytes and no times.
    const std::string file = saved.RootBytes() + "/saved.json";
    {
        QFile out(QFile::decodeName(file.c_str()));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("[1,2,{},[{\"name\":\"/srv\"},{\"name\":\"f\",\"asize\":5}]]");
    }
    // The importer is replaced so the saved file goes through ImportNcdu with the form's observer.
    form.setScanImporter([](TNodeStore& tree, const std::string& path, const TListingOptions& options,
                            TScanObserver& observer) { ImportNcdu(tree, path, options, nullptr, &observer); });
    form.importScan(file);
    QCOMPARE(form.tree().Name(form.tree().FirstTopLevel()), std::string_view("/srv"));
    // Where the scan kept no time, the cell is empty, for files and for the folder row alike.
    QCOMPARE(cell(form, rowOf(form, QStringLiteral("f")), column), QString());
    QCOMPARE(cell(form, rowOf(form, QStringLiteral(".")), column), QString());

    modified->trigger();
    // Turning Modified off leaves the five columns as they were.
    QCOMPARE(headers(), fiveColumns);
}

void TUsabilityTest::goUpBackForward()
{
    OPEN_ACTIVE_FORM(form);
    QAction* up = form.upAction();
    QAction* back = form.backAction();
    QAction* forward = form.forwardAction();
    const QList<QAction*> go = form.goMenu()->actions();
    // Seven items: Up, Back and Forward, a separator, then the three file lists.
    QCOMPARE(go.size(), 7);
    QVERIFY(go.mid(0, 3) == (QList<QAction*>{up, back, forward}));
    QVERIFY(go[3]->isSeparator());
    QVERIFY(go.mid(4) ==
            (QList<QAction*>{form.largestFilesAction(), form.newestFilesAction(), form.oldestFilesAction()}));
    QCOMPARE(up->text(), QStringLiteral("&Up"));
    QCOMPARE(back->text(), QStringLiteral("&Back"));
    QCOMPARE(forward->text(), QStringLiteral("&Forward"));
    // Before any analysis there is nothing to go up to and no history.
    for (QAction* a : {up, back, forward})
        QVERIFY(!a->isEnabled());

    analyze(form, nav_->Root());
    const TNodeStore& tree = form.tree();
    const NodeId root = tree.FirstTopLevel();
    const NodeId docs = nodeAt(tree, QStringLiteral("docs"));
    const NodeId inner = nodeAt(tree, QStringLiteral("docs/inner"));
    CHECK_SHOWS(form, root);
    // Right after analysis the root is shown, with no parent and no history.
    QVERIFY(!up->isEnabled() && !back->isEnabled() && !forward->isEnabled());

    doubleClickListRow(form, rowOf(form, QStringLiteral("docs")));
    doubleClickListRow(form, rowOf(form, QStringLiteral("inner")));
    CHECK_SHOWS(form, inner);
    // Two steps in give Up and Back; nothing lies ahead yet.
    QVERIFY(up->isEnabled() && back->isEnabled() && !forward->isEnabled());

    // Up, by either key: the parent, selected in the tree.
    form.listView()->setFocus();
    QTest::keyClick(form.listView(), Qt::Key_Up, Qt::AltModifier);
    CHECK_SHOWS(form, docs);
    QCOMPARE(selectedTreeNode(form), docs);
    QTest::keyClick(form.listView(), Qt::Key_Backspace);
    CHECK_SHOWS(form, root);
    QCOMPARE(selectedTreeNode(form), root);
    // At the root Up is disabled, and Backspace there adds nothing to the history: root, docs,
    // inner, docs, root.
    QVERIFY(!up->isEnabled());
    QTest::keyClick(form.listView(), Qt::Key_Backspace);
    CHECK_SHOWS(form, root);

    // Back through root, docs, inner, docs, root as shown; then forward again.
    const QList<NodeId> backs{docs, inner, docs, root};
    for (int i = 0; i < backs.size(); ++i) {
        QTest::keyClick(form.listView(), Qt::Key_Left, Qt::AltModifier);
        CHECK_SHOWS(form, backs[i]);
        QCOMPARE(selectedTreeNode(form), backs[i]);
        QVERIFY(forward->isEnabled());
    }
    // Four steps back reach the start of the history, so Back turns off.
    QVERIFY(!back->isEnabled());
    // Going back at the start of the history does nothing.
    QTest::keyClick(form.listView(), Qt::Key_Left, Qt::AltModifier);
    CHECK_SHOWS(form, root);
    const QList<NodeId> forwards{docs, inner, docs, root};
    for (int i = 0; i < forwards.size(); ++i) {
        // The keys are sent to the tree pane to show the shortcuts work whichever pane has focus.
        QTest::keyClick(form.treeView(), Qt::Key_Right, Qt::AltModifier);
        CHECK_SHOWS(form, forwards[i]);
    }
    QVERIFY(!forward->isEnabled() && back->isEnabled());

    // A new step after going back drops what lay ahead.
    back->trigger();
    back->trigger();
    CHECK_SHOWS(form, inner);
    // Choosing a node in the tree is a new step, which drops the forward history; Back then
    // returns to inner.
    clickTree(form, form.treeModel()->IndexOf(nodeAt(tree, QStringLiteral("f00"))));
    QVERIFY(!forward->isEnabled());
    back->trigger();
    CHECK_SHOWS(form, inner);

    // A new analysis starts a new history.
    form.reanalyzeAction()->trigger();
    CHECK_SHOWS(form, form.tree().FirstTopLevel());
    QVERIFY(!up->isEnabled() && !back->isEnabled() && !forward->isEnabled());
}

void TUsabilityTest::enterSteps()
{
    OPEN_ACTIVE_FORM(form);
    analyze(form, nav_->Root());
    const NodeId root = form.tree().FirstTopLevel();
    const NodeId docs = nodeAt(form.tree(), QStringLiteral("docs"));

    // In the list, Enter steps into the selected row.
    const QPoint docsRow = listPoint(form, rowOf(form, QStringLiteral("docs")));
    // The click selects the docs row so Enter has a row to step into.
    QTest::mouseClick(form.listView()->viewport(), Qt::LeftButton, {}, docsRow);
    QTest::keyClick(form.listView(), Qt::Key_Return);
    CHECK_SHOWS(form, docs);
    QCOMPARE(selectedTreeNode(form), docs);
    QVERIFY(!editorOpen(form));
    // Without a selected row it does nothing.
    QVERIFY(form.listView()->selectionModel()->selectedRows().isEmpty());
    QTest::keyClick(form.listView(), Qt::Key_Enter, Qt::KeypadModifier);
    CHECK_SHOWS(form, docs);

    // In the tree, arrows move the selection only; Enter shows it.
    form.treeView()->setFocus();
    // Home moves the tree's selection to the root while the list still shows docs; only Return
    // shows the selected node.
    QTest::keyClick(form.treeView(), Qt::Key_Home);
    QCOMPARE(selectedTreeNode(form), root);
    CHECK_SHOWS(form, docs);
    QTest::keyClick(form.treeView(), Qt::Key_Return);
    CHECK_SHOWS(form, root);
}

void TUsabilityTest::shortcuts()
{
    OPEN_ACTIVE_FORM(form);
    struct Case {
        QAction* action;
        QKeySequence key;
    };
    // The primary shortcut of each command.
    for (const Case& c : {Case{form.analyzeFolderAction(), QKeySequence(QStringLiteral("Ctrl+O"))},
                         Case{form.reanalyzeAction(), QKeySequence(QStringLiteral("F5"))},
                         Case{form.stopAnalysisAction(), QKeySequence(QStringLiteral("Esc"))},
                         Case{form.exitAction(), QKeySequence(QStringLiteral("Ctrl+Q"))},
                         Case{form.upAction(), QKeySequence(QStringLiteral("Alt+Up"))},
                         Case{form.backAction(), QKeySequence(QStringLiteral("Alt+Left"))},
                         Case{form.forwardAction(), QKeySequence(QStringLiteral("Alt+Right"))}})
        QCOMPARE(c.action->shortcut(), c.key);
    // Up has two keys, Alt+Up first and then Backspace.
    QCOMPARE(form.upAction()->shortcuts(),
             (QList<QKeySequence>{QKeySequence(QStringLiteral("Alt+Up")), QKeySequence(QStringLiteral("Backspace"))}));

    // And the keys do what the commands do.
    int asked = 0;
    TTestTree t;
    QVERIFY(makeBasic(t));
    // The picker is replaced so no dialog opens; the counter proves Ctrl+O asked exactly once.
    form.setFolderPicker([&] {
        ++asked;
        return t.Root();
    });
    QTest::keyClick(form.listView(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(asked, 1);
    CHECK_SHOWS(form, form.tree().FirstTopLevel());
    // Each analysis changes the tree's generation, so a new value proves F5 reanalyzed.
    const auto generation = form.tree().Generation();
    QTest::keyClick(form.listView(), Qt::Key_F5);
    QVERIFY(form.tree().Generation() != generation);
    clickTree(form, treeIndex(form, QStringLiteral("docs")));
    CHECK_SHOWS(form, nodeAt(form.tree(), QStringLiteral("docs")));
    QTest::keyClick(form.listView(), Qt::Key_Escape);  // Stop Analysis: the top node again
    CHECK_SHOWS(form, form.tree().FirstTopLevel());
    QTest::keyClick(form.listView(), Qt::Key_Q, Qt::ControlModifier);
    // Closing may finish only after pending events run, so the check retries.
    QTRY_VERIFY(!form.isVisible());
}

void TUsabilityTest::contextMenu()
{
    TTestTree t;
    QVERIFY(makeBasic(t));
    OPEN_ACTIVE_FORM(form);
    QList<QUrl> opened;
    // The opener is replaced to record each URL instead of launching it.
    form.setOpener([&opened](const QUrl& url) { opened.push_back(url); });
    analyze(form, t.Root());
    QMenu* menu = form.contextMenu();
    QStringList items;
    for (QAction* a : menu->actions())
        items << (a->isSeparator() ? QString() : a->text());
    QCOMPARE(items, (QStringList{QStringLiteral("&Open"), QStringLiteral("Open &Containing Folder"),
                                 QStringLiteral("Open Ter&minal Here"), QString(), QStringLiteral("Copy &Path"),
                                 QStringLiteral("Move to &Trash"), QString(), QStringLiteral("&Refresh")}));

    // Right-clicks, waits for the popup, clicks the item at its centre, and waits for the menu to
    // close, since the popup and its closing happen through the event loop.
    auto choose = [&](QAbstractItemView* view, QPoint at, QAction* item) {
        rightClick(view, at);
        QTRY_VERIFY(menu->isVisible());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        QTRY_VERIFY(!menu->isVisible());
    };
    // A row of the list: the file itself, and the folder that holds it.
    const QPoint bigRow = listPoint(form, rowOf(form, QStringLiteral("big.bin")));
    choose(form.listView(), bigRow, form.openAction());
    QCOMPARE(opened, (QList<QUrl>{QUrl::fromLocalFile(t.Path(QStringLiteral("big.bin")))}));
    choose(form.listView(), bigRow, form.openContainingFolderAction());
    // The folder containing big.bin is the analyzed root.
    QCOMPARE(opened.last(), QUrl::fromLocalFile(t.Root()));
    choose(form.listView(), bigRow, form.copyPathAction());
    QCOMPARE(QGuiApplication::clipboard()->text(), t.Path(QStringLiteral("big.bin")));

    // A node of the tree: the folder, and for the root the folder it lies in.
    choose(form.treeView(), treePoint(form, treeIndex(form, QStringLiteral("docs"))), form.openAction());
    QCOMPARE(opened.last(), QUrl::fromLocalFile(t.Path(QStringLiteral("docs"))));
    choose(form.treeView(), treePoint(form, treeIndex(form, QString())), form.openContainingFolderAction());
    // For the root node, its containing folder is the folder the root lies in.
    QCOMPARE(opened.last(), QUrl::fromLocalFile(QFileInfo(t.Root()).absolutePath()));
    // Copy Path gives what the path box shows.
    doubleClickListRow(form, rowOf(form, QStringLiteral("docs")));
    choose(form.listView(), listPoint(form, rowOf(form, QStringLiteral("."))), form.copyPathAction());
    // After stepping into docs, "." copies the shown folder's path, which matches the path box.
    QCOMPARE(QGuiApplication::clipboard()->text(), form.pathEdit()->text());
    // Four openings, two from each pane; Copy Path opened nothing.
    QCOMPARE(opened.size(), 4);

    // Empty space has no menu; nothing changed on disk or in the tree.
    const QPoint empty(5, form.listView()->viewport()->height() - 4);
    QVERIFY(!form.listView()->indexAt(empty).isValid());
    rightClick(form.listView(), empty);
    // A fixed wait, since there is nothing to poll for when the menu must not appear.
    QTest::qWait(50);
    QVERIFY(!menu->isVisible());
    // No menu item changed anything: the tree keeps its count and the file is still on disk.
    QCOMPARE(form.tree().Count(), BasicTotal);
    QVERIFY(QFileInfo::exists(t.Path(QStringLiteral("big.bin"))));
}

void TUsabilityTest::sortIndicator()
{
    TTestTree t;
    QVERIFY(makeSizes(t));
    OPEN_FORM(form);
    analyze(form, t.Root());
    QHeaderView* header = form.listView()->header();
    QVERIFY(header->isSortIndicatorShown());
    // Before any click no section shows the indicator.
    QCOMPARE(header->sortIndicatorSection(), -1);
    struct Case {
        int column;
        Qt::SortOrder order;
    };
    // Clicking the same header twice keeps the one direction.
    for (const Case c : {Case{2, Qt::DescendingOrder}, Case{2, Qt::DescendingOrder}, Case{0, Qt::AscendingOrder},
                         Case{0, Qt::AscendingOrder}, Case{4, Qt::DescendingOrder}, Case{1, Qt::DescendingOrder},
                         Case{3, Qt::DescendingOrder}}) {
        clickHeader(form, c.column);
        QCOMPARE(header->sortIndicatorSection(), c.column);
        QCOMPARE(header->sortIndicatorOrder(), c.order);
        CHECK(checkOrder(form, c.column));
    }
    // It stays through other nodes and the share column's coming and going.
    doubleClickListRow(form, rowOf(form, QStringLiteral("mid")));
    // Stepping into another folder keeps the sort column.
    QCOMPARE(header->sortIndicatorSection(), 3);
    form.shareOfParentAction()->trigger();
    clickHeader(form, ShareColumn);
    QCOMPARE(header->sortIndicatorSection(), ShareColumn);
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    form.shareOfParentAction()->trigger();
    // Removing the column that was sorted clears the indicator.
    QCOMPARE(header->sortIndicatorSection(), -1);
}

void TUsabilityTest::doubleClickNeverEdits_data()
{
    QTest::addColumn<QString>("row");
    QTest::newRow("a folder's row") << QStringLiteral("docs");
    QTest::newRow("a file's row") << QStringLiteral("big.bin");
    QTest::newRow("the row .") << QStringLiteral(".");
}

void TUsabilityTest::doubleClickNeverEdits()
{
    QFETCH(QString, row);
    TTestTree t;
    QVERIFY(makeBasic(t));
    OPEN_FORM(form);
    analyze(form, t.Root());
    // The "." row stands for the shown folder, which right after analysis is the top node.
    const NodeId node = row == QStringLiteral(".") ? form.tree().FirstTopLevel() : nodeAt(form.tree(), row);
    // The row is selected first, so the double-click's first click is a click on the selected row.
    const QPoint at = listPoint(form, rowOf(form, row));
    QTest::mouseClick(form.listView()->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(form.listView()->selectionModel()->selectedRows().size(), 1);
    QTest::mouseDClick(form.listView()->viewport(), Qt::LeftButton, {}, at);
    CHECK_SHOWS(form, node);
    // Longer than any wait for a second click.
    QTest::qWait(3 * QApplication::doubleClickInterval());
    QVERIFY(!editorOpen(form));

    // F2 still edits the selected row.
    QTest::mouseClick(form.listView()->viewport(), Qt::LeftButton, {}, listPoint(form, 0));
    // F2 on the selected first row opens the editor, which may appear only after pending events,
    // so the check retries.
    QTest::keyClick(form.listView(), Qt::Key_F2);
    QTRY_VERIFY(editorOpen(form));
}

}  // namespace kelvast::test

// Builds the program's main around the test class.
KELVAST_FORM_TEST_MAIN(kelvast::test::TUsabilityTest)

#include "UsabilityTest.moc"
