/*
 * Matches entry names against a query and searches a node tree with it. TNameMatcher uses one of
 * three ways: words that must all occur in the name, a shell pattern whose literal runs are
 * checked before the full match, or a regular expression compiled once. Without case sensitivity,
 * words and shell patterns fold both the pattern and each name with FoldCapitals, while regular
 * expressions use the library's own flag. TFindFilter adds limits on entry kind, size and time.
 * TFindSearch walks the tree in pre-order in resumable steps, and TopFiles keeps the files of
 * highest rank.
 */
#include "analysis/Find.h"

#ifdef _WIN32
#include <regex>

#include "analysis/ShellPattern.h"
#else
#include <fnmatch.h>
#include <regex.h>
#endif

#include <algorithm>
#include <cstring>
#include <optional>
#include <tuple>

#include "analysis/TreeWalk.h"

namespace kelvast {

namespace {

bool isShellPattern(std::string_view pattern)
{
    return pattern.find_first_of("*?[") != std::string_view::npos;
}

// The runs between '*' and '?' up to the first '[' or '\\', after which
// telling plain characters from the rest takes fnmatch's own parsing.
std::vector<std::string> shellLiterals(std::string_view pattern)
{
    // Every name the pattern matches contains each of these runs, so Matches can reject a name
    // lacking one before the full match. For "a?b*c[0-9]" the text before '[' is "a?b*c", and the
    // runs are "a", "b" and "c".
    pattern = pattern.substr(0, pattern.find_first_of("[\\"));
    std::vector<std::string> literals;
    std::size_t i = 0;
    while ((i = pattern.find_first_not_of("*?", i)) != std::string_view::npos) {
        const std::size_t end = std::min(pattern.find_first_of("*?", i), pattern.size());
        literals.emplace_back(pattern.substr(i, end - i));
        i = end;
    }
    return literals;
}

std::vector<std::string> splitWords(std::string_view pattern)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    constexpr std::string_view space = " \t\n\r\f\v";
    while ((i = pattern.find_first_not_of(space, i)) != std::string_view::npos) {
        const std::size_t end = std::min(pattern.find_first_of(space, i), pattern.size());
        words.emplace_back(pattern.substr(i, end - i));
        i = end;
    }
    return words;
}

// The small letter of a capital whose UTF-8 encoding is as long as its own;
// any other code point as it is.
char32_t smallLetter(char32_t c)
{
    // Each case adds a fixed offset that keeps the UTF-8 length the same, which lets FoldCapitals
    // rewrite the bytes in place.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
        (c >= 0x410 && c <= 0x42F) || (c >= 0xFF21 && c <= 0xFF3A))
        return c + 0x20;
    if (c >= 0x400 && c <= 0x40F)
        return c + 0x50;
    if (c >= 0x100 && c <= 0x17F) {
        // Latin Extended-A pairs a capital with the small letter after it,
        // even first up to U+0137 and from U+014A, odd first between.
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F)
            return c;
        if (c == 0x178)
            return 0xFF;
        const bool oddFirst = (c >= 0x139 && c <= 0x148) || c >= 0x179;
        // Only the capital of a pair moves: 0x100 is even where even comes first, so it becomes
        // 0x101; 0x13A is even where odd comes first, so it is already small and stays.
        return (c % 2 == 1) == oddFirst ? c + 1 : c;
    }
    return c;
}

void putUtf8(char* at, char32_t c, std::size_t length)
{
    // Writes `length` bytes; callers pass the length of the sequence being replaced, and
    // smallLetter keeps the code at that length.
    if (length == 2) {
        at[0] = static_cast<char>(0xC0 | (c >> 6));
        at[1] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        at[0] = static_cast<char>(0xE0 | (c >> 12));
        at[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        at[2] = static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool contains(std::string_view text, std::string_view part)
{
#ifdef _WIN32
    return text.find(part) != std::string_view::npos;
#else
    return ::memmem(text.data(), text.size(), part.data(), part.size()) != nullptr;
#endif
}

}  // namespace

#ifdef _WIN32
struct TNameMatcher::TRegularExpression {
    TRegularExpression(const std::string& expression, bool caseSensitive)
    try : compiled(expression, caseSensitive ? std::regex::ECMAScript : std::regex::ECMAScript | std::regex::icase) {
    } catch (const std::regex_error& error) {
        // Compile errors from either library reach the caller as TPatternError.
        throw TPatternError(error.what());
    }
    bool Matches(std::string_view name) const { return std::regex_search(name.begin(), name.end(), compiled); }

    std::regex compiled;
};
#else
struct TNameMatcher::TRegularExpression {
    TRegularExpression(const std::string& expression, bool caseSensitive)
    {
        const int flags = REG_EXTENDED | REG_NOSUB | (caseSensitive ? 0 : REG_ICASE);
        if (const int error = ::regcomp(&compiled, expression.c_str(), flags); error != 0) {
            char message[256];
            ::regerror(error, &compiled, message, sizeof message);
            throw TPatternError(message);
        }
    }
    ~TRegularExpression() { ::regfree(&compiled); }
    // Copying is deleted because two copies would each regfree the same compiled expression.
    TRegularExpression(const TRegularExpression&) = delete;
    TRegularExpression& operator=(const TRegularExpression&) = delete;
    // `nameZ` is the name, NUL-terminated.
    bool Matches(const std::string& nameZ) const { return ::regexec(&compiled, nameZ.c_str(), 0, nullptr, 0) == 0; }

    regex_t compiled;
};
#endif

void FoldCapitals(std::string& text)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    // Rewrites in place and never changes the byte count, so `i` stays valid. C3 89 decodes to
    // 0xC9 and is written back as 0xE9, bytes C3 A9; EF BC A1 decodes to 0xFF21 and becomes
    // 0xFF41, bytes EF BD 81.
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = byte(i);
        if (c < 0x80) {
            if (c >= 'A' && c <= 'Z')
                text[i] = static_cast<char>(c + 0x20);
            ++i;
            continue;
        }
        // Two-byte sequences (C3..D3 lead the folded letters) and EF BC xx
        // (fullwidth A-Z); anything else, valid or not, is passed by.
        if (c >= 0xC2 && c <= 0xDF && i + 1 < text.size() && (byte(i + 1) & 0xC0) == 0x80) {
            const char32_t code = (char32_t{c} & 0x1F) << 6 | (byte(i + 1) & 0x3F);
            if (const char32_t small = smallLetter(code); small != code)
                putUtf8(&text[i], small, 2);
            i += 2;
        } else if (c == 0xEF && i + 2 < text.size() && byte(i + 1) == 0xBC && byte(i + 2) >= 0xA1 &&
                   byte(i + 2) <= 0xBA) {
            putUtf8(&text[i], smallLetter(0xFF00 | (byte(i + 2) - 0x80)), 3);
            i += 3;
        } else {
            ++i;
        }
    }
}

// The regular expression flag wins; otherwise any of '*', '?' or '[' makes a shell pattern, and
// anything else is taken as words.
TNameMatcher::TNameMatcher(std::string_view pattern, bool regularExpression, bool caseSensitive)
    : kind_(regularExpression ? Kind::RegularExpression : isShellPattern(pattern) ? Kind::ShellPattern : Kind::Words),
      caseSensitive_(caseSensitive)
{
    switch (kind_) {
    case Kind::Words:
        words_ = splitWords(pattern);
        if (!caseSensitive_)
            for (std::string& word : words_)
                FoldCapitals(word);
        break;
    case Kind::ShellPattern:
        shellPattern_ = pattern;
        // The pattern is folded once here and each name is folded in Matches, so both sides go
        // through the same FoldCapitals; the literals come from the folded pattern.
        if (!caseSensitive_)
            FoldCapitals(shellPattern_);
        shellLiterals_ = shellLiterals(shellPattern_);
        break;
    case Kind::RegularExpression:
        regex_ = std::make_unique<TRegularExpression>(std::string(pattern), caseSensitive_);
        break;
    }
}

TNameMatcher::~TNameMatcher() = default;

std::string_view TNameMatcher::fold(std::string_view name) const
{
    // The view points into folded_, which each call rewrites, so it holds only until the next call
    // on this matcher.
    folded_.assign(name);
    FoldCapitals(folded_);
    return folded_;
}

bool TNameMatcher::Matches(std::string_view name) const
{
    switch (kind_) {
    case Kind::Words: {
        // With no words, from a blank pattern, every name matches.
        const std::string_view text = caseSensitive_ ? name : fold(name);
        for (const std::string& word : words_)
            if (!contains(text, word))
                return false;
        return true;
    }
    case Kind::ShellPattern: {
        const std::string_view text = caseSensitive_ ? name : fold(name);
        for (const std::string& literal : shellLiterals_)
            if (!contains(text, literal))
                return false;
        // fnmatch needs NUL-terminated text, so the name is copied into nameZ_.
        nameZ_.assign(text);
#ifdef _WIN32
        return ShellPatternMatches(shellPattern_.c_str(), nameZ_.c_str(), false);
#else
        return ::fnmatch(shellPattern_.c_str(), nameZ_.c_str(), 0) == 0;
#endif
    }
    case Kind::RegularExpression:
#ifdef _WIN32
        return regex_->Matches(name);
#else
        nameZ_.assign(name);
        return regex_->Matches(nameZ_);
#endif
    }
    return false;
}

TFindFilter::TFindFilter(const TFindQuery& query)
    : query_(query), matcher_(query.pattern, query.regularExpression, query.caseSensitive)
{
}

bool TFindFilter::Accepts(const TNodeStore& store, NodeId id) const
{
    const bool folder = store.IsFolder(id);
    // Entry kind is checked first, then size, then times, and the name last; a minimumBytes of 0
    // sets no limit.
    if ((folder && query_.entries == TFindQuery::Entries::Files) ||
        (!folder && query_.entries == TFindQuery::Entries::Folders))
        return false;
    if (query_.minimumBytes > 0 && store.Bytes(id) < query_.minimumBytes)
        return false;
    // Both time limits are exclusive: a time equal to either limit fails, and once either limit is
    // set an unknown time fails.
    if (query_.modifiedAfter != UnknownTime || query_.modifiedBefore != UnknownTime) {
        const std::int64_t modified = store.ModifiedTime(id);
        if (modified == UnknownTime || (query_.modifiedAfter != UnknownTime && modified <= query_.modifiedAfter) ||
            (query_.modifiedBefore != UnknownTime && modified >= query_.modifiedBefore))
            return false;
    }
    return matcher_.Matches(store.Name(id));
}

TFindSearch::TFindSearch(const TNodeStore& store, NodeId top, const TFindQuery& query)
    : store_(store), filter_(query), top_(top)
{
}

// The pre-order successor within top's subtree: the first child, or else the next sibling of the
// node or of its nearest ancestor below top. NoNode starts at top's first child, so top itself is
// never visited, and the climb stops at top, so its siblings are never reached.
NodeId TFindSearch::following(NodeId node) const
{
    if (node == NoNode)
        return store_.Contains(top_) ? store_.FirstChild(top_) : NoNode;
    if (const NodeId child = store_.FirstChild(node); child != NoNode)
        return child;
    for (; node != top_; node = store_.Parent(node))
        if (const NodeId next = store_.NextSibling(node); next != NoNode)
            return next;
    return NoNode;
}

bool TFindSearch::Step(std::size_t entries, std::vector<NodeId>& found)
{
    // Visits at most `entries` nodes, going on from last_, and adds the accepted ones to `found`
    // in tree order. It returns true as soon as the walk runs out.
    for (; entries > 0; --entries) {
        const NodeId node = following(last_);
        if (node == NoNode)
            return true;
        if (filter_.Accepts(store_, node))
            found.push_back(node);
        ++visited_;
        last_ = node;
    }
    return Done();
}

std::vector<NodeId> FindEntries(const TNodeStore& store, NodeId top, const TFindQuery& query)
{
    std::vector<NodeId> found;
    TFindSearch search(store, top, query);
    while (!search.Step(SIZE_MAX, found)) {
    }
    return found;
}

std::vector<NodeId> TopFiles(const TNodeStore& store, NodeId top, std::size_t count, TFileRanking ranking)
{
    if (count == 0 || !store.Contains(top))
        return {};
    // (rank, place in tree order, id), the higher rank first.
    using Candidate = std::tuple<std::uint64_t, std::size_t, NodeId>;
    // Higher rank first; equal ranks go by place, so the earlier file in tree order wins.
    auto ranksBefore = [](const Candidate& a, const Candidate& b) {
        return std::get<0>(a) != std::get<0>(b) ? std::get<0>(a) > std::get<0>(b) : std::get<1>(a) < std::get<1>(b);
    };
    // Times as unsigned numbers in the same order: the sign bit flipped.
    constexpr std::uint64_t signBit = std::uint64_t{1} << 63;
    // Candidates gather up to twice `count`, then the best `count` are kept
    // and the last of them is the bar a file must pass: a constant cost per
    // file even when each one beats all before it (a heap's log(count)
    // was twice the time where times rise in tree order).
    const std::size_t gathered = count > SIZE_MAX / 2 ? SIZE_MAX : 2 * count;
    std::vector<Candidate> kept;
    kept.reserve(std::min(gathered, store.Count()));
    auto keepBest = [&] {
        // nth_element moves the best `count` to the front with the worst of them at count - 1, and
        // erasing the rest leaves that one last as the bar. With count 2 and Bytes 5, 9, 1, 7, the
        // rows 9 and 7 stay and 7 is the bar: a later 6 is dropped and a later 8 enters.
        const auto last = kept.begin() + static_cast<std::ptrdiff_t>(count);
        std::nth_element(kept.begin(), last - 1, kept.end(), ranksBefore);
        kept.erase(last, kept.end());
    };
    std::optional<Candidate> bar;
    std::size_t place = 0;
    WalkSubtreeDepthFirst(
        store, top,
        [&](NodeId node) {
            // Folders and top itself return true and are not ranked, so top never counts, even
            // when it is a file.
            if (node == top || store.IsFolder(node))
                return true;
            std::uint64_t rank = 0;
            if (ranking == TFileRanking::Largest) {
                rank = store.Bytes(node);
            } else {
                const std::int64_t modified = store.ModifiedTime(node);
                if (modified == UnknownTime)
                    return false;
                // Flipping the sign bit orders times as unsigned numbers: -1 becomes 0x7FFF...FFFF
                // and 0 becomes 0x8000...0000. Oldest takes the complement, so earlier times rank
                // higher.
                rank = static_cast<std::uint64_t>(modified) ^ signBit;
                if (ranking == TFileRanking::Oldest)
                    rank = ~rank;
            }
            const Candidate candidate{rank, place++, node};
            // A candidate with the bar's rank comes later in tree order, so it ranks after the bar
            // and is dropped.
            if (bar && !ranksBefore(candidate, *bar))
                return false;
            kept.push_back(candidate);
            if (kept.size() == gathered) {
                keepBest();
                bar = kept.back();
            }
            return false;
        },
        [] {}, [](NodeId) {});
    // More than `count` can still be kept at the end of the walk, fewer than gathered, so they are
    // trimmed before the final sort.
    if (kept.size() > count)
        keepBest();
    std::sort(kept.begin(), kept.end(), ranksBefore);
    std::vector<NodeId> first;
    first.reserve(kept.size());
    for (const Candidate& candidate : kept)
        first.push_back(std::get<2>(candidate));
    return first;
}

}  // namespace kelvast
