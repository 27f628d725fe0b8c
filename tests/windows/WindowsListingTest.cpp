// The Windows listing on real trees made with the system's own calls, in
// the temporary folder: hidden and system entries, names outside any code
// page, a tree past MAX_PATH, links not followed, the counting modes, the
// modification times.

#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "QuietObserver.h"
#include "WindowsTree.h"
#include "analysis/EntryAccess.h"
#include "analysis/FolderListing.h"
#include "analysis/NodeStore.h"
#include "analysis/Scan.h"
#include "analysis/WideText.h"

namespace kelvast {
namespace {

// Declared ahead of its definition below so that ScannedRecords can return it.
std::map<std::string, std::int64_t> Records(const TNodeStore& tree);

// Runs a whole analysis of root into tree with two workers and the given listing options; the
// default options count apparent sizes and every name of a hard-linked file, as the disk-usage
// test below shows.
void Scan(TNodeStore& tree, const std::string& root, const TListingOptions& listing = {})
{
    test::TQuietObserver observer;
    TScanOptions options;
    options.workers = 2;
    options.listing = listing;
    RunAnalysis(tree, root, observer, options);
}

// For tests that need only the records, not the store itself.
std::map<std::string, std::int64_t> ScannedRecords(const std::string& root, const TListingOptions& listing = {})
{
    TNodeStore tree;
    Scan(tree, root, listing);
    return Records(tree);
}

// Every record below the top by its path below it: bytes, or -1 for a folder.
std::map<std::string, std::int64_t> Records(const TNodeStore& tree)
{
    // Keyed by '/'-joined paths whatever separator the store joins with, so expected maps are
    // written the same way on any platform; the top itself gets no record.
    std::map<std::string, std::int64_t> records;
    // Depth first with an explicit stack of a folder and its path below the top, the top's being
    // empty.
    std::vector<std::pair<NodeId, std::string>> pending{{tree.FirstTopLevel(), ""}};
    while (!pending.empty()) {
        const auto [folder, path] = pending.back();
        pending.pop_back();
        for (NodeId child = tree.FirstChild(folder); child != NoNode; child = tree.NextSibling(child)) {
            // A child of the top takes its bare name, e.g. "shown" rather than "/shown".
            const std::string childPath = path.empty() ? std::string(tree.Name(child))
                                                       : path + "/" + std::string(tree.Name(child));
            // A folder maps to -1, so it can't be confused with an empty file, which maps to 0.
            records[childPath] = tree.IsFolder(child) ? -1 : static_cast<std::int64_t>(tree.Bytes(child));
            if (tree.IsFolder(child))
                pending.emplace_back(child, childPath);
        }
    }
    return records;
}

TEST(WindowsListing, HiddenAndSystemEntriesAreListedWithTheirSizes)
{
    TWindowsTree tree;
    tree.Folder("shown");
    tree.File("shown/plain.txt", 10);
    tree.File("shown/hidden.txt", 20, FILE_ATTRIBUTE_HIDDEN);
    tree.File("shown/system.sys", 30, FILE_ATTRIBUTE_SYSTEM);
    tree.File("shown/both", 40, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    tree.Folder("hidden folder");
    tree.File("hidden folder/inside", 5);
    // The attributes go on the folder after its file is made inside it.
    ASSERT_TRUE(::SetFileAttributesW(tree.Path("hidden folder").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    TNodeStore scanned;
    Scan(scanned, tree.ShownRoot());
    const std::map<std::string, std::int64_t> expected{
        {"shown", -1},         {"shown/plain.txt", 10},   {"shown/hidden.txt", 20}, {"shown/system.sys", 30},
        {"shown/both", 40},    {"hidden folder", -1},     {"hidden folder/inside", 5}};
    EXPECT_EQ(Records(scanned), expected);
    // 10 + 20 + 30 + 40 + 5 = 105: the hidden and system files count like any other.
    EXPECT_EQ(scanned.Bytes(scanned.FirstTopLevel()), 105u);
    // The seven entries below the top, so the top is not counted among its own nodes.
    EXPECT_EQ(scanned.Nodes(scanned.FirstTopLevel()), 7u);
}

TEST(WindowsListing, NamesOutsideAnyCodePageAreKeptAsUtf8)
{
    TWindowsTree tree;
    // Greek, CJK, an emoji past the basic plane, and Latin with accents:
    // no single-byte code page holds them all.
    const std::vector<std::string> names{"\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC",
                                         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "emoji \xF0\x9F\x98\x80",
                                         "\xC3\xBC\x6E\xC3\xAF\x63\xC3\xB6\x64\xC3\xA9"};
    tree.Folder(names[0]);
    tree.File(names[0] + "/" + names[1], 3);
    tree.File(names[2], 4);
    tree.File(names[3], 5);
    TNodeStore scanned;
    Scan(scanned, tree.ShownRoot());
    const std::map<std::string, std::int64_t> expected{
        {names[0], -1}, {names[0] + "/" + names[1], 3}, {names[2], 4}, {names[3], 5}};
    // Names come back as the UTF-8 they were made from, also below a folder whose own name is one
    // of them.
    EXPECT_EQ(Records(scanned), expected);
}

TEST(WindowsListing, TreePastMaxPathIsScannedCompletely)
{
    TWindowsTree tree;
    std::string path;
    const std::string step(40, 'd');
    for (int depth = 0; depth < 12; ++depth) {  // 12 x 41 characters: past MAX_PATH (260)
        path += (path.empty() ? "" : "/") + step;
        tree.Folder(path);
    }
    tree.File(path + "/deepest", 7);
    // Proves the deepest folder's wide path really passes MAX_PATH, whatever the temporary
    // folder's length.
    ASSERT_GT(tree.Path(path).size(), static_cast<std::size_t>(MAX_PATH));
    TNodeStore scanned;
    Scan(scanned, tree.ShownRoot());
    // Twelve folders and the one file.
    EXPECT_EQ(scanned.Nodes(scanned.FirstTopLevel()), 13u);
    EXPECT_EQ(scanned.Bytes(scanned.FirstTopLevel()), 7u);
    EXPECT_EQ(Records(scanned).at(path + "/deepest"), 7);
    EXPECT_EQ(scanned.ListingError(scanned.FirstTopLevel()), 0);
}

TEST(WindowsListing, PathsAreJoinedWithBackslashesAndADriveRootKeepsItsOwn)
{
    // A root that already ends in a backslash gets no second one; any other folder gets exactly
    // one.
    EXPECT_EQ(JoinPath("C:\\", "Users"), "C:\\Users");
    EXPECT_EQ(JoinPath("C:\\Users", "me"), "C:\\Users\\me");
    EXPECT_EQ(JoinPath("\\\\server\\share\\", "x"), "\\\\server\\share\\x");
    TWindowsTree tree;
    tree.Folder("a");
    tree.File("a/b", 1);
    TNodeStore scanned;
    Scan(scanned, tree.ShownRoot());
    const NodeId a = scanned.FirstChild(scanned.FirstTopLevel());
    // Every path below the top is built from the shown root with '\\', not the '/' that
    // TWindowsTree takes.
    EXPECT_EQ(scanned.Path(scanned.FirstChild(a)), tree.ShownRoot() + "\\a\\b");
}

TEST(WindowsListing, AJunctionOrSymbolicLinkIsListedNotFollowed)
{
    TWindowsTree tree;
    tree.Folder("target");
    tree.File("target/content", 1000);
    // Without the privilege or developer mode, Windows refuses directory symbolic links, so the
    // test is skipped rather than failed.
    if (!::CreateSymbolicLinkW(tree.Path("link").c_str(), tree.Path("target").c_str(),
                               SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        GTEST_SKIP() << "this system makes no directory symbolic links (error " << ::GetLastError() << ")";
    const DWORD attributes = ::GetFileAttributesW(tree.Path("link").c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "the link made is not a reparse point here";
    const std::map<std::string, std::int64_t> records = ScannedRecords(tree.ShownRoot());
    // Nothing is recorded below the link, so its target's content is not reached through it.
    EXPECT_EQ(records.count("link/content"), 0u);
    ASSERT_EQ(records.count("link"), 1u);
    EXPECT_NE(records.at("link"), -1) << "a link is listed as an entry of its own, not as a folder";
}

TEST(WindowsListing, DiskUsageCountsAllocationAndHardLinksCountOnce)
{
    TWindowsTree tree;
    tree.File("five thousand", 5000);
    tree.File("empty", 0);
    // Two names for one 5000-byte file.
    ASSERT_TRUE(::CreateHardLinkW(tree.Path("second name").c_str(), tree.Path("five thousand").c_str(), nullptr));
    TListingOptions usage;
    usage.sizeMode = TSizeMode::DiskUsage;
    const std::map<std::string, std::int64_t> allocated = ScannedRecords(tree.ShownRoot(), usage);
    // Disk usage is what the file system allocates: at least the size and a whole number of
    // 512-byte units, and nothing for an empty file.
    EXPECT_GE(allocated.at("five thousand"), 5000);
    EXPECT_EQ(allocated.at("five thousand") % 512, 0);
    EXPECT_EQ(allocated.at("empty"), 0);

    TNodeStore apparent;
    Scan(apparent, tree.ShownRoot());
    // Apparent sizes count each name: 5000 + 5000 + 0.
    EXPECT_EQ(apparent.Bytes(apparent.FirstTopLevel()), 10000u);
    TListingOptions once;
    once.linksOnce = true;
    TNodeStore counted;
    Scan(counted, tree.ShownRoot(), once);
    // With linksOnce the second name adds no bytes, yet it is still listed: three nodes, 5000
    // bytes.
    EXPECT_EQ(counted.Bytes(counted.FirstTopLevel()), 5000u);
    EXPECT_EQ(counted.Nodes(counted.FirstTopLevel()), 3u);
}

TEST(WindowsListing, AnEntryIsReachedAgainByItsNamesAndKnownByItsFileId)
{
    TWindowsTree tree;
    tree.Folder("a");
    tree.Folder("a/b");
    TAnalysedFolder analysed;
    ASSERT_TRUE(analysed.Open(tree.ShownRoot()));
    // A folder is reached again from the opened top by its name components, one per level.
    TReachedFolder reached = analysed.Reach({"a", "b"});
    EXPECT_EQ(reached.problem, TWayProblem::None);
    EXPECT_TRUE(reached.folder);
    EXPECT_EQ(analysed.Reach({"a", "gone"}).problem, TWayProblem::Gone);
    tree.File("a/file", 1);
    EXPECT_EQ(analysed.Reach({"a", "file"}).problem, TWayProblem::NotAFolder);
    // A component that holds a backslash is refused with EINVAL rather than walked as two.
    EXPECT_EQ(analysed.Reach({"a\\b"}).error, EINVAL);
    TEntryIdentity first, again;
    // ".." is refused as a name, with EINVAL.
    ASSERT_EQ(IdentifyEntry(reached.folder.Get(), "..", first), EINVAL);
    ASSERT_EQ(IdentifyEntry(tree.ShownRoot() + "\\a\\file", first), 0);
    ASSERT_EQ(IdentifyEntry(analysed.Reach({"a"}).folder.Get(), "file", again), 0);
    // One file, identified by full path and by folder handle plus name, gives the same identity.
    EXPECT_TRUE(first.SameEntry(again));
    EXPECT_FALSE(first.folder);
}

// Sets the last write time of `path` (a file or a folder) to `units` of
// 100 ns since 1601.
void SetWriteTime(const std::wstring& path, std::int64_t units)
{
    // FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open a folder as well as a file; the share flags
    // keep other handles from blocking it.
    const HANDLE entry = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(entry, INVALID_HANDLE_VALUE);
    // FILETIME takes the low 32 bits first, then the high 32.
    const FILETIME time{static_cast<DWORD>(units), static_cast<DWORD>(static_cast<std::uint64_t>(units) >> 32)};
    // Only the last write time changes; the null pointers leave creation and access times as they
    // are.
    EXPECT_TRUE(::SetFileTime(entry, nullptr, nullptr, &time));
    ::CloseHandle(entry);
}

// Each file's time from its listing and each folder's own from its handle,
// in whole seconds since 1970 rounded down as st_mtime is; a folder's
// newest is the newest below it.
TEST(WindowsListing, TimesAreSecondsSince1970RoundedDown)
{
    // The 100 ns units between 1601 and 1970, i.e. 11,644,473,600 seconds.
    constexpr std::int64_t unitsAt1970 = 116'444'736'000'000'000;
    struct TCase {
        const char* path;
        std::int64_t units;  // since 1970
        std::int64_t seconds;
    };
    // E.g. "a/later" is 1,600,000,000.75 s and floors to 1,600,000,000; "before 1970" is
    // -86,400.25 s and floors to -86,401, toward minus infinity and not toward zero.
    const TCase cases[] = {
        {"a/later", 1'600'000'000'750'0000, 1'600'000'000},
        {"a/second", 1'600'000'001'000'0000, 1'600'000'001},
        {"before 1970", -86'400'250'0000, -86'401},
        {"a", 1'500'000'000'999'9999, 1'500'000'000},
        {"", 1'400'000'000'000'0001, 1'400'000'000},
    };
    TWindowsTree tree;
    tree.Folder("a");
    tree.File("a/later", 1);
    tree.File("a/second", 1);
    tree.File("before 1970", 1);
    for (const TCase& c : cases)
        SetWriteTime(tree.Path(c.path), unitsAt1970 + c.units);
    TNodeStore scanned;
    Scan(scanned, tree.ShownRoot());
    std::map<std::string, NodeId> ids{{"", scanned.FirstTopLevel()}};
    // The top is entered beforehand under "", and the loop starts at 1; entries under the only
    // subfolder "a" get the "a/" prefix.
    for (NodeId n = 1; n < scanned.Count(); ++n)
        ids[(scanned.Parent(n) == scanned.FirstTopLevel() ? "" : "a/") + std::string(scanned.Name(n))] = n;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_EQ(ids.count(c.path), 1u);
        EXPECT_EQ(scanned.ModifiedTime(ids[c.path]), c.seconds);
    }
    // The newest of "a" is its newest file, 1,600,000,001, above its own 1,500,000,000; the top's
    // own 1,400,000,000 and "before 1970" are older still, so the top's newest is the same.
    EXPECT_EQ(scanned.NewestTime(ids["a"]), 1'600'000'001);
    EXPECT_EQ(scanned.NewestTime(scanned.FirstTopLevel()), 1'600'000'001);
}

}  // namespace
}  // namespace kelvast
