/*
 * Counts the files under a node by the local year and by the local month of their modification
 * time, for the twelve months up to `now`. FileAgeStatistics walks the subtree once. Each file
 * counts in at most one month row, found by binary search over thirteen month starts, and in one
 * year row or the unknown row. The year row is found through the last row used or a map from year
 * to row. Years are sorted newest first after the walk, and shares are taken of the node's own
 * Bytes.
 */
#include "analysis/FileAges.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <map>

#include "analysis/FigureFormat.h"
#include "analysis/TreeWalk.h"

namespace kelvast {

namespace {

// The times the calendar gives a year to: from year 1 to year 9999.
constexpr std::int64_t CalendarFrom = INT64_C(-62135596800);
constexpr std::int64_t CalendarTo = INT64_C(253402300800);

// The local year and month (1 to 12) of a time; false where the system
// cannot tell them.
bool localMonth(std::int64_t modified, int& year, int& month)
{
    // Times outside year 1 to 9999 are refused before the conversion, so localtime never gets a
    // year the rows cannot hold; Contains sends these same times to the unknown row.
    if (modified < CalendarFrom || modified >= CalendarTo)
        return false;
    const auto time = static_cast<std::time_t>(modified);
    std::tm parts{};
#ifdef _WIN32
    if (localtime_s(&parts, &time) != 0)
        return false;
#else
    if (!localtime_r(&time, &parts))
        return false;
#endif
    year = parts.tm_year + 1900;
    month = parts.tm_mon + 1;
    return true;
}

// Local midnight on the first of a month; a month past 12 or below 1 is
// one of another year.
std::int64_t monthStart(int year, int month)
{
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = 1;
    // tm_isdst = -1 lets mktime decide whether daylight saving applies on that date, and mktime
    // carries an out-of-range tm_mon into the year: month 0 of year Y gives tm_mon -1, December of
    // Y-1.
    parts.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&parts));
}

void count(TAgeRow& row, std::uint64_t bytes)
{
    ++row.files;
    row.bytes = SaturatingAdd(row.bytes, bytes);
}

}  // namespace

bool TAgeRange::Contains(std::int64_t modified) const
{
    if (unknown)
        return modified == UnknownTime || modified < CalendarFrom || modified >= CalendarTo;
    return modified >= from && modified < to;
}

TFileAges FileAgeStatistics(const TNodeStore& store, NodeId node, std::int64_t now)
{
    TFileAges ages;
    if (!store.Contains(node))
        return ages;

    // The months' starts, oldest first, and the end of the newest.
    int nowYear = 0, nowMonth = 0;
    // Thirteen boundaries for twelve months: monthStarts[k] starts month k of the window, oldest
    // first, and monthStarts[12] ends the newest. With now in month 3, k = 0 asks for month -8,
    // which mktime turns into April of the year before.
    std::array<std::int64_t, 13> monthStarts{};
    const bool monthsKnown = localMonth(now, nowYear, nowMonth);
    if (monthsKnown) {
        for (int k = 0; k < 13; ++k)
            monthStarts[static_cast<std::size_t>(k)] = monthStart(nowYear, nowMonth - 11 + k);
        // Row k counts k months back from now, so rows are newest first: with now in January of
        // year Y, k = 1 gives months = Y*12 - 1, so year Y-1, month 12. The row spans
        // monthStarts[11 - k] up to the next start.
        for (int k = 0; k < 12; ++k) {
            const int months = nowYear * 12 + nowMonth - 1 - k;
            const auto oldest = static_cast<std::size_t>(11 - k);
            ages.months.push_back({TAgeSpan::Month, months / 12, months % 12 + 1,
                                   TAgeRange{monthStarts[oldest], monthStarts[oldest + 1]}, 0, 0, 0});
        }
    }

    std::map<int, std::size_t> yearRows;
    TAgeRow unknown{TAgeSpan::Unknown, 0, 0, TAgeRange{0, 0, true}, 0, 0, 0};
    std::size_t lastYear = SIZE_MAX;  // files of a folder mostly share their year
    auto add = [&](NodeId file) {
        const std::int64_t modified = store.ModifiedTime(file);
        const std::uint64_t bytes = store.Bytes(file);
        if (monthsKnown && modified >= monthStarts.front() && modified < monthStarts.back()) {
            // upper_bound finds the first start after the time, and the starts from there on say
            // how far back the month is: a time in the newest month leaves one start, which gives
            // row 0.
            const auto after = std::upper_bound(monthStarts.begin(), monthStarts.end(), modified);
            count(ages.months[static_cast<std::size_t>(monthStarts.end() - after) - 1], bytes);
        }
        if (lastYear != SIZE_MAX && ages.years[lastYear].range.Contains(modified)) {
            count(ages.years[lastYear], bytes);
            return;
        }
        int year = 0, month = 0;
        if (modified == UnknownTime || !localMonth(modified, year, month)) {
            count(unknown, bytes);
            return;
        }
        const auto [at, added] = yearRows.try_emplace(year, ages.years.size());
        if (added)
            ages.years.push_back(
                {TAgeSpan::Year, year, 0, TAgeRange{monthStart(year, 1), monthStart(year + 1, 1)}, 0, 0, 0});
        lastYear = at->second;
        count(ages.years[lastYear], bytes);
    };
    WalkSubtreeDepthFirst(
        store, node,
        [&](NodeId n) {
            if (store.IsFolder(n))
                return true;
            add(n);
            return false;
        },
        [] {}, [](NodeId) {});

    // The rows are sorted only after the walk, because lastYear and yearRows hold row positions.
    // The unknown row is appended after the sort so that it stays last.
    std::sort(ages.years.begin(), ages.years.end(), [](const TAgeRow& a, const TAgeRow& b) { return a.year > b.year; });
    if (unknown.files > 0)
        ages.years.push_back(unknown);
    // Shares are of the node's own Bytes, not of the rows' sum; with a total of 0 every share is
    // 0.
    const double total = static_cast<double>(store.Bytes(node));
    for (std::vector<TAgeRow>* rows : {&ages.years, &ages.months})
        for (TAgeRow& row : *rows)
            row.share = total > 0 ? static_cast<double>(row.bytes) / total : 0;
    return ages;
}

std::string AgeRowName(const TAgeRow& row)
{
    char text[32];
    switch (row.span) {
    case TAgeSpan::Year:
        std::snprintf(text, sizeof text, "%d", row.year);
        return text;
    case TAgeSpan::Month:
        std::snprintf(text, sizeof text, "%d-%02d", row.year, row.month);
        return text;
    case TAgeSpan::Unknown:
        break;
    }
    return "(unknown)";
}

}  // namespace kelvast
