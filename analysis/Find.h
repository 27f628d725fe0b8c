#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/NodeStore.h"

namespace kelvast {

// A pattern that cannot be used: a regular expression that does not compile.
class TPatternError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How a name is matched:
// - words (the default): each word of the pattern, split at white space,
//   occurs somewhere in the name, in any order;
// - a shell pattern, when the pattern holds '*', '?' or '[': fnmatch on the
//   whole name, as `find -name` matches;
// - a regular expression (POSIX extended), when asked: it may match any
//   part of the name; '^' and '$' anchor it. Where the C library has no
//   regcomp (Windows), std::regex's ECMAScript grammar over bytes, which
//   knows the GNU escapes \w \W \s \S \b \B that users write, and
//   POSIX classes as [[:digit:]].
// Names are raw bytes. Without case sensitivity, words and shell patterns
// fold ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic capitals (and
// fullwidth A-Z) in valid UTF-8 to small letters; a regular expression
// ignores case as the C library's locale does (REG_ICASE).
class TNameMatcher {
public:
    enum class Kind { Words, ShellPattern, RegularExpression };
    // Throws TPatternError for a regular expression that does not compile.
    TNameMatcher(std::string_view pattern, bool regularExpression, bool caseSensitive);
    ~TNameMatcher();
    TNameMatcher(const TNameMatcher&) = delete;
    TNameMatcher& operator=(const TNameMatcher&) = delete;

    Kind PatternKind() const { return kind_; }
    // True for every name when the pattern is words and holds none.
    bool Matches(std::string_view name) const;

private:
    // `name` with its capitals folded, in folded_.
    std::string_view fold(std::string_view name) const;

    Kind kind_;
    bool caseSensitive_;
    std::vector<std::string> words_;
    std::string shellPattern_;
    // Runs of the shell pattern's plain characters before any '[' or '\\',
    // each of which a matching name holds: a quick refusal of most names
    // before fnmatch, which is slow in a UTF-8 locale.
    std::vector<std::string> shellLiterals_;
    struct TRegularExpression;  // the system's compiled expression
    std::unique_ptr<TRegularExpression> regex_;
    mutable std::string folded_;
    mutable std::string nameZ_;  // a name NUL-terminated, for fnmatch and regexec
};

// Folds capitals to small letters in place where the UTF-8 encoding keeps
// its length, which holds for every letter folded (see TNameMatcher).
void FoldCapitals(std::string& text);

// What a search looks for; each limit left at its default lets every entry
// through.
struct TFindQuery {
    enum class Entries { FilesAndFolders, Files, Folders };
    std::string pattern;
    bool regularExpression = false;
    bool caseSensitive = false;
    Entries entries = Entries::FilesAndFolders;
    std::uint64_t minimumBytes = 0;
    // Seconds since the epoch: entries modified strictly after / strictly
    // before, by their own time (a folder's own, not its newest). With
    // either limit, an entry of unknown time never matches.
    std::int64_t modifiedAfter = UnknownTime;
    std::int64_t modifiedBefore = UnknownTime;
};

// A query made ready to test entries of a store.
class TFindFilter {
public:
    // Throws TPatternError as TNameMatcher does.
    explicit TFindFilter(const TFindQuery& query);
    bool Accepts(const TNodeStore& store, NodeId id) const;

private:
    TFindQuery query_;
    TNameMatcher matcher_;
};

// A search of a subtree that runs in steps, so that a window can go on
// between them: the entries below `top` (not `top` itself), depth-first in
// tree order. Between steps the store may grow, as a scan adds records: a
// step goes on from the last entry looked at, so entries that come after it
// in tree order are met, even after a step said the search was done, and
// those added before it are not. The store must not be cleared or replaced
// while the search lasts.
class TFindSearch {
public:
    TFindSearch(const TNodeStore& store, NodeId top, const TFindQuery& query);

    // Looks at up to `entries` more entries, appending those that match to
    // `found`; returns whether the search is done.
    bool Step(std::size_t entries, std::vector<NodeId>& found);
    bool Done() const { return following(last_) == NoNode; }
    // Entries looked at so far.
    std::size_t Visited() const { return visited_; }

private:
    // The entry after `node` in tree order within the subtree (the first
    // for NoNode), or NoNode.
    NodeId following(NodeId node) const;

    const TNodeStore& store_;
    TFindFilter filter_;
    NodeId top_;
    NodeId last_ = NoNode;  // the last entry looked at
    std::size_t visited_ = 0;
};

// Every entry below `top` that `query` accepts, in tree order.
std::vector<NodeId> FindEntries(const TNodeStore& store, NodeId top, const TFindQuery& query);

// What TopFiles ranks files by.
enum class TFileRanking { Largest, Newest, Oldest };

// The first `count` files below `top` by `ranking`: the largest, newest or
// oldest first (by their modification times; files of unknown time are
// neither newest nor oldest, so left out); ties in tree order. A partial
// selection in one pass over the subtree.
std::vector<NodeId> TopFiles(const TNodeStore& store, NodeId top, std::size_t count, TFileRanking ranking);

}  // namespace kelvast
