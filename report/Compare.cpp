#include "report/Compare.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/FigureFormat.h"

#include "report/DisplayText.h"
#include "report/JsonWriter.h"
#include "report/OutputSink.h"

namespace kelvast {

namespace {

std::string_view nameOf(const TNodeStore& older, const TNodeStore& newer, const TChangeRow& row)
{
    return row.Now != NoNode ? newer.Name(row.Now) : older.Name(row.Then);
}

std::string number(std::uint64_t v)
{
    char text[24];
    return {text, static_cast<std::size_t>(std::to_chars(text, text + sizeof text, v).ptr - text)};
}

TChangeRow rootRow(const TNodeStore& older, const TNodeStore& newer)
{
    return ChangeRow(older, older.FirstTopLevel(), newer, newer.FirstTopLevel());
}

}  // namespace

std::vector<TChangeRow> ChangedChildren(const TNodeStore& older, NodeId then, const TNodeStore& newer, NodeId now)
{
    std::vector<TChangeRow> rows = MatchChildren(older, then, newer, now);
    std::stable_sort(rows.begin(), rows.end(), [&](const TChangeRow& a, const TChangeRow& b) {
        const std::uint64_t ma = a.ChangeMagnitude(), mb = b.ChangeMagnitude();
        if (ma != mb)
            return ma > mb;
        return nameOf(older, newer, a) < nameOf(older, newer, b);
    });
    return rows;
}

bool WriteChangeTable(std::FILE* out, const TNodeStore& older, const TNodeStore& newer, unsigned depth,
                      const TReportFormat& format)
{
    const std::string_view thousands = format.thousandsSeparator, decimal = format.decimalSeparator;
    const bool units = format.sizesInUnits;
    auto bytes = [&](std::uint64_t v) {
        return units ? FormatSize(v, decimal, thousands) : FormatFigure(v, thousands);
    };
    // Each column is as wide as the widest figure it can hold, so that the
    // table is written as it is made: the largest figure, or in units that
    // one's whole PiB and a fraction of a unit ("0.977 KiB").
    const std::size_t widest = units ? std::max(DisplayWidth(bytes(UINT64_MAX)), DisplayWidth(bytes(1000)))
                                     : DisplayWidth(bytes(UINT64_MAX));
    const std::string_view captions[] = {"Bytes then", "Bytes now", "Change"};
    const std::size_t widths[] = {std::max(captions[0].size(), widest), 1 + std::max(captions[1].size(), widest),
                                  1 + std::max(captions[2].size(), 1 + widest)};
    TOutputSink sink(out);
    auto pad = [&](std::string_view s, std::size_t width) {
        if (const std::size_t shown = DisplayWidth(s); shown < width)
            sink.Put(std::string(width - shown, ' '));
        sink.Put(s);
    };
    for (std::size_t c = 0; c < 3; ++c)
        pad(captions[c], widths[c]);
    sink.Put("  Name\n");
    auto line = [&](const TChangeRow& row, unsigned level) {
        pad(row.Added() ? "-" : bytes(row.BytesThen), widths[0]);
        pad(row.Removed() ? "-" : bytes(row.BytesNow), widths[1]);
        pad(FormatChange(row, thousands, units, decimal), widths[2]);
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
        levels.push_back({ChangedChildren(older, root.Then, newer, root.Now), 0});
    while (!levels.empty()) {
        Level& top = levels.back();
        if (top.next == top.rows.size()) {
            levels.pop_back();
            continue;
        }
        const TChangeRow row = top.rows[top.next++];
        line(row, static_cast<unsigned>(levels.size()));
        if (levels.size() < depth)
            levels.push_back({ChangedChildren(older, row.Then, newer, row.Now), 0});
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
        sink.Put(row.Added() ? "null" : number(row.BytesThen));
        sink.Put(",\"now\":");
        sink.Put(row.Removed() ? "null" : number(row.BytesNow));
        sink.Put(",\"change\":");
        if (row.Shrank())
            sink.Put('-');
        sink.Put(number(row.ChangeMagnitude()));
        if (row.Added())
            sink.Put(",\"added\":true");
        else if (row.Removed())
            sink.Put(",\"removed\":true");
        const bool folder = (row.Now != NoNode && newer.IsFolder(row.Now)) ||
                            (row.Now == NoNode && row.Then != NoNode && older.IsFolder(row.Then));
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
        levels.push_back({ChangedChildren(older, root.Then, newer, root.Now), 0});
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
        const NodeId then = row.Then != NoNode && older.IsFolder(row.Then) ? row.Then : NoNode;
        const NodeId now = row.Now != NoNode && newer.IsFolder(row.Now) ? row.Now : NoNode;
        if (object(row))
            levels.push_back({ChangedChildren(older, then, newer, now), 0});
        else
            sink.Put('}');
    }
    sink.Put('\n');
    return sink.Finish();
}

}  // namespace kelvast
