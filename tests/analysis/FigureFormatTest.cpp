/*
 * Checks the figure-writing functions against fixed tables. FormatFigure on doubles rounds halves
 * away from zero and writes the whole digits grouped by a caller-given separator below 10^18; from
 * 10^18 on it writes a mantissa with an E exponent. FormatFigure on 64-bit integers is exact to
 * the last digit. FormatSize writes three significant digits in powers of 1,024, and FormatShare
 * writes a percent with one decimal, held between 0.0% and 100.0%. The double cases run as one
 * parameterized test over three instantiated suites; the other tests loop over local case arrays.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <ostream>

#include "analysis/FigureFormat.h"

namespace kelvast {
namespace {

// Separators are passed as UTF-8 byte strings, so a multi-byte separator has to be copied whole
// between groups, as the expected strings below spell out byte by byte.
constexpr const char* NarrowNoBreakSpace = "\xE2\x80\xAF";
constexpr const char* NoBreakSpace = "\xC2\xA0";

// One row of the parameterized test: the input, the separators to put between thousands and before
// decimals, and the exact expected text.
struct FormatCase {
    double value;
    const char* thousands;
    const char* decimal;
    const char* expected;
};

// gtest finds this overload by argument-dependent lookup and uses it to name a failing parameter;
// 21 significant digits tell neighbouring doubles such as 0.5 and 0.49999999999999994 apart.
void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << std::setprecision(21) << c.value << " with '" << c.thousands << "' and '" << c.decimal << "'";
}

class FigureFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FigureFormat, Formats)
{
    const FormatCase& c = GetParam();
    EXPECT_EQ(FormatFigure(c.value, c.thousands, c.decimal), c.expected);
}

// Below 10^18 a double is written as its exact whole value, and negative zero loses its sign. The
// large rows are the doubles actually stored: 999999999999999872 is the largest double below
// 10^18, and 99999999999999984 is the largest below 10^17.
INSTANTIATE_TEST_SUITE_P(
    WholeNumbers, FigureFormat,
    ::testing::Values(FormatCase{0, ",", ".", "0"}, FormatCase{-0.0, ",", ".", "0"}, FormatCase{1, ",", ".", "1"},
                      FormatCase{999, ",", ".", "999"}, FormatCase{1000, ",", ".", "1,000"},
                      FormatCase{-1000, ",", ".", "-1,000"}, FormatCase{1234567, ",", ".", "1,234,567"},
                      FormatCase{1234567, "", ".", "1234567"},
                      FormatCase{1234567, NarrowNoBreakSpace, ".", "1\xE2\x80\xAF" "234\xE2\x80\xAF" "567"},
                      FormatCase{1234567, NoBreakSpace, ",", "1\xC2\xA0" "234\xC2\xA0" "567"},
                      FormatCase{100000, ",", ".", "100,000"}, FormatCase{12345678, "'", ".", "12'345'678"},
                      FormatCase{5368709120, ",", ".", "5,368,709,120"},
                      FormatCase{99999999999999984.0, ",", ".", "99,999,999,999,999,984"},
                      FormatCase{100000000000000000.0, ",", ".", "100,000,000,000,000,000"},
                      FormatCase{999999999999999872.0, ",", ".", "999,999,999,999,999,872"},
                      FormatCase{-999999999999999872.0, "", ".", "-999999999999999872"}));

// Halves go away from zero in both directions, while values just under a half stay down;
// 0.49999999999999994 is the largest double below 0.5. Rounding can add a digit and a group, as
// 999999.5 becomes 1,000,000. Anything that rounds to zero, including negative and subnormal
// values, prints as a bare 0. 4503599627370495.5 is 2^52 - 0.5, the largest double with a half as
// its fraction.
INSTANTIATE_TEST_SUITE_P(
    RoundingHalvesAwayFromZero, FigureFormat,
    ::testing::Values(FormatCase{0.4, ",", ".", "0"}, FormatCase{-0.4, ",", ".", "0"},
                      FormatCase{0.49999999999999994, ",", ".", "0"}, FormatCase{0.5, ",", ".", "1"},
                      FormatCase{-0.5, ",", ".", "-1"}, FormatCase{1.4999999, ",", ".", "1"},
                      FormatCase{1.5, ",", ".", "2"}, FormatCase{2.5, ",", ".", "3"},
                      FormatCase{-2.5, ",", ".", "-3"}, FormatCase{2.4999999999999996, ",", ".", "2"},
                      FormatCase{999.5, ",", ".", "1,000"}, FormatCase{999999.5, ",", ".", "1,000,000"},
                      FormatCase{-999999.5, ",", ".", "-1,000,000"},
                      FormatCase{123456789.4999, ",", ".", "123,456,789"},
                      FormatCase{123456789.5, ",", ".", "123,456,790"},
                      FormatCase{4503599627370495.5, ",", ".", "4,503,599,627,370,496"},
                      FormatCase{5e-324, ",", ".", "0"}, FormatCase{-5e-324, ",", ".", "0"},
                      FormatCase{1e-300, ",", ".", "0"}));

// From 10^18 the text is a mantissa of up to 18 significant digits, rounded on the 19th and
// stripped of trailing zeros. It is joined to E and the decimal exponent and carries no thousands
// separator. The decimal separator, which is the second separator argument, follows the first
// digit, so 1.5e18 with "." and "," gives 1,5E18.
INSTANTIATE_TEST_SUITE_P(
    ExponentFromTenToTheEighteenth, FigureFormat,
    ::testing::Values(FormatCase{1e18, ",", ".", "1E18"}, FormatCase{-1e18, ",", ".", "-1E18"},
                      FormatCase{1.5e18, ",", ".", "1.5E18"}, FormatCase{1.5e18, ".", ",", "1,5E18"},
                      FormatCase{-1.5e18, ",", ".", "-1.5E18"}, FormatCase{1.25e18, "", ".", "1.25E18"},
                      // 2^62 = 4611686018427387904: the 18th digit is a 0 and is dropped.
                      FormatCase{4611686018427387904.0, ",", ".", "4.6116860184273879E18"},
                      // 2^63 = 9223372036854775808: rounded up on the 19th digit.
                      FormatCase{9223372036854775808.0, ",", ".", "9.22337203685477581E18"},
                      // 18446744073741565952 and 36893488147459121152: a 5 in the 19th digit.
                      FormatCase{18446744073741565952.0, ",", ".", "1.8446744073741566E19"},
                      FormatCase{36893488147459121152.0, ",", ".", "3.68934881474591212E19"},
                      // The double nearest 1234567890123456789012 is 1234567890123456774144.
                      FormatCase{1234567890123456789012.0, ",", ".", "1.23456789012345677E21"},
                      FormatCase{1e21, ",", ".", "1E21"},
                      // The double nearest 10^300 is 1.0000000000000000525...E300.
                      FormatCase{1e300, ",", ".", "1.00000000000000005E300"},
                      FormatCase{DBL_MAX, ",", ".", "1.79769313486231571E308"},
                      FormatCase{2e18, NarrowNoBreakSpace, "\xE2\x80\xA4", "2E18"},
                      FormatCase{2.5e18, ",", "\xE2\x80\xA4", "2\xE2\x80\xA4" "5E18"}));

// Every whole number of a few digits against plain grouping of its digits.
TEST(FigureFormatGrouping, MatchesTheDigitsGroupedByThree)
{
    // n steps by one up to 2,000 and then by 997, which is not a multiple of ten, so the low
    // digits keep changing across the million.
    for (long long n = 0; n < 1100000; n += n < 2000 ? 1 : 997) {
        std::string digits = std::to_string(n), grouped;
        for (std::size_t i = 0; i < digits.size(); ++i) {
            // A separator goes before digit i when a multiple of three digits remains from i on,
            // so 1234567 becomes 1 234 567 and 100000 starts with a full group.
            if (i > 0 && (digits.size() - i) % 3 == 0)
                grouped += " ";
            grouped += digits[i];
        }
        // These two-argument calls leave the decimal separator at its default, which whole numbers
        // never show.
        ASSERT_EQ(FormatFigure(static_cast<double>(n), " "), grouped);
        // Negative zero prints without a sign, so n == 0 expects a bare 0.
        ASSERT_EQ(FormatFigure(-static_cast<double>(n), " "), n == 0 ? "0" : "-" + grouped);
        // The integer overload must group exactly as the double one does for these values, all of
        // which a double holds exactly.
        ASSERT_EQ(FormatFigure(static_cast<std::uint64_t>(n), " "), grouped);
    }
}

// Counts and byte totals are written to the last digit, where a double
// would round.
TEST(FigureFormatGrouping, WholeFiguresAreExact)
{
    struct Case {
        std::uint64_t value;
        const char* separator;
        const char* expected;
    };
    // 9007199254740993 is 2^53 + 1, which no double holds, and UINT64_MAX lies past 10^18, where
    // the double overload switches to an exponent, so only the integer path gives these digits.
    for (const Case c : {Case{9007199254740993u, ",", "9,007,199,254,740,993"},
                         Case{UINT64_MAX, ",", "18,446,744,073,709,551,615"},
                         Case{std::uint64_t{1} << 63, "", "9223372036854775808"},
                         Case{1234567, "\xE2\x80\xAF", "1\xE2\x80\xAF" "234\xE2\x80\xAF" "567"},
                         Case{999, ".", "999"}, Case{0, ",", "0"}})
        EXPECT_EQ(FormatFigure(c.value, c.separator), c.expected) << c.value;
}

// Sizes with units: three significant digits, powers of 1,024, a figure
// that would need a fourth digit in the next unit.
TEST(FigureFormatSize, ThreeDigitsAndAUnit)
{
    constexpr std::uint64_t KiB = 1024, MiB = KiB * 1024, GiB = MiB * 1024, TiB = GiB * 1024, PiB = TiB * 1024;
    struct Case {
        std::uint64_t bytes;
        const char* decimal;
        const char* expected;
    };
    // Counts below 1,000 stay in bytes with no decimals. From 1,000 the value moves to the next
    // unit and is rounded to three significant digits, which can leave a leading 0 before the
    // decimal separator. PiB is the last unit, so figures past 999 there keep all their digits.
    for (const Case c : {Case{0, ".", "0 B"}, Case{1, ".", "1 B"}, Case{999, ".", "999 B"},
                         // 1000 bytes would take four digits: 0.977 KiB.
                         Case{1000, ".", "0.977 KiB"}, Case{1023, ".", "0.999 KiB"}, Case{1024, ".", "1.00 KiB"},
                         Case{1536, ".", "1.50 KiB"}, Case{1536, ",", "1,50 KiB"},
                         // 1.125 KiB is a half: away from zero.
                         Case{1152, ".", "1.13 KiB"}, Case{1034, ".", "1.01 KiB"},
                         // 9.995 KiB and more roll over to 10.0, 99.95 to 100, 999.5 to 0.977 MiB.
                         Case{10234, ".", "9.99 KiB"}, Case{10235, ".", "10.0 KiB"},
                         Case{102348, ".", "99.9 KiB"}, Case{102349, ".", "100 KiB"},
                         Case{1000000, ".", "977 KiB"}, Case{1023487, ".", "999 KiB"},
                         Case{1023488, ".", "0.976 MiB"},
                         // 1023.9 KiB
                         Case{1048474, ".", "1.00 MiB"}, Case{MiB - 1, ".", "1.00 MiB"}, Case{MiB, ".", "1.00 MiB"},
                         Case{5 * GiB + GiB / 4, ".", "5.25 GiB"}, Case{705392397097, ".", "657 GiB"},
                         Case{TiB, ".", "1.00 TiB"}, Case{TiB - 1, ".", "1.00 TiB"},
                         Case{999 * PiB, ".", "999 PiB"}, Case{1000 * PiB, ".", "1000 PiB"},
                         Case{UINT64_MAX, ".", "16384 PiB"}})
        EXPECT_EQ(FormatSize(c.bytes, c.decimal), c.expected) << c.bytes;
    // The optional third argument groups the whole part: UINT64_MAX over PiB rounds to 16384,
    // written 16,384.
    EXPECT_EQ(FormatSize(UINT64_MAX, ".", ","), "16,384 PiB");
}

TEST(FigureFormatShare, PercentWithOneDecimal)
{
    struct Case {
        double fraction;
        const char* decimal;
        const char* expected;
    };
    // The fraction times 100 is rounded to one decimal, so 0.00051 gives 0.051 and rounds to 0.1%,
    // and 0.99951 rounds up to 100.0%. A negative fraction or NaN gives 0.0%, and any fraction
    // above 1 gives 100.0%.
    for (const Case c : {Case{0, ".", "0.0%"}, Case{1, ".", "100.0%"}, Case{0.5, ",", "50,0%"},
                         Case{0.1234, ".", "12.3%"}, Case{0.12345, ".", "12.3%"}, Case{0.00051, ".", "0.1%"},
                         Case{0.00049, ".", "0.0%"}, Case{0.99951, ".", "100.0%"}, Case{0.9994, ".", "99.9%"},
                         Case{-0.5, ".", "0.0%"}, Case{2, ".", "100.0%"}, Case{NAN, ".", "0.0%"}})
        EXPECT_EQ(FormatShare(c.fraction, c.decimal), c.expected) << c.fraction;
}

}  // namespace
}  // namespace kelvast
