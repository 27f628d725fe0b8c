// The main window's View > Open Saved Scan...: the menu item, the reading of
// a saved scan beside the shown tree with its progress and Stop, and the
// reading the comparison asks for.
#include "mainform/MainFormSavedScan.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QMenu>

#include "mainform/Application.h"
#include "mainform/FileDialogs.h"
#include "mainform/RowText.h"
#include "mainform/Views.h"

namespace kelvast {

namespace {

// The reading of a saved scan, into a store of its own: the window goes on
// showing its tree until the new one is whole. At the progress points the
// window's commands run as during an analysis: Stop ends the reading, a new
// analysis or another saved scan supersedes it.
class TSavedScanReading final : public TScanObserver {
public:
    TSavedScanReading(TSavedScanHost& host, const TNodeStore& tree)
        : host_(host), tree_(tree), generation_(tree.Generation())
    {
    }

    void AnalysisProgress(const std::string&, const std::optional<TScanCounts>&) override {}
    void ReadingProgress(const TStatusText& status) override
    {
        // The file's path is what gives way when the line is too short.
        host_.StatusLine().SetStatus(status);
    }
    void ProgressPoint() override { QCoreApplication::processEvents(); }
    // Stop Analysis, or an analysis or another reading that took over.
    bool Stopped() const override
    {
        return host_.State() != TFormState::ReadingSavedScan || tree_.Generation() != generation_;
    }

private:
    TSavedScanHost& host_;
    const TNodeStore& tree_;
    const std::uint64_t generation_;
};

}  // namespace

TOpenSavedScan::TOpenSavedScan(QWidget* window, const TNodeStore& tree, TSavedScanHost& host)
    : tree_(tree), host_(host)
{
    picker_ = [window] {
        return PickExisting(window, TPickedKind::SavedScan, QStringLiteral("Open saved scan..."));
    };
}

void TOpenSavedScan::AddItem(QMenu* view)
{
    OpenSavedScan1 = AddMenuItem(view, "&Open Saved Scan...", "OpenSavedScan1", [this] { OpenSavedScan1Click(); });
}

void TOpenSavedScan::UpdateAction()
{
    OpenSavedScan1->setEnabled(CanRead());
}

void TOpenSavedScan::OpenSavedScan1Click()
{
    const QString file = picker_();
    if (!file.isEmpty())
        Import(QFile::encodeName(file).toStdString());
}

void TOpenSavedScan::Import(const std::string& file)
{
    if (!importer_)
        return;
    TNodeStore fresh;
    TSavedScanReading reading(host_, tree_);
    const TListingOptions options = host_.ListingOptions();
    const TFormState before = host_.State();
    TStatusLine& statusLine = host_.StatusLine();
    const QString status = statusLine.text();
    host_.SetState(TFormState::ReadingSavedScan);
    try {
        importer_(fresh, file, options, reading);
    } catch (...) {
        // A file that is not sound leaves the window as it was.
        if (host_.State() == TFormState::ReadingSavedScan)
            host_.SetState(before);
        statusLine.SetStatus(status);
        throw;
    }
    // Stopped, superseded, or the window closed: nothing changes.
    if (reading.Stopped())
        return;
    host_.ShowSavedScan(fresh, options);
    statusLine.setText(QStringLiteral("Saved scan ") + DecodeName(file));
}

bool TOpenSavedScan::ReadInto(TNodeStore& older, const std::string& file)
{
    TSavedScanReading reading(host_, tree_);
    const TFormState before = host_.State();
    TStatusLine& statusLine = host_.StatusLine();
    const QString status = statusLine.text();
    host_.SetState(TFormState::ReadingSavedScan);
    try {
        importer_(older, file, host_.ListingOptions(), reading);
    } catch (...) {
        if (host_.State() == TFormState::ReadingSavedScan)
            host_.SetState(before);
        statusLine.SetStatus(status);
        throw;
    }
    if (reading.Stopped())
        return false;
    host_.SetState(before);
    return true;
}

}  // namespace kelvast
