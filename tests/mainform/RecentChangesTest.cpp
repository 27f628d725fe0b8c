// While the window follows the disk, the entries a change altered a moment
// ago are marked: their Bytes drawn in another colour and their treemap tiles
// outlined, fading out; the marks stay on their entries through refreshes
// that renumber the tree, and no timer runs once they are gone.

#include <QFile>
#include <QPalette>
#include <QProcess>
#include <QStyleFactory>
#include <algorithm>
#include <cmath>
#include <deque>

#include "FormTest.h"
#include "analysis/NcduImport.h"
#include "mainform/DetailsModel.h"
#include "mainform/ListingMenu.h"
#include "mainform/RecentChanges.h"
#include "mainform/TreemapView.h"

namespace kelvast::test {
namespace {

// The window following `root`, its marks' clock at `now`.
void follow(TMainForm& form, const QString& root, const std::int64_t& now)
{
    form.followChanges().Recent().SetClockForTesting([&now] { return now; });
    form.followChangesAction()->setChecked(true);
    analyze(form, root);
    QVERIFY(form.followChanges().Following());
    drain(form);
}

// Every entry of the tree that is marked, by its path below the top ("" for the top).
QStringList markedPaths(TMainForm& form)
{
    const TNodeStore& tree = form.tree();
    const TRecentChanges& recent = form.followChanges().Recent();
    QStringList marked;
    std::deque<std::pair<NodeId, QString>> pending{{tree.FirstTopLevel(), QString()}};
    for (; !pending.empty(); pending.pop_front()) {
        const auto& [node, path] = pending.front();
        if (recent.Freshness(node) > 0)
            marked << path;
        for (NodeId c = tree.FirstChild(node); c != NoNode; c = tree.NextSibling(c))
            pending.emplace_back(c, (path.isEmpty() ? QString() : path + QLatin1Char('/')) + decode(tree.Name(c)));
    }
    marked.sort();
    return marked;
}

// The Bytes cell's colour of the list's row `caption`; invalid for the text's own.
QColor bytesColour(TMainForm& form, const QString& caption)
{
    const int row = rowOf(form, caption);
    if (row < 0)
        return QColor(Qt::transparent);  // not invalid: the row must be there
    return form.listModel()->data(form.listModel()->index(row, 2), Qt::ForegroundRole).value<QColor>();
}

int distance(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// How near the pixels of `area` in `image` come to `colour`.
int nearest(const QImage& image, const QRect& area, QColor colour)
{
    int best = 3 * 255;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::min(best, distance(image.pixel(x, y), colour.rgb()));
    return best;
}

// WCAG's contrast ratio of two colours.
double contrast(QColor a, QColor b)
{
    auto luminance = [](QColor c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

void openTreemap(TMainForm& f)
{
    f.treemapAction()->trigger();
    QVERIFY(f.treemapAction()->isChecked());
    QTRY_VERIFY(f.treemapView()->isVisible() && f.treemapView()->height() > 100);
}

}  // namespace

class TRecentChangesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { CHECK(checkTestLocale()); }
    void changedEntriesAndTheirAncestorsAreMarked_data();
    void changedEntriesAndTheirAncestorsAreMarked();
    void marksShowInTheListAndFade();
    void marksStayOnTheirEntriesWhenTheTreeIsRenumbered();
    void marksEnd_data();
    void marksEnd();
    void treemapOutlinesMarkedTiles();
    void markColourReadsInLightAndDarkPalettes();
};

void TRecentChangesTest::changedEntriesAndTheirAncestorsAreMarked_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("marked");
    QTest::addColumn<bool>("linksOnce");  // the analysed folder refreshed whole instead of relists
    QTest::newRow("a file grown") << QStringLiteral("head -c 900 /dev/zero >> deep/inner/grow.log")
                                  << QStringList{"", "deep", "deep/inner", "deep/inner/grow.log"} << false;
    QTest::newRow("a file truncated") << QStringLiteral(": > deep/other")
                                      << QStringList{"", "deep", "deep/other"} << false;
    QTest::newRow("a file made") << QStringLiteral("echo new > deep/inner/made")
                                 << QStringList{"", "deep", "deep/inner", "deep/inner/made"} << false;
    QTest::newRow("an empty file made") << QStringLiteral(": > deep/inner/empty")
                                        << QStringList{"deep/inner/empty"} << false;
    QTest::newRow("a folder made") << QStringLiteral("mkdir -p fresh/sub && echo x > fresh/sub/f")
                                   << QStringList{"", "fresh"} << false;
    QTest::newRow("a file removed") << QStringLiteral("rm deep/inner/still")
                                    << QStringList{"", "deep", "deep/inner"} << false;
    QTest::newRow("a file renamed") << QStringLiteral("mv deep/other deep/renamed")
                                    << QStringList{"deep/renamed"} << false;
    QTest::newRow("a file moved across folders") << QStringLiteral("mv deep/other deep/inner/other")
                                                 << QStringList{"deep/inner", "deep/inner/other"} << false;
    QTest::newRow("a file rewritten at its size") << QStringLiteral("printf 12345 > deep/inner/still")
                                                  << QStringList{} << false;
    QTest::newRow("a file grown, refreshed whole")
        << QStringLiteral("head -c 900 /dev/zero >> deep/inner/grow.log")
        << QStringList{"", "deep", "deep/inner", "deep/inner/grow.log"} << true;
    QTest::newRow("a file moved across folders, refreshed whole")
        << QStringLiteral("mv deep/other deep/inner/other") << QStringList{"deep/inner", "deep/inner/other"} << true;
}

// A change marks the entries whose Bytes it changed and those it made, and
// every ancestor whose Bytes changed with them: the way down to the change.
void TRecentChangesTest::changedEntriesAndTheirAncestorsAreMarked()
{
    QFETCH(QString, script);
    QFETCH(QStringList, marked);
    QFETCH(bool, linksOnce);
    TTestTree t;
    QVERIFY(t.File(QStringLiteral("deep/inner/grow.log"), 10) && t.File(QStringLiteral("deep/inner/still"), 5) &&
            t.File(QStringLiteral("deep/other"), 3) && t.File(QStringLiteral("top.txt"), 1));
    OPEN_FORM(form);
    if (linksOnce)
        form.listingMenu()->linksOnceAction()->trigger();
    std::int64_t now = 1000;
    CHECK(follow(form, t.Root(), now));
    QCOMPARE(markedPaths(form), QStringList());
    QVERIFY(runScript(t.Root(), QStringLiteral("cd \"$1\"\n") + script));
    drain(form);
    QCOMPARE(markedPaths(form), marked);
    QCOMPARE(form.followChanges().Recent().Fading(), !marked.isEmpty());
}

// The list draws a marked row's Bytes in the mark's colour, fading to the
// text's over five seconds; then nothing is marked and no timer runs.
void TRecentChangesTest::marksShowInTheListAndFade()
{
    TTestTree t;
    QVERIFY(t.File(QStringLiteral("deep/inner/grow.log"), 10) && t.File(QStringLiteral("deep/other"), 3) &&
            t.File(QStringLiteral("top.txt"), 1));
    OPEN_FORM(form);
    std::int64_t now = 1000;
    CHECK(follow(form, t.Root(), now));
    const TRecentChanges& recent = form.followChanges().Recent();
    // Following while nothing changes runs no timer.
    QVERIFY(!recent.Fading());
    QVERIFY(t.File(QStringLiteral("deep/inner/grow.log"), 5000));
    drain(form);
    const QPalette palette = form.listView()->palette();
    const QColor mark = TRecentChanges::MarkColour(palette);
    QCOMPARE(bytesColour(form, QStringLiteral(".")), mark);
    QCOMPARE(bytesColour(form, QStringLiteral("deep")), mark);
    QVERIFY(!bytesColour(form, QStringLiteral("top.txt")).isValid());
    // Only the Bytes are coloured.
    QVERIFY(!form.listModel()->data(form.listModel()->index(rowOf(form, QStringLiteral("deep")), 1),
                                    Qt::ForegroundRole).isValid());
    doubleClickListRow(form, rowOf(form, QStringLiteral("deep")));
    QCOMPARE(bytesColour(form, QStringLiteral("inner")), mark);
    QVERIFY(!bytesColour(form, QStringLiteral("other")).isValid());
    doubleClickListRow(form, rowOf(form, QStringLiteral("inner")));
    QCOMPARE(bytesColour(form, QStringLiteral("grow.log")), mark);

    // Half way the colour lies between the mark's and the text's.
    now += TRecentChanges::FadeMilliseconds / 2;
    const QColor half = bytesColour(form, QStringLiteral("grow.log"));
    const QColor text = palette.color(QPalette::Text);
    QVERIFY(half.isValid());
    QVERIFY(std::abs(half.red() - (mark.red() + text.red()) / 2) <= 1);
    QVERIFY(std::abs(half.green() - (mark.green() + text.green()) / 2) <= 1);
    QVERIFY(recent.Fading());

    now += TRecentChanges::FadeMilliseconds / 2;
    QVERIFY(!bytesColour(form, QStringLiteral("grow.log")).isValid());
    QTRY_VERIFY(!recent.Fading());
    QVERIFY(recent.Empty());
    QCOMPARE(markedPaths(form), QStringList());
    QVERIFY(form.followChanges().Following());
}

// A refresh that builds the tree anew gives every entry another id, and a
// relist gives a folder's children new ones: the marks stay on their
// entries, and an entry that went leaves its mark on none.
void TRecentChangesTest::marksStayOnTheirEntriesWhenTheTreeIsRenumbered()
{
    TTestTree t;
    QVERIFY(runScript(t.Root(), QStringLiteral(R"(cd "$1"
        mkdir -p big/inner other/x && (cd big/inner && seq 0 99 | xargs touch) && echo x > other/x/f && echo y > other/x/g
    )")));
    OPEN_FORM(form);
    std::int64_t now = 1000;
    CHECK(follow(form, t.Root(), now));
    const TNodeStore& tree = form.tree();
    QVERIFY(runScript(t.Root(), QStringLiteral(R"(cd "$1"; head -c 3000 /dev/zero >> other/x/f)")));
    drain(form);
    const QStringList grown{"", "other", "other/x", "other/x/f"};
    QCOMPARE(markedPaths(form), grown);
    const NodeId fBefore = nodeAt(tree, QStringLiteral("other/x/f"));

    // big/inner holds most of the tree: its relist builds the tree anew.
    now = 2000;
    QVERIFY(runScript(t.Root(), QStringLiteral(R"(cd "$1"; echo new > big/inner/new)")));
    drain(form);
    QVERIFY(nodeAt(tree, QStringLiteral("other/x/f")) != fBefore);
    QCOMPARE(markedPaths(form), (QStringList{"", "big", "big/inner", "big/inner/new", "other", "other/x",
                                             "other/x/f"}));

    // The marked file goes: its mark goes with it, onto no other entry.
    now += 1000;
    QVERIFY(runScript(t.Root(), QStringLiteral(R"(cd "$1"; rm other/x/f)")));
    drain(form);
    QVERIFY(!tree.Contains(nodeAt(tree, QStringLiteral("other/x/f"))));
    QCOMPARE(markedPaths(form), (QStringList{"", "big", "big/inner", "big/inner/new", "other", "other/x"}));
    QCOMPARE(form.followChanges().Recent().Freshness(nodeAt(tree, QStringLiteral("other/x/g"))), 0.0);
    // The older marks fade first; an entry changed twice keeps the later mark.
    now = 2000 + TRecentChanges::FadeMilliseconds - 1;
    QCOMPARE(markedPaths(form), (QStringList{"", "big", "big/inner", "big/inner/new", "other", "other/x"}));
    now = 2000 + TRecentChanges::FadeMilliseconds;
    QCOMPARE(markedPaths(form), (QStringList{"", "other", "other/x"}));
}

void TRecentChangesTest::marksEnd_data()
{
    QTest::addColumn<QString>("by");
    QTest::newRow("following stopped") << QStringLiteral("stop");
    QTest::newRow("a new analysis") << QStringLiteral("reanalyze");
    QTest::newRow("a saved scan opened") << QStringLiteral("saved scan");
}

// Marks end with following, with the tree they were made in.
void TRecentChangesTest::marksEnd()
{
    QFETCH(QString, by);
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
    std::int64_t now = 1000;
    CHECK(follow(form, t.Root(), now));
    QVERIFY(t.File(QStringLiteral("a/f"), 20));
    drain(form);
    const TRecentChanges& recent = form.followChanges().Recent();
    QVERIFY(!recent.Empty() && recent.Fading());
    if (by == QStringLiteral("stop")) {
        form.followChangesAction()->setChecked(false);
    } else if (by == QStringLiteral("reanalyze")) {
        form.reanalyzeAction()->trigger();
        QVERIFY(form.followChanges().Following());
    } else {
        form.importScan(QFile::encodeName(saved).toStdString());
        QTRY_COMPARE(form.tree().Path(0), std::string("/s"));
    }
    QVERIFY(recent.Empty());
    QVERIFY(!recent.Fading());
    QVERIFY(!bytesColour(form, QStringLiteral(".")).isValid());
}

// The treemap outlines a marked entry's tile in orange, fading with the mark.
void TRecentChangesTest::treemapOutlinesMarkedTiles()
{
    TTestTree t;
    QVERIFY(t.File(QStringLiteral("grows.bin"), 300000) && t.File(QStringLiteral("stays.bin"), 400000) &&
            t.File(QStringLiteral("sub/stays.too"), 200000));
    OPEN_FORM(form);
    CHECK(openTreemap(form));
    std::int64_t now = 1000;
    CHECK(follow(form, t.Root(), now));
    QVERIFY(t.File(QStringLiteral("grows.bin"), 350000));
    drain(form);
    TTreemapView* map = form.treemapView();
    auto tileOf = [&](const QString& relative) {
        const NodeId node = nodeAt(form.tree(), relative);
        for (const TTreemapTile& tile : map->Layout().Tiles())
            if (tile.Node() == node)
                return QRect(tile.x0, tile.y0, tile.x1 - tile.x0, tile.y1 - tile.y0);
        return QRect();
    };
    const QRect grows = tileOf(QStringLiteral("grows.bin")), stays = tileOf(QStringLiteral("stays.bin"));
    QVERIFY(!grows.isEmpty() && !stays.isEmpty());
    QVERIFY(map->SelectedNode() == NoNode);
    const QColor orange(0xff, 0x8c, 0x00);
    auto leftEdge = [](const QRect& r) { return QRect(r.left(), r.top() + r.height() / 4, 2, r.height() / 2); };
    const QImage marked = map->grab().toImage();
    QVERIFY(nearest(marked, leftEdge(grows), orange) <= 6);
    QVERIFY(nearest(marked, leftEdge(stays), orange) > 60);
    // What lies inside the outline is the picture's own.
    const QRect inner = grows.adjusted(4, 4, -4, -4);
    const QImage picture = map->Image();
    for (const QPoint p : {inner.topLeft(), inner.center(), inner.bottomRight()})
        QCOMPARE(marked.pixel(p), picture.pixel(p));

    now += TRecentChanges::FadeMilliseconds;
    QTRY_VERIFY(!form.followChanges().Recent().Fading());
    const QImage faded = map->grab().toImage();
    const QRect edge = leftEdge(grows);
    for (int y = edge.top(); y <= edge.bottom(); ++y)
        QCOMPARE(faded.pixel(edge.left(), y), picture.pixel(edge.left(), y));
}

// The mark's colour stands out from the base of a light palette and of a
// dark one as text must; a selected row keeps the selection's text colour.
void TRecentChangesTest::markColourReadsInLightAndDarkPalettes()
{
    QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    QVERIFY(fusion);
    const QPalette light = fusion->standardPalette();
    QPalette dark = light;
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::AlternateBase, QColor(0x2d, 0x2d, 0x2d));
    dark.setColor(QPalette::Text, QColor(0xe0, 0xe0, 0xe0));
    for (const QPalette& palette : {light, dark}) {
        const QColor mark = TRecentChanges::MarkColour(palette);
        QVERIFY2(contrast(mark, palette.color(QPalette::Base)) >= 4.5, qPrintable(mark.name()));
        QVERIFY2(contrast(mark, palette.color(QPalette::AlternateBase)) >= 4.5, qPrintable(mark.name()));
    }
    delete fusion;

    TTestTree t;
    QVERIFY(t.File(QStringLiteral("a/grow.log"), 10) && t.File(QStringLiteral("b/grow.log"), 10));
    OPEN_FORM(form);
    std::int64_t now = 1000;
    CHECK(follow(form, t.Root(), now));
    QVERIFY(t.File(QStringLiteral("a/grow.log"), 1111111) && t.File(QStringLiteral("b/grow.log"), 1111111));
    drain(form);
    QTreeView* list = form.listView();
    const int a = rowOf(form, QStringLiteral("a")), b = rowOf(form, QStringLiteral("b"));
    list->selectionModel()->setCurrentIndex(form.listModel()->index(a, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const QColor mark = TRecentChanges::MarkColour(list->palette());
    const QImage shot = list->viewport()->grab().toImage();
    auto bytesCell = [&](int row) {
        const QRect cell = list->visualRect(form.listModel()->index(row, 2));
        return QRect(cell.topLeft() * shot.devicePixelRatio(), cell.size() * shot.devicePixelRatio());
    };
    QVERIFY(nearest(shot, bytesCell(b), mark) <= 30);
    QVERIFY(nearest(shot, bytesCell(a), mark) > 90);
}

}  // namespace kelvast::test

KELVAST_FORM_TEST_MAIN(kelvast::test::TRecentChangesTest)
#include "RecentChangesTest.moc"
