// Following a tree on Windows: one ReadDirectoryChangesW handle over the
// analysed folder's subtree, each change taken to the folder whose listing
// it changes.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "QuietObserver.h"
#include "WindowsTree.h"
#include "analysis/FolderWatch.h"
#include "analysis/Scan.h"

namespace kelvast {
namespace {

NodeId Named(const TNodeStore& tree, const std::string& relative)
{
    NodeId folder = tree.FirstTopLevel();
    for (std::size_t at = 0; at < relative.size() && folder != NoNode;) {
        const std::size_t end = std::min(relative.find('/', at), relative.size());
        NodeId child = tree.FirstChild(folder);
        while (child != NoNode && tree.Name(child) != relative.substr(at, end - at))
            child = tree.NextSibling(child);
        folder = child;
        at = end + 1;
    }
    return folder;
}

// Wine's ReadDirectoryChangesW reports the watched folder's own entries
// alone, not those of the folders below it.
bool UnderWine()
{
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

bool Heard(const TFolderChanges& changes, NodeId folder)
{
    return std::find(changes.folders.begin(), changes.folders.end(), folder) != changes.folders.end();
}

// Each kind of change is heard, with the event set, as a change of the
// folder whose listing it changes, however deep; nothing before it. Under
// Wine, only the changes in the analysed folder itself.
TEST(WindowsFolderWatch, EachChangeNamesTheFolderWhoseListingChanged)
{
    struct TCase {
        const char* what;
        const char* folder;  // relative to the root; "" for the root
        std::function<void(const TWindowsTree&)> change;
    };
    const std::vector<TCase> cases = {
        {"growth at the top", "", [](const TWindowsTree& t) {
             const HANDLE file = ::CreateFileW(t.Path("f").c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING,
                                               FILE_ATTRIBUTE_NORMAL, nullptr);
             ASSERT_NE(file, INVALID_HANDLE_VALUE);
             DWORD written = 0;
             EXPECT_TRUE(::WriteFile(file, "more", 4, &written, nullptr));
             ::CloseHandle(file);
         }},
        {"removed file at the top", "", [](const TWindowsTree& t) { ASSERT_TRUE(::DeleteFileW(t.Path("f").c_str())); }},
        {"new folder", "", [](const TWindowsTree& t) { t.Folder("new"); }},
        {"growth", "a/b", [](const TWindowsTree& t) { t.File("a/b/other", 5); }},
        {"new file", "a", [](const TWindowsTree& t) { t.File("a/new", 1); }},
        {"removed file", "a/b", [](const TWindowsTree& t) { ASSERT_TRUE(::DeleteFileW(t.Path("a/b/g").c_str())); }},
        {"removed folder", "a", [](const TWindowsTree& t) {
             ASSERT_TRUE(::DeleteFileW(t.Path("a/b/g").c_str()));
             ASSERT_TRUE(::RemoveDirectoryW(t.Path("a/b").c_str()));
         }},
        {"renamed across folders", "c", [](const TWindowsTree& t) {
             ASSERT_TRUE(::MoveFileW(t.Path("a/b/g").c_str(), t.Path("c/g").c_str()));
         }},
    };
    const bool wine = UnderWine();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (wine && *c.folder != '\0') {
            std::printf("not under Wine: %s\n", c.what);
            continue;
        }
        TWindowsTree tree;
        tree.Folder("a");
        tree.Folder("a/b");
        tree.Folder("c");
        tree.File("a/b/g", 20);
        tree.File("f", 10);
        TNodeStore store;
        test::TQuietObserver quiet;
        RunAnalysis(store, tree.ShownRoot(), quiet);
        TFolderWatch watch;
        EXPECT_FALSE(watch.WatchTree(store));
        EXPECT_EQ(watch.Watched(), 4u);
        EXPECT_EQ(watch.NotFollowed(store), 0u);
        EXPECT_FALSE(watch.LimitReached());
        EXPECT_FALSE(watch.EventsWaiting());
        c.change(tree);
        // The system's notice comes apart from the call: waited for, as the window's notifier does.
        ASSERT_EQ(::WaitForSingleObject(static_cast<HANDLE>(watch.Event()), 10000), WAIT_OBJECT_0);
        ASSERT_TRUE(watch.EventsWaiting());
        TFolderChanges changes;
        watch.ReadEvents(store, changes);
        EXPECT_FALSE(changes.overflowed);
        EXPECT_TRUE(Heard(changes, Named(store, c.folder))) << changes.folders.size() << " heard";
        EXPECT_FALSE(watch.EventsWaiting());
    }
}

// The analysed folder that cannot be opened is not followed, and says so.
TEST(WindowsFolderWatch, AFolderThatCannotBeOpenedIsNotFollowed)
{
    TWindowsTree tree;
    tree.Folder("a");
    TNodeStore store;
    test::TQuietObserver quiet;
    RunAnalysis(store, tree.ShownRoot(), quiet);
    ASSERT_TRUE(::RemoveDirectoryW(tree.Path("a").c_str()));
    ASSERT_TRUE(::MoveFileW(tree.Path().c_str(), (tree.Path() + L"-moved").c_str()));
    TFolderWatch watch;
    watch.WatchTree(store);
    EXPECT_TRUE(watch.LimitReached());
    EXPECT_EQ(watch.NotFollowed(store), 2u);
    ASSERT_TRUE(::MoveFileW((tree.Path() + L"-moved").c_str(), tree.Path().c_str()));
}

}  // namespace
}  // namespace kelvast
