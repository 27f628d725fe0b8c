// Drives the real main window (offscreen) through whole analyses and times
// what a user waits for: the analysis from the command to "Ready.", showing a
// big folder's details, re-sorting it by each column, expanding it in the tree;
// and the treemap of the analysed tree's root at 1,200 x 700 pixels, laid out
// and painted as the window does it; given a saved scan of the big folder,
// the comparison with it and the big folder's details with the column "Change".
// With --refresh, instead: Refresh of the folder of ANALYSE_TREE nearest to
// 100,000 entries, from the tree's context menu, against an analysis of that
// folder alone in a second window, alternating.
// With --follow, instead: the analysis of ANALYSE_TREE with View > Follow
// Changes checked against one without, alternating, and the catch-up of an
// rm -rf of 20,000 files in a folder of it against a Refresh of that folder.
//
//   kelvast_window_bench [--runs N] [--refresh | --follow] ANALYSE_TREE [BIG_FOLDER [SAVED_SCAN]]
//
// Prints one line per measurement, in seconds. Measures only; asserts nothing.
#include <QElapsedTimer>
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

// Refresh of a folder inside the analysed tree, through the tree's context
// menu as a right-click opens it, against the folder analysed alone.
int refreshBench(kelvast::TMainForm& form, int runs)
{
    using kelvast::NodeId;
    const kelvast::TNodeStore& tree = form.tree();
    NodeId folder = tree.FirstTopLevel();
    auto distance = [&](NodeId n) {
        const std::uint64_t size = tree.Nodes(n) + 1;
        return size > 100000 ? size - 100000 : 100000 - size;
    };
    for (std::size_t f = 0; f < tree.FolderCount(); ++f)
        if (distance(tree.FolderAt(f)) < distance(folder))
            folder = tree.FolderAt(f);
    const std::string path = tree.Path(folder);
    const std::uint64_t entries = tree.Nodes(folder) + 1;
    kelvast::TMainForm alone;
    alone.show();
    std::vector<double> refreshed, analysed;
    for (int r = 0; r <= runs; ++r) {
        const double a = seconds([&] { alone.analyzeFolder(path); });
        const QModelIndex index = form.treeModel()->IndexOf(folder);
        form.treeView()->scrollTo(index);
        QCoreApplication::processEvents();
        Q_EMIT form.treeView()->customContextMenuRequested(form.treeView()->visualRect(index).center());
        const double b = seconds([&] { form.refreshAction()->trigger(); });
        form.contextMenu()->close();
        if (form.statusText()->text() != QStringLiteral("Ready.") || !tree.Contains(form.shownNode())) {
            std::fprintf(stderr, "the refresh did not end with Ready.\n");
            return 1;
        }
        for (std::size_t f = 0; f < tree.FolderCount(); ++f)
            if (tree.Path(tree.FolderAt(f)) == path)
                folder = tree.FolderAt(f);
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

// Following: what checking Follow Changes adds to an analysis, and how long
// the tree takes to catch up with a burst of removals.
int followBench(kelvast::TMainForm& form, const std::string& folder, int runs)
{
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
                "it, %.3f s until every watch is added (%zu watches, %zu not followed, %.1f bytes a watch); "
                "with / without %.2f\n",
                folder.c_str(), form.tree().Count(), form.tree().FolderCount(), median(plain), median(following),
                median(allWatched),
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
    bool refresh = false, follow = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else if (arg == "--refresh")
            refresh = true;
        else if (arg == "--follow")
            follow = true;
        else
            folders.push_back(arg);
    }
    if (folders.empty()) {
        std::fprintf(stderr, "usage: kelvast_window_bench [--runs N] [--refresh | --follow] ANALYSE_TREE [BIG_FOLDER "
                     "[SAVED_SCAN]]\n");
        return 2;
    }
    kelvast::TMainForm form;
    form.show();
    QCoreApplication::processEvents();
    if (follow)
        return followBench(form, folders[0], runs);
    if (refresh) {
        form.analyzeFolder(folders[0]);
        return refreshBench(form, runs);
    }

    std::vector<double> analysis;
    for (int r = 0; r < runs; ++r)
        analysis.push_back(seconds([&] { form.analyzeFolder(folders[0]); }));
    std::printf("analysis %s: median %.3f s over %d runs (%zu entries)\n", folders[0].c_str(), median(analysis), runs,
                form.tree().Count());

    {
        // Each run from scratch: a new node shown makes the treemap lay out and paint again.
        kelvast::TTreemapView treemap(form.tree());
        treemap.resize(1200, 700);
        const kelvast::NodeId root = form.tree().FirstTopLevel();
        std::vector<double> drawn, cpu;
        for (int r = 0; r < std::max(runs, 5); ++r) {
            treemap.ShowNode(kelvast::NoNode);
            treemap.ShowNode(root);
            QElapsedTimer timer;
            const double cpuStart = threadSeconds();
            timer.start();
            treemap.Image();
            drawn.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e9);
            cpu.push_back(threadSeconds() - cpuStart);
        }
        const auto& tiles = treemap.Layout().Tiles();
        std::printf("treemap %s at 1200 x 700: median %.3f s (%.3f s on the processor) over %zu runs "
                    "(%zu tiles, %zu bytes, %.1f bytes a tile)\n",
                    folders[0].c_str(), median(drawn), median(cpu), drawn.size(), tiles.size(),
                    tiles.capacity() * sizeof(tiles[0]),
                    tiles.empty() ? 0.0 : double(tiles.capacity() * sizeof(tiles[0])) / double(tiles.size()));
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
