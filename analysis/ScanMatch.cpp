/*
 * Builds the rows that compare an older and a newer scan of one tree. MatchChildren walks a newer
 * folder's children in order and asks a TChildMatcher for each one's older counterpart. It then
 * adds the older children left unmatched as removed rows. ChangeRow reads Bytes from each store,
 * with 0 for a missing side, and CompareChanges and FormatChange order and print rows by sign and
 * magnitude. MatchingChild applies the same k-th-of-a-name rule to a single child, without a
 * matcher.
 */
#include "analysis/ScanMatch.h"

#include "analysis/FigureFormat.h"

namespace kelvast {

TChangeRow ChangeRow(const TNodeStore& older, NodeId then, const TNodeStore& newer, NodeId now)
{
    return {then, now, then == NoNode ? 0 : older.Bytes(then), now == NoNode ? 0 : newer.Bytes(now)};
}

int CompareChanges(const TChangeRow& a, const TChangeRow& b)
{
    // Any loss sorts after any gain; a row with no change counts as a gain.
    if (a.Shrank() != b.Shrank())
        return a.Shrank() ? 1 : -1;
    const std::uint64_t ma = a.ChangeMagnitude(), mb = b.ChangeMagnitude();
    if (ma == mb)
        return 0;
    // Among gains the larger goes first, among losses the smaller.
    return (ma > mb) != a.Shrank() ? -1 : 1;
}

std::string FormatChange(const TChangeRow& row, std::string_view thousandsSeparator, bool units,
                         std::string_view decimalSeparator)
{
    const std::uint64_t magnitude = row.ChangeMagnitude();
    if (magnitude == 0)
        return "0";
    // Appended rather than prefixed: GCC 12 warns of an overlap that is not there.
    std::string text(1, row.Shrank() ? '-' : '+');
    text += units ? FormatSize(magnitude, decimalSeparator, thousandsSeparator)
                  : FormatFigure(magnitude, thousandsSeparator);
    return text;
}

TChildMatcher::TChildMatcher(const TNodeStore& older, NodeId then)
    : older_(older), alongside_(then == NoNode ? NoNode : older.FirstChild(then))
{
}

NodeId TChildMatcher::Match(std::string_view name)
{
    if (!hashed_) {
        if (alongside_ == NoNode)
            return NoNode;  // the older folder has no more children
        if (older_.Name(alongside_) == name) {
            const NodeId match = alongside_;
            alongside_ = older_.NextSibling(alongside_);
            return match;
        }
        // What went in step took as many of each name on both sides, so the
        // rest match among themselves by the same rule.
        hashTheRest();
    }
    // Each name maps to the index in rest_ of its earliest unmatched older child; taking it
    // advances the entry along nextOfName_, keeping k-th-to-k-th order.
    const auto it = firstUnmatched_.find(name);
    // A name whose older children are all taken keeps its entry, set to None.
    if (it == firstUnmatched_.end() || it->second == None)
        return NoNode;
    const std::uint32_t at = it->second;
    matched_[at] = true;
    it->second = nextOfName_[at];
    return rest_[at];
}

void TChildMatcher::hashTheRest()
{
    for (NodeId c = alongside_; c != NoNode; c = older_.NextSibling(c))
        rest_.push_back(c);
    alongside_ = NoNode;
    hashed_ = true;
    nextOfName_.assign(rest_.size(), None);
    matched_.assign(rest_.size(), false);
    firstUnmatched_.reserve(rest_.size());
    // From the last, so that each name ends up at its first.
    for (std::size_t i = rest_.size(); i-- > 0;) {
        // Names A, B, A at 0, 1, 2: i=2 maps A to 2, i=1 maps B to 1, i=0 chains 0 to 2 and maps A
        // to 0.
        const auto [it, first] = firstUnmatched_.try_emplace(older_.Name(rest_[i]), static_cast<std::uint32_t>(i));
        if (!first) {
            nextOfName_[i] = it->second;
            it->second = static_cast<std::uint32_t>(i);
        }
    }
}

std::vector<NodeId> TChildMatcher::Unmatched() const
{
    std::vector<NodeId> unmatched;
    if (!hashed_) {
        // Every child before alongside_ was matched in step, so only the tail is unmatched.
        for (NodeId c = alongside_; c != NoNode; c = older_.NextSibling(c))
            unmatched.push_back(c);
        return unmatched;
    }
    for (std::size_t i = 0; i < rest_.size(); ++i)
        if (!matched_[i])
            unmatched.push_back(rest_[i]);
    return unmatched;
}

NodeId MatchingChild(const TNodeStore& older, NodeId then, const TNodeStore& newer, NodeId now)
{
    if (then == NoNode)
        return NoNode;
    const std::string_view name = newer.Name(now);
    std::size_t earlierOfName = 0;
    // Counts the earlier siblings of `now` with its name; as the second "x", `now` gets
    // earlierOfName 1.
    for (NodeId c = newer.FirstChild(newer.Parent(now)); c != now; c = newer.NextSibling(c))
        earlierOfName += newer.Name(c) == name;
    for (NodeId c = older.FirstChild(then); c != NoNode; c = older.NextSibling(c))
        if (older.Name(c) == name && earlierOfName-- == 0)
            return c;
    return NoNode;
}

std::vector<TChangeRow> MatchChildren(const TNodeStore& older, NodeId then, const TNodeStore& newer, NodeId now)
{
    std::vector<TChangeRow> rows;
    TChildMatcher matcher(older, then);
    // With `now` NoNode, no newer child is asked for, so every older child becomes a removed row.
    if (now != NoNode)
        for (NodeId c = newer.FirstChild(now); c != NoNode; c = newer.NextSibling(c))
            rows.push_back(ChangeRow(older, matcher.Match(newer.Name(c)), newer, c));
    for (const NodeId gone : matcher.Unmatched())
        rows.push_back(ChangeRow(older, gone, newer, NoNode));
    return rows;
}

}  // namespace kelvast
