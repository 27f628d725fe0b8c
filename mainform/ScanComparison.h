#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/Details.h"
#include "analysis/NodeStore.h"

namespace kelvast {

// The column that a comparison with a saved scan adds at the end of the list.
inline constexpr std::string_view ChangeCaption = "Change";
inline constexpr int ChangeWidth = 100;

// A row's Bytes now against its entry in the saved scan. A new entry (one
// the saved scan does not have) changed by all its Bytes.
struct TRowChange {
    std::int64_t Change = 0;  // saturates at the ends of the range
    bool Added = false;
};

// The older scan the window compares the shown tree with, and the file it
// came from. Entries are matched by name from the roots down, as
// `kelvast --compare` matches them; nothing refers to the shown tree's ids,
// so the comparison holds whatever becomes of them between fills.
class TScanComparison {
public:
    TScanComparison(std::unique_ptr<TNodeStore> older, std::string file);

    const TNodeStore& Older() const { return *older_; }
    const std::string& File() const { return file_; }

    // The saved scan's entry for `node` of `newer`, NoNode where it has none.
    // The roots match whatever their names; below them, a walk down the path.
    NodeId Counterpart(const TNodeStore& newer, NodeId node) const;

    // The change of `node` of `newer`, found through Counterpart.
    TRowChange ChangeOf(const TNodeStore& newer, NodeId node) const;

    // The change of each of `rows` (as DetailRows made them, in any order),
    // by TDetailRow::Index. The children are matched in step, or else
    // through one hash of names: a folder of many entries costs linear time.
    std::vector<TRowChange> Changes(const TNodeStore& newer, const std::vector<TDetailRow>& rows) const;

private:
    std::unique_ptr<TNodeStore> older_;  // owned here, freed with the comparison
    std::string file_;
};

// As the figure columns sort: -1 when `a` goes first, the largest gain first
// and the largest loss last; 0 for equal changes.
int CompareChanges(const TRowChange& a, const TRowChange& b);

// The cell: "+1,234", "-5,678", "0"; with `units`, "+1.21 KiB"; a new entry
// "new +1,234", or "new" when it holds no bytes.
std::string ChangeText(const TRowChange& change, bool units, std::string_view thousands, std::string_view decimal);

// The line the row's tooltip gets: "Change since saved scan: +1,234 bytes",
// "New since saved scan: 1,234 bytes".
std::string ChangeTip(const TRowChange& change, std::string_view thousands);

}  // namespace kelvast
