#pragma once

#include "analysis/NodeStore.h"

namespace kelvast {

// Walks the subtree of `top` depth-first, in tree order, without recursion,
// so that any depth is safe. `open(node)` comes for each node, `top` first,
// and says whether to go into its children; `between()` comes between two
// siblings; `close(folder)` comes after the last child of each folder gone
// into (at once, for a folder without children).
template <class Open, class Between, class Close>
void WalkSubtreeDepthFirst(const TNodeStore& store, NodeId top, Open&& open, Between&& between, Close&& close)
{
    NodeId node = top;
    while (node != NoNode) {
        if (open(node)) {
            if (const NodeId child = store.FirstChild(node); child != NoNode) {
                node = child;
                continue;
            }
            close(node);
        }
        // On to the next sibling, closing each folder whose last child this was.
        for (;;) {
            if (node == top)
                return;
            if (const NodeId next = store.NextSibling(node); next != NoNode) {
                node = next;
                between();
                break;
            }
            node = store.Parent(node);
            close(node);
        }
    }
}

// The same over the first top-level tree of `store`.
template <class Open, class Between, class Close>
void WalkDepthFirst(const TNodeStore& store, Open&& open, Between&& between, Close&& close)
{
    WalkSubtreeDepthFirst(store, store.FirstTopLevel(), open, between, close);
}

}  // namespace kelvast
