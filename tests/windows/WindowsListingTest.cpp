// The Windows listing on real trees made with the system's own calls, in
// the temporary folder: hidden and system entries, names outside any code
// page, a tree past MAX_PATH, links not followed, the counting modes.

#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "QuietObserver.h"
#include "analysis/EntryAccess.h"
#include "analysis/FolderListing.h"
#include "analysis/NodeStore.h"
#include "analysis/Scan.h"
#include "analysis/WideText.h"

namespace kelvast {
namespace {

// A folder tree under the temporary folder, removed whole (links removed,
// never followed) when the test ends. Paths are `\\?\` ones, names UTF-8.
class TWindowsTree {
public:
    TWindowsTree()
    {
        wchar_t temp[MAX_PATH + 1];
        const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
        if (length == 0)
            throw std::runtime_error("no temporary folder");
        root_ = LongPath(std::wstring(temp, length) + L"kelvast-test-" + std::to_wstring(::GetCurrentProcessId()) +
                         L"-" + std::to_wstring(counter_++));
        if (!::CreateDirectoryW(root_.c_str(), nullptr))
            throw std::runtime_error("cannot make the test folder");
    }
    ~TWindowsTree() { removeAll(root_); }
    TWindowsTree(const TWindowsTree&) = delete;
    TWindowsTree& operator=(const TWindowsTree&) = delete;

    std::wstring Path(const std::string& relative = {}) const
    {
        std::wstring path = root_;
        if (!relative.empty())
            path += L"\\" + WideFromUtf8(relative);
        for (wchar_t& c : path)
            if (c == L'/')
                c = L'\\';
        return path;
    }
    // The root as a user names it: without the `\\?\` prefix.
    std::string ShownRoot() const { return Utf8FromWide(root_.substr(4)); }

    void Folder(const std::string& relative) const
    {
        if (!::CreateDirectoryW(Path(relative).c_str(), nullptr))
            throw std::runtime_error("cannot make folder " + relative);
    }
    void File(const std::string& relative, std::size_t bytes, DWORD attributes = 0) const
    {
        const HANDLE file = ::CreateFileW(Path(relative).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            throw std::runtime_error("cannot make file " + relative);
        const std::string content(bytes, 'x');
        DWORD written = 0;
        const bool ok = bytes == 0 || ::WriteFile(file, content.data(), static_cast<DWORD>(bytes), &written, nullptr);
        ::CloseHandle(file);
        if (!ok || written != bytes)
            throw std::runtime_error("cannot write file " + relative);
        if (attributes && !::SetFileAttributesW(Path(relative).c_str(), attributes))
            throw std::runtime_error("cannot set the attributes of " + relative);
    }

private:
    static void removeAll(const std::wstring& path)
    {
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return;
        ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL | (attributes & FILE_ATTRIBUTE_DIRECTORY));
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            ::DeleteFileW(path.c_str());
            return;
        }
        if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            WIN32_FIND_DATAW found;
            const HANDLE search = ::FindFirstFileW((path + L"\\*").c_str(), &found);
            if (search != INVALID_HANDLE_VALUE) {
                do {
                    const std::wstring name = found.cFileName;
                    if (name != L"." && name != L"..")
                        removeAll(path + L"\\" + name);
                } while (::FindNextFileW(search, &found));
                ::FindClose(search);
            }
        }
        ::RemoveDirectoryW(path.c_str());
    }

    std::wstring root_;
    static inline int counter_ = 0;
};

std::map<std::string, std::int64_t> Records(const TNodeStore& tree);

void Scan(TNodeStore& tree, const std::string& root, const TListingOptions& listing = {})
{
    test::TQuietObserver observer;
    TScanOptions options;
    options.workers = 2;
    options.listing = listing;
    RunAnalysis(tree, root, observer, options);
}

std::map<std::string, std::int64_t> ScannedRecords(const std::string& root, const TListingOptions& listing = {})
{
    TNodeStore tree;
    Scan(tree, root, listing);
    return Records(tree);
}

// Every record below the top by its path below it: bytes, or -1 for a folder.
std::map<std::string, std::int64_t> Records(const TNodeStore& tree)
{
    std::map<std::string, std::int64_t> records;
    std::vector<std::pair<NodeId, std::string>> pending{{tree.FirstTopLevel(), ""}};
    while (!pending.empty()) {
        const auto [folder, path] = pending.back();
        pending.pop_back();
        for (NodeId child = tree.FirstChild(folder); child != NoNode; child = tree.NextSibling(child)) {
            const std::string childPath = path.empty() ? std::string(tree.Name(child))
                                                       : path + "/" + std::string(tree.Name(child));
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
    ASSERT_TRUE(::SetFileAttributesW(tree.Path("hidden folder").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    TNodeStore scanned;
    Scan(scanned, tree.ShownRoot());
    const std::map<std::string, std::int64_t> expected{
        {"shown", -1},         {"shown/plain.txt", 10},   {"shown/hidden.txt", 20}, {"shown/system.sys", 30},
        {"shown/both", 40},    {"hidden folder", -1},     {"hidden folder/inside", 5}};
    EXPECT_EQ(Records(scanned), expected);
    EXPECT_EQ(scanned.Bytes(scanned.FirstTopLevel()), 105u);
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
    ASSERT_GT(tree.Path(path).size(), static_cast<std::size_t>(MAX_PATH));
    TNodeStore scanned;
    Scan(scanned, tree.ShownRoot());
    EXPECT_EQ(scanned.Nodes(scanned.FirstTopLevel()), 13u);
    EXPECT_EQ(scanned.Bytes(scanned.FirstTopLevel()), 7u);
    EXPECT_EQ(Records(scanned).at(path + "/deepest"), 7);
    EXPECT_EQ(scanned.ListingError(scanned.FirstTopLevel()), 0);
}

TEST(WindowsListing, PathsAreJoinedWithBackslashesAndADriveRootKeepsItsOwn)
{
    EXPECT_EQ(JoinPath("C:\\", "Users"), "C:\\Users");
    EXPECT_EQ(JoinPath("C:\\Users", "me"), "C:\\Users\\me");
    EXPECT_EQ(JoinPath("\\\\server\\share\\", "x"), "\\\\server\\share\\x");
    TWindowsTree tree;
    tree.Folder("a");
    tree.File("a/b", 1);
    TNodeStore scanned;
    Scan(scanned, tree.ShownRoot());
    const NodeId a = scanned.FirstChild(scanned.FirstTopLevel());
    EXPECT_EQ(scanned.Path(scanned.FirstChild(a)), tree.ShownRoot() + "\\a\\b");
}

TEST(WindowsListing, AJunctionOrSymbolicLinkIsListedNotFollowed)
{
    TWindowsTree tree;
    tree.Folder("target");
    tree.File("target/content", 1000);
    if (!::CreateSymbolicLinkW(tree.Path("link").c_str(), tree.Path("target").c_str(),
                               SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        GTEST_SKIP() << "this system makes no directory symbolic links (error " << ::GetLastError() << ")";
    const DWORD attributes = ::GetFileAttributesW(tree.Path("link").c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "the link made is not a reparse point here";
    const std::map<std::string, std::int64_t> records = ScannedRecords(tree.ShownRoot());
    EXPECT_EQ(records.count("link/content"), 0u);
    ASSERT_EQ(records.count("link"), 1u);
    EXPECT_NE(records.at("link"), -1) << "a link is listed as an entry of its own, not as a folder";
}

TEST(WindowsListing, DiskUsageCountsAllocationAndHardLinksCountOnce)
{
    TWindowsTree tree;
    tree.File("five thousand", 5000);
    tree.File("empty", 0);
    ASSERT_TRUE(::CreateHardLinkW(tree.Path("second name").c_str(), tree.Path("five thousand").c_str(), nullptr));
    TListingOptions usage;
    usage.sizeMode = TSizeMode::DiskUsage;
    const std::map<std::string, std::int64_t> allocated = ScannedRecords(tree.ShownRoot(), usage);
    EXPECT_GE(allocated.at("five thousand"), 5000);
    EXPECT_EQ(allocated.at("five thousand") % 512, 0);
    EXPECT_EQ(allocated.at("empty"), 0);

    TNodeStore apparent;
    Scan(apparent, tree.ShownRoot());
    EXPECT_EQ(apparent.Bytes(apparent.FirstTopLevel()), 10000u);
    TListingOptions once;
    once.linksOnce = true;
    TNodeStore counted;
    Scan(counted, tree.ShownRoot(), once);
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
    TReachedFolder reached = analysed.Reach({"a", "b"});
    EXPECT_EQ(reached.problem, TWayProblem::None);
    EXPECT_TRUE(reached.folder);
    EXPECT_EQ(analysed.Reach({"a", "gone"}).problem, TWayProblem::Gone);
    tree.File("a/file", 1);
    EXPECT_EQ(analysed.Reach({"a", "file"}).problem, TWayProblem::NotAFolder);
    EXPECT_EQ(analysed.Reach({"a\\b"}).error, EINVAL);
    TEntryIdentity first, again;
    ASSERT_EQ(IdentifyEntry(reached.folder.Get(), "..", first), EINVAL);
    ASSERT_EQ(IdentifyEntry(tree.ShownRoot() + "\\a\\file", first), 0);
    ASSERT_EQ(IdentifyEntry(analysed.Reach({"a"}).folder.Get(), "file", again), 0);
    EXPECT_TRUE(first.SameEntry(again));
    EXPECT_FALSE(first.folder);
}

}  // namespace
}  // namespace kelvast
