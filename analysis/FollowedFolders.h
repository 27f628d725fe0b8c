#pragma once

// Which folders of an analysed tree a folder watch follows: the inotify
// watch and the Windows one count them alike.

#include <cstddef>

#include "analysis/NodeStore.h"

namespace kelvast {

// An entered folder, whose listing the tree holds.
inline bool IsFollowable(const TNodeStore& tree, NodeId node)
{
    return tree.IsFolder(node) && tree.NotEntered(node) == TNotEntered::No;
}

// The followable folders of `tree` reached from its top through followable
// folders; walks the tree.
std::size_t FollowableFolderCount(const TNodeStore& tree);

}  // namespace kelvast
