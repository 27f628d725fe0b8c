// File ages on a real tree with set modification times, against a count of
// the disk's own times by the C library's calendar; the last twelve months
// counted back from a given time, with files on both sides of their edges;
// unknown times from a saved scan that kept none.

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>

#include "analysis/FileAges.h"
#include "analysis/NcduImport.h"
#include "analysis/Scan.h"
#include "../common/QuietObserver.h"
#include "../common/ScanOptions.h"
#include "../common/TempTree.h"

namespace kelvast {
namespace {

using test::TTempTree;

// A zone with summer time, given by its rule, so that no zone files are needed.
class TTimeZone {
public:
    explicit TTimeZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TTimeZone()
    {
        if (old_.empty())
            ::unsetenv("TZ");
        else
            ::setenv("TZ", old_.c_str(), 1);
        ::tzset();
    }

private:
    std::string old_;
};

std::int64_t LocalTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&parts));
}

void SetTime(const TTempTree& t, const std::string& relative, std::int64_t seconds)
{
    const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, t.Path(relative).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << relative;
}

struct TCount {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    bool operator==(const TCount&) const = default;
};

// Per year and per month (year * 12 + month - 1) of the last twelve months
// before `now`, by lstat and localtime_r over every entry that is not a
// folder.
std::pair<std::map<int, TCount>, std::map<int, TCount>> CountOnDisk(const std::string& root, std::int64_t now)
{
    std::map<int, TCount> years, months;
    const auto nowTime = static_cast<std::time_t>(now);
    std::tm nowParts{};
    ::localtime_r(&nowTime, &nowParts);
    const int nowMonth = (nowParts.tm_year + 1900) * 12 + nowParts.tm_mon;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        struct stat st;
        if (::lstat(entry.path().c_str(), &st) != 0 || S_ISDIR(st.st_mode))
            continue;
        std::tm parts{};
        ::localtime_r(&st.st_mtime, &parts);
        const int year = parts.tm_year + 1900;
        const TCount one{1, static_cast<std::uint64_t>(st.st_size)};
        auto add = [&](TCount& c) {
            c.files += one.files;
            c.bytes += one.bytes;
        };
        add(years[year]);
        const int month = year * 12 + parts.tm_mon;
        if (month <= nowMonth && month > nowMonth - 12)
            add(months[month]);
    }
    return {years, months};
}

TEST(FileAges, YearsAndTheLastTwelveMonthsAsOnDisk)
{
    const TTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const std::int64_t now = LocalTime(2026, 6, 15, 12, 0, 0);
    TTempTree t;
    // Around the months' edges: the first second of the oldest month and
    // the last one before it, the last second of now's month and the first
    // after it, and summer time's start and end.
    const std::pair<const char*, std::int64_t> files[] = {
        {"a/oldest-month", LocalTime(2025, 7, 1, 0, 0, 0)},
        {"a/before-months", LocalTime(2025, 7, 1, 0, 0, 0) - 1},
        {"a/end-of-now", LocalTime(2026, 7, 1, 0, 0, 0) - 1},
        {"a/next-month", LocalTime(2026, 7, 1, 0, 0, 0)},
        {"b/summer-starts", LocalTime(2026, 3, 29, 3, 30, 0)},
        {"b/summer-ends", LocalTime(2025, 10, 26, 2, 30, 0)},
        {"b/new-year", LocalTime(2026, 1, 1, 0, 0, 0)},
        {"b/old-year-end", LocalTime(2026, 1, 1, 0, 0, 0) - 1},
        {"b/c/2001", LocalTime(2001, 9, 9, 3, 46, 40)},
        {"b/c/2001-again", LocalTime(2001, 2, 1, 0, 0, 0)},
        {"b/c/before-epoch", -315619200},
        {"b/c/past-32-bits", INT64_C(7258118400)},
        {"top", now},
    };
    std::uint64_t size = 1;
    for (const auto& [name, seconds] : files) {
        t.File(name, size);
        size *= 3;
    }
    for (const auto& [name, seconds] : files)
        SetTime(t, name, seconds);

    TNodeStore tree;
    test::TQuietObserver observer;
    RunAnalysis(tree, t.Root(), observer, test::ScanOptions());
    const TFileAges ages = FileAgeStatistics(tree, tree.FirstTopLevel(), now);
    const auto [years, months] = CountOnDisk(t.Root(), now);

    std::map<int, TCount> counted;
    int previous = INT32_MAX;
    for (const TAgeRow& row : ages.years) {
        ASSERT_EQ(row.span, TAgeSpan::Year);
        EXPECT_LT(row.year, previous) << "newest first";
        previous = row.year;
        counted[row.year] = {row.files, row.bytes};
        EXPECT_DOUBLE_EQ(row.share, static_cast<double>(row.bytes) / static_cast<double>(tree.Bytes(0)));
    }
    EXPECT_EQ(counted, years);
    ASSERT_EQ(ages.months.size(), 12u);
    std::map<int, TCount> countedMonths;
    for (std::size_t i = 0; i < ages.months.size(); ++i) {
        const TAgeRow& row = ages.months[i];
        const int month = row.year * 12 + row.month - 1;
        EXPECT_EQ(month, 2026 * 12 + 5 - static_cast<int>(i)) << "from now's month back";
        if (row.files > 0)
            countedMonths[month] = {row.files, row.bytes};
    }
    EXPECT_EQ(countedMonths, months);
    EXPECT_EQ(AgeRowName(ages.months.front()), "2026-06");
    EXPECT_EQ(AgeRowName(ages.months.back()), "2025-07");

    // Each row's range holds exactly the files it counts.
    for (const auto* rows : {&ages.years, &ages.months})
        for (const TAgeRow& row : *rows) {
            std::uint64_t inRange = 0;
            for (NodeId id = 0; id < tree.Count(); ++id)
                inRange += !tree.IsFolder(id) && row.range.Contains(tree.ModifiedTime(id));
            EXPECT_EQ(inRange, row.files) << AgeRowName(row);
        }
}

// A subtree below the top, and a file as the node: only their own files.
TEST(FileAges, FollowTheNodeAsked)
{
    TTempTree t;
    t.File("a/x", 10).File("b/y", 20);
    SetTime(t, "a/x", LocalTime(2010, 5, 5, 5, 5, 5));
    SetTime(t, "b/y", LocalTime(2020, 5, 5, 5, 5, 5));
    TNodeStore tree;
    test::TQuietObserver observer;
    RunAnalysis(tree, t.Root(), observer, test::ScanOptions());
    NodeId a = NoNode;
    for (NodeId c = tree.FirstChild(0); c != NoNode; c = tree.NextSibling(c))
        if (tree.Name(c) == "a")
            a = c;
    ASSERT_NE(a, NoNode);
    for (const NodeId node : {a, tree.FirstChild(a)}) {
        const TFileAges ages = FileAgeStatistics(tree, node, LocalTime(2026, 1, 1, 0, 0, 0));
        ASSERT_EQ(ages.years.size(), 1u);
        EXPECT_EQ(ages.years[0].year, 2010);
        EXPECT_EQ(ages.years[0].files, 1u);
        EXPECT_EQ(ages.years[0].bytes, 10u);
        EXPECT_DOUBLE_EQ(ages.years[0].share, 1.0);
    }
    EXPECT_TRUE(FileAgeStatistics(tree, NoNode, 0).years.empty());
}

// A saved scan without times: every file in the unknown row, which comes
// last, and in no month; one time far past the calendar counts there too.
TEST(FileAges, UnknownTimesFromASavedScan)
{
    TTempTree t;
    const std::string saved = t.Path("saved.json");
    std::ofstream(saved) << R"([1,2,{"progname":"ncdu","progver":"1.19","timestamp":1700000000},)"
                            R"([{"name":"/r","asize":0},{"name":"a","asize":5},{"name":"b","asize":7},)"
                            R"({"name":"c","asize":11,"mtime":1600000000},)"
                            R"({"name":"d","asize":13,"mtime":9000000000000000}]])";
    TNodeStore tree;
    ImportNcdu(tree, saved, TListingOptions{});
    ASSERT_EQ(tree.Count(), 5u);
    const TFileAges ages = FileAgeStatistics(tree, 0, 1700000000);
    ASSERT_EQ(ages.years.size(), 2u);
    std::tm parts{};
    const std::time_t c = 1600000000;
    ::localtime_r(&c, &parts);
    EXPECT_EQ(ages.years[0].year, parts.tm_year + 1900);
    EXPECT_EQ(ages.years[0].files, 1u);
    EXPECT_EQ(ages.years[1].span, TAgeSpan::Unknown);
    EXPECT_EQ(AgeRowName(ages.years[1]), "(unknown)");
    EXPECT_EQ(ages.years[1].files, 3u);
    EXPECT_EQ(ages.years[1].bytes, 5u + 7u + 13u);
    EXPECT_TRUE(ages.years[1].range.Contains(UnknownTime));
    EXPECT_FALSE(ages.years[1].range.Contains(1600000000));
    for (const TAgeRow& month : ages.months)
        EXPECT_EQ(month.files, 0u);
}

}  // namespace
}  // namespace kelvast
