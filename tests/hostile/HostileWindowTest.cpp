// The window on hostile trees and under faults: paths past PATH_MAX and
// full of printf directives, running out of memory, commands that start,
// stop or close analyses from inside the progress points of another one,
// clicks everywhere while a scan runs, and one folder of 200,000 entries.

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mainform/Application.h"
#include "HostileTree.h"
#include "mainform/MainForm.h"
#include "TreeCheck.h"
#include "mainform/Views.h"

namespace kelvast::hostile {
namespace {

// Decodes raw name bytes with QFile::decodeName, the same decoding the file system's names get, so
// expected texts match what the window shows. The explicit length keeps any byte, including NUL,
// in the array.
QString Text(const std::string& bytes)
{
    return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

// Calls `work` at every progress point of the analyses that run while it
// is armed: a zero timer is handled by the next round of event handling,
// which during an analysis happens only at its progress points.
class TEveryPoint {
public:
    // Arms the first zero timer at once. The shared flag outlives this object, so a callback still
    // queued after destruction can tell that it must do nothing.
    TEveryPoint(QObject* context, std::function<void()> work)
        : context_(context), work_(std::move(work)), alive_(std::make_shared<bool>(true))
    {
        arm();
    }
    // Clearing the flag turns the one pending single-shot into a no-op. The timer is not
    // cancelled, but its callback returns before touching `this`.
    ~TEveryPoint() { *alive_ = false; }
    int Calls() const { return calls_; }

private:
    // Re-arms before calling `work_`. If `work_` starts a nested analysis, the next timer is
    // already queued and fires at that analysis' progress points too. `Calls()` then counts
    // entries into the callback, including nested ones.
    void arm()
    {
        // `alive` is captured by value, so the bool stays valid even after the object is gone.
        // `this` is used only while it reads true.
        QTimer::singleShot(0, context_, [this, alive = alive_] {
            if (!*alive)
                return;
            ++calls_;
            arm();
            work_();
        });
    }
    QObject* context_;
    std::function<void()> work_;
    std::shared_ptr<bool> alive_;
    int calls_ = 0;
};

// Answers every message box that opens, noting what it said.
class TBoxAnswerer {
public:
    // What one answered box showed: its title, text and icon, kept in the order the boxes were
    // seen.
    struct Seen {
        QString title, text;
        QMessageBox::Icon icon;
    };
    // Polls every 10 ms for the active modal widget. Timers also fire inside the box's own event
    // loop, so a box opened by a running command is answered while that command still waits on it.
    TBoxAnswerer()
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            seen.push_back({box->windowTitle(), box->text(), box->icon()});
            // Boxes with an Ok button are accepted through it. Any other box is rejected.
            if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->reject();
        });
        timer_.start();
    }
    std::vector<Seen> seen;

private:
    QTimer timer_;
};

// Tests compare the result with an empty string, so an empty result counts as a pass.
std::string Check(const TMainForm& form)
{
    return CheckFigures(form.tree());
}

// Linear scan over every node. The strict `>` keeps the first node of the greatest depth. When the
// store is empty, or every depth is 0, node 0 is returned.
NodeId DeepestNode(const TNodeStore& store)
{
    NodeId deepest = 0;
    std::size_t depth = 0;
    for (NodeId id = 0; id < store.Count(); ++id) {
        const std::size_t d = test::Depth(store, id);
        if (d > depth) {
            depth = d;
            deepest = id;
        }
    }
    return deepest;
}

// A folder with `files` files in `folders` subfolders.
std::string Bushy(THostileTree& tree, const std::string& name, int folders, int files)
{
    // `folders * files` empty files plus one 17-byte file "top". For example, (3, 1000) gives 3000
    // files in sub0..sub2, so the folder itself lists ".", three subfolders and "top".
    for (int f = 0; f < folders; ++f)
        tree.ManyFiles(name + "/sub" + std::to_string(f), static_cast<std::size_t>(files),
                       [](std::size_t i) { return "file" + std::to_string(i); });
    tree.File(name + "/top", 17);
    return tree.Path(name);
}

// `levels` nested folders, each holding `files` files and two empty
// folders besides the next level: a scan finds the entries of each level
// only after the level above, so at its first progress point much is still
// to be found.
std::string Layered(THostileTree& tree, const std::string& name, int levels, int files)
{
    // The next level's name is appended only after this level is made, because `ManyFiles` creates
    // its folder. So the last appended "level" is never made. For example, (20, 300) gives 20
    // folders with 300 files and two empties each, plus 19 level folders: 6059 entries below the
    // root.
    std::string relative = name;
    for (int l = 0; l < levels; ++l) {
        tree.ManyFiles(relative, static_cast<std::size_t>(files), [](std::size_t i) { return "file" + std::to_string(i); });
        tree.Folder(relative + "/empty-a").Folder(relative + "/empty-b");
        relative += "/level" + std::to_string(l);
    }
    return tree.Path(name);
}

}  // namespace

class HostileWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void deepChainShowsTheWholePath_data();
    void deepChainShowsTheWholePath();
    void formatDirectivesStayText();
    void awkwardNamesAreShownAndKept();
    void outOfMemoryIsReportedAndTheWindowRecovers_data();
    void outOfMemoryIsReportedAndTheWindowRecovers();
    void twentyNestedAnalyses();
    void stopAtAProgressPoint();
    void closeAtAProgressPoint();
    void closeThatDeletesTheWindowAtAProgressPoint();
    void clicksAtEveryProgressPoint();
    void largeFolder();
};

// Both rows pass 4096 bytes. 3000 levels of "/dd" add about 9000 bytes, and 160 levels of a
// 251-byte step add about 40,000.
void HostileWindowTest::deepChainShowsTheWholePath_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("segmentLength");
    QTest::newRow("3000 levels") << 3000 << 2;
    QTest::newRow("160 levels of 250-byte names") << 160 << 250;
}

void HostileWindowTest::deepChainShowsTheWholePath()
{
    QFETCH(int, depth);
    QFETCH(int, segmentLength);
    THostileTree tree;
    // The chain is made with the one-byte file "f" at each level, so the deepest file's path ends
    // in "/f".
    const std::string deepest = tree.DeepChain("deep", depth, std::string(static_cast<std::size_t>(segmentLength), 'd'), "f", 1);
    QVERIFY(deepest.size() > 4096);
    TMainForm form;
    form.show();
    form.analyzeFolder(tree.Path("deep"));
    QCOMPARE(form.statusText()->text(), QStringLiteral("Ready."));
    // Each level adds one folder and one file, and the node for "deep" adds one more.
    QCOMPARE(form.tree().Count(), static_cast<std::size_t>(2 * depth + 1));
    QCOMPARE(Check(form), std::string());

    // The bottom file lies one level below its folder, so it is the unique deepest node.
    const NodeId bottom = DeepestNode(form.tree());
    QCOMPARE(form.tree().Path(bottom), deepest);
    // The model must reach an index for a node thousands of levels down and map that index back to
    // the same node.
    const QModelIndex index = form.treeModel()->IndexOf(bottom);
    QVERIFY(index.isValid());
    QCOMPARE(form.treeModel()->NodeAt(index), bottom);
    form.treeView()->setCurrentIndex(index);
    form.ShowNodeDetails(bottom);
    QCOMPARE(form.pathEdit()->text().size(), Text(deepest).size());
    QCOMPARE(form.pathEdit()->text(), Text(deepest));
    // A file's details list holds a single row.
    QCOMPARE(form.listModel()->rowCount(), 1);

    // Its folder: "." and the file.
    form.ShowNodeDetails(form.tree().Parent(bottom));
    // Dropping the trailing "/f" (2 bytes) from the file's path gives its folder's path.
    QCOMPARE(form.pathEdit()->text(), Text(deepest.substr(0, deepest.size() - 2)));
    QCOMPARE(form.listModel()->rowCount(), 2);
}

void HostileWindowTest::formatDirectivesStayText()
{
    THostileTree tree;
    // The root's name mixes printf directives with "%%", and every file inside starts with "%n".
    // Any of them passed as a format would change the status text.
    const std::string name = "a%s%n%d%x%p%%";
    // 2500 files, plus the "files" folder and the root, give the 2502 nodes checked below.
    tree.ManyFiles(name + "/files", 2500, [](std::size_t i) { return "%n" + std::to_string(i); });
    const std::string root = tree.Path(name);
    TMainForm form;
    form.show();
    QStringList texts;
    {
        // The block scope ends the sampling before the final checks, so later events add nothing
        // to `texts`.
        TEveryPoint point(&form, [&] { texts << form.statusText()->text(); });
        form.analyzeFolder(root);
    }
    QCOMPARE(form.tree().Count(), std::size_t{2502});
    QVERIFY2(texts.size() >= 2, "the progress was not shown");
    for (const QString& text : texts) {
        QVERIFY2(text.startsWith(QStringLiteral("Analyzing folder ") + Text(root) + QStringLiteral(" (")),
                 qPrintable(text));
        // "(null)" is what the C library's printf writes for a null `%s`.
        QVERIFY2(!text.contains(QStringLiteral("(null)")), qPrintable(text));
    }
    QCOMPARE(form.statusText()->text(), QStringLiteral("Ready."));
    QCOMPARE(form.pathEdit()->text(), Text(root));
    QCOMPARE(form.treeModel()->index(0, 0).data().toString(), Text(root));
    // The first list row, ".", stands for the shown folder itself.
    QCOMPARE(form.listModel()->Caption(form.listModel()->Rows().at(0)), QStringLiteral("."));
}

// A root whose own name is not UTF-8 and holds a line break, full of
// awkward names: the list shows each name as the file system decodes it,
// and Reanalyze finds the same folder again from its exact bytes.
void HostileWindowTest::awkwardNamesAreShownAndKept()
{
    THostileTree tree;
    const std::string name = "r\xff\xfe\n%s\t";
    tree.AwkwardEntries(name);
    const std::string root = tree.Path(name);
    TMainForm form;
    form.show();
    form.analyzeFolder(root);
    // WalkTree lists the entries below the root, and +1 adds the root node.
    const std::size_t full = WalkTree(root).size() + 1;
    QCOMPARE(form.tree().Count(), full);
    QCOMPARE(form.pathEdit()->text(), Text(root));
    // Each of the 25 awkward names shows up twice, as a file and as its "d" folder, and "." adds
    // one: 51 rows.
    QCOMPARE(form.listModel()->rowCount(), static_cast<int>(2 * AwkwardNames().size() + 1));
    QStringList captions;
    for (const auto& row : form.listModel()->Rows())
        captions << form.listModel()->Caption(row);
    for (const std::string& awkward : AwkwardNames())
        QVERIFY2(captions.contains(Text(awkward)), Printable(awkward).c_str());

    // Into the folder of the longest name from the list, and back again.
    const std::string longest = "d" + std::string(254, 'n');
    const auto& rows = form.listModel()->Rows();
    // Rows are searched by caption because their order in the list is not fixed here.
    const auto it = std::find_if(rows.begin(), rows.end(),
                                 [&](const auto& r) { return form.listModel()->Caption(r) == Text(longest); });
    QVERIFY(it != rows.end());
    const QModelIndex index = form.listModel()->index(static_cast<int>(it - rows.begin()), 0);
    // Scrolling first makes sure the row has an on-screen rect to click.
    form.listView()->scrollTo(index);
    const QPoint at = form.listView()->visualRect(index).center();
    QTest::mouseClick(form.listView()->viewport(), Qt::LeftButton, {}, at);
    // After the double click, the list shows that folder: "." and its file "inside".
    QTest::mouseDClick(form.listView()->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(form.pathEdit()->text(), Text(root + "/" + longest));
    QCOMPARE(form.listModel()->rowCount(), 2);

    // Reanalyze must use the root's exact bytes, not the folder now shown, which the count and
    // figure checks below confirm.
    form.reanalyzeAction()->trigger();
    QCOMPARE(form.statusText()->text(), QStringLiteral("Ready."));
    QCOMPARE(form.RootFolder(), root);
    QCOMPARE(form.tree().Count(), full);
    QCOMPARE(Check(form), std::string());
}

void HostileWindowTest::outOfMemoryIsReportedAndTheWindowRecovers_data()
{
    // The record index at which the store fails. 0 hits the root itself, 1 hits its first entry,
    // and 1500 lies past the first progress point.
    QTest::addColumn<int>("failAt");
    QTest::newRow("at the root") << 0;
    QTest::newRow("at the first entry") << 1;
    QTest::newRow("after a progress point") << 1500;
}

void HostileWindowTest::outOfMemoryIsReportedAndTheWindowRecovers()
{
    QFETCH(int, failAt);
    THostileTree tree;
    const std::string root = Bushy(tree, "bushy", 3, 1000);
    const std::size_t full = WalkTree(root).size() + 1;
    TMainForm form;
    form.show();
    form.setFolderPicker([&] { return Text(root); });
    // `tree()` returns a const reference, so the cast is needed to arm the fault.
    auto& store = const_cast<TNodeStore&>(form.tree());
    store.FailAtRecordForTesting(static_cast<std::size_t>(failAt));
    {
        // The answerer lives only through the failing analysis, so it sees just the box that
        // analysis raised.
        TBoxAnswerer answerer;
        form.analyzeFolderAction()->trigger();
        QCOMPARE(answerer.seen.size(), std::size_t{1});
        QCOMPARE(answerer.seen[0].title, QStringLiteral("Kelvast"));
        QCOMPARE(answerer.seen[0].text, QStringLiteral("Out of memory."));
        QCOMPARE(answerer.seen[0].icon, QMessageBox::Critical);
    }
    // What was found before the fault is whole.
    QCOMPARE(form.tree().Count(), static_cast<std::size_t>(failAt));
    QCOMPARE(Check(form), std::string());
    // Gives pending events 20 ms to run before the next analysis.
    QTest::qWait(20);

    // No record index reaches SIZE_MAX, so this leaves the fault unarmed.
    store.FailAtRecordForTesting(SIZE_MAX);
    TBoxAnswerer answerer;
    form.reanalyzeAction()->trigger();
    QVERIFY(answerer.seen.empty());
    QCOMPARE(form.statusText()->text(), QStringLiteral("Ready."));
    QCOMPARE(form.tree().Count(), full);
    QCOMPARE(Check(form), std::string());
    QCOMPARE(form.pathEdit()->text(), Text(root));
    // ".", sub0, sub1, sub2 and "top".
    QCOMPARE(form.listModel()->rowCount(), 5);
}

// Twenty analyses, each started at the first progress point of the one
// before, alternating Analyze Folder... and Reanalyze, while clicks land in
// the tree and the list at every progress point.
void HostileWindowTest::twentyNestedAnalyses()
{
    THostileTree tree;
    std::vector<std::string> folders;
    // Four roots of different sizes (1200 to 1800 files) let each nested analysis be told apart by
    // its node count.
    for (int i = 0; i < 4; ++i)
        folders.push_back(Bushy(tree, "f" + std::to_string(i), 2, 600 + 100 * i));
    TMainForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    std::size_t picks = 0;
    // Each Analyze Folder... call takes the next root in turn, wrapping with the modulo.
    form.setFolderPicker([&] { return Text(folders[picks++ % folders.size()]); });

    int deepest = 0;
    bool allInsideAScan = true;
    std::string finalRoot;
    // Schedules the next level before triggering this one. The zero timer then fires at the first
    // progress point of the analysis just started. Odd depths use Analyze Folder... and even
    // depths use Reanalyze. Depth 20 schedules nothing, so its analysis runs to the end, and
    // `finalRoot` is read after it returns.
    std::function<void(int)> nest = [&](int depth) {
        deepest = std::max(deepest, depth);
        // The status reads "Analyzing folder" only while a scan runs. So a nest call that sees any
        // other text did not start at a progress point.
        allInsideAScan = allInsideAScan && form.statusText()->text().startsWith(QStringLiteral("Analyzing folder"));
        if (depth < 20)
            QTimer::singleShot(0, &form, [&, depth] { nest(depth + 1); });
        (depth % 2 ? form.analyzeFolderAction() : form.reanalyzeAction())->trigger();
        if (depth == 20)
            finalRoot = form.RootFolder();
    };
    int clicks = 0;
    {
        TEveryPoint clicker(&form, [&] {
            ++clicks;
            QWidget* treePort = form.treeView()->viewport();
            const QModelIndex top = form.treeModel()->index(0, 0);
            if (top.isValid()) {
                form.treeView()->expand(top);
                QTest::mouseClick(treePort, Qt::LeftButton, {}, form.treeView()->visualRect(top).center());
                // `clicks % 3` rotates the clicked child among the first three.
                const QModelIndex child = form.treeModel()->index(clicks % 3, 0, top);
                if (child.isValid())
                    QTest::mouseClick(treePort, Qt::LeftButton, {}, form.treeView()->visualRect(child).center());
            }
            QWidget* listPort = form.listView()->viewport();
            const QModelIndex row = form.listModel()->index(1, 0);
            if (row.isValid()) {
                QTest::mouseClick(listPort, Qt::LeftButton, {}, form.listView()->visualRect(row).center());
                if (clicks % 4 == 0)
                    QTest::mouseDClick(listPort, Qt::LeftButton, {}, form.listView()->visualRect(row).center());
            }
            // A click at x=5, three pixels above the bottom of the list viewport.
            QTest::mouseClick(listPort, Qt::LeftButton, {}, QPoint(5, listPort->height() - 3));
        });
        // Queued before `analyzeFolder`, so nest(1) runs at that first analysis' first progress
        // point.
        QTimer::singleShot(0, &form, [&] { nest(1); });
        form.analyzeFolder(folders[0]);
    }
    QCOMPARE(deepest, 20);
    QVERIFY2(allInsideAScan, "a nested command did not start at a progress point");
    QVERIFY(clicks >= 20);
    QCOMPARE(form.statusText()->text(), QStringLiteral("Ready."));
    QCOMPARE(form.RootFolder(), finalRoot);
    QCOMPARE(form.tree().Count(), WalkTree(finalRoot).size() + 1);
    // Beyond the count, every stored entry must match the disk walk of the last root.
    QCOMPARE(CompareEntries(StoreEntries(form.tree()), WalkTree(finalRoot)), std::string());
    QCOMPARE(form.tree().Name(0), finalRoot);
    QCOMPARE(Check(form), std::string());
    QCOMPARE(form.treeModel()->rowCount(), 1);
    QCOMPARE(form.treeModel()->index(0, 0).data().toString(), Text(finalRoot));
}

void HostileWindowTest::stopAtAProgressPoint()
{
    THostileTree tree;
    // Layered gives each level's entries only after the level above. So a stop at the first point
    // leaves much unfound, and 6060 nodes are expected in full.
    const std::string root = Layered(tree, "layered", 20, 300);
    const std::size_t full = WalkTree(root).size() + 1;
    TMainForm form;
    form.show();
    {
        TEveryPoint stopper(&form, [&] { form.stopAnalysisAction()->trigger(); });
        form.analyzeFolder(root);
        // After the stop, no further progress point handles events before `analyzeFolder` returns,
        // so the re-armed timer has not fired yet.
        QCOMPARE(stopper.Calls(), 1);
    }
    QCOMPARE(form.statusText()->text(), QStringLiteral("Ready."));
    // The first point is reached only after at least 1000 nodes, and the stop keeps what was
    // found.
    QVERIFY(form.tree().Count() >= 1000 && form.tree().Count() < full);
    QCOMPARE(Check(form), std::string());
    QCOMPARE(form.pathEdit()->text(), Text(root));
    // The stopper is gone by now, so this analysis runs to the end.
    form.reanalyzeAction()->trigger();
    QCOMPARE(form.tree().Count(), full);
}

void HostileWindowTest::closeAtAProgressPoint()
{
    THostileTree tree;
    const std::string root = Layered(tree, "layered", 20, 300);
    TMainForm form;
    form.show();
    {
        // Closing hides the window and ends the analysis at its first progress point.
        TEveryPoint closer(&form, [&] { form.close(); });
        form.analyzeFolder(root);
        QCOMPARE(closer.Calls(), 1);
    }
    QVERIFY(!form.isVisible());
    QCOMPARE(form.statusText()->text(), QStringLiteral("Ready."));
    QVERIFY(form.tree().Count() < WalkTree(root).size() + 1);
    QCOMPARE(Check(form), std::string());
    // A closed window can be shown again and reanalyze the same root in full.
    form.show();
    form.reanalyzeAction()->trigger();
    QCOMPARE(form.tree().Count(), WalkTree(root).size() + 1);
}

void HostileWindowTest::closeThatDeletesTheWindowAtAProgressPoint()
{
    THostileTree tree;
    const std::string root = Layered(tree, "layered", 20, 300);
    auto* form = new TMainForm;
    // Closing deletes the window, and the QPointer turns null once it is gone.
    form->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<TMainForm> alive(form);
    form->show();
    form->setFolderPicker([&] { return Text(root); });
    {
        int points = 0;
        TEveryPoint closer(form, [&] {
            // The close comes at the second point, so one point of the analysis has already been
            // handled.
            if (++points == 2)
                form->close();
        });
        form->analyzeFolderAction()->trigger();
    }
    // Keeps handling events for up to 10 s until the window is deleted.
    QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 10000);
}

void HostileWindowTest::clicksAtEveryProgressPoint()
{
    THostileTree tree;
    // 25 levels of 400 files give enough progress points for the reanalysis at the fifth point.
    const std::string root = Layered(tree, "layered", 25, 400);
    const std::size_t full = WalkTree(root).size() + 1;
    TMainForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    int points = 0;
    bool reanalyzed = false;
    {
        TEveryPoint clicker(&form, [&] {
            ++points;
            QTreeView* views[] = {form.treeView(), form.listView()};
            for (QTreeView* view : views) {
                QAbstractItemModel* model = view->model();
                // The tree view's rows are read below its top item, which is expanded first, while
                // the list's rows sit at the model root.
                const QModelIndex parent = view == form.treeView() ? model->index(0, 0) : QModelIndex();
                if (parent.isValid())
                    view->expand(parent);
                for (int r = 0; r < 4; ++r) {
                    const QModelIndex index = model->index(r, 0, parent);
                    if (!index.isValid())
                        continue;
                    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
                }
            }
            // Into a folder from the list, a sort by another column, and
            // once, a new analysis from the middle of it all.
            const QModelIndex row = form.listModel()->index(1, 0);
            if (row.isValid())
                QTest::mouseDClick(form.listView()->viewport(), Qt::LeftButton, {},
                                   form.listView()->visualRect(row).center());
            QHeaderView* header = form.listView()->header();
            // Each point sorts by a different header column, cycling through columns 0 to 4.
            const int column = points % 5;
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(column) + 10, header->height() / 2));
            // The flag makes the nested Reanalyze happen only once, even though points inside it
            // also run this callback.
            if (points == 5 && !reanalyzed) {
                reanalyzed = true;
                form.reanalyzeAction()->trigger();
            }
        });
        form.analyzeFolder(root);
    }
    QVERIFY(reanalyzed);
    // Ten points in each of both analyses, the first cut short after five.
    QVERIFY2(points >= 14, qPrintable(QString::number(points)));
    QCOMPARE(form.statusText()->text(), QStringLiteral("Ready."));
    QCOMPARE(form.tree().Count(), full);
    QCOMPARE(CompareEntries(StoreEntries(form.tree()), WalkTree(root)), std::string());
    QCOMPARE(Check(form), std::string());
    // The list shows one node: "." and one row per child of it.
    const auto& rows = form.listModel()->Rows();
    QVERIFY(!rows.empty());
    const auto dot = std::find_if(rows.begin(), rows.end(),
                                  [&](const auto& r) { return form.listModel()->Caption(r) == QStringLiteral("."); });
    QVERIFY(dot != rows.end());
    // One row per child of the shown node, plus ".".
    QCOMPARE(rows.size(), form.tree().ChildCount(dot->Node) + 1);
}

void HostileWindowTest::largeFolder()
{
    THostileTree tree;
    QElapsedTimer made;
    made.start();
    constexpr std::size_t Entries = 200000;
    // 199,997 empty files here plus the three files below make 200,000 entries, and the root adds
    // the 200,001st node.
    tree.ManyFiles("large", Entries - 3, [](std::size_t i) { return "entry" + std::to_string(i); });
    // The sparse files carry large sizes without the disk space. Their sizes order them big,
    // medium, small when sorted by bytes.
    tree.SparseFile("large/big", 5'000'000'000).SparseFile("large/medium", 3'000'000).File("large/small", 10);
    qInfo("made %zu entries in %lld ms", Entries, static_cast<long long>(made.elapsed()));
    const std::string root = tree.Path("large");

    TMainForm form;
    form.show();
    int changes = 0;
    QString last;
    {
        // Counts only changes of the status text, not every point.
        TEveryPoint point(&form, [&] {
            if (form.statusText()->text() != last) {
                last = form.statusText()->text();
                ++changes;
            }
        });
        form.analyzeFolder(root);
    }
    // At least 150 different status texts across one analysis.
    QVERIFY2(changes >= 150, qPrintable(QStringLiteral("the status changed %1 times").arg(changes)));
    QCOMPARE(form.statusText()->text(), QStringLiteral("Ready."));
    QCOMPARE(form.tree().Count(), Entries + 1);
    QCOMPARE(form.listModel()->rowCount(), static_cast<int>(Entries + 1));
    QCOMPARE(form.listView()->model()->rowCount(), static_cast<int>(Entries + 1));

    QHeaderView* header = form.listView()->header();
    auto clickColumn = [&](int column) {
        // Clicks 10 pixels into the column's header section, at half its height.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 10, header->height() / 2));
    };
    clickColumn(2);
    QCOMPARE(form.SortColumn(), QStringLiteral("Bytes"));
    // "." stays first whatever the sort column.
    QCOMPARE(form.listView()->model()->index(0, 0).data().toString(), QStringLiteral("."));
    QCOMPARE(form.listView()->model()->index(1, 0).data().toString(), QStringLiteral("big"));
    QCOMPARE(form.listView()->model()->index(2, 0).data().toString(), QStringLiteral("medium"));
    QCOMPARE(form.listView()->model()->index(3, 0).data().toString(), QStringLiteral("small"));
    clickColumn(1);
    QCOMPARE(form.SortColumn(), QStringLiteral("Nodes"));
    QCOMPARE(form.listView()->model()->index(0, 0).data().toString(), QStringLiteral("."));
    QCOMPARE(form.listModel()->rowCount(), static_cast<int>(Entries + 1));
}

}  // namespace kelvast::hostile

int main(int argc, char** argv)
{
    // The application object must exist before the test object and the run.
    kelvast::TApplication app(argc, argv);
    kelvast::hostile::HostileWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "HostileWindowTest.moc"
