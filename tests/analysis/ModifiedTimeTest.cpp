// Modification times in the store, on real trees with set times: each
// record's own time as lstat gives it, each folder's newest as a walk of
// the disk finds it, after a scan and after a refresh of a folder from
// which the newest entry was removed.

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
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

using test::TQuietObserver;
using test::TTempTree;

void SetTime(const TTempTree& t, const std::string& relative, std::int64_t seconds)
{
    const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, t.Path(relative).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << relative;
}

std::int64_t OwnTimeOnDisk(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mtime : UnknownTime;
}

// The newest time below and at `path`, by a walk of the disk that follows
// no link.
std::int64_t NewestOnDisk(const std::string& path)
{
    std::int64_t newest = OwnTimeOnDisk(path);
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path)))
        return newest;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
        newest = std::max(newest, OwnTimeOnDisk(entry.path().string()));
    return newest;
}

// Every record of the tree against the disk.
std::string TimesAgainstDisk(const TNodeStore& tree)
{
    std::string problems;
    std::vector<NodeId> pending{tree.FirstTopLevel()};
    while (!pending.empty()) {
        const NodeId id = pending.back();
        pending.pop_back();
        const std::string path = tree.Path(id);
        if (tree.ModifiedTime(id) != OwnTimeOnDisk(path))
            problems += path + ": own " + std::to_string(tree.ModifiedTime(id)) + ", on disk " +
                        std::to_string(OwnTimeOnDisk(path)) + "\n";
        if (tree.NewestTime(id) != NewestOnDisk(path))
            problems += path + ": newest " + std::to_string(tree.NewestTime(id)) + ", on disk " +
                        std::to_string(NewestOnDisk(path)) + "\n";
        for (NodeId c = tree.FirstChild(id); c != NoNode; c = tree.NextSibling(c))
            pending.push_back(c);
    }
    return problems;
}

// Times before the epoch and past what 32 bits hold among usual ones, set
// from the deepest entry up, since a change in a folder sets its time.
void MakeTree(TTempTree& t)
{
    t.File("a/old", 10).File("a/deep/d1/newest", 1).File("a/deep/d1/other", 2).Folder("a/deep/empty");
    t.File("b/before-epoch", 3).File("b/far", 4).Link("b/link", "../a/old").Fifo("b/fifo");
    t.File("top", 5);
    SetTime(t, "a/old", 1000000000);
    SetTime(t, "a/deep/d1/newest", 1750000000);
    SetTime(t, "a/deep/d1/other", 1600000000);
    SetTime(t, "a/deep/d1", 1500000000);
    SetTime(t, "a/deep/empty", 1400000000);
    SetTime(t, "a/deep", 1300000000);
    SetTime(t, "a", 1200000000);
    SetTime(t, "b/before-epoch", -315619200);
    SetTime(t, "b/far", INT64_C(7258118400));
    SetTime(t, "b/link", 1100000000);
    SetTime(t, "b/fifo", 1000000001);
    SetTime(t, "b", 900000000);
    SetTime(t, "top", 800000000);
    SetTime(t, "", 700000000);
}

TEST(ModifiedTime, EachRecordHasItsOwnAndEachFolderItsNewestAsOnDisk)
{
    for (const TSizeMode mode : {TSizeMode::Apparent, TSizeMode::DiskUsage}) {
        SCOPED_TRACE(mode == TSizeMode::Apparent ? "apparent" : "disk usage");
        TTempTree t;
        MakeTree(t);
        TNodeStore tree;
        TQuietObserver observer;
        TScanOptions options = test::ScanOptions();
        options.listing.sizeMode = mode;
        RunAnalysis(tree, t.Root(), observer, options);
        ASSERT_EQ(tree.Count(), 14u);
        EXPECT_EQ(TimesAgainstDisk(tree), "");
        EXPECT_EQ(tree.NewestTime(0), INT64_C(7258118400));
        EXPECT_EQ(test::CheckFigures(tree), "");
    }
}

// A folder big enough that its files' sizes are read on several threads,
// with times before the epoch and past 2106 among usual ones: each kept
// aside in the listing, exact, whichever thread read it.
TEST(ModifiedTime, FarTimesOfAFolderReadOnSeveralThreadsStayExact)
{
    TTempTree t;
    constexpr int files = 5000;
    for (int i = 0; i < files; ++i)
        t.File("big/f" + std::to_string(i), 1);
    for (int i = 0; i < files; ++i) {
        const std::int64_t seconds = i % 3 == 0   ? -1000000 - i
                                     : i % 3 == 1 ? INT64_C(5000000000) + i
                                                  : 1600000000 + i;
        SetTime(t, "big/f" + std::to_string(i), seconds);
    }
    TNodeStore tree;
    TQuietObserver observer;
    RunAnalysis(tree, t.Root(), observer, test::ScanOptions(nullptr, 4));
    ASSERT_EQ(tree.Count(), files + 2u);
    EXPECT_EQ(TimesAgainstDisk(tree), "");
    EXPECT_EQ(tree.NewestTime(0), INT64_C(5000000000) + 4999);
}

// The newest entry goes, as Move to Trash removes it; its folder's time is
// set back, so that only a recount from the children gives the ancestors'
// newest, in place and rebuilt.
TEST(ModifiedTime, ARefreshAfterTheNewestWentRecountsTheNewest)
{
    for (const bool inPlace : {true, false}) {
        SCOPED_TRACE(inPlace ? "in place" : "rebuilt");
        TTempTree t;
        MakeTree(t);
        std::filesystem::remove(t.Path("b/far"));
        SetTime(t, "b", 900000000);
        TNodeStore tree;
        TQuietObserver observer;
        RunAnalysis(tree, t.Root(), observer, test::ScanOptions());
        ASSERT_EQ(tree.NewestTime(0), 1750000000);

        std::filesystem::remove(t.Path("a/deep/d1/newest"));
        SetTime(t, "a/deep/d1", 1500000000);
        NodeId d1 = tree.FirstChild(0);
        for (const char* name : {"a", "deep", "d1"}) {
            while (tree.Name(d1) != name)
                d1 = tree.NextSibling(d1);
            if (std::string_view(name) != "d1")
                d1 = tree.FirstChild(d1);
        }
        TNodeStore fresh;
        RunAnalysis(fresh, tree.Path(d1), observer, test::ScanOptions());
        if (inPlace) {
            ASSERT_TRUE(tree.CanReplaceSubtree(d1, fresh));
            tree.ReplaceSubtree(d1, fresh);
            EXPECT_EQ(TimesAgainstDisk(tree), "");
        } else {
            TNodeStore rebuilt;
            const TRefreshedTree refreshed(tree, d1, &fresh, rebuilt);
            EXPECT_EQ(TimesAgainstDisk(rebuilt), "");
            EXPECT_EQ(test::CheckFigures(rebuilt), "");
        }
        EXPECT_EQ(NewestOnDisk(t.Root()), 1600000000);
    }
}

}  // namespace
}  // namespace kelvast
