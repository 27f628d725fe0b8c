#include "analysis/Refresh.h"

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
        bool fromFresh = isFresh;
        NodeId figures = id;  // the record the own bytes and mark come from
        if (!isFresh && id == folder) {
            if (!fresh)
                return;
            fromFresh = true;
            figures = fresh->FirstTopLevel();
        }
        const TNodeStore& from = fromFresh ? *fresh : old;
        NodeId made;
        if (store.IsFolder(id)) {
            made = result.AppendUnsummed(parent, store.Name(id), from.OwnBytes(figures), true, false, false);
            result.SetNotEntered(made, from.NotEntered(figures));
            if (from.NotListed(figures))
                result.SetNotListed(made);
            else if (const int error = from.ListingError(figures))
                result.SetListingError(made, error);
        } else {
            made = result.AppendUnsummed(parent, store.Name(id), store.Bytes(id), false, !store.HoldsContent(id),
                                         store.CountedElsewhere(id));
        }
        if (!isFresh)
            newIds_[id] = made;
        sources.push_back({figures, fromFresh});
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

}  // namespace kelvast
