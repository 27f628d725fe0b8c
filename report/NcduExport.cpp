/*
 * Writes a tree in ncdu's JSON-array export format: a header array holding major version 1, minor
 * version 2 and a metadata object, then the root as a nested array. Each entered folder becomes an
 * array whose first item is its information object and whose remaining items are its entries.
 * Names excluded by pattern, taken from TNcduDetails, are appended at the end of that array. Files
 * and folders not entered are bare objects. WalkDepthFirst drives the output: open writes the
 * separator and record and says whether to descend, and close appends the excluded names and the
 * bracket.
 */
#include "report/NcduExport.h"

#include "analysis/TreeWalk.h"
#include "report/OutputSink.h"

namespace kelvast {

namespace {

class TExportText {
public:
    explicit TExportText(std::FILE* out) : out_(out) {}
    void put(std::string_view s) { out_.Put(s); }
    void put(char c) { out_.Put(c); }
    void field(std::string_view key, std::uint64_t v)
    {
        put(key);
        out_.PutNumber(v);
    }
    // Bytes as they are, as ncdu writes them, save what JSON forbids raw.
    void string(std::string_view s)
    {
        static constexpr char digits[] = "0123456789abcdef";
        put('"');
        for (const char ch : s) {
            const auto c = static_cast<unsigned char>(ch);
            if (c == '"' || c == '\\') {
                put('\\');
                put(ch);
            } else if (c < 0x20 || c == 0x7F) {
                put("\\u00");
                put(digits[c >> 4]);
                put(digits[c & 15]);
            } else {
                put(ch);
            }
        }
        put('"');
    }
    bool finish() { return out_.Finish(); }

private:
    TOutputSink out_;
};

}  // namespace

bool WriteNcduExport(std::FILE* out, const TNodeStore& store, const TNcduDetails& details, std::string_view version,
                     std::uint64_t timestamp)
{
    TExportText text(out);
    // The header array stays open here; the final "]\n" closes it after the root.
    text.put("[1,2,{\"progname\":\"kelvast\",\"progver\":");
    text.string(version);
    text.field(",\"timestamp\":", timestamp);
    text.put("},\n");
    auto info = [&](NodeId node) {
        text.put("{\"name\":");
        text.string(store.Name(node));
        // Sizes of zero are left out of the record.
        if (const std::uint64_t a = details.ApparentBytes(node))
            text.field(",\"asize\":", a);
        if (const std::uint64_t d = details.AllocatedBytes(node))
            text.field(",\"dsize\":", d);
        // The root always carries a device; other entries carry one only where Device returns a
        // value.
        if (store.Parent(node) == NoNode)
            text.field(",\"dev\":", details.RootDevice());
        else if (const std::uint64_t* device = details.Device(node))
            text.field(",\"dev\":", *device);
        // A hard-linked entry gets its inode and hlnkc; nlink is added only when it is non-zero.
        if (const TNcduDetails::Entry* linked = details.Linked(node)) {
            text.field(",\"ino\":", linked->inode);
            text.put(",\"hlnkc\":true");
            if (linked->links)
                text.field(",\"nlink\":", linked->links);
        }
        // As ncdu writes it: unsigned, a time before the epoch as its two's
        // complement.
        if (const std::int64_t mtime = store.ModifiedTime(node); mtime != UnknownTime)
            text.field(",\"mtime\":", static_cast<std::uint64_t>(mtime));
        if (details.NotRegular(node))
            text.put(",\"notreg\":true");
        if (details.ReadError(node))
            text.put(",\"read_error\":true");
        // Only folders carry the mark for another or a kernel file system.
        if (store.IsFolder(node)) {
            const TNotEntered why = store.NotEntered(node);
            if (why == TNotEntered::OtherFileSystem)
                text.put(",\"excluded\":\"otherfs\"");
            else if (why == TNotEntered::KernelFileSystem)
                text.put(",\"excluded\":\"kernfs\"");
        }
        text.put('}');
    };
    // The names left out of a folder come last in its array.
    auto close = [&](NodeId folder) {
        // The names lie in one string, separated by NULs. Each one becomes its own record, marked
        // as excluded by pattern, before the folder's closing bracket.
        if (const std::string* names = details.Excluded(folder)) {
            for (std::size_t at = 0; at < names->size();) {
                const std::size_t end = names->find('\0', at);
                text.put(",\n{\"name\":");
                text.string(std::string_view(*names).substr(at, end - at));
                text.put(",\"excluded\":\"pattern\"}");
                at = end + 1;
            }
        }
        text.put(']');
    };
    // An empty store still yields a well-formed export: a root folder with an empty name and no
    // entries.
    if (store.FirstTopLevel() == NoNode)
        text.put("[{\"name\":\"\"}]");
    // A folder entered is an array: its own information object, then its
    // entries, each on a line of its own.
    auto open = [&](NodeId node) {
        // Every record but the root's is preceded by a comma and newline, which is why the walk's
        // separator callback below does nothing.
        if (store.Parent(node) != NoNode)
            text.put(",\n");
        // The format has no mark for a cycle: the folder is written empty.
        const TNotEntered why = store.IsFolder(node) ? store.NotEntered(node) : TNotEntered::No;
        // A folder skipped for another or a kernel file system is written as a bare object,
        // without an array.
        const bool entered = store.IsFolder(node) && (why == TNotEntered::No || why == TNotEntered::Cycle);
        if (entered)
            text.put('[');
        info(node);
        return entered;
    };
    WalkDepthFirst(store, open, [] {}, close);
    // Closes the header array opened at the top.
    text.put("]\n");
    return text.finish();
}

}  // namespace kelvast
