/*
 * Writes lists of entries from a node store through a TOutputSink: either each file's size (an
 * exact figure or in units) followed by its shown path, or the paths alone. Both functions return
 * the sink's Finish result.
 */
#include "report/FoundEntries.h"

#include "analysis/FigureFormat.h"
#include "report/DisplayText.h"
#include "report/OutputSink.h"

namespace kelvast {

bool WriteSizedPaths(std::FILE* out, const TNodeStore& store, std::span<const NodeId> files,
                     const TReportFormat& format)
{
    TOutputSink sink(out);
    std::string line;
    for (const NodeId file : files) {
        // One buffer is reused for every file, so each line goes to the sink in a single Put.
        line.clear();
        const std::uint64_t bytes = store.Bytes(file);
        if (format.sizesInUnits)
            line = FormatSize(bytes, format.decimalSeparator, format.thousandsSeparator);
        else
            AppendFigure(line, bytes, format.thousandsSeparator);
        line += "  ";
        line += DisplayName(store.Path(file));
        line += '\n';
        sink.Put(line);
    }
    return sink.Finish();
}

bool WritePaths(std::FILE* out, const TNodeStore& store, std::span<const NodeId> entries, bool nulTerminated)
{
    TOutputSink sink(out);
    for (const NodeId entry : entries) {
        // NUL-ended output keeps the path's raw bytes. Newline-ended output goes through
        // DisplayName, which turns control characters such as a newline into '?', so each path
        // stays on one line.
        if (nulTerminated) {
            sink.Put(store.Path(entry));
            sink.Put('\0');
        } else {
            sink.Put(DisplayName(store.Path(entry)));
            sink.Put('\n');
        }
    }
    return sink.Finish();
}

}  // namespace kelvast
