#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/Details.h"
#include "analysis/NodeStore.h"
#include "analysis/ScanMatch.h"

namespace kelvast {

// The column that a comparison with a saved scan adds at the end of the list.
inline constexpr std::string_view ChangeCaption = "Change";
inline constexpr int ChangeWidth = 100;
// What the changes are since, in the tooltips.
inline constexpr std::string_view SinceSavedScan = "saved scan";
inline constexpr std::string_view SinceFollowingBegan = "following began";

// The older scan the window compares the shown tree with, and the file it
// came from (empty for the tree as it was when following began). Entries are matched by name from the roots down by the rule
// of `kelvast --compare` (ScanMatch.h); nothing refers to the shown tree's
// ids, so the comparison holds whatever becomes of them between fills.
class TScanComparison {
public:
    TScanComparison(std::unique_ptr<TNodeStore> older, std::string file);
    // The shown tree as it was when following began, copied into `older`.
    explicit TScanComparison(std::unique_ptr<TNodeStore> older);

    const TNodeStore& Older() const { return *older_; }
    const std::string& File() const { return file_; }
    std::string_view Since() const { return file_.empty() ? SinceFollowingBegan : SinceSavedScan; }

    // The saved scan's entry for `node` of `newer`, NoNode where it has none.
    // The roots match whatever their names; below them, a walk down the path
    // (MatchingChild at each step).
    NodeId Counterpart(const TNodeStore& newer, NodeId node) const;

    // The change of `node` of `newer`, found through Counterpart. A new entry
    // (one the saved scan does not have) changed by all its Bytes.
    TChangeRow ChangeOf(const TNodeStore& newer, NodeId node) const;

    // The change of each of `rows` (as DetailRows made them, in any order),
    // by TDetailRow::Index, the children matched by a TChildMatcher.
    std::vector<TChangeRow> Changes(const TNodeStore& newer, const std::vector<TDetailRow>& rows) const;

private:
    std::unique_ptr<TNodeStore> older_;  // owned here, freed with the comparison
    std::string file_;
};

// The cell: "+1,234", "-5,678", "0"; with `units`, "+1.21 KiB"; a new entry
// "new +1,234", or "new" when it holds no bytes.
std::string ChangeText(const TChangeRow& change, bool units, std::string_view thousands, std::string_view decimal);

// The line the row's tooltip gets: "Change since saved scan: +1,234 bytes",
// "New since saved scan: 1,234 bytes"; `since` names what came before.
std::string ChangeTip(const TChangeRow& change, std::string_view thousands, std::string_view since = SinceSavedScan);

}  // namespace kelvast
