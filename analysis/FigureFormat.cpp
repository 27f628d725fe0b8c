#include "analysis/FigureFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace kelvast {

namespace {

constexpr int SignificantDigits = 18;

// The decimal digits of |value| rounded to 18 significant digits, halves away
// from zero, and the power of ten of the first digit.
struct Decimal {
    char digits[SignificantDigits];
    int exponent;
};

Decimal roundToSignificant(double magnitude)
{
    // to_chars writes the exact binary value to as many digits as asked, and
    // with a '.' whatever the locale. Forty settle the rounding unless the
    // digits after the 19th are all 0 or all 9, where only the full expansion
    // (at most 767 digits) tells.
    char buffer[800];
    auto expand = [&](int precision) {
        *std::to_chars(buffer, buffer + sizeof buffer - 1, magnitude, std::chars_format::scientific, precision).ptr =
            '\0';
    };
    expand(39);
    const char* tail = buffer + 2 + SignificantDigits;
    const std::size_t tailLength = std::strcspn(tail, "e");
    if (std::strspn(tail, "0") == tailLength || std::strspn(tail, "9") == tailLength)
        expand(770);

    Decimal d{};
    d.digits[0] = buffer[0];
    std::memcpy(d.digits + 1, buffer + 2, SignificantDigits - 1);
    d.exponent = std::atoi(std::strchr(buffer, 'e') + 1);
    if (buffer[1 + SignificantDigits] >= '5') {  // a half or more: away from zero
        int i = SignificantDigits - 1;
        while (i >= 0 && d.digits[i] == '9')
            d.digits[i--] = '0';
        if (i >= 0) {
            ++d.digits[i];
        } else {
            d.digits[0] = '1';
            ++d.exponent;
        }
    }
    return d;
}

}  // namespace

std::string FormatFigure(std::uint64_t value, std::string_view thousandsSeparator)
{
    std::string out;
    AppendFigure(out, value, thousandsSeparator);
    return out;
}

void AppendFigure(std::string& out, std::uint64_t value, std::string_view thousandsSeparator)
{
    const std::size_t digits = DigitCount(value);
    out.resize(out.size() + digits + (digits - 1) / 3 * thousandsSeparator.size());
    WriteFigureBefore(out.data() + out.size(), value, thousandsSeparator);
}

std::string FormatFigure(double value, std::string_view thousandsSeparator, std::string_view decimalSeparator)
{
    std::string out;
    AppendFigure(out, value, thousandsSeparator, decimalSeparator);
    return out;
}

void AppendFigure(std::string& out, double value, std::string_view thousandsSeparator,
                  std::string_view decimalSeparator)
{
    if (std::isnan(value)) {
        out.append("NAN");
        return;
    }
    if (std::isinf(value)) {
        out.append(value > 0 ? "INF" : "-INF");
        return;
    }
    // Whole numbers below 10^18 have at most 18 digits: nothing to round.
    if (std::fabs(value) < 1e18 && value == std::floor(value)) {
        if (value == 0) {
            out.push_back('0');
            return;
        }
        if (value < 0)
            out.push_back('-');
        AppendFigure(out, static_cast<std::uint64_t>(std::fabs(value)), thousandsSeparator);
        return;
    }

    const Decimal d = roundToSignificant(std::fabs(value));
    const std::size_t start = out.size();
    if (value < 0)
        out.push_back('-');

    if (d.exponent >= SignificantDigits) {
        out.push_back(d.digits[0]);
        int last = SignificantDigits - 1;
        while (last > 0 && d.digits[last] == '0')
            --last;
        if (last > 0) {
            out.append(decimalSeparator);
            out.append(d.digits + 1, d.digits + last + 1);
        }
        out.push_back('E');
        out.append(std::to_string(d.exponent));
        return;
    }

    // Whole part (at most 18 digits) and rounding on the first dropped digit;
    // the 18 digits are the exact value now, so a 5 there is a half or more.
    std::uint64_t whole = 0;
    bool roundUp = false;
    if (d.exponent >= 0) {
        for (int i = 0; i <= d.exponent; ++i)
            whole = whole * 10 + static_cast<std::uint64_t>(d.digits[i] - '0');
        if (d.exponent + 1 < SignificantDigits)
            roundUp = d.digits[d.exponent + 1] >= '5';
    } else {
        roundUp = d.exponent == -1 && d.digits[0] >= '5';
    }
    whole += roundUp ? 1 : 0;
    if (whole == 0) {
        out.resize(start);
        out.push_back('0');
        return;
    }
    AppendFigure(out, whole, thousandsSeparator);
}

std::string FormatSize(std::uint64_t bytes, std::string_view decimalSeparator, std::string_view thousandsSeparator)
{
    if (bytes < 1000)
        return std::to_string(bytes) + " B";
    static constexpr const char* Units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
    constexpr int LastUnit = 5;
    // Dividing by a power of two is exact; only sizes past 2^53 bytes round.
    double x = static_cast<double>(bytes);
    int unit = 0;
    for (;;) {
        // The most decimals that keep three digits: 0.977, 1.50, 97.7, 977.
        for (int decimals = 3; decimals >= 0; --decimals) {
            static constexpr double Scale[] = {1, 10, 100, 1000};
            const double n = std::floor(x * Scale[decimals] + 0.5);
            if (n >= 1000)
                continue;
            const auto digits = static_cast<std::uint64_t>(n);
            const auto scale = static_cast<std::uint64_t>(Scale[decimals]);
            std::string out = std::to_string(digits / scale);
            if (decimals > 0) {
                const std::string fraction = std::to_string(digits % scale + scale);  // leading "1" keeps the zeros
                out.append(decimalSeparator);
                out.append(fraction, 1, std::string::npos);
            }
            return out + " " + Units[unit];
        }
        if (unit == LastUnit)
            return FormatFigure(static_cast<std::uint64_t>(std::floor(x + 0.5)), thousandsSeparator) + " " +
                   Units[unit];
        x /= 1024;
        ++unit;
    }
}

std::string FormatShare(double fraction, std::string_view decimalSeparator)
{
    if (!(fraction > 0))  // NaN too
        fraction = 0;
    const auto tenths = static_cast<std::uint64_t>(std::floor(std::min(fraction, 1.0) * 1000 + 0.5));
    std::string out = std::to_string(tenths / 10);
    out.append(decimalSeparator);
    out.push_back(static_cast<char>('0' + tenths % 10));
    out.push_back('%');
    return out;
}

}  // namespace kelvast
