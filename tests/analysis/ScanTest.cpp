#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "analysis/NodeStore.h"
#include "analysis/ReadAhead.h"
#include "analysis/Scan.h"
#include "ScanOptions.h"
#include "StoreCheck.h"
#include "TempTree.h"

namespace kelvast {
namespace {

using test::CheckFigures;
using test::ScanOptions;
using test::Snapshot;
using test::TTempTree;

// Records what the scan drives; a test decides what a progress point does.
class TRecordingObserver : public TScanObserver {
public:
    std::vector<std::string> events;
    std::function<void(int point)> onPoint;
    bool stopped = false;
    std::vector<std::pair<NodeId, int>> unread;  // as the scan said, in its order

    void AnalysisProgress(const std::string& folder, const std::optional<TScanCounts>& counts) override
    {
        const TStatusText text = AnalysisStatusText(folder, counts);
        events.push_back("text: " + text.before + text.path + text.after);
    }
    void TreeClearing() override { events.push_back("clearing"); }
    void TreeCleared() override { events.push_back("cleared"); }
    void ProgressPoint() override
    {
        events.push_back("point");
        ++points_;
        if (onPoint)
            onPoint(points_);
    }
    bool Stopped() const override { return stopped; }
    void CouldNotRead(NodeId entry, int error) override { unread.emplace_back(entry, error); }

private:
    int points_ = 0;
};

// One record a scan should create, in the order it should create them.
struct TExpected {
    std::string path;
    bool isFolder;
    std::uint64_t size;
    int parent;  // index in the expected order; -1 for the root
};

// The breadth-first order worked out with readdir and lstat: the root, then
// for each folder in turn its subfolders, then its other entries, each group
// in the order the folder lists them.
std::vector<TExpected> ExpectedScanOrder(const std::string& root)
{
    std::vector<TExpected> order{{root, true, 0, -1}};
    for (std::size_t next = 0; next < order.size(); ++next) {
        if (!order[next].isFolder)
            continue;
        const std::string folder = order[next].path;
        std::vector<TExpected> folders, files;
        if (DIR* dir = ::opendir(folder.c_str())) {
            while (const dirent* e = ::readdir(dir)) {
                if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
                    continue;
                const std::string path = JoinPath(folder, e->d_name);
                struct stat st;
                if (::lstat(path.c_str(), &st) != 0)
                    throw std::runtime_error("lstat " + path);
                if (S_ISDIR(st.st_mode))
                    folders.push_back({path, true, 0, static_cast<int>(next)});
                else
                    files.push_back({path, false, static_cast<std::uint64_t>(st.st_size), static_cast<int>(next)});
            }
            ::closedir(dir);
        }
        order.insert(order.end(), folders.begin(), folders.end());
        order.insert(order.end(), files.begin(), files.end());
    }
    return order;
}

// Records found once the first `processed` records were taken from the queue.
std::int64_t FoundAfter(const std::vector<TExpected>& order, std::int64_t processed)
{
    std::int64_t found = 1;
    for (const TExpected& e : order)
        found += e.parent >= 0 && e.parent < processed;
    return found;
}

void ExpectOrder(const TNodeStore& store, const std::vector<TExpected>& expected)
{
    ASSERT_EQ(store.Count(), expected.size());
    for (NodeId id = 0; id < store.Count(); ++id) {
        const TExpected& e = expected[id];
        ASSERT_EQ(store.Path(id), e.path) << "record " << id;
        EXPECT_EQ(store.IsFolder(id), e.isFolder) << e.path;
        EXPECT_EQ(store.Parent(id), e.parent < 0 ? NoNode : static_cast<NodeId>(e.parent)) << e.path;
        if (!e.isFolder) {
            EXPECT_EQ(store.Bytes(id), e.size) << e.path;
        }
    }
}

std::set<std::string> RelativePaths(const TNodeStore& store, const std::string& root)
{
    std::set<std::string> paths;
    for (NodeId id = 1; id < store.Count(); ++id)
        paths.insert(store.Path(id).substr(root.size() + 1));
    return paths;
}

// Folders and files in several levels, created in an order unlike the one
// they are listed in, with hidden entries, links and a pipe.
void MakeMixedTree(TTempTree& t)
{
    t.File("top.txt", 120).Folder("empty").File("zero", 0);
    for (int i = 0; i < 12; ++i) {
        const std::string d = "d" + std::to_string(i);
        t.File(d + "/f" + std::to_string(i), 10 * i).Folder(d + "/sub").File(d + "/sub/inner", i);
        if (i % 3 == 0)
            t.File(d + "/.hidden", 7).Folder(d + "/.hiddenfolder").File(d + "/.hiddenfolder/x", 1);
        t.File("file" + std::to_string(i), i * 1000);
    }
    t.Link("link-to-d1", "d1").Link("d2/dangling", "no such entry").Fifo("d3/pipe");
}

// Many folders at every level, so that folders are opened again below
// ancestors whose descriptors are no longer held.
void MakeWideTree(TTempTree& t)
{
    for (int i = 0; i < 300; ++i) {
        const std::string d = "w" + std::to_string(i);
        t.File(d + "/a/f", i % 7).File(d + "/b/g", 1);
    }
}

// More folders with subfolders at each level than the scan keeps open, so
// that folders are opened along a path of several names below the nearest
// ancestor still open.
void MakeChainsTree(TTempTree& t)
{
    for (int i = 0; i < 1100; ++i)
        t.File("c" + std::to_string(i) + "/a/f", 1);
}

// One folder below the root for each count, holding that many files.
void MakeFlatTree(TTempTree& t, const std::vector<int>& filesPerFolder)
{
    for (std::size_t d = 0; d < filesPerFolder.size(); ++d) {
        const std::string folder = "folder" + std::to_string(d);
        t.Folder(folder);
        for (int f = 0; f < filesPerFolder[d]; ++f)
            t.File(folder + "/file" + std::to_string(f), f % 3);
    }
}

class Scan : public ::testing::TestWithParam<unsigned> {
protected:
    TScanOptions Options() const { return ScanOptions(nullptr, GetParam()); }
    void ScanInto(TNodeStore& store, const std::string& root)
    {
        TRecordingObserver observer;
        RunAnalysis(store, root, observer, Options());
    }
};

TEST_P(Scan, CreatesRecordsBreadthFirstWithSubfoldersBeforeFiles)
{
    for (auto make : {MakeMixedTree, MakeWideTree, MakeChainsTree}) {
        TTempTree t;
        make(t);
        TNodeStore store;
        ScanInto(store, t.Root());
        const auto expected = ExpectedScanOrder(t.Root());
        ExpectOrder(store, expected);
        EXPECT_EQ(store.Count(), store.Nodes(0) + 1);
        EXPECT_EQ(store.Name(0), t.Root());
        EXPECT_EQ(CheckFigures(store), "");
    }
}

TEST_P(Scan, FindsHiddenEntriesButNeverDotAndDotDot)
{
    TTempTree t;
    t.File(".h", 1).File("..h", 2).File("...", 3).File(".d/.x", 4).Folder(".d/..y").File("plain", 5);
    TNodeStore store;
    ScanInto(store, t.Root());
    const std::set<std::string> expected{".h", "..h", "...", ".d", ".d/.x", ".d/..y", "plain"};
    EXPECT_EQ(RelativePaths(store, t.Root()), expected);
    for (NodeId id = 0; id < store.Count(); ++id) {
        EXPECT_NE(store.Name(id), ".");
        EXPECT_NE(store.Name(id), "..");
    }
    EXPECT_EQ(store.Bytes(0), 15);
    EXPECT_EQ(store.EmptyNodes(0), 1);  // .d/..y
}

// Every name length the system allows, long ones before short ones so that
// the listing buffer holds old bytes after each name, as files and folders.
TEST_P(Scan, NamesOfEveryLengthAreKeptExactly)
{
    TTempTree t;
    std::set<std::string> expected;
    for (int length = 255; length >= 1; --length) {
        std::string name(static_cast<std::size_t>(length), static_cast<char>('a' + length % 26));
        name[0] = 'f';
        t.File(name, length);
        expected.insert(name);
        if (length % 7 == 0) {
            name[0] = 'd';
            t.Folder(name);
            expected.insert(name);
        }
    }
    TNodeStore store;
    ScanInto(store, t.Root());
    EXPECT_EQ(RelativePaths(store, t.Root()), expected);
    for (NodeId id = 1; id < store.Count(); ++id) {
        if (!store.IsFolder(id)) {
            EXPECT_EQ(store.Bytes(id), store.Name(id).size()) << store.Name(id);
        }
    }
}

TEST_P(Scan, SymbolicLinksAreFilesOfTheirOwnSize)
{
    TTempTree t;
    t.File("real/inside", 100).File("real/deeper/more", 50);
    t.Link("to-folder", "real").Link("loop-here", ".").Link("loop-up", "..").Link("absolute", t.Root());
    t.Link("dangling", "nothing-here");
    TNodeStore store;
    ScanInto(store, t.Root());

    const std::map<std::string, std::uint64_t> links{{"to-folder", 4},
                                              {"loop-here", 1},
                                              {"loop-up", 2},
                                              {"absolute", t.Root().size()},
                                              {"dangling", 12}};
    std::size_t seen = 0;
    for (NodeId c = store.FirstChild(0); c != NoNode; c = store.NextSibling(c)) {
        const auto it = links.find(std::string(store.Name(c)));
        if (it == links.end())
            continue;
        ++seen;
        SCOPED_TRACE(it->first);
        EXPECT_FALSE(store.IsFolder(c));
        EXPECT_EQ(store.FirstChild(c), NoNode);
        EXPECT_EQ(store.Bytes(c), it->second);
    }
    EXPECT_EQ(seen, links.size());
    // The root, 5 links, real, real/inside, real/deeper, real/deeper/more.
    EXPECT_EQ(store.Count(), 10u);
    EXPECT_EQ(store.Bytes(0), 150 + 4 + 1 + 2 + t.Root().size() + 12);
    EXPECT_EQ(CheckFigures(store), "");
}

TEST_P(Scan, RootThatIsALinkToAFolderIsFollowed)
{
    TTempTree t;
    t.File("target/a", 3).File("target/b/c", 4).Link("root-link", "target");
    TNodeStore store;
    const std::string root = t.Path("root-link");
    ScanInto(store, root);
    EXPECT_EQ(RelativePaths(store, root), (std::set<std::string>{"a", "b", "b/c"}));
    EXPECT_EQ(store.Bytes(0), 7);
}

TEST_P(Scan, RootWithTrailingSeparatorJoinsWithOne)
{
    TTempTree t;
    t.File("a/b", 1);
    TNodeStore store;
    const std::string root = t.Root() + "/";
    ScanInto(store, root);
    ASSERT_EQ(store.Count(), 3u);
    EXPECT_EQ(store.Name(0), root);
    EXPECT_EQ(store.Path(0), root);
    EXPECT_EQ(store.Path(1), t.Root() + "/a");
    EXPECT_EQ(store.Path(2), t.Root() + "/a/b");
}

TEST_P(Scan, FoldersDeeperThanThePathLimitAreAnalysed)
{
    TTempTree t;
    const int depth = 200;
    const std::string segment(30, 's');
    t.DeepChain("deep", depth, segment, 12345);
    TNodeStore store;
    ScanInto(store, t.Root());
    ASSERT_EQ(store.Count(), static_cast<std::size_t>(depth) + 3);  // root, deep, the chain, leaf
    const NodeId leaf = static_cast<NodeId>(store.Count() - 1);
    EXPECT_EQ(store.Name(leaf), "leaf");
    EXPECT_EQ(test::Depth(store, leaf), static_cast<std::size_t>(depth) + 2);
    EXPECT_GT(store.Path(leaf).size(), 4096u);
    EXPECT_EQ(store.Bytes(0), 12345);
    EXPECT_EQ(CheckFigures(store), "");
}

// A path pattern leaves out entries at its own depth only, and folders far
// below that depth are listed without their paths being built.
TEST_P(Scan, PathPatternsMatchAtTheirDepthInDeepTrees)
{
    TTempTree t;
    t.File("x.o", 1).File("a/x.o", 2).File("a/b/x.o", 4).File("c/x.o", 8);
    t.DeepChain("a/deep", 2000, "a", 16);
    TNodeStore store;
    TRecordingObserver observer;
    TScanOptions options = Options();
    options.listing.exclusions.Add("a/*.o");
    options.listing.exclusions.Add("/a/deep/a/a/leaf");
    RunAnalysis(store, t.Root(), observer, options);
    // Left out: a/x.o, and the leaf at the pattern's depth would be, but the
    // chain's leaf lies 2,000 folders down.
    EXPECT_EQ(store.Bytes(0), 1u + 4 + 8 + 16);
    // root, x.o, a, c, a/b, a/deep, c/x.o, a/b/x.o, the chain, its leaf
    EXPECT_EQ(store.Count(), 9u + 2000);
    EXPECT_EQ(CheckFigures(store), "");

    TTempTree shallow;
    shallow.DeepChain("a/deep", 2, "a", 16);
    TNodeStore small;
    RunAnalysis(small, shallow.Root(), observer, options);
    EXPECT_EQ(small.Bytes(0), 0u);
}

TEST_P(Scan, PipesAndEmptyFoldersAreEmptyRecords)
{
    TTempTree t;
    t.Fifo("pipe").Folder("nothing").Folder("only-empties/a").File("only-empties/z", 0).File("data", 9);
    TNodeStore store;
    ScanInto(store, t.Root());
    // pipe, nothing, only-empties, only-empties/a, only-empties/z are empty.
    EXPECT_EQ(store.Nodes(0), 6);
    EXPECT_EQ(store.EmptyNodes(0), 5);
    EXPECT_EQ(store.Bytes(0), 9);
    EXPECT_EQ(CheckFigures(store), "");
}

// What a scan running as another user saw, one record a line.
struct TUnprivilegedResult {
    bool skipped = false;
    std::string why;
    std::vector<std::string> lines;
};

TUnprivilegedResult ScanAsNobody(const std::string& root, unsigned workers, const std::string& mustBeDenied)
{
    TUnprivilegedResult result;
    const auto scan = [&](std::FILE* out) {
        TNodeStore store;
        TRecordingObserver observer;
        RunAnalysis(store, root, observer, ScanOptions(nullptr, workers));
        for (NodeId id = 0; id < store.Count(); ++id)
            std::fprintf(out, "%s %d %llu %zu\n", store.Path(id).c_str(), store.IsFolder(id) ? 1 : 0,
                         static_cast<unsigned long long>(store.Bytes(id)), store.ChildCount(id));
        for (const auto& [id, error] : observer.unread)
            std::fprintf(out, "unread %s %s\n", store.Path(id).c_str(), std::strerror(error));
        std::fprintf(out, "check %s\n", CheckFigures(store).empty() ? "ok" : "failed");
    };
    std::FILE* capture = std::tmpfile();
    if (::geteuid() != 0) {
        if (::access(mustBeDenied.c_str(), R_OK) == 0)
            return {true, "this user can read a folder with mode 0000", {}};
        scan(capture);
    } else {
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(77);
            if (::access(mustBeDenied.c_str(), R_OK) == 0 || ::access(root.c_str(), R_OK | X_OK) != 0)
                ::_exit(78);
            try {
                scan(capture);
                std::fflush(capture);
            } catch (...) {
                ::_exit(3);
            }
            ::_exit(0);
        }
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
            return {true, "could not run the scan in a child process", {}};
        if (WEXITSTATUS(status) == 77 || WEXITSTATUS(status) == 78)
            return {true, "could not become an unprivileged user who may read the tree but not the locked folder", {}};
        if (WEXITSTATUS(status) != 0)
            return {false, "the scan failed with status " + std::to_string(WEXITSTATUS(status)), {}};
    }
    std::rewind(capture);
    char line[8192];
    while (std::fgets(line, sizeof line, capture)) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        if (const std::size_t at = text.find(root); at != std::string::npos)
            text.replace(at, root.size(), "<root>");
        result.lines.push_back(text);
    }
    std::fclose(capture);
    return result;
}

TEST_P(Scan, FolderThatCannotBeReadHasNoChildren)
{
    TTempTree t;
    t.File("open/seen", 3).File("locked/unseen", 5).Folder("locked/sub").File("nolist/x", 8);
    t.Mode("locked", 0).Mode("nolist", 0311).Mode("", 0755);
    const auto result = ScanAsNobody(t.Root(), GetParam(), t.Path("locked"));
    if (result.skipped)
        GTEST_SKIP() << result.why;
    ASSERT_EQ(result.why, "");

    // Folders in listing order first, so compare as a set, then the rest;
    // the observer hears of each folder that could not be read.
    ASSERT_EQ(result.lines.size(), 8u);
    EXPECT_EQ(result.lines[0], "<root> 1 3 3");
    EXPECT_EQ(std::set<std::string>(result.lines.begin() + 1, result.lines.begin() + 4),
              (std::set<std::string>{"<root>/locked 1 0 0", "<root>/nolist 1 0 0", "<root>/open 1 3 1"}));
    EXPECT_EQ(result.lines[4], "<root>/open/seen 0 3 0");
    EXPECT_EQ(std::set<std::string>(result.lines.begin() + 5, result.lines.begin() + 7),
              (std::set<std::string>{"unread <root>/locked " + std::string(std::strerror(EACCES)),
                                     "unread <root>/nolist " + std::string(std::strerror(EACCES))}));
    EXPECT_EQ(result.lines[7], "check ok");
}

// Files in a folder its user may list but not search cannot be read: in a
// folder big enough that its sizes are read in pieces on several threads
// while it is still being listed, each of them is a record of 0 bytes, and
// the scan hears of each in record order, beside a folder read in full at
// the same time.
TEST_P(Scan, BigFolderWhoseFilesCannotBeReadHasEachOneUnread)
{
    constexpr int FilesEach = 9000;  // several listing buffers, many pieces
    TTempTree t;
    for (int i = 0; i < FilesEach; ++i) {
        t.File("open/f" + std::to_string(i), i % 7);
        t.File("open/searchless/g" + std::to_string(i), i % 5 + 1);
    }
    t.Folder("denied");
    t.Mode("denied", 0).Mode("open/searchless", 0644).Mode("", 0755);
    const std::vector<TExpected> order = ExpectedScanOrder(t.Root());
    const auto result = ScanAsNobody(t.Root(), GetParam(), t.Path("denied"));
    if (result.skipped)
        GTEST_SKIP() << result.why;
    ASSERT_EQ(result.why, "");

    const std::string searchless = t.Path("open/searchless");
    const auto shown = [&](const std::string& path) { return "<root>" + path.substr(t.Root().size()); };
    std::vector<std::string> expectedUnread;
    std::size_t unreadFiles = 0;
    for (const TExpected& e : order) {
        if (e.path == t.Path("denied"))
            expectedUnread.push_back("unread " + shown(e.path) + " " + std::strerror(EACCES));
    }
    for (const TExpected& e : order)
        if (!e.isFolder && e.path.starts_with(searchless + "/")) {
            expectedUnread.push_back("unread " + shown(e.path) + " " + std::strerror(EACCES));
            ++unreadFiles;
        }
    ASSERT_EQ(unreadFiles, std::size_t{FilesEach});
    ASSERT_EQ(result.lines.size(), order.size() + expectedUnread.size() + 1);
    for (std::size_t i = 0; i < order.size(); ++i) {
        const TExpected& e = order[i];
        const bool unreadable = e.path.starts_with(searchless + "/");
        const std::string prefix = shown(e.path) + " " + (e.isFolder ? "1 " : "0 ");
        ASSERT_TRUE(result.lines[i].starts_with(prefix)) << result.lines[i] << " for " << prefix;
        if (!e.isFolder) {
            ASSERT_EQ(result.lines[i], prefix + std::to_string(unreadable ? 0 : e.size) + " 0");
        }
    }
    // The denied folder is taken before the searchless one, a level higher.
    const std::vector<std::string> unread(result.lines.begin() + static_cast<std::ptrdiff_t>(order.size()),
                                          result.lines.end() - 1);
    EXPECT_EQ(unread, expectedUnread);
    EXPECT_EQ(result.lines.back(), "check ok");
}

TEST_P(Scan, ProgressFallsOnEveryThousandProcessedRecords)
{
    struct Case {
        std::vector<int> filesPerFolder;
        std::vector<std::int64_t> points;  // processed count at each progress point
    };
    const Case cases[] = {
        {{0}, {}},                                // a root and one empty folder
        {{498, 498}, {}},                         // 999 records
        {{499, 498}, {1000}},                     // 1000 records
        {{999, 1}, {1000}},                       // 1003 records
        {{1000, 999}, {1000, 2000}},              // 2002 records
        {std::vector<int>(35, 99), {1000, 2000, 3000}},  // 3501 records
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        TTempTree t;
        MakeFlatTree(t, c.filesPerFolder);
        const auto order = ExpectedScanOrder(t.Root());

        TNodeStore store;
        TRecordingObserver observer;
        RunAnalysis(store, t.Root(), observer, Options());
        ExpectOrder(store, order);

        std::vector<std::string> expected{"text: Analyzing folder " + t.Root() + " ...", "clearing", "cleared"};
        for (const std::int64_t processed : c.points) {
            const std::int64_t found = FoundAfter(order, processed);
            EXPECT_GE(found, processed);
            expected.push_back("text: Analyzing folder " + t.Root() + " (" + std::to_string(processed) + " / " +
                               std::to_string(found) + ")...");
            expected.push_back("point");
        }
        EXPECT_EQ(observer.events, expected);
    }
}

// A tree of some 3,500 records, for three progress points.
void MakeProgressTree(TTempTree& t)
{
    MakeFlatTree(t, {40, 700, 0, 1500, 1200, 30, 25});
}

TEST_P(Scan, StoppedAtAProgressPointKeepsWhatWasFound)
{
    TTempTree t;
    MakeProgressTree(t);
    const auto order = ExpectedScanOrder(t.Root());
    for (const int stopAt : {1, 2, 3}) {
        SCOPED_TRACE("stopped at point " + std::to_string(stopAt));
        TNodeStore store;
        TRecordingObserver observer;
        observer.onPoint = [&](int point) { observer.stopped = point == stopAt; };
        RunAnalysis(store, t.Root(), observer, Options());

        const std::int64_t processed = 1000 * stopAt;
        ASSERT_EQ(observer.events.size(), 3u + 2 * stopAt);
        EXPECT_EQ(observer.events.back(), "point");
        EXPECT_EQ(observer.events[observer.events.size() - 2],
                  "text: Analyzing folder " + t.Root() + " (" + std::to_string(processed) + " / " +
                      std::to_string(FoundAfter(order, processed)) + ")...");
        EXPECT_EQ(store.Count(), static_cast<std::size_t>(FoundAfter(order, processed)));
        EXPECT_EQ(store.Count(), store.Nodes(0) + 1);
        EXPECT_EQ(CheckFigures(store), "");
        // What was found is the start of the full scan's order.
        for (NodeId id = 0; id < store.Count(); ++id)
            ASSERT_EQ(store.Path(id), order[id].path);
    }
}

TEST_P(Scan, ClearedAtAProgressPointEndsTheScan)
{
    TTempTree t;
    MakeProgressTree(t);
    TNodeStore store;
    TRecordingObserver observer;
    observer.onPoint = [&](int) { store.Clear(); };
    RunAnalysis(store, t.Root(), observer, Options());
    EXPECT_EQ(store.Count(), 0u);
    EXPECT_EQ(std::count(observer.events.begin(), observer.events.end(), "point"), 1);
}

TEST_P(Scan, NestedAnalysisAtAProgressPointSupersedesTheOuterOne)
{
    TTempTree outerTree, otherTree;
    MakeProgressTree(outerTree);
    MakeFlatTree(otherTree, {10, 1500, 3});
    otherTree.File("extra/deeper/x", 77).Link("link", "extra");

    for (const std::string* nested : {&otherTree.Root(), &outerTree.Root()}) {
        SCOPED_TRACE(*nested == otherTree.Root() ? "another folder" : "the same folder");
        TNodeStore alone;
        TRecordingObserver aloneObserver;
        RunAnalysis(alone, *nested, aloneObserver, Options());

        TNodeStore store;
        const auto generation = store.Generation();
        TRecordingObserver outer, inner;
        outer.onPoint = [&](int) { RunAnalysis(store, *nested, inner, Options()); };
        RunAnalysis(store, outerTree.Root(), outer, Options());

        EXPECT_EQ(std::count(outer.events.begin(), outer.events.end(), "point"), 1);
        EXPECT_EQ(inner.events, aloneObserver.events);
        EXPECT_EQ(store.Generation(), generation + 2);
        EXPECT_EQ(Snapshot(store), Snapshot(alone));
        EXPECT_EQ(CheckFigures(store), "");
    }
}

TEST_P(Scan, OutOfMemoryPropagatesAndLeavesTheTreeConsistent)
{
    TTempTree t;
    MakeMixedTree(t);
    MakeWideTree(t);
    for (const std::size_t failAt : {1u, 2u, 40u, 700u}) {
        SCOPED_TRACE("failing at record " + std::to_string(failAt));
        TNodeStore store;
        store.FailAtRecordForTesting(failAt);
        TRecordingObserver observer;
        EXPECT_THROW(RunAnalysis(store, t.Root(), observer, Options()), std::bad_alloc);
        EXPECT_EQ(store.Count(), failAt);
        EXPECT_EQ(CheckFigures(store), "");
    }
}

// A made-up folder source: every folder above depth 3 holds 3 folders and 4
// files; listing the record `failAt` throws.
class TSyntheticSource final : public TFolderSource {
public:
    std::atomic<int> begun{0}, ended{0}, listed{0};
    NodeId failAt = NoNode;

    void Begin(const std::string&) override { ++begun; }
    void End() override { ++ended; }
    void List(const TNodeNames& store, NodeId folder, TFolderListing& out) override
    {
        out.Clear();
        ++listed;
        if (folder == failAt)
            throw std::runtime_error("listing failed");
        if (test::Depth(store, folder) >= 3)
            return;
        // Files first: the listing keeps each group in order all the same.
        for (int i = 0; i < 4; ++i)
            out.Add("file" + std::to_string(i), false, i);
        for (int i = 0; i < 3; ++i)
            out.Add("folder" + std::to_string(i), true, 0);
    }
};

TEST_P(Scan, UsesTheGivenFolderSourceAndPassesOnItsErrors)
{
    // 1 + 7 + 3 * 7 + 9 * 7 + 27 * 0 records; 1 + 3 + 9 + 27 folders.
    {
        TSyntheticSource source;
        TNodeStore store;
        TRecordingObserver observer;
        RunAnalysis(store, "/made/up", observer, ScanOptions(&source, GetParam()));
        EXPECT_EQ(store.Count(), 92u);
        EXPECT_EQ(source.listed, 40);
        EXPECT_EQ(source.begun, 1);
        EXPECT_EQ(source.ended, 1);
        EXPECT_EQ(store.Path(1), "/made/up/folder0");
        EXPECT_EQ(store.Path(4), "/made/up/file0");
        EXPECT_EQ(store.Bytes(0), 6 * 13);
        EXPECT_EQ(CheckFigures(store), "");
    }
    for (const NodeId failAt : {0u, 2u, 30u}) {
        SCOPED_TRACE("failing at record " + std::to_string(failAt));
        TSyntheticSource source;
        source.failAt = failAt;
        TNodeStore store;
        TRecordingObserver observer;
        EXPECT_THROW(RunAnalysis(store, "/made/up", observer, ScanOptions(&source, GetParam())),
                     std::runtime_error);
        EXPECT_EQ(source.begun, 1);
        EXPECT_EQ(source.ended, 1);
        EXPECT_EQ(CheckFigures(store), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Workers, Scan, ::testing::Values(1u, 4u), [](const auto& info) {
    return info.param == 1 ? std::string("OneWorker") : std::to_string(info.param) + "Workers";
});

TEST(ScanWorkers, AnyNumberOfWorkersGivesTheSameTree)
{
    TTempTree t;
    MakeMixedTree(t);
    MakeWideTree(t);
    MakeFlatTree(t, {1200, 5});
    std::vector<std::vector<test::TRecordSnapshot>> results;
    for (const unsigned workers : {1u, 2u, 4u, 8u}) {
        TNodeStore store;
        TRecordingObserver observer;
        RunAnalysis(store, t.Root(), observer, ScanOptions(nullptr, workers));
        results.push_back(Snapshot(store));
        EXPECT_EQ(results.back(), results.front()) << workers << " workers";
    }
    EXPECT_GT(results.front().size(), 2000u);
}

std::size_t EntriesIn(const char* folder)
{
    std::size_t n = 0;
    if (DIR* dir = ::opendir(folder)) {
        while (const dirent* e = ::readdir(dir))
            n += e->d_name[0] != '.';
        ::closedir(dir);
    }
    return n;
}

// A big folder's listing with details and exclusions, its sizes read in
// pieces on several threads while it is listed, is what one thread reading
// each entry in turn finds: every file in listing order with its size, time
// (far ones too), identity and links, the linked files in order, the names
// left out in order.
TEST(ScanWorkers, BigFolderListingOnSeveralThreadsIsWhatStatSays)
{
    TTempTree t;
    constexpr int Files = 12000;
    constexpr std::int64_t FarTime = 7258118400;  // 2200
    for (int i = 0; i < Files; ++i) {
        const std::string name = i % 40 == 3 ? "x" + std::to_string(i) + ".skip" : "f" + std::to_string(i);
        t.File(name, i % 50);
        if (i % 1000 == 1) {
            const timespec times[2] = {{0, 0}, {FarTime, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, t.Path(name).c_str(), times, 0), 0);
        }
        if (i % 700 == 2) {
            ASSERT_EQ(::link(t.Path(name).c_str(), t.Path("link" + std::to_string(i)).c_str()), 0);
        }
        if (i % 3000 == 5)
            t.Folder("d" + std::to_string(i));
    }
    // What readdir and lstat say, in listing order.
    std::vector<std::string> folders, files, excluded;
    std::vector<struct stat> fileStats;
    DIR* dir = ::opendir(t.Root().c_str());
    ASSERT_NE(dir, nullptr);
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        if (name.ends_with(".skip")) {
            excluded.push_back(name);
            continue;
        }
        struct stat st;
        ASSERT_EQ(::lstat(t.Path(name).c_str(), &st), 0);
        if (S_ISDIR(st.st_mode)) {
            folders.push_back(name);
        } else {
            files.push_back(name);
            fileStats.push_back(st);
        }
    }
    ::closedir(dir);
    ASSERT_GT(files.size(), 10000u);

    TListingOptions options;
    options.details = true;
    options.linksOnce = true;
    options.exclusions.Add("*.skip");
    for (const unsigned sizeThreads : {1u, 4u}) {
        SCOPED_TRACE(sizeThreads);
        TNodeStore store;
        const NodeId root = store.Add(NoNode, t.Root(), 0, true);
        const std::unique_ptr<TFolderSource> source = MakePosixFolderSource(sizeThreads, TFolderWalk::Beneath, options);
        source->Begin(t.Root());
        TFolderListing listing;
        source->List(TNodeNames(store), root, listing);
        source->End();
        EXPECT_EQ(listing.Error(), 0);
        EXPECT_TRUE(listing.SizeErrors().empty());
        ASSERT_EQ(listing.Folders().size(), folders.size());
        for (std::size_t i = 0; i < folders.size(); ++i)
            EXPECT_EQ(listing.Name(listing.Folders()[i]), folders[i]);
        ASSERT_EQ(listing.Files().size(), files.size());
        ASSERT_EQ(listing.FileDetails().size(), files.size());
        std::vector<std::size_t> linked;
        std::size_t farTimes = 0;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const TFolderListing::Entry& e = listing.Files()[i];
            const struct stat& st = fileStats[i];
            ASSERT_EQ(listing.Name(e), files[i]) << i;
            ASSERT_EQ(std::uint64_t{e.size}, static_cast<std::uint64_t>(st.st_size)) << files[i];
            ASSERT_EQ(static_cast<bool>(e.empty), st.st_size == 0) << files[i];
            ASSERT_EQ(listing.FileDetails()[i].inode, st.st_ino) << files[i];
            ASSERT_EQ(listing.FileDetails()[i].links, st.st_nlink) << files[i];
            ASSERT_EQ(listing.FileDetails()[i].apparentBytes, static_cast<std::uint64_t>(st.st_size)) << files[i];
            if (st.st_nlink > 1)
                linked.push_back(i);
            if (st.st_mtime == FarTime) {
                ASSERT_EQ(e.modified, FarTimeMark) << files[i];
                ASSERT_LT(farTimes, listing.FarTimes().size());
                EXPECT_EQ(listing.FarTimes()[farTimes].nameOffset, e.nameOffset);
                EXPECT_EQ(listing.FarTimes()[farTimes].modified, FarTime);
                ++farTimes;
            } else {
                ASSERT_EQ(e.modified, CompactTime(st.st_mtime)) << files[i];
            }
        }
        EXPECT_EQ(farTimes, listing.FarTimes().size());
        EXPECT_EQ(farTimes, 12u);
        ASSERT_EQ(listing.LinkedFiles().size(), linked.size());
        for (std::size_t i = 0; i < linked.size(); ++i) {
            EXPECT_EQ(listing.LinkedFiles()[i].file, linked[i]);
            EXPECT_EQ(listing.LinkedFiles()[i].inode, fileStats[linked[i]].st_ino);
        }
        EXPECT_EQ(linked.size(), 2 * 18u);
        std::string excludedNames;
        for (const std::string& name : excluded)
            excludedNames += name + '\0';
        EXPECT_EQ(listing.ExcludedNames(), excludedNames);
    }
}

// A big folder emptied and removed while it is being listed and its sizes
// read: each file is there with its size or gone (0 bytes, silently), none
// is unreadable, and the figures add up.
TEST(ScanWorkers, BigFolderRemovedWhileListedLeavesConsistentFigures)
{
    constexpr int Files = 20000;
    for (int round = 0; round < 3; ++round) {
        TTempTree t;
        for (int i = 0; i < Files; ++i)
            t.File("big/f" + std::to_string(i), 3);
        // From the end, from the start, every other one first.
        const auto nth = [&](int i) {
            return round == 0 ? Files - 1 - i : round == 1 ? i : i < Files / 2 ? 2 * i : 2 * (i - Files / 2) + 1;
        };
        std::thread remover([&] {
            for (int i = 0; i < Files; ++i)
                ::unlink(t.Path("big/f" + std::to_string(nth(i))).c_str());
            ::rmdir(t.Path("big").c_str());
        });
        TNodeStore store;
        TRecordingObserver observer;
        RunAnalysis(store, t.Root(), observer, ScanOptions(nullptr, 4));
        remover.join();
        EXPECT_TRUE(observer.unread.empty());
        EXPECT_EQ(CheckFigures(store), "");
        for (NodeId id = 2; id < store.Count(); ++id) {
            ASSERT_EQ(store.Parent(id), NodeId{1});
            ASSERT_TRUE(store.Bytes(id) == 3 || store.Bytes(id) == 0) << store.Path(id);
        }
    }
}

// Read-ahead threads and the folder descriptors they hold: bounded while the
// scan runs, all gone when it ends, also when a progress point stops it.
TEST(ScanWorkers, LeavesNoThreadOrDescriptorBehind)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer starts a thread of its own at a time of its choosing";
#endif
    TTempTree t;
    MakeProgressTree(t);
    for (int i = 0; i < 1500; ++i)
        t.File("many/f" + std::to_string(i) + "/d/x", 1);  // more folders with subfolders than are kept open
    const std::size_t threads = EntriesIn("/proc/self/task");
    const std::size_t descriptors = EntriesIn("/proc/self/fd");
    struct rlimit limit;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    // The folders kept open are half of what the process may have open.
    for (const rlim_t most : {rlim_t{512}, rlim_t{2048}}) {
        if (most > limit.rlim_max)
            continue;
        struct rlimit lowered = limit;
        lowered.rlim_cur = most;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
        for (const bool stop : {false, true}) {
            SCOPED_TRACE(std::string(stop ? "stopped" : "to the end") + ", at most " + std::to_string(most) +
                         " descriptors");
            TNodeStore store;
            TRecordingObserver observer;
            std::size_t mostDescriptors = 0;
            observer.onPoint = [&](int) {
                mostDescriptors = std::max(mostDescriptors, EntriesIn("/proc/self/fd"));
                observer.stopped = stop;
            };
            RunAnalysis(store, t.Root(), observer, ScanOptions(nullptr, 8));
            EXPECT_EQ(EntriesIn("/proc/self/task"), threads);
            EXPECT_EQ(EntriesIn("/proc/self/fd"), descriptors);
            EXPECT_GT(mostDescriptors, 0u);
            EXPECT_LT(mostDescriptors, descriptors + most / 2 + 76);
            EXPECT_EQ(CheckFigures(store), "");
        }
    }
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
}

// A made-up tree like TSyntheticSource's that runs short of descriptors:
// every listing on a thread other than the scan's finds none, and so do the
// first `scanShortages` listings on the scan's own thread.
class TShortOfDescriptorsSource final : public TFolderSource {
public:
    explicit TShortOfDescriptorsSource(int scanShortages) : scanShortages_(scanShortages) {}
    std::atomic<int> workerShortages{0};

    void Begin(const std::string&) override {}
    void End() override {}
    void List(const TNodeNames& store, NodeId folder, TFolderListing& out) override
    {
        out.Clear();
        if (std::this_thread::get_id() != scanThread_) {
            ++workerShortages;
            throw TDescriptorShortage(EMFILE, std::generic_category(), "Cannot open a folder");
        }
        if (scanShortages_ > 0) {
            --scanShortages_;
            throw TDescriptorShortage(EMFILE, std::generic_category(), "Cannot open a folder");
        }
        if (test::Depth(store, folder) >= 3)
            return;
        for (int i = 0; i < 3; ++i)
            out.Add("folder" + std::to_string(i), true, 0);
        for (int i = 0; i < 4; ++i)
            out.Add("file" + std::to_string(i), false, 1);
    }

private:
    const std::thread::id scanThread_ = std::this_thread::get_id();
    int scanShortages_;  // only the scan's thread counts them down
};

// A listing thread that finds no descriptor stops and leaves its folder to
// the scan; when the scan's own thread finds none, the listing threads stop
// and the folder is tried once more. Only then does the analysis fail.
TEST(ScanWorkers, ThreadsShortOfDescriptorsGiveWayToTheScan)
{
    struct Case {
        unsigned workers;
        int scanShortages;
        bool completes;
    };
    for (const Case c : {Case{4, 0, true}, Case{4, 1, true}, Case{4, 2, false}, Case{1, 1, false}}) {
        SCOPED_TRACE(std::to_string(c.workers) + " workers, " + std::to_string(c.scanShortages) +
                     " shortages on the scan's thread");
        TShortOfDescriptorsSource source(c.scanShortages);
        TNodeStore store;
        TRecordingObserver observer;
        if (c.completes) {
            RunAnalysis(store, "/made/up", observer, ScanOptions(&source, c.workers));
            EXPECT_EQ(store.Count(), 92u);  // 1 + 7 + 3 * 7 + 9 * 7
            EXPECT_EQ(store.Bytes(0), 4u * 13);
            EXPECT_EQ(CheckFigures(store), "");
        } else {
            EXPECT_THROW(RunAnalysis(store, "/made/up", observer, ScanOptions(&source, c.workers)),
                         TDescriptorShortage);
        }
        EXPECT_LE(source.workerShortages.load(), static_cast<int>(c.workers))
            << "a listing thread went on after it found no descriptor";
    }
}

// The threads of this process by id.
std::set<std::string> Threads()
{
    std::set<std::string> ids;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(dir))
            if (e->d_name[0] != '.')
                ids.insert(e->d_name);
        ::closedir(dir);
    }
    return ids;
}

// Big folders listed at once share one set of threads that read their files'
// sizes, started once: however many folders there are, no more threads are
// ever at work than this one, the listing threads, and the size threads
// besides the one that lists.
TEST(ScanWorkers, BigFoldersShareABoundedSetOfSizeThreads)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer starts a thread of its own at a time of its choosing";
#endif
    constexpr int Folders = 24, FilesEach = 6000;
    constexpr unsigned workers = 16;
    TTempTree t;
    for (int d = 0; d < Folders; ++d) {
        const std::string folder = t.Path("big" + std::to_string(d));
        t.Folder("big" + std::to_string(d));
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << folder;
        for (int f = 0; f < FilesEach; ++f) {
            const int file = ::openat(fd, std::to_string(f).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_GE(file, 0);
            ::close(file);
        }
        ::close(fd);
    }
    TRecordingObserver observer;
    // Every thread seen while the scan runs, by id: helpers started for
    // each folder anew would show as many more than there are at once.
    const std::set<std::string> before = Threads();
    std::atomic<bool> scanning{true};
    std::set<std::string> seen = before;
    std::thread counter([&] {
        while (scanning.load()) {
            const std::set<std::string> now = Threads();
            seen.insert(now.begin(), now.end());
        }
    });
    TNodeStore store;
    RunAnalysis(store, t.Root(), observer, ScanOptions(nullptr, workers));
    scanning = false;
    counter.join();
    EXPECT_EQ(store.Count(), 1u + Folders * (1u + FilesEach));
    // Besides those before: the counting thread, the listing threads and
    // the size threads.
    EXPECT_LE(seen.size(), before.size() + 1 + workers + (workers - 1));
    EXPECT_GT(seen.size(), before.size() + 1) << "no thread was seen at work";
}

// Pinned to one processor (taskset, a container's share), a scan sizes its
// threads from the processors it may use, not from those of the machine:
// the fewest listing threads, and as many size threads.
TEST(ScanWorkers, ThreadCountsFollowTheProcessorsThisThreadMayUse)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer starts a thread of its own at a time of its choosing";
#endif
    // KELVAST_WORKERS would set the listing threads: the default is wanted.
    const char* const setting = std::getenv("KELVAST_WORKERS");
    const std::optional<std::string> workersSetting = setting ? std::optional<std::string>(setting) : std::nullopt;
    ::unsetenv("KELVAST_WORKERS");
    constexpr int Folders = 4, FilesEach = 6000;
    constexpr unsigned workers = 8;  // the default on one processor
    TTempTree t;
    for (int d = 0; d < Folders; ++d)
        for (int f = 0; f < FilesEach; ++f)
            t.File("big" + std::to_string(d) + "/" + std::to_string(f), 0);
    const std::set<std::string> before = Threads();
    std::set<std::string> seen = before;
    std::atomic<bool> scanning{true};
    std::thread counter([&] {
        while (scanning.load()) {
            const std::set<std::string> now = Threads();
            seen.insert(now.begin(), now.end());
        }
    });
    unsigned processors = 0, defaultWorkers = 0;
    std::size_t count = 0;
    std::thread pinned([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(static_cast<int>(::sched_getcpu()), &one);
        ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
        processors = ProcessorCount();
        defaultWorkers = DefaultWorkerCount();
        TRecordingObserver observer;
        TNodeStore store;
        RunAnalysis(store, t.Root(), observer, ScanOptions());
        count = store.Count();
    });
    pinned.join();
    scanning = false;
    counter.join();
    EXPECT_EQ(processors, 1u);
    EXPECT_EQ(defaultWorkers, workers);
    EXPECT_EQ(count, 1u + Folders * (1u + FilesEach));
    // Besides those before: the counting thread, the pinned one, the
    // listing threads and the size threads besides the one that lists.
    EXPECT_LE(seen.size(), before.size() + 2 + workers + (workers - 1));
    if (workersSetting)
        ::setenv("KELVAST_WORKERS", workersSetting->c_str(), 1);
}

// The root holds folder "a" and 1,500 files; "a" holds ten empty folders,
// whose listings are still to come when the first progress point (1,000
// records in) is reached. Each of them waits until the gate is opened, then
// reads its folder's path.
class TLateFoldersSource final : public TFolderSource {
public:
    std::atomic<bool> inPoint{false};
    std::atomic<bool> listedInPoint{false};
    std::atomic<bool> treeChanged{false};
    std::atomic<bool> listedAfterChange{false};
    std::atomic<int> listingNow{0};

    void Begin(const std::string&) override {}
    void End() override {}
    void List(const TNodeNames& store, NodeId folder, TFolderListing& out) override
    {
        out.Clear();
        if (test::Depth(store, folder) == 0) {
            out.Add("a", true, 0);
            for (int i = 0; i < 1500; ++i)
                out.Add("f" + std::to_string(i), false, 1);
        } else if (test::Depth(store, folder) == 1) {
            for (int i = 0; i < 10; ++i)
                out.Add("d" + std::to_string(i), true, 0);
        } else {
            std::unique_lock lock(mutex_);
            ++listingNow;
            changed_.notify_all();
            changed_.wait_for(lock, std::chrono::minutes(1), [&] { return open_; });
            // Freed records would be read here.
            if (store.Path(folder).empty())
                throw std::logic_error("a folder without a path");
            if (inPoint)
                listedInPoint = true;
            if (treeChanged)
                listedAfterChange = true;
            ++lateListed_;
            --listingNow;
            changed_.notify_all();
        }
    }
    void OpenGate()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Whether a late folder was listed within a minute.
    bool WaitForALateListing()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return lateListed_ > 0; });
    }
    // Whether a late folder's listing began within a minute.
    bool WaitForAListingUnderWay()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return listingNow > 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int lateListed_ = 0;
};

// The folders read ahead go on being listed while a progress point handles
// the window's events.
TEST(ScanWorkers, ListingGoesOnThroughProgressPoints)
{
    TRecordingObserver observer;
    TLateFoldersSource source;
    bool listedWhileWaiting = false;
    observer.onPoint = [&](int point) {
        if (point != 1)
            return;
        source.inPoint = true;
        source.OpenGate();
        listedWhileWaiting = source.WaitForALateListing();
        source.inPoint = false;
    };
    TNodeStore store;
    RunAnalysis(store, "/made/up", observer, ScanOptions(&source, 4));
    EXPECT_EQ(store.Count(), 1512u);
    EXPECT_TRUE(listedWhileWaiting);
    EXPECT_TRUE(source.listedInPoint.load());
    EXPECT_EQ(CheckFigures(store), "");
}

// A progress point that clears the tree, swaps another one in (either way
// round) or starts a new analysis waits for the listings under way, and none
// starts after: no worker reads a record that is gone.
TEST(ScanWorkers, TreeClearedOrSwappedAtAProgressPointStopsTheListingFirst)
{
    TTempTree other;
    MakeFlatTree(other, {3, 20});
    const std::function<void(TNodeStore&)> changes[] = {
        [](TNodeStore& store) { store.Clear(); },
        [](TNodeStore& store) {
            TNodeStore swapped;
            swapped.Add(NoNode, "/swapped", 0, true);
            store.Swap(swapped);
        },
        [](TNodeStore& store) {
            TNodeStore swapped;
            swapped.Add(NoNode, "/swapped", 0, true);
            swapped.Swap(store);
        },
        [&](TNodeStore& store) {
            TRecordingObserver nested;
            RunAnalysis(store, other.Root(), nested, ScanOptions(nullptr, 4));
        },
    };
    for (std::size_t c = 0; c < std::size(changes); ++c) {
        SCOPED_TRACE("change " + std::to_string(c));
        TRecordingObserver observer;
        TLateFoldersSource source;
        TNodeStore store;
        bool underWay = false;
        int listingAfterChange = -1;
        observer.onPoint = [&](int point) {
            if (point != 1)
                return;
            underWay = source.WaitForAListingUnderWay();
            // Opened only once the change has begun: a change that did not
            // wait would find the listings still under way.
            std::atomic<bool> changing{false};
            std::thread opener([&] {
                while (!changing)
                    std::this_thread::yield();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                source.OpenGate();
            });
            changing = true;
            changes[c](store);
            listingAfterChange = source.listingNow;
            source.treeChanged = true;
            opener.join();
        };
        RunAnalysis(store, "/made/up", observer, ScanOptions(&source, 4));
        EXPECT_TRUE(underWay);
        EXPECT_EQ(listingAfterChange, 0);
        EXPECT_FALSE(source.listedAfterChange.load());
        EXPECT_EQ(std::count(observer.events.begin(), observer.events.end(), "point"), 1);
        EXPECT_EQ(store.Readers(), nullptr);
        EXPECT_EQ(CheckFigures(store), "");
    }
}

// A progress point reads the whole tree, its names, paths and figures, as
// the window's views do, while the workers list folders that read the names
// of others: every record is still the one a scan alone makes.
TEST(ScanWorkers, ProgressPointsReadTheTreeWhileTheListingGoesOn)
{
    TTempTree t;
    for (int a = 0; a < 40; ++a)
        for (int b = 0; b < 30; ++b)
            t.File("a" + std::to_string(a) + "/b" + std::to_string(b) + "/f", a + b);
    TNodeStore alone;
    TRecordingObserver aloneObserver;
    RunAnalysis(alone, t.Root(), aloneObserver, ScanOptions(nullptr, 8));

    TNodeStore store;
    TRecordingObserver observer;
    std::uint64_t read = 0;
    observer.onPoint = [&](int) {
        for (NodeId id = 0; id < store.Count(); ++id)
            read += store.Path(id).size() + store.Bytes(id);
    };
    RunAnalysis(store, t.Root(), observer, ScanOptions(nullptr, 8));
    EXPECT_GT(read, 0u);
    EXPECT_EQ(observer.events, aloneObserver.events);
    EXPECT_EQ(Snapshot(store), Snapshot(alone));
    EXPECT_EQ(CheckFigures(store), "");
}

// Lists every folder as empty and counts the listings.
class TCountingSource final : public TFolderSource {
public:
    void Begin(const std::string&) override {}
    void End() override {}
    void List(const TNodeNames&, NodeId, TFolderListing& out) override
    {
        out.Clear();
        std::lock_guard lock(mutex_);
        ++listed_;
        changed_.notify_all();
    }
    std::size_t Listed()
    {
        std::lock_guard lock(mutex_);
        return listed_;
    }
    // The count once it reaches `count`, or what it is after `patience`.
    std::size_t WaitForListed(std::size_t count, std::chrono::milliseconds patience = std::chrono::minutes(1))
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, patience, [&] { return listed_ >= count; });
        return listed_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t listed_ = 0;
};

// Workers list at most MaxAhead folders that the scan has not taken, rest
// while it takes them, and go back to work once it has taken half.
TEST(ReadAhead, WorkersRestWhenFarAheadAndResumeWhenHalfIsTaken)
{
    constexpr unsigned workers = 3;
    const std::size_t ahead = TReadAhead::MaxAhead(workers);
    const std::size_t folders = 4 * ahead;
    TNodeStore tree;
    TCountingSource source;
    TReadAhead readAhead(TNodeNames(tree), source, workers);
    readAhead.Start("/made/up");
    readAhead.Queue(0, folders);
    ASSERT_EQ(source.WaitForListed(ahead), ahead);
    NodeId next = 0;
    for (; next + 1 < ahead / 2; ++next) {
        readAhead.Take(next);
        readAhead.Done();
    }
    // Resting workers list nothing more, however long they are given.
    EXPECT_EQ(source.WaitForListed(ahead + 1, std::chrono::milliseconds(200)), ahead)
        << "listed again before half was taken";
    readAhead.Take(next);
    readAhead.Done();
    ++next;
    EXPECT_EQ(source.WaitForListed(ahead + ahead / 2), ahead + ahead / 2) << "not filled up again";
    for (; next < folders; ++next) {
        EXPECT_EQ(readAhead.Take(next).Size(), 0u);
        readAhead.Done();
    }
    EXPECT_EQ(source.Listed(), folders);
}

// The standard output of a shell command.
std::string ShellOutput(const std::string& command)
{
    std::string output;
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            output.append(buffer, n);
        ::pclose(p);
    }
    return output;
}

// The sum of the sizes of everything that is not a folder, sparse files at
// their full size, as find and du count it.
TEST(ScanFigures, BytesAndNodesAgreeWithFindAndDu)
{
    TTempTree t;
    const long long sizes[] = {0, 1, 4095, 4096, 100000, 3LL << 20, 5LL << 30};
    long long sum = 0;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        t.File("level" + std::to_string(i % 3) + "/sub/file" + std::to_string(i), sizes[i]);
        sum += sizes[i];
    }
    t.File(".hidden/big", 7LL << 30).File("top", 10);
    t.Link("link", "level0/sub/file0").Link("level1/abs", t.Root());
    t.Folder("level2/empty");
    sum += (7LL << 30) + 10 + 16 + static_cast<long long>(t.Root().size());

    TNodeStore store;
    TRecordingObserver observer;
    RunAnalysis(store, t.Root(), observer, ScanOptions());
    EXPECT_EQ(store.Bytes(0), static_cast<std::uint64_t>(sum));

    const std::string quoted = "'" + t.Root() + "'";
    const std::string findSum =
        ShellOutput("find " + quoted + " -mindepth 1 ! -type d -printf '%s\\n' | awk '{s+=$1} END {printf \"%.0f\", s}'");
    EXPECT_EQ(findSum, std::to_string(sum));
    const std::string entries = ShellOutput("find " + quoted + " -mindepth 1 -printf x | wc -c");
    EXPECT_EQ(std::stod(entries), store.Nodes(0));
    // du counts the folders' own sizes too; take those off.
    const std::string du = ShellOutput("du -s -b " + quoted + " | cut -f1");
    const std::string folders =
        ShellOutput("find " + quoted + " -type d -printf '%s\\n' | awk '{s+=$1} END {printf \"%.0f\", s}'");
    ASSERT_FALSE(du.empty());
    EXPECT_EQ(std::stoll(du) - std::stoll(folders), sum);
    EXPECT_EQ(store.EmptyNodes(0), 2);  // file0 and level2/empty
}

}  // namespace
}  // namespace kelvast
