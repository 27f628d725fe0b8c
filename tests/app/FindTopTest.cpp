// `kelvast --top N FOLDER` and `kelvast --find PATTERN FOLDER`, run as the
// program, against find(1) on the same tree of odd names: the largest
// files as `find -printf '%s %p\n' | sort -n` gives them, the entries found
// as `find -iname` finds them, raw bytes with -0.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Lines.h"
#include "ShellRun.h"
#include "TempTree.h"
#include "analysis/FigureFormat.h"
#include "report/DisplayText.h"

namespace kelvast {
namespace {

using test::Lines;
using test::Quoted;
using test::ReadText;
using test::Shell;
using test::TTempTree;

const std::string Program = "LC_ALL=C " + Quoted(KELVAST_BINARY);

struct TRun {
    int status = -1;
    std::string out, err;
};

// `command` run by sh, its output and errors captured.
TRun RunShell(const std::string& command)
{
    TTempTree capture;
    const std::string out = capture.Path("out"), err = capture.Path("err");
    TRun run;
    run.status = Shell(command + " > " + Quoted(out) + " 2> " + Quoted(err));
    run.out = ReadText(out);
    run.err = ReadText(err);
    return run;
}

// Sizes all different, so that the largest are one order; names with
// spaces, CJK, a byte that is not UTF-8, a newline (for --find) and capitals.
void makeTree(TTempTree& t, bool withNewline)
{
    t.File("Report.TXT", 1100)
        .File("a b.txt", 220)
        .File("caf\xe9.txt", 3300)
        .File("\xe5\x86\x99\xe7\x9c\x9f/\xe7\x8c\xab.txt", 440)
        .File("\xe5\x86\x99\xe7\x9c\x9f/deep/report.md", 5500)
        .File("docs/REPORTS/q1.txt", 66)
        .File("docs/empty", 0)
        .Folder("empty folder");
    if (withNewline)
        t.File("line\nreport.txt", 77);
}

// find's "%s %p" lines sorted by size, the largest first, as the program
// writes them: names as the report shows them, two spaces between.
std::vector<std::string> findLargest(const std::string& root, std::size_t count)
{
    const TRun found = RunShell("LC_ALL=C find " + Quoted(root) + " -type f -printf '%s %p\\n' | sort -n -r");
    EXPECT_EQ(found.status, 0);
    std::vector<std::string> lines;
    for (const std::string& line : Lines(found.out)) {
        const std::size_t space = line.find(' ');
        lines.push_back(line.substr(0, space) + "  " + DisplayName(line.substr(space + 1)));
        if (lines.size() == count)
            break;
    }
    return lines;
}

std::vector<std::string> sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

std::vector<std::string> nulSeparated(const std::string& text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        parts.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "each path ends with a NUL";
    return parts;
}

TEST(Top, TheLargestFilesAsFindSortedBySizeGivesThem)
{
    TTempTree t;
    makeTree(t, false);
    for (const std::size_t count : {std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{50}}) {
        const TRun run = RunShell(Program + " --top " + std::to_string(count) + " " + Quoted(t.Root()));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(Lines(run.out), findLargest(t.Root(), count)) << count;
    }
    // The options after the folder, units, and a saved scan of the same tree.
    const TRun units = RunShell(Program + " --top 2 " + Quoted(t.Root()) + " --human-readable");
    EXPECT_EQ(units.status, 0) << units.err;
    EXPECT_EQ(Lines(units.out), (std::vector<std::string>{FormatSize(5500) + "  " + t.Path("\xe5\x86\x99\xe7\x9c\x9f/deep/report.md"),
                                                          FormatSize(3300) + "  " + t.Path("caf\xef\xbf\xbd.txt")}));
    TTempTree saved;
    ASSERT_EQ(Shell(Program + " --export " + Quoted(t.Root()) + " > " + Quoted(saved.Path("scan.json"))), 0);
    const TRun imported = RunShell(Program + " --top 50 --import " + Quoted(saved.Path("scan.json")));
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(Lines(imported.out), findLargest(t.Root(), 50));
}

TEST(Top, FollowsTheCountingOptions)
{
    TTempTree t;
    makeTree(t, false);
    // Left out: the CJK folder, whose file is the largest.
    const TRun excluded = RunShell(Program + " --top 1 --exclude '\xe5\x86\x99\xe7\x9c\x9f' " + Quoted(t.Root()));
    EXPECT_EQ(excluded.status, 0) << excluded.err;
    EXPECT_EQ(Lines(excluded.out), (std::vector<std::string>{"3300  " + t.Path("caf\xef\xbf\xbd.txt")}));
    // Blocks on disk, as find's %b gives them in 512-byte units.
    const TRun blocks = RunShell(Program + " --top 50 --disk-usage " + Quoted(t.Root()));
    const TRun found = RunShell("find " + Quoted(t.Root()) + " -type f -printf '%b\\n' | sort -n -r");
    std::vector<std::string> expected, listed;
    for (const std::string& line : Lines(found.out))
        expected.push_back(std::to_string(std::stoull(line) * 512));
    for (const std::string& line : Lines(blocks.out))
        listed.push_back(line.substr(0, line.find("  ")));
    EXPECT_EQ(listed, expected);
}

struct TFindCase {
    std::string pattern;
    std::string findExpression;
};

TEST(Find, FindsWhatFindNameFindsInRawBytesWithNul)
{
    TTempTree t;
    makeTree(t, true);
    const TFindCase cases[] = {
        {"report", "-iname '*report*'"},
        {"REP txt", "-iname '*rep*' -iname '*txt*'"},
        {"*.txt", "-iname '*.txt'"},
        {"\xe7\x8c\xab", "-iname '*\xe7\x8c\xab*'"},
        {"caf\xe9*", "-iname 'caf\xe9*'"},
        {"*\n*", "-name '*\n*'"},
        {"empty", "-iname '*empty*'"},
    };
    for (const TFindCase& c : cases) {
        const TRun found =
            RunShell("LC_ALL=C find " + Quoted(t.Root()) + " -mindepth 1 " + c.findExpression + " -print0");
        ASSERT_EQ(found.status, 0);
        const std::vector<std::string> expected = sorted(nulSeparated(found.out));
        EXPECT_FALSE(expected.empty()) << c.pattern;
        const TRun raw = RunShell(Program + " --find " + Quoted(c.pattern) + " -0 " + Quoted(t.Root()));
        EXPECT_EQ(raw.status, 0) << raw.err;
        EXPECT_EQ(sorted(nulSeparated(raw.out)), expected) << c.pattern;
        // Without -0, one line each, shown as the report shows names.
        const TRun shown = RunShell(Program + " --find " + Quoted(c.pattern) + " " + Quoted(t.Root()));
        std::vector<std::string> expectedShown;
        for (const std::string& path : expected)
            expectedShown.push_back(DisplayName(path));
        EXPECT_EQ(sorted(Lines(shown.out)), sorted(expectedShown)) << c.pattern;
    }
    // xargs -0 takes the bytes as they are.
    const TRun sizes = RunShell(Program + " --find 'caf\xe9' -0 " + Quoted(t.Root()) + " | xargs -0 stat -c %s");
    EXPECT_EQ(sizes.out, "3300\n");
}

TEST(Find, AndTopRefuseWhatTheyCannotUse)
{
    TTempTree t;
    makeTree(t, false);
    const std::string root = Quoted(t.Root());
    for (const std::string& arguments :
         std::vector<std::string>{"--top", "--top x " + root, "--top 0 " + root, "--top -3 " + root, "--top 2", "--find", "--find '' " + root,
          "-0 --top 2 " + root, "--find x --human-readable " + root, "--find x --share " + root,
          "--top 2 --json " + root, "--find x " + root + " --top 3", "--top 3 --compare " + root + " " + root}) {
        const TRun run = RunShell(Program + " " + arguments);
        EXPECT_EQ(run.status, 2) << arguments;
        EXPECT_TRUE(run.out.empty()) << arguments;
        EXPECT_NE(run.err.find("kelvast: "), std::string::npos) << arguments;
    }
}

}  // namespace
}  // namespace kelvast
