#pragma once

// Independent checks of a node store: the figures recomputed by brute force
// from the records' parents and own sizes, a comparable snapshot, and the
// store as text.

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "analysis/NodeStore.h"

namespace kelvast::test {

// A name or path with every byte outside printable ASCII written as \xHH.
inline std::string Printable(std::string_view text)
{
    std::string out;
    for (const unsigned char c : text) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

// How many ancestors a record has, for the store or for the names the
// listing threads see.
template <typename Tree>
std::size_t Depth(const Tree& tree, NodeId id)
{
    std::size_t depth = 0;
    for (NodeId p = tree.Parent(id); p != NoNode; p = tree.Parent(p))
        ++depth;
    return depth;
}

// Recomputes every node's figures from scratch, walking from each record up
// through its ancestors, and compares them with the store's. `ownSizes[id]`
// is the size each record was added with; when empty, the records' own
// bytes. A file holds content as it was added; a folder when a file below it
// does. Also checks that
// there is one top-level record, that nothing lies below a file, and that
// the child links and rows agree with the parents. Returns "" or the first
// mismatch.
inline std::string CheckFigures(const TNodeStore& store, const std::vector<std::uint64_t>& ownSizes = {})
{
    const std::size_t n = store.Count();
    std::vector<std::uint64_t> nodes(n, 0), bytes(n, 0), empty(n, 0);
    std::vector<std::int64_t> newest(n, UnknownTime);
    std::vector<bool> content(n, false);
    std::vector<std::size_t> children(n, 0);
    std::size_t topLevel = 0;
    for (NodeId id = 0; id < n; ++id) {
        const NodeId parent = store.Parent(id);
        if (parent == NoNode) {
            ++topLevel;
        } else {
            if (parent >= id)
                return "record " + std::to_string(id) + " has a parent created after it";
            if (!store.IsFolder(parent))
                return "record " + std::to_string(id) + " lies below a file";
            ++children[parent];
        }
        const std::uint64_t own = ownSizes.empty() ? store.OwnBytes(id) : ownSizes[id];
        const bool fileContent = !store.IsFolder(id) && store.HoldsContent(id);
        bytes[id] = SaturatingAdd(bytes[id], own);
        content[id] = content[id] || fileContent;
        const std::int64_t modified = store.ModifiedTime(id);
        newest[id] = std::max(newest[id], modified);
        for (NodeId a = parent; a != NoNode; a = store.Parent(a)) {
            newest[a] = std::max(newest[a], modified);
            nodes[a] += 1;
            bytes[a] = SaturatingAdd(bytes[a], own);
            content[a] = content[a] || fileContent;
        }
    }
    for (NodeId id = 0; id < n; ++id) {
        if (content[id])
            continue;
        for (NodeId a = store.Parent(id); a != NoNode; a = store.Parent(a))
            empty[a] += 1;
    }
    if (n > 0 && topLevel != 1)
        return std::to_string(topLevel) + " top-level records";
    for (NodeId id = 0; id < n; ++id) {
        std::ostringstream problem;
        if (store.Nodes(id) != nodes[id])
            problem << "Nodes " << store.Nodes(id) << ", counted " << nodes[id];
        else if (store.Bytes(id) != bytes[id])
            problem << "Bytes " << store.Bytes(id) << ", summed " << bytes[id];
        else if (store.EmptyNodes(id) != empty[id])
            problem << "EmptyNodes " << store.EmptyNodes(id) << ", counted " << empty[id];
        else if (store.HoldsContent(id) != content[id])
            problem << "HoldsContent " << store.HoldsContent(id) << ", found " << content[id];
        else if (store.NewestTime(id) != newest[id])
            problem << "NewestTime " << store.NewestTime(id) << ", found " << newest[id];
        else if (store.ChildCount(id) != children[id])
            problem << "ChildCount " << store.ChildCount(id) << ", counted " << children[id];
        if (!problem.str().empty())
            return "record " + std::to_string(id) + " '" + Printable(store.Path(id)) + "': " + problem.str();

        // Children are linked in creation order and each names this parent;
        // rows count them in the same order.
        std::size_t linked = 0;
        NodeId previous = NoNode;
        for (NodeId c = store.FirstChild(id); c != NoNode; c = store.NextSibling(c)) {
            if (store.Parent(c) != id || (previous != NoNode && c <= previous) || ++linked > children[id])
                return "record " + std::to_string(id) + ": child links disagree with the parents";
            if (store.ChildAt(id, linked - 1) != c || store.RowOf(c) != linked - 1)
                return "record " + std::to_string(id) + ": row " + std::to_string(linked - 1) + " is not child " +
                       std::to_string(c);
            previous = c;
        }
        if (store.ChildAt(id, linked) != NoNode)
            return "record " + std::to_string(id) + ": a row past the last child";
        if (linked != children[id])
            return "record " + std::to_string(id) + ": " + std::to_string(linked) + " linked children of " +
                   std::to_string(children[id]);
    }
    return "";
}

// Everything a record shows, in id order.
using TRecordSnapshot = std::tuple<std::string, NodeId, bool, std::uint64_t, std::uint64_t, std::uint64_t>;

inline std::vector<TRecordSnapshot> Snapshot(const TNodeStore& store)
{
    std::vector<TRecordSnapshot> records;
    for (NodeId id = 0; id < store.Count(); ++id)
        records.emplace_back(std::string(store.Name(id)), store.Parent(id), store.IsFolder(id), store.Nodes(id),
                             store.Bytes(id), store.EmptyNodes(id));
    return records;
}

// Everything a node shows and keeps, one line per node, to compare stores
// as text. By id: every record, with its id and parent, where ids must
// agree. From the top: what a walk from the top-level record reaches, in
// tree order, where a store with records no folder leads to must show as a
// fresh one; a child not where ChildAt and Parent say gets a line of its own.
enum class TTextOrder { ById, FromTop };

inline std::string StoreText(const TNodeStore& s, TTextOrder order)
{
    std::ostringstream out;
    auto line = [&](NodeId id) {
        if (order == TTextOrder::ById)
            out << id << ' ' << Printable(s.Path(id)) << " parent " << s.Parent(id);
        else
            out << Printable(s.Path(id));
        out << " row " << s.RowOf(id) << (s.IsFolder(id) ? " folder" : " file") << " nodes " << s.Nodes(id)
            << " bytes " << s.Bytes(id) << " empty " << s.EmptyNodes(id) << " own " << s.OwnBytes(id) << " content "
            << s.HoldsContent(id) << " elsewhere " << s.CountedElsewhere(id) << " entered "
            << static_cast<int>(s.NotEntered(id)) << " children " << s.ChildCount(id) << " mtime "
            << s.ModifiedTime(id) << " newest " << s.NewestTime(id) << '\n';
    };
    if (order == TTextOrder::ById) {
        for (NodeId id = 0; id < s.Count(); ++id)
            line(id);
        return out.str();
    }
    std::vector<NodeId> pending;
    if (s.FirstTopLevel() != NoNode)
        pending.push_back(s.FirstTopLevel());
    while (!pending.empty()) {
        const NodeId id = pending.back();
        pending.pop_back();
        line(id);
        std::vector<NodeId> children;
        for (NodeId c = s.FirstChild(id); c != NoNode; c = s.NextSibling(c)) {
            if (s.ChildAt(id, children.size()) != c || s.Parent(c) != id)
                out << "child " << children.size() << " of " << id << " not where ChildAt and Parent say\n";
            children.push_back(c);
        }
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return out.str();
}

}  // namespace kelvast::test
