#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "analysis/FolderWatch.h"
#include "analysis/Scan.h"
#include "../common/QuietObserver.h"
#include "../common/TempTree.h"

namespace kelvast {
namespace {

using test::TQuietObserver;
using test::TTempTree;

NodeId FolderNamed(const TNodeStore& s, const std::string& path)
{
    for (NodeId n = 0; n < s.Count(); ++n)
        if (s.Path(n) == path)
            return n;
    return NoNode;
}

void Analyse(TNodeStore& store, const TTempTree& t)
{
    TQuietObserver quiet;
    RunAnalysis(store, t.Root(), quiet);
}

bool Heard(const TFolderChanges& changes, NodeId folder)
{
    return std::find(changes.folders.begin(), changes.folders.end(), folder) != changes.folders.end();
}

// Each kind of change is heard as a change of the folder whose listing it
// changes, and nothing is heard before it.
TEST(FolderWatch, EachChangeNamesTheFolderWhoseListingChanged)
{
    struct TCase {
        const char* what;
        const char* folder;  // relative to the root; "" for the root
        std::function<void(const TTempTree&)> change;
    };
    const std::vector<TCase> cases = {
        {"growth", "a", [](const TTempTree& t) { std::ofstream(t.Path("a/f"), std::ios::app) << "more"; }},
        {"truncation", "a", [](const TTempTree& t) { ASSERT_EQ(::truncate(t.Path("a/f").c_str(), 0), 0); }},
        {"new file", "a/b", [](const TTempTree& t) { std::ofstream(t.Path("a/b/new")) << "x"; }},
        {"removed file", "a", [](const TTempTree& t) { ASSERT_EQ(::unlink(t.Path("a/f").c_str()), 0); }},
        {"new folder", "", [](const TTempTree& t) { ASSERT_EQ(::mkdir(t.Path("new").c_str(), 0755), 0); }},
        {"chmod", "a", [](const TTempTree& t) { ASSERT_EQ(::chmod(t.Path("a/b").c_str(), 0), 0); }},
        {"removed folder", "a", [](const TTempTree& t) { test::RemoveTree(t.Path("a/b")); }},
        {"renamed away", "a", [](const TTempTree& t) {
             ASSERT_EQ(::rename(t.Path("a/b").c_str(), t.Path("c/b").c_str()), 0);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TTempTree t;
        t.File("a/f", 10).File("a/b/g", 20).Folder("c");
        TNodeStore store;
        Analyse(store, t);
        TFolderWatch watch;
        watch.WatchTree(store);
        EXPECT_EQ(watch.Watched(), 4u);
        EXPECT_EQ(watch.NotFollowed(store), 0u);
        EXPECT_FALSE(watch.EventsWaiting());
        c.change(t);
        ASSERT_TRUE(watch.EventsWaiting());
        TFolderChanges changes;
        watch.ReadEvents(store, changes);
        EXPECT_FALSE(changes.overflowed);
        EXPECT_TRUE(Heard(changes, FolderNamed(store, t.Path(c.folder))));
        EXPECT_FALSE(watch.EventsWaiting());
    }
}

// Under a limit the watches go to the folders nearest the analysed one,
// and the rest are counted as not followed.
TEST(FolderWatch, LimitFollowsTheNearestFolders)
{
    TTempTree t;
    t.Folder("a/deep/deeper").Folder("b/deep").Folder("c");
    TNodeStore store;
    Analyse(store, t);
    TFolderWatch watch;
    watch.SetLimitForTesting(4);
    watch.WatchTree(store);
    EXPECT_TRUE(watch.LimitReached());
    EXPECT_EQ(watch.Watched(), 4u);
    EXPECT_EQ(watch.NotFollowed(store), 3u);
    std::ofstream(t.Path("c/new")) << "x";
    std::ofstream(t.Path("a/deep/new")) << "x";
    TFolderChanges changes;
    watch.ReadEvents(store, changes);
    EXPECT_TRUE(Heard(changes, FolderNamed(store, t.Path("c"))));
    EXPECT_FALSE(Heard(changes, FolderNamed(store, t.Path("a/deep"))));
}

// Watches added a share at a time go on where the last share ended, and
// end with the same watches as all at once.
TEST(FolderWatch, WatchesInShares)
{
    TTempTree t;
    t.Folder("a/b").Folder("c").Folder("d/e/f");
    TNodeStore store;
    Analyse(store, t);
    TFolderWatch watch;
    std::size_t shares = 0;
    while (watch.WatchTree(store, 2)) {
        ++shares;
        EXPECT_EQ(watch.Watched(), 2 * shares);
    }
    EXPECT_EQ(shares, 3u);
    EXPECT_EQ(watch.Watched(), 7u);
    EXPECT_EQ(watch.NotFollowed(store), 0u);
    EXPECT_FALSE(watch.WatchTree(store, 2));
    EXPECT_EQ(watch.Watched(), 7u);
}

// A folder removed loses its watch; one a refresh gives a new id keeps its
// watch under the new id; memory stays at 8 bytes a watch.
TEST(FolderWatch, WatchesFollowRemovalsAndNewIds)
{
    TTempTree t;
    t.File("a/f", 1).File("b/g", 1);
    TNodeStore store;
    Analyse(store, t);
    TFolderWatch watch;
    watch.WatchTree(store);
    ASSERT_EQ(watch.Watched(), 3u);
    EXPECT_LE(watch.MemoryUsage(), 8 * watch.Watched());
    test::RemoveTree(t.Path("b"));
    TFolderChanges changes;
    watch.ReadEvents(store, changes);
    EXPECT_EQ(watch.Watched(), 2u);
    EXPECT_TRUE(Heard(changes, FolderNamed(store, t.Root())));

    // The same folders in a tree made anew: new ids, the same watches.
    TNodeStore again;
    Analyse(again, t);
    const NodeId oldA = FolderNamed(store, t.Path("a"));
    const NodeId newA = FolderNamed(again, t.Path("a"));
    watch.Remap([&](NodeId n) { return n == oldA ? newA : NoNode; });
    EXPECT_EQ(watch.Watched(), 1u);
    ASSERT_EQ(::mkdir(t.Path("a/new").c_str(), 0755), 0);
    TNodeStore withNew;
    Analyse(withNew, t);
    watch.Remap([&](NodeId n) { return n == newA ? FolderNamed(withNew, t.Path("a")) : NoNode; });
    watch.WatchSubtree(withNew, withNew.FirstTopLevel());
    EXPECT_EQ(watch.Watched(), 3u);
    EXPECT_LE(watch.MemoryUsage(), 8 * watch.Watched());
    changes = {};
    watch.ReadEvents(withNew, changes);  // the folder made
    std::ofstream(t.Path("a/new/f")) << "more";
    changes = {};
    watch.ReadEvents(withNew, changes);
    EXPECT_TRUE(Heard(changes, FolderNamed(withNew, t.Path("a/new"))));
}

// A folder that moves is heard as moved and loses its watch; after a
// relist its new place is watched as a new folder, beside those kept.
TEST(FolderWatch, MovedFolderIsWatchedAgainWhereItIsNow)
{
    TTempTree t;
    t.File("a/f", 1).File("b/inner/g", 1);
    TNodeStore store;
    Analyse(store, t);
    TFolderWatch watch;
    watch.WatchTree(store);
    ASSERT_EQ(watch.Watched(), 4u);
    ASSERT_EQ(::rename(t.Path("a").c_str(), t.Path("b/moved").c_str()), 0);
    TFolderChanges changes;
    watch.ReadEvents(store, changes);
    EXPECT_EQ(changes.moved, std::vector<NodeId>{FolderNamed(store, t.Path("a"))});
    EXPECT_TRUE(Heard(changes, FolderNamed(store, t.Root())));
    EXPECT_EQ(watch.Watched(), 3u);

    TNodeStore after;
    Analyse(after, t);
    watch.Remap([&](NodeId n) { return FolderNamed(after, store.Path(n)); });
    EXPECT_EQ(watch.Watched(), 3u);
    watch.WatchRelisted(after, FolderNamed(after, t.Path("b")));
    EXPECT_EQ(watch.Watched(), 4u);
    std::ofstream(t.Path("b/moved/f"), std::ios::app) << "more";
    changes = {};
    watch.ReadEvents(after, changes);
    EXPECT_TRUE(Heard(changes, FolderNamed(after, t.Path("b/moved"))));
}

// More events than the queue holds, unread: the overflow is reported, never
// passed over.
TEST(FolderWatch, OverflowIsReported)
{
    TTempTree t;
    t.Folder("a");
    TNodeStore store;
    Analyse(store, t);
    TFolderWatch watch;
    watch.WatchTree(store);
    std::size_t queued = 16384;
    if (std::ifstream limit("/proc/sys/fs/inotify/max_queued_events"); limit)
        limit >> queued;
    ASSERT_LE(queued, 200000u) << "a queue this long takes too long to fill";
    // Names taken in turn, as the kernel merges an event with the same one before it.
    for (std::size_t i = 0; i <= queued; ++i)
        std::ofstream(t.Path("a/n" + std::to_string(i % 64)), std::ios::app) << 'x';
    TFolderChanges changes;
    watch.ReadEvents(store, changes);
    EXPECT_TRUE(changes.overflowed);
}

}  // namespace
}  // namespace kelvast
