#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "analysis/NameBuffer.h"

namespace kelvast {

using NodeId = std::uint32_t;
inline constexpr NodeId NoNode = UINT32_MAX;

// A modification time (seconds since the epoch) that is not known: the entry
// could not be read, or a saved scan did not keep it. Older than every time.
inline constexpr std::int64_t UnknownTime = INT64_MIN;

// Modification times as records and listings keep them, in 32 bits: from
// the epoch to 2106 as they are, the others as a mark with the exact time
// kept aside.
inline constexpr std::uint32_t UnknownTimeMark = UINT32_MAX;
inline constexpr std::uint32_t FarTimeMark = UINT32_MAX - 1;
inline constexpr std::uint32_t CompactTime(std::int64_t modified)
{
    // Nearly every time is in range: one comparison for those.
    if (static_cast<std::uint64_t>(modified) < FarTimeMark)
        return static_cast<std::uint32_t>(modified);
    return modified == UnknownTime ? UnknownTimeMark : FarTimeMark;
}

// A listed entry's time that is FarTimeMark in the entry: the entry by its
// name's offset, which no other entry of the listing shares.
struct TFarTime {
    std::uint32_t nameOffset;
    std::int64_t modified;
};

// One entry of a folder's listing, as AddChildren takes it: `nameLength`
// bytes at `nameOffset` of the listing's name buffer, followed there by a
// NUL, and the bytes it counts. A file is `empty` when it holds no content
// (its apparent size is 0), whatever it counts: a sparse file may count no
// blocks and still hold content. A file `countedElsewhere` is a further name
// of a file whose bytes another record counts. Packed to 20 bytes: the
// listings in flight on the threads are a share of the peak memory.
#pragma pack(push, 4)
struct TChildEntry {
    std::uint32_t nameOffset;
    // Names far shorter than that fit in the store; the flags share the
    // length's word.
    std::uint32_t nameLength : 30;
    std::uint32_t empty : 1;
    std::uint32_t countedElsewhere : 1;
    std::uint64_t size;
    // CompactTime of the seconds since the epoch; for FarTimeMark, the time
    // is the listing's TFarTime of the entry.
    std::uint32_t modified = UnknownTimeMark;
};
#pragma pack(pop)
inline constexpr std::size_t MaxChildNameLength = (std::size_t{1} << 30) - 1;
static_assert(sizeof(TChildEntry) == 20);

// Threads that read records' parents and names (TNodeNames) while the
// store's owner appends to it, as a scan's listing threads do.
class TStoreReaders {
public:
    // Returns once none of them reads the store, nor will again.
    virtual void StopReading() noexcept = 0;

protected:
    ~TStoreReaders() = default;
};

// Why a folder was recorded but not entered. A cycle is a folder that is
// one of its own ancestors, reached through a mount.
enum class TNotEntered : std::uint8_t { No, OtherFileSystem, KernelFileSystem, Cycle };

// Byte totals saturate here instead of wrapping; a figure of this value means
// "at least this many".
inline constexpr std::uint64_t SaturatedBytes = UINT64_MAX;

// The tree of one analysis: every found file and folder is one compact
// record here, addressed by its id. Ids are handed out in creation order.
//
// Records live in fixed-size chunks that never move, so readers on other
// threads may look at a record's parent, NameZ and Path (fixed at creation)
// while the owner appends; everything else belongs to the owner.
//
// A new record's figures are carried up a bounded number of ancestors at
// once; in deeper trees the rest waits at the ancestor reached, and the first
// read of any figure carries every waiting change up to the top. So adding
// costs the same whatever the depth, and every figure read is exact.
class TNodeStore {
public:
    TNodeStore();
    ~TNodeStore();
    TNodeStore(const TNodeStore&) = delete;
    TNodeStore& operator=(const TNodeStore&) = delete;

    // Creates a record as the last child of `parent` (or as a new top-level
    // node when `parent` is NoNode) and rolls its figures up into every
    // ancestor. Appending under the parent of the previous call is O(1).
    // A file of 0 bytes holds no content; a folder's own size never counts
    // as content.
    NodeId Add(NodeId parent, std::string_view name, std::uint64_t ownSize, bool isFolder)
    {
        return Add(parent, name, ownSize, isFolder, ownSize == 0, false);
    }
    NodeId Add(NodeId parent, std::string_view name, std::uint64_t ownSize, bool isFolder, bool empty,
               bool countedElsewhere, std::int64_t modified = UnknownTime);
    // Adds `folders`, then `files`, as the last children of the folder
    // `parent`: the same records, ids and figures as one Add for each in
    // that order, with one roll-up for all of them. When creating a record
    // fails, the records before it stay, complete. Returns the first new id.
    // `farTimes`, by name offset, holds the times of the entries marked
    // FarTimeMark.
    NodeId AddChildren(NodeId parent, const TNameBuffer& names, std::span<const TChildEntry> folders,
                       std::span<const TChildEntry> files, std::span<const TFarTime> farTimes = {});

    // Builds a store from records that come in the order a scan makes them,
    // parents before children, each folder's children in one run: records
    // are appended with their figures left out, and RollUpAll then sums all
    // of them in one pass from the last record back. Costs no walk up the
    // ancestors per record, which a rebuilt tree of a million records feels.
    // Figures read in between are those of the records alone.
    NodeId AppendUnsummed(NodeId parent, std::string_view name, std::uint64_t ownSize, bool isFolder, bool empty,
                          bool countedElsewhere, std::int64_t modified = UnknownTime);
    void RollUpAll();
    // Appends, unsummed, a record named `name` that is otherwise the record
    // `id` of `from`: its kind, own bytes (a file's size) and marks of not
    // entered and not listed, its modification time. How a refresh copies
    // every record it keeps.
    NodeId AppendCopy(NodeId parent, std::string_view name, const TNodeStore& from, NodeId id);

    // Adds bytes of the folder's own (its blocks on disk) to it and its
    // ancestors; they are not content.
    void AddOwnBytes(NodeId folder, std::uint64_t bytes);
    void SetNotEntered(NodeId folder, TNotEntered why);
    // Gives a record whose modification time is still unknown its time, and
    // carries it up into the ancestors' newest: how a folder gets its own
    // time once it is listed. Throws std::invalid_argument for a record
    // whose time is known, since an ancestor's newest cannot be lowered.
    void SetModifiedTime(NodeId id, std::int64_t modified);
    // A folder that was entered but whose listing is missing: the analysis
    // stopped before listing it, or the system's error number `error` kept
    // it from being read (to the end). Marked in id order, as a scan meets
    // them; a mark of either kind replaces the other.
    void SetNotListed(NodeId folder);
    void SetListingError(NodeId folder, int error);

    // The threads reading this store's names besides its owner, or null;
    // set and unset by the owner. Clear and Swap stop them before any
    // record goes, and unset them; nothing else changes a record's parent
    // or name, so they may read on through every other change.
    void SetReaders(TStoreReaders* readers) { readers_ = readers; }
    TStoreReaders* Readers() const { return readers_; }

    // Frees every record at once and starts a new generation.
    void Clear();
    std::uint64_t Generation() const { return generation_; }
    // Exchanges the records of the two stores; each then starts a new
    // generation, as after a Clear, so ids held for either are stale. The
    // store itself stays where it is, for the views that read it.
    void Swap(TNodeStore& other) noexcept;

    // Whether ReplaceSubtree(folder, fresh) would be exact: not where a sum
    // reached SaturatedBytes, either top is marked not entered, or the
    // records would be too many. Throws std::invalid_argument for a node
    // that is not a folder, or a `fresh` that is not one folder's tree.
    [[nodiscard]] bool CanReplaceSubtree(NodeId folder, const TNodeStore& fresh,
                                         std::span<const NodeId> kept = {}) const;
    // Puts the tree of `fresh`, a scan of `folder` alone, in place of the
    // folder's subtree without moving any other record: the folder takes the
    // fresh top-level record's own bytes and children, which are appended
    // as new records, and the difference of its figures goes up its
    // ancestors. The old descendants stay as records no folder leads to
    // (DetachedCount); ids of every other record stay valid, and a new
    // generation starts for views to read the tree anew. Throws
    // std::invalid_argument, with nothing changed, where CanReplaceSubtree
    // is false, and leaves the tree as it was on any other failure.
    //
    // With `kept` (one id a fresh record, NoNode for most), a fresh child of
    // the top listed empty stands for the folder's own subfolder kept[id]:
    // that subfolder takes its place with its subtree as it is, relinked
    // rather than copied. Its record moves to the new id, which its figures
    // and its children's parents point at (a write per child); every record
    // below it keeps its id, and the old record is left behind with the
    // rest. So a relist costs the folder's own entries, not what it keeps.
    void ReplaceSubtree(NodeId folder, const TNodeStore& fresh, std::span<const NodeId> kept = {});
    // Records left behind by ReplaceSubtree; no walk from a top-level node
    // reaches them.
    std::size_t DetachedCount() const { return detached_; }

    std::size_t Count() const { return count_; }
    // Folder records in creation order: FolderAt(0) is the first folder.
    std::size_t FolderCount() const { return folderCount_; }
    NodeId FolderAt(std::size_t index) const { return folder(static_cast<std::uint32_t>(index)).record; }
    bool Contains(NodeId id) const { return id < count_; }

    NodeId FirstTopLevel() const { return count_ ? 0 : NoNode; }
    NodeId Parent(NodeId id) const { return entry(id).parent; }
    NodeId FirstChild(NodeId id) const
    {
        const Entry& e = entry(id);
        return isFile(e) ? NoNode : folder(e.folder).firstChild;
    }
    // The record after `id` is its next sibling when it has the same
    // parent; other links, from children added apart, are kept aside.
    // Every record is appended, so siblings come in id order, after their
    // parent.
    NodeId NextSibling(NodeId id) const
    {
        const NodeId next = id + 1;
        if (next < count_ && entry(next).parent == entry(id).parent)
            return next;
        return siblingJumps_.empty() ? NoNode : jumpFrom(id);
    }
    std::size_t ChildCount(NodeId id) const
    {
        const Entry& e = entry(id);
        return isFile(e) ? 0 : folder(e.folder).childCount;
    }
    // The child at `row` and the row of a node among its siblings; O(1) while
    // every folder received its children in one run, as a scan adds them.
    NodeId ChildAt(NodeId parent, std::size_t row) const;
    std::size_t RowOf(NodeId id) const;

    // Points into the store, NUL-terminated there; the length by strlen, as
    // fast as taking it from where the next name starts (bench/README.md).
    std::string_view Name(NodeId id) const { return nameAt(entry(id).name); }
    // The same as a C string; other threads may read it too.
    const char* NameZ(NodeId id) const { return nameAt(entry(id).name); }
    bool IsFolder(NodeId id) const { return !isFile(entry(id)); }
    int ImageIndex(NodeId id) const { return IsFolder(id) ? 0 : 1; }

    std::uint64_t Nodes(NodeId id) const
    {
        const Entry& e = entry(id);
        return isFile(e) ? 0 : settled(e.folder).nodes;
    }
    // SaturatedBytes when the sum does not fit.
    std::uint64_t Bytes(NodeId id) const
    {
        const Entry& e = entry(id);
        return isFile(e) ? e.bytes : settled(e.folder).bytes;
    }
    std::uint64_t EmptyNodes(NodeId id) const
    {
        const Entry& e = entry(id);
        return isFile(e) ? 0 : settled(e.folder).emptyNodes;
    }
    // False for an empty file, and for a folder with no content below it.
    bool HoldsContent(NodeId id) const
    {
        const Entry& e = entry(id);
        if (isFile(e))
            return (fileKind(e) & EmptyFile) == 0;
        return !holdsNoContent(settled(e.folder));
    }
    // A further name of a hard-linked file: 0 bytes here, its content
    // counted at another record.
    bool CountedElsewhere(NodeId id) const
    {
        const Entry& e = entry(id);
        return isFile(e) && (fileKind(e) & LinkCountedElsewhere) != 0;
    }
    // The entry's own modification time, seconds since the epoch, or
    // UnknownTime.
    std::int64_t ModifiedTime(NodeId id) const
    {
        const std::uint32_t stored = entry(id).modified;
        if (stored < FarTimeMark)
            return stored;
        return stored == UnknownTimeMark ? UnknownTime : farTime(id);
    }
    // The newest modification time in a folder's subtree, its own included;
    // a file's own. UnknownTime when no time in it is known.
    std::int64_t NewestTime(NodeId id) const
    {
        const Entry& e = entry(id);
        return isFile(e) ? ModifiedTime(id) : timeOf(settled(e.folder).newest);
    }
    // A folder's own bytes: 0 unless its blocks are counted.
    std::uint64_t OwnBytes(NodeId id) const { return IsFolder(id) ? entry(id).bytes : Bytes(id); }
    TNotEntered NotEntered(NodeId id) const;
    bool NotListed(NodeId id) const { return listingMark(id) == NotListedMark; }
    // 0 when the folder was read, or not listed at all.
    int ListingError(NodeId id) const
    {
        const int mark = listingMark(id);
        return mark == NotListedMark ? 0 : mark;
    }
    bool BytesSaturated(NodeId id) const { return Bytes(id) == SaturatedBytes; }
    // Carries every waiting change up; reading a figure does it too.
    void Settle() const;

    // The full path, joined from the top-level node's name down.
    std::string Path(NodeId id) const;

    // Bytes of memory held for records and names. Only a test reads it, to
    // see Clear free the chunks: malloc's statistics cannot tell that under
    // the sanitizers' allocators.
    std::size_t MemoryUsage() const;

    // Test seam: Add throws std::bad_alloc instead of creating the record with
    // this index, in this and every later generation (SIZE_MAX turns it off).
    void FailAtRecordForTesting(std::size_t index) { failAt_ = index; }

private:
    // A file's record keeps its kind where a folder's keeps its figures'
    // index: FileKinds minus any of these flags.
    static constexpr std::uint32_t EmptyFile = 1;
    static constexpr std::uint32_t LinkCountedElsewhere = 2;
    static constexpr std::uint32_t FileKinds = UINT32_MAX;
    static constexpr std::uint32_t FirstFileKind = FileKinds - (EmptyFile | LinkCountedElsewhere);
    static constexpr std::uint32_t NoFolder = FileKinds;

public:
    // Folder indices stay below the file kinds.
    static constexpr std::size_t MaxRecords = FirstFileKind;

private:
    // Modification times from the epoch to 2106 are kept in the record
    // (CompactTime); the others in farTimes_.
    struct Entry {
        NodeId parent;
        std::uint32_t name;      // offset into the name pool
        std::uint32_t folder;    // index of the folder's figures, or the file's kind
        std::uint32_t modified;  // seconds since the epoch, or one of the marks
        std::uint64_t bytes;     // a file's size; a folder's own size, its Bytes are in its figures
    };
    static_assert(sizeof(Entry) == 24);
    static bool isFile(const Entry& e) { return e.folder >= FirstFileKind; }
    static std::uint32_t fileKind(const Entry& e) { return FileKinds - e.folder; }
    static std::uint32_t fileKind(bool empty, bool countedElsewhere)
    {
        return FileKinds - ((empty ? EmptyFile : 0) | (countedElsewhere ? LinkCountedElsewhere : 0));
    }
    // A folder's figures; counts stay below 2^32, so they are exact. The
    // newest time is kept as the record that has it, exact whatever the
    // time, in the room of a count.
    struct FolderFigures {
        NodeId firstChild;
        std::uint32_t childCount;
        std::uint32_t nodes;
        std::uint32_t emptyNodes;
        NodeId record;  // the folder's own record
        NodeId newest;  // the record of the newest time below and at it; NoNode while none is known
        std::uint64_t bytes;
    };
    static_assert(sizeof(FolderFigures) == 32);
    std::int64_t timeOf(NodeId record) const { return record == NoNode ? UnknownTime : ModifiedTime(record); }
    // The folder index of the folder's parent; NoFolder for a top-level folder.
    std::uint32_t parentFolder(const FolderFigures& f) const
    {
        const NodeId parent = entry(f.record).parent;
        return parent == NoNode ? NoFolder : entry(parent).folder;
    }
    // Makes `record`, of the time `modified`, the folder's newest if it is newer.
    void raiseNewest(FolderFigures& f, std::int64_t modified, NodeId record) const
    {
        if (modified > timeOf(f.newest))
            f.newest = record;
    }
    // The emptiness rule: a folder holds no content while every descendant
    // is empty, and then counts in its parent as one empty node more.
    static bool holdsNoContent(const FolderFigures& f) { return f.nodes == f.emptyNodes; }
    // Adds the records from `first` on, whose own figures are complete, to
    // their parents' figures.
    void sumIntoParents(NodeId first);
    // A change of figures on its way up the ancestors.
    struct RollUpDelta {
        std::uint64_t nodes;
        std::uint64_t bytes;
        std::int64_t emptyNodes;
        std::int64_t newestTime;
        NodeId newest;  // the record of newestTime
    };
    // Ancestors a change is carried up at once. The deepest benchmark source
    // trees stay well within it, so waiting changes arise only in deep chains.
    static constexpr unsigned DirectRollUpDepth = 32;

    static constexpr unsigned ChunkBits = 16;
    static constexpr std::size_t ChunkSize = std::size_t{1} << ChunkBits;
    static constexpr unsigned NameChunkBits = 20;
    static constexpr std::size_t NameChunkSize = std::size_t{1} << NameChunkBits;
    static constexpr std::size_t MaxChunks = std::size_t{1} << (32 - ChunkBits);
    static constexpr std::size_t MaxNameChunks = std::size_t{1} << (32 - NameChunkBits);

public:
    // The longest name a record takes: a name does not span name chunks.
    static constexpr std::size_t MaxNameLength = NameChunkSize - 1;

private:

    const Entry& entry(NodeId id) const { return entries_[id >> ChunkBits][id & (ChunkSize - 1)]; }
    Entry& entry(NodeId id) { return entries_[id >> ChunkBits][id & (ChunkSize - 1)]; }
    const FolderFigures& folder(std::uint32_t i) const { return folders_[i >> ChunkBits][i & (ChunkSize - 1)]; }
    FolderFigures& folder(std::uint32_t i) { return folders_[i >> ChunkBits][i & (ChunkSize - 1)]; }
    // Allocates the chunks that the items first .. first + count - 1 fall in.
    template <typename T>
    static void allocateChunks(std::unique_ptr<std::unique_ptr<T[]>[]>& chunks, std::size_t first, std::size_t count)
    {
        if (count == 0)
            return;
        for (std::size_t c = first >> ChunkBits; c <= (first + count - 1) >> ChunkBits; ++c)
            if (!chunks[c])
                chunks[c] = std::make_unique_for_overwrite<T[]>(ChunkSize);
    }
    const char* nameAt(std::uint32_t offset) const
    {
        return names_[offset >> NameChunkBits].At(offset & (NameChunkSize - 1));
    }
    std::uint32_t storeName(std::string_view name);
    // What Add and AppendUnsummed share: the checks, then the record made
    // and counted, not yet linked to its siblings nor rolled up.
    void checkNewRecord(NodeId parent) const;
    NodeId createRecord(NodeId parent, std::string_view name, std::uint64_t ownSize, bool isFolder, bool empty,
                        bool countedElsewhere, std::int64_t modified);
    NodeId makeLinkedRecord(NodeId parent, std::string_view name, std::uint64_t ownSize, bool isFolder, bool empty,
                            bool countedElsewhere, std::int64_t modified);
    // Makes room for a name of `size` bytes, in the newest chunk or a new
    // one; returns the name's offset.
    std::uint32_t nameRoom(std::size_t size)
    {
        if (nameUsed_ + size > NameChunkSize)
            newNameChunk(size);
        const auto offset = static_cast<std::uint32_t>(((nameChunks_ - 1) << NameChunkBits) | nameUsed_);
        nameUsed_ += size;
        return offset;
    }
    // The chunk the last nameRoom made room in; the room ends at nameUsed_.
    TNameBuffer& newestNames() { return names_[nameChunks_ - 1]; }
    void newNameChunk(std::size_t size);
    const FolderFigures& settled(std::uint32_t i) const
    {
        if (!waiting_.empty())
            Settle();
        return folder(i);
    }
    // Adds `delta` to the folder's figures and turns it into the change its
    // parent receives.
    void applyDelta(FolderFigures& f, RollUpDelta& delta) const;
    // AddChildren's records for the files from the first of `files` on,
    // their ids from `firstId`, up to one whose name needs a new chunk or
    // whose time is kept aside; their figures go into `delta`. Nothing in
    // it can fail, so its sums stay in registers. Returns how many it made.
    std::size_t createPlainFiles(NodeId parent, NodeId firstId, const TNameBuffer& names,
                                 std::span<const TChildEntry> files, RollUpDelta& delta) noexcept;
    void rollUp(std::uint32_t ancestorFolder, RollUpDelta delta);
    // Leaves `delta` waiting at the folder; throws when there is no room.
    void addWaiting(std::uint32_t folderIndex, const RollUpDelta& delta) const;
    // Before the records from `first` on are made as the last children of
    // `parent` (NoNode: top-level records): keeps the link from the last
    // child to them where it is not the next record, which may fail.
    // Returns the record the link starts at, or NoNode when none was kept.
    NodeId reserveLink(NodeId parent, NodeId first);
    void dropLink(NodeId from)
    {
        if (from != NoNode)
            siblingJumps_.erase(from);
    }
    // Once the records first..last are made: the parent's count of them.
    void linkChildren(NodeId parent, NodeId first, NodeId last);
    NodeId jumpFrom(NodeId id) const;
    std::int64_t farTime(NodeId id) const { return farTimes_.at(id); }
    // Stores a time in the record `id`, made or about to be.
    void storeTime(NodeId id, std::int64_t modified);
    // What ReplaceSubtree's `kept` brings: the kept subfolders' descendants
    // and bytes, and the bytes of the fresh records standing for them.
    struct KeptFigures {
        std::uint64_t descendants = 0;
        std::uint64_t bytes = 0;
        std::uint64_t standInBytes = 0;
        bool saturated = false;
    };
    // Checks `kept` (throws std::invalid_argument) and sums it.
    KeptFigures keptFigures(NodeId folder, const TNodeStore& fresh, std::span<const NodeId> kept) const;
    // Appends the record for the kept subfolder `old` as the last child of
    // `parent`: its name, own figures and figures' index, which stay the
    // old record's until moveKept.
    NodeId appendKept(NodeId parent, NodeId old);
    // Points the figures of `old` and its children at the record `moved`
    // made for it. Cannot fail.
    void moveKept(NodeId old, NodeId moved) noexcept;
    // A folder's newest time from its own and its children's, for the
    // ancestors of a replaced subtree.
    NodeId newestOfChildren(NodeId folder) const;
    static constexpr int NotListedMark = -1;
    // NotListedMark, an error number, or 0 for a folder read whole.
    int listingMark(NodeId id) const;
    void setListingMark(NodeId folder, int mark);
    void stopReaders() noexcept;

    std::unique_ptr<std::unique_ptr<Entry[]>[]> entries_;
    std::unique_ptr<std::unique_ptr<FolderFigures[]>[]> folders_;
    std::unique_ptr<TNameBuffer[]> names_;
    std::size_t count_ = 0;
    std::size_t folderCount_ = 0;
    std::size_t nameChunks_ = 0;
    std::size_t nameUsed_ = NameChunkSize;  // bytes used in the newest name chunk
    std::uint64_t generation_ = 0;
    NodeId lastTopLevel_ = NoNode;
    NodeId appendParent_ = NoNode;  // parent of the previous Add, and its last child
    NodeId appendLast_ = NoNode;
    bool childrenContiguous_ = true;
    std::size_t detached_ = 0;
    // In id order, as a scan marks them.
    std::vector<std::pair<NodeId, TNotEntered>> notEntered_;
    // Folders whose listing is missing, in id order: few but for a stopped
    // analysis, where they are the folders it had yet to list.
    std::vector<std::pair<NodeId, int>> listingMarks_;
    // Changes not yet carried past the folder with this index; a child's
    // index is always greater than its parent's. Settling only moves changes
    // that were already made, so a const reader may do it.
    mutable std::map<std::uint32_t, RollUpDelta> waiting_;
    // Next siblings that are not the next record, by the record they follow.
    std::unordered_map<NodeId, NodeId> siblingJumps_;
    // Modification times before the epoch or past what a record holds.
    std::unordered_map<NodeId, std::int64_t> farTimes_;
    std::size_t failAt_ = SIZE_MAX;
    TStoreReaders* readers_ = nullptr;
};

// What threads other than the store's owner may read while it appends:
// each record's parent and name, fixed when the record was made.
class TNodeNames {
public:
    explicit TNodeNames(const TNodeStore& store) : store_(store) {}
    NodeId Parent(NodeId id) const { return store_.Parent(id); }
    const char* NameZ(NodeId id) const { return store_.NameZ(id); }
    std::string Path(NodeId id) const { return store_.Path(id); }

private:
    const TNodeStore& store_;
};

// The "Compressability" figure: Nodes * Nodes / Bytes * 1000000 for a node of
// at least one byte, 0 otherwise.
inline double GetCompressability(std::uint64_t nodes, std::uint64_t bytes)
{
    const auto n = static_cast<double>(nodes);
    return bytes >= 1 ? n * n / static_cast<double>(bytes) * 1000000 : 0;
}
inline double GetCompressability(const TNodeStore& store, NodeId id)
{
    return GetCompressability(store.Nodes(id), store.Bytes(id));
}

inline std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b)
{
    return a > SaturatedBytes - b ? SaturatedBytes : a + b;
}

// The full path of `name` inside `folder`.
std::string JoinPath(std::string_view folder, std::string_view name);

}  // namespace kelvast
