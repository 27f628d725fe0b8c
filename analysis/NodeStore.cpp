#include "NodeStore.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

namespace kelvast {

TNodeStore::TNodeStore()
    : entries_(new std::unique_ptr<Entry[]>[MaxChunks]),
      folders_(new std::unique_ptr<FolderFigures[]>[MaxChunks]),
      names_(new std::unique_ptr<char[]>[MaxNameChunks])
{
}

TNodeStore::~TNodeStore() = default;

std::uint32_t TNodeStore::storeName(std::string_view name)
{
    const std::size_t size = name.size() + 1;
    if (size > NameChunkSize)
        throw std::length_error("A name of " + std::to_string(name.size()) + " bytes is too long to store.");
    if (nameUsed_ + size > NameChunkSize) {
        if (nameChunks_ == MaxNameChunks)
            throw std::length_error("The names of this tree do not fit in the node store.");
        names_[nameChunks_] = std::make_unique_for_overwrite<char[]>(NameChunkSize);
        ++nameChunks_;
        nameUsed_ = 0;
    }
    char* at = names_[nameChunks_ - 1].get() + nameUsed_;
    std::memcpy(at, name.data(), name.size());
    at[name.size()] = '\0';
    const auto offset = static_cast<std::uint32_t>(((nameChunks_ - 1) << NameChunkBits) | nameUsed_);
    nameUsed_ += size;
    return offset;
}

NodeId TNodeStore::Add(NodeId parent, std::string_view name, double ownSize, bool isFolder)
{
    if (count_ == failAt_)
        throw std::bad_alloc();
    if (count_ >= MaxRecords)
        throw std::length_error("The tree has more entries than the node store can count.");
    if (parent != NoNode && !(Contains(parent) && IsFolder(parent)))
        throw std::invalid_argument("A node can only be added under a folder of the tree.");

    // Everything that can fail happens before the record becomes visible.
    const auto id = static_cast<NodeId>(count_);
    const std::size_t chunk = id >> ChunkBits;
    if (!entries_[chunk])
        entries_[chunk] = std::make_unique_for_overwrite<Entry[]>(ChunkSize);
    std::uint32_t folderIndex = NoFolder;
    if (isFolder) {
        folderIndex = static_cast<std::uint32_t>(folderCount_);
        if (!folders_[folderIndex >> ChunkBits])
            folders_[folderIndex >> ChunkBits] = std::make_unique_for_overwrite<FolderFigures[]>(ChunkSize);
    }
    const std::uint32_t nameOffset = storeName(name);

    Entry& e = entries_[chunk][id & (ChunkSize - 1)];
    e = Entry{parent, NoNode, nameOffset, folderIndex, ownSize};
    if (isFolder) {
        const std::uint32_t parentFolder = parent == NoNode ? NoFolder : entry(parent).folder;
        folder(folderIndex) = FolderFigures{NoNode, 0, 0, 0, parentFolder, ownSize};
        ++folderCount_;
    }
    ++count_;

    // Link as the last child.
    if (parent == NoNode) {
        if (lastTopLevel_ != NoNode)
            entry(lastTopLevel_).nextSibling = id;
        lastTopLevel_ = id;
    } else {
        FolderFigures& f = folder(entry(parent).folder);
        if (f.firstChild == NoNode) {
            f.firstChild = id;
        } else {
            if (appendParent_ != parent || appendLast_ + 1 != id)
                childrenContiguous_ = false;
            NodeId last = appendParent_ == parent ? appendLast_ : f.firstChild;
            while (entry(last).nextSibling != NoNode)
                last = entry(last).nextSibling;
            entry(last).nextSibling = id;
        }
        ++f.childCount;
        appendParent_ = parent;
        appendLast_ = id;
        rollUp(entry(parent).folder, ownSize, ownSize == 0 ? 1 : 0);
    }
    return id;
}

// Adds a new record's figures to each ancestor in turn. The empty delta falls
// by one at the ancestor that has just stopped holding zero bytes, since the
// ancestors above it counted it as an empty descendant until now. That is
// decided on the bytes held before: after the sum, a huge size can hide the
// few bytes that were there already.
void TNodeStore::rollUp(std::uint32_t ancestorFolder, double bytes, std::int64_t emptyDelta)
{
    while (ancestorFolder != NoFolder) {
        FolderFigures& f = folder(ancestorFolder);
        const bool firstBytes = bytes > 0 && f.bytes == 0;
        f.nodes += 1;
        f.bytes += bytes;
        f.emptyNodes = static_cast<std::uint32_t>(f.emptyNodes + emptyDelta);
        if (firstBytes)
            emptyDelta -= 1;
        ancestorFolder = f.parentFolder;
    }
}

void TNodeStore::Clear()
{
    for (std::size_t c = 0; c < MaxChunks && entries_[c]; ++c)
        entries_[c].reset();
    for (std::size_t c = 0; c < MaxChunks && folders_[c]; ++c)
        folders_[c].reset();
    for (std::size_t c = 0; c < nameChunks_; ++c)
        names_[c].reset();
    count_ = 0;
    folderCount_ = 0;
    nameChunks_ = 0;
    nameUsed_ = NameChunkSize;
    lastTopLevel_ = NoNode;
    appendParent_ = NoNode;
    appendLast_ = NoNode;
    childrenContiguous_ = true;
    ++generation_;
}

NodeId TNodeStore::FirstChild(NodeId id) const
{
    const Entry& e = entry(id);
    return e.folder == NoFolder ? NoNode : folder(e.folder).firstChild;
}

std::size_t TNodeStore::ChildCount(NodeId id) const
{
    const Entry& e = entry(id);
    return e.folder == NoFolder ? 0 : folder(e.folder).childCount;
}

NodeId TNodeStore::ChildAt(NodeId parent, std::size_t row) const
{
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
    if (childrenContiguous_ && parent != NoNode)
        return id - c;
    std::size_t row = 0;
    for (; c != id; c = NextSibling(c))
        ++row;
    return row;
}

std::size_t TNodeStore::Depth(NodeId id) const
{
    std::size_t depth = 0;
    for (NodeId p = Parent(id); p != NoNode; p = Parent(p))
        ++depth;
    return depth;
}

std::string_view TNodeStore::Name(NodeId id) const
{
    const std::uint32_t offset = entry(id).name;
    return names_[offset >> NameChunkBits].get() + (offset & (NameChunkSize - 1));
}

double TNodeStore::Bytes(NodeId id) const
{
    const Entry& e = entry(id);
    return e.folder == NoFolder ? e.bytes : folder(e.folder).bytes;
}

double TNodeStore::Nodes(NodeId id) const
{
    const Entry& e = entry(id);
    return e.folder == NoFolder ? 0.0 : folder(e.folder).nodes;
}

double TNodeStore::EmptyNodes(NodeId id) const
{
    const Entry& e = entry(id);
    return e.folder == NoFolder ? 0.0 : folder(e.folder).emptyNodes;
}

std::string TNodeStore::Path(NodeId id) const
{
    std::vector<NodeId> chain;
    for (NodeId n = id; n != NoNode; n = Parent(n))
        chain.push_back(n);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        path = JoinPath(path, Name(*it));
    return path;
}

TNodeInfo TNodeStore::Info(NodeId id) const
{
    return TNodeInfo{id, std::string(Name(id)), Path(id), Nodes(id), Bytes(id), EmptyNodes(id), IsFolder(id)};
}

std::size_t TNodeStore::MemoryUsage() const
{
    const std::size_t entryChunks = (count_ + ChunkSize - 1) / ChunkSize;
    const std::size_t folderChunks = (folderCount_ + ChunkSize - 1) / ChunkSize;
    return entryChunks * ChunkSize * sizeof(Entry) + folderChunks * ChunkSize * sizeof(FolderFigures) +
           nameChunks_ * NameChunkSize;
}

double GetCompressability(double nodes, double bytes)
{
    if (bytes >= 1)
        return nodes * nodes / bytes * 1000000;
    return 0;
}

double GetCompressability(const TNodeStore& store, NodeId id)
{
    return GetCompressability(store.Nodes(id), store.Bytes(id));
}

std::string JoinPath(std::string_view folder, std::string_view name)
{
    std::string result;
    result.reserve(folder.size() + 1 + name.size());
    result.append(folder);
    if (!folder.empty() && folder.back() != '/')
        result.push_back('/');
    result.append(name);
    return result;
}

}  // namespace kelvast
