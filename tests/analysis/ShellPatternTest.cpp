// The wildcard matcher the Windows build uses in place of fnmatch, checked
// against glibc's fnmatch on a table of patterns and names.

#include <fnmatch.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/ShellPattern.h"

namespace kelvast {
namespace {

// Every pattern is tried on every text, with and without FNM_PATHNAME, and the result must equal
// fnmatch's, where a return of 0 means a match.
TEST(ShellPattern, MatchesAsFnmatchDoes)
{
    // The patterns are edge cases: an unclosed '[', a reversed range, ']' first in a set, negation
    // by both '!' and '^', a leading '-', a trailing backslash, and '/' against '*' under
    // FNM_PATHNAME.
    const std::vector<std::string> patterns{
        "*",      "*.log",   "a*b*c", "?",        "??",        "[abc]",   "[!abc]x",  "[^a]",   "[a-c]*",
        "[]]",    "[!]]",    "[",     "a[",       "\\*",       "a\\?b",   "*/*",      "a/*/c",  "*c",
        "**x",    "a*",      "[z-a]", "x[-a]",    "\\",        "*[",      "??*.?",    "a*a*a*b"};
    const std::vector<std::string> texts{
        "",   "a",       "b",    "x",      "ab",      "abc",     "aXbYc",   "a.log",  ".log", "]",   "!x",
        "bx", "[",       "a[",   "*",      "a?b",     "aab",     "a/b",     "a/b/c",  "a/x/y/c",    "-",
        "xa", "x-",      "\\",   "ab[",    "abc.d",   "aaaab",   "aaaaa",   "c"};
    for (const std::string& pattern : patterns)
        for (const std::string& text : texts)
            for (const bool pathname : {false, true})
                EXPECT_EQ(ShellPatternMatches(pattern.c_str(), text.c_str(), pathname),
                          ::fnmatch(pattern.c_str(), text.c_str(), pathname ? FNM_PATHNAME : 0) == 0)
                    << "pattern '" << pattern << "', text '" << text << "'" << (pathname ? ", FNM_PATHNAME" : "");
}

// Here '?' and ranges must match one whole UTF-8 sequence rather than single bytes.
TEST(ShellPattern, AUtf8SequenceIsOneCharacter)
{
    EXPECT_TRUE(ShellPatternMatches("?", "\xC3\xBC", false));
    EXPECT_TRUE(ShellPatternMatches("a?c", "a\xE6\x97\xA5" "c", false));
    EXPECT_TRUE(ShellPatternMatches("[\xC3\xA0-\xC3\xBF]", "\xC3\xBC", false));
    // The text is one sequence, so it is one character, and two '?' find nothing to match the
    // second one.
    EXPECT_FALSE(ShellPatternMatches("??", "\xC3\xBC", false));
}

}  // namespace
}  // namespace kelvast
