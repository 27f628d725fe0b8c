#include "Report.h"

#include "FigureFormat.h"

#include <locale.h>
#include <wchar.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace kelvast {

namespace {

// Length of the UTF-8 sequence starting at text[i], or 0 if none starts there.
std::size_t utf8SequenceLength(std::string_view text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80)
        return 1;
    std::size_t length;
    std::uint32_t min;
    std::uint32_t code;
    if ((c & 0xE0) == 0xC0) {
        length = 2, min = 0x80, code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3, min = 0x800, code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4, min = 0x10000, code = c & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

// The code point of the valid UTF-8 sequence of `length` bytes at text[i].
std::uint32_t codePoint(std::string_view text, std::size_t i, std::size_t length)
{
    static constexpr unsigned char leadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};  // by length
    std::uint32_t code = static_cast<unsigned char>(text[i]) & leadBits[length];
    for (std::size_t k = 1; k < length; ++k)
        code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    return code;
}

// wcwidth answers for the calling thread's LC_CTYPE, and the program's text
// is UTF-8 whatever the locale: widths are asked of C.UTF-8 for the time of
// a call.
class TUtf8Widths {
public:
    TUtf8Widths() : previous_(utf8() ? ::uselocale(utf8()) : nullptr) {}
    ~TUtf8Widths()
    {
        if (previous_)
            ::uselocale(previous_);
    }
    TUtf8Widths(const TUtf8Widths&) = delete;
    TUtf8Widths& operator=(const TUtf8Widths&) = delete;

    // Columns of the UTF-8 sequence of `length` bytes at text[i], or of the
    // stray byte there when `length` is 0 (shown as U+FFFD); one where no
    // width is known (not printable, or no C.UTF-8), as terminals show such
    // a character.
    std::size_t Width(std::string_view text, std::size_t i, std::size_t length) const
    {
        if (length <= 1 || !previous_)
            return 1;
        const int width = ::wcwidth(static_cast<wchar_t>(codePoint(text, i, length)));
        return width < 0 ? 1 : static_cast<std::size_t>(width);
    }

private:
    static locale_t utf8()
    {
        static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
        return locale;
    }
    const locale_t previous_;
};

// Why the write that just failed failed.
int writeError()
{
    return errno != 0 ? errno : EIO;
}

// The system's message for `error` as the C locale words it, so that output
// for scripts does not change with the user's language.
const char* englishMessage(int error)
{
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", locale_t{});
    return c ? ::strerror_l(error, c) : std::strerror(error);
}

class JsonWriter {
public:
    explicit JsonWriter(std::FILE* out) : out_(out) { buffer_.reserve(Capacity); }
    void put(std::string_view s)
    {
        buffer_.append(s);
        if (buffer_.size() >= Capacity)
            flush();
    }
    void put(char c) { buffer_.push_back(c); }
    void number(std::uint64_t v)
    {
        char text[24];
        put(std::string_view(text, static_cast<std::size_t>(std::to_chars(text, text + sizeof text, v).ptr - text)));
    }
    void string(std::string_view s)
    {
        put('"');
        for (std::size_t i = 0; i < s.size();) {
            const std::size_t n = utf8SequenceLength(s, i);
            const unsigned char c = static_cast<unsigned char>(s[i]);
            if (n == 0) {
                put("\xEF\xBF\xBD");
                ++i;
                continue;
            }
            if (n == 1) {
                switch (c) {
                case '"': put("\\\""); break;
                case '\\': put("\\\\"); break;
                case '\n': put("\\n"); break;
                case '\t': put("\\t"); break;
                case '\r': put("\\r"); break;
                default:
                    if (c < 0x20 || c == 0x7F) {
                        char escape[8];
                        std::snprintf(escape, sizeof escape, "\\u%04x", c);
                        put(escape);
                    } else {
                        put(static_cast<char>(c));
                    }
                }
            } else {
                put(s.substr(i, n));
            }
            i += n;
        }
        put('"');
    }
    void hex(std::string_view s)
    {
        static constexpr char digits[] = "0123456789abcdef";
        put('"');
        for (unsigned char c : s) {
            put(digits[c >> 4]);
            put(digits[c & 15]);
        }
        put('"');
    }
    // False, with errno saying why, when any write failed.
    bool finish()
    {
        flush();
        if (error_ == 0 && std::fflush(out_) != 0)
            error_ = writeError();
        if (error_ == 0 && std::ferror(out_))
            error_ = EIO;  // failed before it was handed to us
        if (error_ != 0)
            errno = error_;
        return error_ == 0;
    }

private:
    static constexpr std::size_t Capacity = 1 << 16;
    void flush()
    {
        if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), out_) != buffer_.size() &&
            error_ == 0)
            error_ = writeError();
        buffer_.clear();
    }
    std::FILE* out_;
    std::string buffer_;
    int error_ = 0;  // errno of the first failed write
};

}  // namespace

bool IsValidUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8SequenceLength(text, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string DisplayName(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t n = utf8SequenceLength(name, i);
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (n == 0) {
            out.append("\xEF\xBF\xBD");
            ++i;
        } else {
            // C0 and DEL, and C1 (U+0080 to U+009F: 0xC2 0x80 to 0xC2 0x9F).
            if ((n == 1 && (c < 0x20 || c == 0x7F)) ||
                (n == 2 && c == 0xC2 && static_cast<unsigned char>(name[i + 1]) < 0xA0))
                out.push_back('?');
            else
                out.append(name.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::size_t DisplayWidth(std::string_view shown)
{
    std::size_t width = 0;
    std::size_t i = 0;
    while (i < shown.size() && static_cast<unsigned char>(shown[i]) < 0x80)
        ++i, ++width;
    if (i == shown.size())
        return width;
    const TUtf8Widths widths;
    while (i < shown.size()) {
        const std::size_t n = utf8SequenceLength(shown, i);
        width += widths.Width(shown, i, n);
        i += std::max<std::size_t>(n, 1);
    }
    return width;
}

std::string FitOnOneLine(std::string_view head, std::string_view middle, std::string_view tail, std::size_t width)
{
    const std::size_t headWidth = DisplayWidth(head), tailWidth = DisplayWidth(tail);
    if (headWidth + DisplayWidth(middle) + tailWidth <= width)
        return std::string(head).append(middle).append(tail);
    static constexpr std::string_view Ellipsis = "\xE2\x80\xA6";  // U+2026

    // Characters of `text`, each with the marks of width 0 that follow it.
    struct TCharacter {
        std::size_t start, end, width;
    };
    const TUtf8Widths widths;
    const auto characters = [&](std::string_view text) {
        std::vector<TCharacter> list;
        for (std::size_t i = 0; i < text.size();) {
            const std::size_t length = utf8SequenceLength(text, i);
            const std::size_t w = widths.Width(text, i, length);
            const std::size_t n = std::max<std::size_t>(length, 1);
            if (w == 0 && !list.empty())
                list.back().end = i + n;
            else
                list.push_back({i, i + n, w});
            i += n;
        }
        return list;
    };

    if (headWidth + 1 + tailWidth > width) {
        // Not even the counts fit: the line's end goes.
        const std::string line = std::string(head).append(Ellipsis).append(tail);
        std::size_t used = 0, end = 0;
        for (const TCharacter& c : characters(line)) {
            if (used + c.width > width)
                break;
            used += c.width;
            end = c.end;
        }
        return line.substr(0, end);
    }
    // The middle keeps its start and its end, the start getting the odd column.
    const std::vector<TCharacter> list = characters(middle);
    const std::size_t room = width - headWidth - 1 - tailWidth;
    std::size_t used = 0, front = 0;
    while (front < list.size() && used + list[front].width <= (room + 1) / 2)
        used += list[front++].width;
    std::size_t back = list.size();
    while (back > front && used + list[back - 1].width <= room)
        used += list[--back].width;
    std::string line(head);
    line.append(middle.substr(0, front == 0 ? 0 : list[front - 1].end)).append(Ellipsis);
    if (back < list.size())
        line.append(middle.substr(list[back].start));
    return line.append(tail);
}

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

std::size_t digitCount(std::uint64_t n)
{
    std::size_t digits = 1;
    for (; n >= 10; n /= 10)
        ++digits;
    return digits;
}

// "000" to "999".
constexpr auto Triples = [] {
    std::array<char, 3000> t{};
    for (int i = 0; i < 1000; ++i) {
        t[3 * i] = static_cast<char>('0' + i / 100);
        t[3 * i + 1] = static_cast<char>('0' + i / 10 % 10);
        t[3 * i + 2] = static_cast<char>('0' + i % 10);
    }
    return t;
}();

// Writes n with its thousands grouped so that it ends at `end`; returns
// where it starts.
inline char* writeWholeFigureBefore(char* end, std::uint64_t n, std::string_view separator)
{
    while (n >= 1000) {
        const std::uint64_t rest = n % 1000;
        n /= 1000;
        end -= 3;
        std::memcpy(end, &Triples[3 * rest], 3);
        if (separator.size() == 1) {
            *--end = separator[0];
        } else {
            end -= separator.size();
            std::memcpy(end, separator.data(), separator.size());
        }
    }
    if (n >= 100) {
        end -= 3;
        std::memcpy(end, &Triples[3 * n], 3);
    } else if (n >= 10) {
        end -= 2;
        std::memcpy(end, &Triples[3 * n + 1], 2);
    } else {
        *--end = static_cast<char>('0' + n);
    }
    return end;
}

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

    // Measures one row; returns the bytes its line takes beyond the columns'
    // widths, and in `fileBytes` the size a file row is written with.
    std::size_t Measure(const TNodeStore& store, const TDetailRow& row, bool plainName, std::uint64_t& fileBytes)
    {
        fileBytes = NotAFileRow;
        std::size_t extra = 0;
        if (plainName) {
            widths_[0] = std::max(widths_[0], row.Caption.size());
        } else {
            const std::string shown = DisplayName(row.Caption);
            const std::size_t width = DisplayWidth(shown);
            widths_[0] = std::max(widths_[0], width);
            extra += shown.size() - width;
        }
        // A file has no descendants: its Nodes, Compressability and Empty
        // Nodes are 0.
        if (!store.IsFolder(row.Node)) {
            fileBytes = row.Figures.Bytes;
            largest_[1] = std::max(largest_[1], fileBytes);
            return extra + wholeExtra(fileBytes);
        }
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

    // After measuring every row: the widths and one line's bytes, newline included.
    std::size_t Finish()
    {
        for (std::size_t c = 0; c < largest_.size(); ++c) {
            const std::size_t digits = digitCount(largest_[c]);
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
        if (fileBytes != NotAFileRow) {
            at += 2 + widths_[1];
            at[-1] = '0';
            at += 2 + widths_[2] + wholeExtra(fileBytes);
            writeWholeFigureBefore(at, fileBytes, format_.thousandsSeparator);
            at += 2 + widths_[3];
            at[-1] = '0';
            at += 2 + widths_[4];
            at[-1] = '0';
            *at++ = '\n';
            return at;
        }
        const std::array<TCell, 4> cells = tableCells(row.Figures);
        for (std::size_t c = 0; c < cells.size(); ++c) {
            at += 2 + widths_[c + 1];
            if (cells[c].whole) {
                at += wholeExtra(cells[c].n);
                writeWholeFigureBefore(at, cells[c].n, format_.thousandsSeparator);
            } else {
                const std::string& text = otherText(cells[c].real);
                at += text.size() - DisplayWidth(text);
                std::memcpy(at - text.size(), text.data(), text.size());
            }
        }
        *at++ = '\n';
        return at;
    }

private:
    std::size_t groupWidth() const { return format_.thousandsSeparator.size() - separatorExtra_; }
    std::size_t wholeExtra(std::uint64_t n) const
    {
        return separatorExtra_ == 0 || n < 1000 ? 0 : (digitCount(n) - 1) / 3 * separatorExtra_;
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

// Writes the table in pieces to `sink`, which returns false when it failed.
// Each row is written over spaces, so its padding costs nothing; rows are
// passed on a buffer at a time, so the whole table is never held.
bool writeReportTable(const TNodeStore& store, NodeId node, TSortKey sortKey, const TReportFormat& format,
                      const std::function<bool(std::string_view)>& sink)
{
    std::vector<TDetailRow> rows = DetailRows(store, node);
    SortDetailRows(rows, DetailOrder(sortKey, CaptionsBy(format.compareNames)));

    TTableLayout layout(format);
    std::size_t mostExtra = 0;
    std::vector<std::size_t> shownNames;  // the rows whose names are not plain ASCII
    const auto fileBytes = std::make_unique_for_overwrite<std::uint64_t[]>(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const bool plain = isPlainAscii(rows[i].Caption);
        if (!plain)
            shownNames.push_back(i);
        mostExtra = std::max(mostExtra, layout.Measure(store, rows[i], plain, fileBytes[i]));
    }
    // Room for a row, blanked a whole number of blocks at a time.
    constexpr std::size_t BlankBlock = 32;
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

    static constexpr auto Blank = [] {
        std::array<char, BlankBlock> blank{};
        blank.fill(' ');
        return blank;
    }();
    // Most lines fit in four blocks, blanked without a loop; a row may then
    // blank past its room.
    constexpr std::size_t ShortRow = 4 * BlankBlock;
    const std::size_t blanked = std::max(rowRoom, ShortRow);
    std::vector<char> buffer(std::max<std::size_t>(std::size_t{1} << 16, 2 * blanked));
    char* const begin = buffer.data();
    char* const last = begin + buffer.size() - blanked;  // the last place a row may start
    char* at = begin;
    // Read through locals: a write through `at` might change anything.
    const std::size_t count = rows.size();
    const TDetailRow* const row = rows.data();
    const std::uint64_t* const bytes = fileBytes.get();
    auto nextShown = shownNames.cbegin();
    const auto shownEnd = shownNames.cend();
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
        const bool plain = nextShown == shownEnd || *nextShown != i;
        if (!plain)
            ++nextShown;
        at = layout.Write(at, row[i], plain, bytes[i]);
    }
    return sink({begin, static_cast<std::size_t>(at - begin)});
}

}  // namespace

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
    int error = 0;
    bool written = writeReportTable(store, node, sortKey, format, [&](std::string_view piece) {
        const bool whole = std::fwrite(piece.data(), 1, piece.size(), out) == piece.size();
        if (!whole)
            error = writeError();
        return whole;
    });
    if (written && std::fflush(out) != 0) {
        written = false;
        error = writeError();
    }
    if (!written)
        errno = error;
    return written;
}

bool WriteJson(std::FILE* out, const TNodeStore& store, std::span<const TUnreadEntry> unread)
{
    JsonWriter json(out);
    // Depth-first in tree order without recursion: after a node come its
    // children, then the closing of every folder whose last child it was.
    NodeId node = store.FirstTopLevel();
    if (node == NoNode)
        json.put("null");
    while (node != NoNode) {
        const std::string_view name = store.Name(node);
        json.put("{\"name\":");
        json.string(name);
        if (!IsValidUtf8(name)) {
            json.put(",\"name_bytes\":");
            json.hex(name);
        }
        json.put(store.IsFolder(node) ? ",\"folder\":true" : ",\"folder\":false");
        json.put(",\"nodes\":");
        json.number(store.Nodes(node));
        json.put(",\"bytes\":");
        json.number(store.Bytes(node));
        if (store.BytesSaturated(node))
            json.put(",\"bytes_saturated\":true");
        json.put(",\"empty\":");
        json.number(store.EmptyNodes(node));
        if (!unread.empty()) {
            const auto it = std::lower_bound(unread.begin(), unread.end(), node,
                                             [](const TUnreadEntry& e, NodeId n) { return e.node < n; });
            if (it != unread.end() && it->node == node) {
                json.put(",\"error\":");
                json.string(englishMessage(it->error));
            }
        }
        if (store.IsFolder(node)) {
            json.put(",\"children\":[");
            if (const NodeId child = store.FirstChild(node); child != NoNode) {
                node = child;
                continue;
            }
            json.put(']');
        }
        json.put('}');
        // Move on to the next sibling, closing each folder whose last child
        // this was; one document holds only the first top-level tree.
        for (;;) {
            if (store.Parent(node) == NoNode) {
                node = NoNode;
                break;
            }
            if (const NodeId next = store.NextSibling(node); next != NoNode) {
                node = next;
                json.put(',');
                break;
            }
            node = store.Parent(node);
            json.put("]}");
        }
    }
    json.put('\n');
    return json.finish();
}

}  // namespace kelvast
