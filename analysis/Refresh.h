#pragma once

#include <vector>

#include "analysis/NodeStore.h"

namespace kelvast {

// A tree with the subtree of one folder scanned afresh. Every record outside
// that subtree keeps its name, size, kind, own bytes and not-entered mark,
// the folder keeps its record and name, and its own bytes, mark and
// everything below it come from `fresh`: a scan of the folder alone, whose
// top-level record is the folder. The tree is built breadth-first, as a scan
// of the whole tree builds it, so its ids follow a fresh analysis's and each
// folder's children stay one run of ids; every figure is rolled up anew, so
// the old subtree's figures leave every ancestor and the fresh ones arrive
// exactly, saturated sums included.
class TRefreshedTree {
public:
    // Builds into `result`, which is cleared first. With `fresh` null the
    // folder is left out, as a folder that no longer exists; the top-level
    // folder cannot be. Throws std::invalid_argument for a node that is not
    // a folder of `old`; other errors (out of memory) leave `result` partial.
    TRefreshedTree(const TNodeStore& old, NodeId folder, const TNodeStore* fresh, TNodeStore& result);

    // Where the old record `node` is now: outside the folder's subtree its
    // copy, the folder itself, and below it the record reached by the same
    // names from the folder down; NoNode where those no longer exist. Reads
    // both stores, so it is asked before either changes.
    NodeId Find(NodeId node) const;

private:
    const TNodeStore& old_;
    const TNodeStore& result_;
    NodeId folder_;
    // The new id of each old record; NoNode below the folder.
    std::vector<NodeId> newIds_;
};

// Where `node`, a record of `tree` from before tree.ReplaceSubtree(folder,
// ...), is now: the same record outside the folder's old subtree, and below
// the folder the record reached by the same names from the folder down;
// NoNode where those no longer exist.
NodeId FindAfterReplace(const TNodeStore& tree, NodeId folder, NodeId node);

}  // namespace kelvast
