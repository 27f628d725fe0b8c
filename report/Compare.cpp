#include "report/Compare.h"

#include <algorithm>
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

// Walks the rows of changes depth-first from the roots' row, each folder's
// rows sorted as ChangedChildren sorts them, without recursion: `open(row,
// level)` comes for each row and says whether to go into its children,
// `between()` between two rows of one folder, `close()` after the last row
// of each folder gone into.
template <class Open, class Between, class Close>
void walkChanges(const TNodeStore& older, const TNodeStore& newer, Open&& open, Between&& between, Close&& close)
{
    // A folder in one scan and a file in the other has no children to match.
    auto children = [&](const TChangeRow& row) {
        const NodeId then = row.Then != NoNode && older.IsFolder(row.Then) ? row.Then : NoNode;
        const NodeId now = row.Now != NoNode && newer.IsFolder(row.Now) ? row.Now : NoNode;
        return ChangedChildren(older, then, newer, now);
    };
    // Each level's rows, and the next one to go to.
    struct Level {
        std::vector<TChangeRow> rows;
        std::size_t next = 0;
    };
    std::vector<Level> levels;
    const TChangeRow root = ChangeRow(older, older.FirstTopLevel(), newer, newer.FirstTopLevel());
    if (open(root, 0u))
        levels.push_back({children(root), 0});
    while (!levels.empty()) {
        Level& top = levels.back();
        if (top.next == top.rows.size()) {
            levels.pop_back();
            close();
            continue;
        }
        if (top.next > 0)
            between();
        const TChangeRow row = top.rows[top.next++];
        if (open(row, static_cast<unsigned>(levels.size())))
            levels.push_back({children(row), 0});
    }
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
    walkChanges(
        older, newer,
        [&](const TChangeRow& row, unsigned level) {
            line(row, level);
            return level < depth;
        },
        [] {}, [] {});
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
        if (row.Added())
            sink.Put("null");
        else
            sink.PutNumber(row.BytesThen);
        sink.Put(",\"now\":");
        if (row.Removed())
            sink.Put("null");
        else
            sink.PutNumber(row.BytesNow);
        sink.Put(",\"change\":");
        if (row.Shrank())
            sink.Put('-');
        sink.PutNumber(row.ChangeMagnitude());
        if (row.Added())
            sink.Put(",\"added\":true");
        else if (row.Removed())
            sink.Put(",\"removed\":true");
        const bool folder = (row.Now != NoNode && newer.IsFolder(row.Now)) ||
                            (row.Now == NoNode && row.Then != NoNode && older.IsFolder(row.Then));
        sink.Put(folder ? ",\"children\":[" : "}");
        return folder;
    };
    walkChanges(
        older, newer, [&](const TChangeRow& row, unsigned) { return object(row); }, [&] { sink.Put(','); },
        [&] { sink.Put("]}"); });
    sink.Put('\n');
    return sink.Finish();
}

}  // namespace kelvast
