#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "analysis/FolderListing.h"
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

// Fills the empty store `to` with the tree of `from` reached from its top,
// breadth-first as a scan builds it: the same records and figures, without
// the records a refresh left behind.
void CopyTree(const TNodeStore& from, TNodeStore& to);

// A folder relisted rather than scanned whole: its own entries read again,
// each subfolder it keeps taken with its subtree from the old tree. A
// subfolder is kept when the listing still has a folder of its name that
// it enters, the old one was entered and read whole, and `keep` says its
// changes are heard apart (it is followed and did not move or go). Every
// other subfolder is scanned as a refresh scans it. The tree PutInPlace
// makes, like the one Build makes, is what a scan of the folder would make
// where the kept subfolders are as they were, with every figure exact.
class TRelistedFolder {
public:
    // Throws std::invalid_argument for a node that is not a folder of `old`.
    TRelistedFolder(const TNodeStore& old, NodeId folder, const std::function<bool(NodeId)>& keep);

    // The listing for the folder's scan (`listed`, whose top-level record is
    // the folder): `inner` lists the folder and what is not kept, a kept
    // subfolder gets an empty listing. Lives no longer than this and `inner`.
    std::unique_ptr<TFolderSource> Source(TFolderSource& inner) const;
    // Builds into `result`, cleared first, the folder's tree: `listed`
    // with each kept subfolder's record and subtree copied from the old tree.
    // For a tree built anew (TRefreshedTree).
    void Build(const TNodeStore& listed, TNodeStore& result) const;
    // Whether PutInPlace would be exact (TNodeStore::CanReplaceSubtree).
    bool CanPutInPlace(const TNodeStore& listed) const;
    // Records PutInPlace would leave behind (TNodeStore::DetachedCount):
    // the folder's old descendants but for the kept subfolders' subtrees.
    std::size_t LeftBehind(const TNodeStore& listed) const;
    // Puts `listed` in place of the folder's subtree in `tree`, the old tree
    // this was made for, with each kept subfolder relinked there as it is:
    // what it costs is the folder's listing and its new subfolders, not the
    // subtrees kept. Fails as TNodeStore::ReplaceSubtree fails.
    void PutInPlace(const TNodeStore& listed, TNodeStore& tree);
    // After PutInPlace, where the old record `node` is now: itself outside
    // the folder's old subtree and in a kept subtree, a kept subfolder's new
    // record, and below a subfolder listed again the record reached by the
    // same names; NoNode where those no longer exist.
    NodeId Find(NodeId node) const;
    // Old subfolders that Build and PutInPlace take whole.
    std::size_t Kept() const { return kept_.size(); }

private:
    // The old subfolder kept for the listed child `child`; NoNode for none.
    NodeId keptFor(const TNodeStore& listed, NodeId child) const;
    // The old subfolder each record of `listed` stands for, NoNode for most.
    std::vector<NodeId> keptByListed(const TNodeStore& listed) const;

    const TNodeStore& old_;
    NodeId folder_;
    std::unordered_map<std::string, NodeId> kept_;  // by name
    // Once put in place: the first new record, each kept subfolder's old
    // record with its new one, by the old, and the old folders left behind
    // (those below the subfolders not kept), in id order: every other
    // folder stays where it was, found without a walk.
    NodeId firstNew_ = NoNode;
    std::vector<std::pair<NodeId, NodeId>> moved_;
    std::vector<NodeId> leftFolders_;
};

}  // namespace kelvast
