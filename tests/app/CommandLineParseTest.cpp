// The arguments as the window program reads them: Qt's own options taken
// out as Qt takes them, then kelvast's.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "TempTree.h"

namespace kelvast {
namespace {

using test::TTempTree;
using TArgs = std::vector<std::string>;

// Joins the arguments for failure traces, each in single quotes after a space, so {"-style",
// "Fusion"} shows as " '-style' 'Fusion'" and an empty list as "". Quoting shows empty arguments
// and ones with spaces.
std::string Shown(const TArgs& args)
{
    std::string shown;
    for (const std::string& a : args)
        shown += " '" + a + "'";
    return shown;
}

// What QApplication leaves of argv, for the options it knows; each may be
// written with two dashes too.
TEST(CommandLineParse, WithoutQtOptionsTakesWhatQtTakes)
{
    // One row: `args` go to WithoutQtOptions as they stand, with no program name in front, and
    // `rest` is what must be left, in the same order.
    struct TCase {
        TArgs args, rest;
    };
    // An option that takes a value removes two arguments, or one in its '=' form, and a flag such
    // as -reverse or -widgetcount removes only itself. So {"-style", "Fusion", "DIR"} leaves
    // {"DIR"}, and {"-stylex"} is no Qt option and is left.
    const std::vector<TCase> cases{
        {{"-style", "Fusion", "DIR"}, {"DIR"}},
        {{"-style=Fusion", "DIR"}, {"DIR"}},
        {{"--style", "Fusion", "DIR"}, {"DIR"}},
        {{"--style=Fusion", "DIR"}, {"DIR"}},
        {{"DIR", "-stylesheet", "a.qss"}, {"DIR"}},
        {{"-stylesheet=a.qss", "DIR"}, {"DIR"}},
        {{"-reverse", "DIR"}, {"DIR"}},
        {{"--reverse", "DIR"}, {"DIR"}},
        {{"-platform", "offscreen", "-platformtheme", "gtk3", "-plugin", "evdevtablet", "DIR"}, {"DIR"}},
        {{"-geometry", "100x100", "-title", "T", "-icon", "i.png", "-display", ":1", "-name", "n", "DIR"}, {"DIR"}},
        {{"-qwindowgeometry", "100x100", "-qwindowtitle", "T", "-qwindowicon", "i.png", "DIR"}, {"DIR"}},
        {{"-visual", "0x21", "-session", "s", "-qmljsdebugger=port:1234", "DIR"}, {"DIR"}},
        {{"-widgetcount", "-nograb", "-dograb", "-testability", "DIR"}, {"DIR"}},
        // Qt knows no '=' form of these: it leaves them, and kelvast rejects them.
        {{"-platform=offscreen", "DIR"}, {"-platform=offscreen", "DIR"}},
        {{"-reverse=yes", "DIR"}, {"-reverse=yes", "DIR"}},
        // A value is the next argument whatever it is, "--" too.
        {{"-style", "--", "DIR"}, {"DIR"}},
        {{"-style", "-reverse", "DIR"}, {"DIR"}},
        // After "--" nothing is an option.
        {{"--", "-style", "Fusion"}, {"--", "-style", "Fusion"}},
        {{"DIR", "--", "-reverse"}, {"DIR", "--", "-reverse"}},
        // kelvast's own and unknown options stay.
        {{"--report", "DIR", "--sort", "Bytes"}, {"--report", "DIR", "--sort", "Bytes"}},
        {{"-h", "-", "-x", "--styles", "-stylex"}, {"-h", "-", "-x", "--styles", "-stylex"}},
        {{}, {}},
    };
    // The trace shows which row failed, since every row runs in one test.
    for (const TCase& c : cases)
        EXPECT_EQ(WithoutQtOptions(c.args), c.rest) << Shown(c.args);
}

// The window program's reading of its arguments, Qt's options and all.
TEST(CommandLineParse, WindowArguments)
{
    // Creates DIR, -reverse, Fusion and scan.json in the tree. Making the tree the working
    // directory then lets the relative folder names in the cases, such as "Fusion" and "-reverse"
    // after "--", name folders that exist.
    TTempTree t;
    t.Folder("DIR").Folder("-reverse").Folder("Fusion").File("scan.json", 10);
    // Kept so the working directory can be put back once the cases have run.
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(t.Root());
    using Mode = TCommandLine::Mode;
    // `ok` says whether ParseCommandLine must accept the arguments. `mode` and `folder` are
    // checked only for accepted rows, and `folder` is "" when none is given, as with {"-style",
    // "Fusion"} alone.
    struct TCase {
        TArgs args;
        bool ok;
        Mode mode;
        std::string folder;
    };
    // Refused rows: {"DIR", "Fusion"} gives two folders. In {"--", "-reverse", "DIR"} both names
    // after "--" are folders. "-platform=offscreen" is left by WithoutQtOptions and is unknown to
    // kelvast. {"--", "-style"} names a folder the tree does not have.
    const std::vector<TCase> cases{
        {{"-style", "Fusion", "DIR"}, true, Mode::Window, "DIR"},
        {{"-style=Fusion", "DIR"}, true, Mode::Window, "DIR"},
        {{"--style", "Fusion", "DIR"}, true, Mode::Window, "DIR"},
        {{"DIR", "-style", "Fusion"}, true, Mode::Window, "DIR"},
        {{"-reverse", "DIR"}, true, Mode::Window, "DIR"},
        {{"-style", "Fusion"}, true, Mode::Window, ""},
        {{"Fusion"}, true, Mode::Window, "Fusion"},
        {{"--", "-reverse"}, true, Mode::Window, "-reverse"},
        {{"-reverse", "--", "-reverse"}, true, Mode::Window, "-reverse"},
        {{"--", "DIR"}, true, Mode::Window, "DIR"},
        {{"--report", "DIR", "-reverse"}, true, Mode::Report, "DIR"},
        {{"--report", "--", "-reverse"}, true, Mode::Report, "-reverse"},
        {{"--types", "DIR"}, true, Mode::Types, "DIR"},
        {{"--ages", "DIR"}, true, Mode::Ages, "DIR"},
        // The View menu's state for the analyses after the saved scan.
        {{"--import", "scan.json", "--exclude-kernfs", "-x"}, true, Mode::Window, ""},
        {{"--report", "--import", "scan.json", "--exclude-kernfs"}, false, Mode::Window, ""},
        {{"DIR", "Fusion"}, false, Mode::Window, ""},
        {{"-style", "Fusion", "DIR", "Fusion"}, false, Mode::Window, ""},
        {{"--", "-reverse", "DIR"}, false, Mode::Window, ""},
        {{"-platform=offscreen", "DIR"}, false, Mode::Window, ""},
        {{"-bogus", "DIR"}, false, Mode::Window, ""},
        {{"--", "-style"}, false, Mode::Window, ""},
    };
    // An accepted row reaches the EXPECT after the parse, and a refused one reaches the catch.
    // Each branch fails when `ok` says the other was due.
    for (const TCase& c : cases) {
        SCOPED_TRACE(Shown(c.args));
        try {
            // The Qt options are taken out first and the rest is parsed, as the window program
            // reads its arguments.
            const TCommandLine line = ParseCommandLine(WithoutQtOptions(c.args));
            EXPECT_TRUE(c.ok) << "accepted";
            EXPECT_EQ(line.mode, c.mode);
            EXPECT_EQ(line.folder, c.folder);
        } catch (const TUsageError& error) {
            // When an accepted row throws, the message says why it was refused.
            EXPECT_FALSE(c.ok) << error.message;
        }
    }
    // Puts the working directory back before the tree is removed, so later tests do not run inside
    // a deleted folder.
    std::filesystem::current_path(old);
}

// What is counted and left out, in every mode; the last size mode given
// holds, as with du.
TEST(CommandLineParse, DiskUsageOptions)
{
    // The patterns file is made empty here and its lines are written just below.
    TTempTree t;
    t.Folder("DIR").File("patterns", 0);
    {
        // Writes a line ending in CR LF, an empty line and a plain line. The expected exclusions
        // {"*.o", "build/cache"} mean the carriage return is dropped and the empty line is
        // skipped.
        std::FILE* f = std::fopen(t.Path("patterns").c_str(), "w");
        ASSERT_TRUE(f);
        std::fputs("*.o\r\n\nbuild/cache\n", f);
        std::fclose(f);
    }
    // All paths are absolute, so the parse does not depend on the working directory. The fifo is
    // created next for one of the error cases.
    const std::string dir = t.Path("DIR"), patterns = t.Path("patterns"), fifo = t.Path("fifo");
    // A named pipe for --exclude-from. Opening it for reading would wait for a writer, so it must
    // be refused as not a regular file.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct TCase {
        TArgs args;
        TSizeMode size;
        bool linksOnce, oneFileSystem, kernfs;
        std::vector<std::string> exclusions;
    };
    // The last size mode holds: "--disk-usage --apparent-size" ends as Apparent. -x and
    // --one-file-system set the same flag. Exclusions keep their order, the file's lines first,
    // then "x".
    const std::vector<TCase> cases{
        {{dir}, TSizeMode::Apparent, false, false, false, {}},
        {{"--disk-usage", dir}, TSizeMode::DiskUsage, false, false, false, {}},
        {{"--disk-usage", "--apparent-size", dir}, TSizeMode::Apparent, false, false, false, {}},
        {{"--json", "--disk-usage", "--links-once", "-x", dir}, TSizeMode::DiskUsage, true, true, false, {}},
        {{"--report", dir, "--one-file-system", "--exclude-kernfs"}, TSizeMode::Apparent, false, true, true, {}},
        {{"--exclude", "*.tmp", "--exclude=a/b", dir}, TSizeMode::Apparent, false, false, false, {"*.tmp", "a/b"}},
        {{"--exclude-from", patterns, "--exclude", "x", dir}, TSizeMode::Apparent, false, false, false,
         {"*.o", "build/cache", "x"}},
        {{"--exclude-from=" + patterns, dir}, TSizeMode::Apparent, false, false, false, {"*.o", "build/cache"}},
    };
    // ParseCommandLine gets the list as it stands, with no Qt options to remove. The folder must
    // come back as the same absolute string in every mode.
    for (const TCase& c : cases) {
        SCOPED_TRACE(Shown(c.args));
        const TCommandLine line = ParseCommandLine(c.args);
        EXPECT_EQ(line.folder, dir);
        EXPECT_EQ(line.listing.sizeMode, c.size);
        EXPECT_EQ(line.listing.linksOnce, c.linksOnce);
        EXPECT_EQ(line.listing.oneFileSystem, c.oneFileSystem);
        EXPECT_EQ(line.listing.excludeKernelFileSystems, c.kernfs);
        EXPECT_EQ(line.listing.exclusions.Patterns(), c.exclusions);
    }

    // One line naming the problem; the program exits 2 with it.
    const std::vector<std::pair<TArgs, std::string>> errors{
        {{"--exclude", "", dir}, "an exclusion pattern is empty"},
        {{"--exclude=", dir}, "an exclusion pattern is empty"},
        {{"--exclude"}, "option '--exclude' needs a PATTERN"},
        {{"--exclude-from", t.Path("missing"), dir}, "--exclude-from: cannot read '" + t.Path("missing") +
                                                         "': No such file or directory"},
        {{"--exclude-from", dir, dir}, "--exclude-from: cannot read '" + dir + "': Is a directory"},
        {{"--exclude-from"}, "option '--exclude-from' needs a FILE"},
        // Neither waits for a writer nor reads on without end.
        {{"--exclude-from", fifo, dir}, "--exclude-from: cannot read '" + fifo + "': not a regular file"},
        {{"--exclude-from", "/dev/zero", dir}, "--exclude-from: cannot read '/dev/zero': not a regular file"},
    };
    // Each row must throw TUsageError with exactly this message. Messages for unreadable files end
    // with the system's reason for the failed read.
    for (const auto& [args, message] : errors) {
        SCOPED_TRACE(Shown(args));
        try {
            // Only the throw matters, so the result is not used.
            ParseCommandLine(args);
            ADD_FAILURE() << "accepted";
        } catch (const TUsageError& error) {
            EXPECT_EQ(error.message, message);
        }
    }
}

// --human-readable and --share, for the report and as the window's View items.
TEST(CommandLineParse, UnitsAndShare)
{
    TTempTree t;
    t.Folder("DIR");
    const std::string dir = t.Path("DIR");
    // `units` is the expected humanReadable flag and `share` the expected share flag.
    struct TCase {
        TArgs args;
        TCommandLine::Mode mode;
        bool units, share;
    };
    using Mode = TCommandLine::Mode;
    // Both options are accepted with no folder, and in any position around the mode.
    // {"--human-readable", "--report", dir} still gives Report with units set.
    for (const TCase& c : std::vector<TCase>{{{dir}, Mode::Window, false, false},
                                             {{"--human-readable", dir}, Mode::Window, true, false},
                                             {{dir, "--share"}, Mode::Window, false, true},
                                             {{"--share", "--human-readable"}, Mode::Window, true, true},
                                             {{"--report", dir}, Mode::Report, false, false},
                                             {{"--report", dir, "--share", "--human-readable"}, Mode::Report,
                                              true, true},
                                             {{"--human-readable", "--report", dir}, Mode::Report, true, false}}) {
        SCOPED_TRACE(Shown(c.args));
        // Run through WithoutQtOptions as the window program would. None of these arguments is a
        // Qt option, so the list reaches ParseCommandLine whole.
        const TCommandLine line = ParseCommandLine(WithoutQtOptions(c.args));
        EXPECT_EQ(line.mode, c.mode);
        EXPECT_EQ(line.humanReadable, c.units);
        EXPECT_EQ(line.share, c.share);
    }
    // --json refuses both options whichever side of the mode they are on. Only the exception type
    // is checked here.
    EXPECT_THROW(ParseCommandLine({"--json", dir, "--share"}), TUsageError);
    EXPECT_THROW(ParseCommandLine({"--human-readable", "--json", dir}), TUsageError);
}

// --read-only checks the window's Edit > Read-Only; the other modes never
// change the disk, so it means nothing there and is refused.
TEST(CommandLineParse, ReadOnly)
{
    TTempTree t;
    t.Folder("DIR");
    const std::string dir = t.Path("DIR");
    struct TCase {
        TArgs args;
        bool readOnly;
    };
    // Accepted rows include no arguments at all and --read-only with no folder. Each stays in
    // Window mode.
    for (const TCase& c : std::vector<TCase>{{{dir}, false},
                                             {{}, false},
                                             {{"--read-only"}, true},
                                             {{dir, "--read-only"}, true},
                                             {{"--read-only", "--share", dir}, true}}) {
        SCOPED_TRACE(Shown(c.args));
        const TCommandLine line = ParseCommandLine(WithoutQtOptions(c.args));
        EXPECT_EQ(line.mode, TCommandLine::Mode::Window);
        EXPECT_EQ(line.readOnly, c.readOnly);
    }
    // Every mode other than the window refuses the option with the same message. --compare takes
    // two folders, here the same one twice.
    for (const TArgs& args : std::vector<TArgs>{{"--report", dir, "--read-only"},
                                                {"--read-only", "--json", dir},
                                                {"--types", dir, "--read-only"},
                                                {"--export", dir, "--read-only"},
                                                {"--compare", dir, dir, "--read-only"}}) {
        SCOPED_TRACE(Shown(args));
        try {
            ParseCommandLine(args);
            ADD_FAILURE() << "accepted";
        } catch (const TUsageError& error) {
            EXPECT_EQ(error.message, "option '--read-only' is for the window");
        }
    }
}

// --follow checks the window's View > Follow Changes; a saved scan, a report
// or a comparison is never followed.
TEST(CommandLineParse, Follow)
{
    TTempTree t;
    t.Folder("DIR").File("scan.json");
    const std::string dir = t.Path("DIR");
    // Window mode accepts --follow with or without a folder and beside --read-only.
    for (const auto& [args, follow] : std::vector<std::pair<TArgs, bool>>{
             {{dir}, false}, {{"--follow"}, true}, {{dir, "--follow"}, true}, {{"--follow", "--read-only", dir}, true}}) {
        SCOPED_TRACE(Shown(args));
        const TCommandLine line = ParseCommandLine(WithoutQtOptions(args));
        EXPECT_EQ(line.mode, TCommandLine::Mode::Window);
        EXPECT_EQ(line.follow, follow);
    }
    // --import without a mode is still refused, since a saved scan is never followed. So is every
    // mode that prints and exits.
    for (const TArgs& args : std::vector<TArgs>{{"--report", dir, "--follow"},
                                                {"--follow", "--json", dir},
                                                {"--import", t.Path("scan.json"), "--follow"},
                                                {"--compare", dir, dir, "--follow"}}) {
        SCOPED_TRACE(Shown(args));
        try {
            ParseCommandLine(args);
            ADD_FAILURE() << "accepted";
        } catch (const TUsageError& error) {
            EXPECT_EQ(error.message, "option '--follow' is for the window analysing a folder");
        }
    }
}

}  // namespace
}  // namespace kelvast
