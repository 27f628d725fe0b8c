/*
 * Checks that refreshing an analysed folder after the disk has changed gives the same records and
 * figures as a fresh analysis of the whole changed tree. Three parameterised suites share one base
 * tree and a list of disk changes. Refresh builds a new store with TRefreshedTree from the old
 * store and a scan of the folder, reached again through a TAnalysedFolder opened before the
 * change. RefreshInPlace splices a fresh scan in with ReplaceSubtree, and Relist relists folders
 * in turn through TRelistedFolder, either putting each result in place or rebuilding. Each suite
 * also checks that every old id still on disk maps to the node at its old path; hand-built stores
 * cover saturated sums, file kinds and rejected arguments.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <filesystem>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include "analysis/EntryAccess.h"
#include "analysis/Refresh.h"
#include "analysis/Scan.h"
#include "../common/QuietObserver.h"
#include "../common/ScanOptions.h"
#include "../common/StoreCheck.h"
#include "../common/TempTree.h"

namespace kelvast {
namespace {

using test::StoreText;
using test::TQuietObserver;
using test::TTempTree;
using test::TTextOrder;

// Keeps whether the analysed folder itself could not be read.
class TFolderErrorObserver : public TQuietObserver {
public:
    // Only entry 0, the first record of the fresh analysis, counts as the folder; errors on
    // anything below it are ignored.
    void CouldNotRead(NodeId entry, int error) override
    {
        if (entry == 0)
            folderError = error;
    }
    // Stays 0 when the folder itself was read, which is what the test expects after reaching it
    // again.
    int folderError = 0;
};

// Walks down from the top record one slash-separated name at a time, searching each level's
// children in order; "" returns the top itself, and any missing name gives NoNode, which also ends
// the loop.
NodeId NodeAt(const TNodeStore& s, const std::string& relative)
{
    NodeId n = s.FirstTopLevel();
    std::size_t at = 0;
    while (n != NoNode && at < relative.size()) {
        const std::size_t slash = relative.find('/', at);
        // With no further slash the rest of the string is the last name, e.g. "a/deep" gives "a"
        // and then "deep".
        const std::string name = relative.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        NodeId c = s.FirstChild(n);
        while (c != NoNode && s.Name(c) != name)
            c = s.NextSibling(c);
        n = c;
        // Steps past the slash, or to the end after the last name, so a trailing slash ends the
        // walk without an empty name.
        at = slash == std::string::npos ? relative.size() : slash + 1;
    }
    return n;
}

// The path below the top of each record reached from it, by id ("" for
// the top); none for the records a refresh left behind.
std::vector<std::optional<std::string>> RelativePathsFromTop(const TNodeStore& s)
{
    // One slot per record id; slots the walk never reaches stay empty, which is how detached
    // records are told apart.
    std::vector<std::optional<std::string>> paths(s.Count());
    std::vector<NodeId> pending{s.FirstTopLevel()};
    // The top's path is empty so its children get no leading slash.
    paths[s.FirstTopLevel()] = "";
    while (!pending.empty()) {
        const NodeId n = pending.back();
        pending.pop_back();
        for (NodeId c = s.FirstChild(n); c != NoNode; c = s.NextSibling(c)) {
            // A parent's slot is filled before it is pushed, so it is always set when its children
            // are visited; the top's child "a" gets "a", and its child "deep" gets "a/deep".
            paths[c] = paths[n]->empty() ? std::string(s.Name(c)) : *paths[n] + "/" + std::string(s.Name(c));
            pending.push_back(c);
        }
    }
    return paths;
}

// Every case starts from this layout: a zero-byte file, a nested chain ending in an empty folder
// e, an empty top folder c and one file at the top.
void Base(TTempTree& t)
{
    t.File("a/x.txt", 100).File("a/y.txt", 0).File("a/deep/d1/d2/f", 10).Folder("a/deep/d1/e");
    t.File("b/big.bin", 5000).File("b/sub/s.txt", 7).Folder("c").File("top.txt", 3);
}

struct RefreshCase {
    const char* name;
    std::string folder;  // below the root; "" is the root
    // Applied to the disk after the first analysis and before the refresh.
    std::function<void(TTempTree&)> change;
    TSizeMode mode = TSizeMode::Apparent;
};

TScanOptions OptionsOf(const RefreshCase& c)
{
    // The shared test options, changed only in how sizes are counted.
    TScanOptions options = test::ScanOptions();
    options.listing.sizeMode = c.mode;
    return options;
}

// The base tree made in `t` and analysed into `tree`; the case's folder.
NodeId AnalyseBase(TTempTree& t, TNodeStore& tree, const RefreshCase& c, TScanObserver& observer)
{
    // The folder is looked up after the analysis, so a case naming a path outside the base tree
    // gets NoNode and fails the caller's assertion.
    Base(t);
    RunAnalysis(tree, t.Root(), observer, OptionsOf(c));
    return NodeAt(tree, c.folder);
}

class Refresh : public ::testing::TestWithParam<RefreshCase> {};

// The refreshed tree is, record for record and figure for figure, a fresh
// analysis of the changed tree, and every old node that still exists is
// found again by its path.
TEST_P(Refresh, EqualsAFreshAnalysis)
{
    const RefreshCase& c = GetParam();
    TTempTree t;
    const TScanOptions options = OptionsOf(c);
    TQuietObserver observer;
    TNodeStore tree;
    const NodeId folder = AnalyseBase(t, tree, c, observer);
    ASSERT_NE(folder, NoNode);
    // The store's path for the folder must match the disk path, or the refresh would read the
    // wrong place.
    ASSERT_EQ(tree.Path(folder), c.folder.empty() ? t.Root() : t.Path(c.folder));
    TAnalysedFolder analysed;
    // Opened before the change, so the folder is reached later from this handle by its names below
    // the top rather than by a fresh path lookup.
    ASSERT_TRUE(analysed.Open(t.Root()));

    c.change(t);
    // The names from the top down to the folder, read from the old store; Reach follows them one
    // by one.
    const std::vector<std::string> names = NamesBelowTop(tree, folder);
    const TReachedFolder way = analysed.Reach(names, options.walk);
    // Only Gone at the last step means the folder itself vanished; Gone at a shallower depth means
    // a parent went missing and fails the assertion below.
    const bool vanished = way.problem == TWayProblem::Gone && way.depth == names.size();
    EXPECT_EQ(vanished, !std::filesystem::exists(tree.Path(folder)));
    ASSERT_TRUE(vanished || way.problem == TWayProblem::None) << static_cast<int>(way.problem);
    TNodeStore fresh;
    TFolderErrorObserver freshObserver;
    TScanOptions freshOptions = options;
    // The fresh scan starts from the descriptor Reach opened, alongside the folder's path.
    freshOptions.rootDescriptor = way.folder.Get();
    RunAnalysis(fresh, tree.Path(folder), freshObserver, freshOptions);
    // A fresh scan of a vanished folder is still run; the test expects no error reported for the
    // folder's own record.
    EXPECT_EQ(freshObserver.folderError, 0);
    TNodeStore refreshedStore;
    // A null fresh store tells TRefreshedTree the folder is gone and must be dropped from the
    // result.
    const TRefreshedTree refreshed(tree, folder, vanished ? nullptr : &fresh, refreshedStore);

    TNodeStore expected;
    RunAnalysis(expected, t.Root(), observer, options);
    // ById compares record numbering too, so the refreshed store must number records exactly as a
    // full fresh analysis does.
    EXPECT_EQ(StoreText(refreshedStore, TTextOrder::ById), StoreText(expected, TTextOrder::ById));
    EXPECT_EQ(test::CheckFigures(refreshedStore), "");
    // symlink_status is used so a dangling link still counts as existing and must be found; paths
    // that are gone must map to NoNode.
    for (NodeId id = 0; id < tree.Count(); ++id) {
        const std::string path = tree.Path(id);
        const NodeId found = refreshed.Find(id);
        if (std::filesystem::exists(std::filesystem::symlink_status(path)))
            EXPECT_EQ(found != NoNode ? refreshedStore.Path(found) : "(gone)", path);
        else
            EXPECT_EQ(found, NoNode) << path;
    }
}

// Replaced in place, the tree shows as a fresh analysis of the changed tree,
// every record outside the folder keeps its id, and every old node that
// still exists is found again by its path.
class RefreshInPlace : public ::testing::TestWithParam<RefreshCase> {};

TEST_P(RefreshInPlace, ShowsAsAFreshAnalysis)
{
    const RefreshCase& c = GetParam();
    TTempTree t;
    const TScanOptions options = OptionsOf(c);
    TQuietObserver observer;
    TNodeStore tree;
    const NodeId folder = AnalyseBase(t, tree, c, observer);
    ASSERT_NE(folder, NoNode);
    std::vector<std::string> pathsBefore;
    std::vector<bool> belowFolder;
    // For each old id, its path and whether the folder is a strict ancestor; the walk starts at
    // the parent, so the folder's own record counts as outside.
    for (NodeId id = 0; id < tree.Count(); ++id) {
        pathsBefore.push_back(tree.Path(id));
        NodeId n = tree.Parent(id);
        while (n != NoNode && n != folder)
            n = tree.Parent(n);
        belowFolder.push_back(n == folder);
    }
    const std::size_t countBefore = tree.Count();
    // Nodes counts the records below the folder, all of which ReplaceSubtree detaches.
    const std::uint64_t below = tree.Nodes(folder);

    c.change(t);
    TNodeStore fresh;
    RunAnalysis(fresh, tree.Path(folder), observer, options);
    const std::uint64_t generation = tree.Generation();
    tree.ReplaceSubtree(folder, fresh);
    // The generation must change so anything holding old ids can tell the store moved on.
    EXPECT_NE(tree.Generation(), generation);
    EXPECT_EQ(tree.DetachedCount(), below);
    // The fresh top takes over the folder's record, so only the rest is appended; a fresh store of
    // 4 records grows the count by 3.
    EXPECT_EQ(tree.Count(), countBefore + fresh.Count() - 1);

    TNodeStore expected;
    RunAnalysis(expected, t.Root(), observer, options);
    // Compared from the top, since ids differ from a fresh analysis and detached records are not
    // reached.
    EXPECT_EQ(StoreText(tree, TTextOrder::FromTop), StoreText(expected, TTextOrder::FromTop));
    for (NodeId id = 0; id < countBefore; ++id) {
        const std::string& path = pathsBefore[id];
        const NodeId found = FindAfterReplace(tree, folder, id);
        if (std::filesystem::exists(std::filesystem::symlink_status(path)))
            EXPECT_EQ(found != NoNode ? tree.Path(found) : "(gone)", path);
        else
            EXPECT_EQ(found, NoNode) << path;
        // Records outside the folder, the folder itself included, must come back under the same
        // id.
        if (!belowFolder[id]) {
            EXPECT_EQ(found, id) << "kept its id: " << path;
        }
    }
}

namespace fs = std::filesystem;

const std::vector<RefreshCase>& Cases()
{
    // Static so the vector outlives the ValuesIn call; each case names the folder refreshed and
    // the change made to the disk.
    static const std::vector<RefreshCase> cases{
        RefreshCase{"LeafGrows", "b/sub",
                    [](TTempTree& t) { t.File("b/sub/s.txt", 900).File("b/sub/n1", 1).File("b/sub/n0", 0); }},
        RefreshCase{"FilesAndFoldersComeAndGo", "a",
                    [](TTempTree& t) {
                        // Files and whole folders go, then new folders and a changed size appear
                        // under a.
                        fs::remove(t.Path("a/y.txt"));
                        fs::remove_all(t.Path("a/deep/d1"));
                        t.File("a/new/n.txt", 44).Folder("a/new/empty").File("a/x.txt", 1);
                    }},
        RefreshCase{"Deeper", "a/deep",
                    [](TTempTree& t) { t.File("a/deep/d1/d2/d3/d4/d5/g", 12).File("a/deep/d1/e/h", 0); }},
        RefreshCase{"FolderLosesItsContent", "a",
                    [](TTempTree& t) {
                        fs::remove(t.Path("a/x.txt"));
                        fs::remove_all(t.Path("a/deep/d1/d2"));
                    }},
        RefreshCase{"EmptyFolderGetsContent", "c", [](TTempTree& t) { t.File("c/k/v", 5); }},
        RefreshCase{"Root", "",
                    [](TTempTree& t) {
                        fs::remove_all(t.Path("b/sub"));
                        t.File("a/deep/z", 70).File("c/w", 2).File("more.txt", 9);
                    }},
        RefreshCase{"DiskUsage", "b",
                    [](TTempTree& t) {
                        // 300 files of 5000 bytes under b/sub, counted by disk usage, with b
                        // refreshed.
                        for (int i = 0; i < 300; ++i)
                            t.File("b/sub/many-" + std::to_string(i) + "-with-a-longer-name", 5000);
                    },
                    TSizeMode::DiskUsage},
        RefreshCase{"OwnBlocksGrow", "b",
                    [](TTempTree& t) {
                        // 300 long-named entries in b itself under disk usage, so b's own record
                        // changes along with its contents.
                        for (int i = 0; i < 300; ++i)
                            t.File("b/many-" + std::to_string(i) + "-with-a-longer-name", 1);
                    },
                    TSizeMode::DiskUsage},
        RefreshCase{"Vanished", "b/sub", [](TTempTree& t) { fs::remove_all(t.Path("b/sub")); }},
        RefreshCase{"Unchanged", "a", [](TTempTree&) {}}};
    // Vanished removes the refreshed folder itself, and Unchanged refreshes with nothing changed;
    // both must still equal a fresh analysis.
    return cases;
}

// Folders relisted one after another, as following hears of them, each put
// in place; then the tree shows as a fresh analysis of the changed tree.
struct RelistCase {
    const char* name;
    std::vector<std::string> folders;  // below the root, in the order relisted
    std::function<void(TTempTree&)> change;
    TSizeMode mode = TSizeMode::Apparent;
    // Added to the listing exclusions when set; the relist passes use the same options.
    const char* exclude = nullptr;  // a name pattern
    // Runs on the disk before the first analysis, for cases that need the starting state altered.
    std::function<void(TTempTree&)> before = [](TTempTree&) {};  // before the analysis
};

// How a relist reaches the tree: in place, its kept subfolders relinked
// (PutInPlace), or in a tree built anew (Build, TRefreshedTree), as the
// window does once the records left behind would be most of the tree.
enum class TRelistWay { InPlace, Rebuilt };

class Relist : public ::testing::TestWithParam<RelistCase> {};

TEST_P(Relist, ShowsAsAFreshAnalysis)
{
    const RelistCase& c = GetParam();
    // Each way starts over with its own temporary tree and store, so neither sees the other's
    // changes.
    for (const TRelistWay way : {TRelistWay::InPlace, TRelistWay::Rebuilt}) {
        SCOPED_TRACE(way == TRelistWay::InPlace ? "in place" : "rebuilt");
        TTempTree t;
        TScanOptions options = test::ScanOptions();
        options.listing.sizeMode = c.mode;
        if (c.exclude)
            options.listing.exclusions.Add(c.exclude);
        TQuietObserver observer;
        TNodeStore tree;
        Base(t);
        c.before(t);
        RunAnalysis(tree, t.Root(), observer, options);

        c.change(t);
        std::size_t kept = 0;
        // Each folder is relisted against the tree as the previous relist left it.
        for (const std::string& relative : c.folders) {
            SCOPED_TRACE(relative);
            const NodeId folder = NodeAt(tree, relative);
            ASSERT_NE(folder, NoNode);
            // Taken before the relist, so old ids can be checked against their former paths
            // afterwards.
            const std::vector<std::optional<std::string>> paths = RelativePathsFromTop(tree);
            TRelistedFolder relist(tree, folder, [](NodeId) { return true; });
            // Summed over all folders; the final check needs at least one kept subfolder
            // somewhere.
            kept += relist.Kept();
            const std::unique_ptr<TFolderSource> inner = MakePosixFolderSource(1, options.walk, options.listing);
            // The wrapped source lists from disk through inner, except for the subfolders the
            // relist keeps, which come from the tree.
            const std::unique_ptr<TFolderSource> source = relist.Source(*inner);
            TScanOptions listOptions = options;
            listOptions.source = source.get();
            TNodeStore listed;
            // The listing is a full analysis of the folder's path, run through the wrapped source.
            RunAnalysis(listed, tree.Path(folder), observer, listOptions);
            std::function<NodeId(NodeId)> find;
            if (way == TRelistWay::InPlace) {
                // Taken before PutInPlace: the records already detached plus those this relist
                // leaves behind.
                const std::size_t leftBehind = tree.DetachedCount() + relist.LeftBehind(listed);
                ASSERT_TRUE(relist.CanPutInPlace(listed));
                const std::size_t count = tree.Count();
                relist.PutInPlace(listed, tree);
                EXPECT_EQ(tree.DetachedCount(), leftBehind);
                // As with ReplaceSubtree, the listed top takes the folder's record and the rest is
                // appended.
                EXPECT_EQ(tree.Count(), count + listed.Count() - 1) << "kept subtrees are not copied";
                find = [&relist](NodeId n) { return relist.Find(n); };
            } else {
                TNodeStore fresh, result;
                // Build fills a fresh store from the listing; TRefreshedTree then merges it with
                // the old tree into result.
                relist.Build(listed, fresh);
                const TRefreshedTree rebuilt(tree, folder, &fresh, result);
                // Ids are mapped before the swap, while tree still holds the old records; ids
                // never reached stay NoNode.
                std::vector<NodeId> found(tree.Count(), NoNode);
                for (NodeId id = 0; id < tree.Count(); ++id)
                    if (paths[id])
                        found[id] = rebuilt.Find(id);
                tree.Swap(result);
                // Captured by copy, since found goes out of scope when this branch ends.
                find = [found](NodeId n) { return found[n]; };
            }
            // Every node reached before is found again where its path still
            // is, and only there.
            for (NodeId id = 0; id < paths.size(); ++id) {
                if (paths[id]) {
                    EXPECT_EQ(find(id), NodeAt(tree, *paths[id])) << *paths[id];
                }
            }
            // The records left behind are all that no walk from the top reaches.
            EXPECT_EQ(tree.Nodes(tree.FirstTopLevel()) + 1 + tree.DetachedCount(), tree.Count());
        }

        TNodeStore expected;
        RunAnalysis(expected, t.Root(), observer, options);
        EXPECT_EQ(StoreText(tree, TTextOrder::FromTop), StoreText(expected, TTextOrder::FromTop));
        TNodeStore reached;
        // Figures are checked on a copy of the tree rather than on tree itself, which still holds
        // the records left behind.
        CopyTree(tree, reached);
        EXPECT_EQ(test::CheckFigures(reached), "");
        // The subfolders that stay were taken from the tree, not listed again.
        EXPECT_GT(kept, 0u);
    }
}

const std::vector<RelistCase>& RelistCases()
{
    static const std::vector<RelistCase> cases{
        RelistCase{"OwnEntriesComeGoAndGrow", {"a"},
                   [](TTempTree& t) {
                       fs::remove(t.Path("a/y.txt"));
                       // a/x.txt grows, a/y.txt goes, and a new file and folder appear, all
                       // directly relevant to a's own listing.
                       t.File("a/x.txt", 900).File("a/n.txt", 4).File("a/new/n.txt", 44).Folder("a/new/empty");
                   }},
        RelistCase{"NestedChanges", {"a/deep/d1/e", "a/deep/d1", "a"},
                   [](TTempTree& t) {
                       // Relisted deepest first: e, then d1, then a, each after its contents
                       // changed.
                       t.File("a/deep/d1/g", 12).File("a/deep/d1/e/h", 0);
                       fs::remove(t.Path("a/x.txt"));
                   }},
        RelistCase{"SubfolderGoes", {"a"}, [](TTempTree& t) { fs::remove_all(t.Path("a/deep")); }},
        RelistCase{"LosesContentThroughAKeptSubfolder", {"a/deep/d1", "a"},
                   [](TTempTree& t) {
                       fs::remove(t.Path("a/x.txt"));
                       // d1 is relisted first and a afterwards, with d1 inside a's kept subtree.
                       fs::remove_all(t.Path("a/deep/d1/d2"));
                   }},
        RelistCase{"KindsSwapped", {""},
                   [](TTempTree& t) {
                       // A file becomes a folder of the same name, and folder c becomes a file.
                       fs::remove(t.Path("top.txt"));
                       t.File("top.txt/inside", 8);
                       fs::remove_all(t.Path("c"));
                       t.File("c", 6);
                   }},
        RelistCase{"NewestGoes", {"b"},
                   [](TTempTree& t) {
                       // Moves b/big.bin's write time 1000 hours back, so the newest time under b
                       // must come out as a fresh analysis finds it.
                       fs::last_write_time(t.Path("b/big.bin"),
                                           fs::file_time_type::clock::now() - std::chrono::hours(1000));
                   }},
        RelistCase{"DiskUsageOwnBlocksGrow", {"b"},
                   [](TTempTree& t) {
                       // The same growth in b's own entries as in the refresh cases, now through a
                       // relist.
                       for (int i = 0; i < 300; ++i)
                           t.File("b/many-" + std::to_string(i) + "-with-a-longer-name", 1);
                   },
                   TSizeMode::DiskUsage},
        RelistCase{"DiskUsageRoot", {""},
                   [](TTempTree& t) { t.File("more.bin", 70000).File("d/e/f", 9000); }, TSizeMode::DiskUsage},
        RelistCase{"PatternLeavesOut", {"a"},
                   [](TTempTree& t) { t.File("a/z.tmp", 50).File("a/k.txt", 5).File("a/new/q.tmp", 5); },
                   TSizeMode::Apparent, "*.tmp"},
        RelistCase{"Unchanged", {"a"}, [](TTempTree&) {}},
        // A kept subfolder relisted after its parent, in the same batch.
        RelistCase{"KeptSubfolderRelistedAfter", {"a", "a/deep/d1", "a/deep/d1/e", "a/deep", ""},
                   [](TTempTree& t) {
                       fs::remove(t.Path("a/x.txt"));
                       // A file goes from a, e and d1 gain entries, and c is removed from the
                       // root.
                       t.File("a/deep/d1/g", 12).File("a/deep/d1/e/h", 5).File("a/deep/more", 3);
                       fs::remove_all(t.Path("c"));
                   }},
        // The same folder again and again: its kept subfolders move each time.
        RelistCase{"RelistedAgain", {"a", "a/deep/d1/d2", "a", "", "a"},
                   [](TTempTree& t) { t.File("a/deep/d1/d2/f2", 20).File("a/z.txt", 1); }},
        // The newest time of the tree in a kept subtree, and as a kept
        // folder's own, before the epoch (kept aside from the record), or far ahead.
        RelistCase{"NewestInAKeptSubtree", {"a", ""},
                   [](TTempTree& t) { fs::remove(t.Path("a/x.txt")); },
                   TSizeMode::Apparent, nullptr,
                   [](TTempTree& t) {
                       // Done before the analysis: f's time is pushed 1000 hours ahead, so the
                       // newest time lies inside a kept subtree when a and the root are relisted.
                       fs::last_write_time(t.Path("a/deep/d1/d2/f"),
                                           fs::file_time_type::clock::now() + std::chrono::hours(1000));
                   }},
        RelistCase{"KeptFolderOwnTimeNewest", {"a", ""},
                   [](TTempTree& t) { t.File("a/n.txt", 4); },
                   TSizeMode::Apparent, nullptr,
                   [](TTempTree& t) {
                       // Done before the analysis: a/deep's own time is set 2000 hours ahead, so
                       // the newest time is the kept folder's own.
                       fs::last_write_time(t.Path("a/deep"),
                                           fs::file_time_type::clock::now() + std::chrono::hours(2000));
                   }},
        RelistCase{"KeptFolderTimeBeforeTheEpoch", {"a", "a/deep/d1"},
                   [](TTempTree& t) { t.File("a/deep/d1/n", 4); },
                   TSizeMode::Apparent, nullptr,
                   [](TTempTree& t) {
                       // The epoch on the file clock: now minus the system clock's time since its
                       // epoch.
                       const auto epoch = fs::file_time_type::clock::now() -
                                          std::chrono::duration_cast<fs::file_time_type::duration>(
                                              std::chrono::system_clock::now().time_since_epoch());
                       // a/deep goes 400 days and d2 800 days before the epoch, so kept folders
                       // carry times before it.
                       fs::last_write_time(t.Path("a/deep"), epoch - std::chrono::hours(24 * 400));
                       fs::last_write_time(t.Path("a/deep/d1/d2"), epoch - std::chrono::hours(24 * 800));
                   }},
        RelistCase{"KeptSubtreeInDiskUsage", {"", "a", "b", "b/sub"},
                   [](TTempTree& t) { t.File("b/sub/more", 9000).File("new/f", 5); }, TSizeMode::DiskUsage}};
    return cases;
}

std::string RelistCaseName(const ::testing::TestParamInfo<RelistCase>& info)
{
    // gtest uses this as the test's name suffix, so case names must stay unique and made of
    // letters, digits and underscores.
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, Relist, ::testing::ValuesIn(RelistCases()), RelistCaseName);

// A folder that is gone is left out by building the tree anew.
std::vector<RefreshCase> CasesInPlace()
{
    std::vector<RefreshCase> cases = Cases();
    // Matched by name, so a renamed case would be let into the in-place suite.
    std::erase_if(cases, [](const RefreshCase& c) { return std::string(c.name) == "Vanished"; });
    return cases;
}

std::string CaseName(const ::testing::TestParamInfo<RefreshCase>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, Refresh, ::testing::ValuesIn(Cases()), CaseName);
// The in-place suite runs every case but Vanished, since it analyses the folder's path after the
// change.
INSTANTIATE_TEST_SUITE_P(Cases, RefreshInPlace, ::testing::ValuesIn(CasesInPlace()), CaseName);

// A sum that saturated is exact again once the bytes that made it leave.
TEST(RefreshedTree, SaturatedSumsAreRolledUpAnew)
{
    // A top with a file SaturatedBytes - 5 bytes long and folder f holding x; with x at 10 the
    // top's total passes the saturation point.
    auto build = [](TNodeStore& s, std::uint64_t inFolder) {
        const NodeId root = s.Add(NoNode, "/r", 0, true);
        s.Add(root, "huge", SaturatedBytes - 5, false);
        const NodeId f = s.Add(root, "f", 0, true);
        s.Add(f, "x", inFolder, false);
        return f;
    };
    TNodeStore old;
    const NodeId f = build(old, 10);
    ASSERT_TRUE(old.BytesSaturated(old.FirstTopLevel()));
    TNodeStore fresh;
    // The fresh scan of f finds x at 3 bytes.
    fresh.Add(fresh.Add(NoNode, "/r/f", 0, true), "x", 3, false);
    TNodeStore result;
    const TRefreshedTree refreshed(old, f, &fresh, result);
    TNodeStore expected;
    build(expected, 3);
    EXPECT_EQ(StoreText(result, TTextOrder::ById), StoreText(expected, TTextOrder::ById));
    // Rolled up anew: SaturatedBytes - 5 + 3 = SaturatedBytes - 2, exact and below saturation.
    EXPECT_EQ(result.Bytes(0), SaturatedBytes - 2);
    // f is the refreshed folder and keeps its id.
    EXPECT_EQ(refreshed.Find(f), f);
}

// Files of 0 bytes that hold content (sparse files, counted by their
// blocks) stay non-empty, in the old tree and in the fresh scan alike, as do
// further names of a file counted elsewhere keep that mark.
TEST(RefreshedTree, KeepsEachFilesKind)
{
    // The extra flags mark the file kinds; the same build gives the old tree and the expected
    // result.
    auto build = [](TNodeStore& s) {
        const NodeId root = s.Add(NoNode, "/r", 0, true);
        const NodeId kept = s.Add(root, "kept", 0, true);
        const NodeId f = s.Add(root, "f", 0, true);
        s.Add(kept, "sparse", 0, false, false, false);
        s.Add(kept, "link", 0, false, true, true);
        s.Add(f, "fresh-sparse", 0, false, false, false);
        s.Add(f, "zero", 0, false, true, false);
        return f;
    };
    TNodeStore old;
    const NodeId f = build(old);
    TNodeStore fresh;
    // The fresh scan repeats f's two files with the same flags.
    const NodeId top = fresh.Add(NoNode, "/r/f", 0, true);
    fresh.Add(top, "fresh-sparse", 0, false, false, false);
    fresh.Add(top, "zero", 0, false, true, false);
    TNodeStore result;
    const TRefreshedTree refreshed(old, f, &fresh, result);
    TNodeStore expected;
    build(expected);
    EXPECT_EQ(StoreText(result, TTextOrder::ById), StoreText(expected, TTextOrder::ById));
    // The top holds content through the sparse files, although every file has 0 bytes.
    EXPECT_TRUE(result.HoldsContent(result.FirstTopLevel()));
    // Of the four zero-byte files the two sparse ones do not count, which leaves 2.
    EXPECT_EQ(result.EmptyNodes(result.FirstTopLevel()), 2u);
}

TEST(RefreshedTree, RefusesWhatIsNoFolderOrTheRootLeftOut)
{
    TNodeStore old;
    const NodeId root = old.Add(NoNode, "/r", 0, true);
    const NodeId file = old.Add(root, "x", 1, false);
    TNodeStore fresh;
    fresh.Add(NoNode, "/r", 0, true);
    TNodeStore result;
    // A file cannot be refreshed as a folder.
    EXPECT_THROW(TRefreshedTree(old, file, &fresh, result), std::invalid_argument);
    // The top cannot be left out by passing no fresh store.
    EXPECT_THROW(TRefreshedTree(old, root, nullptr, result), std::invalid_argument);
    // NoNode names no record at all.
    EXPECT_THROW(TRefreshedTree(old, NoNode, &fresh, result), std::invalid_argument);
}

}  // namespace
}  // namespace kelvast
