/*
 * Finds the older scan's entries for the shown tree's by names and words their changes.
 * Counterpart walks down from the roots one name at a time; Changes finds the shown node's
 * counterpart once and then matches each of its children by name with a single TChildMatcher.
 */
#include "mainform/ScanComparison.h"

#include "analysis/FigureFormat.h"

namespace kelvast {

TScanComparison::TScanComparison(std::unique_ptr<TNodeStore> older, std::string file)
    : older_(std::move(older)), file_(std::move(file))
{
}

TScanComparison::TScanComparison(std::unique_ptr<TNodeStore> older) : older_(std::move(older)) {}

NodeId TScanComparison::Counterpart(const TNodeStore& newer, NodeId node) const
{
    if (!newer.Contains(node))
        return NoNode;
    // The root is left out because the roots match whatever their names.
    std::vector<NodeId> path;  // from `node` up, the root left out
    for (NodeId n = node; newer.Parent(n) != NoNode; n = newer.Parent(n))
        path.push_back(n);
    // The newer root maps to the older store's first top-level node.
    NodeId then = older_->FirstTopLevel();
    // The walk stops at the first level with no match, so a node below a missing one gets NoNode.
    for (auto n = path.rbegin(); n != path.rend() && then != NoNode; ++n)
        then = MatchingChild(*older_, then, newer, *n);
    return then;
}

TChangeRow TScanComparison::ChangeOf(const TNodeStore& newer, NodeId node) const
{
    return ChangeRow(*older_, Counterpart(newer, node), newer, node);
}

std::vector<TChangeRow> TScanComparison::Changes(const TNodeStore& newer, const std::vector<TDetailRow>& rows) const
{
    std::vector<const TDetailRow*> inTreeOrder(rows.size(), nullptr);
    // Each row is placed by its Index; a row whose Index is not below the count is left out.
    for (const TDetailRow& row : rows)
        if (row.Index < inTreeOrder.size())
            inTreeOrder[row.Index] = &row;
    std::vector<TChangeRow> changes(rows.size());
    // Without a row of Index 0 there is no shown node to match from, and every change stays as
    // default-constructed.
    if (rows.empty() || !inTreeOrder[0])
        return changes;
    const NodeId shown = Counterpart(newer, inTreeOrder[0]->Node);
    TChildMatcher matcher(*older_, shown);
    for (std::size_t i = 0; i < inTreeOrder.size(); ++i) {
        const TDetailRow* row = inTreeOrder[i];
        if (!row)
            continue;
        // Row 0 is the shown node; every other row is taken as a child of it and matched by name
        // under its counterpart.
        const NodeId then = i == 0 ? shown : matcher.Match(newer.Name(row->Node));
        // Without a counterpart the old bytes count as 0, so the change is all of the row's Bytes.
        changes[i] = {then, row->Node, then == NoNode ? 0 : older_->Bytes(then), row->Figures.Bytes};
    }
    return changes;
}

std::string ChangeText(const TChangeRow& change, bool units, std::string_view thousands, std::string_view decimal)
{
    // A new entry holding no bytes reads "new" alone.
    if (!change.Added())
        return FormatChange(change, thousands, units, decimal);
    if (change.ChangeMagnitude() == 0)
        return "new";
    return "new " + FormatChange(change, thousands, units, decimal);
}

std::string ChangeTip(const TChangeRow& change, std::string_view thousands, std::string_view since)
{
    // A new entry's tip gives its magnitude with no sign.
    if (change.Added())
        return "New since " + std::string(since) + ": " + FormatFigure(change.ChangeMagnitude(), thousands) + " bytes";
    return "Change since " + std::string(since) + ": " + FormatChange(change, thousands) + " bytes";
}

}  // namespace kelvast
