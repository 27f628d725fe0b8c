#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/EntryAccess.h"
#include "analysis/Refresh.h"
#include "analysis/Scan.h"
#include "../common/ScanOptions.h"
#include "../common/StoreCheck.h"
#include "../common/TempTree.h"

namespace kelvast {
namespace {

using test::TTempTree;

class TQuietObserver : public TScanObserver {
public:
    void AnalysisProgress(const std::string&, const std::optional<TScanCounts>&) override {}
    bool Stopped() const override { return false; }
    void CouldNotRead(NodeId entry, int error) override
    {
        if (entry == 0)
            folderError = error;
    }
    int folderError = 0;
};

// Everything a record shows and keeps, one line per record in id order.
std::string Records(const TNodeStore& s)
{
    std::ostringstream out;
    for (NodeId id = 0; id < s.Count(); ++id)
        out << id << ' ' << test::Printable(s.Path(id)) << " parent " << s.Parent(id) << (s.IsFolder(id) ? " folder" : " file")
            << " nodes " << s.Nodes(id) << " bytes " << s.Bytes(id) << " empty " << s.EmptyNodes(id) << " own "
            << s.OwnBytes(id) << " content " << s.HoldsContent(id) << " elsewhere " << s.CountedElsewhere(id)
            << " entered " << static_cast<int>(s.NotEntered(id)) << '\n';
    return out.str();
}

NodeId NodeAt(const TNodeStore& s, const std::string& relative)
{
    NodeId n = s.FirstTopLevel();
    std::size_t at = 0;
    while (n != NoNode && at < relative.size()) {
        const std::size_t slash = relative.find('/', at);
        const std::string name = relative.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        NodeId c = s.FirstChild(n);
        while (c != NoNode && s.Name(c) != name)
            c = s.NextSibling(c);
        n = c;
        at = slash == std::string::npos ? relative.size() : slash + 1;
    }
    return n;
}

void Base(TTempTree& t)
{
    t.File("a/x.txt", 100).File("a/y.txt", 0).File("a/deep/d1/d2/f", 10).Folder("a/deep/d1/e");
    t.File("b/big.bin", 5000).File("b/sub/s.txt", 7).Folder("c").File("top.txt", 3);
}

struct RefreshCase {
    const char* name;
    std::string folder;  // below the root; "" is the root
    std::function<void(TTempTree&)> change;
    TSizeMode mode = TSizeMode::Apparent;
};

TScanOptions OptionsOf(const RefreshCase& c)
{
    TScanOptions options = test::ScanOptions();
    options.listing.sizeMode = c.mode;
    return options;
}

// The base tree made in `t` and analysed into `tree`; the case's folder.
NodeId AnalyseBase(TTempTree& t, TNodeStore& tree, const RefreshCase& c, TScanObserver& observer)
{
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
    ASSERT_EQ(tree.Path(folder), c.folder.empty() ? t.Root() : t.Path(c.folder));
    TAnalysedFolder analysed;
    ASSERT_TRUE(analysed.Open(t.Root()));

    c.change(t);
    const std::vector<std::string> names = NamesBelowTop(tree, folder);
    const TReachedFolder way = analysed.Reach(names, options.walk);
    const bool vanished = way.problem == TWayProblem::Gone && way.depth == names.size();
    EXPECT_EQ(vanished, !std::filesystem::exists(tree.Path(folder)));
    ASSERT_TRUE(vanished || way.problem == TWayProblem::None) << static_cast<int>(way.problem);
    TNodeStore fresh;
    TQuietObserver freshObserver;
    TScanOptions freshOptions = options;
    freshOptions.rootDescriptor = way.folder.Get();
    RunAnalysis(fresh, tree.Path(folder), freshObserver, freshOptions);
    EXPECT_EQ(freshObserver.folderError, 0);
    TNodeStore refreshedStore;
    const TRefreshedTree refreshed(tree, folder, vanished ? nullptr : &fresh, refreshedStore);

    TNodeStore expected;
    RunAnalysis(expected, t.Root(), observer, options);
    EXPECT_EQ(Records(refreshedStore), Records(expected));
    EXPECT_EQ(test::CheckFigures(refreshedStore), "");
    for (NodeId id = 0; id < tree.Count(); ++id) {
        const std::string path = tree.Path(id);
        const NodeId found = refreshed.Find(id);
        if (std::filesystem::exists(std::filesystem::symlink_status(path)))
            EXPECT_EQ(found != NoNode ? refreshedStore.Path(found) : "(gone)", path);
        else
            EXPECT_EQ(found, NoNode) << path;
    }
}

// Everything a walk from the top shows, one line per node in tree order:
// what a tree with records no folder leads to must show like a fresh one.
std::string Walked(const TNodeStore& s)
{
    std::ostringstream out;
    std::vector<NodeId> pending{s.FirstTopLevel()};
    while (!pending.empty()) {
        const NodeId id = pending.back();
        pending.pop_back();
        out << test::Printable(s.Path(id)) << " row " << s.RowOf(id) << (s.IsFolder(id) ? " folder" : " file")
            << " nodes " << s.Nodes(id) << " bytes " << s.Bytes(id) << " empty " << s.EmptyNodes(id) << " own "
            << s.OwnBytes(id) << " content " << s.HoldsContent(id) << " elsewhere " << s.CountedElsewhere(id)
            << " entered " << static_cast<int>(s.NotEntered(id)) << " children " << s.ChildCount(id) << '\n';
        std::vector<NodeId> children;
        for (NodeId c = s.FirstChild(id); c != NoNode; c = s.NextSibling(c)) {
            if (s.ChildAt(id, children.size()) != c || s.Parent(c) != id)
                out << "child " << children.size() << " of " << id << " not where ChildAt and Parent say\n";
            children.push_back(c);
        }
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return out.str();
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
    for (NodeId id = 0; id < tree.Count(); ++id) {
        pathsBefore.push_back(tree.Path(id));
        NodeId n = tree.Parent(id);
        while (n != NoNode && n != folder)
            n = tree.Parent(n);
        belowFolder.push_back(n == folder);
    }
    const std::size_t countBefore = tree.Count();
    const std::uint64_t below = tree.Nodes(folder);

    c.change(t);
    TNodeStore fresh;
    RunAnalysis(fresh, tree.Path(folder), observer, options);
    const std::uint64_t generation = tree.Generation();
    ASSERT_TRUE(tree.ReplaceSubtree(folder, fresh));
    EXPECT_NE(tree.Generation(), generation);
    EXPECT_EQ(tree.DetachedCount(), below);
    EXPECT_EQ(tree.Count(), countBefore + fresh.Count() - 1);

    TNodeStore expected;
    RunAnalysis(expected, t.Root(), observer, options);
    EXPECT_EQ(Walked(tree), Walked(expected));
    for (NodeId id = 0; id < countBefore; ++id) {
        const std::string& path = pathsBefore[id];
        const NodeId found = FindAfterReplace(tree, folder, id);
        if (std::filesystem::exists(std::filesystem::symlink_status(path)))
            EXPECT_EQ(found != NoNode ? tree.Path(found) : "(gone)", path);
        else
            EXPECT_EQ(found, NoNode) << path;
        if (!belowFolder[id]) {
            EXPECT_EQ(found, id) << "kept its id: " << path;
        }
    }
}

// In place, an ancestor's emptiness turns both ways, and what cannot stay
// exact is refused with the tree unchanged.
TEST(NodeStoreReplaceSubtree, EmptinessBothWaysAndRefusals)
{
    auto build = [](TNodeStore& s, std::uint64_t fileSize) {
        const NodeId root = s.Add(NoNode, "/r", 0, true);
        const NodeId a = s.Add(root, "a", 0, true);
        const NodeId f = s.Add(a, "f", 0, true);
        s.Add(f, "x", fileSize, false);
        s.Add(root, "other", 0, false);
        return f;
    };
    for (const auto& [before, after] : {std::pair{0, 7}, std::pair{7, 0}, std::pair{7, 9}}) {
        SCOPED_TRACE(std::to_string(before) + " to " + std::to_string(after));
        TNodeStore tree;
        const NodeId f = build(tree, before);
        TNodeStore fresh;
        fresh.Add(fresh.Add(NoNode, "/r/a/f", 0, true), "x", after, false);
        ASSERT_TRUE(tree.ReplaceSubtree(f, fresh));
        TNodeStore expected;
        build(expected, after);
        EXPECT_EQ(Walked(tree), Walked(expected));
    }
    TNodeStore tree;
    const NodeId root = tree.Add(NoNode, "/r", 0, true);
    tree.Add(root, "huge", SaturatedBytes - 5, false);
    const NodeId f = tree.Add(root, "f", 0, true);
    tree.Add(f, "x", 3, false);
    TNodeStore fresh;
    fresh.Add(fresh.Add(NoNode, "/r/f", 0, true), "x", 10, false);
    const std::string before = Walked(tree);
    EXPECT_FALSE(tree.ReplaceSubtree(f, fresh)) << "the root's sum would saturate";
    EXPECT_EQ(Walked(tree), before);
    EXPECT_EQ(tree.DetachedCount(), 0u);
    EXPECT_THROW(static_cast<void>(tree.ReplaceSubtree(f + 1, fresh)), std::invalid_argument) << "a file";
    TNodeStore two;
    two.Add(NoNode, "/x", 0, true);
    two.Add(NoNode, "/y", 0, true);
    EXPECT_THROW(static_cast<void>(tree.ReplaceSubtree(f, two)), std::invalid_argument);
}

namespace fs = std::filesystem;

const std::vector<RefreshCase>& Cases()
{
    static const std::vector<RefreshCase> cases{
        RefreshCase{"LeafGrows", "b/sub",
                    [](TTempTree& t) { t.File("b/sub/s.txt", 900).File("b/sub/n1", 1).File("b/sub/n0", 0); }},
        RefreshCase{"FilesAndFoldersComeAndGo", "a",
                    [](TTempTree& t) {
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
                        for (int i = 0; i < 300; ++i)
                            t.File("b/sub/many-" + std::to_string(i) + "-with-a-longer-name", 5000);
                    },
                    TSizeMode::DiskUsage},
        RefreshCase{"Vanished", "b/sub", [](TTempTree& t) { fs::remove_all(t.Path("b/sub")); }},
        RefreshCase{"Unchanged", "a", [](TTempTree&) {}}};
    return cases;
}

// A folder that is gone is left out by building the tree anew.
std::vector<RefreshCase> CasesInPlace()
{
    std::vector<RefreshCase> cases = Cases();
    std::erase_if(cases, [](const RefreshCase& c) { return std::string(c.name) == "Vanished"; });
    return cases;
}

std::string CaseName(const ::testing::TestParamInfo<RefreshCase>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, Refresh, ::testing::ValuesIn(Cases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Cases, RefreshInPlace, ::testing::ValuesIn(CasesInPlace()), CaseName);

// A sum that saturated is exact again once the bytes that made it leave.
TEST(RefreshedTree, SaturatedSumsAreRolledUpAnew)
{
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
    fresh.Add(fresh.Add(NoNode, "/r/f", 0, true), "x", 3, false);
    TNodeStore result;
    const TRefreshedTree refreshed(old, f, &fresh, result);
    TNodeStore expected;
    build(expected, 3);
    EXPECT_EQ(Records(result), Records(expected));
    EXPECT_EQ(result.Bytes(0), SaturatedBytes - 2);
    EXPECT_EQ(refreshed.Find(f), f);
}

TEST(RefreshedTree, RefusesWhatIsNoFolderOrTheRootLeftOut)
{
    TNodeStore old;
    const NodeId root = old.Add(NoNode, "/r", 0, true);
    const NodeId file = old.Add(root, "x", 1, false);
    TNodeStore fresh;
    fresh.Add(NoNode, "/r", 0, true);
    TNodeStore result;
    EXPECT_THROW(TRefreshedTree(old, file, &fresh, result), std::invalid_argument);
    EXPECT_THROW(TRefreshedTree(old, root, nullptr, result), std::invalid_argument);
    EXPECT_THROW(TRefreshedTree(old, NoNode, &fresh, result), std::invalid_argument);
}

// Appended unsummed and rolled up at once, a store has the figures of the
// same records added one by one, saturated and empty ones included.
TEST(NodeStoreRollUpAll, GivesTheFiguresOfAdd)
{
    struct Record {
        NodeId parent;
        const char* name;
        std::uint64_t size;
        bool folder, empty, elsewhere;
    };
    const std::vector<Record> records{
        {NoNode, "/r", 4, true, false, false}, {0, "a", 0, true, false, false},   {0, "b", 8, true, false, false},
        {0, "huge", SaturatedBytes - 1, false, false, false}, {0, "zero", 0, false, true, false},
        {1, "c", 0, true, false, false},       {1, "x", 5, false, false, false},   {2, "sparse", 0, false, false, false},
        {2, "link", 0, false, true, true},     {5, "d", 0, true, false, false},    {5, "e", 3, false, true, false}};
    TNodeStore added;
    TNodeStore summed;
    for (const Record& r : records) {
        added.Add(r.parent, r.name, r.size, r.folder, r.empty, r.elsewhere);
        summed.AppendUnsummed(r.parent, r.name, r.size, r.folder, r.empty, r.elsewhere);
    }
    summed.RollUpAll();
    EXPECT_EQ(Records(summed), Records(added));
    EXPECT_EQ(test::CheckFigures(summed), "");
    EXPECT_TRUE(summed.BytesSaturated(0));
    EXPECT_THROW(summed.AppendUnsummed(NoNode, "/again", 0, true, false, false), std::invalid_argument);
}

// The tree the window keeps: Swap leaves each store where it is with the
// other's records, and ids of before are of another generation.
TEST(NodeStoreSwap, ExchangesRecordsAndStartsNewGenerations)
{
    TNodeStore a;
    TNodeStore b;
    a.Add(a.Add(NoNode, "/a", 0, true), "one", 1, false);
    const NodeId broot = b.Add(NoNode, "/b", 0, true);
    b.Add(broot, "two", 2, false);
    b.Add(broot, "three", 3, false);
    b.SetNotEntered(broot, TNotEntered::OtherFileSystem);
    const std::string before = Records(b);
    const std::uint64_t ga = a.Generation();
    const std::uint64_t gb = b.Generation();
    a.Swap(b);
    EXPECT_EQ(Records(a), before);
    EXPECT_EQ(b.Count(), 2u);
    EXPECT_EQ(b.Name(1), "one");
    EXPECT_NE(a.Generation(), ga);
    EXPECT_NE(b.Generation(), gb);
    // Both go on growing as before.
    a.Add(0, "four", 4, false);
    EXPECT_EQ(a.Bytes(0), 9u);
    EXPECT_EQ(test::CheckFigures(a), "");
}

}  // namespace
}  // namespace kelvast
