#include "HeadlessReport.h"

#include <unistd.h>

#include <QCollator>
#include <QLocale>
#include <QString>
#include <cstdio>
#include <exception>
#include <new>

#include "Report.h"
#include "Scan.h"

namespace kelvast {

namespace {

// Progress goes to stderr only when a person is watching it, on one line.
class TTerminalProgress final : public TScanObserver {
public:
    TTerminalProgress() : shown_(::isatty(STDERR_FILENO) == 1) {}
    ~TTerminalProgress() override
    {
        if (shown_)
            std::fputs("\r\x1b[K", stderr);
    }
    void SetStatusText(const std::string& text) override
    {
        if (shown_) {
            std::fprintf(stderr, "\r\x1b[K%s", DisplayName(text).c_str());
            std::fflush(stderr);
        }
    }
    bool Stopped() const override { return false; }
    bool MayChangeTreeAtProgressPoints() const override { return false; }

private:
    bool shown_;
};

TReportFormat systemFormat()
{
    const QLocale locale = QLocale::system();
    TReportFormat format;
    format.thousandsSeparator = locale.groupSeparator().toStdString();
    format.decimalSeparator = locale.decimalPoint().toStdString();
    auto collator = std::make_shared<QCollator>(locale);
    collator->setCaseSensitivity(Qt::CaseSensitive);
    format.compareNames = [collator](std::string_view a, std::string_view b) {
        return collator->compare(QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size())),
                                 QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())));
    };
    return format;
}

}  // namespace

int RunHeadless(const TCommandLine& line)
{
    TNodeStore tree;
    try {
        {
            TTerminalProgress progress;
            RunAnalysis(tree, line.folder, progress);
        }
        bool written;
        if (line.mode == TCommandLine::Mode::Json) {
            written = WriteJson(stdout, tree);
        } else {
            written = WriteReportTable(stdout, tree, tree.FirstTopLevel(), SortKeyForColumn(line.sortColumn),
                                       systemFormat());
        }
        if (!written) {
            std::fputs("kelvast: could not write the output\n", stderr);
            return 1;
        }
    } catch (const std::bad_alloc&) {
        std::fputs("kelvast: out of memory; the analysis was abandoned\n", stderr);
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kelvast: %s\n", e.what());
        return 1;
    }
    return 0;
}

}  // namespace kelvast
