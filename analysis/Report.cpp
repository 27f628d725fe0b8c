#include "Report.h"

#include "FigureFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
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

std::size_t displayWidth(std::string_view text)
{
    std::size_t width = 0;
    for (unsigned char c : text)
        width += (c & 0xC0) != 0x80;
    return width;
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
    void number(double v)
    {
        char text[32];
        if (v == std::floor(v) && std::fabs(v) < 9.0e15)
            std::snprintf(text, sizeof text, "%.0f", v);
        else
            std::snprintf(text, sizeof text, "%.17g", v);
        put(text);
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
    bool finish()
    {
        flush();
        return !failed_ && std::fflush(out_) == 0 && !std::ferror(out_);
    }

private:
    static constexpr std::size_t Capacity = 1 << 16;
    void flush()
    {
        if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), out_) != buffer_.size())
            failed_ = true;
        buffer_.clear();
    }
    std::FILE* out_;
    std::string buffer_;
    bool failed_ = false;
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
            if (n == 1 && (c < 0x20 || c == 0x7F))
                out.push_back('?');
            else
                out.append(name.substr(i, n));
            i += n;
        }
    }
    return out;
}

namespace {

bool isPlainAscii(std::string_view text)
{
    for (unsigned char ch : text)
        if (ch < 0x20 || ch >= 0x7F)
            return false;
    return true;
}

// Whole numbers below 10^18, nearly every figure, are written without rounding.
bool isWholeFigure(double v)
{
    return v >= 0 && v < 1e18 && v == static_cast<double>(static_cast<std::int64_t>(v));
}

std::size_t digitCount(std::uint64_t n)
{
    std::size_t digits = 1;
    for (; n >= 10; n /= 10)
        ++digits;
    return digits;
}

void appendWholeFigure(std::string& out, std::uint64_t n, std::string_view separator)
{
    char text[64];
    char* at = text + sizeof text;
    for (int inGroup = 0;; ++inGroup) {
        if (inGroup == 3) {
            at -= separator.size();
            std::memcpy(at, separator.data(), separator.size());
            inGroup = 0;
        }
        *--at = static_cast<char>('0' + n % 10);
        n /= 10;
        if (n == 0)
            break;
    }
    out.append(at, static_cast<std::size_t>(text + sizeof text - at));
}

}  // namespace

std::string ReportTable(const TNodeStore& store, NodeId node, TSortKey sortKey, const TReportFormat& format)
{
    std::vector<TDetailRow> rows = DetailRows(store, node);
    SortDetailRows(rows, sortKey, store, format.compareNames);

    const std::size_t separatorWidth = displayWidth(format.thousandsSeparator);
    auto wholeWidth = [&](std::uint64_t n) {
        const std::size_t digits = digitCount(n);
        return digits + (digits - 1) / 3 * separatorWidth;
    };
    std::string scratch;
    auto otherWidth = [&](double v) {
        scratch.clear();
        AppendFigure(scratch, v, format.thousandsSeparator, format.decimalSeparator);
        return displayWidth(scratch);
    };
    // Column widths: a whole figure's text grows with its value, so only the
    // largest one per column is measured; other figures each.
    std::array<std::size_t, ColumnCaptions.size()> widths{};
    for (std::size_t c = 0; c < ColumnCaptions.size(); ++c)
        widths[c] = ColumnCaptions[c].size();
    std::array<std::uint64_t, 4> largest{};
    for (const TDetailRow& row : rows) {
        const std::size_t nameWidth =
            isPlainAscii(row.Caption) ? row.Caption.size() : displayWidth(DisplayName(row.Caption));
        widths[0] = std::max(widths[0], nameWidth);
        const auto figures = RowFigures(store, row.Node);
        for (std::size_t c = 0; c < figures.size(); ++c) {
            if (isWholeFigure(figures[c]))
                largest[c] = std::max(largest[c], static_cast<std::uint64_t>(figures[c]));
            else
                widths[c + 1] = std::max(widths[c + 1], otherWidth(figures[c]));
        }
    }
    for (std::size_t c = 0; c < largest.size(); ++c)
        widths[c + 1] = std::max(widths[c + 1], wholeWidth(largest[c]));

    std::string out = store.Contains(node) ? DisplayName(store.Path(node)) : std::string();
    out.push_back('\n');
    std::size_t lineLength = 1;
    for (std::size_t w : widths)
        lineLength += w + 2;
    out.reserve(out.size() + (rows.size() + 1) * lineLength * (separatorWidth > 1 ? 2 : 1));
    out.append(ColumnCaptions[0]);
    out.append(widths[0] - ColumnCaptions[0].size(), ' ');
    for (std::size_t c = 1; c < ColumnCaptions.size(); ++c) {
        out.append(2 + widths[c] - ColumnCaptions[c].size(), ' ');
        out.append(ColumnCaptions[c]);
    }
    out.push_back('\n');
    for (const TDetailRow& row : rows) {
        if (isPlainAscii(row.Caption)) {
            out.append(row.Caption);
            out.append(widths[0] - row.Caption.size(), ' ');
        } else {
            const std::string shown = DisplayName(row.Caption);
            out.append(shown);
            out.append(widths[0] - displayWidth(shown), ' ');
        }
        const auto figures = RowFigures(store, row.Node);
        for (std::size_t c = 0; c < figures.size(); ++c) {
            if (isWholeFigure(figures[c])) {
                const auto n = static_cast<std::uint64_t>(figures[c]);
                out.append(2 + widths[c + 1] - wholeWidth(n), ' ');
                appendWholeFigure(out, n, format.thousandsSeparator);
            } else {
                out.append(2 + widths[c + 1] - otherWidth(figures[c]), ' ');
                out.append(scratch);
            }
        }
        out.push_back('\n');
    }
    return out;
}

bool WriteJson(std::FILE* out, const TNodeStore& store)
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
        json.put(",\"empty\":");
        json.number(store.EmptyNodes(node));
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
