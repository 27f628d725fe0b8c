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
#include "PictureTest.h"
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

// A point of the segment off its name, for its colour: its middle, or the
// nearest along its middle angle and radius outside every name's box.
QPoint colourPoint(const TRingsLayout& layout, const TRingSegment& s)
{
    auto named = [&layout](QPoint p) {
        for (const TRingLabel& l : layout.Labels())
            if (QRect(l.x0, l.y0, l.x1 - l.x0, l.y1 - l.y0).contains(p))
                return true;
        return false;
    };
    const std::size_t index = static_cast<std::size_t>(&s - layout.Segments().data());
    const double inner = layout.InnerRadius(s.depth), outer = layout.OuterRadius(s.depth);
    for (int step = 0; step < 64; ++step)
        for (const int sign : {1, -1}) {
            const double r = s.depth == 0 ? step * outer / 64
                                          : (inner + outer) / 2 + sign * step * (outer - inner) / 160;
            const double angle = (s.a0 + s.a1) / 2 + (s.depth == 0 ? 0 : sign * step * (s.a1 - s.a0) / 160);
            const QPoint p(static_cast<int>(std::floor(layout.CentreX() + r * std::sin(angle))),
                           static_cast<int>(std::floor(layout.CentreY() - r * std::cos(angle))));
            if (!named(p) && layout.SegmentAt(p.x() + 0.5, p.y() + 0.5) == index &&
                r > inner + 2 && r < outer - 2)
                return p;
        }
    return middle(layout, s);
}

const TRingSegment* segmentOf(TRingsView* rings, NodeId node)
{
    for (const TRingSegment& s : rings->Layout().Segments())
        if (s.node == node && s.kind != TRingSegment::Kind::Remainder)
            return &s;
    return nullptr;
}

// The segment's colour in the middle of it, as drawn: `rgb`'s hue, a little
// lighter or darker.
void checkHue(const QImage& shot, const TRingsLayout& layout, const TRingSegment& s, std::uint32_t rgb,
              const QByteArray& what)
{
    const QRgb p = shot.pixel(colourPoint(layout, s));
    checkHueOf(qRed(p), qGreen(p), qBlue(p), rgb, what.constData());
}

// The legend strip's texts, as it shows them now.
QStringList legendTexts(TMainForm& f)
{
    QStringList texts;
    if (const auto* strip = f.findChild<TTreemapLegend*>(QStringLiteral("TreemapLegend1")))
        for (const TLegendEntry& e : strip->Entries())
            texts << e.text;
    return texts;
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
    void legendBelowTheRings();
    void coloursByDepth();
    void coloursByChange();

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
    // The treemap takes the rings' place, over the same legend.
    QCOMPARE(f.treemapView()->height(), ringsHeight);
    QCOMPARE(f.treemapView()->parentWidget(), f.ringsView()->parentWidget());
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
        // The type's hue, a little lighter or darker.
        CHECK(checkHue(shot, rings->Layout(), s, FileGroupColour(GroupOfName(f.tree().Name(s.node))),
                       f.tree().Name(s.node).data()));
    }
    QCOMPARE(files, 5);
    // Folders are grey, lighter than the remainders' grey; outside, the window's colour.
    const QRgb docs =
        shot.pixel(colourPoint(rings->Layout(), *segmentOf(rings, nodeAt(f.tree(), QStringLiteral("docs")))));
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
                gray[s.node] = qGray(shot.pixel(colourPoint(rings->Layout(), s)));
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
    OPEN_FORM(f);
    CHECK(openRings(f));
    checkRedrawsDuringAScan(f, f.ringsView(), [&f] { return f.ringsView()->Layout().Segments().size(); });
}

void TRingsTest::legendBelowTheRings()
{
    OPEN_FORM(f);
    CHECK(openRings(f));
    analyze(f, tree_->Root());
    TRingsView* rings = f.ringsView();
    auto* strip = f.findChild<TTreemapLegend*>(QStringLiteral("TreemapLegend1"));
    QVERIFY(strip);
    QTRY_VERIFY(strip->isVisible() && !strip->Entries().empty());
    QVERIFY(strip->geometry().top() >= rings->geometry().bottom());
    // What the rings show, the largest area first: the folders' grey holds
    // the centre and two folders, more than the pictures' third of the first ring.
    const QStringList texts = legendTexts(f);
    QCOMPARE(texts.front(), QStringLiteral("Folders"));
    QCOMPARE(strip->Entries().front().colour, FolderSegmentColour(RemainderColour));
    QStringList rest = texts.mid(1);
    rest.sort();
    QCOMPARE(rest, (QStringList{QStringLiteral("Documents"), QStringLiteral("Pictures"), QStringLiteral("Source code"),
                                QStringLiteral("Video")}));
    QCOMPARE(strip->toolTip(), texts.join(QLatin1Char('\n')));
    // Each swatch drawn in its colour.
    const QImage drawn = strip->grab().toImage();
    for (const TLegendEntry& e : strip->Entries()) {
        bool found = false;
        for (int x = 0; x < drawn.width() && !found; ++x)
            found = (drawn.pixel(x, drawn.height() / 2) & 0xffffff) == e.colour;
        QVERIFY2(found, qPrintable(e.text));
    }
    // The treemap in the rings' place: the legend is the treemap's.
    f.treemapAction()->trigger();
    QTRY_VERIFY(f.treemapView()->isVisible());
    QTRY_VERIFY(legendTexts(f).contains(QStringLiteral("Folder names")));
    QVERIFY(!legendTexts(f).contains(QStringLiteral("Folders")));
    QVERIFY(strip->isVisible());
    f.ringsAction()->trigger();
    QTRY_VERIFY(rings->isVisible());
    QCOMPARE(legendTexts(f), texts);
}

void TRingsTest::coloursByDepth()
{
    OPEN_FORM(f);
    CHECK(openRings(f));
    analyze(f, tree_->Root());
    CHECK(chooseColouring(f, "ColourByDepth1"));
    TRingsView* rings = f.ringsView();
    const QImage shot = rings->grab().toImage();
    const TRingsLayout& layout = rings->Layout();
    std::size_t files = 0, folders = 0;
    for (const TRingSegment& s : layout.Segments()) {
        const QByteArray name = f.tree().Name(s.node).data();
        if (s.kind == TRingSegment::Kind::File) {
            ++files;
            CHECK(checkHue(shot, layout, s, TTreemapColours::DepthColour(s.depth), name));
        } else if (s.depth > 0) {
            ++folders;
            CHECK(checkHue(shot, layout, s, FolderSegmentColour(TTreemapColours::DepthColour(s.depth)), name));
        }
    }
    QCOMPARE(files, std::size_t{5});
    QCOMPARE(folders, std::size_t{2});
    // Level 1 and level 2 apart; the centre, which has no level, grey.
    QVERIFY(TTreemapColours::DepthColour(1) != TTreemapColours::DepthColour(2));
    const QRgb centre = shot.pixel(colourPoint(layout, layout.Segments().front()));
    QCOMPARE(qRed(centre), qBlue(centre));
    QStringList levels = legendTexts(f);
    levels.sort();
    QCOMPARE(levels, (QStringList{QStringLiteral("Level 1"), QStringLiteral("Level 2"), QStringLiteral("Shown folder")}));
    QCOMPARE(legendTexts(f).front(), QStringLiteral("Level 1"));
    // By type again: the types' colours.
    CHECK(chooseColouring(f, "ColourByType1"));
    QTRY_VERIFY(legendTexts(f).contains(QStringLiteral("Pictures")));
}

void TRingsTest::coloursByChange()
{
    OPEN_FORM(f);
    CHECK(openRings(f));
    analyze(f, tree_->Root());
    // Then: pic.jpg smaller, film.mkv larger, docs without b.TXT, no src.
    CHECK(compareWithSavedScan(
        f, "[1,2,{},[{\"name\":\"/r\"},{\"name\":\"pic.jpg\",\"asize\":300000},{\"name\":\"film.mkv\",\"asize\":"
           "900000},[{\"name\":\"docs\"},{\"name\":\"a.pdf\",\"asize\":200000}]]]"));
    CHECK(chooseColouring(f, "ColourByChange1"));
    TRingsView* rings = f.ringsView();
    const QImage shot = rings->grab().toImage();
    const TRingsLayout& layout = rings->Layout();
    using C = TTreemapColours;
    const std::map<QByteArray, C::TChange> want{{"pic.jpg", C::Grew},  {"film.mkv", C::Shrank}, {"a.pdf", C::Unchanged},
                                                {"b.TXT", C::New},     {"main.cpp", C::New},    {"docs", C::Grew},
                                                {"src", C::New}};
    std::size_t checked = 0;
    for (const TRingSegment& s : layout.Segments()) {
        if (s.depth == 0)
            continue;
        const QByteArray name = f.tree().Name(s.node).data();
        const std::uint32_t colour = C::ChangeColour(want.at(name));
        CHECK(checkHue(shot, layout, s,
                       s.kind == TRingSegment::Kind::Folder ? FolderSegmentColour(colour) : colour, name));
        ++checked;
    }
    QCOMPARE(checked, want.size());
    // The shown folder shrank, from 1,400,000 to 1,350,000 Bytes.
    const TRingSegment& centre = layout.Segments().front();
    CHECK(checkHue(shot, layout, centre, FolderSegmentColour(C::ChangeColour(C::Shrank)), "centre"));
    QStringList texts = legendTexts(f);
    texts.sort();
    QCOMPARE(texts, (QStringList{QStringLiteral("Grew"), QStringLiteral("New"), QStringLiteral("Shrank"),
                                 QStringLiteral("Unchanged")}));
    // The comparison ends with the tree: back to file types.
    analyze(f, tree_->Root());
    QVERIFY(!f.comparison());
    QTRY_VERIFY(legendTexts(f).contains(QStringLiteral("Pictures")));
}

}  // namespace kelvast::test

KELVAST_FORM_TEST_MAIN(kelvast::test::TRingsTest)
#include "RingsTest.moc"
