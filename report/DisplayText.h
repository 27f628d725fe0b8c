#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvast {

// Length of the UTF-8 sequence starting at text[i], or 0 if none starts there.
inline std::size_t Utf8SequenceLength(std::string_view text, std::size_t i)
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

bool IsValidUtf8(std::string_view text);

// How names are shown as text: valid UTF-8, each byte that is not part of a
// UTF-8 sequence as U+FFFD, control characters (C0, DEL and C1) as '?'.
std::string DisplayName(std::string_view name);
// The columns a terminal gives UTF-8 text, by wcwidth whatever the locale:
// 2 for a wide character, 0 for a combining one. Never more than its bytes.
std::size_t DisplayWidth(std::string_view shown);
// `head`, `middle` and `tail` as one line of at most `width` columns: the
// middle's centre gives way to "…" as far as needed; when the head and the
// tail alone do not fit, the line is cut at `width`.
std::string FitOnOneLine(std::string_view head, std::string_view middle, std::string_view tail, std::size_t width);

}  // namespace kelvast
