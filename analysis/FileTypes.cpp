/*
 * Puts files into groups by extension and sums files and bytes per extension under a node.
 * extensionOf takes the text after the last dot, stepping back over numeric parts to a ".so"
 * before them. The text is folded to ASCII lower case and looked up by binary search in a table
 * kept sorted, and no match gives Other. ExtensionStatistics walks the subtree once and counts
 * each file under its folded extension, then sets the shares and orders the rows.
 */
#include "analysis/FileTypes.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "analysis/TreeWalk.h"

namespace kelvast {

namespace {

struct TGroupOf {
    std::string_view extension;
    TFileGroup group;
};

using G = TFileGroup;
// Sorted by extension, for a binary search.
constexpr TGroupOf Groups[] = {
    {"3gp", G::Video},      {"7z", G::Archives},    {"a", G::Executables},   {"aac", G::Audio},
    {"aif", G::Audio},      {"aiff", G::Audio},     {"apk", G::Archives},    {"appimage", G::Executables},
    {"avi", G::Video},      {"avif", G::Pictures},  {"bin", G::Executables}, {"bmp", G::Pictures},
    {"bz2", G::Archives},   {"c", G::SourceCode},   {"cc", G::SourceCode},   {"cmake", G::SourceCode},
    {"cpp", G::SourceCode}, {"cs", G::SourceCode},  {"css", G::SourceCode},  {"csv", G::Documents},
    {"cxx", G::SourceCode}, {"deb", G::Archives},   {"dll", G::Executables}, {"doc", G::Documents},
    {"docx", G::Documents}, {"dylib", G::Executables}, {"epub", G::Documents}, {"exe", G::Executables},
    {"flac", G::Audio},     {"flv", G::Video},      {"gif", G::Pictures},    {"go", G::SourceCode},
    {"gz", G::Archives},    {"h", G::SourceCode},   {"heic", G::Pictures},   {"hh", G::SourceCode},
    {"hpp", G::SourceCode}, {"htm", G::Documents},  {"html", G::Documents},  {"hxx", G::SourceCode},
    {"ico", G::Pictures},   {"iso", G::Archives},   {"jar", G::Archives},    {"java", G::SourceCode},
    {"jpeg", G::Pictures},  {"jpg", G::Pictures},   {"js", G::SourceCode},   {"json", G::SourceCode},
    {"kt", G::SourceCode},  {"lz", G::Archives},    {"lz4", G::Archives},    {"lzma", G::Archives},
    {"m4a", G::Audio},      {"m4v", G::Video},      {"md", G::Documents},    {"mid", G::Audio},
    {"mkv", G::Video},      {"mov", G::Video},      {"mp3", G::Audio},       {"mp4", G::Video},
    {"mpeg", G::Video},     {"mpg", G::Video},      {"o", G::Executables},   {"odp", G::Documents},
    {"ods", G::Documents},  {"odt", G::Documents},  {"ogg", G::Audio},       {"ogv", G::Video},
    {"opus", G::Audio},     {"pdf", G::Documents},  {"php", G::SourceCode},  {"pl", G::SourceCode},
    {"png", G::Pictures},   {"ppt", G::Documents},  {"pptx", G::Documents},  {"ps", G::Documents},
    {"psd", G::Pictures},   {"py", G::SourceCode},  {"pyc", G::Executables}, {"rar", G::Archives},
    {"rb", G::SourceCode},  {"rpm", G::Archives},   {"rs", G::SourceCode},   {"rst", G::Documents},
    {"rtf", G::Documents},  {"sh", G::SourceCode},  {"so", G::Executables},  {"sql", G::SourceCode},
    {"svg", G::Pictures},   {"swift", G::SourceCode}, {"tar", G::Archives},  {"tex", G::Documents},
    {"tgz", G::Archives},   {"tif", G::Pictures},   {"tiff", G::Pictures},   {"ts", G::SourceCode},
    {"txt", G::Documents},  {"wasm", G::Executables}, {"wav", G::Audio},     {"webm", G::Video},
    {"webp", G::Pictures},  {"wma", G::Audio},      {"wmv", G::Video},       {"xcf", G::Pictures},
    {"xls", G::Documents},  {"xlsx", G::Documents}, {"xml", G::SourceCode},  {"xz", G::Archives},
    {"yaml", G::SourceCode}, {"yml", G::SourceCode}, {"zip", G::Archives},   {"zst", G::Archives},
};
// Checked at compile time: an entry added out of order, or added twice, breaks the build rather
// than the lower_bound in GroupOfExtension.
constexpr bool sorted()
{
    for (std::size_t i = 1; i < std::size(Groups); ++i)
        if (!(Groups[i - 1].extension < Groups[i].extension))
            return false;
    return true;
}
static_assert(sorted());
// The length of "appimage", the longest extension in the table. GroupOfName sizes its buffer with
// it and rejects longer extensions, which can match no entry.
constexpr std::size_t LongestExtension = 8;

char fold(char c)
{
    // Folds ASCII capitals only; each byte of a multi-byte UTF-8 sequence is 0x80 or above and
    // passes unchanged.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What follows the name's last dot; empty when there is none. A shared
// library's version numbers after ".so" ("libc.so.6", "libz.so.1.3") are
// no extension of their own: its extension is "so".
std::string_view extensionOf(std::string_view name)
{
    // No extension for a name without a dot, with only a leading dot (a hidden file such as
    // ".profile"), or with a trailing dot.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
        return {};
    std::size_t end = name.size();
    // While the part after the current dot is all digits, step back one dot; a part of exactly
    // "so" before them wins (end - at == 3 counts its dot). For "libz.so.1.3", "3" and "1" are
    // digits, then ".so" returns "so". For "v1.2" there is no earlier dot, and for "a.tar.1" the
    // digits stop at "tar"; both return what follows the last dot.
    for (std::size_t at = dot; isDigits(name.substr(at + 1, end - at - 1));) {
        end = at;
        at = name.rfind('.', at - 1);
        if (at == std::string_view::npos || at == 0)
            break;
        // The view is not folded: "LIB.SO.1" gives "SO", and each caller folds it.
        if (end - at == 3 && fold(name[at + 1]) == 's' && fold(name[at + 2]) == 'o')
            return name.substr(at + 1, 2);
    }
    return name.substr(dot + 1);
}

}  // namespace

const char* FileGroupName(TFileGroup group)
{
    static constexpr const char* names[FileGroupCount] = {
        "Pictures", "Video", "Audio", "Archives", "Documents", "Source code", "Executables and libraries", "Other"};
    // Indexed by the enum's value, so the names must stay in the order of TFileGroup's members;
    // FileGroupColour's table keeps the same order.
    return names[static_cast<std::size_t>(group)];
}

std::uint32_t FileGroupColour(TFileGroup group)
{
    // Apart in hue and bright enough for the shading to show.
    static constexpr std::uint32_t colours[FileGroupCount] = {0xe8c53a, 0xd9534f, 0x9b59d0, 0xe08a2e,
                                                              0x4a90d9, 0x4cb860, 0x40c0c0, 0xa0a0a0};
    return colours[static_cast<std::size_t>(group)];
}

std::string FoldedExtension(std::string_view name)
{
    std::string ext(extensionOf(name));
    std::transform(ext.begin(), ext.end(), ext.begin(), fold);
    return ext;
}

TFileGroup GroupOfExtension(std::string_view foldedExtension)
{
    // Expects a folded extension. The table holds lower case only, so "JPG" finds no entry and
    // gives Other, as does an empty extension.
    const auto it = std::lower_bound(std::begin(Groups), std::end(Groups), foldedExtension,
                                     [](const TGroupOf& g, std::string_view e) { return g.extension < e; });
    return it != std::end(Groups) && it->extension == foldedExtension ? it->group : TFileGroup::Other;
}

TFileGroup GroupOfName(std::string_view name)
{
    const std::string_view ext = extensionOf(name);
    if (ext.empty() || ext.size() > LongestExtension)
        return TFileGroup::Other;
    char folded[LongestExtension];
    std::transform(ext.begin(), ext.end(), folded, fold);
    return GroupOfExtension({folded, ext.size()});
}

std::vector<TExtensionRow> ExtensionStatistics(const TNodeStore& store, NodeId node)
{
    std::vector<TExtensionRow> rows;
    if (!store.Contains(node))
        return rows;
    // Maps each folded extension to its index in rows. `ext` is reused across files, and
    // try_emplace copies the key only for a new extension.
    std::unordered_map<std::string, std::size_t> rowOf;
    std::string ext;
    auto count = [&](NodeId file) {
        const std::string_view name = store.Name(file);
        ext.assign(extensionOf(name));
        std::transform(ext.begin(), ext.end(), ext.begin(), fold);
        auto [it, added] = rowOf.try_emplace(ext, rows.size());
        // Files without an extension share the row whose extension is empty.
        if (added)
            rows.push_back({ext, GroupOfExtension(ext), 0, 0, 0});
        TExtensionRow& row = rows[it->second];
        ++row.files;
        row.bytes = SaturatingAdd(row.bytes, store.Bytes(file));
    };
    WalkSubtreeDepthFirst(
        store, node,
        [&](NodeId n) {
            if (store.IsFolder(n))
                return true;
            count(n);
            return false;
        },
        [] {}, [](NodeId) {});
    // Shares are of the node's own Bytes; with a total of 0 every share is 0.
    const double total = static_cast<double>(store.Bytes(node));
    for (TExtensionRow& row : rows)
        row.share = total > 0 ? static_cast<double>(row.bytes) / total : 0;
    std::sort(rows.begin(), rows.end(), [](const TExtensionRow& a, const TExtensionRow& b) {
        // Equal Bytes are ordered by extension; extensions are distinct keys, so the order is
        // fully set.
        return a.bytes != b.bytes ? a.bytes > b.bytes : a.extension < b.extension;
    });
    return rows;
}

}  // namespace kelvast
