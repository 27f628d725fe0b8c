/*
 * Builds the temporary folder trees the window tests analyse, reads back what the window shows,
 * and drives it through real mouse input. Tree makers chain TTestTree calls with && so the first
 * failed call stops the rest and the maker returns false. Readers map list rows and tree indexes
 * to store nodes, names, paths and figures, which the checks then compare against the store. Input
 * helpers scroll a target into view before taking its rectangle, so the computed point lies inside
 * the viewport. setUpProcess must run before the application object exists, as
 * KELVAST_FORM_TEST_MAIN orders it.
 */
#include "FormTest.h"

#include <QByteArray>
#include <QFile>
#include <QHeaderView>
#include <QLocale>
#include <QProcess>
#include <QScrollBar>

#include "QuietObserver.h"
#include "StoreCheck.h"
#include "analysis/Details.h"
#include "analysis/LocaleFormat.h"
#include "analysis/Scan.h"
#include "mainform/MainFormFollow.h"

namespace kelvast::test {

bool makeWide(TTestTree& t)
{
    bool ok = t.IsValid();
    // Folder indexes are zero-padded to four digits, so i=7 gives "d0007", and file j gets j+1
    // bytes, making each folder's files 1 and 2 bytes.
    for (int i = 0; ok && i < WideFolders; ++i)
        for (int j = 0; ok && j < WideFiles; ++j)
            ok = t.File(QStringLiteral("d%1/file%2").arg(i, 4, 10, QLatin1Char('0')).arg(j), j + 1);
    return ok;
}

bool makeBasic(TTestTree& t)
{
    return t.IsValid() && t.File(QStringLiteral("big.bin"), 1234567) && t.File(QStringLiteral("empty.txt"), 0) &&
           t.File(QStringLiteral("docs/a.txt"), 1000) && t.File(QStringLiteral("docs/b.txt"), 2500) &&
           t.Folder(QStringLiteral("emptydir"));
}

bool makeSizes(TTestTree& t)
{
    return t.IsValid() && t.File(QStringLiteral("small.bin"), 10) && t.File(QStringLiteral("huge.bin"), 90000) &&
           t.File(QStringLiteral("zero.txt"), 0) && t.File(QStringLiteral("mid/m1.bin"), 5000) &&
           t.File(QStringLiteral("mid/m2.bin"), 7000) && t.File(QStringLiteral("mid/sub/s.bin"), 100) &&
           t.File(QStringLiteral("mid/sub/t.bin"), 0) && t.File(QStringLiteral("big/b1.bin"), 40000) &&
           t.Folder(QStringLiteral("mid/none"));
}

bool makeNav(TTestTree& t)
{
    bool ok = t.IsValid() && t.File(QStringLiteral("docs/a.txt"), 1000) && t.File(QStringLiteral("docs/b.txt"), 2500) &&
              t.File(QStringLiteral("docs/inner/deep.txt"), 7) && t.File(QStringLiteral("readme.txt"), 42);
    for (int i = 0; ok && i < NavFolders; ++i)
        ok = t.File(QStringLiteral("f%1/x.bin").arg(i, 2, 10, QLatin1Char('0')), i * 10 + 1);
    return ok;
}

std::string freshAnalysis(const QString& root, const TListingOptions& listing)
{
    // The scan fills a store of its own, apart from any window, so the result is a reference the
    // window's tree can be compared against.
    TNodeStore store;
    TQuietObserver observer;
    TScanOptions options;
    options.listing = listing;
    RunAnalysis(store, QFile::encodeName(root).toStdString(), observer, options);
    return StoreText(store, TTextOrder::FromTop);
}

bool runScript(const QString& folder, const QString& script)
{
    // With -e the script stops at its first failing command; the "sh" after the script becomes $0,
    // which puts the folder in $1. Only exit code 0 counts as success, so a crash or a failure to
    // start gives false.
    return QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-ec"), script, QStringLiteral("sh"), folder}) ==
           0;
}

void drain(TMainForm& form)
{
    // Waits up to 50 ms per pass instead of spinning, and has no limit of its own: a form that
    // never catches up leaves the test to its harness timeout.
    while (!form.followChanges().CaughtUp())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

QString progressText(const QString& root, int processed, std::size_t found)
{
    // For root "/t", 1000 processed and 3999 found, this gives "Analyzing folder /t (1000 /
    // 3999)...".
    return QStringLiteral("Analyzing folder ") + root +
           QStringLiteral(" (%1 / %2)...").arg(processed).arg(static_cast<qulonglong>(found));
}

QString decode(std::string_view bytes)
{
    return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

QString pathOf(const TMainForm& f, NodeId n)
{
    return decode(f.tree().Path(n));
}

NodeId nodeAt(const TNodeStore& s, const QString& relative)
{
    NodeId n = s.FirstTopLevel();
    // An empty store, or an empty relative path, yields the first top-level node (or NoNode)
    // unchanged.
    if (n == NoNode || relative.isEmpty())
        return n;
    for (const QString& part : relative.split(QLatin1Char('/'))) {
        NodeId c = s.FirstChild(n);
        // Children are searched one by one by decoded name; the first part with no match ends the
        // walk with NoNode.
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
    // Yields -1 when no row carries the caption.
    return static_cast<int>(captions(f).indexOf(caption));
}

NodeId rowNode(const TMainForm& f, int row)
{
    return f.listModel()->Rows()[static_cast<std::size_t>(row)].Node;
}

NodeId selectedTreeNode(TMainForm& f)
{
    const QModelIndexList s = f.treeView()->selectionModel()->selectedIndexes();
    // Counts only when exactly one index is selected; none or several give NoNode.
    return s.size() == 1 ? f.treeModel()->NodeAt(s.first()) : NoNode;
}

bool treeShowsInView(TMainForm& f, const QModelIndex& index)
{
    const QRect r = f.treeView()->visualRect(index);
    // A row cut by the top or bottom edge counts as not shown; only a whole rect inside the
    // viewport passes.
    return !r.isEmpty() && r.top() >= 0 && r.bottom() < f.treeView()->viewport()->height();
}

double figure(const TNodeStore& s, NodeId n, int column)
{
    // Column 0 and any column past 3 both fall to EmptyNodes, so checkOrder compares names itself
    // for column 0.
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

void checkTestLocale()
{
    QCOMPARE(QLocale::system().name(), QStringLiteral("en_US"));
    QCOMPARE(QString::fromStdString(kelvast::LocaleNumberSeparators().thousands), QStringLiteral(","));
}

void checkShows(const TMainForm& f, NodeId node)
{
    QVERIFY(f.tree().Contains(node));
    QCOMPARE(f.pathEdit()->text(), pathOf(f, node));
    const QStringList c = captions(f);
    // One row per child plus the "." row for the node itself.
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

void checkOrder(const TMainForm& f, int column)
{
    const QCollator collator = systemCollator();
    // Names must rise by the collator; figure columns must not rise from one row to the next, so
    // equal figures may sit in either order.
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

void analyze(TMainForm& f, const QString& folder)
{
    f.setFolderPicker([folder] { return folder; });
    f.analyzeFolderAction()->trigger();
}

void clickTreeAt(TMainForm& f, QPoint at)
{
    QTest::mouseClick(f.treeView()->viewport(), Qt::LeftButton, {}, at);
}

QPoint treePoint(TMainForm& f, const QModelIndex& index)
{
    f.treeView()->scrollTo(index);
    const QRect r = f.treeView()->visualRect(index);
    // The x is capped at 30 pixels past the rect's left, so a column wider than the pane is still
    // clicked in sight: a rect from 40 to 640 has its centre at 340, and the click lands at 70.
    return QPoint(std::min(r.center().x(), r.left() + 30), r.center().y());
}

QPoint expandButton(TMainForm& f, const QModelIndex& index)
{
    f.treeView()->scrollTo(index);
    const QRect r = f.treeView()->visualRect(index);
    // Half the indentation to the left of the item's rect lies in the branch area, where the
    // expand or collapse button sits.
    return QPoint(r.left() - f.treeView()->indentation() / 2, r.center().y());
}

void clickTree(TMainForm& f, const QModelIndex& index)
{
    clickTreeAt(f, treePoint(f, index));
}

void clickHeader(TMainForm& f, int column)
{
    QHeaderView* header = f.listView()->header();
    // Sections out of the pane are scrolled into view first, as a user would.
    const int at = header->sectionViewportPosition(column);
    // A section starting less than 10 pixels from the right edge counts as out of sight; scrolling
    // to its logical position brings its start to the left edge, and the position is read again
    // after scrolling.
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

void setUpProcess()
{
    // The window reads QLocale::system(), which Qt builds from LC_ALL /
    // LC_NUMERIC / LANG itself on Unix (QLocale::setDefault would leave it as
    // it is), and the C library's locale, which the test locales made at
    // build time provide. The test registration sets the same.
    qputenv("LC_ALL", "en_US.UTF-8");
    qputenv("LANG", "en_US.UTF-8");
    // Points the C library at the locales built for the tests, where the en_US locale the window
    // formats with is found.
    qputenv("LOCPATH", KELVAST_TEST_LOCALES);
    // A platform already set by the caller is kept; only an empty one becomes offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

}  // namespace kelvast::test
