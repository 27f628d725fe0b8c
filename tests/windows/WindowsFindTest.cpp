// Find's patterns on Windows, where shell patterns go through the program's
// own matcher and regular expressions through std::regex: the names each
// kind matches, as the Linux build matches them.

#include <gtest/gtest.h>

#include "analysis/Find.h"

namespace kelvast {
namespace {

// Shell patterns and regular expressions go through the one TNameMatcher constructor, so the same
// table can check both kinds and both case modes.
TEST(WindowsFind, PatternsMatchAsOnLinux)
{
    // A case holds a pattern, whether it is a regular expression rather than a shell pattern, its
    // case sensitivity, a name, and whether that name must match.
    struct TCase {
        const char* pattern;
        bool regularExpression;
        bool caseSensitive;
        const char* name;
        bool matches;
    };
    // Regular expressions match anywhere in the name unless anchored: "log|tmp" finds "tmp" inside
    // "build.tmp", and "\\.txt$" refuses "notes.txt.bak" only through its end anchor.
    const TCase cases[] = {
        {"*.TXT", false, false, "notes.txt", true},
        {"*.TXT", false, true, "notes.txt", false},
        {"n?tes.[tx]xt", false, true, "notes.txt", true},
        {"[!n]*", false, true, "notes.txt", false},
        {"*\xc3\xa9*", false, false, "\xc3\x89t\xc3\xa9", true},
        {"\\.txt$", true, true, "notes.txt", true},
        {"\\.txt$", true, true, "notes.txt.bak", false},
        {"^IMG_[0-9]+\\.JPG$", true, false, "img_0042.jpg", true},
        {"^IMG_[0-9]+\\.JPG$", true, true, "img_0042.jpg", false},
        {"log|tmp", true, true, "build.tmp", true},
        {"[[:digit:]]{4}", true, true, "report-2024", true},
        {"[[:digit:]]{4}", true, true, "report-24", false},
        {"(ab)+c", true, true, "xxababc", true},
        {"a\\Wb", true, false, "A-B", true},
        {"a\\Wb", true, false, "AxB", false},
        {"^a\\sb$", true, true, "a b", true},
        {"(ab)\\1", true, true, "abab", true},
        {"(ab)\\1", true, true, "abba", false},
    };
    for (const TCase& c : cases) {
        const TNameMatcher matcher(c.pattern, c.regularExpression, c.caseSensitive);
        // The streamed pattern and name tell which row failed.
        EXPECT_EQ(matcher.Matches(c.name), c.matches) << c.pattern << " / " << c.name;
    }
    // An unbalanced group or bracket is refused when the matcher is built, by throwing
    // TPatternError.
    EXPECT_THROW(TNameMatcher("a(", true, false), TPatternError);
    EXPECT_THROW(TNameMatcher("[", true, false), TPatternError);
}

}  // namespace
}  // namespace kelvast
