// The program run as a separate process, as a user or a script runs it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "report/DisplayText.h"
#include "Json.h"
#include "Lines.h"
#include "StoreCheck.h"
#include "TempTree.h"

// The test process's own environment, copied into each child by Environment.
extern char** environ;

namespace kelvast {
namespace {

using test::TJson;
using test::TJsonReader;
using test::TTempTree;

// Result of one child run. When the spawn itself fails, `status` stays -1 and `err` holds "could
// not start: " with the reason.
struct TRun {
    int status = -1;  // exit status, or -1 when it did not exit
    std::string out, err;
};

// Reads the whole file in 64 KiB pieces. A file that cannot be opened gives "", so an error stream
// sent to a terminal reads as empty.
std::string ReadFile(const std::string& path)
{
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

// The program's environment: `settings` ("NAME=value"), then the C locale
// and the offscreen platform unless set there, then this process's other
// variables.
std::vector<std::string> Environment(const std::vector<std::string>& settings = {})
{
    // The settings come first, so each of them wins over the same name added below.
    std::vector<std::string> env = settings;
    // The name is matched with its '=' as a prefix, so "LC_ALL" does not match "LC_ALLX=1". A
    // setting with an empty value, such as "LC_ALL=", counts as set and keeps the fixed "LC_ALL=C"
    // out. The locale tests need this.
    const auto isSet = [&env](const std::string& entry) {
        const std::string name = entry.substr(0, entry.find('=') + 1);
        return std::any_of(env.begin(), env.end(), [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    };
    // The offscreen platform lets the window program start without a display. The C locale gives
    // figures with no thousands separator unless a test sets another locale.
    for (const char* fixed : {"QT_QPA_PLATFORM=offscreen", "LC_ALL=C"})
        if (!isSet(fixed))
            env.push_back(fixed);
    // An inherited KELVAST_WORKERS is left out, so the runs do not depend on the test's
    // environment. Only a `settings` entry sets it.
    for (char** e = environ; *e; ++e)
        if (!isSet(*e) && std::string_view(*e).rfind("KELVAST_WORKERS=", 0) != 0)
            env.push_back(*e);
    return env;
}

// Runs the program with `args` and `settings` in its environment; standard
// output and error go to files, or standard error to `stderrFd` when given.
// A run still going after `giveUpAfter` is ended and has status -2.
TRun RunKelvast(const std::vector<std::string>& args, int stderrFd = -1, const std::string& program = KELVAST_BINARY,
                std::chrono::milliseconds giveUpAfter = std::chrono::milliseconds::max(),
                const std::vector<std::string>& settings = {})
{
    // A temporary tree for the two capture files. It is removed when the function returns, after
    // both files are read.
    TTempTree capture;
    const std::string outPath = capture.Path("out"), errPath = capture.Path("err");
    // argv and envp point into argStrings and envStrings, which must outlive the posix_spawn call.
    // The program name is argv[0].
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings = Environment(settings);
    std::vector<char*> envp;
    for (auto& e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    // Standard input is /dev/null, so the program never waits on the test's input. Standard output
    // is truncated into a fresh file.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // With `stderrFd` given, for example a pseudo-terminal, no error file is created and `err`
    // comes back "".
    if (stderrFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child;
    TRun run;
    // posix_spawn returns the error number rather than setting errno, so strerror gets it
    // directly.
    const int error = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        run.err = std::string("could not start: ") + std::strerror(error);
        return run;
    }
    int status = 0;
    // The wait is capped at an hour. This way milliseconds::max() as the default does not overflow
    // when added to now().
    const auto giveUp = std::chrono::steady_clock::now() + std::min(giveUpAfter, std::chrono::milliseconds(3600000));
    bool ended = false;
    // Polls every 10 ms without blocking, so the deadline can be checked between polls.
    while (!ended && std::chrono::steady_clock::now() < giveUp) {
        ended = ::waitpid(child, &status, WNOHANG) == child;
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A run past the deadline is killed and then reaped, so no zombie process is left.
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        run.status = -2;
    } else {
        // A run ended by a signal has no exit code and reads as -1.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    run.out = ReadFile(outPath);
    run.err = ReadFile(errPath);
    return run;
}

using test::Lines;

// A small tree with known figures.
void MakeFixture(TTempTree& t)
{
    // Bytes total 1234567 + 10 + 300 + 0 = 1234877, the figure the report tests look for. The root
    // has four children: big, small, sub and empty.
    t.File("big", 1234567).File("small", 10).File("sub/inner", 300).File("sub/zero", 0).Folder("empty");
}

TEST(CommandLine, VersionAndHelp)
{
    // The version goes to standard output as one exact line, with exit status 0.
    const TRun version = RunKelvast({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "kelvast 0.1.0.6\n");
    EXPECT_EQ(version.err, "");

    // Both spellings print the same usage to standard output. It must start with "Usage: kelvast"
    // and name the modes, the two options and the meaning of exit status 3.
    for (const char* help : {"--help", "-h"}) {
        const TRun run = RunKelvast({help});
        EXPECT_EQ(run.status, 0) << help;
        EXPECT_EQ(run.out.rfind("Usage: kelvast", 0), 0u) << run.out;
        EXPECT_NE(run.out.find("--report FOLDER"), std::string::npos);
        EXPECT_NE(run.out.find("--json FOLDER"), std::string::npos);
        EXPECT_NE(run.out.find("--types FOLDER"), std::string::npos);
        EXPECT_NE(run.out.find("--human-readable"), std::string::npos);
        EXPECT_NE(run.out.find("--share"), std::string::npos);
        EXPECT_NE(run.out.find("3 the output is complete but some entries could not be read"), std::string::npos);
        EXPECT_EQ(run.err, "");
    }
}

TEST(CommandLine, UsageErrorsExitWithTwoAndOneLineOnStandardError)
{
    TTempTree t;
    MakeFixture(t);
    const std::string folder = t.Root(), file = t.Path("big"), missing = t.Path("no such folder");
    // Covers unknown options, a mode without its folder, a missing folder, a file given as a
    // folder, sort keys that are unknown or wrong in case ("bytes"), --sort without a key or where
    // it does not apply, two modes, two folders, an empty folder, and units or share with --json.
    const std::vector<std::vector<std::string>> cases{
        {"--bogus"},
        {"--report", "--bogus"},
        {"--report"},
        {"--json"},
        {"--report", missing},
        {"--json", missing},
        {"--report", file},
        {"--json", file},
        {"--report", folder, "--sort", "Foo"},
        {"--report", folder, "--sort", "bytes"},
        {"--report", folder, "--sort"},
        {"--json", folder, "--sort", "Bytes"},
        {"--report", folder, "--json", folder},
        {"--report", folder, folder},
        {"--report", ""},
        {"--types"},
        {"--types", missing},
        {"--types", file},
        {"--types", folder, "--sort", "Bytes"},
        {"--types", folder, "--report", folder},
        {"--json", folder, "--human-readable"},
        {"--share", "--json", folder},
    };
    for (const auto& args : cases) {
        // The arguments are quoted one by one, as Shown does in the parse tests, so an empty
        // argument can be seen in the trace.
        std::string shown;
        for (const auto& a : args)
            shown += " '" + a + "'";
        SCOPED_TRACE(shown);
        const TRun run = RunKelvast(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("kelvast: ", 0), 0u) << run.err;
        // Exactly one newline, and it is the last character, so the error is a single line.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.err.back(), '\n');
    }
}

// Without a command-line mode kelvast becomes the window program beside it;
// a kelvast without one says so.
TEST(CommandLine, WindowModeStartsTheWindowProgram)
{
    TTempTree t;
    MakeFixture(t);
    // Runs for 3 seconds and is then killed. Status -2 shows the window program was still running,
    // not that it failed at once.
    const TRun window = RunKelvast({t.Root()}, -1, KELVAST_BINARY, std::chrono::milliseconds(3000));
    EXPECT_EQ(window.status, -2) << "the window should still be open; it ended with: " << window.err;

    TTempTree alone;
    // A copy of the binary alone in a fresh folder, with nothing beside it. The window mode must
    // then exit 1 with its message.
    ASSERT_EQ(test::RunProgram({"cp", KELVAST_BINARY, alone.Path("kelvast")}), 0);
    const TRun missing = RunKelvast({t.Root()}, -1, alone.Path("kelvast"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot find the window program"), std::string::npos) << missing.err;
    // The command-line modes do not need it.
    EXPECT_EQ(RunKelvast({"--report", t.Root()}, -1, alone.Path("kelvast")).status, 0);
}

TEST(CommandLine, ReportPrintsThePathTheCaptionsAndTheRows)
{
    TTempTree t;
    MakeFixture(t);
    const TRun run = RunKelvast({"--report", t.Root()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const auto lines = Lines(run.out);
    // The row "." is the folder itself and carries the total of all its children.
    ASSERT_EQ(lines.size(), 7u) << run.out;  // path, captions, ".", 4 children
    EXPECT_EQ(lines[0], t.Root());
    EXPECT_EQ(lines[1].rfind("Name ", 0), 0u);
    for (const char* caption : {"Nodes", "Bytes", "Compressability", "Empty Nodes"})
        EXPECT_NE(lines[1].find(caption), std::string::npos) << caption;
    EXPECT_EQ(lines[2].rfind(". ", 0), 0u);
    // The C locale has no thousands separator.
    EXPECT_NE(lines[2].find(" 1234877 "), std::string::npos) << lines[2];
}

// The figures take the thousands separator of the C library's locale, in
// UTF-8 whatever the locale's character set, and stay lined up with it.
TEST(CommandLine, ReportWritesTheLocalesThousandsSeparator)
{
    TTempTree t;
    MakeFixture(t);
    struct Case {
        std::vector<std::string> settings;
        std::string total;
    };
    // An empty LC_ALL lets the next variable decide. {"LC_ALL=", "LC_NUMERIC=",
    // "LANG=de_DE.UTF-8"} takes German separators from LANG, and LC_NUMERIC wins over LANG in the
    // last row.
    const Case cases[] = {
        {{"LC_ALL=C"}, "1234877"},
        {{"LC_ALL=C.UTF-8"}, "1234877"},
        {{"LC_ALL=en_US.UTF-8"}, "1,234,877"},
        {{"LC_ALL=de_DE.UTF-8"}, "1.234.877"},
        {{"LC_ALL=fr_FR.UTF-8"}, "1\xE2\x80\xAF" "234\xE2\x80\xAF" "877"},
        {{"LC_ALL=fr_FR.ISO-8859-1"}, "1\xC2\xA0" "234\xC2\xA0" "877"},
        {{"LC_ALL=", "LC_NUMERIC=", "LANG=de_DE.UTF-8"}, "1.234.877"},
        {{"LC_ALL=", "LC_NUMERIC=de_DE.UTF-8", "LANG=en_US.UTF-8"}, "1.234.877"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings.back());
        std::vector<std::string> settings = c.settings;
        // LOCPATH points the C library at the test's own compiled locales, so the cases do not
        // depend on locales installed on the machine.
        settings.push_back("LOCPATH=" KELVAST_TEST_LOCALES);
        const TRun run = RunKelvast({"--report", t.Root()}, -1, KELVAST_BINARY, std::chrono::milliseconds::max(),
                                    settings);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        const auto lines = Lines(run.out);
        ASSERT_EQ(lines.size(), 7u) << run.out;
        // The total is searched with a space on each side, so it matches a whole figure and not
        // part of a longer one.
        const std::size_t at = lines[2].find(" " + c.total + " ");
        ASSERT_NE(at, std::string::npos) << lines[2];
        // The figure ends below the end of its caption.
        EXPECT_EQ(DisplayWidth(lines[2].substr(0, at + 1 + c.total.size())),
                  DisplayWidth(lines[1].substr(0, lines[1].find("Bytes") + 5)));
    }
}

// --sort Name collates by LC_ALL, else LC_COLLATE, else LANG; LC_MESSAGES has no say.
TEST(CommandLine, ReportCollatesByTheCollationLocale)
{
    TTempTree t;
    // Four names whose order differs between the collations. The expected orders start with ".",
    // the folder's own row.
    t.File("a", 1).File("B", 1).File("z", 1).File("\xc3\xa4", 1);
    const std::vector<std::string> swedish{".", "a", "B", "z", "\xc3\xa4"};
    const std::vector<std::string> english{".", "a", "\xc3\xa4", "B", "z"};
    const std::vector<std::string> bytewise{".", "B", "a", "z", "\xc3\xa4"};
    struct Case {
        std::vector<std::string> settings;
        std::vector<std::string> order;
    };
    // LC_ALL overrides LC_COLLATE. Empty LC_ALL and LC_COLLATE fall back to LANG. LC_MESSAGES
    // never decides the order. With all four empty the order is bytewise, and uppercase "B" comes
    // first.
    const Case cases[] = {
        {{"LC_ALL=", "LC_COLLATE=sv_SE.UTF-8", "LC_MESSAGES=C", "LANG=en_US.UTF-8"}, swedish},
        {{"LC_ALL=", "LC_COLLATE=en_US.UTF-8", "LC_MESSAGES=sv_SE.UTF-8", "LANG=C"}, english},
        {{"LC_ALL=sv_SE.UTF-8", "LC_COLLATE=en_US.UTF-8", "LC_MESSAGES=en_US.UTF-8", "LANG=en_US.UTF-8"}, swedish},
        {{"LC_ALL=", "LC_COLLATE=", "LC_MESSAGES=en_US.UTF-8", "LANG=sv_SE.UTF-8"}, swedish},
        {{"LC_ALL=", "LC_COLLATE=", "LC_MESSAGES=", "LANG="}, bytewise},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const std::string& setting : c.settings)
            trace += setting + " ";
        SCOPED_TRACE(trace);
        std::vector<std::string> settings = c.settings;
        settings.push_back("LOCPATH=" KELVAST_TEST_LOCALES);
        const TRun run = RunKelvast({"--report", t.Root(), "--sort", "Name"}, -1, KELVAST_BINARY,
                                    std::chrono::milliseconds::max(), settings);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        const auto lines = Lines(run.out);
        // Two header lines, the path and the captions, then one row per name.
        ASSERT_EQ(lines.size(), 2 + c.order.size()) << run.out;
        std::vector<std::string> names;
        for (std::size_t i = 2; i < lines.size(); ++i)
            names.push_back(lines[i].substr(0, lines[i].find(' ')));
        EXPECT_EQ(names, c.order);
    }
}

// An output that cannot be written is named with the system's reason.
TEST(CommandLine, AFailedWriteSaysWhy)
{
    // Writes to /dev/full fail with ENOSPC, which lets a failed write be tested without filling a
    // disk.
    if (::access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    TTempTree t;
    MakeFixture(t);
    for (const char* mode : {"--report", "--json"}) {
        SCOPED_TRACE(mode);
        // The shell gets $0 = the binary, $1 = the mode and $2 = the folder. It sends standard
        // output to /dev/full, and exec replaces the shell, so the status seen is kelvast's own.
        const TRun run = RunKelvast({"-c", "exec \"$0\" \"$1\" \"$2\" >/dev/full", KELVAST_BINARY, mode, t.Root()}, -1,
                                    "/bin/sh");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, std::string("kelvast: could not write the output: ") + std::strerror(ENOSPC) + "\n");
    }
}

TEST(CommandLine, ReportSortedByBytes)
{
    TTempTree t;
    MakeFixture(t);
    // "Bytes" must be capitalised, as the refused "bytes" case shows.
    const TRun run = RunKelvast({"--report", t.Root(), "--sort", "Bytes"});
    EXPECT_EQ(run.status, 0);
    const auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 7u) << run.out;
    std::vector<std::string> names;
    for (std::size_t i = 2; i < lines.size(); ++i)
        names.push_back(lines[i].substr(0, lines[i].find(' ')));
    // Largest first after ".": big 1234567, sub 300, small 10, empty 0.
    EXPECT_EQ(names, (std::vector<std::string>{".", "big", "sub", "small", "empty"}));
}

// One row per extension, folded, largest first, figures as --report
// writes them; the share has the locale's decimal point.
TEST(CommandLine, TypesTable)
{
    TTempTree t;
    // a.JPG and sub/b.jpg fold into jpg: 3000 + 1000 = 4000 of 5000 bytes, 80.0%. README and
    // .hidden both count as no extension: 400 + 100 = 500, 10.0%. z.tar.gz counts under gz only.
    // The empty folder has no row.
    t.File("a.JPG", 3000).File("sub/b.jpg", 1000).File("sub/deeper/c.txt", 500).File("README", 400).File(".hidden", 100)
        .File("z.tar.gz", 0).Folder("empty");
    struct Case {
        std::string locale;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"C",
         {"Extension       Group      Files  Bytes  Share", "jpg             Pictures       2   4000  80.0%",
          "(no extension)  Other          2    500  10.0%", "txt             Documents      1    500  10.0%",
          "gz              Archives       1      0   0.0%"}},
        {"de_DE.UTF-8",
         {"Extension       Group      Files  Bytes  Share", "jpg             Pictures       2  4.000  80,0%",
          "(no extension)  Other          2    500  10,0%", "txt             Documents      1    500  10,0%",
          "gz              Archives       1      0   0,0%"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        const TRun run = RunKelvast({"--types", t.Root()}, -1, KELVAST_BINARY, std::chrono::milliseconds::max(),
                                    {"LC_ALL=" + c.locale, "LOCPATH=" KELVAST_TEST_LOCALES});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        auto lines = Lines(run.out);
        // One more line than expected, for the folder path that comes first.
        ASSERT_EQ(lines.size(), c.lines.size() + 1) << run.out;
        EXPECT_EQ(lines[0], t.Root());
        lines.erase(lines.begin());
        EXPECT_EQ(lines, c.lines) << run.out;
    }
}

// --human-readable and --share: Bytes with units, and each row's part of
// the folder's bytes in a column of its own, lined up like the others.
TEST(CommandLine, ReportWithUnitsAndShare)
{
    TTempTree t;
    MakeFixture(t);
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> bytes, shares;  // of ".", big, sub, small, empty: by Bytes
    };
    // Rows follow the Bytes order. 1234877 / 1048576 ≈ 1.178 gives 1.18 MiB. big's share is
    // 1234567 / 1234877 ≈ 99.97%, which rounds to 100.0%, and sub's 300 / 1234877 rounds to 0.0%.
    const Case cases[] = {
        {{}, {"1,234,877", "1,234,567", "300", "10", "0"}, {}},
        {{"--human-readable"}, {"1.18 MiB", "1.18 MiB", "300 B", "10 B", "0 B"}, {}},
        {{"--share"}, {"1,234,877", "1,234,567", "300", "10", "0"}, {"100.0%", "100.0%", "0.0%", "0.0%", "0.0%"}},
        {{"--share", "--human-readable"}, {"1.18 MiB", "1.18 MiB", "300 B", "10 B", "0 B"},
         {"100.0%", "100.0%", "0.0%", "0.0%", "0.0%"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--report", t.Root(), "--sort", "Bytes"};
        // The options go before --report, so the trace's first argument names the case, or
        // "--report" when there are none.
        args.insert(args.begin(), c.options.begin(), c.options.end());
        SCOPED_TRACE(args.front());
        const TRun run = RunKelvast(args, -1, KELVAST_BINARY, std::chrono::milliseconds::max(),
                                    {"LC_ALL=en_US.UTF-8", "LOCPATH=" KELVAST_TEST_LOCALES});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        const auto lines = Lines(run.out);
        ASSERT_EQ(lines.size(), 7u) << run.out;
        const bool share = !c.shares.empty();
        EXPECT_EQ(lines[1].find("Share of Parent") != std::string::npos, share) << lines[1];
        // The column where the Bytes caption ends, which every Bytes figure must end at.
        const std::size_t bytesEnd = lines[1].find("Bytes") + 5;
        for (std::size_t r = 0; r < c.bytes.size(); ++r) {
            const std::string& line = lines[2 + r];
            // Each figure ends below the end of its caption.
            const std::size_t size = c.bytes[r].size();
            ASSERT_GT(bytesEnd, size + 2) << line;
            // Two spaces before the figure show it is right-aligned under the caption and apart
            // from the column before it.
            EXPECT_EQ(line.substr(bytesEnd - size - 2, size + 2), "  " + c.bytes[r]) << line;
            if (share) {
                // The share is the last column. Each row has the same length as the caption line,
                // so the column stays lined up.
                EXPECT_EQ(line.substr(line.size() - c.shares[r].size()), c.shares[r]) << line;
                EXPECT_EQ(line.size(), lines[1].size()) << line;
            }
        }
    }
}

// Each option either does what it says in a mode or is refused there:
// units wherever Bytes are shown in a table, the share of parent with the
// details table only, exclusions and -x on saved scans as on scans, and
// --exclude-kernfs only where a folder is scanned.
TEST(CommandLine, EachOptionIsAppliedOrRefusedInEachMode)
{
    TTempTree t, saved;
    MakeFixture(t);
    // `saved` holds a scan exported from the fixture and a patterns file, so the --import cases
    // have inputs.
    const std::string folder = t.Root(), scan = saved.Path("scan.json"), patterns = saved.Path("patterns");
    {
        // --export writes the scan to standard output, and it is saved to a file for --import.
        const TRun run = RunKelvast({"--export", folder});
        ASSERT_EQ(run.status, 0) << run.err;
        std::FILE* f = std::fopen(scan.c_str(), "w");
        ASSERT_TRUE(f);
        std::fputs(run.out.c_str(), f);
        std::fclose(f);
        f = std::fopen(patterns.c_str(), "w");
        ASSERT_TRUE(f);
        // The patterns exclude small and sub, leaving big, so "inner" must not appear in the JSON.
        std::fputs("small\nsub\n", f);
        std::fclose(f);
    }
    struct TCase {
        std::vector<std::string> args;
        int status;
        std::string shown, notShown;  // in standard output, when accepted
    };
    // With big excluded from the imported scan, --types shows 310 (10 + 300 + 0) and not the full
    // 1234877. --exclude-kernfs is refused with a saved scan, even as both sides of --compare, and
    // is accepted once a folder is scanned.
    const std::vector<TCase> cases{
        {{"--report", folder, "--human-readable"}, 0, "1.18 MiB", "1234567"},
        {{"--report", folder, "--share"}, 0, "Share of Parent", ""},
        {{"--types", folder, "--human-readable"}, 0, "1.18 MiB", "1234567"},
        {{"--types", folder, "--share"}, 2, "", ""},
        {{"--json", folder, "--human-readable"}, 2, "", ""},
        {{"--json", folder, "--share"}, 2, "", ""},
        {{"--export", folder, "--human-readable"}, 2, "", ""},
        {{"--export", folder, "--share"}, 2, "", ""},
        {{"--compare", scan, folder, "--human-readable"}, 0, "", ""},
        {{"--compare", scan, folder, "--share"}, 2, "", ""},
        {{"--compare", scan, folder, "--json", "--human-readable"}, 2, "", ""},
        {{"--report", "--import", scan, "--exclude", "big"}, 0, "small", "big"},
        {{"--report", "--import", scan, "--exclude=s*"}, 0, "big", "small"},
        {{"--json", "--import", scan, "--exclude-from", patterns}, 0, "big", "inner"},
        {{"--types", "--import", scan, "--exclude", "big"}, 0, "310", "1234877"},
        {{"--report", "--import", scan, "-x"}, 0, "1234877", ""},
        {{"--report", "--import", scan, "--one-file-system"}, 0, "1234877", ""},
        {{"--report", "--import", scan, "--exclude-kernfs"}, 2, "", ""},
        {{"--json", "--import", scan, "--exclude-kernfs"}, 2, "", ""},
        {{"--export", "--import", scan, "--exclude-kernfs"}, 2, "", ""},
        {{"--types", "--import", scan, "--exclude-kernfs"}, 2, "", ""},
        {{"--compare", scan, scan, "--exclude-kernfs"}, 2, "", ""},
        {{"--compare", scan, folder, "--exclude-kernfs"}, 0, "", ""},
        {{"--report", folder, "--exclude-kernfs"}, 0, "", ""},
    };
    for (const TCase& c : cases) {
        std::string shown;
        for (const auto& a : c.args)
            shown += " '" + a + "'";
        SCOPED_TRACE(shown);
        const TRun run = RunKelvast(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        // A refused row prints nothing to standard output and exactly one line of error. The
        // remaining checks are skipped for it.
        if (c.status == 2) {
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            continue;
        }
        EXPECT_EQ(run.err, "");
        if (!c.shown.empty()) {
            EXPECT_NE(run.out.find(c.shown), std::string::npos) << run.out;
        }
        if (!c.notShown.empty()) {
            EXPECT_EQ(run.out.find(c.notShown), std::string::npos) << run.out;
        }
    }
}

// The options around a mode, its FOLDER or its saved scan come in any order.
TEST(CommandLine, OptionsInAnyOrder)
{
    TTempTree t, saved;
    MakeFixture(t);
    const std::string folder = t.Root(), scan = saved.Path("scan.json");
    {
        const TRun run = RunKelvast({"--export", folder});
        ASSERT_EQ(run.status, 0) << run.err;
        std::FILE* f = std::fopen(scan.c_str(), "w");
        ASSERT_TRUE(f);
        std::fputs(run.out.c_str(), f);
        std::fclose(f);
    }
    using TArgs = std::vector<std::string>;
    // Each group must give identical output. The first run of a group is the reference and must
    // itself succeed with some output. --report beside --compare changes nothing, and
    // --import=FILE equals --import FILE.
    const std::vector<std::vector<TArgs>> sameRuns{
        {{"--report", folder, "--sort", "Bytes", "--human-readable"},
         {folder, "--report", "--sort", "Bytes", "--human-readable"},
         {"--sort", "Bytes", "--human-readable", folder, "--report"},
         {"--human-readable", "--report", "--sort", "Bytes", folder}},
        {{"--report", "--import", scan}, {"--import", scan, "--report"}, {"--import=" + scan, "--report"}},
        {{"--json", "--import", scan, "--exclude", "big"}, {"--import", scan, "--exclude", "big", "--json"},
         {"--exclude", "big", "--json", "--import", scan}},
        {{"--types", folder, "--disk-usage"}, {"--disk-usage", folder, "--types"}},
        {{"--compare", scan, folder, "--depth", "2"}, {"--depth", "2", "--compare", scan, folder},
         {"--report", "--compare", scan, folder, "--depth", "2"}},
    };
    for (const auto& runs : sameRuns) {
        const TRun first = RunKelvast(runs.front());
        ASSERT_EQ(first.status, 0) << first.err;
        ASSERT_NE(first.out, "");
        for (const TArgs& args : runs) {
            std::string shown;
            for (const auto& a : args)
                shown += " '" + a + "'";
            SCOPED_TRACE(shown);
            const TRun run = RunKelvast(args);
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(run.out, first.out);
        }
    }
}

// A KELVAST_WORKERS that is not used is said in one line; the run goes on
// with the default.
TEST(CommandLine, ABadWorkerCountIsSaid)
{
    TTempTree t;
    MakeFixture(t);
    // The run with no worker setting gives the reference output every case must match.
    const TRun plain = RunKelvast({"--report", t.Root()});
    ASSERT_EQ(plain.status, 0);
    // Counts from 1 to 64 pass silently. Zero, 65, negatives, text, trailing text, empty and a
    // control character each give one warning line, and the run still succeeds.
    const std::vector<std::pair<std::string, bool>> settings{
        {"1", true}, {"64", true}, {"8", true}, {"0", false}, {"65", false}, {"-3", false},
        {"many", false}, {"4x", false}, {"", false}, {"\x1b[2J", false},
    };
    for (const auto& [value, good] : settings) {
        SCOPED_TRACE("KELVAST_WORKERS=" + value);
        const TRun run = RunKelvast({"--report", t.Root()}, -1, KELVAST_BINARY, std::chrono::milliseconds::max(),
                                    {"KELVAST_WORKERS=" + value});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, plain.out);
        // The control byte is printed as '?', so the warning carries none of the value's raw
        // control bytes to standard error.
        const std::string shownValue = value == "\x1b[2J" ? "?[2J" : value;
        EXPECT_EQ(run.err, good ? "" : "kelvast: KELVAST_WORKERS='" + shownValue +
                                           "' is not a number of threads from 1 to 64; the default is used\n");
    }
}

TEST(CommandLine, JsonIsValidAndDescribesTheTree)
{
    TTempTree t;
    MakeFixture(t);
    // A name with a byte that is not valid UTF-8 and a trailing newline. Its raw bytes must appear
    // under name_bytes.
    t.File("odd \xff name\n", 5);
    const TRun run = RunKelvast({"--json", t.Root()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    TJson json;
    ASSERT_EQ(TJsonReader::Parse(run.out, json), "") << run.out;
    ASSERT_EQ(json.kind, TJson::Kind::Object);
    EXPECT_EQ(json.Member("name")->text, t.Root());
    EXPECT_EQ(json.Member("nodes")->number, 7);
    // The sum of every file's size, the odd name's 5 bytes included.
    EXPECT_EQ(json.Member("bytes")->number, 1234567 + 10 + 300 + 5);
    EXPECT_EQ(json.Member("empty")->number, 2);
    bool sawOdd = false;
    for (const TJson& child : json.Member("children")->items)
        if (const TJson* bytes = child.Member("name_bytes")) {
            EXPECT_EQ(bytes->text, "6f646420ff206e616d650a");
            sawOdd = true;
        }
    EXPECT_TRUE(sawOdd);
}

TEST(CommandLine, ProgressOnlyWhenStandardErrorIsATerminal)
{
    TTempTree t;
    // Enough files for the count to pass 1000, the figure the progress line is checked for.
    for (int i = 0; i < 2500; ++i)
        t.File("many/f" + std::to_string(i), 1);

    // With standard error going to a file, no progress is written at all.
    const TRun quiet = RunKelvast({"--report", t.Root()});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");

    int master = -1, slave = -1;
    // The child's standard error is the pseudo-terminal's slave side, and its output is read from
    // the master.
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        GTEST_SKIP() << "no pseudo-terminal";
    const TRun shown = RunKelvast({"--report", t.Root()}, slave);
    ::close(slave);
    std::string terminal;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(master, buffer, sizeof buffer)) > 0)
        terminal.append(buffer, static_cast<std::size_t>(n));
    ::close(master);
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.out, quiet.out);
    EXPECT_NE(terminal.find("Analyzing folder " + t.Root() + " (1000 / "), std::string::npos) << terminal;
    // The line is wiped when the analysis is done.
    EXPECT_GE(terminal.size(), 4u);
    // The last 4 bytes are the same carriage-return-and-clear sequence that starts each progress
    // line, leaving the line blank.
    EXPECT_EQ(terminal.substr(terminal.size() - 4), "\r\x1b[K");
}

// On a terminal narrower than the progress line, the folder's path loses its
// middle, so that the line does not wrap and the counts stay in sight; a C1
// control character in the path reaches the terminal as '?'.
TEST(CommandLine, ProgressStaysOnOneTerminalLine)
{
    TTempTree t;
    // The path is far wider than 60 columns, holds multibyte characters and contains the C1
    // control byte, so the shortening has to cut it.
    const std::string folder = "start-" + std::string(60, 'x') + "-\xE6\xBC\xA2\xE5\xAD\x97-csi\xC2\x9B" "2J-end";
    for (int i = 0; i < 2500; ++i)
        t.File(folder + "/f" + std::to_string(i), 1);

    winsize size{};
    size.ws_row = 24;
    // A 60-column terminal, narrower than the full progress line.
    size.ws_col = 60;
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0)
        GTEST_SKIP() << "no pseudo-terminal";
    const TRun shown = RunKelvast({"--report", t.Path(folder)}, slave);
    ::close(slave);
    std::string terminal;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(master, buffer, sizeof buffer)) > 0)
        terminal.append(buffer, static_cast<std::size_t>(n));
    ::close(master);
    EXPECT_EQ(shown.status, 0);

    std::vector<std::string> lines;
    const std::string rewrite = "\r\x1b[K";
    // Splits the output at each rewrite sequence. Every piece must begin with one, so nothing is
    // written between rewrites.
    for (std::size_t at = 0; at < terminal.size();) {
        ASSERT_EQ(terminal.compare(at, rewrite.size(), rewrite), 0) << test::Printable(terminal);
        // When no further rewrite is found, find gives npos and the piece runs to the end.
        const std::size_t next = std::min(terminal.find(rewrite, at + rewrite.size()), terminal.size());
        lines.push_back(terminal.substr(at + rewrite.size(), next - at - rewrite.size()));
        at = next;
    }
    ASSERT_GE(lines.size(), 4u) << test::Printable(terminal);  // the start, two progress points, the wipe
    // The final rewrite has nothing after it: the wipe.
    EXPECT_EQ(lines.back(), "");
    lines.pop_back();
    bool sawCounts = false;
    for (const std::string& line : lines) {
        SCOPED_TRACE(test::Printable(line));
        // At most 59 columns, so a line never reaches the last column, where it could wrap.
        EXPECT_LE(DisplayWidth(line), 59u);
        EXPECT_EQ(line.rfind("Analyzing folder /", 0), 0u);
        EXPECT_NE(line.find("\xE2\x80\xA6"), std::string::npos);
        EXPECT_EQ(line.find_first_of("\n\x1b"), std::string::npos);
        EXPECT_EQ(line.find("\xC2\x9B"), std::string::npos);
        // The path's end, with the control byte shown as '?', and the counts must both survive on
        // at least one line.
        sawCounts = sawCounts || line.find("-csi?2J-end (1000 / ") != std::string::npos;
    }
    EXPECT_TRUE(sawCounts);
}

}  // namespace
}  // namespace kelvast
