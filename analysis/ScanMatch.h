#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/NodeStore.h"

namespace kelvast {

// Two scans of one tree, an older and a newer, matched entry by entry by
// name from the roots down; the roots match whatever their names. Among
// siblings, the k-th named N in one scan is the k-th named N in the other,
// so each entry matches at most one and a scan matched with itself matches
// every entry with itself, even where a folder holds two entries of one
// name (as exports of names that are not UTF-8 may).

// One entry of the two scans: its record in each (NoNode where it is not
// there) and its Bytes in each.
struct TChangeRow {
    NodeId Then = NoNode;
    NodeId Now = NoNode;
    std::uint64_t BytesThen = 0;
    std::uint64_t BytesNow = 0;
    bool Added() const { return Then == NoNode; }
    bool Removed() const { return Now == NoNode; }
    // Bytes now minus Bytes then as a sign and a magnitude: the difference
    // of two 64-bit figures needs 65 bits, and is kept exact.
    bool Shrank() const { return BytesNow < BytesThen; }
    std::uint64_t ChangeMagnitude() const { return Shrank() ? BytesThen - BytesNow : BytesNow - BytesThen; }
};

// The row of `then` in `older` and `now` in `newer`, either of which may be NoNode.
TChangeRow ChangeRow(const TNodeStore& older, NodeId then, const TNodeStore& newer, NodeId now);

// As the figure columns sort: -1 when `a` goes first, the largest gain
// first and the largest loss last; 0 for equal changes.
int CompareChanges(const TChangeRow& a, const TChangeRow& b);

// The change as text, its sign first unless it is 0: "+1,234", "-5,678",
// "0"; with `units`, "+1.21 KiB" (FormatSize).
std::string FormatChange(const TChangeRow& row, std::string_view thousandsSeparator, bool units = false,
                         std::string_view decimalSeparator = ".");

// Matches the children of a newer folder, taken in their order, with those
// of the older folder `then`. Two scans of one file system list a folder in
// the same order, so the children are first taken side by side; from the
// first name out of step on, the older ones left are hashed by name, once:
// a folder of many entries costs linear time either way.
class TChildMatcher {
public:
    // `then` may be NoNode: nothing matches.
    TChildMatcher(const TNodeStore& older, NodeId then);

    // The counterpart in the older scan of the newer folder's next child,
    // named `name`, or NoNode. Called once for each child, in order.
    NodeId Match(std::string_view name);

    // The older children that matched none, in their order.
    std::vector<NodeId> Unmatched() const;

private:
    void hashTheRest();

    static constexpr std::uint32_t None = UINT32_MAX;

    const TNodeStore& older_;
    NodeId alongside_;  // in step: the older child the next name should have
    bool hashed_ = false;
    // Once hashed: the older children from the first out of step on, in
    // order; for each, the next of its name and whether it matched; and
    // for each name, the first of them not matched yet.
    std::vector<NodeId> rest_;
    std::vector<std::uint32_t> nextOfName_;
    std::vector<bool> matched_;
    std::unordered_map<std::string_view, std::uint32_t> firstUnmatched_;
};

// The counterpart in `older` of `now`, a child of a newer folder whose
// counterpart is `then` (NoNode: none), by the same rule, for one child.
NodeId MatchingChild(const TNodeStore& older, NodeId then, const TNodeStore& newer, NodeId now);

// The children of `then` (in `older`) and `now` (in `newer`), either of
// which may be NoNode, matched: each newer child in its order, then the
// older children that matched none, in theirs.
std::vector<TChangeRow> MatchChildren(const TNodeStore& older, NodeId then, const TNodeStore& newer, NodeId now);

}  // namespace kelvast
