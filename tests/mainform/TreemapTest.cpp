// The treemap below the list and the file types and ages windows: the View menu's
// items, clicks, double-clicks and tooltips on tiles, the colours drawn, the
// redraws during a scan, and the table with its highlight.

#include <fcntl.h>
#include <sys/stat.h>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMenuBar>
#include <QSortFilterProxyModel>
#include <QToolTip>
#include <QTreeView>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <vector>

#include "FormTest.h"
#include "PictureTest.h"
#include "analysis/FileTypes.h"
#include "mainform/DetailsModel.h"
#include "mainform/FileAgesWindow.h"
#include "mainform/FileTypesWindow.h"
#include "mainform/TreemapView.h"

namespace kelvast::test {
namespace {

// root: pic.jpg, film.mkv, docs/{a.pdf, c.pdf, b.TXT}, src/{main.cpp, lib.so}, README (empty), empty/
bool makeTypes(TTestTree& t)
{
    // Succeeds only if the tree is valid and every entry below is made, because the && chain stops
    // at the first failure. The eight file sizes add up to TypesTotal.
    return t.IsValid() && t.File(QStringLiteral("pic.jpg"), 600000) && t.File(QStringLiteral("film.mkv"), 300000) &&
           t.File(QStringLiteral("docs/a.pdf"), 150000) && t.File(QStringLiteral("docs/c.pdf"), 50000) &&
           t.File(QStringLiteral("docs/b.TXT"), 100000) && t.File(QStringLiteral("src/main.cpp"), 150000) &&
           t.File(QStringLiteral("src/lib.so"), 50000) && t.File(QStringLiteral("README"), 0) &&
           t.Folder(QStringLiteral("empty"));
}
// The sum of the eight files made above: 600,000 + 300,000 + 150,000 + 50,000 + 100,000 + 150,000
// + 50,000 + 0 = 1,400,000. The shares in the tooltip and the types table (for example, 600,000 /
// 1,400,000 = 42.9%) are fractions of this sum.
constexpr double TypesTotal = 1400000;

// Integer division rounds toward zero, so a tile from x0 = 10 to x1 = 21 gives x = 15. The point
// always lies inside any tile at least one pixel wide.
QPoint centre(const TTreemapTile& t)
{
    return {(t.x0 + t.x1) / 2, (t.y0 + t.y1) / 2};
}

// The painted tiles of files, as the treemap last laid them out.
std::vector<TTreemapTile> fileTiles(TTreemapView* map)
{
    // The tiles are copied into a new vector. The result therefore keeps the layout as it was at
    // the call, even if a later click lays the treemap out again.
    std::vector<TTreemapTile> files;
    // Folder frames, name strips and remainders are left out. Only tiles of kind File are
    // returned, so a zero-byte file with no painted tile is not counted.
    for (const TTreemapTile& t : map->Layout().Tiles())
        if (t.TileKind() == TTreemapTile::Kind::File)
            files.push_back(t);
    return files;
}

// The boxes of the names drawn on the treemap, as last laid out.
QRegion labelBoxes(TTreemapView* map)
{
    QRegion boxes;
    // Tiles and labels use half-open bounds, with x1 and y1 excluded. The width is therefore x1 -
    // x0, and the region is the union of all label rectangles.
    for (const TTreemapLabel& l : map->Layout().Labels())
        boxes += QRect(l.x0, l.y0, l.x1 - l.x0, l.y1 - l.y0);
    return boxes;
}

// The mean colour of a tile's middle, each channel as a share of the sum;
// the pixels of names left out.
struct TMean {
    // After meanColour, r, g and b are each channel's share of the channel total, so they add up
    // to 1 unless the sample was all black. Brightness is the average of r + g + b per pixel, from
    // 0 to 765.
    double r = 0, g = 0, b = 0, brightness = 0;
};
TMean meanColour(const QImage& image, const TTreemapTile& t, const QRegion& labels = {})
{
    TMean m;
    // Only the middle third of the tile is sampled, away from its edges and outline. For w = 90
    // the columns run from x0 + 30 up to, but not including, x1 - 30, which is 30 columns. A tile
    // under 3 pixels wide has w / 3 = 0 and is sampled across its full width.
    const int w = t.x1 - t.x0, h = t.y1 - t.y0;
    int n = 0;
    for (int y = t.y0 + h / 3; y < t.y1 - h / 3; ++y)
        for (int x = t.x0 + w / 3; x < t.x1 - w / 3; ++x) {
            // Text pixels would pull the hue toward the label colour, so any point inside a label
            // box is skipped.
            if (labels.contains(QPoint(x, y)))
                continue;
            const QRgb p = image.pixel(x, y);
            m.r += qRed(p);
            m.g += qGreen(p);
            m.b += qBlue(p);
            ++n;
        }
    // With no pixels sampled, n is 0 and std::max makes the divisor 1. The brightness is then 0
    // instead of a division by zero. One pure red pixel gives brightness 255 and shares r = 1, g =
    // b = 0.
    const double sum = m.r + m.g + m.b;
    m.brightness = sum / std::max(n, 1);
    // A black or empty sample has a sum of 0. Its shares are left at 0 so that nothing is divided
    // by zero.
    if (sum > 0) {
        m.r /= sum;
        m.g /= sum;
        m.b /= sum;
    }
    return m;
}

void checkHue(const TMean& m, std::uint32_t rgb, const char* what)
{
    // Forwards the three shares, the expected packed RGB colour and a name for the failure
    // message.
    checkHueOf(m.r, m.g, m.b, rgb, what);
}

// The outline's pixels on an edge of a tile: white or black, as nothing
// else on a treemap is.
bool outlined(const QImage& image, const QRect& r)
{
    // Checks four points, one at the middle of each edge. QRect::bottom() and right() are the last
    // pixel row and column inside the rectangle, not one past them.
    for (const QPoint p : {QPoint(r.center().x(), r.top()), QPoint(r.left(), r.center().y()),
                           QPoint(r.center().x(), r.bottom()), QPoint(r.right(), r.center().y())}) {
        // The alpha byte is masked off, so only the RGB value is compared with pure white and pure
        // black.
        const QRgb c = image.pixel(p) & 0xffffff;
        // A single sampled point that is neither white nor black means the tile is not outlined.
        if (c != 0xffffff && c != 0)
            return false;
    }
    return true;
}

QRect rectOf(const TTreemapTile& t)
{
    // Converts half-open tile bounds to a QRect, so right() is x1 - 1 and bottom() is y1 - 1. This
    // matches the pixels that outlined() samples.
    return {t.x0, t.y0, t.x1 - t.x0, t.y1 - t.y0};
}

// The region of each paint event the treemap gets.
class TPaintSpy final : public QObject {
public:
    // The spy records from the moment it is constructed. A test creates it after the image it
    // compares against, so only the paints caused by the next action are collected.
    explicit TPaintSpy(QWidget* widget) { widget->installEventFilter(this); }
    std::vector<QRegion> painted;

protected:
    // Records each paint region and returns false, so the event still reaches the widget and
    // painting happens as usual.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted.push_back(static_cast<QPaintEvent*>(event)->region());
        return false;
    }
};

}  // namespace

// QtTest runs each private slot as a test case in declaration order, with initTestCase first. Most
// cases analyse the shared tree types_; the others build a TTestTree of their own.
class TTreemapTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void viewMenu();
    void clickSelectsTheTilesNode();
    void doubleClickStepsIntoAFolder();
    void tooltipNamesPathBytesAndShare();
    void coloursRegionByRegion();
    void redrawsDuringAScan();
    void fileTypesWindow();
    void fileAgesWindow();
    void namesWhereTheyFit();
    void listSelectionIsOutlined();
    void coloursByDepth();
    void coloursByChange();
    void coloursByAge();
    void areasByNodes();

private:
    // Built once in initTestCase and only read afterwards. Every case that analyses it sees the
    // same files, sizes and totals.
    std::unique_ptr<TTestTree> types_;
};

void TTreemapTest::initTestCase()
{
    // The expected texts below use comma digit grouping and a point before the decimals, as in
    // "600,000" and "42.9%". The locale is therefore checked before anything else.
    CHECK(checkTestLocale());
    types_ = std::make_unique<TTestTree>();
    // A failure in initTestCase makes QtTest skip the rest of the cases, so no case runs against a
    // half-made tree.
    QVERIFY(makeTypes(*types_));
}

void TTreemapTest::viewMenu()
{
    OPEN_FORM(f);
    QStringList menus;
    for (QAction* a : f.menuBar()->actions())
        menus << a->text();
    QCOMPARE(menus, (QStringList{QStringLiteral("&File"), QStringLiteral("&Edit"), QStringLiteral("&View"),
                                 QStringLiteral("&Go"), QStringLiteral("&Help")}));
    QAction* treemap = f.treemapAction();
    QCOMPARE(treemap->text(), QStringLiteral("&Treemap"));
    QCOMPARE(treemap->shortcut(), QKeySequence(Qt::Key_F9));
    QVERIFY(treemap->isCheckable());
    // The treemap starts hidden and unchecked. The F9 presses below are what open and close it.
    QVERIFY(!treemap->isChecked());
    QCOMPARE(f.fileTypesAction()->text(), QStringLiteral("File T&ypes..."));
    QVERIFY(!f.treemapView()->isVisible());

    // Off, the list takes the whole right side as always; on, the window
    // grows where the screen has room and the list keeps its rows.
    const int listHeight = f.listView()->height();
    const int formHeight = f.height();
    QTest::keyClick(&f, Qt::Key_F9);
    QVERIFY(treemap->isChecked());
    QTRY_VERIFY(f.treemapView()->isVisible());
    QTRY_VERIFY(f.treemapView()->height() >= 100);
    QVERIFY(f.height() >= formHeight);
    // When the treemap opens, the list keeps at least the smaller of its old height and half of
    // the old height plus the window's growth. For example, with listHeight = 400 and growth =
    // 200: (200 + 400) / 2 = 300, and min(400, 300) = 300. The + 1 allows for rounding.
    QVERIFY(f.listView()->height() + 1 >= std::min(listHeight, (f.height() - formHeight + listHeight) / 2));
    QTest::keyClick(&f, Qt::Key_F9);
    QVERIFY(!treemap->isChecked());
    QTRY_VERIFY(!f.treemapView()->isVisible());
    // Closing the treemap must return the window and the list to their exact earlier heights, not
    // just near them.
    QTRY_COMPARE(f.height(), formHeight);
    QTRY_COMPARE(f.listView()->height(), listHeight);
}

void TTreemapTest::clickSelectsTheTilesNode()
{
    OPEN_FORM(f);
    CHECK(openTreemap(f));
    analyze(f, types_->Root());
    const NodeId root = f.tree().FirstTopLevel();
    TTreemapView* map = f.treemapView();
    QCOMPARE(map->ShownNode(), root);
    const std::vector<TTreemapTile> files = fileTiles(map);
    // Seven tiles for eight files: the empty README has zero bytes, so it gets no area when areas
    // are weighted by bytes.
    QCOMPARE(files.size(), std::size_t{7});
    for (const TTreemapTile& t : files) {
        QTest::mouseClick(map, Qt::LeftButton, {}, centre(t));
        QCOMPARE(selectedTreeNode(f), t.Node());
        CHECK_SHOWS(f, t.Node());
        const QModelIndex current = f.listView()->selectionModel()->currentIndex();
        QVERIFY(f.listView()->selectionModel()->isSelected(current));
        QCOMPARE(rowNode(f, current.row()), t.Node());
        // The treemap stays where it is and marks the entry.
        QCOMPARE(map->ShownNode(), root);
        QCOMPARE(map->SelectedNode(), t.Node());
        const QImage shot = map->grab().toImage();
        // The layout is read again after the click, and every tile of the clicked node must carry
        // the white or black outline.
        for (const TTreemapTile& now : map->Layout().Tiles())
            if (now.Node() == t.Node())
                QVERIFY(outlined(shot, rectOf(now)));
    }
    // The context menu of tree and list works on tiles too.
    QGuiApplication::clipboard()->clear();
    QMenu* menu = f.contextMenu();
    // A right click on a tile opens the same context menu as the tree and the list, acting on the
    // tile's node.
    QTest::mouseClick(map, Qt::RightButton, {}, centre(files.front()));
    QTRY_VERIFY(menu->isVisible());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(f.copyPathAction()).center());
    QTRY_VERIFY(!menu->isVisible());
    QCOMPARE(QGuiApplication::clipboard()->text(), pathOf(f, files.front().Node()));

    // A click in the tree shows that node in the treemap.
    clickTree(f, treeIndex(f, QStringLiteral("src")));
    QCOMPARE(map->ShownNode(), nodeAt(f.tree(), QStringLiteral("src")));
    // src holds main.cpp and lib.so, so showing it leaves exactly two file tiles.
    QCOMPARE(fileTiles(map).size(), std::size_t{2});
}

void TTreemapTest::doubleClickStepsIntoAFolder()
{
    OPEN_FORM(f);
    CHECK(openTreemap(f));
    analyze(f, types_->Root());
    TTreemapView* map = f.treemapView();
    const NodeId docs = nodeAt(f.tree(), QStringLiteral("docs"));
    const NodeId pdf = nodeAt(f.tree(), QStringLiteral("docs/a.pdf"));
    // Both points default to (0,0). The loop fills them from the tiles of a.pdf and pic.jpg.
    QPoint inDocs, onPic;
    for (const TTreemapTile& t : fileTiles(map)) {
        if (t.Node() == pdf)
            inDocs = centre(t);
        if (t.Node() == nodeAt(f.tree(), QStringLiteral("pic.jpg")))
            onPic = centre(t);
    }
    // A file of the shown node itself is no folder to step into.
    QTest::mouseDClick(map, Qt::LeftButton, {}, onPic);
    QCOMPARE(map->ShownNode(), f.tree().FirstTopLevel());
    // Double-clicking a file inside docs steps into docs, the folder holding it. It does not open
    // the file.
    QTest::mouseDClick(map, Qt::LeftButton, {}, inDocs);
    QCOMPARE(map->ShownNode(), docs);
    QCOMPARE(selectedTreeNode(f), docs);
    CHECK_SHOWS(f, docs);
    // docs holds a.pdf, c.pdf and b.TXT, so there are three file tiles.
    QCOMPARE(fileTiles(map).size(), std::size_t{3});
}

void TTreemapTest::tooltipNamesPathBytesAndShare()
{
    OPEN_FORM(f);
    CHECK(openTreemap(f));
    analyze(f, types_->Root());
    TTreemapView* map = f.treemapView();
    const NodeId pic = nodeAt(f.tree(), QStringLiteral("pic.jpg"));
    for (const TTreemapTile& t : fileTiles(map)) {
        if (t.Node() != pic)
            continue;
        // 600,000 / 1,400,000 = 0.42857, which shows as 42.9%. The path comes first, then a
        // newline, then the bytes and the share.
        const QString want = types_->Path(QStringLiteral("pic.jpg")) + QStringLiteral("\n600,000 Bytes, 42.9%");
        QCOMPARE(map->ToolTipAt(centre(t)), want);
        // ToolTipAt is checked directly first. A real QHelpEvent then goes through the widget's
        // event handling so that the shown tooltip text is checked too.
        QHelpEvent help(QEvent::ToolTip, centre(t), map->mapToGlobal(centre(t)));
        QApplication::sendEvent(map, &help);
        QTRY_COMPARE(QToolTip::text(), want);
        // The tooltip is hidden so it cannot stay visible into later cases.
        QToolTip::hideText();
        return;
    }
    // Reached only if no file tile belongs to pic.jpg.
    QFAIL("no tile for pic.jpg");
}

void TTreemapTest::coloursRegionByRegion()
{
    OPEN_FORM(f);
    CHECK(openTreemap(f));
    analyze(f, types_->Root());
    TTreemapView* map = f.treemapView();
    const QImage shot = map->grab().toImage();
    // The image is as large as the widget, so tile coordinates index its pixels directly.
    QCOMPARE(shot.size(), map->size());
    const std::vector<TTreemapTile> files = fileTiles(map);
    QCOMPARE(files.size(), std::size_t{7});
    std::vector<TFileGroup> seen;
    for (const TTreemapTile& t : files) {
        const TFileGroup group = GroupOfName(f.tree().Name(t.Node()));
        seen.push_back(group);
        // The tree's name is copied into a QByteArray so that checkHue gets a null-terminated name
        // for its message.
        const QByteArray name(f.tree().Name(t.Node()).data(), qsizetype(f.tree().Name(t.Node()).size()));
        CHECK(checkHue(meanColour(shot, t, labelBoxes(map)), FileGroupColour(group), name.constData()));
        // Its share of its folder's frame below the folder's name, within a pixel per edge.
        const NodeId folder = f.tree().Parent(t.Node());
        // The usable area of the folder is its frame tiles minus its name strip (the Header
        // tiles). Remainder tiles are skipped. For example, a.pdf holds 150,000 of docs' 300,000
        // bytes, so its tile should be half the area below the docs strip.
        double folderArea = 0;
        for (const TTreemapTile& frame : map->Layout().Tiles())
            if (frame.Node() == folder && frame.TileKind() != TTreemapTile::Kind::File &&
                frame.TileKind() != TTreemapTile::Kind::Remainder) {
                const double area = double(frame.x1 - frame.x0) * (frame.y1 - frame.y0);
                folderArea += frame.TileKind() == TTreemapTile::Kind::Header ? -area : area;
            }
        const double want = double(f.tree().Bytes(t.Node())) / double(f.tree().Bytes(folder)) * folderArea;
        const double w = t.x1 - t.x0, h = t.y1 - t.y0;
        // Being off by a pixel on each edge changes a w × h area by roughly w + h. That amount,
        // plus one, is the tolerance.
        QVERIFY(std::abs(w * h - want) <= w + h + 1);
    }
    // After an ascending sort, the groups must appear in TFileGroup's own order. Three are
    // Documents: a.pdf, c.pdf and b.TXT, whose upper-case extension still counts as a document.
    std::sort(seen.begin(), seen.end());
    QCOMPARE(seen, (std::vector<TFileGroup>{TFileGroup::Pictures, TFileGroup::Video, TFileGroup::Documents,
                                            TFileGroup::Documents, TFileGroup::Documents, TFileGroup::SourceCode,
                                            TFileGroup::Executables}));
}

void TTreemapTest::redrawsDuringAScan()
{
    OPEN_FORM(f);
    CHECK(openTreemap(f));
    // The lambda reports the current tile count, so the scan check can see the treemap's layout
    // grow as the scan goes on.
    checkRedrawsDuringAScan(f, f.treemapView(), [&f] { return f.treemapView()->Layout().Tiles().size(); });
}

void TTreemapTest::fileTypesWindow()
{
    OPEN_FORM(f);
    CHECK(openTreemap(f));
    analyze(f, types_->Root());
    f.fileTypesAction()->trigger();
    TFileTypesWindow* window = f.fileTypesWindow();
    QVERIFY(window && window->isVisible());
    QVERIFY(window->isWindow());
    // The window is not modal, so the main window stays usable and the highlight can be watched
    // while the table is open.
    QVERIFY(!window->isModal());
    QSortFilterProxyModel* model = window->model();
    // Joins each row's cells with '|' so that a whole table compares as one string list. It reads
    // the model at each call, so later calls see the table after it follows a new node.
    auto rows = [&] {
        QStringList all;
        for (int r = 0; r < model->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < model->columnCount(); ++c)
                cells << model->index(r, c).data().toString();
            all << cells.join(QLatin1Char('|'));
        }
        return all;
    };
    // Rows come ordered by bytes, largest first. Extensions are shown in lower case, so b.TXT
    // counts as "txt". README has no tile but is still counted under "(no extension)". The empty
    // folder is not a file and has no row.
    QCOMPARE(rows(), (QStringList{QStringLiteral("jpg|Pictures|1|600,000|42.9%"),
                                  QStringLiteral("mkv|Video|1|300,000|21.4%"),
                                  QStringLiteral("pdf|Documents|2|200,000|14.3%"),
                                  QStringLiteral("cpp|Source code|1|150,000|10.7%"),
                                  QStringLiteral("txt|Documents|1|100,000|7.1%"),
                                  QStringLiteral("so|Executables and libraries|1|50,000|3.6%"),
                                  QStringLiteral("(no extension)|Other|1|0|0.0%")}));
    // The group cell's icon colour is the same colour the treemap paints for that group.
    QCOMPARE(model->index(0, TFileTypesWindow::GroupColumn).data(Qt::DecorationRole).value<QColor>(),
             QColor::fromRgb(FileGroupColour(TFileGroup::Pictures)));

    // Sortable by each column, by the figures, not their text.
    struct Sort {
        int column;
        Qt::SortOrder order;
        QString first;  // the first row's text in that column
    };
    // For each column and order, the expected first row is checked. "(no extension)" starts with
    // '(', which sorts before letters. pdf is the only extension with 2 files.
    for (const Sort& s : {Sort{TFileTypesWindow::ExtensionColumn, Qt::AscendingOrder, QStringLiteral("(no extension)")},
                          Sort{TFileTypesWindow::GroupColumn, Qt::DescendingOrder, QStringLiteral("Video")},
                          Sort{TFileTypesWindow::FilesColumn, Qt::DescendingOrder, QStringLiteral("2")},
                          Sort{TFileTypesWindow::BytesColumn, Qt::AscendingOrder, QStringLiteral("0")},
                          Sort{TFileTypesWindow::ShareColumn, Qt::DescendingOrder, QStringLiteral("42.9%")}}) {
        window->view()->sortByColumn(s.column, s.order);
        QCOMPARE(model->index(0, s.column).data().toString(), s.first);
    }
    // Bytes by value: 50,000 sorts below 100,000 and 600,000.
    window->view()->sortByColumn(TFileTypesWindow::BytesColumn, Qt::AscendingOrder);
    // In text order "100,000" would come before "50,000". The 0 row first and 50,000 second show
    // that the sorting is by number.
    QCOMPARE(model->index(1, TFileTypesWindow::BytesColumn).data().toString(), QStringLiteral("50,000"));
    // After the descending sort, row 2 is pdf (600,000, 300,000, then 200,000), which is the row
    // the click below selects.
    window->view()->sortByColumn(TFileTypesWindow::BytesColumn, Qt::DescendingOrder);

    // Selecting a row highlights its tiles: the others dim.
    TTreemapView* map = f.treemapView();
    // The image is taken before any row is selected, so the brightness of each tile can be
    // compared against its unhighlighted state.
    const QImage before = map->grab().toImage();
    QTest::mouseClick(window->view()->viewport(), Qt::LeftButton, {},
                      window->view()->visualRect(model->index(2, 0)).center());
    QVERIFY(map->Highlighting());
    QCOMPARE(map->Highlight(), std::string("pdf"));
    const QImage after = map->grab().toImage();
    for (const TTreemapTile& t : fileTiles(map)) {
        const bool pdf = FoldedExtension(f.tree().Name(t.Node())) == "pdf";
        const QRegion labels = labelBoxes(map);
        // Brightness of the middle third, with labels left out. Highlighted pdf tiles stay within
        // 2 of their old value, and every other file tile falls below 60% of it.
        const double was = meanColour(before, t, labels).brightness, now = meanColour(after, t, labels).brightness;
        if (pdf)
            QVERIFY(std::abs(now - was) < 2);
        else
            QVERIFY(now < was * 0.6);
    }

    // Another node shown: the table follows.
    clickTree(f, treeIndex(f, QStringLiteral("docs")));
    // Within docs, the shares are 200,000 / 300,000 = 66.7% and 100,000 / 300,000 = 33.3%. The
    // highlight stays on pdf across the change of node.
    QCOMPARE(rows(), (QStringList{QStringLiteral("pdf|Documents|2|200,000|66.7%"),
                                  QStringLiteral("txt|Documents|1|100,000|33.3%")}));
    QCOMPARE(map->Highlight(), std::string("pdf"));
    window->close();
    // Closing the window ends the highlight.
    QVERIFY(!map->Highlighting());
}

// Sets a file's modification time to local noon of a day.
void setDay(const TTestTree& t, const QString& relative, int year, int month, int day)
{
    // Zero-initialised so that the fields not set below start at 0 for mktime.
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = 12;
    // A negative tm_isdst lets mktime decide whether daylight saving applies on that day. Noon
    // keeps the date on the intended local day even when an hour shifts.
    parts.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&parts);
    // Both the access time and the modification time are set to the same moment.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    const QByteArray path = QFile::encodeName(t.Root() + QLatin1Char('/') + relative);
    // AT_SYMLINK_NOFOLLOW changes the times of a symbolic link itself instead of its target. A
    // failure here fails the calling case.
    QVERIFY(::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW) == 0);
}

void TTreemapTest::fileAgesWindow()
{
    TTestTree t;
    QVERIFY(t.IsValid() && t.File(QStringLiteral("old/a"), 100000) && t.File(QStringLiteral("old/b"), 200000) &&
            t.File(QStringLiteral("new/c"), 700000));
    CHECK(setDay(t, QStringLiteral("old/a"), 2001, 3, 3));
    CHECK(setDay(t, QStringLiteral("old/b"), 2001, 11, 11));
    CHECK(setDay(t, QStringLiteral("new/c"), 2015, 6, 6));
    OPEN_FORM(f);
    CHECK(openTreemap(f));
    analyze(f, t.Root());
    QCOMPARE(f.fileAgesAction()->text(), QStringLiteral("File A&ges..."));
    f.fileAgesAction()->trigger();
    TFileAgesWindow* window = f.fileAgesWindow();
    QVERIFY(window && window->isVisible() && window->isWindow() && !window->isModal());
    auto rows = [](QTreeView* view) {
        QStringList all;
        for (int r = 0; r < view->model()->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < view->model()->columnCount(); ++c)
                cells << view->model()->index(r, c).data().toString();
            all << cells.join(QLatin1Char('|'));
        }
        return all;
    };
    // Years are listed newest first. 2015 holds 700,000 of the 1,000,000 bytes (70.0%), and 2001
    // holds 100,000 + 200,000 (30.0%).
    QCOMPARE(rows(window->years()),
             (QStringList{QStringLiteral("2015|1|700,000|70.0%"), QStringLiteral("2001|2|300,000|30.0%")}));
    // The share cell draws its bar of that length.
    QCOMPARE(window->years()->model()->index(1, TFileAgesWindow::ShareColumn).data(ShareRole).toDouble(), 0.3);
    QCOMPARE(window->months()->model()->rowCount(), 12);

    // Selecting a year highlights its files' tiles: the others dim.
    TTreemapView* map = f.treemapView();
    const QImage before = map->grab().toImage();
    // Row 1 is 2001, which covers the two files in old.
    QTest::mouseClick(window->years()->viewport(), Qt::LeftButton, {},
                      window->years()->visualRect(window->years()->model()->index(1, 0)).center());
    QVERIFY(map->Highlighting() && map->AgeHighlight());
    const QImage after = map->grab().toImage();
    const QRegion labels = labelBoxes(map);
    for (const TTreemapTile& tile : fileTiles(map)) {
        const bool old = f.tree().Name(f.tree().Parent(tile.Node())) == "old";
        const double was = meanColour(before, tile, labels).brightness, now = meanColour(after, tile, labels).brightness;
        // Kept: within what the outline and labels nearby move; dimmed: far darker.
        if (old)
            QVERIFY(now > was * 0.95);
        else
            QVERIFY(now < was * 0.6);
    }

    // Another node shown: the tables follow, the year stays selected.
    clickTree(f, treeIndex(f, QStringLiteral("old")));
    // With old shown, only its two 2001 files are counted, so 2001 holds 100%. It is still the
    // selected row, now row 0.
    QCOMPARE(rows(window->years()), (QStringList{QStringLiteral("2001|2|300,000|100.0%")}));
    QVERIFY(window->years()->selectionModel()->isRowSelected(0, {}));
    QVERIFY(map->AgeHighlight());

    // A refresh counts again: a file of 2015 comes into the shown folder.
    QVERIFY(t.File(QStringLiteral("old/d"), 300000));
    CHECK(setDay(t, QStringLiteral("old/d"), 2015, 1, 1));
    QTest::mouseClick(f.treeView()->viewport(), Qt::RightButton, {}, treePoint(f, treeIndex(f, QStringLiteral("old"))));
    QTRY_VERIFY(f.contextMenu()->isVisible());
    QTest::mouseClick(f.contextMenu(), Qt::LeftButton, {},
                      f.contextMenu()->actionGeometry(f.refreshAction()).center());
    // old now holds 600,000 bytes: 300,000 from 2015 and 300,000 from 2001. That makes 50% each,
    // and 2015 is still listed first.
    QTRY_COMPARE(rows(window->years()),
                 (QStringList{QStringLiteral("2015|1|300,000|50.0%"), QStringLiteral("2001|2|300,000|50.0%")}));
    window->close();
    QVERIFY(!map->Highlighting());
}

void TTreemapTest::namesWhereTheyFit()
{
    OPEN_FORM(f);
    CHECK(openTreemap(f));
    // The window is enlarged before analysing, so that the layout has room for the names.
    f.resize(1000, 800);
    analyze(f, types_->Root());
    TTreemapView* map = f.treemapView();
    const TTreemapLayout& layout = map->Layout();
    // docs and src carry their names and Bytes in strips; the big files theirs.
    QStringList strips;
    std::size_t named = 0;
    for (const TTreemapLabel& l : layout.Labels()) {
        // Each label points into the tile list by index, which tells whether it names a file or
        // sits in a folder's name strip.
        const TTreemapTile& t = layout.Tiles()[l.tile];
        named += t.TileKind() == TTreemapTile::Kind::File;
        if (t.TileKind() == TTreemapTile::Kind::Header)
            strips << decode(f.tree().Name(t.Node()));
    }
    strips.sort();
    QCOMPARE(strips, (QStringList{QStringLiteral("docs"), QStringLiteral("src")}));
    // At least two file tiles are large enough to carry their own names.
    QVERIFY(named >= 2);
    // The names are drawn: a strip holds dark and light pixels both.
    const QImage shot = map->grab().toImage();
    for (const TTreemapLabel& l : layout.Labels()) {
        const TTreemapTile& t = layout.Tiles()[l.tile];
        if (t.TileKind() != TTreemapTile::Kind::Header)
            continue;
        int darkest = 255, lightest = 0;
        for (int y = l.y0; y < l.y1; ++y)
            for (int x = l.x0; x < l.x1; ++x) {
                darkest = std::min(darkest, qGray(shot.pixel(x, y)));
                lightest = std::max(lightest, qGray(shot.pixel(x, y)));
            }
        // A strip holding drawn text has pixels that differ by more than 100 levels of grey. A
        // plain strip would not.
        QVERIFY(lightest - darkest > 100);
    }
    // The legend names the colours of the map, largest first.
    const std::vector<TLegendEntry>& legend = map->Legend();
    QVERIFY(!legend.empty());
    // pic.jpg is the largest file, so Pictures comes first in the legend.
    QCOMPARE(legend.front().text, QStringLiteral("Pictures"));
    QCOMPARE(legend.front().colour, FileGroupColour(TFileGroup::Pictures));
    QStringList texts;
    for (const TLegendEntry& e : legend)
        texts << e.text;
    for (const char* want : {"Video", "Documents", "Source code", "Executables and libraries", "Folder names"})
        QVERIFY2(texts.contains(QString::fromLatin1(want)), want);
    QWidget* strip = f.findChild<QWidget*>(QStringLiteral("TreemapLegend1"));
    QVERIFY(strip && strip->isVisible());
    // The legend strip sits below the treemap, and its tooltip lists every legend text in order.
    QVERIFY(strip->geometry().top() >= map->geometry().bottom());
    QCOMPARE(strip->toolTip(), texts.join(QLatin1Char('\n')));
}

void TTreemapTest::listSelectionIsOutlined()
{
    OPEN_FORM(f);
    CHECK(openTreemap(f));
    analyze(f, types_->Root());
    TTreemapView* map = f.treemapView();
    // Makes the row with the given caption current and the only selected row, as a user's click
    // would.
    auto select = [&](const char* caption) {
        f.listView()->selectionModel()->setCurrentIndex(f.listModel()->index(rowOf(f, QString::fromLatin1(caption)), 0),
                                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    };
    // The first selection may settle the window's layout.
    select(".");
    QCoreApplication::processEvents();
    const QImage before = map->grab().toImage();
    // Returns the rectangle of the first tile belonging to the node, or an empty QRect if the node
    // has none.
    auto tileOf = [&](const char* relative) {
        const NodeId n = nodeAt(f.tree(), QString::fromLatin1(relative));
        for (const TTreemapTile& t : map->Layout().Tiles())
            if (t.Node() == n)
                return rectOf(t);
        return QRect();
    };
    const QRect film = tileOf("film.mkv"), docs = tileOf("docs");
    QVERIFY(!film.isEmpty() && !docs.isEmpty());
    // Before film.mkv is selected, its tile must not show an outline.
    QVERIFY(!outlined(before, film));
    TPaintSpy spy(map);
    select("film.mkv");
    QCOMPARE(map->SelectedNode(), nodeAt(f.tree(), QStringLiteral("film.mkv")));
    QTRY_VERIFY(!spy.painted.empty());
    const QImage first = map->grab().toImage();
    QVERIFY(outlined(first, film));
    // Outside the outline nothing changed.
    const QRegion ring = QRegion(film).subtracted(film.adjusted(2, 2, -2, -2));
    // Every third pixel in each direction is compared, which keeps the loop short while still
    // covering the whole widget.
    for (int y = 0; y < map->height(); y += 3)
        for (int x = 0; x < map->width(); x += 3)
            if (!ring.contains(QPoint(x, y)))
                QCOMPARE(first.pixel(x, y), before.pixel(x, y));
    // A folder: its frame. Only the two outlines are painted again.
    spy.painted.clear();
    select("docs");
    QTRY_VERIFY(!spy.painted.empty());
    const QRegion changed = QRegion(film) + QRegion(docs);
    for (const QRegion& r : spy.painted)
        QVERIFY(changed.united(r) == changed);
    const QImage second = map->grab().toImage();
    QVERIFY(outlined(second, docs));
    QVERIFY(!outlined(second, film));
    // The list's "." is the shown node: no outline.
    select(".");
    // "." is the node the treemap shows, so selecting it gives no outline rectangle.
    QVERIFY(map->OutlineOf(map->SelectedNode()).isEmpty());
}

void TTreemapTest::coloursByDepth()
{
    TTestTree t;
    // Each file sits one folder deeper than the last, giving depths 1 to 4. The sizes differ so
    // that every tile is large enough to sample.
    QVERIFY(t.File(QStringLiteral("one.bin"), 400000) && t.File(QStringLiteral("a/two.bin"), 300000) &&
            t.File(QStringLiteral("a/b/three.bin"), 200000) && t.File(QStringLiteral("a/b/c/four.bin"), 100000));
    OPEN_FORM(f);
    CHECK(openTreemap(f));
    analyze(f, t.Root());
    TTreemapView* map = f.treemapView();
    CHECK(chooseColouring(f, "ColourByDepth1"));
    QCOMPARE(map->Colouring(), TTreemapColouring::Depth);
    const QImage shot = map->grab().toImage();
    const QRegion labels = labelBoxes(map);
    const std::vector<TTreemapTile> files = fileTiles(map);
    QCOMPARE(files.size(), std::size_t{4});
    for (const TTreemapTile& tile : files) {
        const QByteArray name = decode(f.tree().Name(tile.Node())).toUtf8();
        const std::map<QByteArray, unsigned> depths{{"one.bin", 1}, {"two.bin", 2}, {"three.bin", 3}, {"four.bin", 4}};
        // A file directly below the shown root has depth 1, and each folder in between adds one.
        QCOMPARE(tile.Depth(), depths.at(name));
        CHECK(checkHue(meanColour(shot, tile, labels), TTreemapColours::DepthColour(tile.Depth()), name.constData()));
    }
    QStringList texts;
    for (const TLegendEntry& e : map->Legend())
        texts << e.text;
    QVERIFY(texts.contains(QStringLiteral("Level 1")) && texts.contains(QStringLiteral("Level 4")));
    // Switches back to colouring by type, and checks that the choice takes effect.
    CHECK(chooseColouring(f, "ColourByType1"));
    QCOMPARE(map->Colouring(), TTreemapColouring::FileType);
}

void TTreemapTest::coloursByChange()
{
    OPEN_FORM(f);
    CHECK(openTreemap(f));
    analyze(f, types_->Root());
    TTreemapView* map = f.treemapView();
    QAction* byChange = f.findChild<QAction*>(QStringLiteral("ColourByChange1"));
    // Colouring by change stays disabled until there is a saved scan to compare with.
    QVERIFY(byChange && !byChange->isEnabled());
    // Then: pic.jpg smaller, film.mkv larger, docs without c.pdf, no src, an old file gone.
    CHECK(compareWithSavedScan(
        f, "[1,2,{},[{\"name\":\"/r\"},{\"name\":\"pic.jpg\",\"asize\":300000},{\"name\":\"film.mkv\",\"asize\":"
           "900000},{\"name\":\"README\",\"asize\":0},{\"name\":\"gone\",\"asize\":5},[{\"name\":\"docs\"},"
           "{\"name\":\"a.pdf\",\"asize\":150000},{\"name\":\"b.TXT\",\"asize\":100000}]]]"));
    CHECK(chooseColouring(f, "ColourByChange1"));
    const QImage shot = map->grab().toImage();
    const QRegion labels = labelBoxes(map);
    using C = TTreemapColours;
    // The saved scan had pic.jpg at 300,000 (now 600,000, so Grew) and film.mkv at 900,000 (now
    // 300,000, so Shrank). c.pdf, main.cpp and lib.so are missing from it, so they are New. README
    // has no tile, and "gone" exists only in the saved scan.
    const std::map<QByteArray, C::TChange> want{{"pic.jpg", C::Grew},    {"film.mkv", C::Shrank}, {"a.pdf", C::Unchanged},
                                                {"b.TXT", C::Unchanged}, {"c.pdf", C::New},       {"main.cpp", C::New},
                                                {"lib.so", C::New}};
    const std::vector<TTreemapTile> files = fileTiles(map);
    QCOMPARE(files.size(), want.size());
    for (const TTreemapTile& tile : files) {
        const QByteArray name = decode(f.tree().Name(tile.Node())).toUtf8();
        CHECK(checkHue(meanColour(shot, tile, labels), C::ChangeColour(want.at(name)), name.constData()));
    }
    // docs grew by c.pdf: its strip is red too.
    const NodeId docs = nodeAt(f.tree(), QStringLiteral("docs"));
    for (const TTreemapTile& tile : map->Layout().Tiles())
        if (tile.Node() == docs && tile.TileKind() == TTreemapTile::Kind::Header) {
            // A three-pixel column at the strip's left edge is sampled, away from the text of the
            // name.
            const QRect left(tile.x0, tile.y0, 3, tile.y1 - tile.y0);  // beside the name
            const QRgb p = shot.pixel(left.center());
            QVERIFY(qRed(p) > 2 * qGreen(p));
        }
    QStringList texts;
    for (const TLegendEntry& e : map->Legend())
        texts << e.text;
    texts.sort();
    QCOMPARE(texts, (QStringList{QStringLiteral("Grew"), QStringLiteral("New"), QStringLiteral("Shrank"),
                                 QStringLiteral("Unchanged")}));
    // The comparison ends with the tree: back to file types.
    analyze(f, types_->Root());
    QVERIFY(!f.comparison());
    QVERIFY(!byChange->isEnabled());
    QCOMPARE(map->Colouring(), TTreemapColouring::FileType);
}

void TTreemapTest::coloursByAge()
{
    TTestTree t;
    const std::time_t now = std::time(nullptr);
    constexpr std::int64_t day = 86400;
    using C = TTreemapColours;
    // Each file's modification time, and the age band its colour should show. Three years is 1095
    // days, well past a year.
    const std::map<QByteArray, std::pair<std::int64_t, C::TAge>> ages{
        {"hour.bin", {now - 3600, C::LastDay}},       {"days.bin", {now - 3 * day, C::LastWeek}},
        {"weeks.bin", {now - 15 * day, C::LastMonth}}, {"months.bin", {now - 200 * day, C::LastYear}},
        {"years.bin", {now - 3 * 365 * day, C::Older}}};
    std::int64_t size = 200000;
    // The map is walked in key order (days, hour, months, weeks, years). size grows by 50,000
    // before each use, giving 250,000 to 450,000. Every file therefore gets a different size.
    for (const auto& [name, age] : ages) {
        const QString relative = QStringLiteral("a/") + QString::fromLatin1(name);
        QVERIFY(t.File(relative, size += 50000));
        const timespec both[2] = {{age.first, 0}, {age.first, 0}};
        // Flags of 0 follow symbolic links, so the file's own times are set.
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(t.Path(relative)).constData(), both, 0) == 0);
    }
    OPEN_FORM(f);
    CHECK(openTreemap(f));
    analyze(f, t.Root());
    TTreemapView* map = f.treemapView();
    CHECK(chooseColouring(f, "ColourByAge1"));
    QCOMPARE(map->Colouring(), TTreemapColouring::Age);
    const QImage shot = map->grab().toImage();
    const QRegion labels = labelBoxes(map);
    const std::vector<TTreemapTile> files = fileTiles(map);
    QCOMPARE(files.size(), ages.size());
    for (const TTreemapTile& tile : files) {
        const QByteArray name = decode(f.tree().Name(tile.Node())).toUtf8();
        CHECK(checkHue(meanColour(shot, tile, labels), C::AgeColour(ages.at(name).second), name.constData()));
    }
    // The strip of a: its newest, the last day's.
    const NodeId a = nodeAt(f.tree(), QStringLiteral("a"));
    bool strip = false;
    for (const TTreemapTile& tile : map->Layout().Tiles())
        if (tile.Node() == a && tile.TileKind() == TTreemapTile::Kind::Header) {
            // The strip of a takes the colour of its newest file, hour.bin, which falls in the
            // last day. The pixel must be strongly red.
            const QRgb p = shot.pixel(QPoint(tile.x0 + 1, (tile.y0 + tile.y1) / 2));
            QVERIFY(qRed(p) > 2 * qBlue(p) && qRed(p) > qGreen(p) + 40);
            strip = true;
        }
    QVERIFY(strip);
    QStringList texts;
    for (const TLegendEntry& e : map->Legend())
        texts << e.text;
    texts.sort();
    QCOMPARE(texts, (QStringList{QStringLiteral("A year ago or more"), QStringLiteral("In the last day"),
                                 QStringLiteral("In the last month"), QStringLiteral("In the last week"),
                                 QStringLiteral("In the last year")}));
    CHECK(chooseColouring(f, "ColourByType1"));
    QCOMPARE(map->Colouring(), TTreemapColouring::FileType);
}

void TTreemapTest::areasByNodes()
{
    OPEN_FORM(f);
    CHECK(openTreemap(f));
    analyze(f, types_->Root());
    TTreemapView* map = f.treemapView();
    QAction* byNodes = f.findChild<QAction*>(QStringLiteral("AreasByNodes1"));
    QVERIFY(byNodes && byNodes->isCheckable() && !byNodes->isChecked());
    // Triggering the checkable action switches tile areas from bytes to entry counts. Triggering
    // it again switches back.
    byNodes->trigger();
    QCOMPARE(map->Weight(), TTreemapWeight::Nodes);
    // Every file one entry, the empty README and the empty folder too:
    // within each folder, files' tiles are of one size.
    std::map<NodeId, std::vector<double>> areas;  // by folder
    std::size_t files = 0;
    for (const TTreemapTile& t : map->Layout().Tiles()) {
        if (t.TileKind() != TTreemapTile::Kind::File)
            continue;
        ++files;
        areas[f.tree().Parent(t.Node())].push_back(double(t.x1 - t.x0) * (t.y1 - t.y0));
    }
    // When counting entries, the empty README gets a tile, so there are eight file tiles.
    QCOMPARE(files, std::size_t{8});
    for (const auto& [folder, sizes] : areas)
        for (const double a : sizes)
            QVERIFY(std::abs(a - sizes.front()) <= 0.05 * sizes.front());
    byNodes->trigger();
    QCOMPARE(map->Weight(), TTreemapWeight::Bytes);
    // Back to weighting by bytes, README has zero area again and the count returns to seven.
    QCOMPARE(fileTiles(map).size(), std::size_t{7});
}

}  // namespace kelvast::test

KELVAST_FORM_TEST_MAIN(kelvast::test::TTreemapTest)
#include "TreemapTest.moc"
