// The rings in the treemap's pane: the View menu's item, clicks,
// double-clicks, the context menu and tooltips on segments, the colours
// drawn and the redraws during a scan.

#include <QClipboard>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QSortFilterProxyModel>
#include <QToolTip>
#include <QTreeView>
#include <cmath>
#include <map>
#include <vector>

#include "FormTest.h"
#include "analysis/FileTypes.h"
#include "mainform/FileTypesWindow.h"
#include "mainform/RingsView.h"
#include "mainform/TreemapView.h"

namespace kelvast::test {
namespace {

// root: pic.jpg, film.mkv, docs/{a.pdf, b.TXT}, src/{main.cpp}
bool makeRingTree(TTestTree& t)
{
    return t.IsValid() && t.File(QStringLiteral("pic.jpg"), 600000) && t.File(QStringLiteral("film.mkv"), 300000) &&
           t.File(QStringLiteral("docs/a.pdf"), 200000) && t.File(QStringLiteral("docs/b.TXT"), 100000) &&
           t.File(QStringLiteral("src/main.cpp"), 150000);
}

// The middle of a segment, in the widget.
QPoint middle(const TRingsLayout& layout, const TRingSegment& s)
{
    const double angle = (s.a0 + s.a1) / 2;
    const double r = (layout.InnerRadius(s.depth) + layout.OuterRadius(s.depth)) / 2;
    return {static_cast<int>(std::floor(layout.CentreX() + r * std::sin(angle))),
            static_cast<int>(std::floor(layout.CentreY() - r * std::cos(angle)))};
}

const TRingSegment* segmentOf(TRingsView* rings, NodeId node)
{
    for (const TRingSegment& s : rings->Layout().Segments())
        if (s.node == node && s.kind != TRingSegment::Kind::Remainder)
            return &s;
    return nullptr;
}

void openRings(TMainForm& f)
{
    f.ringsAction()->trigger();
    QVERIFY(f.ringsAction()->isChecked());
    QTRY_VERIFY(f.ringsView()->isVisible() && f.ringsView()->height() > 100);
}

}  // namespace

class TRingsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void ringsTakeTheTreemapsPlace();
    void clickSelectsAndDoubleClickShowsTheFolder();
    void tooltipAndContextMenuOfASegment();
    void coloursOfTheFileTypes();
    void fileTypesHighlightDimsTheOthers();
    void redrawsDuringAScan();

private:
    std::unique_ptr<TTestTree> tree_;
};

void TRingsTest::initTestCase()
{
    CHECK(checkTestLocale());
    tree_ = std::make_unique<TTestTree>();
    QVERIFY(makeRingTree(*tree_));
}

void TRingsTest::ringsTakeTheTreemapsPlace()
{
    OPEN_FORM(f);
    QAction* rings = f.ringsAction();
    QAction* treemap = f.treemapAction();
    QCOMPARE(rings->text(), QStringLiteral("&Rings"));
    QVERIFY(rings->isCheckable());
    QVERIFY(!rings->isChecked());
    QVERIFY(!f.ringsView()->isVisible());
    const int formHeight = f.height();

    CHECK(openRings(f));
    QVERIFY(!f.treemapView()->isVisible());
    QVERIFY(f.height() >= formHeight);
    const int ringsHeight = f.ringsView()->height();
    // One picture at a time, in the same place.
    treemap->trigger();
    QVERIFY(treemap->isChecked());
    QVERIFY(!rings->isChecked());
    QTRY_VERIFY(f.treemapView()->isVisible());
    QVERIFY(!f.ringsView()->isVisible());
    // The treemap's pane (the map over its legend) takes the rings' place.
    QCOMPARE(f.treemapView()->parentWidget()->height(), ringsHeight);
    rings->trigger();
    QVERIFY(!treemap->isChecked());
    QTRY_VERIFY(f.ringsView()->isVisible());
    QVERIFY(!f.treemapView()->isVisible());
    // Off: the pane goes, and the window is as it was.
    rings->trigger();
    QVERIFY(!rings->isChecked() && !treemap->isChecked());
    QTRY_VERIFY(!f.ringsView()->isVisible());
    QVERIFY(!f.treemapView()->isVisible());
    QTRY_COMPARE(f.height(), formHeight);
}

void TRingsTest::clickSelectsAndDoubleClickShowsTheFolder()
{
    OPEN_FORM(f);
    CHECK(openRings(f));
    analyze(f, tree_->Root());
    const NodeId root = f.tree().FirstTopLevel();
    TRingsView* rings = f.ringsView();
    QCOMPARE(rings->ShownNode(), root);
    QCOMPARE(rings->Layout().Rings(), 2u);
    for (const QString& name : {QStringLiteral("pic.jpg"), QStringLiteral("docs/b.TXT"), QStringLiteral("src"),
                                QStringLiteral("docs/a.pdf")}) {
        const NodeId node = nodeAt(f.tree(), name);
        const TRingSegment* s = segmentOf(rings, node);
        QVERIFY2(s, qPrintable(name));
        QTest::mouseClick(rings, Qt::LeftButton, {}, middle(rings->Layout(), *s));
        QCOMPARE(selectedTreeNode(f), node);
        CHECK_SHOWS(f, node);
        // The rings stay where they are and mark the entry.
        QCOMPARE(rings->ShownNode(), root);
        QCOMPARE(rings->SelectedNode(), node);
    }
    // A click in the centre selects the shown node itself.
    QTest::mouseClick(rings, Qt::LeftButton, {}, QPoint(rings->width() / 2, rings->height() / 2));
    QCOMPARE(selectedTreeNode(f), root);

    // A double-click on a file of the shown node has no folder to show; on a
    // file in a folder, that folder.
    QTest::mouseDClick(rings, Qt::LeftButton, {}, middle(rings->Layout(), *segmentOf(rings, nodeAt(f.tree(), QStringLiteral("pic.jpg")))));
    QCOMPARE(rings->ShownNode(), root);
    const NodeId docs = nodeAt(f.tree(), QStringLiteral("docs"));
    QTest::mouseDClick(rings, Qt::LeftButton, {},
                       middle(rings->Layout(), *segmentOf(rings, nodeAt(f.tree(), QStringLiteral("docs/a.pdf")))));
    QCOMPARE(rings->ShownNode(), docs);
    QCOMPARE(selectedTreeNode(f), docs);
    CHECK_SHOWS(f, docs);
    QCOMPARE(rings->Layout().Segments().size(), std::size_t{3});
    // The tree's click shows its node in the rings.
    clickTree(f, treeIndex(f, QStringLiteral("src")));
    QCOMPARE(rings->ShownNode(), nodeAt(f.tree(), QStringLiteral("src")));
}

void TRingsTest::tooltipAndContextMenuOfASegment()
{
    OPEN_FORM(f);
    CHECK(openRings(f));
    analyze(f, tree_->Root());
    TRingsView* rings = f.ringsView();
    const QPoint onPic = middle(rings->Layout(), *segmentOf(rings, nodeAt(f.tree(), QStringLiteral("pic.jpg"))));
    const QString want = tree_->Path(QStringLiteral("pic.jpg")) + QStringLiteral("\n600,000 Bytes, 44.4%");
    QCOMPARE(rings->ToolTipAt(onPic), want);
    QHelpEvent help(QEvent::ToolTip, onPic, rings->mapToGlobal(onPic));
    QApplication::sendEvent(rings, &help);
    QTRY_COMPARE(QToolTip::text(), want);
    QToolTip::hideText();
    QCOMPARE(rings->ToolTipAt(QPoint(0, 0)), QString());

    QGuiApplication::clipboard()->clear();
    QMenu* menu = f.contextMenu();
    const QPoint onSource = middle(rings->Layout(), *segmentOf(rings, nodeAt(f.tree(), QStringLiteral("src/main.cpp"))));
    QTest::mouseClick(rings, Qt::RightButton, {}, onSource);
    QTRY_VERIFY(menu->isVisible());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(f.copyPathAction()).center());
    QTRY_VERIFY(!menu->isVisible());
    QCOMPARE(QGuiApplication::clipboard()->text(), pathOf(f, nodeAt(f.tree(), QStringLiteral("src/main.cpp"))));
}

void TRingsTest::coloursOfTheFileTypes()
{
    OPEN_FORM(f);
    CHECK(openRings(f));
    analyze(f, tree_->Root());
    TRingsView* rings = f.ringsView();
    const QImage shot = rings->grab().toImage();
    QCOMPARE(shot.size(), rings->size());
    int files = 0;
    for (const TRingSegment& s : rings->Layout().Segments()) {
        if (s.kind != TRingSegment::Kind::File)
            continue;
        ++files;
        const std::uint32_t rgb = FileGroupColour(GroupOfName(f.tree().Name(s.node)));
        const QRgb p = shot.pixel(middle(rings->Layout(), s));
        // The type's hue, a little lighter or darker.
        const double r = rgb >> 16 & 0xff, g = rgb >> 8 & 0xff, b = rgb & 0xff, sum = r + g + b;
        const double pr = qRed(p), pg = qGreen(p), pb = qBlue(p), psum = pr + pg + pb;
        QVERIFY2(std::abs(pr / psum - r / sum) < 0.03 && std::abs(pg / psum - g / sum) < 0.03 &&
                     std::abs(pb / psum - b / sum) < 0.03,
                 f.tree().Name(s.node).data());
    }
    QCOMPARE(files, 5);
    // Folders are grey, lighter than the remainders' grey; outside, the window's colour.
    const QRgb docs = shot.pixel(middle(rings->Layout(), *segmentOf(rings, nodeAt(f.tree(), QStringLiteral("docs")))));
    QCOMPARE(qRed(docs), qBlue(docs));
    QVERIFY(qRed(docs) > int(RemainderColour >> 16 & 0xff));
    QCOMPARE(shot.pixel(0, 0), rings->palette().color(QPalette::Window).rgb());
}

void TRingsTest::fileTypesHighlightDimsTheOthers()
{
    OPEN_FORM(f);
    CHECK(openRings(f));
    analyze(f, tree_->Root());
    TRingsView* rings = f.ringsView();
    // Each file's brightness in the middle of its segment, as drawn now.
    auto brightness = [rings] {
        const QImage shot = rings->grab().toImage();
        std::map<NodeId, int> gray;
        for (const TRingSegment& s : rings->Layout().Segments())
            if (s.kind == TRingSegment::Kind::File)
                gray[s.node] = qGray(shot.pixel(middle(rings->Layout(), s)));
        return gray;
    };
    const std::map<NodeId, int> before = brightness();
    QCOMPARE(before.size(), std::size_t{5});
    f.fileTypesAction()->trigger();
    TFileTypesWindow* window = f.fileTypesWindow();
    QVERIFY(window && window->isVisible());
    int pdfRow = -1;
    for (int r = 0; r < window->model()->rowCount(); ++r)
        if (window->ExtensionAt(r) == "pdf")
            pdfRow = r;
    QVERIFY(pdfRow >= 0);
    QTest::mouseClick(window->view()->viewport(), Qt::LeftButton, {},
                      window->view()->visualRect(window->model()->index(pdfRow, 0)).center());
    const NodeId pdf = nodeAt(f.tree(), QStringLiteral("docs/a.pdf"));
    for (const auto& [node, gray] : brightness()) {
        const int was = before.at(node);
        QVERIFY2(node == pdf ? std::abs(gray - was) <= was / 10 : gray < was * 0.6, f.tree().Name(node).data());
    }
    // Closed, the highlight goes: every file as bright as at first.
    window->close();
    QVERIFY(!f.treemapView()->Highlighting());
    for (const auto& [node, gray] : brightness())
        QVERIFY2(std::abs(gray - before.at(node)) <= before.at(node) / 10, f.tree().Name(node).data());
}

void TRingsTest::redrawsDuringAScan()
{
    TTestTree wide;
    QVERIFY(makeWide(wide));
    OPEN_FORM(f);
    CHECK(openRings(f));
    std::vector<std::size_t> drawnDuringScan;
    connect(f.ringsView(), &TRingsView::redrawn, this, [&] {
        if (!f.Stopped())
            drawnDuringScan.push_back(f.ringsView()->Layout().Segments().size());
    });
    analyze(f, wide.Root());
    // The first progress point draws what the scan found until then.
    QVERIFY(!drawnDuringScan.empty());
    QVERIFY(drawnDuringScan.front() > 1);
    QCOMPARE(f.ringsView()->ShownNode(), f.tree().FirstTopLevel());
}

}  // namespace kelvast::test

KELVAST_FORM_TEST_MAIN(kelvast::test::TRingsTest)
#include "RingsTest.moc"
