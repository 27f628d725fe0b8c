// Modification times as the program writes and reads them: --json's
// "mtime" of every entry, the export's ncdu "mtime" and its import, and
// ncdu's own -e export read back; each against lstat of the entry.

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "Json.h"
#include "ShellRun.h"
#include "TempTree.h"

namespace kelvast {
namespace {

using test::Quoted;
using test::ReadText;
using test::Shell;
using test::TJson;
using test::TJsonReader;
using test::TTempTree;
using test::WriteText;

// Each test builds the same tree of ten entries, the root and nine below it, gives each a fixed
// modification time, then checks the program's output against lstat.
class Times : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every entry is created before any time is set, because adding an entry to a folder
        // changes that folder's modification time and would overwrite the value set below.
        tree_.File("a/file", 10).File("a/sub/deep", 2).Link("a/link", "file").Fifo("fifo");
        // These cover a time before the epoch, one past 2^32 seconds, and a name that is not valid
        // UTF-8, which expectNode decodes from name_bytes when the output gives them.
        tree_.File("before epoch", 3).File("far ahead", 4).File("name \xff\xfe", 5);
        set("a/sub/deep", 1750000000);
        set("a/sub", 1500000000);
        set("a/file", 1000000000);
        set("a/link", 1100000000);
        set("a", 1200000000);
        set("fifo", 1300000000);
        set("before epoch", -315619200);
        set("far ahead", INT64_C(7258118400));
        set("name \xff\xfe", 1);
        set("", 1400000000);
    }

    // An ASSERT inside this void helper ends only the helper on failure, so SetUp goes on; the
    // message names the entry.
    void set(const std::string& relative, std::int64_t seconds)
    {
        const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
        // AT_SYMLINK_NOFOLLOW sets the link's own time rather than its target's, so a/link and
        // a/file keep different times; access and modification times get the same value.
        ASSERT_EQ(::utimensat(AT_FDCWD, tree_.Path(relative).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << relative;
    }

    std::string run(const std::string& arguments)
    {
        const std::string out = output_.Path("out");
        // EXPECT rather than ASSERT, so a failing exit still returns whatever was written. The
        // output goes into output_, a tree apart from tree_, so it never becomes an entry of the
        // scan and the count stays ten.
        EXPECT_EQ(Shell(Quoted(KELVAST_BINARY) + " " + arguments + " > " + Quoted(out) + " 2>/dev/null"), 0)
            << arguments;
        return ReadText(out);
    }

    // Every entry of the --json document against lstat of its path; how
    // many were compared.
    std::size_t expectTimesOnDisk(const std::string& json)
    {
        const std::optional<TJson> document = TJsonReader::Parse(json);
        EXPECT_TRUE(document) << json;
        if (!document)
            return 0;
        return expectNode(*document, "");
    }

    std::size_t expectNode(const TJson& node, const std::string& parent)
    {
        // When present, name_bytes replaces name: two hex digits per byte, so "6162" gives "ab";
        // an odd trailing digit is dropped.
        const TJson* bytes = node.Member("name_bytes");
        std::string name = node.Member("name")->text;
        if (bytes) {
            name.clear();
            for (std::size_t i = 0; i + 1 < bytes->text.size(); i += 2)
                name += static_cast<char>(std::stoi(bytes->text.substr(i, 2), nullptr, 16));
        }
        // The top node's name is used as a path on its own, so lstat must be able to find it; each
        // child's path is its parent's, a slash and its name.
        const std::string path = parent.empty() ? name : parent + "/" + name;
        struct stat st;
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        const TJson* mtime = node.Member("mtime");
        // The check comes before the if, so a missing or non-number mtime is reported and its
        // number is never read.
        EXPECT_TRUE(mtime && mtime->kind == TJson::Kind::Number) << path;
        if (mtime && mtime->kind == TJson::Kind::Number) {
            // st_mtime is whole seconds and every time set here is below 2^53, so comparing as
            // double is exact.
            EXPECT_EQ(mtime->number, static_cast<double>(st.st_mtime)) << path;
        }
        std::size_t compared = 1;
        if (const TJson* children = node.Member("children"))
            for (const TJson& child : children->items)
                compared += expectNode(child, path);
        return compared;
    }

    TTempTree tree_;
    TTempTree output_;
};

TEST_F(Times, JsonGivesEachEntrysModificationTime)
{
    // Ten: the root, a, a/file, a/link, a/sub, a/sub/deep, the fifo and the three files at the
    // top.
    EXPECT_EQ(expectTimesOnDisk(run("--json " + Quoted(tree_.Root()))), 10u);
}

TEST_F(Times, AnExportKeepsTheTimesThroughItsImport)
{
    const std::string saved = output_.Path("saved.json");
    WriteText(saved, run("--export " + Quoted(tree_.Root())));
    const std::string text = ReadText(saved);
    // As ncdu writes a time before the epoch: its 64-bit two's complement.
    EXPECT_NE(text.find("\"mtime\":18446744073393932416"), std::string::npos) << text;
    // The time past 2^32 is written as plain digits; the pre-epoch digits above are 2^64 −
    // 315619200.
    EXPECT_NE(text.find("\"mtime\":7258118400"), std::string::npos) << text;
    // The import must give back lstat's times, and its whole --json output must match a fresh
    // scan's byte for byte.
    EXPECT_EQ(expectTimesOnDisk(run("--json --import " + Quoted(saved))), 10u);
    EXPECT_EQ(run("--json --import " + Quoted(saved)), run("--json " + Quoted(tree_.Root())));
}

TEST_F(Times, NcduExtendedExportsAreReadWithTheirTimes)
{
    const std::string saved = output_.Path("ncdu.json");
    // ASSERT, since with no ncdu export there is nothing to import.
    ASSERT_EQ(Shell("ncdu -e -o " + Quoted(saved) + " " + Quoted(tree_.Root()) + " 2>/dev/null"), 0);
    EXPECT_EQ(expectTimesOnDisk(run("--json --import " + Quoted(saved))), 10u);

    // Without -e there are no times: each is unknown.
    ASSERT_EQ(Shell("ncdu -o " + Quoted(saved) + " " + Quoted(tree_.Root()) + " 2>/dev/null"), 0);
    const std::string json = run("--json --import " + Quoted(saved));
    std::size_t unknown = 0;
    // ++at steps past each match so the next find starts after it; ten matches means every entry,
    // root included, has a null time.
    for (std::size_t at = 0; (at = json.find("\"mtime\":null", at)) != std::string::npos; ++at)
        ++unknown;
    EXPECT_EQ(unknown, 10u) << json;
}

// The ages table: the years newest first with their files, Bytes and share
// of the root's, then the twelve months back from now's (none of the files
// is that recent); a saved scan without times, all unknown.
TEST_F(Times, AgesTableCountsEachYear)
{
    // UTC and the C locale fix which year and month each time falls in and how numbers are
    // printed.
    const std::string prefix = "TZ=UTC0 LC_ALL=C ";
    const std::string out = output_.Path("ages");
    ASSERT_EQ(Shell(prefix + Quoted(KELVAST_BINARY) + " --ages " + Quoted(tree_.Root()) + " > " + Quoted(out)), 0);
    const std::string text = ReadText(out);
    // Only the seven files get counted, folders not, and their Bytes sum to 28; each share is of
    // that, e.g. a/file's 10/28 = 35.7%.
    const std::string years = tree_.Root() + "\n"
                              "Year     Files  Bytes  Share\n"
                              "2200         1      4  14.3%\n"
                              "2025         1      2   7.1%\n"
                              "2011         1      0   0.0%\n"
                              "2004         1      4  14.3%\n"
                              "2001         1     10  35.7%\n"
                              "1970         1      5  17.9%\n"
                              "1960         1      3  10.7%\n"
                              "\n"
                              "Month    Files  Bytes  Share\n";
    ASSERT_EQ(text.substr(0, years.size()), years);
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    std::string months;
    for (int k = 0; k < 12; ++k) {
        // Months are counted as year*12 + month so stepping back crosses years: March 2025 is
        // 2025*12 + 2 = 24302, and k = 3 gives 24299, printed as 2024-12.
        const int month = (parts.tm_year + 1900) * 12 + parts.tm_mon - k;
        char line[64];
        std::snprintf(line, sizeof line, "%d-%02d      0      0   0.0%%\n", month / 12, month % 12 + 1);
        months += line;
    }
    // The text must end right after the twelfth month row.
    EXPECT_EQ(text.substr(years.size()), months);

    const std::string saved = output_.Path("ncdu.json");
    ASSERT_EQ(Shell("ncdu -o " + Quoted(saved) + " " + Quoted(tree_.Root()) + " 2>/dev/null"), 0);
    ASSERT_EQ(Shell(prefix + Quoted(KELVAST_BINARY) + " --ages --human-readable --import " + Quoted(saved) + " > " +
                    Quoted(out)),
              0);
    const std::string unknown = ReadText(out);
    // A plain ncdu export has no times, so all seven files and 28 bytes fall in the single
    // (unknown) row.
    EXPECT_NE(unknown.find("\n(unknown)      7   28 B  100.0%\n"), std::string::npos) << unknown;
}

}  // namespace
}  // namespace kelvast
