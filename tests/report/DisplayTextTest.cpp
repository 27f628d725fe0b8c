#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "report/DisplayText.h"
#include "StoreCheck.h"

namespace kelvast {
namespace {

constexpr const char* Replacement = "\xEF\xBF\xBD";

TEST(DisplayText, InvalidBytesAndControlCharacters)
{
    struct Case {
        std::string name;
        bool valid;
        std::string shown;
    };
    const std::string r = Replacement;
    const Case cases[] = {
        {"plain", true, "plain"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true, "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\xff\xfe", false, r + r},
        {"a\xC0\xAF" "b", false, "a" + r + r + "b"},          // overlong '/'
        {"\xED\xA0\x80", false, r + r + r},                   // a surrogate
        {"\xF4\x90\x80\x80", false, r + r + r + r},           // beyond U+10FFFF
        {"cut\xE2\x82", false, "cut" + r + r},                // truncated sequence
        {"line\nbreak\ttab\x7f" "del", true, "line?break?tab?del"},
        // C1: CSI and OSC would start terminal sequences; U+00A0 on is text.
        {"csi\xC2\x9B" "2J", true, "csi?2J"},
        {"osc\xC2\x9D" "0;t\xC2\x9C", true, "osc?0;t?"},
        {"\xC2\x80\xC2\x9F\xC2\xA0\xC2\xBF", true, "??\xC2\xA0\xC2\xBF"},
        {"", true, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidUtf8(c.name), c.valid) << c.shown;
        EXPECT_EQ(DisplayName(c.name), c.shown);
    }
}

// Columns as a terminal shows them, in this process's C locale too.
TEST(DisplayText, WidthInTerminalColumns)
{
    const std::pair<std::string, std::size_t> cases[] = {
        {"", 0},
        {"plain", 5},
        {"D\xC3\xBCsseldorf", 10},
        {"\xE6\xBC\xA2\xE5\xAD\x97", 4},           // CJK, two columns each
        {"\xEF\xBC\xA1", 2},                         // fullwidth A
        {"\xF0\x9F\x98\x80", 2},                     // an emoji
        {"e\xCC\x81t\xC3\xA9", 3},                    // combining acute, then precomposed
        {"a\xE2\x80\x8B" "b", 2},                     // zero width space
        {"1\xE2\x80\xAF" "234", 5},                   // narrow no-break space
        {"bad" + std::string(Replacement), 4},
    };
    for (const auto& [text, width] : cases)
        EXPECT_EQ(DisplayWidth(text), width) << test::Printable(text);
}

TEST(DisplayText, FitOnOneLineGivesUpTheMiddleFirst)
{
    struct Case {
        std::string head, middle, tail;
        std::size_t width;
        std::string line;
    };
    const std::string e = "e\xCC\x81", cjk = "\xE6\xBC\xA2\xE5\xAD\x97", dots = "\xE2\x80\xA6";
    const std::string counts = " (1000 / 2000)...";
    const Case cases[] = {
        {"Analyzing folder ", "/a/b", counts, 80, "Analyzing folder /a/b" + counts},
        {"H ", "abcdefghij", " T", 14, "H abcdefghij T"},  // just fits
        {"H ", "abcdefghij", " T", 13, "H abcd" + dots + "ghij T"},
        {"H ", "abcdefghij", " T", 10, "H abc" + dots + "ij T"},
        {"H ", "abcdefghij", " T", 5, "H " + dots + " T"},
        // Wide characters are kept or dropped whole.
        {"", cjk + cjk + cjk, "", 7, "\xE6\xBC\xA2" + dots + cjk},
        {"", cjk + cjk + cjk, "", 6, "\xE6\xBC\xA2" + dots + "\xE5\xAD\x97"},
        {"", cjk, "", 3, dots + "\xE5\xAD\x97"},
        // A combining mark stays with its letter.
        {"", e + e + e + e + e, "", 4, e + e + dots + e},
        // The counts do not fit even without the middle: the end goes.
        {"Analyzing folder ", "/x/y", counts, 20, "Analyzing folder " + dots + " ("},
        {cjk + cjk, "x", "", 3, "\xE6\xBC\xA2"},
        {"head", "middle", "tail", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::Printable(c.head + "|" + c.middle + "|" + c.tail) + " in " + std::to_string(c.width));
        const std::string line = FitOnOneLine(c.head, c.middle, c.tail, c.width);
        EXPECT_EQ(test::Printable(line), test::Printable(c.line));
        EXPECT_LE(DisplayWidth(line), c.width);
        EXPECT_TRUE(IsValidUtf8(line));
    }
}

}  // namespace
}  // namespace kelvast
