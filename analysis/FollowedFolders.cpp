/*
 * Counts followable folders with a depth-first walk whose visitor refuses any folder not
 * followable, so nothing below it is counted; an empty tree gives zero.
 */
#include "analysis/FollowedFolders.h"

#include "analysis/TreeWalk.h"

namespace kelvast {

std::size_t FollowableFolderCount(const TNodeStore& tree)
{
    std::size_t folders = 0;
    if (tree.Count() != 0)
        WalkDepthFirst(
            tree,
            [&](NodeId node) {
                if (!IsFollowable(tree, node))
                    return false;
                ++folders;
                return true;
            },
            [] {}, [](NodeId) {});
    return folders;
}

}  // namespace kelvast
