#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kelvast {

// Formats a figure as a whole number with `thousandsSeparator` between groups
// of three digits: rounded on its 18 significant digits, halves away from
// zero; from 10^18 on in exponent form ("1E18", "1.5E18"), which uses
// `decimalSeparator` and no grouping.
std::string FormatFigure(double value, std::string_view thousandsSeparator, std::string_view decimalSeparator = ".");
// The same, appended to `out`.
void AppendFigure(std::string& out, double value, std::string_view thousandsSeparator,
                  std::string_view decimalSeparator = ".");

// A count or a number of bytes, exactly, every digit grouped.
std::string FormatFigure(std::uint64_t value, std::string_view thousandsSeparator);
void AppendFigure(std::string& out, std::uint64_t value, std::string_view thousandsSeparator);

// A number of bytes as people read it: three significant digits and a unit
// of powers of 1,024 ("0 B", "999 B", "0.977 KiB", "1.50 KiB", "977 KiB",
// up to PiB), as du -h and ncdu give it. A figure that would need a fourth
// digit goes on to the next unit: 1023.9 KiB is "1.00 MiB". Halves round
// away from zero. Past 999 PiB the PiB are whole and grouped.
std::string FormatSize(std::uint64_t bytes, std::string_view decimalSeparator = ".",
                       std::string_view thousandsSeparator = "");

// A part of a whole as a percentage with one decimal: 0.1234 is "12.3%".
// Halves round away from zero; a fraction outside 0..1 is clamped to it.
std::string FormatShare(double fraction, std::string_view decimalSeparator = ".");

inline std::size_t DigitCount(std::uint64_t value)
{
    std::size_t digits = 1;
    for (; value >= 10; value /= 10)
        ++digits;
    return digits;
}

// "000" to "999".
inline constexpr auto FigureDigitTriples = [] {
    std::array<char, 3000> t{};
    for (int i = 0; i < 1000; ++i) {
        t[3 * i] = static_cast<char>('0' + i / 100);
        t[3 * i + 1] = static_cast<char>('0' + i / 10 % 10);
        t[3 * i + 2] = static_cast<char>('0' + i % 10);
    }
    return t;
}();

// The same digits written so that they end at `end`, for text laid out in
// place: they take DigitCount(value) bytes and a separator before each
// further group of three. Returns where they start.
// Three digits at a time from the last, in place, and inline: the report
// writes a figure per cell (bench/README.md, "Choices measured in the code").
inline char* WriteFigureBefore(char* end, std::uint64_t value, std::string_view thousandsSeparator)
{
    while (value >= 1000) {
        const std::uint64_t rest = value % 1000;
        value /= 1000;
        end -= 3;
        std::memcpy(end, &FigureDigitTriples[3 * rest], 3);
        if (thousandsSeparator.size() == 1) {
            *--end = thousandsSeparator[0];
        } else if (!thousandsSeparator.empty()) {
            end -= thousandsSeparator.size();
            std::memcpy(end, thousandsSeparator.data(), thousandsSeparator.size());
        }
    }
    if (value >= 100) {
        end -= 3;
        std::memcpy(end, &FigureDigitTriples[3 * value], 3);
    } else if (value >= 10) {
        end -= 2;
        std::memcpy(end, &FigureDigitTriples[3 * value + 1], 2);
    } else {
        *--end = static_cast<char>('0' + value);
    }
    return end;
}

}  // namespace kelvast
