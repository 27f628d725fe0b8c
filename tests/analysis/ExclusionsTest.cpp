// Exclusion patterns, a test per rule: names looked up, endings compared
// and the rest matched must decide as fnmatch decides over every pattern in
// turn; then the exclusion files.

#include <fnmatch.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/Exclusions.h"
#include "../common/TempTree.h"

namespace kelvast {
namespace {

// Every pattern matched with fnmatch, one after the other: a name pattern
// against the name, a path pattern (its leading '/' only anchoring it)
// against the path below the analysed folder.
bool MatchedOneByOne(const std::vector<std::string>& patterns, const std::string& folder, const std::string& name)
{
    const std::string path = folder.empty() ? name : folder + "/" + name;
    for (const std::string& pattern : patterns) {
        if (pattern.find('/') == std::string::npos) {
            if (::fnmatch(pattern.c_str(), name.c_str(), 0) == 0)
                return true;
        } else if (::fnmatch(pattern.substr(pattern.find_first_not_of('/')).c_str(), path.c_str(), FNM_PATHNAME) ==
                   0) {
            return true;
        }
    }
    return false;
}

struct TDecision {
    std::string folder;  // below the analysed folder
    std::string name;
    bool excluded;
};

// Each decision of `patterns`, which must also be fnmatch's over them.
void ExpectDecisions(const std::vector<std::string>& patterns, const std::vector<TDecision>& decisions)
{
    TExclusions exclusions;
    for (const std::string& p : patterns)
        exclusions.Add(p);
    for (const TDecision& d : decisions) {
        SCOPED_TRACE("'" + d.folder + "' / '" + d.name + "'");
        EXPECT_EQ(exclusions.Excludes(d.folder, d.name.c_str()), d.excluded);
        EXPECT_EQ(MatchedOneByOne(patterns, d.folder, d.name), d.excluded);
    }
}

TEST(Exclusions, AnEmptyPatternIsRefused)
{
    TExclusions exclusions;
    EXPECT_THROW(exclusions.Add(""), std::invalid_argument);
    EXPECT_TRUE(exclusions.Empty());
    EXPECT_TRUE(exclusions.Patterns().empty());
}

// A pattern without '/' or a special character is a whole name, exactly, at
// any depth.
TEST(Exclusions, ANameMatchesThatWholeNameAtAnyDepth)
{
    ExpectDecisions({"core", "with space", "caf\xc3\xa9", "-"},
                    {{"", "core", true},
                     {"deep/down", "core", true},
                     {"x/y", "core", true},
                     {"", "core.1", false},
                     {"", "cor", false},
                     {"", "Core", false},
                     {"", "with space", true},
                     {"", "with", false},
                     {"", "caf\xc3\xa9", true},
                     {"", "cafe", false},
                     {"", "-", true}});
}

// "*" and then no special character: any name with that ending, a name of
// the ending alone and one starting with a dot included.
TEST(Exclusions, AnEndingMatchesEveryNameThatEndsSo)
{
    ExpectDecisions({"*.tmp", "*~", "*.tar.gz"},
                    {{"", "a.tmp", true},
                     {"deep/down", "b.tmp", true},
                     {"", ".tmp", true},
                     {"", "a.tmpx", false},
                     {"", "tmp", false},
                     {"", "notes~", true},
                     {"", "~", true},
                     {"", "x.tar.gz", true},
                     {"", "x.gz", false}});
}

TEST(Exclusions, AStarMatchesAnyRunOfCharacters)
{
    ExpectDecisions({"co*e"}, {{"", "coffee", true}, {"", "coe", true}, {"", "cone", true}, {"", "conf", false}});
    ExpectDecisions({"*"}, {{"", "anything", true}, {"a/b", ".hidden", true}});
}

TEST(Exclusions, AQuestionMarkMatchesOneCharacter)
{
    ExpectDecisions({"[0-9]?"}, {{"", "7a", true}, {"any", "7a", true}, {"", "77b", false}, {"", "7", false}});
    ExpectDecisions({"?"}, {{"", "o", true}, {"", "ab", false}});
    // Leading, with no other special character: still one character, no ending.
    ExpectDecisions({"?.o"}, {{"", "a.o", true}, {"", "ab.o", false}, {"", ".o", false}});
}

TEST(Exclusions, BracketsMatchOneCharacterOfTheirSet)
{
    ExpectDecisions({"*.[ch]", "[!a-z]z"},
                    {{"", "m.c", true},
                     {"", "m.h", true},
                     {"", "m.cc", false},
                     {"", "m.o", false},
                     {"", "1z", true},
                     {"", "az", false}});
}

// A backslash makes the next character plain; other characters special to
// a shell are plain anyway.
TEST(Exclusions, ABackslashEscapesTheNextCharacter)
{
    ExpectDecisions({"x\\*", "a]b", "x{y}"},
                    {{"", "x*", true}, {"", "xy", false}, {"", "a]b", true}, {"", "x{y}", true}, {"", "xy}", false}});
    ExpectDecisions({"\\ab"}, {{"", "ab", true}, {"", "xab", false}});
}

// A pattern with '/' is matched against the path below the analysed folder,
// '*' and '?' staying within one name.
TEST(Exclusions, APathPatternMatchesThePathBelowTheAnalysedFolder)
{
    ExpectDecisions({"build/*.o", "a/b/*c", "src/*/gen"},
                    {{"build", "x.o", true},
                     {"build", "x.p", false},
                     {"src/build", "x.o", false},
                     {"build/sub", "x.o", false},
                     {"", "build", false},
                     {"", "x.o", false},
                     {"a/b", "abc", true},
                     {"a/b", "c", true},
                     {"a", "b", false},
                     {"src/lib", "gen", true},
                     {"src", "gen", false},
                     {"src/a/b", "gen", false}});
}

TEST(Exclusions, ALeadingSlashOnlyAnchorsAPathPattern)
{
    ExpectDecisions({"/top", "//twice"},
                    {{"", "top", true}, {"sub", "top", false}, {"", "twice", true}, {"x", "twice", false}});
}

// Path patterns can match no entry deeper than their '/' count: a folder
// deeper than the deepest goes by the names alone.
TEST(Exclusions, PathPatternsReachAsDeepAsTheirSlashes)
{
    TExclusions exclusions;
    exclusions.Add("*.o");
    EXPECT_FALSE(exclusions.HasPathPatterns());
    EXPECT_EQ(exclusions.DeepestPathPattern(), 0u);
    exclusions.Add("a/b/c");
    exclusions.Add("d/e");
    EXPECT_TRUE(exclusions.HasPathPatterns());
    EXPECT_EQ(exclusions.DeepestPathPattern(), 2u);
    EXPECT_TRUE(exclusions.ForFolder("a/b").Excludes("c"));
    EXPECT_FALSE(exclusions.ForDeepFolder().Excludes("c"));
    EXPECT_TRUE(exclusions.ForDeepFolder().Excludes("x.o"));
}

TEST(Exclusions, PatternsAreKeptAsGivenDuplicatesToo)
{
    TExclusions exclusions;
    for (const char* p : {"dup", "/top", "*.o", "dup"})
        exclusions.Add(p);
    EXPECT_EQ(exclusions.Patterns(), (std::vector<std::string>{"dup", "/top", "*.o", "dup"}));
    EXPECT_TRUE(exclusions.Excludes("", "dup"));
}

// Copies share their patterns; adding to one leaves the other as it was.
TEST(Exclusions, AddingToACopyLeavesTheOriginal)
{
    TExclusions original;
    original.Add("kept");
    TExclusions copy = original;
    copy.Add("*.added");
    copy.Add("only/copy");
    EXPECT_EQ(original.Patterns(), std::vector<std::string>{"kept"});
    EXPECT_FALSE(original.Excludes("", "x.added"));
    EXPECT_FALSE(original.HasPathPatterns());
    EXPECT_TRUE(copy.Excludes("", "x.added"));
    EXPECT_TRUE(copy.Excludes("only", "copy"));
    EXPECT_TRUE(copy.Excludes("", "kept"));
}

// One pattern a line, a line's ending "\r" dropped, empty lines none; the
// last line needs no line end.
TEST(Exclusions, AnExclusionFileHoldsAPatternALine)
{
    test::TTempTree t;
    const std::string file = t.Path("patterns");
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs("*.o\r\n\nbuild/cache\n\r\na\rb\n  spaced \nlast", f);
    std::fclose(f);
    EXPECT_EQ(ReadExclusionFile(file), (std::vector<std::string>{"*.o", "build/cache", "a\rb", "  spaced ", "last"}));
}

// What cannot be read is refused with the file's name and the reason; a
// FIFO or a device is not read at all, as either may never end.
TEST(Exclusions, AnExclusionFileThatCannotBeReadIsRefusedWithTheReason)
{
    test::TTempTree t;
    t.Folder("folder");
    const std::string fifo = t.Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::pair<std::string, std::string>> cases{
        {t.Path("missing"), "No such file or directory"},
        {t.Path("folder"), "Is a directory"},
        {fifo, "not a regular file"},
        {"/dev/zero", "not a regular file"},
    };
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(path);
        try {
            ReadExclusionFile(path);
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "cannot read '" + path + "': " + reason);
        }
    }
}

// All the rules at once.
TEST(Exclusions, EveryKindOfPatternDecidesAsMatchingEachInTurn)
{
    const std::vector<std::string> patterns{
        // names
        "core", "node_modules", "caf\xc3\xa9", "a]b", "x{y}", "with space", "dup", "dup", "-", ".git",
        // endings
        "*.o", "*~", "*.tar.gz",
        // shell patterns
        "[0-9]?", "x\\*", "?", "*", "co*e", "[!a-z]z", "*.[ch]",
        // paths
        "build/*.o", "/top", "a/b/c", "//twice", "src/*/gen",
    };
    TExclusions all;
    for (const std::string& p : patterns)
        all.Add(p);
    // Without the catch-all "*", so that the others decide.
    std::vector<std::string> some(patterns);
    std::erase(some, "*");
    TExclusions most;
    for (const std::string& p : some)
        most.Add(p);

    struct TCase {
        std::string folder, name;
        bool excluded;  // by `most`
    };
    const std::vector<TCase> cases{
        {"", "core", true},           {"deep/down", "core", true},   {"", "core.1", false},
        {"", "cor", false},           {"", "Core", false},           {"", "node_modules", true},
        {"", "node_module", false},   {"", "caf\xc3\xa9", true},     {"", "cafe", false},
        {"", "a]b", true},            {"", "x{y}", true},            {"", "xy", false},
        {"", "with space", true},     {"", "with", false},           {"", "dup", true},
        {"", "-", true},              {"", ".git", true},            {"", "git", false},
        {"", "a.o", true},            {"", ".o", true},              {"", "o", true},  // "?" matches one letter
        {"", "a.oo", false},          {"", "notes~", true},          {"", "x.tar.gz", true},
        {"", "x.gz", false},          {"", "7a", true},              {"", "77b", false},
        {"", "x*", true},             {"", "xx", false},             {"", "coffee", true},
        {"", "cone", true},           {"", "conf", false},           {"", "1z", true},
        {"", "az", false},            {"", "m.c", true},             {"", "m.h", true},
        {"", "m.cc", false},          {"build", "x.o", true},        {"build", "x.p", false},
        {"src/build", "x.p", false},  {"", "top", true},             {"sub", "top", false},
        {"a/b", "c", true},           {"a", "cc", false},             {"", "twice", true},
        {"src/lib", "gen", true},     {"src", "gen", false},         {"src/a/b", "gen", false},
        {"", "build", false},         {"", "ab", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE("'" + c.folder + "' / '" + c.name + "'");
        EXPECT_EQ(most.Excludes(c.folder, c.name.c_str()), c.excluded);
        EXPECT_EQ(most.Excludes(c.folder, c.name.c_str()), MatchedOneByOne(some, c.folder, c.name));
        EXPECT_TRUE(all.Excludes(c.folder, c.name.c_str()));
    }
    EXPECT_EQ(most.Patterns(), some);  // as given, duplicates too
}

// A long list of names is looked up, and a name that is not on it still
// goes on to the other patterns.
TEST(Exclusions, ManyNamesAmongOtherPatterns)
{
    TExclusions exclusions;
    std::vector<std::string> patterns;
    for (int i = 0; i < 100000; ++i)
        patterns.push_back("name" + std::to_string(i));
    patterns.push_back("*.log");
    patterns.push_back("keep/*");
    for (const std::string& p : patterns)
        exclusions.Add(p);
    EXPECT_FALSE(exclusions.Empty());
    for (const std::string name : {"name0", "name99999", "name100000", "name", "x.log", "namex", "name5.log"})
        for (const std::string folder : {"", "keep", "a/b"})
            EXPECT_EQ(exclusions.Excludes(folder, name.c_str()), MatchedOneByOne(patterns, folder, name))
                << folder << " / " << name;
    EXPECT_TRUE(exclusions.Excludes("", "name4711"));
    EXPECT_FALSE(exclusions.Excludes("", "name100000"));
    EXPECT_TRUE(exclusions.Excludes("keep", "name100000"));
}

TEST(Exclusions, NamesAloneAreNotEmpty)
{
    TExclusions exclusions;
    EXPECT_TRUE(exclusions.Empty());
    exclusions.Add("core");
    EXPECT_FALSE(exclusions.Empty());
    EXPECT_FALSE(exclusions.HasPathPatterns());
    EXPECT_TRUE(exclusions.ForDeepFolder().Excludes("core"));
}

}  // namespace
}  // namespace kelvast
