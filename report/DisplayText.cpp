#include "report/DisplayText.h"

#ifndef _WIN32
#include <locale.h>
#include <wchar.h>
#endif

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kelvast {

namespace {

// The code point of the valid UTF-8 sequence of `length` bytes at text[i].
std::uint32_t codePoint(std::string_view text, std::size_t i, std::size_t length)
{
    static constexpr unsigned char leadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};  // by length
    std::uint32_t code = static_cast<unsigned char>(text[i]) & leadBits[length];
    for (std::size_t k = 1; k < length; ++k)
        code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    return code;
}

#ifdef _WIN32
// Windows' C library has no wcwidth: the columns of Unicode's wide (East
// Asian) characters and of those that take none, as terminals count them.
class TUtf8Widths {
public:
    // Columns of the UTF-8 sequence of `length` bytes at text[i], or of the
    // stray byte there when `length` is 0 (shown as U+FFFD).
    std::size_t Width(std::string_view text, std::size_t i, std::size_t length) const
    {
        if (length <= 1)
            return 1;
        const std::uint32_t c = codePoint(text, i, length);
        struct Range {
            std::uint32_t first, last;
        };
        static constexpr Range none[] = {{0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A},
                                         {0x064B, 0x065F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
                                         {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}};
        static constexpr Range wide[] = {{0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},
                                         {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
                                         {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},
                                         {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
                                         {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD}};
        for (const Range& r : none)
            if (c >= r.first && c <= r.last)
                return 0;
        for (const Range& r : wide)
            if (c >= r.first && c <= r.last)
                return 2;
        return 1;
    }
};
#else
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
#endif

}  // namespace

bool IsValidUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = Utf8SequenceLength(text, i);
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
        const std::size_t n = Utf8SequenceLength(name, i);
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
        const std::size_t n = Utf8SequenceLength(shown, i);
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
            const std::size_t length = Utf8SequenceLength(text, i);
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

}  // namespace kelvast
