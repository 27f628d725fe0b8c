#include "app/HeadlessReport.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <QCollator>
#include <QLocale>
#include <QString>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <system_error>
#include <exception>
#include <new>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app/Picture.h"
#include "report/Compare.h"
#include "report/DisplayText.h"
#include "report/FoundEntries.h"
#include "report/JsonWriter.h"
#include "report/NcduExport.h"
#include "analysis/Find.h"
#include "analysis/NcduImport.h"
#include "analysis/LocaleFormat.h"
#include "report/Report.h"
#include "analysis/Scan.h"

namespace kelvast {

namespace {

// Progress goes to stderr only when a person is watching it, on one line:
// a line wider than the terminal would wrap, and the next one would rewrite
// only its last part.
class TTerminalProgress final : public TScanObserver {
public:
    explicit TTerminalProgress(const std::string& root, const std::atomic<bool>* abandoned = nullptr)
        : shown_(::isatty(STDERR_FILENO) == 1), root_(root), abandoned_(abandoned)
    {
    }
    ~TTerminalProgress() override
    {
        if (shown_)
            std::fputs("\r\x1b[K", stderr);
    }
    void AnalysisProgress(const std::string& folder, const std::optional<TScanCounts>& counts) override
    {
        if (!shown_)
            return;
        const TStatusText text = AnalysisStatusText(folder, counts);
        const std::string line =
            FitOnOneLine(DisplayName(text.before), DisplayName(text.path), DisplayName(text.after), columns());
        std::fprintf(stderr, "\r\x1b[K%s", line.c_str());
        std::fflush(stderr);
    }
    bool Stopped() const override { return abandoned_ && abandoned_->load(); }
    void CouldNotRead(NodeId entry, int error) override
    {
        unread.push_back({entry, error});
        if (details)
            details->SetReadError(entry);
    }
    void FolderListed(NodeId folder, NodeId first, const TFolderListing& listing) override
    {
        if (listing.NotEntered() == TNotEntered::Cycle)
            cycles.push_back(folder);
        if (details)
            details->TakeListing(root_, folder, first, listing);
    }

    // What an export needs of each listing, when one is written.
    TNcduDetails* details = nullptr;

    // In the order the scan met them.
    std::vector<TUnreadEntry> unread;
    std::vector<NodeId> cycles;  // folders not entered for being their own ancestors

private:
    // The columns a line may take, asked each time as the terminal may have
    // been resized; the last column is left free, as writing there makes some
    // terminals wrap.
    static std::size_t columns()
    {
#ifdef _WIN32
        CONSOLE_SCREEN_BUFFER_INFO console;
        if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &console) &&
            console.srWindow.Right > console.srWindow.Left)
            return static_cast<std::size_t>(console.srWindow.Right - console.srWindow.Left);
#else
        winsize size{};
        if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
            return size.ws_col - 1u;
#endif
        return SIZE_MAX;
    }

    bool shown_;
    std::string root_;
    const std::atomic<bool>* abandoned_;  // the output is no longer wanted
};

TReportFormat systemFormat()
{
    TNumberSeparators separators = LocaleNumberSeparators();
    TReportFormat format;
    format.thousandsSeparator = std::move(separators.thousands);
    format.decimalSeparator = std::move(separators.decimal);
    // Qt's system locale follows LC_MESSAGES; names are ordered by the collation locale.
    auto collator = std::make_shared<QCollator>(QLocale(QString::fromStdString(CollationLocaleName())));
    collator->setCaseSensitivity(Qt::CaseSensitive);
    format.compareNames = [collator](std::string_view a, std::string_view b) {
        return collator->compare(QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size())),
                                 QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())));
    };
    return format;
}

// The exit status when the output is complete but some entries could not be
// read.
constexpr int SomeEntriesUnread = 3;

// Lines on standard error for `count` entries, as du has, but at most 20;
// then how many more there were: "... and N more `one`|`many` `what`".
template <class Line>
void reportAtMost20(std::size_t count, Line&& line, const char* one, const char* many, const char* what)
{
    constexpr std::size_t shown = 20;
    for (std::size_t i = 0; i < count && i < shown; ++i)
        line(i);
    if (count > shown) {
        const std::size_t more = count - shown;
        std::fprintf(stderr, "kelvast: ... and %zu more %s %s\n", more, more == 1 ? one : many, what);
    }
}

// Each entry that could not be read.
void reportUnread(const TNodeStore& tree, std::span<const TUnreadEntry> unread)
{
    reportAtMost20(
        unread.size(),
        [&](std::size_t i) {
            std::fprintf(stderr, "kelvast: cannot read %s: %s\n", DisplayName(tree.Path(unread[i].node)).c_str(),
                         std::strerror(unread[i].error));
        },
        "entry", "entries", "could not be read");
}

// Each folder left out for leading back to an ancestor, as du warns of them.
void reportCycles(const TNodeStore& tree, std::span<const NodeId> cycles)
{
    reportAtMost20(
        cycles.size(),
        [&](std::size_t i) {
            std::fprintf(stderr, "kelvast: not entered, a cycle: %s\n", DisplayName(tree.Path(cycles[i])).c_str());
        },
        "cycle", "cycles", "not entered");
}

// Entries a saved scan marks as not read; the file does not say why.
void reportUnreadWhenSaved(const TNodeStore& tree, std::span<const NodeId> unread)
{
    reportAtMost20(
        unread.size(),
        [&](std::size_t i) {
            std::fprintf(stderr, "kelvast: %s could not be read when the scan was saved\n",
                         DisplayName(tree.Path(unread[i])).c_str());
        },
        "entry", "entries", "could not be read then");
}

// One side of a comparison: a folder is scanned on the calling thread,
// with its progress; a saved scan is read on a thread of its own meanwhile,
// so a comparison of a folder with its saved scan takes about one scan.
// What each side has to say goes to standard error in the sides' order,
// as when they were loaded one after the other.
class TComparedSide {
public:
    TComparedSide(const std::string& side, const TListingOptions& listing) : side_(side), listing_(listing)
    {
        struct stat st;
        isFolder_ = side != StandardInput && ::stat(side.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    TComparedSide(const TComparedSide&) = delete;
    TComparedSide& operator=(const TComparedSide&) = delete;

    TNodeStore tree;

    // A saved scan starts being read; a folder waits for Scan.
    void Start()
    {
        if (isFolder_)
            return;
        try {
            reader_ = std::jthread([this] { read(); });
        } catch (const std::system_error&) {  // no thread to be had: read here
            read();
        }
    }

    bool IsFolder() const { return isFolder_; }

    // Scans a folder; stopped at a progress point once `abandoned` is set.
    void Scan(const std::atomic<bool>* abandoned)
    {
        if (!isFolder_)
            return;
        try {
            TTerminalProgress progress(side_, abandoned);
            TScanOptions options;
            options.listing = listing_;
            RunAnalysis(tree, side_, progress, options);
            unread_ = std::move(progress.unread);
            cycles_ = std::move(progress.cycles);
        } catch (...) {
            error_ = std::current_exception();
        }
    }

    // Set once reading the saved scan failed; may be asked while it is read.
    const std::atomic<bool>& FailedFlag() const { return failed_; }

    // Waits for the side and writes what it has to say; an exit status
    // when it failed, else 0. `someUnread` is set when entries could not be
    // read, then or now. Errors (out of memory) are passed on.
    int Finish(bool& someUnread)
    {
        if (reader_.joinable())
            reader_.join();
        if (error_)
            std::rethrow_exception(error_);
        if (status_ != 0) {
            std::fputs(failure_.c_str(), stderr);
            return status_;
        }
        if (isFolder_) {
            reportCycles(tree, cycles_);
            reportUnread(tree, unread_);
            someUnread = someUnread || !unread_.empty();
        } else {
            reportUnreadWhenSaved(tree, unreadWhenSaved_);
            someUnread = someUnread || !unreadWhenSaved_.empty();
        }
        return 0;
    }

private:
    void read()
    {
        try {
            try {
                unreadWhenSaved_ = ImportNcdu(tree, side_, listing_).readErrors;
            } catch (const TImportError& error) {
                fail(DisplayName(SavedScanName(side_)) + ": not a saved scan this program reads: " + error.what());
            } catch (const std::system_error& error) {
                fail(DisplayName(SavedScanName(side_)) + ": " + error.what());
            }
        } catch (...) {
            error_ = std::current_exception();
            failed_ = true;
        }
    }
    void fail(const std::string& message)
    {
        failure_ = "kelvast: " + message + "\n";
        status_ = 2;
        failed_ = true;
    }

    const std::string& side_;
    const TListingOptions& listing_;
    bool isFolder_;
    std::vector<TUnreadEntry> unread_;
    std::vector<NodeId> cycles_;
    std::vector<NodeId> unreadWhenSaved_;
    std::string failure_;  // the message of a failed read, with its status
    int status_ = 0;
    std::exception_ptr error_;
    std::atomic<bool> failed_{false};
    std::jthread reader_;  // last: joined before the rest goes
};

int runCompare(const TCommandLine& line)
{
    bool someUnread = false;
    try {
        TComparedSide older(line.compareOld, line.listing), newer(line.compareNew, line.listing);
        older.Start();
        newer.Start();
        older.Scan(nullptr);
        if (older.IsFolder())
            if (const int status = older.Finish(someUnread))
                return status;
        // Once the older saved scan is known not to read, the newer side is
        // not wanted (one after the other, it was never loaded): its scan
        // stops at the next progress point.
        newer.Scan(&older.FailedFlag());
        if (!older.IsFolder())
            if (const int status = older.Finish(someUnread))
                return status;
        if (const int status = newer.Finish(someUnread))
            return status;
        TReportFormat format = systemFormat();
        format.sizesInUnits = line.humanReadable;
        const bool written = line.mode == TCommandLine::Mode::Json
                                 ? WriteChangeJson(stdout, older.tree, newer.tree)
                                 : WriteChangeTable(stdout, older.tree, newer.tree, line.depth, format);
        if (!written) {
            std::fprintf(stderr, "kelvast: could not write the output: %s\n", std::strerror(errno));
            return 1;
        }
    } catch (const std::bad_alloc&) {
        std::fputs("kelvast: out of memory; the comparison was abandoned\n", stderr);
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kelvast: %s\n", e.what());
        return 1;
    }
    return someUnread ? SomeEntriesUnread : 0;
}

}  // namespace

int RunHeadless(const TCommandLine& line)
{
    if (!line.compareOld.empty())
        return runCompare(line);
    const bool picture = line.mode == TCommandLine::Mode::Treemap || line.mode == TCommandLine::Mode::Rings;
    // Before the analysis: a terminal would show the picture's bytes as garbage.
    if (picture && ::isatty(STDOUT_FILENO)) {
        std::fputs("kelvast: standard output is a terminal; a PNG picture is not written there: redirect it to "
                   "a file (kelvast --treemap 800x600 FOLDER > map.png)\n",
                   stderr);
        return 2;
    }
    TNodeStore tree;
    std::vector<TUnreadEntry> unread;
    std::vector<NodeId> cycles;
    std::vector<NodeId> unreadWhenSaved;
    const bool exporting = line.mode == TCommandLine::Mode::Export;
    TNcduDetails details;
    try {
        if (!line.importFile.empty()) {
            try {
                unreadWhenSaved = ImportNcdu(tree, line.importFile, line.listing, exporting ? &details : nullptr)
                                      .readErrors;
            } catch (const TImportError& error) {
                std::fprintf(stderr, "kelvast: %s: not a saved scan this program reads: %s\n",
                             DisplayName(SavedScanName(line.importFile)).c_str(), error.what());
                return 2;
            } catch (const std::system_error& error) {
                std::fprintf(stderr, "kelvast: %s: %s\n", DisplayName(SavedScanName(line.importFile)).c_str(),
                             error.what());
                return 2;
            }
        } else {
            TTerminalProgress progress(line.folder);
            TScanOptions options;
            options.listing = line.listing;
            options.listing.details = exporting;
            progress.details = exporting ? &details : nullptr;
            RunAnalysis(tree, line.folder, progress, options);
            unread = std::move(progress.unread);
            cycles = std::move(progress.cycles);
        }
        std::stable_sort(unread.begin(), unread.end(),
                         [](const TUnreadEntry& a, const TUnreadEntry& b) { return a.node < b.node; });
        bool written;
        if (line.mode == TCommandLine::Mode::Json) {
            written = WriteJson(stdout, tree, unread);
        } else if (line.mode == TCommandLine::Mode::Types) {
            TReportFormat format = systemFormat();
            format.sizesInUnits = line.humanReadable;
            written = WriteTypesTable(stdout, tree, tree.FirstTopLevel(), format);
        } else if (line.mode == TCommandLine::Mode::Ages) {
            TReportFormat format = systemFormat();
            format.sizesInUnits = line.humanReadable;
            written = WriteAgesTable(stdout, tree, tree.FirstTopLevel(), std::time(nullptr), format);
        } else if (picture) {
            const TPictureKind kind =
                line.mode == TCommandLine::Mode::Treemap ? TPictureKind::Treemap : TPictureKind::Rings;
            written = WritePng(stdout, DrawPicture(tree, tree.FirstTopLevel(), kind, line.pictureWidth,
                                                   line.pictureHeight, line.picture),
                               line.pictureWidth, line.pictureHeight) &&
                      std::fflush(stdout) == 0;
        } else if (line.mode == TCommandLine::Mode::Top) {
            TReportFormat format = systemFormat();
            format.sizesInUnits = line.humanReadable;
            written = WriteSizedPaths(
                stdout, tree, TopFiles(tree, tree.FirstTopLevel(), line.topCount, TFileRanking::Largest), format);
        } else if (line.mode == TCommandLine::Mode::Find) {
            TFindQuery query;
            query.pattern = line.findPattern;
            written = WritePaths(stdout, tree, FindEntries(tree, tree.FirstTopLevel(), query), line.nulTerminated);
        } else if (exporting) {
            written = WriteNcduExport(stdout, tree, details, KELVAST_VERSION,
                                      static_cast<std::uint64_t>(std::time(nullptr)));
        } else {
            TReportFormat format = systemFormat();
            format.sizesInUnits = line.humanReadable;
            format.share = line.share;
            written = WriteReportTable(stdout, tree, tree.FirstTopLevel(), SortKeyForColumn(line.sortColumn), format);
        }
        if (!written) {
            std::fprintf(stderr, "kelvast: could not write the output: %s\n", std::strerror(errno));
            return 1;
        }
        reportCycles(tree, cycles);
        reportUnread(tree, unread);
        reportUnreadWhenSaved(tree, unreadWhenSaved);
    } catch (const std::bad_alloc&) {
        std::fputs("kelvast: out of memory; the analysis was abandoned\n", stderr);
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kelvast: %s\n", e.what());
        return 1;
    }
    return unread.empty() && unreadWhenSaved.empty() ? 0 : SomeEntriesUnread;
}

}  // namespace kelvast
