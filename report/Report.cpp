#include "report/Report.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "report/DisplayText.h"
#include "analysis/FigureFormat.h"
#include "analysis/FileAges.h"
#include "analysis/FileTypes.h"
#include "analysis/NameBuffer.h"
#include "report/OutputSink.h"

namespace kelvast {

namespace {

// Printable ASCII only, eight bytes at a time.
bool isPlainAscii(std::string_view text)
{
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    // The high bit of a byte below 0x20, or of 0x7F and above, in the word.
    auto oddBytes = [](std::uint64_t w) { return (((w - 0x20 * ones) & ~w) | w | (w + ones)) & highs; };
    auto plainWord = [&](std::uint64_t w) { return oddBytes(w) == 0; };
    const std::size_t size = text.size();
    if (size < 8) {
        if (size < 4) {
            for (const unsigned char c : text)
                if (c < 0x20 || c >= 0x7F)
                    return false;
            return true;
        }
        std::uint32_t low, high;  // the first four and the last four, overlapping
        std::memcpy(&low, text.data(), 4);
        std::memcpy(&high, text.data() + size - 4, 4);
        return plainWord(low | std::uint64_t{high} << 32);
    }
    std::uint64_t w;
    if (size <= 16) {  // the first eight and the last eight, overlapping
        std::uint64_t last;
        std::memcpy(&w, text.data(), 8);
        std::memcpy(&last, text.data() + size - 8, 8);
        return (oddBytes(w) | oddBytes(last)) == 0;
    }
    for (std::size_t i = 0; i + 8 < size; i += 8) {
        std::memcpy(&w, text.data() + i, 8);
        if (!plainWord(w))
            return false;
    }
    std::memcpy(&w, text.data() + size - 8, 8);  // the last eight, overlapping
    return plainWord(w);
}

// A name of the store with its length and whether it is printable ASCII.
// The store keeps ShortNameBlock bytes readable from every name's start
// whatever its length, so a shorter name takes one read of them instead of
// strlen and isPlainAscii: for each row of a big folder, twice.
struct TStoreName {
    const char* text;
    std::size_t size;
    bool plain;
};
inline TStoreName readStoreName(const char* name)
{
    static_assert(ShortNameBlock == 16);
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(name));
    if (const unsigned ends = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_setzero_si128())))) {
        const unsigned size = static_cast<unsigned>(std::countr_zero(ends));
        // As signed bytes, those below 0x20 are the controls and every byte from 0x80 on.
        const __m128i odd = _mm_or_si128(_mm_cmplt_epi8(block, _mm_set1_epi8(0x20)),
                                         _mm_cmpeq_epi8(block, _mm_set1_epi8(0x7F)));
        return {name, size, (static_cast<unsigned>(_mm_movemask_epi8(odd)) & ((1u << size) - 1)) == 0};
    }
#endif
    const std::size_t size = std::strlen(name);
    return {name, size, isPlainAscii({name, size})};
}

// Whole numbers below 10^18, nearly every figure, are written without rounding.
bool isWholeFigure(double v)
{
    return v >= 0 && v < 1e18 && v == static_cast<double>(static_cast<std::int64_t>(v));
}

// A row's figure as the table writes it: counts and bytes as the exact whole
// numbers they are, a Compressability with a fraction (or past 10^18) as
// the list formats it.
struct TCell {
    bool whole;
    std::uint64_t n;
    double real;
};
std::array<TCell, 4> tableCells(const TRowFigures& f)
{
    const bool wholeRatio = isWholeFigure(f.Compressability);
    return {TCell{true, f.Nodes, 0}, TCell{true, f.Bytes, 0},
            TCell{wholeRatio, wholeRatio ? static_cast<std::uint64_t>(f.Compressability) : 0, f.Compressability},
            TCell{true, f.EmptyNodes, 0}};
}

// The report's rows: the node itself as ".", then each child, in the
// details list's order. The scan is over, so each row's caption and figures
// are read from the store whenever wanted, as the row DetailRows would have
// made. Siblings come in id order: children added in one run, as a scan adds
// a folder's, are the ids from the first on, so a row is its place, 0 for
// "." and k for the k-th child. In the folder's order the places are counted
// through; sorted, they are held in 3 bytes a row. Children in several runs
// or past 2^24 rows have their ids held, 4 bytes a row.
class TReportRows {
public:
    TReportRows(const TNodeStore& store, NodeId node, TSortKey sortKey, const TNameCompare& compareNames)
        : store_(store), node_(node)
    {
        if (!store.Contains(node))
            return;
        count_ = store.ChildCount(node) + 1;
        firstChild_ = store.FirstChild(node);
        const bool oneRun = count_ == 1 || store.ChildAt(node, count_ - 2) == firstChild_ + (count_ - 2);
        const TRowCompare order = DetailOrder(sortKey, CaptionsBy(compareNames));
        // Ties broken by id keep the folder's order, as a stable sort would,
        // without its buffer of half the rows.
        auto goesFirst = [&](NodeId a, NodeId b) {
            const int c = order(Row(a), Row(b));
            return c < 0 || (c == 0 && a < b);
        };
        if (oneRun && !order)
            return;
        if (oneRun && count_ <= MaxPlaces) {
            places_.resize(count_);
            for (std::size_t i = 0; i < count_; ++i)
                places_[i] = TRowPlace::Of(i);
            std::sort(places_.begin(), places_.end(),
                      [&](TRowPlace a, TRowPlace b) { return goesFirst(nodeAt(a.Get()), nodeAt(b.Get())); });
            return;
        }
        ids_.reserve(count_);
        ids_.push_back(node);
        for (NodeId c = firstChild_; c != NoNode; c = store.NextSibling(c))
            ids_.push_back(c);
        if (order)
            std::sort(ids_.begin(), ids_.end(), goesFirst);
    }

    std::size_t Size() const { return count_; }
    TDetailRow operator[](std::size_t i) const { return Row(Node(i)); }
    // The row's node, and whether it is the row ".".
    NodeId Node(std::size_t i) const
    {
        if (!places_.empty())
            return nodeAt(places_[i].Get());
        if (!ids_.empty())
            return ids_[i];
        return nodeAt(i);
    }
    bool IsShownNode(std::size_t i) const { return Node(i) == node_; }

private:
    struct TRowPlace {
        std::array<std::uint8_t, 3> bytes;
        static TRowPlace Of(std::size_t place)
        {
            return {{static_cast<std::uint8_t>(place), static_cast<std::uint8_t>(place >> 8),
                     static_cast<std::uint8_t>(place >> 16)}};
        }
        std::size_t Get() const { return bytes[0] | std::size_t{bytes[1]} << 8 | std::size_t{bytes[2]} << 16; }
    };
    static_assert(sizeof(TRowPlace) == 3);
    static constexpr std::size_t MaxPlaces = std::size_t{1} << 24;

    NodeId nodeAt(std::size_t place) const
    {
        return place == 0 ? node_ : static_cast<NodeId>(firstChild_ + (place - 1));
    }
    // RowShare tells the row "." by its index, 0; the other rows' places
    // are not wanted.
    TDetailRow Row(NodeId id) const
    {
        if (id == node_)
            return {".", id, 0, FiguresOf(store_, id)};
        return {store_.Name(id), id, 1, FiguresOf(store_, id)};
    }

    const TNodeStore& store_;
    const NodeId node_;
    std::size_t count_ = 0;
    NodeId firstChild_ = NoNode;
    std::vector<TRowPlace> places_;
    std::vector<NodeId> ids_;
};

// The table's layout: each column's width in characters, and the bytes a
// text takes beyond its width (multi-byte separators and names).
class TTableLayout {
public:
    explicit TTableLayout(const TReportFormat& format)
        : format_(format), separatorExtra_(format.thousandsSeparator.size() - DisplayWidth(format.thousandsSeparator))
    {
        for (std::size_t c = 0; c < ColumnCaptions.size(); ++c)
            widths_[c] = ColumnCaptions[c].size();
    }

    // A row's `fileBytes` when it is not a file; no file is this large.
    static constexpr std::uint64_t NotAFileRow = UINT64_MAX;
    // The size a file row is written with.
    static std::uint64_t FileBytes(const TNodeStore& store, const TDetailRow& row)
    {
        return store.IsFolder(row.Node) ? NotAFileRow : row.Figures.Bytes;
    }

    // Measures one row; returns the bytes its line takes beyond the columns'
    // widths, and in `fileBytes` the size a file row is written with.
    std::size_t Measure(const TNodeStore& store, const TDetailRow& row, bool plainName, std::uint64_t& fileBytes)
    {
        fileBytes = FileBytes(store, row);
        if (fileBytes != NotAFileRow)
            return MeasureFile(row.Caption, plainName, fileBytes);
        std::size_t extra = measureName(row.Caption, plainName);
        const std::array<TCell, 4> cells = tableCells(row.Figures);
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (cells[c].whole) {
                // A whole figure's text grows with its value: only the
                // largest one per column needs measuring.
                largest_[c] = std::max(largest_[c], cells[c].n);
                extra += wholeExtra(cells[c].n);
            } else {
                const std::string& text = otherText(cells[c].real);
                widths_[c + 1] = std::max(widths_[c + 1], DisplayWidth(text));
                extra += text.size() - DisplayWidth(text);
            }
        }
        return extra;
    }
    // A file's row, from its caption and size alone: a file has no
    // descendants, so its Nodes, Compressability and Empty Nodes are 0.
    std::size_t MeasureFile(std::string_view caption, bool plainName, std::uint64_t bytes)
    {
        largest_[1] = std::max(largest_[1], bytes);
        return measureName(caption, plainName) + wholeExtra(bytes);
    }

    // After measuring every row: the widths and one line's bytes, newline included.
    std::size_t Finish()
    {
        for (std::size_t c = 0; c < largest_.size(); ++c) {
            const std::size_t digits = DigitCount(largest_[c]);
            widths_[c + 1] = std::max(widths_[c + 1], digits + (digits - 1) / 3 * groupWidth());
        }
        std::size_t line = widths_[0] + 1;
        for (std::size_t c = 1; c < widths_.size(); ++c)
            line += 2 + widths_[c];
        return line;
    }

    std::size_t Width(std::size_t column) const { return widths_[column]; }

    // Writes a row at `at`, over spaces; returns the end of its line.
    char* Write(char* at, const TDetailRow& row, bool plainName, std::uint64_t fileBytes)
    {
        if (plainName) {
            std::memcpy(at, row.Caption.data(), row.Caption.size());
            at += widths_[0];
        } else {
            const std::string shown = DisplayName(row.Caption);
            std::memcpy(at, shown.data(), shown.size());
            at += shown.size() + widths_[0] - DisplayWidth(shown);
        }
        if (fileBytes != NotAFileRow)
            return writeFileFigures(at, fileBytes);
        const std::array<TCell, 4> cells = tableCells(row.Figures);
        for (std::size_t c = 0; c < cells.size(); ++c) {
            at += 2 + widths_[c + 1];
            if (cells[c].whole) {
                at += wholeExtra(cells[c].n);
                WriteFigureBefore(at, cells[c].n, format_.thousandsSeparator);
            } else {
                const std::string& text = otherText(cells[c].real);
                at += text.size() - DisplayWidth(text);
                std::memcpy(at - text.size(), text.data(), text.size());
            }
        }
        *at++ = '\n';
        return at;
    }
    // The row of a file whose caption, of `size` bytes, is printable ASCII
    // and may be read as a block of ShortNameBlock bytes (readStoreName),
    // over at least 2 * ShortNameBlock spaces: the caption is copied as a
    // block and the bytes the block brought past it are blanked again, both
    // without a call.
    char* WriteShortPlainFile(char* at, const char* caption, std::size_t size, std::uint64_t bytes)
    {
        std::memcpy(at, caption, ShortNameBlock);
        std::memcpy(at + size, Blank.data(), ShortNameBlock);
        return writeFileFigures(at + widths_[0], bytes);
    }

    static constexpr std::size_t BlankBlock = 32;
    static constexpr auto Blank = [] {
        std::array<char, BlankBlock> blank{};
        blank.fill(' ');
        return blank;
    }();

private:
    // Returns the bytes the caption takes beyond its width.
    std::size_t measureName(std::string_view caption, bool plainName)
    {
        if (plainName) {
            widths_[0] = std::max(widths_[0], caption.size());
            return 0;
        }
        const std::string shown = DisplayName(caption);
        const std::size_t width = DisplayWidth(shown);
        widths_[0] = std::max(widths_[0], width);
        return shown.size() - width;
    }
    // A file's figures, after its caption's column.
    char* writeFileFigures(char* at, std::uint64_t bytes) const
    {
        at += 2 + widths_[1];
        at[-1] = '0';
        at += 2 + widths_[2] + wholeExtra(bytes);
        WriteFigureBefore(at, bytes, format_.thousandsSeparator);
        at += 2 + widths_[3];
        at[-1] = '0';
        at += 2 + widths_[4];
        at[-1] = '0';
        *at++ = '\n';
        return at;
    }
    std::size_t groupWidth() const { return format_.thousandsSeparator.size() - separatorExtra_; }
    std::size_t wholeExtra(std::uint64_t n) const
    {
        return separatorExtra_ == 0 || n < 1000 ? 0 : (DigitCount(n) - 1) / 3 * separatorExtra_;
    }
    const std::string& otherText(double v)
    {
        scratch_.clear();
        AppendFigure(scratch_, v, format_.thousandsSeparator, format_.decimalSeparator);
        return scratch_;
    }

    const TReportFormat& format_;
    const std::size_t separatorExtra_;
    std::array<std::size_t, ColumnCaptions.size()> widths_{};
    std::array<std::uint64_t, 4> largest_{};
    std::string scratch_;
};

// The table with units or the share column: each cell is a text of its own,
// measured and padded. The texts are made twice, to measure and to write,
// rather than held for every row. The plain table below writes its figures
// in place.
bool writeTextTable(const TNodeStore& store, NodeId node, const TReportRows& rows, const TReportFormat& format,
                    const std::function<bool(std::string_view)>& sink)
{
    std::vector<std::string_view> captions(ColumnCaptions.begin(), ColumnCaptions.end());
    if (format.share)
        captions.push_back(ShareCaption);
    const std::size_t columns = captions.size();
    std::vector<std::size_t> widths(columns);
    for (std::size_t c = 0; c < columns; ++c)
        widths[c] = DisplayWidth(captions[c]);
    std::uint64_t shownBytes = 0;
    for (std::size_t r = 0; r < rows.Size(); ++r)
        if (const TDetailRow row = rows[r]; row.Index == 0)  // the row "."
            shownBytes = row.Figures.Bytes;
    std::vector<std::string> cells(columns);
    auto rowCells = [&](const TDetailRow& row) {
        const TRowFigures& f = row.Figures;
        cells[0] = DisplayName(row.Caption);
        cells[1] = FormatFigure(f.Nodes, format.thousandsSeparator);
        cells[2] = format.sizesInUnits ? FormatSize(f.Bytes, format.decimalSeparator, format.thousandsSeparator)
                                       : FormatFigure(f.Bytes, format.thousandsSeparator);
        cells[3] = FormatFigure(f.Compressability, format.thousandsSeparator, format.decimalSeparator);
        cells[4] = FormatFigure(f.EmptyNodes, format.thousandsSeparator);
        if (format.share)
            cells[5] = FormatShare(RowShare(row, shownBytes), format.decimalSeparator);
    };
    for (std::size_t r = 0; r < rows.Size(); ++r) {
        rowCells(rows[r]);
        for (std::size_t c = 0; c < columns; ++c)
            widths[c] = std::max(widths[c], DisplayWidth(cells[c]));
    }
    std::string line = store.Contains(node) ? DisplayName(store.Path(node)) : std::string();
    line.push_back('\n');
    auto addLine = [&](auto&& text) {
        line.append(text(0));
        line.append(widths[0] - DisplayWidth(text(0)), ' ');
        for (std::size_t c = 1; c < columns; ++c) {
            line.append(2 + widths[c] - DisplayWidth(text(c)), ' ');
            line.append(text(c));
        }
        line.push_back('\n');
    };
    addLine([&](std::size_t c) { return captions[c]; });
    for (std::size_t r = 0; r < rows.Size(); ++r) {
        rowCells(rows[r]);
        addLine([&](std::size_t c) { return std::string_view(cells[c]); });
        if (line.size() >= (std::size_t{1} << 16)) {
            if (!sink(line))
                return false;
            line.clear();
        }
    }
    return sink(line);
}

// Writes the table in pieces to `sink`, which returns false when it failed.
// Each row is written over spaces, so its padding costs nothing; rows are
// passed on a buffer at a time, so the whole table is never held.
bool writeReportTable(const TNodeStore& store, NodeId node, TSortKey sortKey, const TReportFormat& format,
                      const std::function<bool(std::string_view)>& sink)
{
    const TReportRows rows(store, node, sortKey, format.compareNames);
    if (format.sizesInUnits || format.share)
        return writeTextTable(store, node, rows, format, sink);

    TTableLayout layout(format);
    std::size_t mostExtra = 0;
    std::uint64_t fileBytes;
    // A file's row is read straight from the store, its caption's length
    // and plainness at once: most rows of a big folder.
    auto isFileRow = [&](std::size_t i) { return !rows.IsShownNode(i) && !store.IsFolder(rows.Node(i)); };
    for (std::size_t i = 0; i < rows.Size(); ++i) {
        if (isFileRow(i)) {
            const NodeId id = rows.Node(i);
            const TStoreName name = readStoreName(store.NameZ(id));
            mostExtra = std::max(mostExtra, layout.MeasureFile({name.text, name.size}, name.plain, store.Bytes(id)));
            continue;
        }
        const TDetailRow row = rows[i];
        mostExtra = std::max(mostExtra, layout.Measure(store, row, isPlainAscii(row.Caption), fileBytes));
    }
    // Room for a row, blanked a whole number of blocks at a time.
    constexpr std::size_t BlankBlock = TTableLayout::BlankBlock;
    constexpr auto& Blank = TTableLayout::Blank;
    const std::size_t rowRoom = (layout.Finish() + mostExtra + BlankBlock - 1) / BlankBlock * BlankBlock;

    std::string head = store.Contains(node) ? DisplayName(store.Path(node)) : std::string();
    head.push_back('\n');
    head.append(ColumnCaptions[0]);
    head.append(layout.Width(0) - ColumnCaptions[0].size(), ' ');
    for (std::size_t c = 1; c < ColumnCaptions.size(); ++c) {
        head.append(2 + layout.Width(c) - ColumnCaptions[c].size(), ' ');
        head.append(ColumnCaptions[c]);
    }
    head.push_back('\n');
    if (!sink(head))
        return false;

    // Most lines fit in four blocks, blanked without a loop; a row may then
    // blank past its room.
    constexpr std::size_t ShortRow = 4 * BlankBlock;
    const std::size_t blanked = std::max(rowRoom, ShortRow);
    std::vector<char> buffer(std::max<std::size_t>(std::size_t{1} << 16, 2 * blanked));
    char* const begin = buffer.data();
    char* const last = begin + buffer.size() - blanked;  // the last place a row may start
    char* at = begin;
    // Read through locals: a write through `at` might change anything.
    const std::size_t count = rows.Size();
    for (std::size_t i = 0; i < count; ++i) {
        if (at > last) {
            if (!sink({begin, static_cast<std::size_t>(at - begin)}))
                return false;
            at = begin;
        }
        if (rowRoom <= ShortRow) {
            std::memcpy(at, Blank.data(), BlankBlock);
            std::memcpy(at + BlankBlock, Blank.data(), BlankBlock);
            std::memcpy(at + 2 * BlankBlock, Blank.data(), BlankBlock);
            std::memcpy(at + 3 * BlankBlock, Blank.data(), BlankBlock);
        } else {
            for (std::size_t b = 0; b < rowRoom; b += BlankBlock)
                std::memcpy(at + b, Blank.data(), BlankBlock);
        }
        if (isFileRow(i)) {
            const NodeId id = rows.Node(i);
            const TStoreName name = readStoreName(store.NameZ(id));
            // At least ShortRow spaces lie ahead, past what a short caption's block blanks.
            if (name.plain && name.size < ShortNameBlock) {
                at = layout.WriteShortPlainFile(at, name.text, name.size, store.Bytes(id));
                continue;
            }
        }
        const TDetailRow row = rows[i];
        at = layout.Write(at, row, isPlainAscii(row.Caption), TTableLayout::FileBytes(store, row));
    }
    return sink({begin, static_cast<std::size_t>(at - begin)});
}

// The types table; a few rows per type, so laid out plainly.
std::string typesTable(const TNodeStore& store, NodeId node, const TReportFormat& format)
{
    static constexpr std::array<std::string_view, 5> captions{"Extension", "Group", "Files", "Bytes", "Share"};
    const std::vector<TExtensionRow> rows = ExtensionStatistics(store, node);
    std::vector<std::array<std::string, 5>> cells;
    cells.reserve(rows.size());
    std::array<std::size_t, 5> widths{};
    for (std::size_t c = 0; c < captions.size(); ++c)
        widths[c] = captions[c].size();
    for (const TExtensionRow& row : rows) {
        cells.push_back({row.extension.empty() ? std::string("(no extension)") : DisplayName(row.extension),
                         FileGroupName(row.group), FormatFigure(row.files, format.thousandsSeparator),
                         format.sizesInUnits ? FormatSize(row.bytes, format.decimalSeparator, format.thousandsSeparator)
                                             : FormatFigure(row.bytes, format.thousandsSeparator),
                         FormatShare(row.share, format.decimalSeparator)});
        for (std::size_t c = 0; c < captions.size(); ++c)
            widths[c] = std::max(widths[c], DisplayWidth(cells.back()[c]));
    }
    std::string out = store.Contains(node) ? DisplayName(store.Path(node)) : std::string();
    out.push_back('\n');
    auto line = [&](const auto& texts) {
        for (std::size_t c = 0; c < texts.size(); ++c) {
            const std::string_view text = texts[c];
            const std::size_t pad = widths[c] - DisplayWidth(text);
            if (c > 0)
                out.append(2, ' ');
            if (c >= 2)  // figures to the right
                out.append(pad, ' ');
            out.append(text);
            if (c < 2 && c + 1 < texts.size())
                out.append(pad, ' ');
        }
        out.push_back('\n');
    };
    line(captions);
    for (const auto& row : cells)
        line(row);
    return out;
}

// The ages' two tables, their columns as wide in both, so they line up.
std::string agesTable(const TNodeStore& store, NodeId node, std::int64_t now, const TReportFormat& format)
{
    using Cells = std::array<std::string, 4>;
    const TFileAges ages = FileAgeStatistics(store, node, now);
    const Cells yearCaptions{"Year", "Files", "Bytes", "Share"};
    const Cells monthCaptions{"Month", "Files", "Bytes", "Share"};
    std::array<std::size_t, 4> widths{};
    auto cellsOf = [&](const std::vector<TAgeRow>& rows) {
        std::vector<Cells> cells;
        for (const TAgeRow& row : rows)
            cells.push_back({AgeRowName(row), FormatFigure(row.files, format.thousandsSeparator),
                             format.sizesInUnits
                                 ? FormatSize(row.bytes, format.decimalSeparator, format.thousandsSeparator)
                                 : FormatFigure(row.bytes, format.thousandsSeparator),
                             FormatShare(row.share, format.decimalSeparator)});
        return cells;
    };
    const std::vector<Cells> years = cellsOf(ages.years), months = cellsOf(ages.months);
    for (const auto* table : {&years, &months})
        for (const Cells& row : *table)
            for (std::size_t c = 0; c < widths.size(); ++c)
                widths[c] = std::max(widths[c], DisplayWidth(row[c]));
    for (const Cells* captions : {&yearCaptions, &monthCaptions})
        for (std::size_t c = 0; c < widths.size(); ++c)
            widths[c] = std::max(widths[c], (*captions)[c].size());
    std::string out = store.Contains(node) ? DisplayName(store.Path(node)) : std::string();
    out.push_back('\n');
    auto line = [&](const Cells& texts) {
        for (std::size_t c = 0; c < texts.size(); ++c) {
            const std::size_t pad = widths[c] - DisplayWidth(texts[c]);
            if (c > 0)
                out.append(2, ' ').append(pad, ' ');  // figures to the right
            out.append(texts[c]);
            if (c == 0)
                out.append(pad, ' ');
        }
        out.push_back('\n');
    };
    line(yearCaptions);
    for (const Cells& row : years)
        line(row);
    out.push_back('\n');
    line(monthCaptions);
    for (const Cells& row : months)
        line(row);
    return out;
}

}  // namespace

std::string AgesTable(const TNodeStore& store, NodeId node, std::int64_t now, const TReportFormat& format)
{
    return agesTable(store, node, now, format);
}

bool WriteAgesTable(std::FILE* out, const TNodeStore& store, NodeId node, std::int64_t now,
                    const TReportFormat& format)
{
    TOutputSink sink(out);
    sink.Put(agesTable(store, node, now, format));
    return sink.Finish();
}

std::string TypesTable(const TNodeStore& store, NodeId node, const TReportFormat& format)
{
    return typesTable(store, node, format);
}

bool WriteTypesTable(std::FILE* out, const TNodeStore& store, NodeId node, const TReportFormat& format)
{
    TOutputSink sink(out);
    sink.Put(typesTable(store, node, format));
    return sink.Finish();
}

std::string ReportTable(const TNodeStore& store, NodeId node, TSortKey sortKey, const TReportFormat& format)
{
    std::string out;
    writeReportTable(store, node, sortKey, format, [&](std::string_view piece) {
        out.append(piece);
        return true;
    });
    return out;
}

bool WriteReportTable(std::FILE* out, const TNodeStore& store, NodeId node, TSortKey sortKey,
                      const TReportFormat& format)
{
    TOutputSink sink(out);
    writeReportTable(store, node, sortKey, format, [&](std::string_view piece) {
        sink.Put(piece);
        return !sink.Failed();
    });
    return sink.Finish();
}

}  // namespace kelvast
