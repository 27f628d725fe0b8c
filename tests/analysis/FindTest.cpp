// Find and the largest files, against find(1) run on the same real tree.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "analysis/Find.h"
#include "analysis/Scan.h"
#include "QuietObserver.h"
#include "TempTree.h"

namespace kelvast {
namespace {

using test::TTempTree;

// Names a search must take as the bytes they are: capitals, spaces, a
// newline, CJK, Latin-1 bytes that are not UTF-8, brackets.
void makeOddTree(TTempTree& t)
{
    // Every file has its own size, so the largest-file ranking has no ties until more files are
    // added. Report.TXT and report.txt, and Photos and photos-2020, differ only in case. A folder
    // chain two levels deep puts paths well below the first level. The empty folder is an entry
    // with no children that only folder searches should find.
    t.File("Report.TXT", 11)
        .File("report.txt", 22)
        .File("notes.md", 33)
        .File("a b c.txt", 44)
        .File("line\nbreak.txt", 55)
        .File("caf\xe9.txt", 66)
        .File("[x].log", 77)
        .File("Photos/beach.JPG", 1500)
        .File("Photos/photo2020.jpg", 2500)
        .File("photos-2020/REPORT-final.pdf", 3500)
        .File("\xe5\x86\x99\xe7\x9c\x9f/\xe7\x8c\xab.jpg", 4500)
        .File("\xe5\x86\x99\xe7\x9c\x9f/deep/er/report.md", 5500)
        .Folder("empty folder");
}

// Wraps s in single quotes for sh and turns each quote inside into '\'' (close, escaped quote,
// reopen); every other byte, newline and non-UTF-8 bytes included, stays literal. Example: it's
// becomes 'it'\''s'.
std::string shellWord(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// What find prints for `expression` below `root` (not `root` itself), in
// the C locale, NUL-separated.
std::set<std::string> findPaths(const std::string& root, const std::string& expression)
{
    // Only the root is quoted here; the expression is pasted in as shell text, so callers quote
    // its patterns themselves. -mindepth 1 leaves out the root, as FindEntries leaves out the node
    // it starts from. LC_ALL=C makes find compare bytes and fold only ASCII case. -print0 is
    // needed because one name holds a newline.
    const std::string command = "LC_ALL=C find " + shellWord(root) + " -mindepth 1 " + expression + " -print0";
    std::set<std::string> paths;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    // EXPECT is used rather than ASSERT because ASSERT needs a void function; on failure the
    // caller then compares against an empty set.
    if (!pipe)
        return paths;
    std::string path;
    // Bytes are read one at a time; each NUL ends a path, and std::exchange moves the collected
    // bytes into the set while leaving path empty for the next one.
    for (int c; (c = std::fgetc(pipe)) != EOF;) {
        if (c == '\0')
            paths.insert(std::exchange(path, {}));
        else
            path += static_cast<char>(c);
    }
    // pclose gives find's wait status, so a bad expression or an unreadable folder shows up here
    // along with the command that ran.
    EXPECT_EQ(::pclose(pipe), 0) << command;
    return paths;
}

// A set drops order and duplicates, so comparisons made with it check which paths were found,
// never their sequence.
std::set<std::string> pathsOf(const TNodeStore& store, const std::vector<NodeId>& ids)
{
    std::set<std::string> paths;
    for (const NodeId id : ids)
        paths.insert(store.Path(id));
    return paths;
}

// A query paired with the find(1) expression that must select the same entries below the analysed
// folder.
struct TFindCase {
    TFindQuery query;
    std::string findExpression;  // the same search for find(1)
};

using Entries = TFindQuery::Entries;
const TFindCase findCases[] = {
    {{"report", false, false, Entries::FilesAndFolders, 0}, "-iname '*report*'"},
    {{"report", false, true, Entries::FilesAndFolders, 0}, "-name '*report*'"},
    {{"  REP  txt ", false, false, Entries::FilesAndFolders, 0}, "-iname '*rep*' -iname '*txt*'"},
    {{"b c", false, true, Entries::FilesAndFolders, 0}, "-name '*b*' -name '*c*'"},
    {{"*.txt", false, true, Entries::FilesAndFolders, 0}, "-name '*.txt'"},
    {{"*.TXT", false, false, Entries::FilesAndFolders, 0}, "-iname '*.TXT'"},
    {{"[pP]hoto*", false, true, Entries::FilesAndFolders, 0}, "-name '[pP]hoto*'"},
    {{"\\[x*", false, true, Entries::FilesAndFolders, 0}, "-name '\\[x*'"},
    {{"*HOTO[0-9]*", false, false, Entries::FilesAndFolders, 0}, "-iname '*HOTO[0-9]*'"},
    {{"re?ort*t?t", false, false, Entries::FilesAndFolders, 0}, "-iname 're?ort*t?t'"},
    {{"*.t\\xt", false, true, Entries::FilesAndFolders, 0}, "-name '*.t\\xt'"},
    {{"caf\xe9*", false, true, Entries::FilesAndFolders, 0}, "-name 'caf\xe9*'"},
    {{"\xe5\x86\x99\xe7\x9c\x9f", false, true, Entries::FilesAndFolders, 0}, "-name '*\xe5\x86\x99\xe7\x9c\x9f*'"},
    {{"\xe7\x8c\xab", false, false, Entries::FilesAndFolders, 0}, "-iname '*\xe7\x8c\xab*'"},
    {{"*\n*", false, true, Entries::FilesAndFolders, 0}, "-name '*\n*'"},
    {{"*", false, true, Entries::Files, 0}, "-type f"},
    {{"", false, true, Entries::Folders, 0}, "-type d"},
    {{"*", false, true, Entries::Files, 1000}, "-type f -size +999c"},
    {{"^rep[^/]*t$", true, false, Entries::FilesAndFolders, 0}, "-regextype posix-extended -iregex '.*/rep[^/]*t'"},
    {{"REPORT\\.", true, false, Entries::FilesAndFolders, 0},
     "-regextype posix-extended -iregex '.*/[^/]*REPORT\\.[^/]*'"},
    {{"^[A-Z]+\\W[A-Z]", true, false, Entries::FilesAndFolders, 0},
     "-regextype posix-extended -iregex '.*/[A-Z]+[^/[:alnum:]_][A-Z][^/]*'"},  // \W, but not '/'
    {{"o[0-9]+", true, true, Entries::FilesAndFolders, 0},
     "-regextype posix-extended -regex '.*/[^/]*o[0-9]+[^/]*'"},
    {{"(jpg|md)$", true, true, Entries::Files, 0}, "-type f -regextype posix-extended -regex '.*/[^/]*(jpg|md)'"},
    {{"e\nb", true, true, Entries::FilesAndFolders, 0}, "-regextype posix-extended -regex '.*/[^/]*e\nb[^/]*'"},
    {{"\xe9", true, true, Entries::FilesAndFolders, 0}, "-regextype posix-extended -regex '.*/[^/]*\xe9[^/]*'"},
};

// Runs FindsWhatFindFinds once for each entry of findCases.
class FindAgainstFind : public testing::TestWithParam<TFindCase> {};

TEST_P(FindAgainstFind, FindsWhatFindFinds)
{
    // Each case builds its own tree and store, so no case sees another's analysis.
    TTempTree t;
    makeOddTree(t);
    test::TQuietObserver quiet;
    TNodeStore store;
    RunAnalysis(store, t.Root(), quiet);
    const TFindCase& c = GetParam();
    const std::set<std::string> expected = findPaths(t.Root(), c.findExpression);
    // Starting at the analysed folder's node, the found paths, as a set, must equal what find
    // printed.
    EXPECT_EQ(pathsOf(store, FindEntries(store, store.FirstTopLevel(), c.query)), expected) << c.findExpression;
    // An empty expected set would let a matcher that finds nothing pass.
    EXPECT_FALSE(expected.empty()) << "a case that finds nothing tells little: " << c.findExpression;
}

INSTANTIATE_TEST_SUITE_P(Cases, FindAgainstFind, testing::ValuesIn(findCases));

TEST(Find, StepsFindTheSameAsOneRunInTreeOrderAndStayInTheSubtree)
{
    TTempTree t;
    makeOddTree(t);
    test::TQuietObserver quiet;
    TNodeStore store;
    RunAnalysis(store, t.Root(), quiet);
    // An empty pattern with no size limit matches every entry, files and folders alike.
    const TFindQuery everything{"", false, true, Entries::FilesAndFolders, 0};
    const std::vector<NodeId> whole = FindEntries(store, store.FirstTopLevel(), everything);
    EXPECT_EQ(whole.size(), store.Count() - 1);  // all but the top

    std::vector<NodeId> stepped;
    // The same query is run in steps with a budget of one. Step appends the matches it meets to
    // stepped and returns true once no entry is left to visit.
    TFindSearch search(store, store.FirstTopLevel(), everything);
    std::size_t steps = 0;
    while (!search.Step(1, stepped))
        ++steps;
    EXPECT_EQ(stepped, whole);
    EXPECT_EQ(search.Visited(), whole.size());
    // A budget of one must not let a step go past more than one entry, so n entries need at least
    // n - 1 steps that return false.
    EXPECT_GE(steps, whole.size() - 1);

    // Tree order: each entry after its parent, and a subtree is one run.
    NodeId photos = NoNode;
    // The folder with the multi-byte UTF-8 name holds a file and a chain of folders two deep, so
    // its subtree has several levels to check.
    for (const NodeId id : whole)
        if (store.Name(id) == "\xe5\x86\x99\xe7\x9c\x9f")
            photos = id;
    ASSERT_NE(photos, NoNode);
    const std::set<std::string> below = pathsOf(store, FindEntries(store, photos, everything));
    // With an empty expression, find lists every entry below the folder, and that must be what
    // FindEntries finds when started there.
    EXPECT_EQ(below, findPaths(t.Path("\xe5\x86\x99\xe7\x9c\x9f"), ""));
    const auto first = std::find(whole.begin(), whole.end(), photos);
    // The entries right after the folder in the whole search, as many as its subtree holds, must
    // be exactly that subtree: a pre-order walk where no outside entry comes between.
    EXPECT_EQ(pathsOf(store, {first + 1, first + 1 + static_cast<std::ptrdiff_t>(below.size())}), below);
}

TEST(Find, ASearchInStepsGoesOnWhileTheStoreGrows)
{
    TNodeStore store;
    // Add takes parent, name, byte count and a folder flag, and returns the new entry's id.
    const NodeId top = store.Add(NoNode, "/top", 0, true);
    const NodeId a = store.Add(top, "a", 0, true);
    store.Add(a, "match-1", 5, false);
    const TFindQuery query{"match", false, true, Entries::FilesAndFolders, 0};
    TFindSearch search(store, top, query);
    std::vector<NodeId> found;
    // The first step visits folder a, which the pattern does not match, and the search is not yet
    // at its end.
    EXPECT_FALSE(search.Step(1, found));  // a
    // True here means only that the search has reached the end of what the store holds now.
    EXPECT_TRUE(search.Step(1, found));   // match-1, the last for now
    // Added after where the search stands: met.
    const NodeId later = store.Add(top, "match-2", 7, false);
    const NodeId b = store.Add(top, "b", 0, true);
    const NodeId inB = store.Add(b, "match-3", 9, false);
    // Steps run until the search reports its end again; the three entries added meanwhile are
    // visited, including one inside a folder added after the search had finished.
    while (!search.Step(1, found)) {
    }
    // a + 1 is match-1's id, as ids follow the order of Add. Folders a and b are not found because
    // their names do not hold match.
    EXPECT_EQ(found, (std::vector<NodeId>{a + 1, later, inB}));
}

TEST(Find, CaseIsFoldedForUtf8LettersAndNotForOtherBytes)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89.txt", true},             // été, ÉTÉ
        {"\xce\xb1\xce\xb2\xce\xb3", "\xce\x91\xce\x92\xce\x93", true},     // αβγ, ΑΒΓ
        {"\xd0\xb6\xd1\x91", "\xd0\x96\xd0\x81", true},                     // жё, ЖЁ
        {"\xc5\x82\xc3\xb3" "d\xc5\xba", "\xc5\x81\xc3\x93" "D\xc5\xb9", true},  // łódź, ŁÓDŹ
        {"\xc3\xbf", "\xc5\xb8", true},                                     // ÿ, Ÿ
        {"abc", "\xef\xbc\xa1\xef\xbc\xa2\xef\xbc\xa3", false},             // fullwidth ＡＢＣ is not abc
        {"\xef\xbd\x81", "\xef\xbc\xa1", true},                             // ａ, Ａ
        {"\xc3\xb7", "\xc3\x97", false},                                    // ÷ is not ×
        {"caf\xe9", "CAF\xc9", false},                                      // Latin-1 bytes stay bytes
        {"caf\xe9", "CAF\xe9", true},
        {"*\xc3\xa9*", "\xc3\x89", true},                                   // shell patterns fold too
        {"\xe7\x8c\xab", "\xe7\x8c\xab.JPG", true},
    };
    // Each pair is checked twice, once folding case and once keeping it.
    for (const Case& c : cases) {
        // The arguments are pattern, regular-expression flag and case sensitivity; this matcher
        // folds case.
        const TNameMatcher matcher(c.pattern, false, false);
        EXPECT_EQ(matcher.Matches(c.name), c.matches) << c.pattern << " / " << c.name;
        const TNameMatcher sensitive(c.pattern, false, true);
        // With case kept, a pattern without a star matches just where the name holds it byte for
        // byte; a pattern with a star is expected to match nothing in these cases.
        EXPECT_EQ(sensitive.Matches(c.name), std::string_view(c.name).find(c.pattern) != std::string_view::npos &&
                                                 std::string_view(c.pattern).find('*') == std::string_view::npos)
            << c.pattern << " / " << c.name;
    }
}

TEST(Find, ARegularExpressionKeepsItsEscapesWhenIgnoringCase)
{
    // Folding the pattern's case must not turn \W into \w, which would match AxB; A and B still
    // match a and b.
    EXPECT_TRUE(TNameMatcher("a\\Wb", true, false).Matches("A-B"));
    EXPECT_FALSE(TNameMatcher("a\\Wb", true, false).Matches("AxB"));
    // With case kept, A does not match a, so the escape alone does not make the first match.
    EXPECT_FALSE(TNameMatcher("a\\Wb", true, true).Matches("A-B"));
}

TEST(Find, PatternKindsAndABadRegularExpression)
{
    // A space makes a words pattern; any of *, ? or [ makes a shell pattern; the
    // regular-expression flag overrides both.
    EXPECT_EQ(TNameMatcher("a b", false, false).PatternKind(), TNameMatcher::Kind::Words);
    EXPECT_EQ(TNameMatcher("a*", false, false).PatternKind(), TNameMatcher::Kind::ShellPattern);
    EXPECT_EQ(TNameMatcher("a?", false, false).PatternKind(), TNameMatcher::Kind::ShellPattern);
    EXPECT_EQ(TNameMatcher("[a]", false, false).PatternKind(), TNameMatcher::Kind::ShellPattern);
    EXPECT_EQ(TNameMatcher("a*", true, false).PatternKind(), TNameMatcher::Kind::RegularExpression);
    // An unclosed group or bracket throws TPatternError while the matcher is built, whether
    // directly or through TFindFilter.
    EXPECT_THROW(TNameMatcher("a(", true, false), TPatternError);
    EXPECT_THROW(TFindFilter(TFindQuery{"[", true, false, Entries::Files, 0}), TPatternError);
}

// The largest files against find's sizes, sorted.
TEST(LargestFiles, AreFindsLargestFilesLargestFirst)
{
    TTempTree t;
    makeOddTree(t);
    // Three more files bring the count to 15. Two of them have 2500 bytes and tie with
    // photo2020.jpg to show tie order, and one is empty yet must still be ranked.
    t.File("dup-a", 2500).File("Photos/dup-b", 2500).File("zero", 0);
    test::TQuietObserver quiet;
    TNodeStore store;
    RunAnalysis(store, t.Root(), quiet);
    // Sizes and paths as find prints them: "%s %p", NUL-separated for the newline.
    std::vector<std::pair<std::uint64_t, std::string>> expected;
    // find's implicit -a binds tighter than -o, so the appended -print0 joins -false and never
    // runs: -printf prints each file once, and folders are not printed at all.
    for (const std::string& line : findPaths(t.Root(), "-type f -printf '%s %p\\0' -o -false")) {
        // The size is all digits, so the first space separates it from a path that may hold
        // spaces.
        const std::size_t space = line.find(' ');
        expected.push_back({std::stoull(line.substr(0, space)), line.substr(space + 1)});
    }
    // std::sort is not stable, so among equal sizes the order in expected is unspecified. Ranks
    // are therefore checked by size, and each path against its own size separately.
    std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    ASSERT_EQ(expected.size(), 15u);
    // 100 is more than there are files, so TopFiles then returns all 15.
    for (const std::size_t count : {std::size_t{1}, std::size_t{4}, std::size_t{7}, std::size_t{15}, std::size_t{100}}) {
        const std::vector<NodeId> largest = TopFiles(store, store.FirstTopLevel(), count, TFileRanking::Largest);
        ASSERT_EQ(largest.size(), std::min(count, expected.size()));
        for (std::size_t i = 0; i < largest.size(); ++i) {
            EXPECT_EQ(store.Bytes(largest[i]), expected[i].first) << i;
            EXPECT_FALSE(store.IsFolder(largest[i]));
        }
        // Each path with its own size.
        for (const NodeId id : largest)
            EXPECT_NE(std::find(expected.begin(), expected.end(), std::pair{store.Bytes(id), store.Path(id)}),
                      expected.end())
                << store.Path(id);
    }
    // Equal sizes in tree order.
    auto of2500 = [&](const std::vector<NodeId>& ids) {
        // Keeps the 2500-byte entries in the order they come.
        std::vector<NodeId> equal;
        std::copy_if(ids.begin(), ids.end(), std::back_inserter(equal),
                     [&](NodeId id) { return store.Bytes(id) == 2500; });
        return equal;
    };
    // FindEntries gives tree order, so ties in TopFiles must keep that order.
    const std::vector<NodeId> inTreeOrder =
        of2500(FindEntries(store, store.FirstTopLevel(), {"", false, true, Entries::Files, 0}));
    EXPECT_EQ(inTreeOrder.size(), 3u);
    EXPECT_EQ(of2500(TopFiles(store, store.FirstTopLevel(), 100, TFileRanking::Largest)), inTreeOrder);
    // A count of zero gives an empty list.
    EXPECT_TRUE(TopFiles(store, store.FirstTopLevel(), 0, TFileRanking::Largest).empty());
}

// A tree whose entries have set modification times, a second apart or
// more, the folders' set last (adding to a folder sets its time).
constexpr std::int64_t Jan2020 = 1577836800;  // 2020-01-01 00:00:00 UTC
void makeTimedTree(TTempTree& t)
{
    // Creating the entries sets their times to now; the fixed times are set afterwards, each
    // folder after its contents.
    t.File("old.log", 10).File("new.log", 20).File("edge.log", 30).File("docs/a.txt", 40).File("docs/b.txt", 50)
        .File("docs/deep/c.txt", 60).File("same-1", 70).File("same-2", 80).Folder("empty");
    // edge.log sits exactly on Jan2020, with docs/a.txt and docs/b.txt one second on each side of
    // it, to tell an inclusive bound from a strict one. same-1 and same-2 tie, and the empty path
    // stands for the analysed folder itself.
    const std::pair<const char*, std::int64_t> times[] = {
        {"old.log", Jan2020 - 86400 * 400}, {"new.log", Jan2020 + 86400 * 30}, {"edge.log", Jan2020},
        {"docs/a.txt", Jan2020 - 1},        {"docs/b.txt", Jan2020 + 1},       {"docs/deep/c.txt", Jan2020 + 86400},
        {"same-1", Jan2020 + 500},          {"same-2", Jan2020 + 500},         {"docs/deep", Jan2020 - 86400},
        {"docs", Jan2020 + 7200},           {"empty", Jan2020 - 7200},         {"", Jan2020 + 86400 * 60}};
    for (const auto& [path, seconds] : times) {
        // Both access and modification times are set, with zero nanoseconds, so the whole seconds
        // find prints are exact.
        const timespec both[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, t.Path(path).c_str(), both, 0), 0) << path;
    }
}

// Limits in time against find's -newermt (strictly newer), on files' and
// folders' own times.
TEST(Find, TimeLimitsFindWhatNewermtFinds)
{
    TTempTree t;
    makeTimedTree(t);
    test::TQuietObserver quiet;
    TNodeStore store;
    RunAnalysis(store, t.Root(), quiet);
    // find reads @ followed by a number as seconds since the epoch.
    const auto at = [](std::int64_t seconds) { return " @" + std::to_string(seconds); };
    struct Case {
        std::int64_t after, before;
        Entries entries;
        std::string findExpression;
    };
    // As the pairs show, both limits are strict. modifiedAfter = Jan2020 matches -newermt Jan2020,
    // which leaves out edge.log at exactly Jan2020. modifiedBefore = Jan2020 + 1 matches !
    // -newermt Jan2020, which takes it in. UnknownTime sets no limit on its side.
    const Case cases[] = {
        {Jan2020, UnknownTime, Entries::FilesAndFolders, "-newermt" + at(Jan2020)},
        {UnknownTime, Jan2020, Entries::FilesAndFolders, "! -newermt" + at(Jan2020 - 1)},
        {UnknownTime, Jan2020 + 1, Entries::Files, "-type f ! -newermt" + at(Jan2020)},
        {Jan2020 - 2, Jan2020 + 86400, Entries::FilesAndFolders,
         "-newermt" + at(Jan2020 - 2) + " ! -newermt" + at(Jan2020 + 86399)},
        {Jan2020 - 86401, Jan2020 + 86400 * 59, Entries::Folders,
         "-type d -newermt" + at(Jan2020 - 86401) + " ! -newermt" + at(Jan2020 + 86400 * 59 - 1)},
    };
    for (const Case& c : cases) {
        // There is no pattern and no minimum size, so only the time limits and the kind of entry
        // choose.
        TFindQuery query{"", false, false, c.entries, 0};
        query.modifiedAfter = c.after;
        query.modifiedBefore = c.before;
        const std::set<std::string> expected = findPaths(t.Root(), c.findExpression);
        EXPECT_FALSE(expected.empty()) << c.findExpression;
        EXPECT_EQ(pathsOf(store, FindEntries(store, store.FirstTopLevel(), query)), expected) << c.findExpression;
    }
    // With a pattern too, both must hold.
    TFindQuery logs{"*.log", false, false, Entries::FilesAndFolders, 0};
    // One second before Jan2020 keeps edge.log and new.log and leaves out old.log.
    logs.modifiedAfter = Jan2020 - 1;
    EXPECT_EQ(pathsOf(store, FindEntries(store, store.FirstTopLevel(), logs)),
              findPaths(t.Root(), "-name '*.log' -newermt" + at(Jan2020 - 1)));
}

// A store with entries of unknown time, as an import without times makes.
struct TUnknownTimes {
    TNodeStore store;
    // Members are initialised in declaration order, so the store exists before the first Add and
    // top exists before the entries added to it.
    NodeId top = store.Add(NoNode, "/top", 0, true, true, false, Jan2020);
    NodeId known = store.Add(top, "known", 5, false, false, false, Jan2020 + 10);
    NodeId unknown = store.Add(top, "unknown", 7, false, false, false, UnknownTime);
    NodeId folder = store.Add(top, "folder", 0, true, true, false, UnknownTime);
};

TEST(Find, AnEntryOfUnknownTimeMatchesNoTimeLimit)
{
    TUnknownTimes u;
    // Without a time limit the unknown time does not matter; the one-byte minimum alone leaves out
    // the folders, which have zero bytes.
    const TFindQuery anyName{"", false, false, Entries::FilesAndFolders, 1};
    EXPECT_EQ(FindEntries(u.store, u.top, anyName), (std::vector<NodeId>{u.known, u.unknown}));
    // Even the widest limit on either side leaves out both the file and the folder of unknown
    // time.
    for (const auto& [after, before] : {std::pair{std::int64_t{INT64_MIN + 1}, UnknownTime},
                                       std::pair{UnknownTime, std::int64_t{INT64_MAX}}}) {
        TFindQuery query{"", false, false, Entries::FilesAndFolders, 0};
        query.modifiedAfter = after;
        query.modifiedBefore = before;
        EXPECT_EQ(FindEntries(u.store, u.top, query), (std::vector<NodeId>{u.known}));
    }
}

// Newest and oldest against find's times sorted, ties in tree order.
TEST(TopFiles, NewestAndOldestAreFindsTimesSorted)
{
    TTempTree t;
    makeTimedTree(t);
    test::TQuietObserver quiet;
    TNodeStore store;
    RunAnalysis(store, t.Root(), quiet);
    std::vector<std::pair<std::int64_t, std::string>> expected;  // oldest first
    // %T@ prints seconds with a fraction; stoll stops at the dot, and the fraction is zero because
    // the times were set in whole seconds.
    for (const std::string& line : findPaths(t.Root(), "-type f -printf '%T@ %p\\0' -o -false")) {
        const std::size_t space = line.find(' ');
        expected.push_back({std::stoll(line.substr(0, space)), line.substr(space + 1)});
    }
    // Pairs sort by time and then by path, giving oldest first.
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(expected.size(), 8u);
    for (const TFileRanking ranking : {TFileRanking::Newest, TFileRanking::Oldest}) {
        std::vector<std::pair<std::int64_t, std::string>> wanted = expected;
        // stable_sort keeps the path order among equal times when turning the list newest first.
        if (ranking == TFileRanking::Newest)
            std::stable_sort(wanted.begin(), wanted.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (const std::size_t count : {std::size_t{1}, std::size_t{3}, std::size_t{8}, std::size_t{1000}}) {
            const std::vector<NodeId> top = TopFiles(store, store.FirstTopLevel(), count, ranking);
            ASSERT_EQ(top.size(), std::min(count, wanted.size()));
            for (std::size_t i = 0; i < top.size(); ++i)
                EXPECT_EQ(store.ModifiedTime(top[i]), wanted[i].first) << i;
            for (const NodeId id : top)
                EXPECT_NE(std::find(wanted.begin(), wanted.end(), std::pair{store.ModifiedTime(id), store.Path(id)}),
                          wanted.end())
                    << store.Path(id);
        }
        // same-1 and same-2 share their time: next to each other in tree order, either way.
        auto same = [&](const std::vector<NodeId>& ids) {
            std::vector<NodeId> equal;
            std::copy_if(ids.begin(), ids.end(), std::back_inserter(equal),
                         [&](NodeId id) { return store.ModifiedTime(id) == Jan2020 + 500; });
            return equal;
        };
        const std::vector<NodeId> all = TopFiles(store, store.FirstTopLevel(), 1000, ranking);
        const std::vector<NodeId> inTreeOrder =
            same(FindEntries(store, store.FirstTopLevel(), {"", false, true, Entries::Files, 0}));
        ASSERT_EQ(inTreeOrder.size(), 2u);
        // In either ranking the tied pair keeps tree order, and the next checks require the two to
        // stand next to each other.
        EXPECT_EQ(same(all), inTreeOrder);
        const auto first = std::find(all.begin(), all.end(), inTreeOrder[0]);
        ASSERT_NE(first + 1, all.end());
        EXPECT_EQ(*(first + 1), inTreeOrder[1]);
    }
    // Only below the node asked for.
    const NodeId docs = store.FirstChild(store.FirstTopLevel());
    NodeId folder = docs;
    while (folder != NoNode && store.Name(folder) != "docs")
        folder = store.NextSibling(folder);
    ASSERT_NE(folder, NoNode);
    // The two newest below docs are deep/c.txt, one day after Jan2020, and b.txt, one second
    // after; folders are not files, and a.txt is older.
    EXPECT_EQ(pathsOf(store, TopFiles(store, folder, 2, TFileRanking::Newest)),
              (std::set<std::string>{t.Path("docs/deep/c.txt"), t.Path("docs/b.txt")}));
}

TEST(TopFiles, FilesOfUnknownTimeAreNeitherNewestNorOldest)
{
    TUnknownTimes u;
    // The unknown-time file is left out of both time rankings, while the size ranking takes it,
    // first, because its 7 bytes beat 5.
    EXPECT_EQ(TopFiles(u.store, u.top, 10, TFileRanking::Newest), std::vector<NodeId>{u.known});
    EXPECT_EQ(TopFiles(u.store, u.top, 10, TFileRanking::Oldest), std::vector<NodeId>{u.known});
    EXPECT_EQ(TopFiles(u.store, u.top, 10, TFileRanking::Largest), (std::vector<NodeId>{u.unknown, u.known}));
}

}  // namespace
}  // namespace kelvast
