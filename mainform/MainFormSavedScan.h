#pragma once

#include <QString>
#include <functional>
#include <string>

#include "analysis/NodeStore.h"
#include "analysis/Scan.h"
#include "mainform/FormState.h"

class QAction;
class QMenu;
class QWidget;

namespace kelvast {

class TStatusLine;

// What the reading of a saved scan asks of the window.
class TSavedScanHost {
public:
    virtual TFormState State() const = 0;
    virtual void SetState(TFormState state) = 0;
    // What the View menu counts and leaves out now.
    virtual TListingOptions ListingOptions() const = 0;
    virtual TStatusLine& StatusLine() = 0;
    // Puts `fresh`, read with `options`, in place of the window's tree and shows it.
    virtual void ShowSavedScan(TNodeStore& fresh, const TListingOptions& options) = 0;

protected:
    ~TSavedScanHost() = default;
};

// View > Open Saved Scan...: a saved scan read beside the shown tree, with
// its progress and Stop, and shown in its place once it is whole.
class TOpenSavedScan final {
public:
    // Fills the tree from a saved scan, clearing it through the observer
    // only once the file proved sound; throws when it is not. At its
    // progress points it leaves the tree as it was when the observer stops.
    using ScanImporter =
        std::function<void(TNodeStore& tree, const std::string& file, const TListingOptions&, TScanObserver&)>;

    TOpenSavedScan(QWidget* window, const TNodeStore& tree, TSavedScanHost& host);

    void AddItem(QMenu* view);
    QAction* Action() const { return OpenSavedScan1; }
    // Enabled exactly while there is an importer.
    void UpdateAction();
    void SetImporter(ScanImporter importer) { importer_ = std::move(importer); }
    bool CanRead() const { return static_cast<bool>(importer_); }
    // Replaces the modal file picker; empty for cancel.
    void SetPicker(std::function<QString()> picker) { picker_ = std::move(picker); }

    // Shows the saved scan `file` (bytes of a path) in place of the tree,
    // once it is read whole: until then the window shows what it showed, and
    // keeps it when the file is not sound or Stop Analysis ends the reading.
    void Import(const std::string& file);
    // Reads the saved scan `file` into `older`, with the same progress and
    // Stop as Import, leaving the shown tree alone; false when stopped or
    // superseded. Throws when it is not sound, the status line as it was.
    [[nodiscard]] bool ReadInto(TNodeStore& older, const std::string& file);

private:
    void OpenSavedScan1Click();

    const TNodeStore& tree_;
    TSavedScanHost& host_;
    QAction* OpenSavedScan1 = nullptr;
    std::function<QString()> picker_;
    ScanImporter importer_;
};

}  // namespace kelvast
