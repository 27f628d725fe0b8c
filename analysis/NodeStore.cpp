/*
 * Keeps a scanned tree in chunked arrays indexed by NodeId. Each record holds its parent, a name
 * offset into chunked name buffers, a folder index (or, for a file, kind bits), a compact time and
 * its bytes; each folder also has FolderFigures that sum its descendants' nodes, bytes, empty
 * entries and newest entry. Records come in one at a time through Add, as a listed batch through
 * AddChildren, or unsummed through AppendUnsummed with one RollUpAll at the end. Siblings follow
 * each other in id order, with stored jumps where a parent's children are not adjacent. Changes
 * deeper than DirectRollUpDepth wait until Settle; ReplaceSubtree puts a fresh store's tree in a
 * folder's place, and Clear and Swap first stop a registered reader.
 */
#include "analysis/NodeStore.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

namespace kelvast {

// Only the tables of chunk pointers and name buffers are made here; allocateChunks and
// newNameChunk make the chunks themselves as records and names arrive.
TNodeStore::TNodeStore()
    : entries_(new std::unique_ptr<Entry[]>[MaxChunks]),
      folders_(new std::unique_ptr<FolderFigures[]>[MaxChunks]),
      names_(new TNameBuffer[MaxNameChunks])
{
}

TNodeStore::~TNodeStore() = default;

// Opens the next name buffer of NameChunkSize bytes and fills it from 0. `size` counts the
// terminating NUL, so the message gives size - 1 as the name's length. A name too long for an
// empty chunk, or a store with all MaxNameChunks in use, throws length_error before anything
// changes.
void TNodeStore::newNameChunk(std::size_t size)
{
    if (size > NameChunkSize)
        throw std::length_error("A name of " + std::to_string(size - 1) + " bytes is too long to store.");
    if (nameChunks_ == MaxNameChunks)
        throw std::length_error("The names of this tree do not fit in the node store.");
    names_[nameChunks_] = TNameBuffer(NameChunkSize);
    ++nameChunks_;
    nameUsed_ = 0;
}

std::uint32_t TNodeStore::storeName(std::string_view name)
{
    // nameRoom has already moved nameUsed_ past the room it made, so the name begins size + 1
    // bytes back from it in the newest chunk; the NUL is written too, so the name can be read as a
    // terminated string.
    const std::uint32_t offset = nameRoom(name.size() + 1);
    char* at = newestNames().At(nameUsed_ - (name.size() + 1));
    std::memcpy(at, name.data(), name.size());
    at[name.size()] = '\0';
    return offset;
}

// Runs before anything is allocated: the failAt_ test seam raises bad_alloc when the record about
// to be made is number failAt_, the count may not reach MaxRecords, and a given parent must be a
// folder of this store. NoNode as parent means a top-level record.
void TNodeStore::checkNewRecord(NodeId parent) const
{
    if (count_ == failAt_)
        throw std::bad_alloc();
    if (count_ >= MaxRecords)
        throw std::length_error("The tree has more entries than the node store can count.");
    if (parent != NoNode && !(Contains(parent) && IsFolder(parent)))
        throw std::invalid_argument("A node can only be added under a folder of the tree.");
}

// The record holds CompactTime's mark; only when that mark is FarTimeMark is the exact time kept
// in farTimes_ under the id. That map insert can allocate, so callers that must undo a failure
// call this inside their try.
void TNodeStore::storeTime(NodeId id, std::int64_t modified)
{
    entry(id).modified = CompactTime(modified);
    if (entry(id).modified == FarTimeMark)
        farTimes_[id] = modified;
}

NodeId TNodeStore::createRecord(NodeId parent, std::string_view name, std::uint64_t ownSize, bool isFolder, bool empty,
                                bool countedElsewhere, std::int64_t modified)
{
    // Everything that can fail happens before the record becomes visible.
    const auto id = static_cast<NodeId>(count_);
    // The entry chunk, and for a folder its figures chunk, are allocated first; a throw here
    // leaves count_ and folderCount_ as they were.
    allocateChunks(entries_, id, 1);
    // For a file the folder field carries the kind bits from fileKind instead of an index into the
    // folder figures.
    std::uint32_t folderIndex = fileKind(empty, countedElsewhere);
    if (isFolder) {
        folderIndex = static_cast<std::uint32_t>(folderCount_);
        allocateChunks(folders_, folderIndex, 1);
    }
    const std::uint32_t nameOffset = storeName(name);

    entry(id) = Entry{parent, nameOffset, folderIndex, UnknownTimeMark, ownSize};
    storeTime(id, modified);
    if (isFolder) {
        // A new folder's figures: no children, its own bytes as its byte sum, itself as record,
        // and itself as newest only when its own time is known.
        folder(folderIndex) = FolderFigures{NoNode, 0, 0, 0, id, modified == UnknownTime ? NoNode : id, ownSize};
        ++folderCount_;
    }
    // count_ grows last: until then the new id is outside Contains, so a throw from storeName or
    // storeTime leaves no half-made record in sight.
    ++count_;
    return id;
}

// Makes the record and links it, or leaves the store as it was.
NodeId TNodeStore::makeLinkedRecord(NodeId parent, std::string_view name, std::uint64_t ownSize, bool isFolder,
                                    bool empty, bool countedElsewhere, std::int64_t modified)
{
    // The jump from the parent's last child is reserved before the record is made, so either
    // outcome can be settled: dropLink removes it when createRecord throws, and linkChildren runs
    // only once nothing can fail.
    const NodeId jump = reserveLink(parent, static_cast<NodeId>(count_));
    NodeId id;
    try {
        id = createRecord(parent, name, ownSize, isFolder, empty, countedElsewhere, modified);
    } catch (...) {
        dropLink(jump);
        throw;
    }
    linkChildren(parent, id, id);
    return id;
}

// Adds one record and at once rolls it into the parent and up: one node, its bytes, one empty node
// when it is a folder (no children yet) or an empty file, and its time as a candidate newest.
// Example: a 10-byte file under a folder of 3 nodes and 100 bytes leaves that folder at 4 nodes
// and 110 bytes.
NodeId TNodeStore::Add(NodeId parent, std::string_view name, std::uint64_t ownSize, bool isFolder, bool empty,
                       bool countedElsewhere, std::int64_t modified)
{
    checkNewRecord(parent);
    const NodeId id = makeLinkedRecord(parent, name, ownSize, isFolder, empty, countedElsewhere, modified);
    if (parent != NoNode)
        rollUp(entry(parent).folder, RollUpDelta{1, ownSize, isFolder || empty ? 1 : 0, modified, id});
    return id;
}

// Adds a record without any roll-up, for building a whole tree whose figures RollUpAll sums once
// at the end; a second top-level record is refused, since that sum starts below the single
// top-level one.
NodeId TNodeStore::AppendUnsummed(NodeId parent, std::string_view name, std::uint64_t ownSize, bool isFolder,
                                  bool empty, bool countedElsewhere, std::int64_t modified)
{
    checkNewRecord(parent);
    if (parent == NoNode && lastTopLevel_ != NoNode)
        throw std::invalid_argument("A store built unsummed has one top-level record.");
    return makeLinkedRecord(parent, name, ownSize, isFolder, empty, countedElsewhere, modified);
}

// A time can be set once, on a record whose time is still unknown; UnknownTime changes nothing. A
// folder's own newest is raised, then the parent chain gets a change with zero counts that carries
// only the time.
void TNodeStore::SetModifiedTime(NodeId id, std::int64_t modified)
{
    if (!Contains(id))
        throw std::invalid_argument("Only a record of the tree has a modification time.");
    if (entry(id).modified != UnknownTimeMark)
        throw std::invalid_argument("A modification time once known stays.");
    if (modified == UnknownTime)
        return;
    storeTime(id, modified);
    const Entry& e = entry(id);
    if (!isFile(e))
        raiseNewest(folder(e.folder), modified, id);
    if (e.parent != NoNode)
        rollUp(entry(e.parent).folder, RollUpDelta{0, 0, 0, modified, id});
}

void TNodeStore::RollUpAll()
{
    // Starts at id 1: record 0, the top-level record of an unsummed store, has no parent to sum
    // into.
    sumIntoParents(1);
}

// A child's id is greater than its parent's, so going back from the last
// record, every record's own figures are complete when they reach its parent.
void TNodeStore::sumIntoParents(NodeId first)
{
    // Example: root 0, folder 1 under it, a 5-byte file 2 in folder 1. At i = 2 folder 1 gets 1
    // node and 5 bytes; at i = 1 the root gets 1 + 1 = 2 nodes and folder 1's bytes, by then
    // complete.
    for (std::size_t i = count_; i-- > first;) {
        const Entry& e = entry(static_cast<NodeId>(i));
        FolderFigures& p = folder(entry(e.parent).folder);
        if (isFile(e)) {
            p.nodes += 1;
            p.bytes = SaturatingAdd(p.bytes, e.bytes);
            p.emptyNodes += (fileKind(e) & EmptyFile) != 0;
            if (e.modified != UnknownTimeMark)
                raiseNewest(p, ModifiedTime(static_cast<NodeId>(i)), static_cast<NodeId>(i));
        } else {
            const FolderFigures& f = folder(e.folder);
            p.nodes += 1 + f.nodes;
            p.bytes = SaturatingAdd(p.bytes, f.bytes);
            // A child folder also counts as one empty node in its parent while it holds no
            // content.
            p.emptyNodes += f.emptyNodes + holdsNoContent(f);
            raiseNewest(p, timeOf(f.newest), f.newest);
        }
    }
}

// Copies one record of another store as an unsummed child: a file's size, kind and time, or a
// folder's own bytes, time, not-entered reason and listing mark. The folder's children are not
// copied; the new record is the newest id, which the in-order mark lists require.
NodeId TNodeStore::AppendCopy(NodeId parent, std::string_view name, const TNodeStore& from, NodeId id)
{
    const Entry& e = from.entry(id);
    const std::int64_t modified = from.ModifiedTime(id);
    if (isFile(e))
        return AppendUnsummed(parent, name, e.bytes, false, (fileKind(e) & EmptyFile) != 0,
                              (fileKind(e) & LinkCountedElsewhere) != 0, modified);
    const NodeId made = AppendUnsummed(parent, name, e.bytes, true, false, false, modified);
    SetNotEntered(made, from.NotEntered(id));
    if (const int mark = from.listingMark(id))
        setListingMark(made, mark);
    return made;
}

// Finds the tail of the parent's sibling chain (the last top-level record when parent is NoNode)
// and, when `first` does not directly follow it in id, stores a jump from the tail to `first`. It
// returns that tail, or NoNode when no jump was needed, for dropLink. Example: a folder's children
// are 5 and 6, records 7 to 9 went elsewhere, and a new child gets 10: the jump 6 to 10 is stored.
NodeId TNodeStore::reserveLink(NodeId parent, NodeId first)
{
    NodeId tail = lastTopLevel_;
    if (parent != NoNode) {
        const FolderFigures& f = folder(entry(parent).folder);
        // A parent with no children needs no jump: linkChildren makes the new record its first
        // child.
        if (f.firstChild == NoNode)
            return NoNode;
        // When the last append went to this same parent, the walk starts from the child appended
        // last instead of the first.
        tail = appendParent_ == parent ? appendLast_ : f.firstChild;
        for (NodeId next; (next = NextSibling(tail)) != NoNode;)
            tail = next;
    }
    if (tail == NoNode || tail + 1 == first)
        return NoNode;
    siblingJumps_[tail] = first;
    return tail;
}

// The id a sibling chain jumps to after `id`, or NoNode when none was stored.
NodeId TNodeStore::jumpFrom(NodeId id) const
{
    const auto it = siblingJumps_.find(id);
    return it == siblingJumps_.end() ? NoNode : it->second;
}

// Links the run first..last of new records after the parent's children. The store-wide
// childrenContiguous_ turns false the first time any parent's children stop being one unbroken run
// of ids; from then on ChildAt and RowOf walk the chain instead of counting.
void TNodeStore::linkChildren(NodeId parent, NodeId first, NodeId last)
{
    if (parent == NoNode) {
        // Top-level records are tracked only by the last one, which reserveLink takes as the
        // chain's tail.
        lastTopLevel_ = last;
        return;
    }
    FolderFigures& f = folder(entry(parent).folder);
    if (f.firstChild == NoNode)
        f.firstChild = first;
    else if (appendParent_ != parent || appendLast_ + 1 != first)
        childrenContiguous_ = false;
    f.childCount += last - first + 1;
    appendParent_ = parent;
    appendLast_ = last;
}

// The exact time of a listed entry.
static std::int64_t ListedTime(const TChildEntry& e, std::span<const TFarTime> farTimes)
{
    if (e.modified < FarTimeMark)
        return e.modified;
    if (e.modified == UnknownTimeMark)
        return UnknownTime;
    const auto far = std::lower_bound(farTimes.begin(), farTimes.end(), e.nameOffset,
                                      [](const TFarTime& t, std::uint32_t offset) { return t.nameOffset < offset; });
    if (far == farTimes.end() || far->nameOffset != e.nameOffset)
        throw std::invalid_argument("A listed entry's modification time is missing.");
    return far->modified;
}

// Adds a folder's listed subfolders, then its files, as one run of consecutive ids under `parent`,
// and rolls their figures up once. Returns the first new id, the same value when both lists are
// empty.
NodeId TNodeStore::AddChildren(NodeId parent, const TNameBuffer& names, std::span<const TChildEntry> folders,
                               std::span<const TChildEntry> files, std::span<const TFarTime> farTimes)
{
    const std::size_t total = folders.size() + files.size();
    if (!(Contains(parent) && IsFolder(parent)))
        throw std::invalid_argument("A node can only be added under a folder of the tree.");
    const auto first = static_cast<NodeId>(count_);
    if (total == 0)
        return first;
    // The test seam and the id limit must fail at their exact record.
    if ((failAt_ >= count_ && failAt_ - count_ < total) || MaxRecords - count_ < total) {
        // The slow path, one Add per record, so the bad_alloc or length_error comes at exactly the
        // record where it would one by one. New folders are passed as empty since they have no
        // children.
        for (const TChildEntry& e : folders)
            Add(parent, {names.At(e.nameOffset), e.nameLength}, e.size, true, true, false, ListedTime(e, farTimes));
        for (const TChildEntry& e : files)
            Add(parent, {names.At(e.nameOffset), e.nameLength}, e.size, false, e.empty, e.countedElsewhere,
                ListedTime(e, farTimes));
        return first;
    }

    // Every entry and folder chunk for the batch is allocated before any record is made, so below
    // only names and far times can allocate.
    allocateChunks(entries_, first, total);
    allocateChunks(folders_, folderCount_, folders.size());

    // One change for all the new records rolls up the same figures as one
    // per record: sums of whole numbers do not depend on their order.
    const std::uint32_t parentIndex = entry(parent).folder;
    RollUpDelta delta{0, 0, 0, UnknownTime, NoNode};
    const NodeId jump = reserveLink(parent, first);
    NodeId id = first;
    auto create = [&](const TChildEntry& e, bool isFolder) {
        // Listed names come with their NUL: one copy for both.
        const std::size_t nameSize = e.nameLength + std::size_t{1};
        // nameRoom may open a new name chunk; the listed bytes, NUL included, are copied into the
        // room it made.
        const std::uint32_t nameOffset = nameRoom(nameSize);
        newestNames().CopyName(nameUsed_ - nameSize, names, e.nameOffset, nameSize);
        // The listing keeps times as the records do: only a far one is looked up.
        std::int64_t modified = e.modified;
        if (e.modified >= FarTimeMark)
            modified = ListedTime(e, farTimes);
        std::uint32_t folderIndex = fileKind(e.empty, e.countedElsewhere);
        if (isFolder) {
            folderIndex = static_cast<std::uint32_t>(folderCount_++);
            folder(folderIndex) = FolderFigures{NoNode, 0, 0, 0, id, modified == UnknownTime ? NoNode : id, e.size};
        }
        // The entry keeps the listing's mark unchanged, so a far time needs its own farTimes_
        // entry under the new id.
        entry(id) = Entry{parent, nameOffset, folderIndex, e.modified, e.size};
        if (e.modified == FarTimeMark)
            farTimes_[id] = modified;
        // Strictly greater: a record with UnknownTime never becomes the batch's newest, since the
        // change starts at UnknownTime.
        if (modified > delta.newestTime) {
            delta.newestTime = modified;
            delta.newest = id;
        }
        ++id;
        ++delta.nodes;
        delta.bytes = SaturatingAdd(delta.bytes, e.size);
        delta.emptyNodes += isFolder || e.empty;
    };
    // Runs on success and after a throw alike: records made before a failure stay, linked and
    // rolled up, so the store holds a prefix of the listing; when none was made, the reserved jump
    // is dropped.
    auto finish = [&] {
        count_ = id;
        if (id == first) {
            dropLink(jump);
            return;
        }
        const NodeId last = id - 1;
        linkChildren(parent, first, last);
        rollUp(parentIndex, delta);
    };
    try {
        for (const TChildEntry& e : folders)
            create(e, true);
        // Files go in runs: createPlainFiles takes as many as fit the current name chunk without a
        // far time, and the one it stopped at goes through create, which can open a chunk or look
        // the time up. Example: 5 files whose third has a far time give a run of 2, create for the
        // third, then a run of 2.
        for (std::size_t i = 0; i < files.size();) {
            const std::size_t made = createPlainFiles(parent, id, names, files.subspan(i), delta);
            id += static_cast<NodeId>(made);
            i += made;
            if (i < files.size())
                create(files[i++], false);
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return first;
}

// Works on local copies of the counters and writes them back to nameUsed_ and `delta` once at the
// end. Nothing here allocates: entry chunks are already made and names only go into room the
// newest chunk still has. Returns how many files it made, 0 when no name chunk exists yet.
std::size_t TNodeStore::createPlainFiles(NodeId parent, NodeId firstId, const TNameBuffer& names,
                                         std::span<const TChildEntry> files, RollUpDelta& delta) noexcept
{
    if (nameChunks_ == 0)
        return 0;
    TNameBuffer& pool = newestNames();
    // A name's offset carries its chunk number above NameChunkBits and its position in the chunk
    // below them.
    const auto chunkStart = static_cast<std::uint32_t>((nameChunks_ - 1) << NameChunkBits);
    std::size_t used = nameUsed_;
    std::uint64_t bytes = delta.bytes;
    std::int64_t empties = 0;
    std::int64_t newestTime = delta.newestTime;
    NodeId newest = delta.newest;
    std::size_t made = 0;
    for (; made < files.size(); ++made) {
        const TChildEntry& e = files[made];
        const std::size_t nameSize = e.nameLength + std::size_t{1};
        // Example: with 30 bytes left, names of 9 and 12 bytes take 10 and 13; a third of 9 bytes
        // needs 10 with only 7 left, so the run stops at 2.
        if (used + nameSize > NameChunkSize || e.modified == FarTimeMark)
            break;
        pool.CopyName(used, names, e.nameOffset, nameSize);
        const auto id = static_cast<NodeId>(firstId + made);
        entry(id) = Entry{parent, chunkStart | static_cast<std::uint32_t>(used), fileKind(e.empty, e.countedElsewhere),
                          e.modified, e.size};
        used += nameSize;
        const std::int64_t modified = e.modified == UnknownTimeMark ? UnknownTime : e.modified;
        if (modified > newestTime) {
            newestTime = modified;
            newest = id;
        }
        bytes = SaturatingAdd(bytes, e.size);
        empties += e.empty;
    }
    nameUsed_ = used;
    delta.nodes += made;
    delta.bytes = bytes;
    delta.emptyNodes += empties;
    delta.newestTime = newestTime;
    delta.newest = newest;
    return made;
}

// A folder holds content when a descendant does, that is when not all its
// descendants are empty. The empty count falls by one above a folder that
// has just come to hold content, since its ancestors counted it as an empty
// descendant until now, and rises by one above a folder that lost it.
void TNodeStore::applyDelta(FolderFigures& f, RollUpDelta& delta) const
{
    const bool wasEmpty = holdsNoContent(f);
    f.nodes = static_cast<std::uint32_t>(f.nodes + delta.nodes);
    f.bytes = SaturatingAdd(f.bytes, delta.bytes);
    raiseNewest(f, delta.newestTime, delta.newest);
    f.emptyNodes = static_cast<std::uint32_t>(static_cast<std::int64_t>(f.emptyNodes) + delta.emptyNodes);
    // Example: folder F holds only empty entries, so its ancestors count F as empty; a file with
    // content arrives with delta.emptyNodes 0. F now holds content, so the change carries -1 from
    // here and each ancestor above F counts one empty node fewer.
    delta.emptyNodes += static_cast<int>(holdsNoContent(f)) - static_cast<int>(wasEmpty);
}

// A folder's figures include its own bytes, so the roll-up starts at its own figures rather than
// its parent's.
void TNodeStore::AddOwnBytes(NodeId id, std::uint64_t bytes)
{
    if (!(Contains(id) && IsFolder(id)))
        throw std::invalid_argument("Own bytes belong to a folder of the tree.");
    Entry& e = entry(id);
    e.bytes = SaturatingAdd(e.bytes, bytes);
    rollUp(e.folder, RollUpDelta{0, bytes, 0, UnknownTime, NoNode});
}

// Marks are kept in strictly rising ids so NotEntered can binary-search them; the order check runs
// even for TNotEntered::No, which is not stored since it is what no mark means.
void TNodeStore::SetNotEntered(NodeId id, TNotEntered why)
{
    if (!(Contains(id) && IsFolder(id)))
        throw std::invalid_argument("Only a folder of the tree is entered or not.");
    if (!notEntered_.empty() && notEntered_.back().first >= id)
        throw std::invalid_argument("Folders are marked in id order.");
    if (why != TNotEntered::No)
        notEntered_.emplace_back(id, why);
}

TNotEntered TNodeStore::NotEntered(NodeId id) const
{
    const auto it = std::lower_bound(notEntered_.begin(), notEntered_.end(), id,
                                     [](const auto& mark, NodeId n) { return mark.first < n; });
    return it != notEntered_.end() && it->first == id ? it->second : TNotEntered::No;
}

void TNodeStore::SetNotListed(NodeId id)
{
    setListingMark(id, NotListedMark);
}

void TNodeStore::SetListingError(NodeId id, int error)
{
    // The error number must be positive; 0 is what listingMark returns for a folder with no mark.
    if (error <= 0)
        throw std::invalid_argument("A listing error is a system error number.");
    setListingMark(id, error);
}

// Marks come in non-decreasing id order; a second mark on the folder marked last replaces its
// first, so each folder has at most one.
void TNodeStore::setListingMark(NodeId id, int mark)
{
    if (!(Contains(id) && IsFolder(id)))
        throw std::invalid_argument("Only a folder of the tree is listed or not.");
    if (!listingMarks_.empty() && listingMarks_.back().first > id)
        throw std::invalid_argument("Folders are marked in id order.");
    if (!listingMarks_.empty() && listingMarks_.back().first == id)
        listingMarks_.back().second = mark;
    else
        listingMarks_.emplace_back(id, mark);
}

int TNodeStore::listingMark(NodeId id) const
{
    const auto it = std::lower_bound(listingMarks_.begin(), listingMarks_.end(), id,
                                     [](const auto& mark, NodeId n) { return mark.first < n; });
    return it != listingMarks_.end() && it->first == id ? it->second : 0;
}

// Merges a change into the one waiting at a folder index: counts and bytes add, and its newest
// replaces the waiting one only when strictly later. try_emplace can throw bad_alloc, which rollUp
// and Settle catch.
void TNodeStore::addWaiting(std::uint32_t folderIndex, const RollUpDelta& delta) const
{
    RollUpDelta& waiting =
        waiting_.try_emplace(folderIndex, RollUpDelta{0, 0, 0, UnknownTime, NoNode}).first->second;
    waiting.nodes += delta.nodes;
    if (delta.newestTime > waiting.newestTime) {
        waiting.newestTime = delta.newestTime;
        waiting.newest = delta.newest;
    }
    waiting.bytes = SaturatingAdd(waiting.bytes, delta.bytes);
    waiting.emptyNodes += delta.emptyNodes;
}

// Applies the change folder by folder from `ancestorFolder` up; after DirectRollUpDepth levels the
// rest is parked in waiting_ for Settle, which bounds each change's direct walk to that many
// levels.
void TNodeStore::rollUp(std::uint32_t ancestorFolder, RollUpDelta delta)
{
    for (unsigned level = 0; ancestorFolder != NoFolder; ++level) {
        if (level == DirectRollUpDepth) {
            try {
                addWaiting(ancestorFolder, delta);
                return;
            } catch (const std::bad_alloc&) {
                // No room to wait: carried up at once instead.
            }
        }
        FolderFigures& f = folder(ancestorFolder);
        applyDelta(f, delta);
        ancestorFolder = parentFolder(f);
    }
}

// From the deepest waiting folder up: a change goes up at once while no
// other waiting folder can lie below the ancestor it reaches (those have
// greater indices), and joins the change waiting there otherwise.
void TNodeStore::Settle() const
{
    // Example: changes wait at indices 3 and 9, and 9's chain is 9, 6, 3, 0. The change at 9 is
    // applied at 9 and at 6; reaching 3, not above the greatest index still waiting, it joins the
    // change there, which the next round carries up to 0 with both.
    while (!waiting_.empty()) {
        const auto deepest = std::prev(waiting_.end());
        std::uint32_t at = deepest->first;
        RollUpDelta delta = deepest->second;
        waiting_.erase(deepest);
        while (at != NoFolder) {
            // Records never move and the figures are the owner's: settling is
            // a write the const readers are entitled to.
            FolderFigures& f = folders_[at >> ChunkBits][at & (ChunkSize - 1)];
            applyDelta(f, delta);
            at = parentFolder(f);
            if (at == NoFolder || waiting_.empty() || at > std::prev(waiting_.end())->first)
                continue;
            try {
                addWaiting(at, delta);
                break;
            } catch (const std::bad_alloc&) {
                // Carried up the whole way instead: the same figures, slower.
            }
        }
    }
}

// Tells a registered reader to stop and forgets it, before the records it reads are cleared or
// swapped away.
void TNodeStore::stopReaders() noexcept
{
    if (readers_) {
        readers_->StopReading();
        readers_ = nullptr;
    }
}

// Frees the chunks and resets every count and map to an empty store. Chunks are made in order, so
// each loop stops at the first null one; nameUsed_ is set to NameChunkSize, the newest chunk taken
// as full while there is none. Each Clear changes generation_.
void TNodeStore::Clear()
{
    stopReaders();
    for (std::size_t c = 0; c < MaxChunks && entries_[c]; ++c)
        entries_[c].reset();
    for (std::size_t c = 0; c < MaxChunks && folders_[c]; ++c)
        folders_[c].reset();
    for (std::size_t c = 0; c < nameChunks_; ++c)
        names_[c] = TNameBuffer();
    count_ = 0;
    folderCount_ = 0;
    nameChunks_ = 0;
    nameUsed_ = NameChunkSize;
    lastTopLevel_ = NoNode;
    appendParent_ = NoNode;
    appendLast_ = NoNode;
    childrenContiguous_ = true;
    detached_ = 0;
    siblingJumps_.clear();
    farTimes_.clear();
    waiting_.clear();
    notEntered_.clear();
    notEntered_.shrink_to_fit();
    listingMarks_.clear();
    listingMarks_.shrink_to_fit();
    ++generation_;
}

// Exchanges all storage and counters without allocating; both stores' generation_ change.
void TNodeStore::Swap(TNodeStore& other) noexcept
{
    stopReaders();
    other.stopReaders();
    using std::swap;
    swap(entries_, other.entries_);
    swap(folders_, other.folders_);
    swap(names_, other.names_);
    swap(count_, other.count_);
    swap(folderCount_, other.folderCount_);
    swap(nameChunks_, other.nameChunks_);
    swap(nameUsed_, other.nameUsed_);
    swap(lastTopLevel_, other.lastTopLevel_);
    swap(appendParent_, other.appendParent_);
    swap(appendLast_, other.appendLast_);
    swap(childrenContiguous_, other.childrenContiguous_);
    swap(detached_, other.detached_);
    swap(notEntered_, other.notEntered_);
    swap(listingMarks_, other.listingMarks_);
    swap(waiting_, other.waiting_);
    swap(siblingJumps_, other.siblingJumps_);
    swap(farTimes_, other.farTimes_);
    ++generation_;
    ++other.generation_;
}

TNodeStore::KeptFigures TNodeStore::keptFigures(NodeId folderId, const TNodeStore& fresh,
                                                std::span<const NodeId> kept) const
{
    KeptFigures sums;
    if (kept.empty())
        return sums;
    if (kept.size() != fresh.count_)
        throw std::invalid_argument("Kept subfolders are given one per fresh record.");
    std::vector<NodeId> olds;
    for (NodeId id = 0; id < fresh.count_; ++id) {
        const NodeId old = kept[id];
        if (old == NoNode)
            continue;
        if (fresh.entry(id).parent != fresh.FirstTopLevel() || !fresh.IsFolder(id) || fresh.ChildCount(id) != 0 ||
            fresh.NotEntered(id) != TNotEntered::No || fresh.listingMark(id) != 0 || !Contains(old) ||
            !IsFolder(old) || NotEntered(old) != TNotEntered::No || listingMark(old) != 0)
            throw std::invalid_argument("A kept subfolder is an entered subfolder read whole, listed empty.");
        olds.push_back(old);
        const FolderFigures& f = settled(entry(old).folder);
        sums.descendants += f.nodes;
        // The sum turns saturated once it would reach SaturatedBytes, that is when f.bytes exceeds
        // SaturatedBytes - 1 - sums.bytes.
        sums.saturated = sums.saturated || f.bytes == SaturatedBytes || sums.bytes > SaturatedBytes - 1 - f.bytes;
        if (!sums.saturated)
            sums.bytes += f.bytes;
        sums.standInBytes += fresh.settled(fresh.entry(id).folder).bytes;
    }
    // Each one a child of the folder now, taken once: the records its
    // earlier listings left behind keep their parent.
    std::sort(olds.begin(), olds.end());
    std::size_t children = 0;
    // Counting the folder's children found among the sorted olds: with no duplicates, the count
    // equals olds.size() only when every kept folder is a child of folderId.
    for (NodeId c = FirstChild(folderId); c != NoNode; c = NextSibling(c))
        children += std::binary_search(olds.begin(), olds.end(), c);
    if (children != olds.size() || std::adjacent_find(olds.begin(), olds.end()) != olds.end())
        throw std::invalid_argument("A kept subfolder is a child of the folder, kept once.");
    return sums;
}

// Throws for arguments wrong in themselves, and returns false when the sums could not stay exact:
// a not-entered folder, too many records, a byte sum saturated or about to be, or node counts past
// 32 bits anywhere up the chain.
bool TNodeStore::CanReplaceSubtree(NodeId folderId, const TNodeStore& fresh, std::span<const NodeId> kept) const
{
    if (!(Contains(folderId) && IsFolder(folderId)))
        throw std::invalid_argument("Only a folder of the tree can take a fresh subtree.");
    const NodeId freshTop = fresh.FirstTopLevel();
    if (freshTop != 0 || !fresh.IsFolder(freshTop) || fresh.NextSibling(freshTop) != NoNode ||
        fresh.entry(freshTop).folder != 0)
        throw std::invalid_argument("A fresh subtree is one folder's tree.");
    if (NotEntered(folderId) != TNotEntered::No || fresh.NotEntered(freshTop) != TNotEntered::No)
        return false;
    const KeptFigures withKept = keptFigures(folderId, fresh, kept);
    // The fresh top becomes folderId itself, so count_ grows by fresh.count_ - 1.
    if (MaxRecords - count_ < fresh.count_ - 1)
        return false;
    const FolderFigures& old = settled(entry(folderId).folder);
    const FolderFigures& top = fresh.settled(0);
    if (old.bytes == SaturatedBytes || top.bytes == SaturatedBytes || withKept.saturated)
        return false;
    // The folder's figures once the kept subfolders stand in their place.
    const std::uint64_t nodes = top.nodes + withKept.descendants;
    const std::uint64_t freshBytes = top.bytes - withKept.standInBytes;
    if (nodes > UINT32_MAX || freshBytes > SaturatedBytes - 1 - withKept.bytes)
        return false;
    const std::uint64_t bytes = freshBytes + withKept.bytes;
    // Every ancestor's sums must stay exact and within their counts.
    const std::int64_t nodesChange = static_cast<std::int64_t>(nodes) - old.nodes;
    for (std::uint32_t a = parentFolder(old); a != NoFolder; a = parentFolder(folder(a))) {
        const FolderFigures& f = folder(a);
        // An ancestor's new sum is its old one with the folder's old bytes taken out and the new
        // ones put in, and must stay below SaturatedBytes.
        if (f.bytes == SaturatedBytes || f.bytes - old.bytes > SaturatedBytes - 1 - bytes ||
            static_cast<std::int64_t>(f.nodes) + nodesChange > static_cast<std::int64_t>(UINT32_MAX))
            return false;
    }
    return true;
}

// Appends a copy of the old subfolder's entry, folder index included, so the new id and the old
// one share the same figures until moveKept points them at the new id.
NodeId TNodeStore::appendKept(NodeId parent, NodeId old)
{
    checkNewRecord(parent);
    const auto id = static_cast<NodeId>(count_);
    const NodeId jump = reserveLink(parent, id);
    try {
        allocateChunks(entries_, id, 1);
        Entry moved = entry(old);
        moved.parent = parent;
        if (moved.modified == FarTimeMark)
            farTimes_[id] = farTime(old);
        entry(id) = moved;
    } catch (...) {
        dropLink(jump);
        throw;
    }
    ++count_;
    linkChildren(parent, id, id);
    return id;
}

void TNodeStore::moveKept(NodeId old, NodeId moved) noexcept
{
    // The figures' record, and their newest when it was the folder itself, move to the new id.
    FolderFigures& f = folder(entry(old).folder);
    f.record = moved;
    if (f.newest == old)
        f.newest = moved;
    // Siblings come in rising ids: the next one is found before this one's
    // parent changes, while both still have the old one.
    for (NodeId c = f.firstChild; c != NoNode;) {
        const NodeId next = NextSibling(c);
        entry(c).parent = moved;
        c = next;
    }
}

// Puts the fresh store's tree in place of folderId's contents: each fresh record but the top is
// appended, kept subfolders reuse their old figures and children, new records are summed, and
// ancestors are corrected by the difference. If copying throws, every visible change is undone.
// The old contents stay in storage, unlinked, counted in detached_.
void TNodeStore::ReplaceSubtree(NodeId folderId, const TNodeStore& fresh, std::span<const NodeId> kept)
{
    if (!CanReplaceSubtree(folderId, fresh, kept))
        throw std::invalid_argument("The fresh subtree cannot take the folder's place exactly.");
    const std::uint64_t keptDescendants = keptFigures(folderId, fresh, kept).descendants;
    const NodeId freshTop = fresh.FirstTopLevel();
    const std::uint32_t folderIndex = entry(folderId).folder;
    const FolderFigures old = folder(folderIndex);
    const auto base = static_cast<NodeId>(count_);
    const std::size_t oldFolderCount = folderCount_;
    const std::size_t oldNotEntered = notEntered_.size();
    const std::size_t oldListingMarks = listingMarks_.size();
    const bool wasContiguous = childrenContiguous_;
    // Chunks and mark vectors are reserved before any change; names and far times can still fail
    // inside the try below.
    allocateChunks(entries_, base, fresh.count_ - 1);
    allocateChunks(folders_, folderCount_, fresh.folderCount_ - 1);
    notEntered_.reserve(notEntered_.size() + fresh.notEntered_.size());
    listingMarks_.reserve(listingMarks_.size() + fresh.listingMarks_.size() + 1);

    // The fresh records in id order, each folder's children in their order:
    // a copy gets the id of the fresh record plus base - 1, and the figures
    // of the fresh scan, summed anew.
    FolderFigures& f = folder(folderIndex);
    f.firstChild = NoNode;
    f.childCount = 0;
    f.nodes = 0;
    f.emptyNodes = 0;
    // The folder's figures restart from its fresh own bytes and time; sumIntoParents below adds
    // the new children.
    f.bytes = fresh.entry(freshTop).bytes;
    const std::int64_t freshOwnTime = fresh.ModifiedTime(freshTop);
    f.newest = freshOwnTime == UnknownTime ? NoNode : folderId;
    appendParent_ = appendLast_ = NoNode;
    const std::uint32_t oldTimeMark = entry(folderId).modified;
    const std::int64_t oldTime = ModifiedTime(folderId);
    try {
        storeTime(folderId, freshOwnTime);
        for (NodeId id = 1; id < fresh.count_; ++id) {
            const NodeId parent = fresh.entry(id).parent;
            // Fresh id k becomes base + k - 1 since the fresh top is not copied; children of the
            // fresh top go under folderId itself. Example: with base 1000, fresh record 4 under
            // fresh record 2 becomes 1003 under 1001.
            const NodeId to = parent == freshTop ? folderId : base + parent - 1;
            if (!kept.empty() && kept[id] != NoNode)
                appendKept(to, kept[id]);
            else
                AppendCopy(to, fresh.Name(id), fresh, id);
        }
    } catch (...) {
        // Nothing that shows has changed yet: the copies are dropped again.
        count_ = base;
        folderCount_ = oldFolderCount;
        folder(folderIndex) = old;
        notEntered_.resize(oldNotEntered);
        listingMarks_.resize(oldListingMarks);
        std::erase_if(siblingJumps_, [base](const auto& jump) { return jump.first >= base; });
        std::erase_if(farTimes_, [base](const auto& time) { return time.first >= base; });
        entry(folderId).modified = oldTimeMark;
        if (oldTimeMark == FarTimeMark)
            farTimes_[folderId] = oldTime;  // the key is there: no allocation
        childrenContiguous_ = wasContiguous;
        appendParent_ = appendLast_ = NoNode;
        throw;
    }
    // Moved only after every copy succeeded: the rollback above does not restore the parents
    // moveKept changes.
    for (NodeId id = 1; id < kept.size(); ++id)
        if (kept[id] != NoNode)
            moveKept(kept[id], base + id - 1);
    // Sums each new record into its parent from the last id down; a kept record brings its old,
    // complete figures.
    sumIntoParents(base);

    // The folder was listed afresh: its own mark is what the fresh scan
    // says. Its children's marks come after every other.
    const auto own = std::lower_bound(listingMarks_.begin(), listingMarks_.begin() + oldListingMarks, folderId,
                                      [](const auto& mark, NodeId n) { return mark.first < n; });
    const int freshOwn = fresh.listingMark(freshTop);
    if (own != listingMarks_.begin() + oldListingMarks && own->first == folderId) {
        if (freshOwn != 0)
            own->second = freshOwn;
        else
            listingMarks_.erase(own);
    } else if (freshOwn != 0) {
        listingMarks_.insert(own, {folderId, freshOwn});
    }

    // The kept subfolders' old records are left behind, their subtrees not.
    detached_ += old.nodes - keptDescendants;
    appendParent_ = appendLast_ = NoNode;
    entry(folderId).bytes = fresh.entry(freshTop).bytes;
    // A folder counts in its parent as one node, its own descendants, and
    // one empty node more while it holds no content.
    const std::uint64_t oldBytes = old.bytes;
    RollUpDelta delta{static_cast<std::uint64_t>(f.nodes) - old.nodes, 0,
                      static_cast<std::int64_t>(f.emptyNodes) + holdsNoContent(f) - old.emptyNodes -
                          holdsNoContent(old),
                      UnknownTime, NoNode};
    // A newest time cannot be taken back: each ancestor's comes anew from
    // its children, up to one it does not change.
    bool newestChanges = true;
    for (std::uint32_t a = parentFolder(f); a != NoFolder;) {
        FolderFigures& p = folder(a);
        // Bytes change here rather than through applyDelta, since they may fall and the change's
        // bytes only add.
        p.bytes = p.bytes - oldBytes + f.bytes;
        applyDelta(p, delta);
        if (newestChanges) {
            // Once an ancestor's newest time stays the same, those above it keep theirs, so the
            // search stops there.
            const NodeId newest = newestOfChildren(p.record);
            newestChanges = timeOf(newest) != timeOf(p.newest);
            p.newest = newest;
        }
        a = parentFolder(p);
    }
    ++generation_;
}

NodeId TNodeStore::newestOfChildren(NodeId folderId) const
{
    // Starts from the folder's own record when its time is known, then takes each later file or
    // subfolder's newest; on equal times the earlier candidate stays.
    NodeId newest = ModifiedTime(folderId) == UnknownTime ? NoNode : folderId;
    for (NodeId c = FirstChild(folderId); c != NoNode; c = NextSibling(c)) {
        const Entry& e = entry(c);
        const NodeId candidate = isFile(e) ? c : folder(e.folder).newest;
        if (timeOf(candidate) > timeOf(newest))
            newest = candidate;
    }
    return newest;
}

NodeId TNodeStore::ChildAt(NodeId parent, std::size_t row) const
{
    // NoNode for a row past the last child; with contiguous children the row is an id offset,
    // otherwise the chain is walked row steps.
    if (row >= ChildCount(parent))
        return NoNode;
    const NodeId first = FirstChild(parent);
    if (childrenContiguous_)
        return static_cast<NodeId>(first + row);
    NodeId c = first;
    while (row-- > 0)
        c = NextSibling(c);
    return c;
}

std::size_t TNodeStore::RowOf(NodeId id) const
{
    const NodeId parent = Parent(id);
    NodeId c = parent == NoNode ? FirstTopLevel() : FirstChild(parent);
    // Top-level records are always walked, since only children count as contiguous.
    if (childrenContiguous_ && parent != NoNode)
        return id - c;
    std::size_t row = 0;
    for (; c != id; c = NextSibling(c))
        ++row;
    return row;
}

std::string TNodeStore::Path(NodeId id) const
{
    // Ids are collected from the record up to its top-level ancestor, then joined from the top
    // down.
    std::vector<NodeId> chain;
    for (NodeId n = id; n != NoNode; n = Parent(n))
        chain.push_back(n);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        path = JoinPath(path, NameZ(*it));
    return path;
}

std::size_t TNodeStore::MemoryUsage() const
{
    // Any started chunk counts in full, rounding the counts up to whole chunks.
    const std::size_t entryChunks = (count_ + ChunkSize - 1) / ChunkSize;
    const std::size_t folderChunks = (folderCount_ + ChunkSize - 1) / ChunkSize;
    return entryChunks * ChunkSize * sizeof(Entry) + folderChunks * ChunkSize * sizeof(FolderFigures) +
           nameChunks_ * NameChunkSize;
}

// Example: "/home" and "x" give "/home/x", "/" and "usr" give "/usr", and "" and "a" give "a".
std::string JoinPath(std::string_view folder, std::string_view name)
{
#ifdef _WIN32
    // A drive root ("C:\\") keeps its own backslash.
    constexpr char separator = '\\';
    const bool separated = !folder.empty() && (folder.back() == '\\' || folder.back() == '/');
#else
    constexpr char separator = '/';
    const bool separated = !folder.empty() && folder.back() == '/';
#endif
    std::string result;
    result.reserve(folder.size() + 1 + name.size());
    result.append(folder);
    if (!folder.empty() && !separated)
        result.push_back(separator);
    result.append(name);
    return result;
}

}  // namespace kelvast
