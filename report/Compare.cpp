#include "report/Compare.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>

#include "report/DisplayText.h"
#include "report/JsonWriter.h"
#include "report/OutputSink.h"

namespace kelvast {

std::int64_t TChangeRow::Change() const
{
    if (bytesNow >= bytesThen) {
        const std::uint64_t d = bytesNow - bytesThen;
        return d > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(d);
    }
    const std::uint64_t d = bytesThen - bytesNow;
    return d > static_cast<std::uint64_t>(INT64_MAX) ? -INT64_MAX : -static_cast<std::int64_t>(d);
}

namespace {

std::uint64_t magnitude(std::int64_t change)
{
    return change < 0 ? static_cast<std::uint64_t>(-change) : static_cast<std::uint64_t>(change);
}

std::string_view nameOf(const TNodeStore& older, const TNodeStore& newer, const TChangeRow& row)
{
    return row.now != NoNode ? newer.Name(row.now) : older.Name(row.then);
}

std::string number(std::uint64_t v)
{
    char text[24];
    return {text, static_cast<std::size_t>(std::to_chars(text, text + sizeof text, v).ptr - text)};
}

std::string signedNumber(std::int64_t v)
{
    // Appended rather than prefixed: GCC 12 warns of an overlap that is not there.
    std::string text = v > 0 ? "+" : v < 0 ? "-" : "";
    text += number(magnitude(v));
    return text;
}

TChangeRow rootRow(const TNodeStore& older, const TNodeStore& newer)
{
    TChangeRow row;
    row.then = older.FirstTopLevel();
    row.now = newer.FirstTopLevel();
    row.bytesThen = row.then == NoNode ? 0 : older.Bytes(row.then);
    row.bytesNow = row.now == NoNode ? 0 : newer.Bytes(row.now);
    return row;
}

}  // namespace

std::vector<TChangeRow> ChangedChildren(const TNodeStore& older, NodeId then, const TNodeStore& newer, NodeId now)
{
    std::vector<TChangeRow> rows;
    std::unordered_map<std::string_view, NodeId> before;
    if (then != NoNode)
        for (NodeId c = older.FirstChild(then); c != NoNode; c = older.NextSibling(c))
            before.emplace(older.Name(c), c);
    if (now != NoNode) {
        for (NodeId c = newer.FirstChild(now); c != NoNode; c = newer.NextSibling(c)) {
            TChangeRow row;
            row.now = c;
            row.bytesNow = newer.Bytes(c);
            if (const auto it = before.find(newer.Name(c)); it != before.end()) {
                row.then = it->second;
                row.bytesThen = older.Bytes(it->second);
                before.erase(it);
            }
            rows.push_back(row);
        }
    }
    if (then != NoNode)
        for (NodeId c = older.FirstChild(then); c != NoNode; c = older.NextSibling(c))
            if (before.count(older.Name(c)))
                rows.push_back({c, NoNode, older.Bytes(c), 0});
    std::stable_sort(rows.begin(), rows.end(), [&](const TChangeRow& a, const TChangeRow& b) {
        const std::uint64_t ma = magnitude(a.Change()), mb = magnitude(b.Change());
        if (ma != mb)
            return ma > mb;
        return nameOf(older, newer, a) < nameOf(older, newer, b);
    });
    return rows;
}

bool WriteChangeTable(std::FILE* out, const TNodeStore& older, const TNodeStore& newer, unsigned depth)
{
    TOutputSink sink(out);
    auto pad = [&](const std::string& s, std::size_t width) {
        if (s.size() < width)
            sink.Put(std::string(width - s.size(), ' '));
        sink.Put(s);
    };
    pad("Bytes then", 20);
    pad("Bytes now", 21);
    pad("Change", 22);
    sink.Put("  Name\n");
    auto line = [&](const TChangeRow& row, unsigned level) {
        pad(row.Added() ? "-" : number(row.bytesThen), 20);
        pad(row.Removed() ? "-" : number(row.bytesNow), 21);
        pad(signedNumber(row.Change()), 22);
        sink.Put("  ");
        sink.Put(std::string(2 * level, ' '));
        sink.Put(DisplayName(nameOf(older, newer, row)));
        if (row.Added())
            sink.Put(" (added)");
        else if (row.Removed())
            sink.Put(" (removed)");
        sink.Put('\n');
    };
    // Depth-first without recursion: each level's rows, sorted, and the
    // next one to write.
    struct Level {
        std::vector<TChangeRow> rows;
        std::size_t next = 0;
    };
    const TChangeRow root = rootRow(older, newer);
    line(root, 0);
    std::vector<Level> levels;
    if (depth > 0)
        levels.push_back({ChangedChildren(older, root.then, newer, root.now), 0});
    while (!levels.empty()) {
        Level& top = levels.back();
        if (top.next == top.rows.size()) {
            levels.pop_back();
            continue;
        }
        const TChangeRow row = top.rows[top.next++];
        line(row, static_cast<unsigned>(levels.size()));
        if (levels.size() < depth)
            levels.push_back({ChangedChildren(older, row.then, newer, row.now), 0});
    }
    return sink.Finish();
}

bool WriteChangeJson(std::FILE* out, const TNodeStore& older, const TNodeStore& newer)
{
    TOutputSink sink(out);
    auto object = [&](const TChangeRow& row) {
        const std::string_view name = nameOf(older, newer, row);
        sink.Put("{\"name\":");
        PutJsonString(sink, name);
        if (!IsValidUtf8(name)) {
            sink.Put(",\"name_bytes\":");
            PutJsonHex(sink, name);
        }
        sink.Put(",\"then\":");
        sink.Put(row.Added() ? "null" : number(row.bytesThen));
        sink.Put(",\"now\":");
        sink.Put(row.Removed() ? "null" : number(row.bytesNow));
        sink.Put(",\"change\":");
        sink.Put(std::to_string(row.Change()));
        if (row.Added())
            sink.Put(",\"added\":true");
        else if (row.Removed())
            sink.Put(",\"removed\":true");
        const bool folder = (row.now != NoNode && newer.IsFolder(row.now)) ||
                            (row.now == NoNode && row.then != NoNode && older.IsFolder(row.then));
        if (folder)
            sink.Put(",\"children\":[");
        return folder;
    };
    struct Level {
        std::vector<TChangeRow> rows;
        std::size_t next = 0;
    };
    const TChangeRow root = rootRow(older, newer);
    std::vector<Level> levels;
    if (object(root))
        levels.push_back({ChangedChildren(older, root.then, newer, root.now), 0});
    else
        sink.Put('}');
    while (!levels.empty()) {
        Level& top = levels.back();
        if (top.next == top.rows.size()) {
            levels.pop_back();
            sink.Put("]}");
            continue;
        }
        if (top.next > 0)
            sink.Put(',');
        const TChangeRow row = top.rows[top.next++];
        // A folder in one scan and a file in the other has no children to match.
        const NodeId then = row.then != NoNode && older.IsFolder(row.then) ? row.then : NoNode;
        const NodeId now = row.now != NoNode && newer.IsFolder(row.now) ? row.now : NoNode;
        if (object(row))
            levels.push_back({ChangedChildren(older, then, newer, now), 0});
        else
            sink.Put('}');
    }
    sink.Put('\n');
    return sink.Finish();
}

}  // namespace kelvast
