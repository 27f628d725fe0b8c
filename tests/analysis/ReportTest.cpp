/*
 * Checks the report output: the text table from ReportTable with its column layout and separators,
 * how detail rows sort by each column, how names are shown and measured, how FitOnOneLine shortens
 * a line, and the JSON writer. Table lines are split back into cells at runs of two or more spaces
 * and checked for alignment. One test compares ReportTable with a straightforward layout built
 * from DetailRows, FiguresOf and FormatFigure. The JSON tests write to a temporary file, parse the
 * text with the test reader and walk it against the store, and /dev/full makes writes fail so the
 * return value and errno can be checked.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Details.h"
#include "FigureFormat.h"
#include "Lines.h"
#include "NodeStore.h"
#include "Report.h"
#include "Scan.h"
#include "TempTree.h"
#include "Json.h"
#include "StoreCheck.h"

namespace kelvast {
namespace {

using test::TJson;
using test::TJsonReader;

// The bytes DisplayName puts in place of each invalid byte, as the cases below show.
constexpr const char* Replacement = "\xEF\xBF\xBD";

using test::Lines;

// Cells of a table line: the text between runs of two or more spaces, each
// with the column (in characters) where it starts and where it ends.
struct TCell {
    std::string text;
    // Columns count characters, not bytes, and end is one past the last.
    std::size_t start, end;
};

// A single space inside text stays part of the cell, as in "Empty Nodes"; "ab  12" gives "ab" at 0
// to 2 and "12" at 4 to 6.
std::vector<TCell> Cells(const std::string& line)
{
    std::vector<TCell> cells;
    std::size_t column = 0;
    for (std::size_t i = 0; i < line.size();) {
        // A space is a separator when another follows it or it ends the line.
        if (line[i] == ' ' && (i + 1 == line.size() || line[i + 1] == ' ')) {
            while (i < line.size() && line[i] == ' ')
                ++i, ++column;
            continue;
        }
        TCell cell{"", column, column};
        while (i < line.size() && !(line[i] == ' ' && (i + 1 == line.size() || line[i + 1] == ' '))) {
            cell.text += line[i];
            // Only bytes that are not UTF-8 continuation bytes add a column, so a two-byte
            // character counts once; this counts code points, not display width.
            column += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
            ++i;
        }
        cell.end = column;
        cells.push_back(cell);
    }
    return cells;
}

// A byte-wise name order, independent of any locale, so the expected orders below hold on any
// system.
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
    store.Add(r, "bad\xff\xfe", 12, false);
    store.Add(r, "tab\there", 0, false);

    TReportFormat format;
    // A three-byte thousands separator, so columns must be measured in characters rather than
    // bytes.
    format.thousandsSeparator = "\xE2\x80\xAF";
    format.compareNames = CompareBytes;
    const auto lines = Lines(ReportTable(store, r, TSortKey::None, format));
    // The path line, the caption row, the "." row and five children.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "/data/D\xC3\xBCsseldorf");

    // Invalid bytes each become one replacement character, and the tab becomes '?'.
    const std::vector<std::string> names{"Name", ".", "a", "a-much-longer-file-name",
                                         "\xC3\x9Cn\xC3\xAF" "c\xC3\xB6" "d\xC3\xA9",
                                         std::string("bad") + Replacement + Replacement, "tab?here"};
    std::vector<std::vector<TCell>> rows;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        rows.push_back(Cells(lines[i]));
        // Exactly five cells per row, so no shown name may contain two spaces in a row.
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
    // The "." row's bytes: 5368709120 + 1234567 + 5 + 12 = 5369943704.
    EXPECT_EQ(rows[1][2].text, "5\xE2\x80\xAF" "369\xE2\x80\xAF" "943\xE2\x80\xAF" "704");
    EXPECT_EQ(rows[3][2].text, "5\xE2\x80\xAF" "368\xE2\x80\xAF" "709\xE2\x80\xAF" "120");
    // A single file shows 0 for compressability.
    EXPECT_EQ(rows[3][3].text, "0");

    // Figures are right-aligned: every figure ends in the same column as its caption.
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
    // Counts code points, which match display columns for every name the comparing test uses.
    auto width = [](const std::string& text) {
        std::size_t w = 0;
        for (const unsigned char c : text)
            w += (c & 0xC0) != 0x80;
        return w;
    };
    // The caption row comes first.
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
        // Names are padded on the right to the widest name; each figure is padded on the left with
        // at least two spaces, and lines end right after the last figure.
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
    // Sizes on both sides of each digit count where a separator first appears, beyond 2^53, and up
    // to INT64_MAX.
    const std::uint64_t sizes[] = {0,    1,      9,      10,      99,           100,
                                   999,  1000,   9999,   123456,  999999,       1000000,
                                   1234567890123, 9007199254740993, 999999999999999999, 1000000000000000000,
                                   INT64_MAX};
    const char* names[] = {"plain", "\xC3\x9C" "ber", "bad\xff", "ctl\x01", "a-much-longer-name-than-the-caption"};
    int i = 0;
    for (const std::uint64_t size : sizes)
        store.Add(r, names[i++ % 5], size, false);
    // A line longer than most.
    store.Add(r, std::string(300, 'L'), 12345, false);
    // Folders whose Compressability has a fraction, and a huge one.
    for (int k = 1; k <= 4; ++k) {
        const NodeId d = store.Add(r, "d" + std::to_string(k), 0, true);
        for (int f = 0; f < k * 3; ++f)
            store.Add(d, "f", f == 0 ? 7 * k : 0, false);
    }
    // Names of every short length with one byte that is not plain ASCII at
    // each place.
    const NodeId odd = store.Add(r, "odd", 0, true);
    // Every length from 1 to 17 with each of four bytes at each position, 612 names in all.
    for (std::size_t length = 1; length <= 17; ++length)
        for (std::size_t at = 0; at < length; ++at)
            for (const char bad : {'\x01', '\x7f', '\xc3', '\xff'}) {
                std::string name(length, 'n');
                name[at] = bad;
                store.Add(odd, name, length, false);
            }
    const NodeId many = store.Add(r, "many", 0, true);
    // A folder of 1500 entries, giving a long table.
    for (int f = 0; f < 1500; ++f)
        store.Add(many, "e", f == 0 ? 1 : 0, false);

    // No separator, a comma and two multi-byte ones, each paired with a one-byte and a two-byte
    // decimal separator.
    for (const char* thousands : {"", ",", "\xC2\xA0", "\xE2\x80\xAF"}) {
        for (const char* decimal : {".", "\xD9\xAB"}) {
            SCOPED_TRACE(test::Printable(thousands) + " " + test::Printable(decimal));
            TReportFormat format;
            format.thousandsSeparator = thousands;
            format.decimalSeparator = decimal;
            format.compareNames = CompareBytes;
            EXPECT_EQ(ReportTable(store, r, TSortKey::None, format), PlainTable(store, r, format));
            EXPECT_EQ(ReportTable(store, many, TSortKey::None, format), PlainTable(store, many, format));
            EXPECT_EQ(ReportTable(store, odd, TSortKey::None, format), PlainTable(store, odd, format));
        }
    }
}

// R holds: small 5, big 100, dir {0, 0, 20}, same 5, none 0, sub {empty}.
struct TSortTree {
    TNodeStore store;
    NodeId root;
    TSortTree()
    {
        root = store.Add(NoNode, "R", 0, true);
        store.Add(root, "small", 5, false);
        store.Add(root, "big", 100, false);
        const NodeId dir = store.Add(root, "dir", 0, true);
        store.Add(dir, "z1", 0, false);
        store.Add(dir, "z2", 0, false);
        store.Add(dir, "twenty", 20, false);
        store.Add(root, "same", 5, false);
        store.Add(root, "none", 0, false);
        const NodeId sub = store.Add(root, "sub", 0, true);
        store.Add(sub, "inner", 0, true);
    }
};

std::vector<std::string> Captions(const std::vector<TDetailRow>& rows)
{
    std::vector<std::string> captions;
    for (const auto& row : rows)
        captions.emplace_back(row.Caption);
    return captions;
}

TEST(DetailRows, SortByEachColumnLargestFirstAndStable)
{
    struct Case {
        const char* column;
        std::vector<std::string> order;
    };
    // The empty column gives TSortKey::None and keeps store order; Name sorts ascending by bytes,
    // and every figure sorts largest first, with ties left in store order.
    const Case cases[] = {
        {"", {".", "small", "big", "dir", "same", "none", "sub"}},
        {"Name", {".", "big", "dir", "none", "same", "small", "sub"}},
        {"Nodes", {".", "dir", "sub", "small", "big", "same", "none"}},
        {"Bytes", {".", "big", "dir", "small", "same", "none", "sub"}},
        {"Compressability", {".", "dir", "small", "big", "same", "none", "sub"}},
        {"Empty Nodes", {".", "dir", "sub", "small", "big", "same", "none"}},
    };
    TSortTree t;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        auto rows = DetailRows(t.store, t.root);
        // Sorted directly, then again through ReportTable, which must give the same order.
        SortDetailRows(rows, DetailOrder(SortKeyForColumn(c.column), CaptionsBy(CompareBytes)));
        EXPECT_EQ(Captions(rows), c.order);

        TReportFormat format;
        format.compareNames = CompareBytes;
        const auto lines = Lines(ReportTable(t.store, t.root, SortKeyForColumn(c.column), format));
        // The path line and the caption row come before the rows.
        ASSERT_EQ(lines.size(), c.order.size() + 2);
        for (std::size_t i = 0; i < c.order.size(); ++i)
            EXPECT_EQ(Cells(lines[i + 2])[0].text, c.order[i]);
    }
}

TEST(DetailRows, TheFolderItselfStaysFirstWhenAChildHoldsAllItsBytes)
{
    TNodeStore store;
    const NodeId r = store.Add(NoNode, "R", 0, true);
    store.Add(r, "zero", 0, false);
    store.Add(r, "all", 50, false);
    auto rows = DetailRows(store, r);
    // "." and "all" both hold 50 bytes; the tie keeps "." first as the earlier row.
    SortDetailRows(rows, DetailOrder(TSortKey::Bytes, CaptionsBy(CompareBytes)));
    EXPECT_EQ(Captions(rows), (std::vector<std::string>{".", "all", "zero"}));
    EXPECT_EQ(rows[0].Node, r);
}

TEST(DetailRows, RowsOfEqualFiguresKeepTheirOrderInLongLists)
{
    TNodeStore store;
    const NodeId r = store.Add(NoNode, "R", 0, true);
    for (int i = 0; i < 200; ++i) {
        const NodeId c = store.Add(r, "c" + std::to_string(i), 0, true);
        // Each folder gets 0 to 2 files of 0 to 3 bytes, so the 200 rows hold many equal figures.
        for (int k = 0; k < i % 3; ++k)
            store.Add(c, "f", (i * 7) % 4, false);
    }
    for (const TSortKey key : {TSortKey::Nodes, TSortKey::Bytes, TSortKey::Compressability, TSortKey::EmptyNodes}) {
        auto rows = DetailRows(store, r);
        SortDetailRows(rows, DetailOrder(key, CaptionsBy(CompareBytes)));
        ASSERT_EQ(rows.size(), 201u);
        EXPECT_EQ(rows[0].Caption, ".");
        // Starts at 2, skipping the "." row; tied rows must stay in ascending node order, which
        // here is the order the children were added.
        for (std::size_t i = 2; i < rows.size(); ++i) {
            const int order = CompareFigures(key, rows[i - 1].Figures, rows[i].Figures);
            ASSERT_LE(order, 0) << "row " << i;
            if (order == 0) {
                ASSERT_LT(rows[i - 1].Node, rows[i].Node) << "row " << i;
            }
        }
    }
}

// Rows keep the figures they were made with, and sort by them, while the
// store goes on growing; each row knows its place in the order made.
TEST(DetailRows, KeepTheFiguresTheyWereMadeWith)
{
    TNodeStore store;
    const NodeId r = store.Add(NoNode, "R", 0, true);
    const NodeId a = store.Add(r, "a", 0, true);
    const NodeId b = store.Add(r, "b", 0, true);
    store.Add(a, "a1", 1, false);
    auto rows = DetailRows(store, r);
    ASSERT_EQ(rows.size(), 3u);
    for (std::uint32_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].Index, i);
    store.Add(b, "b1", 10, false);
    store.Add(b, "b2", 0, true);
    // The store now shows b with 10 bytes, but b's row was made when b was empty.
    ASSERT_EQ(store.Bytes(b), 10u);

    const TRowFigures made = rows[2].Figures;
    EXPECT_EQ(made.Nodes, 0u);
    EXPECT_EQ(made.Bytes, 0u);
    EXPECT_EQ(made.Compressability, 0);
    EXPECT_EQ(rows[0].Figures.Nodes, 3u);
    EXPECT_EQ(rows[0].Figures.Bytes, 1u);
    // The "." row's figures as made: 3 records below it and 1 byte.
    EXPECT_EQ(rows[0].Figures.Compressability, 9e6);
    // By the figures as made, a comes before b under every key.
    for (const TSortKey key : {TSortKey::Nodes, TSortKey::Bytes, TSortKey::Compressability}) {
        SortDetailRows(rows, DetailOrder(key, CaptionsBy(CompareBytes)));
        EXPECT_EQ(Captions(rows), (std::vector<std::string>{".", "a", "b"}));
    }
}

// Whole figures compare as the integers they are, also where doubles would
// round two of them together; each key reads its own figure only.
TEST(DetailRows, FiguresCompareExactly)
{
    // Beyond 2^53 a double cannot hold every integer, so Big + 1 would round to Big.
    constexpr std::uint64_t Big = std::uint64_t{1} << 53;
    struct Case {
        std::uint64_t a, b;
        int order;
    };
    const Case cases[] = {
        {Big + 1, Big, -1}, {Big, Big + 1, 1}, {Big + 1, Big + 1, 0},
        {UINT64_MAX, UINT64_MAX - 1, -1}, {0, UINT64_MAX, 1}, {7, 7, 0},
    };
    const auto with = [](TSortKey key, std::uint64_t v) {
        TRowFigures f;
        (key == TSortKey::Nodes ? f.Nodes : key == TSortKey::Bytes ? f.Bytes : f.EmptyNodes) = v;
        return f;
    };
    for (const TSortKey key : {TSortKey::Nodes, TSortKey::Bytes, TSortKey::EmptyNodes})
        for (const Case& c : cases) {
            // Larger comes first: -1 when a is greater.
            EXPECT_EQ(CompareFigures(key, with(key, c.a), with(key, c.b)), c.order)
                << static_cast<int>(key) << ": " << c.a << " " << c.b;
            // The compressability key reads none of the whole figures, so these compare equal.
            EXPECT_EQ(CompareFigures(TSortKey::Compressability, with(key, c.a), with(key, c.b)), 0);
        }
    TRowFigures low, high;
    low.Compressability = 2.25;
    high.Compressability = 2.5;
    EXPECT_EQ(CompareFigures(TSortKey::Compressability, high, low), -1);
    EXPECT_EQ(CompareFigures(TSortKey::Compressability, low, high), 1);
    EXPECT_EQ(CompareFigures(TSortKey::Bytes, low, high), 0);
    // The Name key compares no figures at all.
    EXPECT_EQ(CompareFigures(TSortKey::Name, low, high), 0);
}

// A sort of a sorted list keeps the rows it cannot tell apart in the order
// the sort before left them.
TEST(DetailRows, AReSortKeepsTiesInThePreviousOrder)
{
    TNodeStore store;
    const NodeId r = store.Add(NoNode, "R", 0, true);
    for (int i = 0; i < 60; ++i)
        store.Add(r, "c" + std::to_string(i), (i * 7) % 4, false);
    auto rows = DetailRows(store, r);
    SortDetailRows(rows, DetailOrder(TSortKey::Name, CaptionsBy(CompareBytes)));
    const std::vector<std::string> byName = Captions(rows);
    ASSERT_TRUE(std::is_sorted(byName.begin(), byName.end()));
    for (const TSortKey key : {TSortKey::Bytes, TSortKey::Nodes}) {
        // Sorted by name again each time, since the previous pass left the rows ordered by another
        // key.
        SortDetailRows(rows, DetailOrder(TSortKey::Name, CaptionsBy(CompareBytes)));
        SortDetailRows(rows, DetailOrder(key, CaptionsBy(CompareBytes)));
        EXPECT_EQ(rows[0].Caption, ".");
        for (std::size_t i = 2; i < rows.size(); ++i) {
            const int order = CompareFigures(key, rows[i - 1].Figures, rows[i].Figures);
            ASSERT_LE(order, 0) << "row " << i;
            if (order == 0) {
                // Tied rows must keep name order; std::string compares bytes, as CompareBytes
                // does, so "c10" precedes "c2".
                ASSERT_LT(rows[i - 1].Caption, rows[i].Caption) << "row " << i;
            }
        }
    }
}

// "." is sorted like any row: a name before it, a child of more
// compressability than the folder.
TEST(DetailRows, TheFolderItselfIsSortedLikeAnyRow)
{
    TNodeStore store;
    const NodeId r = store.Add(NoNode, "R", 0, true);
    store.Add(r, "huge", 1000000, false);
    // '-' comes before '.' in byte order, so "-dash" sorts ahead of the "." row by name.
    store.Add(r, "-dash", 0, false);
    const NodeId many = store.Add(r, "many", 0, true);
    for (int i = 0; i < 5; ++i)
        store.Add(many, "e" + std::to_string(i), 0, true);
    store.Add(many, "f", 1, false);
    const std::pair<TSortKey, std::vector<std::string>> cases[] = {
        {TSortKey::Name, {"-dash", ".", "huge", "many"}},
        {TSortKey::Compressability, {"many", ".", "huge", "-dash"}},
    };
    for (const auto& [key, order] : cases) {
        auto rows = DetailRows(store, r);
        SortDetailRows(rows, DetailOrder(key, CaptionsBy(CompareBytes)));
        EXPECT_EQ(Captions(rows), order);

        TReportFormat format;
        format.compareNames = CompareBytes;
        const auto lines = Lines(ReportTable(store, r, key, format));
        ASSERT_EQ(lines.size(), order.size() + 2);
        for (std::size_t i = 0; i < order.size(); ++i)
            EXPECT_EQ(Cells(lines[i + 2])[0].text, order[i]);
    }
}

TEST(DetailRows, SortKeysAreTheExactCaptions)
{
    const std::pair<const char*, TSortKey> cases[] = {
        {"Name", TSortKey::Name},         {"Nodes", TSortKey::Nodes},
        {"Bytes", TSortKey::Bytes},       {"Compressability", TSortKey::Compressability},
        {"Empty Nodes", TSortKey::EmptyNodes}, {"bytes", TSortKey::None},
        {"EmptyNodes", TSortKey::None},   {"Empty nodes", TSortKey::None},
        {"Bytes ", TSortKey::None},       {"", TSortKey::None},
    };
    // Only exact, case-sensitive captions give a key; anything else, a trailing space included,
    // gives None.
    for (const auto& [caption, key] : cases)
        EXPECT_EQ(SortKeyForColumn(caption), key) << "'" << caption << "'";
}

TEST(DisplayNames, InvalidBytesAndControlCharacters)
{
    struct Case {
        std::string name;
        bool valid;
        std::string shown;
    };
    const std::string r = Replacement;
    // Each invalid byte becomes one replacement, so a four-byte sequence beyond the range gives
    // four; control characters are valid UTF-8 but still shown as '?'.
    const Case cases[] = {
        {"plain", true, "plain"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true, "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\xff\xfe", false, r + r},
        {"a\xC0\xAF" "b", false, "a" + r + r + "b"},          // overlong '/'
        {"\xED\xA0\x80", false, r + r + r},                   // a surrogate
        {"\xF4\x90\x80\x80", false, r + r + r + r},           // beyond U+10FFFF
        {"cut\xE2\x82", false, "cut" + r + r},                // truncated sequence
        {"line\nbreak\ttab\x7f" "del", true, "line?break?tab?del"},
        // C1: CSI and OSC would start terminal sequences; U+00A0 on is text.
        {"csi\xC2\x9B" "2J", true, "csi?2J"},
        {"osc\xC2\x9D" "0;t\xC2\x9C", true, "osc?0;t?"},
        {"\xC2\x80\xC2\x9F\xC2\xA0\xC2\xBF", true, "??\xC2\xA0\xC2\xBF"},
        {"", true, ""},
    };
    for (const Case& c : cases) {
        // Validity and display are separate: a valid name can still be changed for display.
        EXPECT_EQ(IsValidUtf8(c.name), c.valid) << c.shown;
        EXPECT_EQ(DisplayName(c.name), c.shown);
    }
}

// Columns as a terminal shows them, in this process's C locale too.
TEST(DisplayNames, WidthInTerminalColumns)
{
    const std::pair<std::string, std::size_t> cases[] = {
        {"", 0},
        {"plain", 5},
        {"D\xC3\xBCsseldorf", 10},
        {"\xE6\xBC\xA2\xE5\xAD\x97", 4},           // CJK, two columns each
        {"\xEF\xBC\xA1", 2},                         // fullwidth A
        {"\xF0\x9F\x98\x80", 2},                     // an emoji
        {"e\xCC\x81t\xC3\xA9", 3},                    // combining acute, then precomposed
        {"a\xE2\x80\x8B" "b", 2},                     // zero width space
        {"1\xE2\x80\xAF" "234", 5},                   // narrow no-break space
        {"bad" + std::string(Replacement), 4},
    };
    // Each case states its width in terminal columns.
    for (const auto& [text, width] : cases)
        EXPECT_EQ(DisplayWidth(text), width) << test::Printable(text);
}

// A name's columns are its display width: the figures after a name of wide
// or combining characters line up with those after a plain one.
TEST(ReportTable, ColumnsLineUpByDisplayWidth)
{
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
        // The path line, the caption row, "." and the two names in store order.
        ASSERT_EQ(lines.size(), 5u);
        // The name column is as wide as the widest shown name.
        const std::size_t column = std::max(plain.size(), c.width);
        ASSERT_EQ(lines[3].substr(0, column), plain + std::string(column - plain.size(), ' '));
        // The name is padded by its display width, and since both files are the same size, the
        // rest of the line matches the plain name's.
        EXPECT_EQ(lines[4], c.shown + std::string(column - c.width, ' ') + lines[3].substr(column));
        // "Name" padded to the column plus the two separating spaces: column - 4 + 2 spaces.
        EXPECT_EQ(lines[1].substr(0, column + 2), "Name" + std::string(column - 2, ' '));
    }
}

TEST(DisplayNames, FitOnOneLineGivesUpTheMiddleFirst)
{
    struct Case {
        std::string head, middle, tail;
        std::size_t width;
        std::string line;
    };
    const std::string e = "e\xCC\x81", cjk = "\xE6\xBC\xA2\xE5\xAD\x97", dots = "\xE2\x80\xA6";
    const std::string counts = " (1000 / 2000)...";
    // Width 13 needs two columns dropped for the one-column ellipsis: "abcd" + "…" + "ghij" keeps
    // 2 + 9 + 2 = 13; at width 10 it is "abc…ij".
    const Case cases[] = {
        {"Analyzing folder ", "/a/b", counts, 80, "Analyzing folder /a/b" + counts},
        {"H ", "abcdefghij", " T", 14, "H abcdefghij T"},  // just fits
        {"H ", "abcdefghij", " T", 13, "H abcd" + dots + "ghij T"},
        {"H ", "abcdefghij", " T", 10, "H abc" + dots + "ij T"},
        {"H ", "abcdefghij", " T", 5, "H " + dots + " T"},
        // Wide characters are kept or dropped whole.
        {"", cjk + cjk + cjk, "", 7, "\xE6\xBC\xA2" + dots + cjk},
        {"", cjk + cjk + cjk, "", 6, "\xE6\xBC\xA2" + dots + "\xE5\xAD\x97"},
        {"", cjk, "", 3, dots + "\xE5\xAD\x97"},
        // A combining mark stays with its letter.
        {"", e + e + e + e + e, "", 4, e + e + dots + e},
        // The counts do not fit even without the middle: the end goes.
        {"Analyzing folder ", "/x/y", counts, 20, "Analyzing folder " + dots + " ("},
        {cjk + cjk, "x", "", 3, "\xE6\xBC\xA2"},
        {"head", "middle", "tail", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::Printable(c.head + "|" + c.middle + "|" + c.tail) + " in " + std::to_string(c.width));
        const std::string line = FitOnOneLine(c.head, c.middle, c.tail, c.width);
        EXPECT_EQ(test::Printable(line), test::Printable(c.line));
        // The line never exceeds the width and stays valid UTF-8, so no cut splits a multi-byte
        // sequence.
        EXPECT_LE(DisplayWidth(line), c.width);
        EXPECT_TRUE(IsValidUtf8(line));
    }
}

std::string ReadAll(std::FILE* f)
{
    // Back to the start, since the writer leaves the position at the end; then read in 64 KiB
    // chunks until fread returns 0.
    std::rewind(f);
    std::string text;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    return text;
}

std::string JsonOf(const TNodeStore& store)
{
    std::FILE* f = std::tmpfile();
    // EXPECT rather than ASSERT, since gtest's fatal assertions only work in functions that return
    // void.
    EXPECT_TRUE(WriteJson(f, store));
    const std::string text = ReadAll(f);
    std::fclose(f);
    return text;
}

// Two hex digits per byte, e.g. "ff" gives 0xff; an odd length gives "<odd>" so the comparison
// fails visibly.
std::string FromHex(const std::string& hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return hex.size() % 2 ? "<odd>" : bytes;
}

// The JSON node against the record, and its children in turn.
void ExpectJsonNode(const TJson& json, const TNodeStore& store, NodeId id)
{
    const std::string name(store.Name(id));
    SCOPED_TRACE(DisplayName(store.Path(id)));
    ASSERT_EQ(json.kind, TJson::Kind::Object);
    std::vector<std::string> keys;
    for (const auto& member : json.members)
        keys.push_back(member.first);
    std::vector<std::string> expectedKeys{"name"};
    if (!IsValidUtf8(name))
        expectedKeys.push_back("name_bytes");
    // Keys must come in exactly this order: "name_bytes" only for names that are not valid UTF-8,
    // "children" only for folders.
    expectedKeys.insert(expectedKeys.end(), {"folder", "nodes", "bytes", "empty"});
    if (store.IsFolder(id))
        expectedKeys.push_back("children");
    ASSERT_EQ(keys, expectedKeys);

    const TJson& shown = *json.Member("name");
    ASSERT_EQ(shown.kind, TJson::Kind::String);
    if (IsValidUtf8(name)) {
        EXPECT_EQ(shown.text, name);
    } else {
        // An invalid name is shown valid with replacements, and its raw bytes come back from the
        // hex in "name_bytes".
        EXPECT_TRUE(IsValidUtf8(shown.text));
        EXPECT_NE(shown.text.find(Replacement), std::string::npos);
        EXPECT_EQ(FromHex(json.Member("name_bytes")->text), name);
    }
    EXPECT_EQ(json.Member("folder")->boolean, store.IsFolder(id));
    EXPECT_EQ(json.Member("nodes")->whole, store.Nodes(id));
    EXPECT_EQ(json.Member("bytes")->whole, store.Bytes(id));
    EXPECT_EQ(json.Member("empty")->whole, store.EmptyNodes(id));
    if (!store.IsFolder(id))
        return;
    const TJson& children = *json.Member("children");
    ASSERT_EQ(children.kind, TJson::Kind::Array);
    std::size_t i = 0;
    for (NodeId c = store.FirstChild(id); c != NoNode; c = store.NextSibling(c), ++i) {
        ASSERT_LT(i, children.items.size());
        ExpectJsonNode(children.items[i], store, c);
    }
    // The array must hold exactly one item per child, in store order.
    EXPECT_EQ(i, children.items.size());
}

const std::vector<std::string>& AwkwardNames()
{
    // Quotes, backslashes, control bytes, invalid sequences, a slash and other multi-byte text,
    // all of which JSON needs escaped or converted.
    static const std::vector<std::string> names{
        "quote\"d",       "back\\slash",     "new\nline",     "tab\there",  "cr\rhere",
        "ctl\x01\x1f\x7f", "\xff\xfe",        "a\xC0\xAF" "b", "caf\xC3\xA9", "\xF0\x9F\x98\x80 smile",
        "slash-free </>", "\xE2\x80\xA8" "ls"};
    return names;
}

TEST(Json, EveryNameAndFigureReadsBackExactly)
{
    TNodeStore store;
    const NodeId r = store.Add(NoNode, "/root \"quoted\"", 0, true);
    const NodeId deep = store.Add(r, "deep", 0, true);
    NodeId at = deep;
    // Fifty nested folders make the output deep.
    for (int i = 0; i < 50; ++i)
        at = store.Add(at, "level" + std::to_string(i), 0, true);
    store.Add(at, "bottom", 3, false);
    store.Add(r, "empty folder", 0, true);
    double size = 1;
    for (const std::string& name : AwkwardNames()) {
        // Sizes are powers of 7, so each file's figure differs.
        store.Add(r, name, size, false);
        size *= 7;
    }
    // Both values are exact in a double (near 1e17 doubles are 16 apart), so the figures written
    // must keep every digit.
    store.Add(r, "huge", std::ldexp(1.0, 60) + std::ldexp(1.0, 10), false);
    store.Add(r, "odd-sized", 1e17 + 16, false);

    const std::string text = JsonOf(store);
    ASSERT_FALSE(text.empty());
    // The output ends with a newline.
    EXPECT_EQ(text.back(), '\n');
    TJson json;
    // Parse returns an empty string on success and an error message otherwise.
    ASSERT_EQ(TJsonReader::Parse(text, json), "") << text;
    ExpectJsonNode(json, store, r);
}

TEST(Json, ScannedTreeWithAwkwardNames)
{
    test::TTempTree t;
    long long size = 0;
    for (const std::string& name : AwkwardNames()) {
        // A name with a slash cannot be a file name on disk.
        if (name.find('/') != std::string::npos)
            continue;
        t.File("files/" + name, ++size);
        // Each name is used as a file and as a folder holding one file.
        t.File("folders/" + name + "/inside", 1000);
    }
    class : public TScanObserver {
        void SetStatusText(const std::string&) override {}
        bool Stopped() const override { return false; }
    } observer;
    TNodeStore store;
    RunAnalysis(store, t.Root(), observer);
    // Eleven usable names give 11 files, 11 folders and 11 inner files, plus the two top folders
    // and the root: 36 records.
    ASSERT_GT(store.Count(), 20u);

    const std::string text = JsonOf(store);
    TJson json;
    ASSERT_EQ(TJsonReader::Parse(text, json), "");
    ExpectJsonNode(json, store, 0);
}

// A node that could not be read carries the system's message for its error
// as "error", after its figures; every other node stays as it was.
TEST(Json, NodesThatCouldNotBeReadCarryTheirError)
{
    TNodeStore store;
    const NodeId r = store.Add(NoNode, "R", 0, true);
    const NodeId shut = store.Add(r, "shut", 0, true);
    const NodeId open = store.Add(r, "open", 0, true);
    const NodeId sizeless = store.Add(open, "sizeless", 0, false);
    store.Add(open, "fine", 5, false);
    // Pairs a node with its errno: the root, a folder and a file.
    const std::vector<TUnreadEntry> unread{{r, EIO}, {shut, EACCES}, {sizeless, EACCES}};
    std::FILE* f = std::tmpfile();
    ASSERT_TRUE(WriteJson(f, store, unread));
    const std::string text = ReadAll(f);
    std::fclose(f);
    TJson json;
    ASSERT_EQ(TJsonReader::Parse(text, json), "") << text;

    std::vector<std::string> shutKeys;
    for (const auto& member : json.Member("children")->items[0].members)
        shutKeys.push_back(member.first);
    // The error comes after the figures and before the children.
    EXPECT_EQ(shutKeys, (std::vector<std::string>{"name", "folder", "nodes", "bytes", "empty", "error", "children"}));
    // Walks the parsed JSON by paths built from the names, collecting every "error" member.
    std::vector<std::pair<std::string, const TJson*>> pending{{"R", &json}};
    std::map<std::string, std::string> errors;
    while (!pending.empty()) {
        const auto [path, node] = pending.back();
        pending.pop_back();
        if (const TJson* error = node->Member("error"))
            errors[path] = error->text;
        if (const TJson* children = node->Member("children"))
            for (const TJson& child : children->items)
                pending.push_back({path + "/" + child.Member("name")->text, &child});
    }
    EXPECT_EQ(errors, (std::map<std::string, std::string>{{"R", std::strerror(EIO)},
                                                          {"R/shut", std::strerror(EACCES)},
                                                          {"R/open/sizeless", std::strerror(EACCES)}}));
    // The literal message is checked too, along with strerror.
    EXPECT_EQ(errors["R/shut"], "Permission denied");
}

TEST(Json, EmptyTreeAndFailedWrites)
{
    TNodeStore store;
    // An empty store writes "null" and a newline.
    EXPECT_EQ(JsonOf(store), "null\n");

    const NodeId r = store.Add(NoNode, "R", 0, true);
    // 5000 rows make the output larger than one stdio buffer.
    for (int i = 0; i < 5000; ++i)
        store.Add(r, "some file name " + std::to_string(i), i, false);
    // Every write to /dev/full fails with ENOSPC; the test is skipped where it does not exist.
    std::FILE* full = std::fopen("/dev/full", "w");
    if (!full)
        GTEST_SKIP() << "no /dev/full";
    EXPECT_FALSE(WriteJson(full, store));
    std::fclose(full);
}

// The reason of a failed write is left in errno, whether the write itself
// or the last flush failed.
TEST(Writers, AFailedWriteLeavesItsReasonInErrno)
{
    // Three rows fit in the buffer and fail only at the final flush; 5000 rows fail while writing.
    for (const int rows : {3, 5000}) {
        SCOPED_TRACE(rows);
        TNodeStore store;
        const NodeId r = store.Add(NoNode, "R", 0, true);
        for (int i = 0; i < rows; ++i)
            store.Add(r, "some file name " + std::to_string(i), i, false);
        TReportFormat format;
        format.compareNames = CompareBytes;
        for (const bool json : {false, true}) {
            std::FILE* full = std::fopen("/dev/full", "w");
            if (!full)
                GTEST_SKIP() << "no /dev/full";
            // Cleared first, so a value left by an earlier call cannot pass the check.
            errno = 0;
            EXPECT_FALSE(json ? WriteJson(full, store)
                              : WriteReportTable(full, store, r, TSortKey::None, format));
            EXPECT_EQ(errno, ENOSPC) << (json ? "JSON" : "report");
            std::fclose(full);
        }
    }
}

// Figures past 2^53, where a double loses the last digits, and a total
// past the largest figure: the table and the JSON give every digit, and the
// JSON says which total stopped at the largest.
TEST(Json, FiguresPastTwoToTheFiftyThirdAreExact)
{
    TNodeStore store;
    const NodeId r = store.Add(NoNode, "R", 0, true);
    const NodeId exact = store.Add(r, "exact", 0, true);
    store.Add(exact, "one", 1, false);
    // 1 + INT64_MAX + 9007199254740993 = 9232379236109516801, which fits in 64 bits.
    store.Add(exact, "huge", INT64_MAX, false);
    store.Add(exact, "odd", 9007199254740993, false);
    const NodeId full = store.Add(r, "full", 0, true);
    for (int i = 0; i < 3; ++i)
        store.Add(full, "max" + std::to_string(i), INT64_MAX, false);

    TReportFormat format;
    format.thousandsSeparator = ",";
    format.compareNames = CompareBytes;
    const auto lines = Lines(ReportTable(store, exact, TSortKey::None, format));
    // The path line, the caption row, "." and the three files; "." comes at index 2 and "odd" at
    // index 5.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(Cells(lines[2])[2].text, "9,232,379,236,109,516,801");
    EXPECT_EQ(Cells(lines[5])[2].text, "9,007,199,254,740,993");

    const std::string text = JsonOf(store);
    TJson parsed;
    ASSERT_EQ(TJsonReader::Parse(text, parsed), "") << text;
    const TJson* json = &parsed;
    const TJson& exactJson = json->Member("children")->items[0];
    EXPECT_EQ(exactJson.Member("bytes")->whole, 9232379236109516801u);
    EXPECT_EQ(exactJson.Member("bytes_saturated"), nullptr);
    EXPECT_EQ(exactJson.Member("children")->items[2].Member("bytes")->whole, 9007199254740993u);
    const TJson& fullJson = json->Member("children")->items[1];
    EXPECT_EQ(fullJson.Member("bytes")->whole, SaturatedBytes);
    ASSERT_NE(fullJson.Member("bytes_saturated"), nullptr);
    EXPECT_TRUE(fullJson.Member("bytes_saturated")->boolean);
    // The root holds the saturated folder, so its total is marked saturated too.
    EXPECT_TRUE(json->Member("bytes_saturated")->boolean);
}

}  // namespace
}  // namespace kelvast
