/*
 * Writes a scanned tree as one JSON document through a TOutputSink, whose Finish reports whether
 * any write failed. PutJsonString and PutJsonHex encode names, and TJsonText wraps a sink around
 * the FILE. WriteJson gives WalkDepthFirst three callbacks. The first writes each node's object
 * and, for a folder, opens its children array. The second writes the comma between siblings, and
 * the third closes each folder. Unread entries are found by binary search, so they must arrive
 * sorted by node.
 */
#include "report/JsonWriter.h"

#include <locale.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "analysis/TreeWalk.h"
#include "report/DisplayText.h"
#include "report/OutputSink.h"

namespace kelvast {

void PutJsonString(TOutputSink& out, std::string_view s)
{
    out.Put('"');
    for (std::size_t i = 0; i < s.size();) {
        // Utf8SequenceLength gives the length of the UTF-8 sequence that starts at i, or 0 when
        // none starts there. Only in that case is the byte replaced, one replacement per stray
        // byte, and scanning then resumes at the very next byte.
        const std::size_t n = Utf8SequenceLength(s, i);
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (n == 0) {
            out.Put("\xEF\xBF\xBD");
            ++i;
            continue;
        }
        if (n == 1) {
            switch (c) {
            case '"': out.Put("\\\""); break;
            case '\\': out.Put("\\\\"); break;
            case '\n': out.Put("\\n"); break;
            case '\t': out.Put("\\t"); break;
            case '\r': out.Put("\\r"); break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", c);
                    out.Put(escape);
                } else {
                    out.Put(static_cast<char>(c));
                }
            }
        } else {
            // A multi-byte sequence is copied whole, never escaped.
            out.Put(s.substr(i, n));
        }
        i += n;
    }
    out.Put('"');
}

void PutJsonHex(TOutputSink& out, std::string_view s)
{
    static constexpr char digits[] = "0123456789abcdef";
    out.Put('"');
    for (unsigned char c : s) {
        // High nibble first, then low: byte 0xA7 becomes "a7".
        out.Put(digits[c >> 4]);
        out.Put(digits[c & 15]);
    }
    out.Put('"');
}

namespace {

// The system's message for `error` as the C locale words it, so that output
// for scripts does not change with the user's language.
const char* englishMessage(int error)
{
#ifdef _WIN32
    // Windows' C library words its messages in English only.
    return std::strerror(error);
#else
    // Made once, on first use. If newlocale fails, the message in the current locale is used
    // instead.
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", locale_t{});
    return c ? ::strerror_l(error, c) : std::strerror(error);
#endif
}

// JSON's pieces, written to a sink.
class TJsonText {
public:
    explicit TJsonText(std::FILE* out) : out_(out) {}
    void put(std::string_view s) { out_.Put(s); }
    void put(char c) { out_.Put(c); }
    void number(std::uint64_t v) { out_.PutNumber(v); }
    void string(std::string_view s) { PutJsonString(out_, s); }
    void hex(std::string_view s) { PutJsonHex(out_, s); }
    // False, with errno saying why, when any write failed.
    bool finish() { return out_.Finish(); }

private:
    TOutputSink out_;
};

}  // namespace

bool WriteJson(std::FILE* out, const TNodeStore& store, std::span<const TUnreadEntry> unread)
{
    TJsonText json(out);
    // An empty store makes the document just null.
    if (store.FirstTopLevel() == NoNode)
        json.put("null");
    // One document holds only the first top-level tree.
    auto open = [&](NodeId node) {
        const std::string_view name = store.Name(node);
        json.put("{\"name\":");
        json.string(name);
        if (!IsValidUtf8(name)) {
            json.put(",\"name_bytes\":");
            json.hex(name);
        }
        json.put(store.IsFolder(node) ? ",\"folder\":true" : ",\"folder\":false");
        json.put(",\"nodes\":");
        json.number(store.Nodes(node));
        json.put(",\"bytes\":");
        json.number(store.Bytes(node));
        if (store.BytesSaturated(node))
            json.put(",\"bytes_saturated\":true");
        json.put(",\"empty\":");
        json.number(store.EmptyNodes(node));
        // The entry's own time; null where it is not known.
        json.put(",\"mtime\":");
        if (const std::int64_t mtime = store.ModifiedTime(node); mtime == UnknownTime) {
            json.put("null");
        } else {
            if (mtime < 0)
                json.put('-');
            // Written as a sign and then a magnitude. Subtracting the unsigned cast from 0 yields
            // the magnitude even for the smallest int64: -5 casts to 2^64-5, and 0 minus that is
            // 5.
            json.number(mtime < 0 ? 0 - static_cast<std::uint64_t>(mtime) : static_cast<std::uint64_t>(mtime));
        }
        if (store.CountedElsewhere(node))
            json.put(",\"link_counted_elsewhere\":true");
        if (store.IsFolder(node)) {
            const TNotEntered why = store.NotEntered(node);
            if (why == TNotEntered::OtherFileSystem)
                json.put(",\"other_fs\":true");
            else if (why == TNotEntered::KernelFileSystem)
                json.put(",\"kernfs\":true");
            else if (why == TNotEntered::Cycle)
                json.put(",\"cycle\":true");
        }
        if (!unread.empty()) {
            // This binary search needs unread sorted by node; only an exact match adds an error.
            const auto it = std::lower_bound(unread.begin(), unread.end(), node,
                                             [](const TUnreadEntry& e, NodeId n) { return e.node < n; });
            if (it != unread.end() && it->node == node) {
                json.put(",\"error\":");
                json.string(englishMessage(it->error));
            }
        }
        if (store.IsFolder(node)) {
            json.put(",\"children\":[");
            // Returning true makes the walk descend into the folder, and the closing callback then
            // writes ]} after its children.
            return true;
        }
        json.put('}');
        return false;
    };
    // Commas go only between siblings, so the first child of a folder follows its [ directly.
    WalkDepthFirst(store, open, [&] { json.put(','); }, [&](NodeId) { json.put("]}"); });
    json.put('\n');
    // False, with errno set, when any write above failed.
    return json.finish();
}

}  // namespace kelvast
