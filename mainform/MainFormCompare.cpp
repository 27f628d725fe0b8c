// The main window's comparison with a saved scan: the View menu's item, the
// older scan read beside the shown one, and the column "Change" it gives
// the list until the next analysis.
#include <QAction>
#include <QFile>
#include <QMessageBox>

#include "mainform/Application.h"
#include "mainform/FolderTreeModel.h"
#include "mainform/ListingMenu.h"
#include "mainform/MainForm.h"
#include "mainform/Views.h"

namespace kelvast {

namespace {

// The older scan is read without a word to the window: what it shows stays.
class TQuietObserver final : public TScanObserver {
public:
    void AnalysisProgress(const std::string&, const std::optional<TScanCounts>&) override {}
    bool Stopped() const override { return false; }
};

void refuse(QWidget* parent, const char* text)
{
    QMessageBox box(QMessageBox::Information, QString::fromLatin1(ApplicationTitle), QString::fromLatin1(text),
                    QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace

void TMainForm::CompareSavedScan1Click()
{
    if (!mayCompare())
        return;
    const QString file = comparedScanPicker_();
    if (!file.isEmpty())
        compareWithScan(QFile::encodeName(file).toStdString());
}

bool TMainForm::mayCompare()
{
    const char* refusal = compareRefusal();
    if (refusal)
        refuse(this, refusal);
    return !refusal;
}

// Why a comparison cannot be made now; null when it can. The menu item is
// enabled exactly when there is none.
const char* TMainForm::compareRefusal() const
{
    // A comparison made in the middle of a scan would hold for its result,
    // which nobody has seen yet.
    if (running())
        return "An analysis is running. Compare with a saved scan once it has finished or been stopped.";
    if (tree_.FirstTopLevel() == NoNode)
        return "There is nothing to compare yet. Analyze a folder or open a saved scan first.";
    return nullptr;
}

void TMainForm::compareWithScan(const std::string& file)
{
    if (!importer_ || !mayCompare())
        return;
    // Read in full before anything changes: a file that is not sound leaves
    // the window, and any comparison it had, as they were.
    auto older = std::make_unique<TNodeStore>();
    TQuietObserver quiet;
    const TFormState before = state_;
    setState(TFormState::ReadingSavedScan);
    try {
        importer_(*older, file, listingMenu_->Options(), quiet);
    } catch (...) {
        setState(before);
        throw;
    }
    setState(before);
    treeModel_->SetComparison(nullptr);
    comparison_ = std::make_unique<TScanComparison>(std::move(older), file);
    treeModel_->SetComparison(comparison_.get());
    listModel_->SetChangeShown(true);
    sizeColumns(listModel_->ChangeColumn());
    // The rows shown keep their captions, edits included, and the treemap its tile.
    listModel_->SetChanges(changesOf(listModel_->Rows()), rowOrder());
    showSortIndicator();
    statusText_->setText(QStringLiteral("Compared with saved scan ") + DecodeName(file));
}

void TMainForm::endComparison()
{
    treeModel_->SetComparison(nullptr);
    comparison_.reset();
    listModel_->SetChangeShown(false);
    showSortIndicator();
}

std::vector<TChangeRow> TMainForm::changesOf(const std::vector<TDetailRow>& rows) const
{
    return comparison_ ? comparison_->Changes(tree_, rows) : std::vector<TChangeRow>();
}

}  // namespace kelvast
