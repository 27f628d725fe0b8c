/*
 * Tests of reaching folders again from an open folder. OpenFolderBeneath walks a list of names
 * from a descriptor, by either TFolderWalk, and returns the folder reached or else the problem,
 * the depth where it stopped and an errno. TAnalysedFolder opens the analysed folder and later
 * reaches folders below it, refusing once its path leads to another folder. A scan given
 * rootDescriptor lists that open folder while its tree keeps the path it was given.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/EntryAccess.h"
#include "analysis/Scan.h"
#include "../common/QuietObserver.h"
#include "../common/ScanOptions.h"
#include "../common/TempTree.h"

namespace kelvast {
namespace {

using test::TQuietObserver;
using test::TTempTree;
namespace fs = std::filesystem;

// The (device, inode) of what `fd` or `path` is.
std::pair<dev_t, ino_t> IdentityOf(int fd)
{
    struct stat st {};
    EXPECT_EQ(::fstat(fd, &st), 0);
    return {st.st_dev, st.st_ino};
}
std::pair<dev_t, ino_t> IdentityOf(const std::string& path)
{
    struct stat st {};
    // lstat, not stat: a link at `path` gives its own identity, never its target's.
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return {st.st_dev, st.st_ino};
}

// Splits a way at each '/', keeping empty names: "a//b" gives "a", "", "b", and "" gives one empty
// name, not an empty list.
std::vector<std::string> Names(const std::string& relative)
{
    std::vector<std::string> names;
    for (std::size_t at = 0; at <= relative.size();) {
        const std::size_t slash = std::min(relative.find('/', at), relative.size());
        names.push_back(relative.substr(at, slash - at));
        at = slash + 1;
    }
    return names;
}

class OpenFolderBeneathWalks : public ::testing::TestWithParam<TFolderWalk> {};

// Each way below a folder either ends at that very folder or says which
// entry stopped it and why; links are never followed, nor ".." out.
TEST_P(OpenFolderBeneathWalks, ReachesTheFolderOrSaysWhatStoppedIt)
{
    TTempTree t;
    // a/b/f and file are files, elsewhere/x is a folder, link is a link to elsewhere and a/up is a
    // link to "..".
    t.File("a/b/f", 1).Folder("elsewhere/x").Link("link", "elsewhere").Link("a/up", "..").File("file", 1);
    TDescriptor root(::open(t.Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(root);
    struct Case {
        const char* way;
        TWayProblem problem;
        std::size_t depth;
        int error;
    };
    // depth counts names up to the one that stopped the walk, or all of them when it arrived:
    // "a/gone/below" stops at its second name. Names "..", "." and "" are refused as Unreadable
    // with EINVAL.
    for (const Case& c : {Case{"a/b", TWayProblem::None, 2, 0},
                          Case{"a", TWayProblem::None, 1, 0},
                          Case{"gone", TWayProblem::Gone, 1, 0},
                          Case{"a/gone/below", TWayProblem::Gone, 2, 0},
                          Case{"file", TWayProblem::NotAFolder, 1, 0},
                          Case{"file/below", TWayProblem::NotAFolder, 1, 0},
                          Case{"a/b/f", TWayProblem::NotAFolder, 3, 0},
                          Case{"link", TWayProblem::Link, 1, 0},
                          Case{"link/x", TWayProblem::Link, 1, 0},
                          Case{"a/up/elsewhere", TWayProblem::Link, 2, 0},
                          Case{"..", TWayProblem::Unreadable, 1, EINVAL},
                          Case{"a/../elsewhere", TWayProblem::Unreadable, 2, EINVAL},
                          Case{"a/./b", TWayProblem::Unreadable, 2, EINVAL},
                          Case{"a//b", TWayProblem::Unreadable, 2, EINVAL}}) {
        SCOPED_TRACE(c.way);
        const TReachedFolder reached = OpenFolderBeneath(root.Get(), Names(c.way), GetParam());
        EXPECT_EQ(reached.problem, c.problem);
        EXPECT_EQ(reached.depth, c.depth);
        EXPECT_EQ(reached.error, c.error);
        EXPECT_EQ(static_cast<bool>(reached.folder), c.problem == TWayProblem::None);
        if (reached.folder) {
            // Same device and inode as the path names; none of these paths passes through a link.
            EXPECT_EQ(IdentityOf(reached.folder.Get()), IdentityOf(t.Path(c.way)));
        }
    }
    // No names: the folder itself, in a descriptor of its own.
    const TReachedFolder itself = OpenFolderBeneath(root.Get(), {}, GetParam());
    ASSERT_TRUE(itself.folder);
    EXPECT_NE(itself.folder.Get(), root.Get());
    EXPECT_EQ(IdentityOf(itself.folder.Get()), IdentityOf(t.Root()));
}

// A folder on the way to the one refreshed was swapped for a link to another
// folder after the analysis: the way is refused there, and the other folder
// is never listed.
TEST_P(OpenFolderBeneathWalks, ALinkSwappedInAboveTheFolderIsRefused)
{
    TTempTree t;
    t.File("rf/a/lib/own.so", 10);
    TTempTree outside;
    outside.File("lib/foreign", 5000);
    TAnalysedFolder analysed;
    TNodeStore tree;
    TQuietObserver observer;
    {
        const TDescriptor root = analysed.Open(t.Root());
        ASSERT_TRUE(root);
        TScanOptions options = test::ScanOptions();
        options.rootDescriptor = root.Get();
        RunAnalysis(tree, t.Root(), observer, options);
    }
    ASSERT_EQ(tree.Count(), 5u);
    NodeId lib = NoNode;
    for (NodeId n = 0; n < tree.Count(); ++n)
        if (tree.Path(n) == t.Path("rf/a/lib"))
            lib = n;
    ASSERT_NE(lib, NoNode);
    // NamesBelowTop lists the names from below the top-level node down to the node, and none for
    // the top itself.
    EXPECT_EQ(NamesBelowTop(tree, lib), (std::vector<std::string>{"rf", "a", "lib"}));
    EXPECT_TRUE(NamesBelowTop(tree, tree.FirstTopLevel()).empty());
    EXPECT_TRUE(analysed.Reach(NamesBelowTop(tree, lib), GetParam()).folder);

    // rf/a moves away and a link to the other tree takes its name, so the walk meets a link at its
    // second name, depth 2.
    fs::rename(t.Path("rf/a"), t.Path("rf/a-moved"));
    fs::create_directory_symlink(outside.Root(), t.Path("rf/a"));
    const TReachedFolder reached = analysed.Reach(NamesBelowTop(tree, lib), GetParam());
    EXPECT_FALSE(reached.folder);
    EXPECT_EQ(reached.problem, TWayProblem::Link);
    EXPECT_EQ(reached.depth, 2u);
}

INSTANTIATE_TEST_SUITE_P(Walks, OpenFolderBeneathWalks,
                         ::testing::Values(TFolderWalk::Beneath, TFolderWalk::StepByStep),
                         [](const ::testing::TestParamInfo<TFolderWalk>& info) {
                             // Names the two instances in test output.
                             return info.param == TFolderWalk::Beneath ? "Beneath" : "StepByStep";
                         });

// The analysed folder is known by its path and what it was: a link given
// as the folder is followed, and leads nowhere else later.
TEST(AnalysedFolder, ThePathMustStillLeadToTheAnalysedFolder)
{
    TTempTree t;
    t.File("one/sub/f", 1).File("two/sub/g", 2).Link("given", "one");
    TAnalysedFolder analysed;
    EXPECT_EQ(analysed.Reach({}).problem, TWayProblem::Unreadable) << "nothing analysed yet";
    {
        // `given` is a link; Open follows it, so the analysed folder is one.
        const TDescriptor root = analysed.Open(t.Path("given"));
        ASSERT_TRUE(root);
        EXPECT_EQ(IdentityOf(root.Get()), IdentityOf(t.Path("one")));
    }
    const TReachedFolder sub = analysed.Reach({"sub"});
    ASSERT_TRUE(sub.folder);
    EXPECT_EQ(IdentityOf(sub.folder.Get()), IdentityOf(t.Path("one/sub")));

    fs::remove(t.Path("given"));
    // With `given` now leading to two, the folder itself and a way below it are both refused at
    // depth 0, before any name is walked.
    fs::create_directory_symlink(t.Path("two"), t.Path("given"));
    for (const std::vector<std::string>& names : {std::vector<std::string>{}, std::vector<std::string>{"sub"}}) {
        const TReachedFolder other = analysed.Reach(names);
        EXPECT_FALSE(other.folder);
        EXPECT_EQ(other.problem, TWayProblem::OtherFolder);
        EXPECT_EQ(other.depth, 0u);
    }
    fs::remove(t.Path("given"));
    // Nothing at the path is Gone; a file there is NotAFolder.
    EXPECT_EQ(analysed.Reach({"sub"}).problem, TWayProblem::Gone);
    fs::rename(t.Path("two/sub/g"), t.Path("given"));
    EXPECT_EQ(analysed.Reach({"sub"}).problem, TWayProblem::NotAFolder);

    // A folder that could not be opened for its analysis is taken as it is
    // once it can be, and kept to that.
    EXPECT_FALSE(analysed.Open(t.Path("later")));
    t.Folder("later/in");
    // The first Reach after the failed Open takes the folder now at "later"; another made there
    // after a rename is refused as OtherFolder.
    ASSERT_TRUE(analysed.Reach({"in"}).folder);
    fs::rename(t.Path("later"), t.Path("later-moved"));
    t.Folder("later/in");
    EXPECT_EQ(analysed.Reach({"in"}).problem, TWayProblem::OtherFolder);

    // Forget leaves nothing to reach, as before any Open.
    analysed.Forget();
    EXPECT_EQ(analysed.Reach({}).problem, TWayProblem::Unreadable);
}

// A scan given an open folder lists that folder, whatever its path names now.
TEST(RootDescriptor, TheScanListsTheOpenFolderNotThePath)
{
    TTempTree t;
    t.File("real/a", 3).File("real/b", 4).File("decoy/big", 5000);
    const TDescriptor real(::open(t.Path("real").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(real);
    TScanOptions options = test::ScanOptions();
    options.rootDescriptor = real.Get();
    TNodeStore tree;
    TQuietObserver observer;
    // The path says decoy but the descriptor is real's, so the tree is real with a and b: three
    // nodes and 3 + 4 = 7 bytes.
    RunAnalysis(tree, t.Path("decoy"), observer, options);
    EXPECT_EQ(tree.Count(), 3u);
    EXPECT_EQ(tree.Bytes(tree.FirstTopLevel()), 7u);
    EXPECT_EQ(tree.Path(tree.FirstTopLevel()), t.Path("decoy")) << "the path names the root";
    // F_GETFD fails on a closed descriptor, so a result of 0 or more shows the scan left it open.
    EXPECT_GE(::fcntl(real.Get(), F_GETFD), 0) << "the caller's descriptor stays open";
}

}  // namespace
}  // namespace kelvast
