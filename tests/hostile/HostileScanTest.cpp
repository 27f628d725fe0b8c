// The engine on trees built to break it: awkward names, links in every
// direction, special files, a chain deeper than any path, and a tree that
// changes while it is scanned.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "HostileTree.h"
#include "analysis/NodeStore.h"
#include "analysis/Scan.h"
#include "ScanHelpers.h"
#include "ScanOptions.h"
#include "TreeCheck.h"

namespace kelvast::hostile {
namespace {

class HostileScan : public ::testing::TestWithParam<unsigned> {};

INSTANTIATE_TEST_SUITE_P(Workers, HostileScan, ::testing::Values(1u, 4u),
                         [](const auto& info) { return "Workers" + std::to_string(info.param); });

// The hostile fixture: awkward names, hostile links, special files and some
// plain content, all below one root.
struct THostileFixture {
    THostileTree tree;
    std::vector<std::string> specials;
    THostileFixture()
    {
        tree.AwkwardEntries("scan/names");
        tree.HostileLinks("scan/links");
        specials = tree.SpecialEntries("scan/special");
        tree.File("scan/plain/a", 100).File("scan/plain/empty", 0).Folder("scan/plain/void");
        tree.File("scan/plain/deeper/b", 7);
    }
    std::string Root() const { return tree.Path("scan"); }
};

TEST_P(HostileScan, FindsEveryEntryOnceWithItsExactNameAndNothingOutside)
{
    THostileFixture fixture;
    const std::vector<TEntry> expected = WalkTree(fixture.Root());
    TNodeStore store;
    Scan(store, fixture.Root(), GetParam());

    ASSERT_EQ(store.Count(), expected.size() + 1) << "the links to '/' and '/proc' must not be followed";
    EXPECT_EQ(CompareEntries(StoreEntries(store), expected), "");
    EXPECT_EQ(CheckFigures(store), "");
    EXPECT_EQ(store.Name(0), fixture.Root());
    // Nothing from the system's root: none of its folders' names appear.
    for (const char* outside : {"proc", "usr", "etc", "bin", "dev", "sys", "self"})
        EXPECT_TRUE(FindByName(store, outside).empty()) << outside;
}

TEST_P(HostileScan, AwkwardNamesArrivedByteForByte)
{
    THostileFixture fixture;
    TNodeStore store;
    Scan(store, fixture.Root(), GetParam());
    const std::vector<std::string> names = AwkwardNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(Printable(names[i]));
        const std::vector<NodeId> files = FindByName(store, names[i]);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_FALSE(store.IsFolder(files[0]));
        EXPECT_EQ(store.Bytes(files[0]), static_cast<std::uint64_t>(i + 1));
        EXPECT_EQ(store.Path(files[0]), fixture.Root() + "/names/" + names[i]);

        std::string folderName = "d" + names[i];
        folderName.resize(std::min<std::size_t>(folderName.size(), 255));
        const std::vector<NodeId> folders = FindByName(store, folderName);
        ASSERT_EQ(folders.size(), 1u);
        EXPECT_TRUE(store.IsFolder(folders[0]));
        ASSERT_EQ(store.ChildCount(folders[0]), 1u);
        EXPECT_EQ(store.Name(store.FirstChild(folders[0])), "inside");
        EXPECT_EQ(store.Bytes(folders[0]), 3);
    }
}

TEST_P(HostileScan, LinksAndSpecialFilesAreSingleFileRecords)
{
    THostileFixture fixture;
    TNodeStore store;
    Scan(store, fixture.Root(), GetParam());

    std::vector<std::string> singles = {"links/dangling", "links/to-target", "links/to-link", "links/to-link-to-link",
                                        "links/loop-a", "links/loop-b", "links/to-root", "links/to-proc",
                                        "links/to-self", "links/to-parent", "links/to-grandparent",
                                        "links/to-tree-root", "links/" + std::string(255, 'L'), "links/sub/up",
                                        "links/sub/up-up"};
    for (const std::string& s : fixture.specials)
        singles.push_back("special/" + s);
    const std::vector<TEntry> found = StoreEntries(store);
    for (const std::string& relative : singles) {
        SCOPED_TRACE(relative);
        struct stat st;
        ASSERT_EQ(::lstat((fixture.Root() + "/" + relative).c_str(), &st), 0);
        const long matches = std::count_if(found.begin(), found.end(),
                                           [&](const TEntry& e) { return e.relative == relative; });
        EXPECT_EQ(matches, 1);
        const auto it = std::find_if(found.begin(), found.end(), [&](const TEntry& e) { return e.relative == relative; });
        ASSERT_NE(it, found.end());
        EXPECT_FALSE(it->folder);
        EXPECT_EQ(it->size, static_cast<std::uint64_t>(st.st_size)) << "a link counts its own size";
        // Nothing below it.
        const long below = std::count_if(found.begin(), found.end(), [&](const TEntry& e) {
            return e.relative.size() > relative.size() && e.relative.compare(0, relative.size() + 1, relative + "/") == 0;
        });
        EXPECT_EQ(below, 0);
    }
    // The link with the 1,000-byte target counts 1,000 bytes.
    const std::vector<NodeId> longLink = FindByName(store, std::string(255, 'L'));
    ASSERT_EQ(longLink.size(), 1u);
    EXPECT_EQ(store.Bytes(longLink[0]), 1000);
}

TEST_P(HostileScan, RootGivenAsLinkIsFollowedOnceAndOnlyThere)
{
    THostileFixture fixture;
    fixture.tree.Link("root-link", fixture.Root());
    const std::vector<TEntry> expected = WalkTree(fixture.Root());
    TNodeStore store;
    Scan(store, fixture.tree.Path("root-link"), GetParam());
    EXPECT_EQ(store.Name(0), fixture.tree.Path("root-link"));
    EXPECT_EQ(CompareEntries(StoreEntries(store), expected), "");
    EXPECT_EQ(CheckFigures(store), "");
}

// Roots that are no folder at all: the analysis ends at once with the root
// alone; a FIFO must not block it.
TEST_P(HostileScan, RootThatIsNoFolderGivesTheRootAlone)
{
    THostileTree tree;
    tree.Fifo("fifo").Socket("sock").File("file", 5).Link("dangling", "nowhere").Link("to-fifo", "fifo");
    for (const char* name : {"fifo", "sock", "file", "dangling", "to-fifo", "missing"}) {
        SCOPED_TRACE(name);
        TNodeStore store;
        Scan(store, tree.Path(name), GetParam());
        ASSERT_EQ(store.Count(), 1u);
        EXPECT_TRUE(store.IsFolder(0));
        EXPECT_EQ(store.Bytes(0), 0);
        EXPECT_EQ(store.Nodes(0), 0);
    }
}

// 3,000 nested folders with one file each: the root, 3,000 folders and 3,000
// files, and the deepest path is far longer than PATH_MAX.
TEST_P(HostileScan, DeepChainIsScannedToTheBottom)
{
    THostileTree tree;
    const std::string deepest = tree.DeepChain("deep", 3000, "dd", "f", 1);
    ASSERT_GT(deepest.size(), 4096u);
    TNodeStore store;
    Scan(store, tree.Path("deep"), GetParam());

    ASSERT_EQ(store.Count(), 6001u);
    EXPECT_EQ(store.Nodes(0), 6000);
    EXPECT_EQ(store.Bytes(0), 3000);
    EXPECT_EQ(store.EmptyNodes(0), 0);
    NodeId bottom = 0;
    for (NodeId id = 0; id < store.Count(); ++id)
        if (test::Depth(store, id) > test::Depth(store, bottom))
            bottom = id;
    EXPECT_EQ(test::Depth(store, bottom), 3001u);
    EXPECT_EQ(store.Name(bottom), "f");
    EXPECT_EQ(store.Path(bottom), deepest);
    EXPECT_EQ(CheckFigures(store), "");
    EXPECT_EQ(CompareEntries(StoreEntries(store), WalkTree(tree.Path("deep"))), "");
}

// A root whose name holds printf directives: every status text holds it as
// it is.
TEST_P(HostileScan, StatusTextsHoldFormatDirectivesVerbatim)
{
    THostileTree tree;
    const std::string root = tree.Path("a%s%n%d %x%p%%");
    tree.ManyFiles("a%s%n%d %x%p%%/f", 2500, [](std::size_t i) { return "%s" + std::to_string(i) + "%n"; });
    TRecorder recorder;
    TNodeStore store;
    Scan(store, root, GetParam(), recorder);
    ASSERT_EQ(store.Count(), 2502u);
    EXPECT_EQ(store.Name(0), root);
    ASSERT_GE(recorder.texts.size(), 3u) << "the start and at least two progress points";
    EXPECT_EQ(recorder.texts.front(), "Analyzing folder " + root + " ...");
    for (std::size_t i = 1; i < recorder.texts.size(); ++i) {
        const std::string& text = recorder.texts[i];
        SCOPED_TRACE(text);
        ASSERT_EQ(text.rfind("Analyzing folder " + root + " (", 0), 0u);
        EXPECT_EQ(text.back(), '.');
    }
}

// Twenty analyses, each started from the first progress point of the one
// before on another folder, with an observer that never says stop: every
// superseded scan must notice and leave the store to the newest one.
TEST_P(HostileScan, NestedAnalysesLeaveTheInnermostTree)
{
    THostileTree tree;
    std::vector<std::string> roots;
    // Alike in shape, unlike in names: eight levels of 200 files and the
    // next level, so that folders are still waiting at the first point.
    for (int i = 0; i < 3; ++i) {
        std::string level = "n" + std::to_string(i);
        roots.push_back(tree.Path(level));
        for (int l = 0; l < 8; ++l, level += "/level") {
            const std::string prefix = std::to_string(i) + "-";
            tree.ManyFiles(level, 200, [&](std::size_t k) { return prefix + std::to_string(k); });
        }
    }
    TNodeStore store;
    const unsigned workers = GetParam();
    int deepest = 0;
    std::vector<int> pointsPerDepth(21, 0);
    std::function<void(int)> analyse = [&](int depth) {
        TRecorder recorder;
        recorder.onPoint = [&, depth](int) {
            ++pointsPerDepth[static_cast<std::size_t>(depth)];
            if (depth < 20 && pointsPerDepth[static_cast<std::size_t>(depth)] == 1)
                analyse(depth + 1);
        };
        deepest = std::max(deepest, depth);
        RunAnalysis(store, roots[static_cast<std::size_t>(depth) % roots.size()], recorder,
                    test::ScanOptions(nullptr, workers));
    };
    WithWatchdog("twenty nested analyses", [&] { analyse(0); });
    EXPECT_EQ(deepest, 20);
    for (int d = 0; d < 20; ++d)
        EXPECT_EQ(pointsPerDepth[static_cast<std::size_t>(d)], 1) << "analysis " << d << " went on after it was superseded";
    EXPECT_EQ(pointsPerDepth[20], 1);
    const std::string& last = roots[20 % roots.size()];
    EXPECT_EQ(store.Name(0), last);
    EXPECT_EQ(CompareEntries(StoreEntries(store), WalkTree(last)), "");
    EXPECT_EQ(CheckFigures(store), "");
}

// The tree keeps changing while it is scanned: entries removed, renamed,
// recreated; folders replaced by links to '/', to their parent, by FIFOs.
// Every scan must end, stay inside the tree and keep its figures right.
class TMutatedTree {
public:
    static constexpr int Tops = 10, Subs = 10, Files = 19, Extras = 5;

    TMutatedTree()
    {
        for (int t = 0; t < Tops; ++t) {
            for (int s = 0; s < Subs; ++s)
                for (int f = 0; f < Files; ++f)
                    tree_.File(sub(t, s) + "/" + file(f), static_cast<std::size_t>(f));
            for (int e = 0; e < Extras; ++e)
                tree_.Folder(top(t) + "/e" + std::to_string(e));
        }
        // Every name the tree or its mutator can ever hold.
        for (int t = 0; t < Tops; ++t)
            allowed_.insert(top(t).substr(top(t).rfind('/') + 1));
        for (int s = 0; s < Subs; ++s) {
            allowed_.insert("s" + std::to_string(s));
            allowed_.insert("s" + std::to_string(s) + ".away");
        }
        for (int f = 0; f < Files; ++f) {
            allowed_.insert(file(f));
            allowed_.insert(file(f) + ".moved");
        }
        for (int e = 0; e < Extras; ++e) {
            allowed_.insert("e" + std::to_string(e));
            allowed_.insert("n" + std::to_string(e));
            allowed_.insert("g" + std::to_string(e));
        }
    }

    std::string Root() const { return tree_.Path("m"); }
    const std::set<std::string>& AllowedNames() const { return allowed_; }
    // Below the root: tops, then subs or extras, then files.
    static constexpr std::size_t MaxDepth = 3;
    // Entries there can be at most at one moment, doubled for listings that
    // meet a renamed entry under both names.
    static constexpr std::size_t MaxEntries =
        2 * (Tops * (1 + Subs * (1 + Files) + Extras * (1 + Extras)) + Tops * Extras);

    // Runs forever, mutating; meant for a child process.
    [[noreturn]] void Mutate(std::atomic<std::uint64_t>* rounds) const
    {
        std::uint64_t seed = 0x9e3779b97f4a7c15ull;
        auto next = [&](int n) {
            seed ^= seed << 13;
            seed ^= seed >> 7;
            seed ^= seed << 17;
            return static_cast<int>(seed % static_cast<std::uint64_t>(n));
        };
        for (;;) {
            const std::string s = sub(next(Tops), next(Subs));
            const std::string away = s + ".away";
            const std::string f = s + "/" + file(next(Files));
            const std::string e = top(next(Tops)) + "/e" + std::to_string(next(Extras));
            const std::string n = top(next(Tops)) + "/n" + std::to_string(next(Extras));
            switch (next(8)) {
            case 0:  // a folder moved away, a link to '/' in its place, and back
                if (::rename(path(s), path(away)) == 0) {
                    ::symlink("/", path(s));
                    ::sched_yield();
                    ::unlink(path(s));
                    ::rename(path(away), path(s));
                }
                break;
            case 1:  // an empty folder removed, a link to '/' made in its place
                if (::rmdir(path(e)) == 0) {
                    ::symlink("/", path(e));
                    ::sched_yield();
                    ::unlink(path(e));
                    ::mkdir(path(e), 0755);
                }
                break;
            case 2:  // a folder replaced by a link to its parent
                if (::rename(path(s), path(away)) == 0) {
                    ::symlink("..", path(s));
                    ::sched_yield();
                    ::unlink(path(s));
                    ::rename(path(away), path(s));
                }
                break;
            case 3:  // a folder replaced by a FIFO
                if (::rename(path(s), path(away)) == 0) {
                    ::mkfifo(path(s), 0644);
                    ::sched_yield();
                    ::unlink(path(s));
                    ::rename(path(away), path(s));
                }
                break;
            case 4:  // a file removed and made again
                if (::unlink(path(f)) == 0) {
                    const int fd = ::open(path(f), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                    if (fd >= 0)
                        ::close(fd);
                }
                break;
            case 5:  // a file renamed and back
                if (::rename(path(f), path(f + ".moved")) == 0)
                    ::rename(path(f + ".moved"), path(f));
                break;
            case 6:  // a new folder with files, made and removed
                if (::mkdir(path(n), 0755) == 0) {
                    for (int g = 0; g < Extras; ++g) {
                        const int fd = ::open(path(n + "/g" + std::to_string(g)), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                        if (fd >= 0)
                            ::close(fd);
                    }
                    ::sched_yield();
                    for (int g = 0; g < Extras; ++g)
                        ::unlink(path(n + "/g" + std::to_string(g)));
                    ::rmdir(path(n));
                }
                break;
            case 7:  // a file replaced by a link to '/'
                if (::unlink(path(f)) == 0) {
                    ::symlink("/", path(f));
                    ::sched_yield();
                    ::unlink(path(f));
                    const int fd = ::open(path(f), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                    if (fd >= 0)
                        ::close(fd);
                }
                break;
            }
            rounds->fetch_add(1, std::memory_order_relaxed);
        }
    }

private:
    static std::string top(int t) { return "m/t" + std::string(t < 10 ? "0" : "") + std::to_string(t); }
    static std::string sub(int t, int s) { return top(t) + "/s" + std::to_string(s); }
    static std::string file(int f) { return "f" + std::to_string(f); }
    // A path for the mutator: kept in a ring of buffers, since each call
    // site needs one or two at a time.
    const char* path(const std::string& relative) const
    {
        static thread_local std::string ring[4];
        static thread_local int at = 0;
        std::string& p = ring[at++ % 4];
        p = tree_.Path(relative);
        return p.c_str();
    }

    THostileTree tree_;
    std::set<std::string> allowed_;
};

TEST(HostileScanChanging, TreeChangingDuringScansStaysInsideAndConsistent)
{
    TMutatedTree tree;
    auto* rounds = static_cast<std::atomic<std::uint64_t>*>(
        ::mmap(nullptr, sizeof(std::atomic<std::uint64_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(rounds, MAP_FAILED);
    new (rounds) std::atomic<std::uint64_t>(0);

    const pid_t mutator = ::fork();
    ASSERT_GE(mutator, 0);
    if (mutator == 0)
        tree.Mutate(rounds);
    // Let it get going.
    for (int waited = 0; rounds->load() < 100; ++waited) {
        ASSERT_LT(waited, 30000) << "the mutator does not run";
        ASSERT_EQ(::waitpid(mutator, nullptr, WNOHANG), 0) << "the mutator died";
        ::usleep(1000);
    }

    const std::uint64_t before = rounds->load();
    int scans = 0;
    for (unsigned workers : {1u, 4u}) {
        for (int i = 0; i < 30; ++i, ++scans) {
            SCOPED_TRACE("workers " + std::to_string(workers) + ", scan " + std::to_string(i));
            TNodeStore store;
            Scan(store, tree.Root(), workers);
            ASSERT_GT(store.Count(), 1u);
            ASSERT_LE(store.Count(), TMutatedTree::MaxEntries);
            ASSERT_EQ(CheckFigures(store), "");
            for (NodeId id = 1; id < store.Count(); ++id) {
                const std::string name(store.Name(id));
                ASSERT_TRUE(tree.AllowedNames().count(name))
                    << "'" << Printable(store.Path(id)) << "' is no entry of the tree";
                ASSERT_LE(test::Depth(store, id), TMutatedTree::MaxDepth) << Printable(store.Path(id));
                if (test::Depth(store, id) == TMutatedTree::MaxDepth) {
                    ASSERT_FALSE(store.IsFolder(id)) << "a folder entered below " << Printable(store.Path(id));
                }
            }
        }
    }
    const std::uint64_t during = rounds->load() - before;
    ::kill(mutator, SIGKILL);
    ::waitpid(mutator, nullptr, 0);
    ::munmap(rounds, sizeof(std::atomic<std::uint64_t>));
    EXPECT_EQ(scans, 60);
    EXPECT_GT(during, static_cast<std::uint64_t>(scans)) << "the tree hardly changed while it was scanned";
}

// The POSIX folder source, with a hook that may change the tree just before
// a folder below the root is listed.
class THookedSource : public TFolderSource {
public:
    void Begin(const std::string& rootPath) override { inner_->Begin(rootPath); }
    void List(const TNodeNames& store, NodeId folder, TFolderListing& out) override
    {
        if (store.Parent(folder) != NoNode)
            BeforeListing(store.Path(folder));
        inner_->List(store, folder, out);
    }
    void End() override { inner_->End(); }

protected:
    virtual void BeforeListing(const std::string& folderPath) = 0;

private:
    std::unique_ptr<TFolderSource> inner_ = MakePosixFolderSource(1, test::FolderWalkUnderTest());
};

// A folder source that lets the root or one folder vanish at the worst time.
class TVanishingSource final : public THookedSource {
public:
    enum class When { BeforeBegin, AfterBegin, BeforeListingFolder };
    TVanishingSource(When when, std::string victim) : when_(when), victim_(std::move(victim)) {}

    void Begin(const std::string& rootPath) override
    {
        if (when_ == When::BeforeBegin)
            RemoveTree(rootPath);
        THookedSource::Begin(rootPath);
        if (when_ == When::AfterBegin)
            RemoveTree(rootPath);
    }

private:
    void BeforeListing(const std::string& folderPath) override
    {
        if (when_ == When::BeforeListingFolder && folderPath == victim_)
            RemoveTree(victim_);
    }
    When when_;
    std::string victim_;
};

TEST_P(HostileScan, VanishingRootGivesTheRootAlone)
{
    for (const auto when : {TVanishingSource::When::BeforeBegin, TVanishingSource::When::AfterBegin}) {
        SCOPED_TRACE(when == TVanishingSource::When::BeforeBegin ? "before it is opened" : "after it is opened");
        THostileTree tree;
        tree.File("root/a", 5).File("root/sub/b", 6).File("root/sub/c", 7);
        TVanishingSource source(when, "");
        TRecorder recorder;
        TNodeStore store;
        Scan(store, tree.Path("root"), GetParam(), recorder, &source);
        EXPECT_TRUE(recorder.unread.empty());
        ASSERT_EQ(store.Count(), 1u);
        EXPECT_TRUE(store.IsFolder(0));
        EXPECT_EQ(store.Nodes(0), 0);
        EXPECT_EQ(store.Bytes(0), 0);
    }
}

TEST_P(HostileScan, FolderVanishingBeforeItsListingEndsWithoutChildren)
{
    THostileTree tree;
    tree.File("root/a", 5).File("root/gone/b", 6).File("root/gone/deeper/c", 7).File("root/stays/d", 8);
    TVanishingSource source(TVanishingSource::When::BeforeListingFolder, tree.Path("root/gone"));
    TNodeStore store;
    TRecorder recorder;
    Scan(store, tree.Path("root"), GetParam(), recorder, &source);
    EXPECT_EQ(CheckFigures(store), "");
    EXPECT_TRUE(recorder.unread.empty()) << "a folder that is gone is no folder that could not be read";
    const std::vector<NodeId> gone = FindByName(store, "gone");
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(store.ChildCount(gone[0]), 0u);
    const std::vector<NodeId> stays = FindByName(store, "stays");
    ASSERT_EQ(stays.size(), 1u);
    EXPECT_EQ(store.Bytes(stays[0]), 8);
    EXPECT_EQ(store.Bytes(0), 13);
}

// A folder source that, just before one folder is listed, swaps one of its
// ancestors for a link to a folder outside the tree.
class TSwappingSource final : public THookedSource {
public:
    TSwappingSource(std::string listed, std::string ancestor, std::string outside)
        : listed_(std::move(listed)), ancestor_(std::move(ancestor)), outside_(std::move(outside))
    {
    }
    std::atomic<bool> swapped{false};

private:
    void BeforeListing(const std::string& folderPath) override
    {
        if (folderPath != listed_)
            return;
        RemoveTree(ancestor_);
        if (::symlink(outside_.c_str(), ancestor_.c_str()) == 0)
            swapped = true;
    }
    std::string listed_, ancestor_, outside_;
};

// More folders with subfolders than the scan keeps open, so that a second
// level folder is opened along a path of several names: every entry is
// found, and a link put in place of an ancestor on that path is not
// followed.
TEST_P(HostileScan, FoldersOpenedAlongSeveralNamesAreFoundAndNoLinkOnTheWayIsFollowed)
{
    constexpr int Folders = 1300;
    THostileTree tree;
    for (int i = 0; i < Folders; ++i)
        tree.File("root/p" + std::to_string(i) + "/c/f", 1);
    tree.File("outside/c/secret", 99);
    std::string first;  // listed first, so the first to leave the open folders
    {
        TNodeStore store;
        Scan(store, tree.Path("root"), GetParam());
        EXPECT_EQ(store.Count(), 1u + 3u * Folders);
        EXPECT_EQ(store.Bytes(0), Folders);
        EXPECT_EQ(CheckFigures(store), "");
        first = store.Name(store.FirstChild(0));
    }
    TSwappingSource source(tree.Path("root/" + first + "/c"), tree.Path("root/" + first), tree.Path("outside"));
    TNodeStore store;
    TRecorder recorder;
    Scan(store, tree.Path("root"), GetParam(), recorder, &source);
    ASSERT_TRUE(source.swapped);
    EXPECT_TRUE(FindByName(store, "secret").empty());
    EXPECT_EQ(store.Bytes(0), Folders - 1);
    EXPECT_EQ(CheckFigures(store), "");
}

// Folders an unprivileged user may not read or search: the scan runs as
// 'nobody' in a child process (root would pass every permission check) and
// reports what it found through a pipe.
std::string RunAsNobody(const std::function<std::string()>& work)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "pipe failed";
    const pid_t child = ::fork();
    if (child < 0)
        return "fork failed";
    if (child == 0) {
        ::close(pipeFds[0]);
        std::string result;
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            result = "SKIP: cannot become user 65534";
        else if (::geteuid() == 0)
            result = "SKIP: still privileged";
        else
            result = work();
        const char* p = result.data();
        std::size_t left = result.size();
        while (left > 0) {
            const ssize_t n = ::write(pipeFds[1], p, left);
            if (n <= 0)
                break;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string result;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        result.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child process failed (status " + std::to_string(status) + "): " + result;
    return result;
}

TEST_P(HostileScan, UnreadableFoldersHaveNoChildrenAndTheScanGoesOn)
{
    THostileTree tree;
    tree.File("perm/open/a", 10).File("perm/open/sub/b", 5);
    tree.File("perm/noaccess/x", 7).File("perm/noaccess/inner/y", 1);
    tree.File("perm/searchonly/x", 7).File("perm/searchonly/inner/y", 1);
    tree.File("perm/readonly/x", 7).File("perm/readonly/inner/y", 1);
    tree.File("perm/secret", 100).File("perm/zafter/z", 3);
    tree.Mode("perm/noaccess", 0).Mode("perm/searchonly", 0111).Mode("perm/readonly", 0444).Mode("perm/secret", 0);
    const std::string root = tree.Path("perm");
    const unsigned workers = GetParam();

    const std::string result = RunAsNobody([&]() -> std::string {
        std::string problems;
        auto expect = [&](bool ok, const std::string& what) {
            if (!ok)
                problems += what + "\n";
        };
        if (::access(root.c_str(), R_OK | X_OK) != 0)
            return "SKIP: user 65534 cannot reach " + root;
        TNodeStore store;
        TRecorder recorder;
        RunAnalysis(store, root, recorder, test::ScanOptions(nullptr, workers));
        expect(CheckFigures(store).empty(), "invariants: " + CheckFigures(store));
        auto one = [&](const char* name) -> NodeId {
            const std::vector<NodeId> ids = FindByName(store, name);
            expect(ids.size() == 1, std::string(name) + " found " + std::to_string(ids.size()) + " times");
            return ids.size() == 1 ? ids[0] : NoNode;
        };
        for (const char* name : {"noaccess", "searchonly"}) {
            const NodeId id = one(name);
            if (id != NoNode)
                expect(store.IsFolder(id) && store.ChildCount(id) == 0 && store.Bytes(id) == 0,
                       std::string(name) + " should be a folder without children, has " +
                           std::to_string(store.ChildCount(id)));
        }
        if (const NodeId id = one("open"); id != NoNode)
            expect(store.Nodes(id) == 3 && store.Bytes(id) == 15, "open/ is incomplete");
        if (const NodeId id = one("zafter"); id != NoNode)
            expect(store.Nodes(id) == 1 && store.Bytes(id) == 3, "zafter/ is incomplete");
        if (const NodeId id = one("secret"); id != NoNode)
            expect(!store.IsFolder(id) && store.Bytes(id) == 100, "an unreadable file still has its size");
        // A folder that can be listed but not entered: whatever it shows are
        // its own names, and nothing below them can be opened.
        if (const NodeId id = one("readonly"); id != NoNode) {
            for (NodeId c = store.FirstChild(id); c != NoNode; c = store.NextSibling(c)) {
                expect(store.Name(c) == "x" || store.Name(c) == "inner",
                       "readonly/ shows '" + Printable(store.Name(c)) + "'");
                expect(store.ChildCount(c) == 0, "below readonly/ something was entered");
            }
        }
        // open/ with its 3, the three closed folders, secret, zafter/ with
        // its 1, and whatever readonly/ shows.
        const NodeId readonly = FindByName(store, "readonly").empty() ? NoNode : FindByName(store, "readonly")[0];
        const std::uint64_t shown = readonly == NoNode ? 0 : store.Nodes(readonly);
        expect(store.Nodes(0) == 10 + shown, "root counts " + std::to_string(store.Nodes(0)) + " entries");
        // The observer hears of each folder that could not be listed and
        // each entry whose size could not be read, once.
        std::multiset<std::string> unread;
        for (const auto& [id, error] : recorder.unread)
            unread.insert(store.Path(id).substr(root.size() + 1) + ": " + std::strerror(error));
        const std::string denied = std::string(": ") + std::strerror(EACCES);
        expect(unread == std::multiset<std::string>{"noaccess" + denied, "searchonly" + denied, "readonly/x" + denied,
                                                    "readonly/inner" + denied},
               "the observer heard of " + std::to_string(unread.size()) + " unread entries");

        // A root that cannot be opened gives the root alone.
        TNodeStore closed;
        RunAnalysis(closed, root + "/noaccess", recorder, test::ScanOptions(nullptr, workers));
        expect(closed.Count() == 1 && closed.IsFolder(0), "a closed root gives more than itself");
        expect(recorder.unread.size() == 5 && recorder.unread.back() == std::pair<NodeId, int>{0, EACCES},
               "the closed root is not heard of as unread");
        return problems;
    });
    if (result.rfind("SKIP:", 0) == 0)
        GTEST_SKIP() << result;
    EXPECT_EQ(result, "");
}

}  // namespace
}  // namespace kelvast::hostile
