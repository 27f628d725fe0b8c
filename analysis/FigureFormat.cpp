#include "FigureFormat.h"

#include <cmath>
#include <cstdio>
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
    // printf writes the exact binary value to as many digits as asked. Forty
    // settle the rounding unless the digits after the 19th are all 0 or all 9,
    // where only the full expansion (at most 767 digits) tells.
    char buffer[800];
    std::snprintf(buffer, sizeof buffer, "%.39e", magnitude);
    const char* tail = buffer + 2 + SignificantDigits;
    const std::size_t tailLength = std::strcspn(tail, "e");
    if (std::strspn(tail, "0") == tailLength || std::strspn(tail, "9") == tailLength)
        std::snprintf(buffer, sizeof buffer, "%.770e", magnitude);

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

void appendGrouped(std::string& out, const std::string& digits, std::string_view separator)
{
    const std::size_t n = digits.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out.append(separator);
        out.push_back(digits[i]);
    }
}

}  // namespace

std::string FormatFigure(double value, std::string_view thousandsSeparator, std::string_view decimalSeparator)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value > 0 ? "INF" : "-INF";
    if (value == 0)
        return "0";

    const Decimal d = roundToSignificant(std::fabs(value));
    std::string out;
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
        return out;
    }

    // Whole part and rounding on the first dropped digit; the 18 digits are
    // the exact value now, so a 5 there is a half or more.
    std::string whole;
    bool roundUp = false;
    if (d.exponent >= 0) {
        whole.assign(d.digits, d.digits + d.exponent + 1);
        if (d.exponent + 1 < SignificantDigits)
            roundUp = d.digits[d.exponent + 1] >= '5';
    } else {
        roundUp = d.exponent == -1 && d.digits[0] >= '5';
    }
    if (roundUp) {
        int i = static_cast<int>(whole.size()) - 1;
        while (i >= 0 && whole[i] == '9')
            whole[i--] = '0';
        if (i >= 0)
            ++whole[i];
        else
            whole.insert(whole.begin(), '1');
    }
    if (whole.empty() || whole.find_first_not_of('0') == std::string::npos)
        return "0";
    appendGrouped(out, whole, thousandsSeparator);
    return out;
}

}  // namespace kelvast
