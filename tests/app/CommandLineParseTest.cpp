// The arguments as the window program reads them: Qt's own options taken
// out as Qt takes them, then kelvast's.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "TempTree.h"

namespace kelvast {
namespace {

using test::TTempTree;
using TArgs = std::vector<std::string>;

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
    struct TCase {
        TArgs args, rest;
    };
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
    for (const TCase& c : cases)
        EXPECT_EQ(WithoutQtOptions(c.args), c.rest) << Shown(c.args);
}

// The window program's reading of its arguments, Qt's options and all.
TEST(CommandLineParse, WindowArguments)
{
    TTempTree t;
    t.Folder("DIR").Folder("-reverse").Folder("Fusion");
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(t.Root());
    using Mode = TCommandLine::Mode;
    struct TCase {
        TArgs args;
        bool ok;
        Mode mode;
        std::string folder;
    };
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
        {{"DIR", "Fusion"}, false, Mode::Window, ""},
        {{"-style", "Fusion", "DIR", "Fusion"}, false, Mode::Window, ""},
        {{"--", "-reverse", "DIR"}, false, Mode::Window, ""},
        {{"-platform=offscreen", "DIR"}, false, Mode::Window, ""},
        {{"-bogus", "DIR"}, false, Mode::Window, ""},
        {{"--", "-style"}, false, Mode::Window, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(Shown(c.args));
        try {
            const TCommandLine line = ParseCommandLine(WithoutQtOptions(c.args));
            EXPECT_TRUE(c.ok) << "accepted";
            EXPECT_EQ(line.mode, c.mode);
            EXPECT_EQ(line.folder, c.folder);
        } catch (const TUsageError& error) {
            EXPECT_FALSE(c.ok) << error.message;
        }
    }
    std::filesystem::current_path(old);
}

// --human-readable and --share, for the report and as the window's View items.
TEST(CommandLineParse, UnitsAndShare)
{
    TTempTree t;
    t.Folder("DIR");
    const std::string dir = t.Path("DIR");
    struct TCase {
        TArgs args;
        TCommandLine::Mode mode;
        bool units, share;
    };
    using Mode = TCommandLine::Mode;
    for (const TCase& c : std::vector<TCase>{{{dir}, Mode::Window, false, false},
                                             {{"--human-readable", dir}, Mode::Window, true, false},
                                             {{dir, "--share"}, Mode::Window, false, true},
                                             {{"--share", "--human-readable"}, Mode::Window, true, true},
                                             {{"--report", dir}, Mode::Report, false, false},
                                             {{"--report", dir, "--share", "--human-readable"}, Mode::Report,
                                              true, true},
                                             {{"--human-readable", "--report", dir}, Mode::Report, true, false}}) {
        SCOPED_TRACE(Shown(c.args));
        const TCommandLine line = ParseCommandLine(WithoutQtOptions(c.args));
        EXPECT_EQ(line.mode, c.mode);
        EXPECT_EQ(line.humanReadable, c.units);
        EXPECT_EQ(line.share, c.share);
    }
    EXPECT_THROW(ParseCommandLine({"--json", dir, "--share"}), TUsageError);
    EXPECT_THROW(ParseCommandLine({"--human-readable", "--json", dir}), TUsageError);
}

}  // namespace
}  // namespace kelvast
