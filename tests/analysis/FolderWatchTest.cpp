#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <fstream>
#include <string>

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

bool HeardMoved(const TFolderChanges& changes, NodeId folder)
{
    return std::find(changes.moved.begin(), changes.moved.end(), folder) != changes.moved.end();
}

// Whether this process may have a fanotify mark on the file system of `folder`.
bool MarkAllowed(const TTempTree& t)
{
    TNodeStore store;
    Analyse(store, t);
    TFolderWatch watch;
    return watch.MarkFileSystem(store);
}

// Runs `check` in a child process; its exit status, or -1 when it did not exit.
int InChild(const std::function<int()>& check)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(check());
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// The mark's events of the whole file system, other processes' too, read
// until none waits: none of them outside the tree is heard.
void ReadAway(TFolderWatch& watch, const TNodeStore& store)
{
    TFolderChanges outside;
    watch.ReadEvents(store, outside);
    // Changes elsewhere on the file system reach the mark too; none is the tree's.
    EXPECT_TRUE(outside.folders.empty());
}

// A folder above the analysed one renamed: the mark goes on placing the
// tree's events, by the path the analysed folder has now.
TEST(FolderWatch, MarkFollowsTheTreeWhenAFolderAboveIsRenamed)
{
    TTempTree t;
    t.File("above/tree/a/f", 1);
    TNodeStore store;
    TQuietObserver quiet;
    RunAnalysis(store, t.Path("above/tree"), quiet);
    TFolderWatch watch;
    if (!watch.MarkFileSystem(store))
        GTEST_SKIP() << "fanotify refused a file-system mark here (it needs CAP_SYS_ADMIN)";
    const NodeId a = FolderNamed(store, t.Path("above/tree/a"));
    ASSERT_NE(a, NoNode);
    ASSERT_EQ(::rename(t.Path("above").c_str(), t.Path("renamed").c_str()), 0);
    TFolderChanges renaming;  // heard as the analysed folder moved, on its way there
    watch.ReadEvents(store, renaming);
    std::ofstream(t.Path("renamed/tree/a/f"), std::ios::app) << "more";
    TFolderChanges changes;
    watch.ReadEvents(store, changes);
    if (changes.overflowed)
        GTEST_SKIP() << "the file-system mark's queue overflowed with changes made elsewhere";
    EXPECT_TRUE(Heard(changes, a));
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
    bool markTried = false;
    for (const bool mark : {false, true})
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (mark ? ", file-system mark" : ", inotify"));
            TTempTree t;
            t.File("a/f", 10).File("a/b/g", 20).Folder("c");
            TNodeStore store;
            Analyse(store, t);
            TFolderWatch watch;
            if (mark && !watch.MarkFileSystem(store))
                break;
            markTried = markTried || mark;
            watch.WatchTree(store);
            EXPECT_EQ(watch.Watched(), 4u);
            EXPECT_EQ(watch.NotFollowed(store), 0u);
            if (mark) {
                ReadAway(watch, store);
            } else {
                EXPECT_FALSE(watch.EventsWaiting());
            }
            c.change(t);
            ASSERT_TRUE(watch.EventsWaiting());
            TFolderChanges changes;
            watch.ReadEvents(store, changes);
            if (mark && changes.overflowed)
                continue;  // other programs' changes filled the queue: it says so, and all is refreshed
            EXPECT_FALSE(changes.overflowed);
            EXPECT_TRUE(Heard(changes, FolderNamed(store, t.Path(c.folder))));
            if (!mark) {
                EXPECT_FALSE(watch.EventsWaiting());
            }
        }
    if (!markTried)
        GTEST_SKIP() << "fanotify refused a file-system mark here (it needs CAP_SYS_ADMIN): inotify alone tested";
}

// Through the file-system mark an event's folder handle is taken to the
// tree's folder by its path as it is when read: a folder renamed since is
// found where it is now (or its nearest folder in the tree), a folder gone
// since is passed over for its parent's event of its going, and the
// analysed folder's own rename is heard. No per-folder memory.
TEST(FolderWatch, MarkTakesHandlesToFoldersRenamedAndRemoved)
{
    TTempTree t;
    t.File("a/b/f", 1).File("a/x/g", 1).Folder("c").File("d/e/h", 1);
    TTempTree elsewhere;
    elsewhere.Folder("o");
    TNodeStore store;
    Analyse(store, t);
    TFolderWatch watch;
    if (!watch.MarkFileSystem(store))
        GTEST_SKIP() << "fanotify refused a file-system mark here (it needs CAP_SYS_ADMIN)";
    EXPECT_TRUE(watch.FileSystemMarked());
    EXPECT_EQ(watch.Watched(), 7u);
    EXPECT_EQ(watch.NotFollowed(store), 0u);
    EXPECT_EQ(watch.MemoryUsage(), 0u);
    EXPECT_FALSE(watch.WatchTree(store));
    const NodeId a = FolderNamed(store, t.Path("a"));
    const NodeId b = FolderNamed(store, t.Path("a/b"));
    const NodeId x = FolderNamed(store, t.Path("a/x"));
    const NodeId c = FolderNamed(store, t.Path("c"));
    const NodeId e = FolderNamed(store, t.Path("d/e"));

    // Written in b, then b renamed into c before the events are read.
    std::ofstream(t.Path("a/b/f"), std::ios::app) << "more";
    ASSERT_EQ(::rename(t.Path("a/b").c_str(), t.Path("c/b2").c_str()), 0);
    // Made in x, then x removed.
    std::ofstream(t.Path("a/x/new")) << "x";
    test::RemoveTree(t.Path("a/x"));
    // Changes in another tree on the same file system, and one in e.
    std::ofstream(elsewhere.Path("o/f")) << "x";
    ASSERT_EQ(::mkdir(elsewhere.Path("o/p").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(t.Path("d/e").c_str(), 0700), 0);
    TFolderChanges changes;
    watch.ReadEvents(store, changes);
    // The mark hears the whole file system: other programs' changes (other
    // tests beside this one) can fill its queue, which it says, as it must.
    if (changes.overflowed)
        GTEST_SKIP() << "the file-system mark's queue overflowed with changes made elsewhere";
    EXPECT_TRUE(Heard(changes, a));  // b renamed away, x removed
    EXPECT_TRUE(Heard(changes, c));  // b2 came; f's change, b2 not yet in the tree
    EXPECT_TRUE(HeardMoved(changes, b));
    EXPECT_TRUE(HeardMoved(changes, x));
    EXPECT_FALSE(Heard(changes, b));
    EXPECT_FALSE(Heard(changes, x));
    // A folder's own mode: its listing and its parent's.
    EXPECT_TRUE(Heard(changes, e));
    EXPECT_TRUE(Heard(changes, FolderNamed(store, t.Path("d"))));
    for (NodeId folder : changes.folders)
        EXPECT_TRUE(folder == a || folder == c || folder == e || folder == FolderNamed(store, t.Path("d")))
            << store.Path(folder);

    // The analysed folder itself renamed and back.
    const std::string moved = t.Root() + "-moved";
    ASSERT_EQ(::rename(t.Root().c_str(), moved.c_str()), 0);
    ASSERT_EQ(::rename(moved.c_str(), t.Root().c_str()), 0);
    changes = {};
    watch.ReadEvents(store, changes);
    EXPECT_TRUE(Heard(changes, store.FirstTopLevel()));
    EXPECT_TRUE(HeardMoved(changes, store.FirstTopLevel()));
}

// Without CAP_SYS_ADMIN (another user) the system refuses the mark: the
// inotify watches stay and follow the tree.
TEST(FolderWatch, UnprivilegedFallsBackToInotify)
{
    TTempTree t;
    t.Folder("a");
    ASSERT_EQ(::chmod(t.Root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(t.Path("a").c_str(), 0777), 0);
    if (::geteuid() != 0 || !MarkAllowed(t))
        GTEST_SKIP() << "needs root with a file-system mark allowed, to leave it";
    TNodeStore store;
    Analyse(store, t);
    const int status = InChild([&] {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0)
            return 10;
        TFolderWatch watch;
        if (watch.MarkFileSystem(store))
            return 11;
        watch.WatchTree(store);
        if (watch.Watched() != 2 || watch.EventsWaiting())
            return 12;
        std::ofstream(t.Path("a/new")) << "x";
        TFolderChanges changes;
        watch.ReadEvents(store, changes);
        return Heard(changes, FolderNamed(store, t.Path("a"))) ? 0 : 13;
    });
    EXPECT_EQ(status, 0);
}

// A file system mounted on a followed folder would go unheard by a mark on
// the analysed folder's: inotify follows there. Mounted on a folder the
// scan did not enter (Stay on One File System), it is not followed anyway.
TEST(FolderWatch, MountBelowFallsBackToInotify)
{
    TTempTree t;
    t.Folder("a/m").File("b/f", 1);
    if (!MarkAllowed(t))
        GTEST_SKIP() << "fanotify refused a file-system mark here (it needs CAP_SYS_ADMIN)";
    const int status = InChild([&] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return 20;
        if (::mount("kelvast-test", t.Path("a/m").c_str(), "tmpfs", 0, nullptr) != 0)
            return 21;
        std::ofstream(t.Path("a/m/on-tmpfs")) << "x";
        TQuietObserver quiet;
        TNodeStore store;
        RunAnalysis(store, t.Root(), quiet);
        TFolderWatch watch;
        if (watch.MarkFileSystem(store))
            return 22;
        watch.WatchTree(store);
        std::ofstream(t.Path("a/m/more")) << "x";
        TFolderChanges changes;
        watch.ReadEvents(store, changes);
        if (!Heard(changes, FolderNamed(store, t.Path("a/m"))))
            return 23;
        TScanOptions oneFileSystem;
        oneFileSystem.listing.oneFileSystem = true;
        TNodeStore notEntered;
        RunAnalysis(notEntered, t.Root(), quiet, oneFileSystem);
        TFolderWatch marked;
        return marked.MarkFileSystem(notEntered) ? 0 : 24;
    });
    if (status == 20 || status == 21)
        GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(status, 0);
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
