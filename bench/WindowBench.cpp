// Drives the real main window (offscreen) through whole analyses and times
// what a user waits for: the analysis from the command to "Ready.", showing a
// big folder's details, re-sorting it by each column, expanding it in the tree;
// and the treemap of the analysed tree's root at 1,600 x 900 pixels, laid out
// and painted as the window does it, names included, against the layout and
// cushions alone, and a selection moved in it, and its rings at 1,600 x 900
// pixels; given a saved scan of the big folder,
// the comparison with it and the big folder's details with the column "Change".
// With --refresh, instead: Refresh of the folder of ANALYSE_TREE nearest to
// 100,000 entries, from the tree's context menu, against an analysis of that
// folder alone in a second window, alternating. With --trash, instead: Move
// to Trash of that folder, confirmed, from the tree's context menu, against
// a Refresh of its parent the same way, alternating; the folder is put back
// from the trash ($XDG_DATA_HOME/Trash) after each move.
// With --follow, instead: the analysis of ANALYSE_TREE with View > Follow
// Changes checked against one without, alternating, and the catch-up of an
// rm -rf of 20,000 files in a folder of it against a Refresh of that folder.
// With --burst FILES, the burst alone: FILES files in folders of 1,000 made
// in the analysed folder, or in its subfolder --burst-in FOLDER, removed by
// rm -rf while the window follows, against a Refresh of the analysed folder.
// With --big-folder FOLDER, a file made and grown in that folder of the tree,
// --runs times, each change followed to the end.
//
//   kelvast_window_bench [--runs N] [--refresh | --trash | --follow] ANALYSE_TREE [BIG_FOLDER [SAVED_SCAN]]
//   kelvast_window_bench [--runs N] --follow --burst FILES [--burst-in FOLDER] ANALYSE_TREE
//   kelvast_window_bench [--runs N] --follow --big-folder FOLDER ANALYSE_TREE
//
// Prints one line per measurement, in seconds. Measures only; asserts nothing.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "mainform/Application.h"
#include "mainform/MainForm.h"
#include "analysis/FileTypes.h"
#include "analysis/Treemap.h"
#include "mainform/RingsView.h"
#include "mainform/TreemapView.h"
#include "mainform/Views.h"
#include "analysis/NcduImport.h"

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// This thread's processor time: on a shared machine it says more than the clock.
double threadSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

template <typename F>
double seconds(F&& f)
{
    QElapsedTimer timer;
    timer.start();
    f();
    QCoreApplication::processEvents();
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// The folder whose subtree comes nearest to 100,000 entries.
kelvast::NodeId folderOfAHundredThousand(const kelvast::TNodeStore& tree)
{
    kelvast::NodeId folder = tree.FirstTopLevel();
    auto distance = [&](kelvast::NodeId n) {
        const std::uint64_t size = tree.Nodes(n) + 1;
        return size > 100000 ? size - 100000 : 100000 - size;
    };
    for (std::size_t f = 0; f < tree.FolderCount(); ++f)
        if (distance(tree.FolderAt(f)) < distance(folder))
            folder = tree.FolderAt(f);
    return folder;
}

kelvast::NodeId folderAt(const kelvast::TNodeStore& tree, const std::string& path)
{
    for (std::size_t f = 0; f < tree.FolderCount(); ++f)
        if (tree.Path(tree.FolderAt(f)) == path)
            return tree.FolderAt(f);
    return kelvast::NoNode;
}

// Opens the tree's context menu on `folder` as a right-click does.
void openContextMenu(kelvast::TMainForm& form, kelvast::NodeId folder)
{
    const QModelIndex index = form.treeModel()->IndexOf(folder);
    form.treeView()->scrollTo(index);
    QCoreApplication::processEvents();
    Q_EMIT form.treeView()->customContextMenuRequested(form.treeView()->visualRect(index).center());
}

// Refresh of a folder inside the analysed tree, through the tree's context
// menu as a right-click opens it, against the folder analysed alone.
int refreshBench(kelvast::TMainForm& form, int runs)
{
    using kelvast::NodeId;
    const kelvast::TNodeStore& tree = form.tree();
    NodeId folder = folderOfAHundredThousand(tree);
    const std::string path = tree.Path(folder);
    const std::uint64_t entries = tree.Nodes(folder) + 1;
    kelvast::TMainForm alone;
    alone.show();
    std::vector<double> refreshed, analysed;
    for (int r = 0; r <= runs; ++r) {
        const double a = seconds([&] { alone.analyzeFolder(path); });
        openContextMenu(form, folder);
        const double b = seconds([&] { form.refreshAction()->trigger(); });
        form.contextMenu()->close();
        if (form.statusText()->text() != QStringLiteral("Ready.") || !tree.Contains(form.shownNode())) {
            std::fprintf(stderr, "the refresh did not end with Ready.\n");
            return 1;
        }
        folder = folderAt(tree, path);
        // Run 0 warms the cache for both.
        if (r == 0)
            continue;
        analysed.push_back(a);
        refreshed.push_back(b);
        std::printf("run %d: analysis of the folder alone %.3f s, refresh %.3f s\n", r, a, b);
    }
    std::printf("refresh of %s (%llu entries) in a tree of %zu: median %.3f s; the folder analysed alone in a "
                "window: median %.3f s; refresh / alone %.2f\n",
                path.c_str(), static_cast<unsigned long long>(entries), tree.Count() - tree.DetachedCount(), median(refreshed),
                median(analysed), median(refreshed) / median(analysed));
    return 0;
}

// Move to Trash of a folder of the analysed tree, from the tree's context
// menu, timed from the click on "Move to Trash" in the confirmation to the
// tree without it; against a Refresh of its parent from the same menu.
int trashBench(kelvast::TMainForm& form, int runs)
{
    using kelvast::NodeId;
    const kelvast::TNodeStore& tree = form.tree();
    NodeId folder = folderOfAHundredThousand(tree);
    const std::string path = tree.Path(folder), parentPath = tree.Path(tree.Parent(folder));
    const std::string name(tree.Name(folder));
    const std::uint64_t entries = tree.Nodes(folder) + 1;
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash";
    const QByteArray trashed = QFile::encodeName(trash + "/files/") + QByteArray::fromStdString(name);
    if (QFile::exists(QString::fromUtf8(trashed))) {
        std::fprintf(stderr, "%s is in the way in the trash\n", trashed.constData());
        return 1;
    }
    // Confirms the move as soon as it is asked, starting the clock; any
    // other box is an error.
    QElapsedTimer clock;
    bool failed = false;
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        if (box->icon() != QMessageBox::Question) {
            std::fprintf(stderr, "%s\n", box->text().toUtf8().constData());
            failed = true;
            box->button(QMessageBox::Ok)->click();
            return;
        }
        clock.start();
        box->defaultButton()->click();
    });
    answerer.start(1);
    std::vector<double> moved, refreshed;
    for (int r = 0; r <= runs; ++r) {
        openContextMenu(form, folderAt(tree, parentPath));
        const double b = seconds([&] { form.refreshAction()->trigger(); });
        form.contextMenu()->close();
        openContextMenu(form, folderAt(tree, path));
        form.contextMoveToTrashAction()->trigger();
        QCoreApplication::processEvents();
        const double m = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        form.contextMenu()->close();
        if (failed || folderAt(tree, path) != kelvast::NoNode || !form.statusText()->text().endsWith("is in the trash.")) {
            std::fprintf(stderr, "the move did not end with the folder in the trash: %s\n",
                         form.statusText()->text().toUtf8().constData());
            return 1;
        }
        // Back from the trash, and into the tree.
        if (std::rename(trashed.constData(), path.c_str()) != 0 ||
            !QFile::remove(trash + "/info/" + QString::fromStdString(name) + ".trashinfo")) {
            std::fprintf(stderr, "could not put %s back from the trash\n", path.c_str());
            return 1;
        }
        openContextMenu(form, folderAt(tree, parentPath));
        form.refreshAction()->trigger();
        form.contextMenu()->close();
        // Run 0 warms the cache for both.
        if (r == 0)
            continue;
        refreshed.push_back(b);
        moved.push_back(m);
        std::printf("run %d: refresh of the parent %.3f s, move to trash and the tree without it %.3f s\n", r, b, m);
    }
    std::printf("move to trash of %s (%llu entries) in a tree of %zu: median %.3f s; refresh of its parent: median "
                "%.3f s; move / refresh %.2f\n",
                path.c_str(), static_cast<unsigned long long>(entries), tree.Count() - tree.DetachedCount(),
                median(moved), median(refreshed), median(moved) / median(refreshed));
    return 0;
}

// An rm -rf of `files` files in folders of 1,000, made in `in` (a folder of
// the analysed tree) while the window follows: the time from its start until
// the tree has caught up, the longest wait between two turns of the event
// loop meanwhile (a 5 ms timer's), and the trees the window showed on the
// way; then the same removals unfollowed and a Refresh of the analysed folder.
int burstBench(kelvast::TMainForm& form, const std::string& folder, int runs, int files, const std::string& in)
{
    const QString parent = QString::fromStdString(in.empty() ? folder : folder + "/" + in);
    const QString burst = parent + QStringLiteral("/kelvast-follow-burst");
    const int folders = std::max(1, files / 1000);
    const QString make = QStringLiteral("mkdir \"$1\" && cd \"$1\" && for d in $(seq 0 %1); do mkdir $d; "
                                        "(cd $d && seq 0 999 | xargs touch); done")
                             .arg(folders - 1);
    auto makeBurst = [&] {
        QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-ec"), make, QStringLiteral("sh"), burst});
    };
    std::vector<double> catchUp, afterRemoval, refresh;
    std::vector<qint64> longest;
    for (int r = 0; r < runs; ++r) {
        makeBurst();
        form.followChangesAction()->setChecked(true);
        form.analyzeFolder(folder);
        while (!form.followChanges().CaughtUp())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        const std::size_t entries = form.tree().Count();
        const std::uint64_t generation = form.tree().Generation();
        QProcess remove;
        QElapsedTimer timer;
        timer.start();
        remove.start(QStringLiteral("rm"), {QStringLiteral("-rf"), burst});
        remove.waitForStarted();
        QElapsedTimer sinceLast;
        qint64 wait = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { wait = std::max(wait, sinceLast.restart()); });
        sinceLast.start();
        tick.start(5);
        qint64 removed = -1;  // when rm -rf ended
        while (remove.state() != QProcess::NotRunning || !form.followChanges().CaughtUp()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
            if (removed < 0 && remove.state() == QProcess::NotRunning)
                removed = timer.nsecsElapsed();
        }
        tick.stop();
        catchUp.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        afterRemoval.push_back(static_cast<double>(timer.nsecsElapsed() - removed) / 1e9);
        longest.push_back(wait);
        const std::uint64_t shown = form.tree().Generation() - generation;

        makeBurst();
        form.followChangesAction()->setChecked(false);
        form.analyzeFolder(folder);
        QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), burst});
        const QModelIndex top = form.treeModel()->index(0, 0);
        Q_EMIT form.treeView()->customContextMenuRequested(form.treeView()->visualRect(top).center());
        refresh.push_back(seconds([&] { form.refreshAction()->trigger(); }));
        form.contextMenu()->close();
        std::printf("run %d: rm -rf of %d files in %s (tree of %zu entries) followed to the end %.3f s, %.3f s "
                    "after rm ended, the longest wait between two turns of the event loop %lld ms, %llu trees shown "
                    "on the way; Refresh of the analysed folder after it %.3f s\n",
                    r + 1, folders * 1000, burst.toLocal8Bit().constData(), entries, catchUp.back(),
                    afterRemoval.back(), static_cast<long long>(longest.back()),
                    static_cast<unsigned long long>(shown), refresh.back());
    }
    std::sort(longest.begin(), longest.end());
    std::printf("burst of %d removals: followed to the end in median %.3f s from the start of rm -rf, %.3f s after "
                "it ended; the longest wait %lld to %lld ms; a Refresh of the analysed folder median %.3f s\n",
                folders * 1000, median(catchUp), median(afterRemoval), static_cast<long long>(longest.front()),
                static_cast<long long>(longest.back()), median(refresh));
    return 0;
}

// A file made and grown in `in`, a big folder of the analysed tree, while
// the window follows: each change relists the whole folder. The time from
// each change until the tree has caught up, and the longest wait between two
// turns of the event loop over all of them.
int bigFolderBench(kelvast::TMainForm& form, const std::string& folder, int runs, const std::string& in)
{
    const QString file = QString::fromStdString(folder + "/" + in + "/kelvast-follow-change");
    form.followChangesAction()->setChecked(true);
    form.analyzeFolder(folder);
    while (!form.followChanges().CaughtUp())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    std::vector<double> catchUp;
    QElapsedTimer sinceLast;
    qint64 longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, sinceLast.restart()); });
    sinceLast.start();
    tick.start(5);
    for (int r = 0; r < runs; ++r) {
        QFile out(file);
        out.open(QIODevice::Append);
        out.write(QByteArray(1000, 'x'));
        out.close();
        QElapsedTimer timer;
        timer.start();
        // The event, then the 100 ms that gather what comes with it.
        while (timer.elapsed() < 50 || !form.followChanges().CaughtUp())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        catchUp.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    tick.stop();
    QFile::remove(file);
    std::printf("a file grown %d times in %s (a tree of %zu entries): caught up in median %.3f s, the longest "
                "wait between two turns of the event loop %lld ms\n",
                runs, in.c_str(), form.tree().Count(), median(catchUp), static_cast<long long>(longest));
    return 0;
}

// Following: what checking Follow Changes adds to an analysis, and how long
// the tree takes to catch up with a burst of removals.
int followBench(kelvast::TMainForm& form, const std::string& folder, int runs, int burstFiles,
                const std::string& burstIn, const std::string& bigFolder)
{
    if (!bigFolder.empty())
        return bigFolderBench(form, folder, runs, bigFolder);
    if (burstFiles > 0)
        return burstBench(form, folder, runs, burstFiles, burstIn);
    // Each in a window of its own, as at the program's start: what a new
    // analysis in a followed window adds, the old tree's watches dropped, is
    // not this.
    std::vector<double> plain, following, allWatched;
    for (int r = 0; r <= runs; ++r) {
        for (const bool on : {false, true}) {
            kelvast::TMainForm fresh;
            fresh.show();
            QCoreApplication::processEvents();
            fresh.followChangesAction()->setChecked(on);
            QElapsedTimer timer;
            timer.start();
            const double t = seconds([&] { fresh.analyzeFolder(folder); });
            // The watches after the first share are added from the event loop.
            while (!fresh.followChanges().CaughtUp())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
            if (r > 0) {
                (on ? following : plain).push_back(t);
                if (on)
                    allWatched.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e9);
            }
        }
    }
    form.followChangesAction()->setChecked(true);
    form.analyzeFolder(folder);
    while (!form.followChanges().CaughtUp())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    const kelvast::TFolderWatch& watch = *form.followChanges().Watch();
    std::printf("analysis %s (%zu entries, %zu folders) to Ready.: median %.3f s without following, %.3f s with "
                "it, %.3f s until every watch is added (%s: %zu folders, %zu not followed, %.1f bytes a folder); "
                "with / without %.2f\n",
                folder.c_str(), form.tree().Count(), form.tree().FolderCount(), median(plain), median(following),
                median(allWatched), watch.FileSystemMarked() ? "one file-system mark" : "inotify watches",
                watch.Watched(), watch.NotFollowed(form.tree()),
                watch.Watched() ? double(watch.MemoryUsage()) / double(watch.Watched()) : 0.0,
                median(following) / median(plain));

    // A folder of 20 folders of 1,000 files each, then rm -rf of it.
    const QString burst = QString::fromStdString(folder) + QStringLiteral("/kelvast-follow-burst");
    const QString make = QStringLiteral("mkdir \"$1\" && cd \"$1\" && for d in $(seq 0 19); do mkdir $d; "
                                        "(cd $d && seq 0 999 | xargs touch); done");
    std::vector<double> catchUp, refresh;
    auto makeBurst = [&] {
        QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-ec"), make, QStringLiteral("sh"), burst});
    };
    for (int r = 0; r < runs; ++r) {
        makeBurst();
        form.followChangesAction()->setChecked(true);
        form.analyzeFolder(folder);
        while (!form.followChanges().CaughtUp())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        QProcess remove;
        QElapsedTimer timer;
        timer.start();
        remove.start(QStringLiteral("rm"), {QStringLiteral("-rf"), burst});
        remove.waitForStarted();
        // A timer's turns, in the refreshes' progress points too.
        QElapsedTimer sinceLast;
        qint64 longest = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, sinceLast.restart()); });
        sinceLast.start();
        tick.start(5);
        while (remove.state() != QProcess::NotRunning || !form.followChanges().CaughtUp())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        tick.stop();
        catchUp.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e9);

        // The same removals unfollowed, then the Refresh a user would give
        // the analysed folder, the nearest one still there.
        makeBurst();
        form.followChangesAction()->setChecked(false);
        form.analyzeFolder(folder);
        QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), burst});
        const QModelIndex top = form.treeModel()->index(0, 0);
        Q_EMIT form.treeView()->customContextMenuRequested(form.treeView()->visualRect(top).center());
        refresh.push_back(seconds([&] { form.refreshAction()->trigger(); }));
        form.contextMenu()->close();
        std::printf("run %d: rm -rf of 20,000 files followed to the end %.3f s, the longest wait between two "
                    "turns of the event loop %lld ms; Refresh of the analysed folder after it %.3f s\n",
                    r + 1, catchUp.back(), static_cast<long long>(longest), refresh.back());
    }
    std::printf("burst of 20,000 removals: followed to the end in median %.3f s (from the start of rm -rf); "
                "a Refresh of the analysed folder median %.3f s\n",
                median(catchUp), median(refresh));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    kelvast::TApplication app(argc, argv);
    int runs = 3;
    std::vector<std::string> folders;
    bool refresh = false, trash = false, follow = false;
    int burstFiles = 0;
    std::string burstIn, bigFolder;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else if (arg == "--burst" && i + 1 < argc)
            burstFiles = std::atoi(argv[++i]);
        else if (arg == "--burst-in" && i + 1 < argc)
            burstIn = argv[++i];
        else if (arg == "--big-folder" && i + 1 < argc)
            bigFolder = argv[++i];
        else if (arg == "--refresh")
            refresh = true;
        else if (arg == "--trash")
            trash = true;
        else if (arg == "--follow")
            follow = true;
        else
            folders.push_back(arg);
    }
    if (folders.empty()) {
        std::fprintf(stderr, "usage: kelvast_window_bench [--runs N] [--refresh | --trash | --follow] ANALYSE_TREE "
                     "[BIG_FOLDER [SAVED_SCAN]]\n"
                     "       kelvast_window_bench [--runs N] --follow --burst FILES [--burst-in FOLDER] "
                     "ANALYSE_TREE\n"
                     "       kelvast_window_bench [--runs N] --follow --big-folder FOLDER ANALYSE_TREE\n");
        return 2;
    }
    kelvast::TMainForm form;
    form.show();
    QCoreApplication::processEvents();
    if (follow)
        return followBench(form, folders[0], runs, burstFiles, burstIn, bigFolder);
    if (refresh) {
        form.analyzeFolder(folders[0]);
        return refreshBench(form, runs);
    }
    if (trash) {
        form.analyzeFolder(folders[0]);
        return trashBench(form, runs);
    }

    std::vector<double> analysis;
    for (int r = 0; r < runs; ++r)
        analysis.push_back(seconds([&] { form.analyzeFolder(folders[0]); }));
    std::printf("analysis %s: median %.3f s over %d runs (%zu entries)\n", folders[0].c_str(), median(analysis), runs,
                form.tree().Count());

    {
        // Each run from scratch: a new node shown makes the treemap lay out and paint again.
        kelvast::TTreemapView treemap(form.tree());
        treemap.resize(1600, 900);
        treemap.show();
        const kelvast::NodeId root = form.tree().FirstTopLevel();
        std::vector<double> drawn, cpu, plain, plainCpu, selection;
        // As the view keeps them: one layout and one picture, laid out and painted again.
        kelvast::TTreemapLayout layout;
        QImage pixels(1600, 900, QImage::Format_RGB32);
        for (int r = 0; r < std::max(runs, 9); ++r) {
            treemap.ShowNode(kelvast::NoNode);
            treemap.ShowNode(root);
            QElapsedTimer timer;
            const double cpuStart = threadSeconds();
            timer.start();
            treemap.Image();
            drawn.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e9);
            cpu.push_back(threadSeconds() - cpuStart);
            // The same without names: the engine's layout and cushions alone.
            const double plainStart = threadSeconds();
            timer.start();
            layout.Layout(form.tree(), root, 1600, 900);
            pixels.fill(Qt::white);
            kelvast::PaintTreemap(layout, reinterpret_cast<std::uint32_t*>(pixels.bits()), 1600,
                                  [&](const kelvast::TTreemapTile& t) {
                return kelvast::FileGroupColour(kelvast::GroupOfName(form.tree().Name(t.Node())));
            });
            plain.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e9);
            plainCpu.push_back(threadSeconds() - plainStart);
        }
        // A selection moved from one big tile to another: only the two outlines are painted.
        const auto& tiles = treemap.Layout().Tiles();
        std::vector<kelvast::NodeId> big;
        for (const kelvast::TTreemapTile& t : tiles)
            if (t.Depth() == 1 && big.size() < 2)
                big.push_back(t.Node());
        for (int r = 0; r < std::max(runs, 5) && big.size() == 2; ++r)
            selection.push_back(seconds([&] { treemap.SetSelection(big[r % 2]); }));
        std::printf("treemap %s at 1600 x 900 with names: median %.3f s (%.3f s on the processor) over %zu runs "
                    "(%zu tiles, %zu names, %zu bytes, %.1f bytes a tile)\n",
                    folders[0].c_str(), median(drawn), median(cpu), drawn.size(), tiles.size(),
                    treemap.Layout().Labels().size(), tiles.capacity() * sizeof(tiles[0]),
                    tiles.empty() ? 0.0 : double(tiles.capacity() * sizeof(tiles[0])) / double(tiles.size()));
        // On a shared machine the processor times say more than the clock.
        std::printf("treemap without names (layout and cushions): median %.3f s (%.3f s on the processor); "
                    "names add %.0f%% of processor time\n",
                    median(plain), median(plainCpu), 100 * (median(cpu) / std::max(median(plainCpu), 1e-9) - 1));
        std::printf("treemap selection moved: median %.2f ms\n", 1000 * median(selection));
    }

    {
        // The rings as the window draws them, names included, from scratch each run.
        const kelvast::TTreemapView colours(form.tree());
        kelvast::TRingsView rings(form.tree(), colours);
        rings.resize(1600, 900);
        const kelvast::NodeId root = form.tree().FirstTopLevel();
        std::vector<double> drawn, cpu;
        for (int r = 0; r < std::max(runs, 5); ++r) {
            rings.ShowNode(kelvast::NoNode, false);
            rings.ShowNode(root, false);
            QElapsedTimer timer;
            const double cpuStart = threadSeconds();
            timer.start();
            rings.Image();
            drawn.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e9);
            cpu.push_back(threadSeconds() - cpuStart);
        }
        std::printf("rings %s at 1600 x 900: median %.3f s (%.3f s on the processor) over %zu runs "
                    "(%zu segments in %u rings, %zu names)\n",
                    folders[0].c_str(), median(drawn), median(cpu), drawn.size(), rings.Layout().Segments().size(),
                    rings.Layout().Rings(), rings.Layout().Labels().size());
    }

    if (folders.size() > 1) {
        form.analyzeFolder(folders[1]);
        const kelvast::NodeId root = form.tree().FirstTopLevel();
        std::printf("big folder %s: %zu children\n", folders[1].c_str(), form.tree().ChildCount(root));
        std::printf("ShowNodeDetails: %.3f s\n", seconds([&] { form.ShowNodeDetails(root); }));
        QHeaderView* header = form.listView()->header();
        for (int c = 0; c < header->count(); ++c) {
            const QString caption = form.listModel()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
            const double t = seconds([&] { Q_EMIT header->sectionClicked(c); });
            std::printf("sort by %s: %.3f s\n", caption.toUtf8().constData(), t);
        }
        std::printf("ShowNodeDetails, sorted: %.3f s\n", seconds([&] { form.ShowNodeDetails(root); }));
        const QModelIndex top = form.treeModel()->index(0, 0);
        form.treeView()->collapse(top);
        QCoreApplication::processEvents();
        std::printf("expand in the tree: %.3f s\n", seconds([&] {
                        form.treeView()->expand(top);
                        form.treeView()->viewport()->repaint();
                    }));
        if (folders.size() > 2) {
            form.setScanImporter([](kelvast::TNodeStore& store, const std::string& file,
                                    const kelvast::TListingOptions& options, kelvast::TScanObserver& observer) {
                kelvast::ImportNcdu(store, file, options, nullptr, &observer);
            });
            std::printf("compare with %s (reading it, then the details): %.3f s\n", folders[2].c_str(),
                        seconds([&] { form.compareWithScan(folders[2]); }));
            std::printf("ShowNodeDetails, compared: %.3f s\n", seconds([&] { form.ShowNodeDetails(root); }));
            const int change = form.listModel()->ChangeColumn();
            std::printf("sort by Change: %.3f s\n", seconds([&] { Q_EMIT header->sectionClicked(change); }));
            std::printf("ShowNodeDetails, compared, sorted by Change: %.3f s\n",
                        seconds([&] { form.ShowNodeDetails(root); }));
        }
    }
    return 0;
}
