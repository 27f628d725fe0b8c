#include "mainform/ScanComparison.h"

#include <unordered_map>

#include "analysis/FigureFormat.h"
#include "report/Compare.h"

namespace kelvast {

namespace {

NodeId childNamed(const TNodeStore& store, NodeId parent, std::string_view name)
{
    for (NodeId c = store.FirstChild(parent); c != NoNode; c = store.NextSibling(c))
        if (store.Name(c) == name)
            return c;
    return NoNode;
}

std::uint64_t magnitude(std::int64_t change)
{
    return change < 0 ? static_cast<std::uint64_t>(-change) : static_cast<std::uint64_t>(change);
}

std::string signedFigure(std::int64_t change, std::string_view thousands)
{
    if (change == 0)
        return "0";
    return (change > 0 ? "+" : "-") + FormatFigure(magnitude(change), thousands);
}

}  // namespace

TScanComparison::TScanComparison(std::unique_ptr<TNodeStore> older, std::string file)
    : older_(std::move(older)), file_(std::move(file))
{
}

NodeId TScanComparison::Counterpart(const TNodeStore& newer, NodeId node) const
{
    if (!newer.Contains(node))
        return NoNode;
    std::vector<NodeId> path;  // from `node` up, the root left out
    for (NodeId n = node; newer.Parent(n) != NoNode; n = newer.Parent(n))
        path.push_back(n);
    NodeId then = older_->FirstTopLevel();
    for (auto n = path.rbegin(); n != path.rend() && then != NoNode; ++n)
        then = childNamed(*older_, then, newer.Name(*n));
    return then;
}

TRowChange TScanComparison::ChangeOf(const TNodeStore& newer, NodeId node) const
{
    TChangeRow match;
    match.then = Counterpart(newer, node);
    match.now = node;
    match.bytesNow = newer.Bytes(node);
    if (match.then != NoNode)
        match.bytesThen = older_->Bytes(match.then);
    return {match.Change(), match.Added()};
}

std::vector<TRowChange> TScanComparison::Changes(const TNodeStore& newer, const std::vector<TDetailRow>& rows) const
{
    std::vector<TRowChange> changes(rows.size());
    NodeId shown = NoNode;
    for (const TDetailRow& row : rows)
        if (row.Index == 0)
            shown = Counterpart(newer, row.Node);
    std::unordered_map<std::string_view, NodeId> before;
    if (shown != NoNode) {
        before.reserve(older_->ChildCount(shown));
        // The first of equal names, as the command line's comparison takes it.
        for (NodeId c = older_->FirstChild(shown); c != NoNode; c = older_->NextSibling(c))
            before.emplace(older_->Name(c), c);
    }
    for (const TDetailRow& row : rows) {
        if (row.Index >= changes.size())
            changes.resize(row.Index + 1);
        TChangeRow match;
        match.now = row.Node;
        match.bytesNow = row.Figures.Bytes;
        if (row.Index == 0) {
            match.then = shown;
        } else if (const auto it = before.find(newer.Name(row.Node)); it != before.end()) {
            match.then = it->second;
        }
        if (match.then != NoNode)
            match.bytesThen = older_->Bytes(match.then);
        changes[row.Index] = {match.Change(), match.Added()};
    }
    return changes;
}

int CompareChanges(const TRowChange& a, const TRowChange& b)
{
    return a.Change > b.Change ? -1 : (a.Change < b.Change ? 1 : 0);
}

std::string ChangeText(const TRowChange& change, bool units, std::string_view thousands, std::string_view decimal)
{
    std::string text = change.Added ? "new" : "";
    if (change.Added && change.Change == 0)
        return text;
    if (change.Added)
        text += ' ';
    if (change.Change == 0)
        return text + "0";
    text += change.Change > 0 ? '+' : '-';
    const std::uint64_t bytes = magnitude(change.Change);
    return text + (units ? FormatSize(bytes, decimal, thousands) : FormatFigure(bytes, thousands));
}

std::string ChangeTip(const TRowChange& change, std::string_view thousands)
{
    if (change.Added)
        return "New since saved scan: " + FormatFigure(magnitude(change.Change), thousands) + " bytes";
    return "Change since saved scan: " + signedFigure(change.Change, thousands) + " bytes";
}

}  // namespace kelvast
