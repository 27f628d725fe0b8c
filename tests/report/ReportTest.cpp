/*
 * Tests the text table ReportTable builds for a folder: a title line with the folder's shown path,
 * a caption row, a "." row for the folder itself and one row per child. Cells splits each line on
 * runs of two or more spaces and tracks character columns. Tests use it to check that names start
 * at column 0, that figures end where their caption ends, and that columns stay at least two
 * apart. PlainTable rebuilds the expected text on its own from DetailRows, FiguresOf and
 * FormatFigure. Other tests check row order against SortDetailRows with the same key, unit and
 * share columns, alignment by display width, and exact large figures.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/Details.h"
#include "report/DisplayText.h"
#include "analysis/FigureFormat.h"
#include "Lines.h"
#include "analysis/NodeStore.h"
#include "report/Report.h"
#include "StoreCheck.h"

namespace kelvast {
namespace {

constexpr const char* Replacement = "\xEF\xBF\xBD";

using test::Lines;

// Cells of a table line: the text between runs of two or more spaces, each
// with the column (in characters) where it starts and where it ends.
struct TCell {
    // The cell's text, with its spaces kept.
    std::string text;
    // Character columns, where end is one past the last character.
    std::size_t start, end;
};

// A single space stays inside a cell; two or more spaces, or a space at the end of the line, end
// it. For example, "a  bc d" gives "a" at 0 to 1 and "bc d" at 3 to 7. The counting is per
// character, not per display width.
std::vector<TCell> Cells(const std::string& line)
{
    std::vector<TCell> cells;
    std::size_t column = 0;
    for (std::size_t i = 0; i < line.size();) {
        // This space starts a gap if another space follows it or the line ends there.
        if (line[i] == ' ' && (i + 1 == line.size() || line[i + 1] == ' ')) {
            while (i < line.size() && line[i] == ' ')
                ++i, ++column;
            continue;
        }
        TCell cell{"", column, column};
        while (i < line.size() && !(line[i] == ' ' && (i + 1 == line.size() || line[i + 1] == ' '))) {
            cell.text += line[i];
            // Only bytes that are not UTF-8 continuation bytes move the column, so a two-byte
            // character counts once.
            column += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
            ++i;
        }
        cell.end = column;
        cells.push_back(cell);
    }
    return cells;
}

// Plain byte order, so row order does not depend on the locale.
int CompareBytes(std::string_view a, std::string_view b)
{
    return a.compare(b);
}

TEST(ReportTable, NamesLeftFiguresRightInLinedUpColumns)
{
    TNodeStore store;
    const NodeId r = store.Add(NoNode, "/data/D\xC3\xBCsseldorf", 0, true);
    const NodeId a = store.Add(r, "a", 0, true);
    store.Add(a, "in-a", 1234567, false);
    store.Add(r, "a-much-longer-file-name", 5368709120, false);
    store.Add(r, "\xC3\x9Cn\xC3\xAF" "c\xC3\xB6" "d\xC3\xA9", 5, false);
    // The invalid bytes and the tab show how unprintable names appear in the table.
    store.Add(r, "bad\xff\xfe", 12, false);
    store.Add(r, "tab\there", 0, false);

    TReportFormat format;
    // A multi-byte separator checks that alignment counts characters, not bytes.
    format.thousandsSeparator = "\xE2\x80\xAF";
    format.compareNames = CompareBytes;
    const auto lines = Lines(ReportTable(store, r, TSortKey::None, format));
    // The title, the caption row, the "." row and five children.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "/data/D\xC3\xBCsseldorf");

    const std::vector<std::string> names{"Name", ".", "a", "a-much-longer-file-name",
                                         "\xC3\x9Cn\xC3\xAF" "c\xC3\xB6" "d\xC3\xA9",
                                         std::string("bad") + Replacement + Replacement, "tab?here"};
    std::vector<std::vector<TCell>> rows;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        rows.push_back(Cells(lines[i]));
        ASSERT_EQ(rows.back().size(), 5u) << lines[i];
        EXPECT_EQ(rows.back()[0].text, names[i - 1]);
        EXPECT_EQ(rows.back()[0].start, 0u) << lines[i];
    }
    EXPECT_EQ(rows[0][1].text, "Nodes");
    EXPECT_EQ(rows[0][2].text, "Bytes");
    EXPECT_EQ(rows[0][3].text, "Compressability");
    EXPECT_EQ(rows[0][4].text, "Empty Nodes");
    // The "." row and the figures of the longest one.
    EXPECT_EQ(rows[1][1].text, "6");
    EXPECT_EQ(rows[1][2].text, "5\xE2\x80\xAF" "369\xE2\x80\xAF" "943\xE2\x80\xAF" "704");
    EXPECT_EQ(rows[3][2].text, "5\xE2\x80\xAF" "368\xE2\x80\xAF" "709\xE2\x80\xAF" "120");
    EXPECT_EQ(rows[3][3].text, "0");

    // Figures are right-aligned: every cell in a column ends where its caption ends.
    for (std::size_t column = 1; column < 5; ++column)
        for (const auto& row : rows)
            EXPECT_EQ(row[column].end, rows[0][column].end) << "column " << column << ": " << row[column].text;
    // Columns stay apart.
    for (const auto& row : rows)
        for (std::size_t column = 1; column < 5; ++column)
            EXPECT_GE(row[column].start, row[column - 1].end + 2);
}

// The table laid out the plain way, from each cell's formatted text.
std::string PlainTable(const TNodeStore& store, NodeId node, const TReportFormat& format)
{
    auto width = [](const std::string& text) {
        std::size_t w = 0;
        for (const unsigned char c : text)
            w += (c & 0xC0) != 0x80;
        return w;
    };
    // The captions form the first row and take part in the column widths.
    std::vector<std::vector<std::string>> cells{{ColumnCaptions.begin(), ColumnCaptions.end()}};
    for (const TDetailRow& row : DetailRows(store, node)) {
        cells.push_back({DisplayName(row.Caption)});
        const TRowFigures f = FiguresOf(store, row.Node);
        cells.back().push_back(FormatFigure(f.Nodes, format.thousandsSeparator));
        cells.back().push_back(FormatFigure(f.Bytes, format.thousandsSeparator));
        cells.back().push_back(FormatFigure(f.Compressability, format.thousandsSeparator, format.decimalSeparator));
        cells.back().push_back(FormatFigure(f.EmptyNodes, format.thousandsSeparator));
    }
    std::vector<std::size_t> widths(5, 0);
    for (const auto& line : cells)
        for (std::size_t c = 0; c < 5; ++c)
            widths[c] = std::max(widths[c], width(line[c]));
    std::string out = DisplayName(store.Path(node)) + "\n";
    for (const auto& line : cells) {
        out += line[0] + std::string(widths[0] - width(line[0]), ' ');
        for (std::size_t c = 1; c < 5; ++c)
            out += std::string(2 + widths[c] - width(line[c]), ' ') + line[c];
        out += "\n";
    }
    return out;
}

// Every kind of figure and name, with one-byte and multi-byte separators:
// the same text as the plain layout.
TEST(ReportTable, MatchesThePlainLayoutForEverySeparator)
{
    TNodeStore store;
    const NodeId r = store.Add(NoNode, "/r\tD\xC3\xBC", 0, true);
    // Sizes on either side of each point where the number of digits, and so of separators,
    // changes, up to INT64_MAX.
    const std::uint64_t sizes[] = {0,    1,      9,      10,      99,           100,
                                   999,  1000,   9999,   123456,  999999,       1000000,
                                   1234567890123, 9007199254740993, 999999999999999999, 1000000000000000000,
                                   INT64_MAX};
    const char* names[] = {"plain", "\xC3\x9C" "ber", "bad\xff", "ctl\x01", "a-much-longer-name-than-the-caption"};
    // The five names are used in turn.
    int i = 0;
    for (const std::uint64_t size : sizes)
        store.Add(r, names[i++ % 5], size, false);
    // A line longer than most.
    store.Add(r, std::string(300, 'L'), 12345, false);
    // Folders whose Compressability has a fraction, and a huge one.
    for (int k = 1; k <= 4; ++k) {
        // Folder dk holds 3k files, and only the first of them has bytes (7k).
        const NodeId d = store.Add(r, "d" + std::to_string(k), 0, true);
        for (int f = 0; f < k * 3; ++f)
            store.Add(d, "f", f == 0 ? 7 * k : 0, false);
    }
    // Names of every short length with one byte that is not plain ASCII at
    // each place.
    const NodeId odd = store.Add(r, "odd", 0, true);
    // 612 names: at every length from 1 to 17, one unusual byte at each place. This checks how
    // replaced or '?' characters change the widths.
    for (std::size_t length = 1; length <= 17; ++length)
        for (std::size_t at = 0; at < length; ++at)
            for (const char bad : {'\x01', '\x7f', '\xc3', '\xff'}) {
                std::string name(length, 'n');
                name[at] = bad;
                store.Add(odd, name, length, false);
            }
    const NodeId many = store.Add(r, "many", 0, true);
    // 1500 children, with only the first non-empty.
    for (int f = 0; f < 1500; ++f)
        store.Add(many, "e", f == 0 ? 1 : 0, false);

    // Eight formats: thousands separators of no, one and several bytes, each with two decimal
    // separators. Each format is compared across three folders.
    for (const char* thousands : {"", ",", "\xC2\xA0", "\xE2\x80\xAF"}) {
        for (const char* decimal : {".", "\xD9\xAB"}) {
            SCOPED_TRACE(test::Printable(thousands) + " " + test::Printable(decimal));
            TReportFormat format;
            format.thousandsSeparator = thousands;
            format.decimalSeparator = decimal;
            format.compareNames = CompareBytes;
            // The whole text must match, so any difference in padding, title or order fails.
            EXPECT_EQ(ReportTable(store, r, TSortKey::None, format), PlainTable(store, r, format));
            EXPECT_EQ(ReportTable(store, many, TSortKey::None, format), PlainTable(store, many, format));
            EXPECT_EQ(ReportTable(store, odd, TSortKey::None, format), PlainTable(store, odd, format));
        }
    }
}

// The rows come in the details list's order for every sort key: "." sorted
// like any row, rows the key cannot tell apart in the folder's order.
// Units and the share column: the same rows, Bytes as people read them,
// each row's part of the folder's bytes, "." the whole; columns still lined up.
TEST(ReportTable, SizesInUnitsAndShareOfParent)
{
    TNodeStore store;
    const NodeId r = store.Add(NoNode, "/data", 0, true);
    const NodeId a = store.Add(r, "a", 0, true);
    // The folder holds 1536 bytes in all; big brings the total to exactly 3 MiB, 3145728 bytes.
    store.Add(a, "in-a", 1536, false);
    store.Add(r, "big", 3 * 1024 * 1024 - 1536, false);
    store.Add(r, "none", 0, false);
    struct Case {
        bool units, share;
        std::vector<std::string> bytes, shares;
    };
    // Shares are rounded to one decimal. For a: 1536 / 3145728 is about 0.05%, shown as 0.0%. For
    // big: about 99.95%, shown as 100.0%.
    const Case cases[] = {
        {true, false, {"Bytes", "3.00 MiB", "1.50 KiB", "3.00 MiB", "0 B"}, {}},
        {false, true, {"Bytes", "3,145,728", "1,536", "3,144,192", "0"},
         {"Share of Parent", "100.0%", "0.0%", "100.0%", "0.0%"}},
        {true, true, {"Bytes", "3.00 MiB", "1.50 KiB", "3.00 MiB", "0 B"},
         {"Share of Parent", "100.0%", "0.0%", "100.0%", "0.0%"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.units ? "units " : "") + (c.share ? "share" : ""));
        TReportFormat format;
        format.thousandsSeparator = ",";
        format.compareNames = CompareBytes;
        format.sizesInUnits = c.units;
        format.share = c.share;
        const auto lines = Lines(ReportTable(store, r, TSortKey::None, format));
        ASSERT_EQ(lines.size(), 6u);
        EXPECT_EQ(lines[0], "/data");
        // The share column is the sixth, after the four figures.
        const std::size_t columns = c.share ? 6 : 5;
        std::vector<std::vector<TCell>> rows;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            rows.push_back(Cells(lines[i]));
            ASSERT_EQ(rows.back().size(), columns) << lines[i];
            EXPECT_EQ(rows.back()[2].text, c.bytes[i - 1]);
            if (c.share) {
                EXPECT_EQ(rows.back()[5].text, c.shares[i - 1]);
            }
        }
        EXPECT_EQ(rows[1][0].text, ".");
        // Four entries below the folder: a, in-a, big and none.
        EXPECT_EQ(rows[1][1].text, "4");
        for (std::size_t column = 1; column < columns; ++column)
            for (const auto& row : rows)
                EXPECT_EQ(row[column].end, rows[0][column].end) << "column " << column << ": " << row[column].text;
    }
    // A folder of no bytes: "." is still the whole, its entries none of it.
    TNodeStore empty;
    const NodeId e = empty.Add(NoNode, "/e", 0, true);
    empty.Add(e, "zero", 0, false);
    TReportFormat format;
    format.share = true;
    format.compareNames = CompareBytes;
    // With no bytes in the folder, there is no share to divide out. "." still shows 100.0% and its
    // empty child 0.0%.
    const auto lines = Lines(ReportTable(empty, e, TSortKey::Bytes, format));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(Cells(lines[2]).back().text, "100.0%");
    EXPECT_EQ(Cells(lines[3]).back().text, "0.0%");
}

// The expected order comes from sorting DetailRows with the same key and comparator. "small" and
// "same" tie on size, and the empty files and folders tie on several keys.
TEST(ReportTable, RowsInTheDetailsListsOrder)
{
    TNodeStore store;
    const NodeId r = store.Add(NoNode, "R", 0, true);
    store.Add(r, "small", 5, false);
    store.Add(r, "big", 100, false);
    const NodeId dir = store.Add(r, "dir", 0, true);
    store.Add(dir, "z1", 0, false);
    store.Add(dir, "twenty", 20, false);
    store.Add(r, "same", 5, false);
    store.Add(r, "-dash", 0, false);
    const NodeId many = store.Add(r, "many", 0, true);
    for (int i = 0; i < 5; ++i)
        store.Add(many, "e" + std::to_string(i), 0, true);
    store.Add(many, "f", 1, false);
    for (const TSortKey key : {TSortKey::None, TSortKey::Name, TSortKey::Nodes, TSortKey::Bytes,
                               TSortKey::Compressability, TSortKey::EmptyNodes}) {
        SCOPED_TRACE(static_cast<int>(key));
        auto rows = DetailRows(store, r);
        SortDetailRows(rows, DetailOrder(key, CaptionsBy(CompareBytes)));
        TReportFormat format;
        format.compareNames = CompareBytes;
        const auto lines = Lines(ReportTable(store, r, key, format));
        // The two extra lines are the title and the caption row.
        ASSERT_EQ(lines.size(), rows.size() + 2);
        for (std::size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(Cells(lines[i + 2])[0].text, rows[i].Caption);
    }
}

// Many rows of few figures and names, the children added in one run (as a
// scan adds them) and in several: the rows are the folder's, and those a key
// cannot tell apart keep its order past the few rows a sort orders by
// insertion, in the plain table and the text table alike.
TEST(ReportTable, TiesKeepTheFoldersOrderInEveryLayout)
{
    // In one run, all 300 children of R are added before any folder gets its file. Otherwise each
    // folder's file follows it at once, and a node under other comes between the two runs, so R's
    // children are not stored one after another.
    for (const bool oneRun : {true, false}) {
        TNodeStore store;
        const NodeId r = store.Add(NoNode, "R", 0, true);
        const NodeId other = store.Add(r, "other", 0, true);
        std::vector<std::pair<NodeId, std::uint64_t>> later;  // a folder's file and its bytes
        auto addRun = [&](int first, int count) {
            for (int i = first; i < first + count; ++i) {
                // Only seven names repeat. Every fifth entry is a folder holding one file of i % 3
                // bytes; the rest are files of i % 4 bytes, so many rows tie.
                const std::string name = "n" + std::to_string(i % 7);
                if (i % 5 == 0)
                    later.emplace_back(store.Add(r, name, 0, true), static_cast<std::uint64_t>(i % 3));
                else
                    store.Add(r, name, static_cast<std::uint64_t>(i % 4), false);
                if (!oneRun) {
                    for (const auto& [dir, bytes] : later)
                        store.Add(dir, "in", bytes, false);
                    later.clear();
                }
            }
        };
        addRun(0, 150);
        if (!oneRun)
            store.Add(other, "between", 7, false);
        addRun(150, 150);
        for (const auto& [dir, bytes] : later)
            store.Add(dir, "in", bytes, false);
        for (const bool share : {false, true}) {
            for (const TSortKey key : {TSortKey::None, TSortKey::Name, TSortKey::Nodes, TSortKey::Bytes,
                                       TSortKey::Compressability, TSortKey::EmptyNodes}) {
                SCOPED_TRACE(std::to_string(static_cast<int>(key)) + (share ? " share" : "") +
                             (oneRun ? " one run" : " two runs"));
                auto rows = DetailRows(store, r);
                // 300 children plus other, plus the "." row.
                ASSERT_EQ(rows.size(), 302u);
                SortDetailRows(rows, DetailOrder(key, CaptionsBy(CompareBytes)));
                TReportFormat format;
                format.thousandsSeparator = ",";
                format.compareNames = CompareBytes;
                format.share = share;
                const auto lines = Lines(ReportTable(store, r, key, format));
                ASSERT_EQ(lines.size(), rows.size() + 2);
                for (std::size_t i = 0; i < rows.size(); ++i) {
                    const auto cells = Cells(lines[i + 2]);
                    // ASSERT stops at the first row out of place rather than reporting every row
                    // after it.
                    ASSERT_EQ(cells[0].text, rows[i].Caption) << "row " << i;
                    EXPECT_EQ(cells[1].text, FormatFigure(rows[i].Figures.Nodes, ",")) << "row " << i;
                    EXPECT_EQ(cells[2].text, FormatFigure(rows[i].Figures.Bytes, ",")) << "row " << i;
                }
            }
        }
    }
}

// A name's columns are its display width: the figures after a name of wide
// or combining characters line up with those after a plain one.
TEST(ReportTable, ColumnsLineUpByDisplayWidth)
{
    // width is the name's display width in columns. Cells would count characters instead, so this
    // test compares slices of the lines directly.
    struct Case {
        std::string name, shown;
        std::size_t width;
    };
    const std::string cjk = "\xE6\xBC\xA2\xE5\xAD\x97";
    const Case cases[] = {
        {cjk, cjk, 4},
        {cjk + cjk + cjk, cjk + cjk + cjk, 12},  // wider than the plain name
        {"e\xCC\x81t\xC3\xA9", "e\xCC\x81t\xC3\xA9", 3},
        {"\xF0\x9F\x98\x80 ok", "\xF0\x9F\x98\x80 ok", 5},
        {"csi\xC2\x9B" "31m", "csi?31m", 7},
        {"wide\xEF\xBC\xA1\xEF\xBC\xA2", "wide\xEF\xBC\xA1\xEF\xBC\xA2", 8},
    };
    const std::string plain = "abcdefgh";
    for (const Case& c : cases) {
        SCOPED_TRACE(test::Printable(c.name));
        TNodeStore store;
        const NodeId r = store.Add(NoNode, "R", 0, true);
        store.Add(r, plain, 1234567, false);
        store.Add(r, c.name, 1234567, false);
        TReportFormat format;
        format.thousandsSeparator = ",";
        format.compareNames = CompareBytes;
        const auto lines = Lines(ReportTable(store, r, TSortKey::None, format));
        ASSERT_EQ(lines.size(), 5u);
        // The name column is as wide as the wider of the two names. For example, three CJK pairs
        // are 12 columns wide, so the plain 8-letter row gets 4 spaces of padding.
        const std::size_t column = std::max(plain.size(), c.width);
        ASSERT_EQ(lines[3].substr(0, column), plain + std::string(column - plain.size(), ' '));
        // The plain row is ASCII, so its byte offset equals its column, and what follows the name
        // column must be byte for byte the same in both rows.
        EXPECT_EQ(lines[4], c.shown + std::string(column - c.width, ' ') + lines[3].substr(column));
        // The caption takes the column's width plus the two spaces before the next column: "Name"
        // and then column + 2 - 4 spaces.
        EXPECT_EQ(lines[1].substr(0, column + 2), "Name" + std::string(column - 2, ' '));
    }
}

// Figures past 2^53, where a double loses the last digits: the table gives
// every digit.
TEST(ReportTable, FiguresPastTwoToTheFiftyThirdAreExact)
{
    TNodeStore store;
    const NodeId exact = store.Add(NoNode, "exact", 0, true);
    store.Add(exact, "one", 1, false);
    store.Add(exact, "huge", INT64_MAX, false);
    store.Add(exact, "odd", 9007199254740993, false);

    TReportFormat format;
    format.thousandsSeparator = ",";
    format.compareNames = CompareBytes;
    const auto lines = Lines(ReportTable(store, exact, TSortKey::None, format));
    ASSERT_EQ(lines.size(), 6u);
    // lines[2] is the "." row, whose total 1 + INT64_MAX + (2^53 + 1) is past INT64_MAX; lines[5]
    // is "odd".
    EXPECT_EQ(Cells(lines[2])[2].text, "9,232,379,236,109,516,801");
    EXPECT_EQ(Cells(lines[5])[2].text, "9,007,199,254,740,993");
}

}  // namespace
}  // namespace kelvast
