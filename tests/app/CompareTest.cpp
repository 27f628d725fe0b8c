// `kelvast --compare OLD NEW`, run as the program: changes largest first,
// added and removed entries marked; entries of one name matched each to
// one, so a scan compared with itself shows no change; changes exact past
// 2^63; figures grouped as the locale groups them, or in units; exit 3
// when entries could not be read.

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Json.h"
#include "Lines.h"
#include "ShellRun.h"
#include "TempTree.h"
#include "report/DisplayText.h"

namespace kelvast {
namespace {

using test::Lines;
using test::TJson;
using test::TJsonReader;
using test::TTempTree;
using test::ReadText;
using test::WriteText;
using test::Quoted;
using test::Shell;

// The program in the C locale, whatever the test's own.
const std::string Program = "LC_ALL=C " + Quoted(KELVAST_BINARY);

struct TRun {
    int status = -1;
    std::string out, err;
};

// The program with `arguments` (shell words), before them `prefix`.
TRun Compare(const std::string& arguments, const std::string& prefix = Program)
{
    TTempTree capture;
    const std::string out = capture.Path("out"), err = capture.Path("err");
    TRun run;
    run.status = Shell(prefix + " " + arguments + " > " + Quoted(out) + " 2> " + Quoted(err));
    run.out = ReadText(out);
    run.err = ReadText(err);
    return run;
}

// Two trees that differ by known growth, a removal and an addition, the
// older one compared as a folder and as its export.
TEST(Compare, ChangesAreListedLargestFirstWithAddedAndRemovedMarked)
{
    TTempTree older, newer, output;
    older.File("keep/a", 100).File("gone/x/b", 500).File("grow/c", 10).File("shrink/e", 4000);
    newer.File("keep/a", 100).File("grow/c", 1000).File("new/d", 300).File("shrink/e", 3000);
    const std::string program = Program, out = Quoted(output.Path("out"));
    const std::string saved = Quoted(output.Path("older.json"));
    ASSERT_EQ(Shell(program + " --export " + Quoted(older.Root()) + " > " + saved), 0);
    for (const std::string& old : {Quoted(older.Root()), saved}) {
        SCOPED_TRACE(old);
        ASSERT_EQ(Shell(program + " --compare " + old + " " + Quoted(newer.Root()) + " > " + out), 0);
        std::vector<std::string> rows;
        std::istringstream table(ReadText(output.Path("out")));
        std::string header;
        std::getline(table, header);
        EXPECT_EQ(header.substr(header.find_first_not_of(' ')),
                  "Bytes then            Bytes now                Change  Name");
        for (std::string row; std::getline(table, row);) {
            std::istringstream fields(row);
            std::string then, now, change, name;
            fields >> then >> now >> change;
            std::getline(fields, name);
            rows.push_back(then + " " + now + " " + change + " " + name.substr(name.find_first_not_of(' ')));
        }
        const std::vector<std::string> expected{"4610 4400 -210 " + newer.Root(),
                                                "4000 3000 -1000 shrink",
                                                "10 1000 +990 grow",
                                                "500 - -500 gone (removed)",
                                                "- 300 +300 new (added)",
                                                "100 100 0 keep"};
        EXPECT_EQ(rows, expected);
        // Deeper, and the whole tree as JSON.
        ASSERT_EQ(Shell(program + " --compare " + old + " " + Quoted(newer.Root()) + " --depth 2 > " + out), 0);
        EXPECT_NE(ReadText(output.Path("out")).find("    x (removed)\n"), std::string::npos);
        ASSERT_EQ(Shell(program + " --json --compare " + old + " " + Quoted(newer.Root()) + " > " + out), 0);
        const std::optional<TJson> json = TJsonReader::Parse(ReadText(output.Path("out")));
        ASSERT_TRUE(json);
        const TJson& gone = json->Member("children")->items[2];
        EXPECT_EQ(gone.Member("name")->text, "gone");
        EXPECT_TRUE(gone.Member("removed") && gone.Member("removed")->boolean);
        EXPECT_EQ(gone.Member("now")->kind, TJson::Kind::Null);
        const TJson& b = gone.Member("children")->items[0].Member("children")->items[0];
        EXPECT_EQ(b.Member("name")->text, "b");
        EXPECT_EQ(b.Member("change")->number, -500);
        const TJson& added = json->Member("children")->items[3];
        EXPECT_TRUE(added.Member("added") && added.Member("then")->kind == TJson::Kind::Null);
    }
    EXPECT_EQ(Shell(program + " --compare " + Quoted(older.Root()) + " 2>/dev/null"), 2);
    EXPECT_EQ(Shell(program + " --compare " + Quoted(older.Root()) + " " + Quoted(newer.Root()) +
                    " --depth x 2>/dev/null"),
              2);
}

// A saved scan whose folders hold entries of one name, as gdu writes for
// names that are not UTF-8: `x` twice in the root and in a second `d`.
std::string DuplicatesScan(const char* secondX, const char* lastDeep)
{
    return std::string("[1,2,{},[{\"name\":\"/r\"},{\"name\":\"x\",\"asize\":10},{\"name\":\"x\",\"asize\":") +
           secondX +
           "},[{\"name\":\"d\"},{\"name\":\"y\",\"asize\":1}],"
           "[{\"name\":\"d\"},{\"name\":\"y\",\"asize\":2}" +
           lastDeep + "]]]";
}

// The table's rows without their padding: "then now change name".
std::vector<std::string> TableRows(const std::string& table)
{
    std::vector<std::string> rows;
    for (const std::string& line : Lines(table)) {
        std::istringstream fields(line);
        std::string then, now, change, name;
        fields >> then >> now >> change;
        std::getline(fields, name);
        rows.push_back(then + " " + now + " " + change + " " + name.substr(name.find_first_not_of(' ')));
    }
    rows.erase(rows.begin());  // the captions
    return rows;
}

TEST(Compare, EntriesOfOneNameMatchEachOther)
{
    struct Case {
        const char* what;
        std::string newer;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"the scan itself",
         DuplicatesScan("20", ",{\"name\":\"y\",\"asize\":3}"),
         {"36 36 0 /r", "1 1 0 d", "1 1 0 y", "5 5 0 d", "2 2 0 y", "3 3 0 y", "10 10 0 x", "20 20 0 x"}},
        {"the second of each changed",
         DuplicatesScan("25", ""),
         {"36 38 +2 /r", "20 25 +5 x", "5 2 -3 d", "3 - -3 y (removed)", "2 2 0 y", "1 1 0 d", "1 1 0 y",
          "10 10 0 x"}},
    };
    TTempTree files;
    const std::string older = files.Path("older.json"), newer = files.Path("newer.json");
    WriteText(older, DuplicatesScan("20", ",{\"name\":\"y\",\"asize\":3}"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteText(newer, c.newer);
        const TRun table = Compare("--compare " + Quoted(older) + " " + Quoted(newer) + " --depth 2");
        EXPECT_EQ(table.status, 0) << table.err;
        EXPECT_EQ(TableRows(table.out), c.rows) << table.out;
        // The JSON tree matches the same way: each entry once, none added.
        const TRun json = Compare("--json --compare " + Quoted(older) + " " + Quoted(newer));
        EXPECT_EQ(json.status, 0) << json.err;
        ASSERT_TRUE(TJsonReader::Parse(json.out)) << json.out;
        EXPECT_EQ(json.out.find("\"added\""), std::string::npos) << json.out;
        const bool removed = std::any_of(c.rows.begin(), c.rows.end(), [](const std::string& row) {
            return row.find("(removed)") != std::string::npos;
        });
        EXPECT_EQ(json.out.find("\"removed\":true") != std::string::npos, removed) << json.out;
    }
}

// Sizes near the top of the range, the root's sum saturated: each change
// is written exactly, in the table and in JSON.
TEST(Compare, ChangesPastTheSignedRangeAreExact)
{
    TTempTree files;
    const std::string huge = files.Path("huge.json"), small = files.Path("small.json");
    WriteText(huge, "[1,2,{},[{\"name\":\"/r\"},{\"name\":\"max\",\"asize\":18446744073709551615},"
                    "{\"name\":\"past\",\"asize\":9223372036854775810},{\"name\":\"keep\",\"asize\":7}]]");
    WriteText(small, "[1,2,{},[{\"name\":\"/r\"},{\"name\":\"max\",\"asize\":0},{\"name\":\"past\",\"asize\":1},"
                     "{\"name\":\"keep\",\"asize\":7}]]");
    const TRun down = Compare("--compare " + Quoted(huge) + " " + Quoted(small));
    EXPECT_EQ(down.status, 0) << down.err;
    EXPECT_EQ(TableRows(down.out), (std::vector<std::string>{"18446744073709551615 8 -18446744073709551607 /r",
                                                             "18446744073709551615 0 -18446744073709551615 max",
                                                             "9223372036854775810 1 -9223372036854775809 past",
                                                             "7 7 0 keep"}));
    // Lined up still: the changes end where their caption does.
    const std::vector<std::string> lines = Lines(down.out);
    const std::size_t nameAt = lines[0].find("  Name");
    for (std::size_t r = 1; r < lines.size(); ++r) {
        EXPECT_EQ(lines[r].substr(nameAt, 2), "  ") << down.out;
        EXPECT_NE(lines[r][nameAt - 1], ' ') << down.out;
    }
    const TRun up = Compare("--json --compare " + Quoted(small) + " " + Quoted(huge));
    EXPECT_EQ(up.status, 0) << up.err;
    EXPECT_NE(up.out.find("\"then\":8,\"now\":18446744073709551615,\"change\":18446744073709551607,"),
              std::string::npos)
        << up.out;
    EXPECT_NE(up.out.find("\"then\":1,\"now\":9223372036854775810,\"change\":9223372036854775809}"),
              std::string::npos)
        << up.out;
    const TRun json = Compare("--json --compare " + Quoted(huge) + " " + Quoted(small));
    EXPECT_NE(json.out.find("\"change\":-18446744073709551615}"), std::string::npos) << json.out;
}

// With the locale's thousands separator, and in units with
// --human-readable, each figure ends below the end of its caption.
TEST(Compare, FiguresAreGroupedByTheLocaleOrInUnits)
{
    TTempTree files;
    const std::string older = files.Path("older.json"), newer = files.Path("newer.json");
    WriteText(older, "[1,2,{},[{\"name\":\"/r\"},{\"name\":\"big\",\"asize\":1234567},"
                     "{\"name\":\"max\",\"asize\":18446744073709551615}]]");
    WriteText(newer, "[1,2,{},[{\"name\":\"/r\"},{\"name\":\"big\",\"asize\":2345},{\"name\":\"max\",\"asize\":0}]]");
    struct Case {
        std::string locale, options;
        std::vector<std::vector<std::string>> cells;  // then, now, change, name by row
    };
    const Case cases[] = {
        {"en_US.UTF-8",
         "",
         {{"18,446,744,073,709,551,615", "2,345", "-18,446,744,073,709,549,270", "/r"},
          {"18,446,744,073,709,551,615", "0", "-18,446,744,073,709,551,615", "max"},
          {"1,234,567", "2,345", "-1,232,222", "big"}}},
        {"de_DE.UTF-8",
         "--human-readable",
         {{"16.384 PiB", "2,29 KiB", "-16.384 PiB", "/r"},
          {"16.384 PiB", "0 B", "-16.384 PiB", "max"},
          {"1,18 MiB", "2,29 KiB", "-1,18 MiB", "big"}}},
        {"fr_FR.UTF-8",
         "",
         {{"18\u202F446\u202F744\u202F073\u202F709\u202F551\u202F615", "2\u202F345",
           "-18\u202F446\u202F744\u202F073\u202F709\u202F549\u202F270", "/r"},
          {"18\u202F446\u202F744\u202F073\u202F709\u202F551\u202F615", "0",
           "-18\u202F446\u202F744\u202F073\u202F709\u202F551\u202F615", "max"},
          {"1\u202F234\u202F567", "2\u202F345", "-1\u202F232\u202F222", "big"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale + " " + c.options);
        const TRun run = Compare("--compare " + Quoted(older) + " " + Quoted(newer) + " " + c.options,
                                 "LC_ALL=" + c.locale + " LOCPATH=" KELVAST_TEST_LOCALES " " + Quoted(KELVAST_BINARY));
        EXPECT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> lines = Lines(run.out);
        ASSERT_EQ(lines.size(), c.cells.size() + 1) << run.out;
        const std::string& captions = lines[0];
        const std::size_t ends[] = {DisplayWidth(captions.substr(0, captions.find("Bytes then") + 10)),
                                    DisplayWidth(captions.substr(0, captions.find("Bytes now") + 9)),
                                    DisplayWidth(captions.substr(0, captions.find("Change") + 6))};
        for (std::size_t r = 0; r < c.cells.size(); ++r) {
            // A space before, where the widest figure starts the line.
            const std::string line = " " + lines[r + 1];
            std::size_t from = 0;
            for (std::size_t f = 0; f < 3; ++f) {
                const std::string& figure = c.cells[r][f];
                const std::size_t at = line.find(" " + figure + " ", from);
                ASSERT_NE(at, std::string::npos) << figure << " in " << line;
                EXPECT_EQ(DisplayWidth(line.substr(0, at + 1 + figure.size())), 1 + ends[f]) << line;
                from = at + 1 + figure.size();
            }
            EXPECT_EQ(line.substr(line.find_first_not_of(' ', from)), c.cells[r][3]) << line;
        }
    }
}

// As --report does: the table whole, the unread entries named, exit 3.
TEST(Compare, EntriesThatCouldNotBeReadGiveExitStatus3)
{
    TTempTree tree, files;
    tree.File("open/a", 10).File("locked/inside", 50).Mode("locked", 0).Mode("", 0755);
    files.Mode("", 0755);
    const std::string saved = files.Path("saved.json"), clean = files.Path("clean.json");
    WriteText(saved, "[1,2,{},[{\"name\":\"/r\"},[{\"name\":\"locked\",\"read_error\":true}]]]");
    WriteText(clean, "[1,2,{},[{\"name\":\"/r\"},[{\"name\":\"locked\"}]]]");
    // A user whom a folder of mode 0000 stops, even when the tests run as root.
    const std::string user = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    struct Case {
        std::string older, newer;
        int status;
        const char* said;
    };
    const Case cases[] = {
        {tree.Root(), tree.Root(), 3, "kelvast: cannot read "},
        {clean, tree.Root(), 3, "kelvast: cannot read "},
        {saved, clean, 3, "locked could not be read when the scan was saved"},
        {clean, saved, 3, "locked could not be read when the scan was saved"},
        {clean, clean, 0, ""},
    };
    for (const std::string mode : {"", "--json "}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(mode + c.older + " " + c.newer);
            const TRun run = Compare(mode + "--compare " + Quoted(c.older) + " " + Quoted(c.newer),
                                     "LC_ALL=C " + user + Quoted(KELVAST_BINARY));
            EXPECT_EQ(run.status, c.status) << run.err;
            EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
            EXPECT_NE(run.out.find("locked"), std::string::npos) << "the output whole: " << run.out;
        }
    }
}

// A saved scan is read while the folder on the other side is scanned, yet
// each side says what it has to say in the sides' order, as when loaded
// one after the other: what each says alone, the older side first, and
// nothing of the newer side once the older one failed to read.
TEST(Compare, SidesReportInTheirOrderThoughLoadedAtOnce)
{
    TTempTree tree, files;
    tree.File("locked/inside", 50).Mode("locked", 0).Mode("", 0755);
    for (int i = 0; i < 2500; ++i)  // past a progress point or two
        tree.File("many/f" + std::to_string(i), i);
    files.Mode("", 0755);
    const std::string saved = files.Path("saved.json"), bad = files.Path("bad.json");
    WriteText(saved, "[1,2,{},[{\"name\":\"/r\"},[{\"name\":\"locked\",\"read_error\":true}]]]");
    WriteText(bad, "[1,2,{},[{\"name\":\"/r\"},[{\"name\":\"x\"]]");
    const std::string user = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    const std::string program = "LC_ALL=C " + user + Quoted(KELVAST_BINARY);
    // What one side says alone, read as --report reads it.
    auto alone = [&](const std::string& side) {
        return Compare("--report " + std::string(side == tree.Root() ? "" : "--import ") + Quoted(side), program);
    };
    const std::string folder = tree.Root();
    struct Case {
        std::string older, newer;
        int status;
    };
    const Case cases[] = {
        {bad, folder, 2}, {folder, bad, 2}, {saved, folder, 3}, {folder, saved, 3}, {bad, saved, 2}, {saved, bad, 2},
    };
    for (const std::string mode : {"", "--json "}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(mode + c.older + " " + c.newer);
            const TRun older = alone(c.older), newer = alone(c.newer);
            const TRun run = Compare(mode + "--compare " + Quoted(c.older) + " " + Quoted(c.newer), program);
            EXPECT_EQ(run.status, c.status);
            EXPECT_EQ(run.err, older.status == 2 ? older.err : older.err + newer.err);
            EXPECT_EQ(run.out.empty(), c.status == 2) << "the comparison is written unless a side failed";
        }
    }
}

}  // namespace
}  // namespace kelvast
