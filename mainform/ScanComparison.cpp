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
    // Appended rather than prefixed: GCC 12 warns of an overlap that is not there.
    std::string text = change > 0 ? "+" : "-";
    text += FormatFigure(magnitude(change), thousands);
    return text;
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
    std::vector<const TDetailRow*> inTreeOrder(rows.size(), nullptr);
    for (const TDetailRow& row : rows)
        if (row.Index < inTreeOrder.size())
            inTreeOrder[row.Index] = &row;
    std::vector<TRowChange> changes(rows.size());
    if (rows.empty() || !inTreeOrder[0])
        return changes;
    const NodeId shown = Counterpart(newer, inTreeOrder[0]->Node);
    // Two scans of one file system list a folder in the same order, so the
    // saved scan's children are first taken side by side with the rows; the
    // first name out of step makes them all hashed by name (the first of
    // equal names, as the command line's comparison takes it).
    NodeId alongside = shown == NoNode ? NoNode : older_->FirstChild(shown);
    std::unordered_map<std::string_view, NodeId> byName;
    bool hashed = false;
    for (std::size_t i = 0; i < inTreeOrder.size(); ++i) {
        const TDetailRow* row = inTreeOrder[i];
        if (!row)
            continue;
        TChangeRow match;
        match.now = row->Node;
        match.bytesNow = row->Figures.Bytes;
        if (i == 0) {
            match.then = shown;
        } else if (shown != NoNode) {
            const std::string_view name = newer.Name(row->Node);
            if (!hashed && alongside != NoNode && older_->Name(alongside) == name) {
                match.then = alongside;
                alongside = older_->NextSibling(alongside);
            } else {
                if (!hashed) {
                    byName.reserve(older_->ChildCount(shown));
                    for (NodeId c = older_->FirstChild(shown); c != NoNode; c = older_->NextSibling(c))
                        byName.emplace(older_->Name(c), c);
                    hashed = true;
                }
                if (const auto it = byName.find(name); it != byName.end())
                    match.then = it->second;
            }
        }
        if (match.then != NoNode)
            match.bytesThen = older_->Bytes(match.then);
        changes[i] = {match.Change(), match.Added()};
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
