// The paths the program finds for itself: its window program, and the
// folder the window analyses.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/Paths.h"
#include "TempTree.h"

namespace kelvast {
namespace {

using test::TTempTree;

// A file anyone may run.
void Program(TTempTree& t, const std::string& relative)
{
    t.File(relative, 10).Mode(relative, 0755);
}

// Runs in a working folder of its own and goes back to the old one.
class TWorkingFolder {
public:
    explicit TWorkingFolder(const std::string& folder) : old_(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~TWorkingFolder() { std::filesystem::current_path(old_); }

private:
    std::filesystem::path old_;
};

TEST(Paths, InstalledPlacesAreAbsoluteAndRelativeToTheProgramsFolder)
{
    EXPECT_EQ(InstalledWindowProgram[0], '/') << InstalledWindowProgram;
    EXPECT_NE(WindowProgramFromProgramFolder[0], '/') << WindowProgramFromProgramFolder;
}

// Window programs are planted in the working folder and at the installed
// place relative to it; only the ones found from kelvast's own absolute
// path or at the absolute installed path may be taken.
TEST(Paths, WindowProgramNeverComesFromTheWorkingFolder)
{
    TTempTree t;
    Program(t, "build/kelvast");
    Program(t, "build/kelvast-window");
    Program(t, "prefix/bin/kelvast");
    Program(t, "prefix/libexec/kelvast/kelvast-window");
    Program(t, "both/bin/kelvast");
    Program(t, "both/bin/kelvast-window");
    Program(t, "both/libexec/kelvast/kelvast-window");
    Program(t, "alone/kelvast");
    t.File("plain/kelvast-window", 10);           // not executable
    t.Folder("folder/kelvast-window");            // executable, but a folder
    Program(t, "installed/kelvast-window");
    Program(t, "work/here/kelvast-window");       // planted
    Program(t, "work/libexec/kelvast/kelvast-window");  // planted, ../libexec from the working folder
    const TWorkingFolder working(t.Path("work/here"));

    const std::string fromFolder = "../libexec/kelvast/kelvast-window";
    const std::string installed = t.Path("installed/kelvast-window"), missing = t.Path("installed/none");
    struct TCase {
        std::string self, installed, expected;
    };
    const std::vector<TCase> cases{
        {t.Path("build/kelvast"), installed, t.Path("build/kelvast-window")},
        {t.Path("prefix/bin/kelvast"), installed, t.Path("prefix/libexec/kelvast/kelvast-window")},
        {t.Path("both/bin/kelvast"), installed, t.Path("both/bin/kelvast-window")},
        {t.Path("alone/kelvast"), installed, installed},
        {t.Path("alone/kelvast"), missing, ""},
        {t.Path("plain/kelvast"), missing, ""},
        {t.Path("folder/kelvast"), missing, ""},
        {"", installed, installed},
        {"", missing, ""},
        {"kelvast", missing, ""},
        {"./kelvast", missing, ""},
        {"../kelvast", missing, ""},
        {"", "kelvast-window", ""},
        {"", "../libexec/kelvast/kelvast-window", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE("self '" + c.self + "', installed '" + c.installed + "'");
        const std::string found = FindWindowProgram(c.self, fromFolder, c.installed);
        EXPECT_EQ(std::filesystem::path(found).lexically_normal(), std::filesystem::path(c.expected)) << found;
    }
}

TEST(Paths, AbsolutePathKeepsParentSteps)
{
    struct TCase {
        std::string path, working, expected;
    };
    const std::vector<TCase> cases{
        {"/a/b", "/w", "/a/b"},
        {"/a//b/", "/w", "/a/b"},
        {"/", "/w", "/"},
        {"//", "/w", "/"},
        {"/.", "/w", "/"},
        {"a", "/w", "/w/a"},
        {"a/", "/w/", "/w/a"},
        {".", "/w", "/w"},
        {"./", "/", "/"},
        {"./a/./b/.", "/w", "/w/a/b"},
        {"link/..", "/w", "/w/link/.."},
        {"link/../", "/w", "/w/link/.."},
        {"link/./..", "/w", "/w/link/.."},
        {"a/../b", "/w", "/w/a/../b"},
        {"..", "/w/v", "/w/v/.."},
        {"/a/../../b", "/w", "/a/../../b"},
        {"...", "/w", "/w/..."},
        {".a/..b", "/w", "/w/.a/..b"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(AbsolutePath(c.path, c.working), c.expected) << "'" << c.path << "' in '" << c.working << "'";
}

// `link/..` with `link` leading to a folder elsewhere is that folder's
// parent, not the folder that holds the link.
TEST(Paths, AbsolutePathAfterALinkIsTheFolderTheKernelFinds)
{
    TTempTree t;
    t.Folder("elsewhere/target").Folder("here").Link("here/link", "../elsewhere/target");
    struct stat elsewhere, here;
    ASSERT_EQ(::stat(t.Path("elsewhere").c_str(), &elsewhere), 0);
    ASSERT_EQ(::stat(t.Path("here").c_str(), &here), 0);
    for (const char* path : {"link/..", "link/../", "link/./..", "./link/.."}) {
        const std::string absolute = AbsolutePath(path, t.Path("here"));
        struct stat found;
        ASSERT_EQ(::stat(absolute.c_str(), &found), 0) << absolute;
        EXPECT_TRUE(found.st_dev == elsewhere.st_dev && found.st_ino == elsewhere.st_ino)
            << path << " became " << absolute;
    }
}

}  // namespace
}  // namespace kelvast
