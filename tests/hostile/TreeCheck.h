#pragma once

// Checks of a scanned tree that do not trust the scanner: an independent
// walk of the real folder (openat and fdopendir relative to the parent's
// descriptor, links never followed), the store's records in the same form,
// and (in StoreCheck.h) the figures recomputed from scratch.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "HostileTree.h"
#include "analysis/NodeStore.h"
#include "StoreCheck.h"

namespace kelvast::hostile {

// One entry below the analysed folder: its path relative to that folder
// (names joined by '/', which no name holds), whether it is a folder, and
// its size as the scan counts it (0 for folders).
struct TEntry {
    std::string relative;
    bool folder = false;
    std::uint64_t size = 0;
    bool operator==(const TEntry&) const = default;
    auto operator<=>(const TEntry&) const = default;
};

using test::CheckFigures;
using test::Printable;

// Every entry below `root`, found with lstat-like fstatat on each name and
// openat relative to the open parent, so neither links nor path length
// matter. The root itself may be a link to a folder. Only the folders not
// yet walked are held open.
inline std::vector<TEntry> WalkTree(const std::string& root)
{
    std::vector<TEntry> entries;
    std::vector<std::pair<TFd, std::string>> pending;
    TFd rootFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (rootFd.Get() < 0)
        Fail("open", root);
    pending.emplace_back(std::move(rootFd), std::string());
    while (!pending.empty()) {
        auto [fd, relative] = std::move(pending.back());
        pending.pop_back();
        DIR* dir = ::fdopendir(::dup(fd.Get()));
        if (!dir)
            Fail("fdopendir", relative);
        std::vector<std::pair<TFd, std::string>> subfolders;
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            struct stat st;
            if (::fstatat(fd.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                ::closedir(dir);
                Fail("fstatat", relative + "/" + name);
            }
            const std::string path = relative.empty() ? name : relative + "/" + name;
            if (S_ISDIR(st.st_mode)) {
                entries.push_back({path, true, 0});
                TFd child(::openat(fd.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (child.Get() >= 0)
                    subfolders.emplace_back(std::move(child), path);
            } else {
                entries.push_back({path, false, static_cast<std::uint64_t>(st.st_size)});
            }
        }
        ::closedir(dir);
        for (auto& s : subfolders)
            pending.push_back(std::move(s));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// The records below the top-level node, in the same form, sorted.
inline std::vector<TEntry> StoreEntries(const TNodeStore& store)
{
    std::vector<std::string> relative(store.Count());
    std::vector<TEntry> entries;
    entries.reserve(store.Count());
    for (NodeId id = 0; id < store.Count(); ++id) {
        const NodeId parent = store.Parent(id);
        if (parent == NoNode)
            continue;
        relative[id] = store.Parent(parent) == NoNode ? std::string(store.Name(id))
                                                      : relative[parent] + "/" + std::string(store.Name(id));
        entries.push_back({relative[id], store.IsFolder(id), store.IsFolder(id) ? 0 : store.Bytes(id)});
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// "" when both lists hold the same entries, else the first differences.
inline std::string CompareEntries(const std::vector<TEntry>& found, const std::vector<TEntry>& expected)
{
    std::vector<TEntry> missing, extra;
    std::set_difference(expected.begin(), expected.end(), found.begin(), found.end(), std::back_inserter(missing));
    std::set_difference(found.begin(), found.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    if (missing.empty() && extra.empty())
        return "";
    std::ostringstream out;
    out << found.size() << " entries found, " << expected.size() << " expected; " << missing.size()
        << " missing, " << extra.size() << " unexpected.";
    auto show = [&](const char* what, const std::vector<TEntry>& list) {
        for (std::size_t i = 0; i < list.size() && i < 8; ++i)
            out << "\n  " << what << " '" << Printable(list[i].relative) << "' " << (list[i].folder ? "folder" : "file")
                << " size " << list[i].size;
    };
    show("missing", missing);
    show("unexpected", extra);
    return out.str();
}

// The ids of the records whose name is `name`.
inline std::vector<NodeId> FindByName(const TNodeStore& store, std::string_view name)
{
    std::vector<NodeId> found;
    for (NodeId id = 0; id < store.Count(); ++id)
        if (store.Name(id) == name)
            found.push_back(id);
    return found;
}

}  // namespace kelvast::hostile
