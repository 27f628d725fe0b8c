// Exclusion patterns: names looked up, endings compared and the rest
// matched must decide as fnmatch decides over every pattern in turn.

#include <fnmatch.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/Exclusions.h"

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
