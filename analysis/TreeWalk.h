#pragma once

#include "analysis/NodeStore.h"

namespace kelvast {

// Walks the first top-level tree of `store` depth-first, in tree order,
// without recursion, so that any depth is safe. `open(node)` comes for each
// node and says whether to go into its children; `between()` comes between
// two siblings; `close(folder)` comes after the last child of each folder
// gone into (at once, for a folder without children).
template <class Open, class Between, class Close>
void WalkDepthFirst(const TNodeStore& store, Open&& open, Between&& between, Close&& close)
{
    NodeId node = store.FirstTopLevel();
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
            const NodeId parent = store.Parent(node);
            if (parent == NoNode)
                return;
            if (const NodeId next = store.NextSibling(node); next != NoNode) {
                node = next;
                between();
                break;
            }
            node = parent;
            close(node);
        }
    }
}

}  // namespace kelvast
