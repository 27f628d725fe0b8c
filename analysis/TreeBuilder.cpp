#include "analysis/TreeBuilder.h"

namespace kelvast {

NodeId TTreeBuilder::AddListing(NodeId folder, TFolderListing& listing)
{
    if (listing.OwnBytes() != 0)
        tree_.AddOwnBytes(folder, listing.OwnBytes());
    if (listing.OwnTime() != UnknownTime && tree_.ModifiedTime(folder) == UnknownTime)
        tree_.SetModifiedTime(folder, listing.OwnTime());
    if (listing.NotEntered() != TNotEntered::No)
        tree_.SetNotEntered(folder, listing.NotEntered());
    if (linksOnce_)
        countLinksOnce(listing);
    const NodeId first =
        tree_.AddChildren(folder, listing.Names(), listing.Folders(), listing.Files(), listing.FarTimes());
    if (listing.Error() != 0)
        tree_.SetListingError(folder, listing.Error());
    return first;
}

void TTreeBuilder::countLinksOnce(TFolderListing& listing)
{
    for (const TFolderListing::LinkedFile& file : listing.LinkedFiles())
        if (!linkedFiles_.insert({file.device, file.inode}).second)
            listing.CountElsewhere(file.file);
}

}  // namespace kelvast
