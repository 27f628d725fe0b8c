#pragma once

#include <cstddef>
#include <cstdint>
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

std::size_t DigitCount(std::uint64_t value);
// The same digits written so that they end at `end`, for text laid out in
// place: they take DigitCount(value) bytes and a separator before each
// further group of three. Returns where they start.
char* WriteFigureBefore(char* end, std::uint64_t value, std::string_view thousandsSeparator);

}  // namespace kelvast
