#include "analysis/TreeBuilder.h"

#include <algorithm>
#include <span>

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
    // A big folder's files go in a slice at a time, each slice's memory in
    // the listing given back once it is in the store: the store's records
    // and the whole listing are never held at once. In one call or in
    // many, the records and their figures are the same.
    const std::span<const TFolderListing::Entry> files = listing.Files();
    const std::size_t firstSlice = std::min(files.size(), FilesPerSlice);
    const NodeId first = tree_.AddChildren(folder, listing.Names(), listing.Folders(), files.first(firstSlice),
                                           listing.FarTimes());
    for (std::size_t added = firstSlice; added < files.size();) {
        listing.ReleaseAdded(added);
        const std::size_t slice = std::min(files.size() - added, FilesPerSlice);
        tree_.AddChildren(folder, listing.Names(), {}, files.subspan(added, slice), listing.FarTimes());
        added += slice;
    }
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
