#include "analysis/Refresh.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace kelvast {

namespace {

// The record a new record is copied from, and so where its children come
// from: of the fresh scan or of the old tree.
struct TSource {
    NodeId id;
    bool fresh;
};

NodeId FindChild(const TNodeStore& store, NodeId parent, std::string_view name)
{
    for (NodeId c = store.FirstChild(parent); c != NoNode; c = store.NextSibling(c))
        if (store.Name(c) == name)
            return c;
    return NoNode;
}

}  // namespace

TRefreshedTree::TRefreshedTree(const TNodeStore& old, NodeId folder, const TNodeStore* fresh, TNodeStore& result)
    : old_(old), result_(result), folder_(folder), newIds_(old.Count(), NoNode)
{
    if (!(old.Contains(folder) && old.IsFolder(folder)))
        throw std::invalid_argument("Only a folder of the tree can be refreshed.");
    if (!fresh && old.Parent(folder) == NoNode)
        throw std::invalid_argument("The analysed folder cannot be left out of its own tree.");
    if (fresh && !(fresh->FirstTopLevel() != NoNode && fresh->IsFolder(fresh->FirstTopLevel())))
        throw std::invalid_argument("A folder is refreshed from a scan of that folder.");
    result.Clear();
    if (old.Count() == 0)
        return;

    // New ids are handed out in the order records are queued, so the queue
    // is the id range [next, sources.size()) and sources[id] its record's.
    std::vector<TSource> sources;
    sources.reserve(old.Count());
    auto copy = [&](NodeId parent, bool isFresh, NodeId id) {
        const TNodeStore& store = isFresh ? *fresh : old;
        TSource source{id, isFresh};
        if (!isFresh && id == folder) {
            if (!fresh)
                return;
            // The folder keeps its name; its own bytes, marks and children
            // are the fresh scan's.
            source = {fresh->FirstTopLevel(), true};
        }
        const TNodeStore& from = source.fresh ? *fresh : old;
        const NodeId made = result.AppendCopy(parent, store.Name(id), from, source.id);
        if (!isFresh)
            newIds_[id] = made;
        sources.push_back(source);
    };
    copy(NoNode, false, old.FirstTopLevel());
    for (std::size_t next = 0; next < sources.size(); ++next) {
        const TSource s = sources[next];
        const TNodeStore& store = s.fresh ? *fresh : old;
        for (NodeId c = store.FirstChild(s.id); c != NoNode; c = store.NextSibling(c))
            copy(static_cast<NodeId>(next), s.fresh, c);
    }
    result.RollUpAll();
}

void CopyTree(const TNodeStore& from, TNodeStore& to)
{
    if (from.FirstTopLevel() == NoNode)
        return;
    // New ids are handed out in the order records are queued: sources[id] is the record copied to id.
    std::vector<NodeId> sources;
    sources.reserve(from.Count());
    to.AppendCopy(NoNode, from.Name(from.FirstTopLevel()), from, from.FirstTopLevel());
    sources.push_back(from.FirstTopLevel());
    for (std::size_t next = 0; next < sources.size(); ++next)
        for (NodeId c = from.FirstChild(sources[next]); c != NoNode; c = from.NextSibling(c)) {
            to.AppendCopy(static_cast<NodeId>(next), from.Name(c), from, c);
            sources.push_back(c);
        }
    to.RollUpAll();
}

NodeId FindAfterReplace(const TNodeStore& tree, NodeId folder, NodeId node)
{
    if (!tree.Contains(node))
        return NoNode;
    std::vector<NodeId> chain;  // from the node up to below the folder
    NodeId n = node;
    for (; n != NoNode && n != folder; n = tree.Parent(n))
        chain.push_back(n);
    if (n == NoNode)
        return node;
    NodeId found = folder;
    for (auto it = chain.rbegin(); it != chain.rend() && found != NoNode; ++it)
        found = FindChild(tree, found, tree.Name(*it));
    return found;
}

NodeId TRefreshedTree::Find(NodeId node) const
{
    if (!old_.Contains(node))
        return NoNode;
    if (newIds_[node] != NoNode || node == folder_)
        return newIds_[node];
    // Below the folder: the names from it down, looked up in the new tree.
    std::vector<NodeId> chain;
    NodeId n = node;
    for (; n != NoNode && n != folder_; n = old_.Parent(n))
        chain.push_back(n);
    if (n == NoNode)
        return NoNode;
    NodeId found = newIds_[folder_];
    for (auto it = chain.rbegin(); it != chain.rend() && found != NoNode; ++it)
        found = FindChild(result_, found, old_.Name(*it));
    return found;
}

TRelistedFolder::TRelistedFolder(const TNodeStore& old, NodeId folder, const std::function<bool(NodeId)>& keep)
    : old_(old), folder_(folder)
{
    if (!(old.Contains(folder) && old.IsFolder(folder)))
        throw std::invalid_argument("Only a folder of the tree can be relisted.");
    for (NodeId c = old.FirstChild(folder); c != NoNode; c = old.NextSibling(c))
        if (old.IsFolder(c) && old.NotEntered(c) == TNotEntered::No && !old.NotListed(c) &&
            old.ListingError(c) == 0 && keep(c))
            kept_.emplace(old.Name(c), c);
}

NodeId TRelistedFolder::keptFor(const TNodeStore& listed, NodeId child) const
{
    if (listed.Parent(child) != listed.FirstTopLevel() || !listed.IsFolder(child) ||
        listed.NotEntered(child) != TNotEntered::No)
        return NoNode;
    const auto it = kept_.find(std::string(listed.Name(child)));
    return it == kept_.end() ? NoNode : it->second;
}

namespace {

// Lists what the relist does not keep; a kept subfolder is listed empty,
// its entries coming from the old tree.
class TRelistSource final : public TFolderSource {
public:
    TRelistSource(TFolderSource& inner, const std::unordered_map<std::string, NodeId>& kept)
        : inner_(inner), kept_(kept)
    {
    }
    void Begin(const std::string& rootPath) override { inner_.Begin(rootPath); }
    void List(const TNodeNames& tree, NodeId folder, TFolderListing& out) override
    {
        // Listing threads see only names and parents: a kept subfolder is a
        // child of the top-level record with a kept name.
        if (tree.Parent(folder) == 0 && kept_.contains(tree.NameZ(folder))) {
            out.Clear();
            return;
        }
        inner_.List(tree, folder, out);
    }
    void End() override { inner_.End(); }

private:
    TFolderSource& inner_;
    const std::unordered_map<std::string, NodeId>& kept_;
};

}  // namespace

std::unique_ptr<TFolderSource> TRelistedFolder::Source(TFolderSource& inner) const
{
    return std::make_unique<TRelistSource>(inner, kept_);
}

void TRelistedFolder::Build(const TNodeStore& listed, TNodeStore& result) const
{
    const NodeId top = listed.FirstTopLevel();
    if (top == NoNode || !listed.IsFolder(top))
        throw std::invalid_argument("A folder is relisted from a scan of that folder.");
    result.Clear();
    // Breadth-first, as a scan builds a tree: the queue is the id range
    // [next, sources.size()) of `result`, sources[id] its record's.
    std::vector<TSource> sources;
    sources.reserve(listed.Count());
    result.AppendCopy(NoNode, listed.Name(top), listed, top);
    sources.push_back({top, true});
    for (std::size_t next = 0; next < sources.size(); ++next) {
        const TSource s = sources[next];
        const TNodeStore& store = s.fresh ? listed : old_;
        const auto parent = static_cast<NodeId>(next);
        for (NodeId c = store.FirstChild(s.id); c != NoNode; c = store.NextSibling(c)) {
            TSource source{c, s.fresh};
            if (s.fresh && s.id == top)
                if (const NodeId kept = keptFor(listed, c); kept != NoNode)
                    source = {kept, false};
            result.AppendCopy(parent, store.Name(c), source.fresh ? listed : old_, source.id);
            sources.push_back(source);
        }
    }
    result.RollUpAll();
}

std::vector<NodeId> TRelistedFolder::keptByListed(const TNodeStore& listed) const
{
    const NodeId top = listed.FirstTopLevel();
    if (top == NoNode || !listed.IsFolder(top))
        throw std::invalid_argument("A folder is relisted from a scan of that folder.");
    std::vector<NodeId> kept(listed.Count(), NoNode);
    for (NodeId c = listed.FirstChild(top); c != NoNode; c = listed.NextSibling(c))
        kept[c] = keptFor(listed, c);
    return kept;
}

bool TRelistedFolder::CanPutInPlace(const TNodeStore& listed) const
{
    return old_.CanReplaceSubtree(folder_, listed, keptByListed(listed));
}

std::size_t TRelistedFolder::LeftBehind(const TNodeStore& listed) const
{
    std::size_t left = old_.Nodes(folder_);
    for (const NodeId kept : keptByListed(listed))
        if (kept != NoNode)
            left -= old_.Nodes(kept);
    return left;
}

void TRelistedFolder::PutInPlace(const TNodeStore& listed, TNodeStore& tree)
{
    if (&tree != &old_)
        throw std::invalid_argument("A relisted folder is put in place in its own tree.");
    const std::vector<NodeId> kept = keptByListed(listed);
    std::vector<std::pair<NodeId, NodeId>> moved;
    const auto first = static_cast<NodeId>(tree.Count());
    for (NodeId id = 1; id < kept.size(); ++id)
        if (kept[id] != NoNode)
            moved.emplace_back(kept[id], first + id - 1);
    std::sort(moved.begin(), moved.end());
    auto isMoved = [&moved](NodeId n) {
        const auto it = std::lower_bound(moved.begin(), moved.end(), std::pair{n, NodeId{0}});
        return it != moved.end() && it->first == n;
    };
    // The walk costs the subtrees that go, as their scan did.
    std::vector<NodeId> left;
    std::vector<NodeId> pending;
    for (NodeId c = tree.FirstChild(folder_); c != NoNode; c = tree.NextSibling(c))
        if (tree.IsFolder(c) && !isMoved(c))
            pending.push_back(c);
    while (!pending.empty()) {
        const NodeId n = pending.back();
        pending.pop_back();
        left.push_back(n);
        for (NodeId c = tree.FirstChild(n); c != NoNode; c = tree.NextSibling(c))
            if (tree.IsFolder(c))
                pending.push_back(c);
    }
    std::sort(left.begin(), left.end());
    tree.ReplaceSubtree(folder_, listed, kept);
    firstNew_ = first;
    moved_ = std::move(moved);
    leftFolders_ = std::move(left);
}

NodeId TRelistedFolder::Find(NodeId node) const
{
    if (!old_.Contains(node) || node >= firstNew_)
        return NoNode;
    const auto moved = std::lower_bound(moved_.begin(), moved_.end(), std::pair{node, NodeId{0}});
    if (moved != moved_.end() && moved->first == node)
        return moved->second;
    if (old_.IsFolder(node))
        return std::binary_search(leftFolders_.begin(), leftFolders_.end(), node)
                   ? FindAfterReplace(old_, folder_, node)
                   : node;
    // A kept subtree's files reach the folder through their subfolder's
    // new record; the others left behind are found again by their names.
    NodeId n = node;
    while (n != NoNode && n != folder_ && n < firstNew_)
        n = old_.Parent(n);
    if (n != folder_)
        return node;
    return FindAfterReplace(old_, folder_, node);
}

}  // namespace kelvast
