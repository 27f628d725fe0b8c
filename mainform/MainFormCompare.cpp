// The main window's comparison with a saved scan: the View menu's item, the
// older scan read beside the shown one, and the column "Change" it gives
// the list until the next analysis.
#include "mainform/MainFormCompare.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMessageBox>

#include "mainform/Application.h"
#include "mainform/DetailsModel.h"
#include "mainform/FileDialogs.h"
#include "mainform/FolderTreeModel.h"

namespace kelvast {

namespace {

void refuse(QWidget* parent, const char* text)
{
    QMessageBox box(QMessageBox::Information, QString::fromLatin1(ApplicationTitle), QString::fromLatin1(text),
                    QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace

TCompareWithSavedScan::TCompareWithSavedScan(QWidget* window, const TNodeStore& tree, TFolderTreeModel& treeModel,
                                             TDetailsModel& listModel, TCompareHost& host)
    : window_(window), tree_(tree), treeModel_(treeModel), listModel_(listModel), host_(host)
{
    picker_ = [window] {
        return PickExisting(window, TPickedKind::SavedScan, QStringLiteral("Compare with saved scan..."));
    };
}

void TCompareWithSavedScan::AddItem(QMenu* view)
{
    CompareSavedScan1 = AddMenuItem(view, "&Compare With Saved Scan...", "CompareSavedScan1",
                                    [this] { CompareSavedScan1Click(); });
}

void TCompareWithSavedScan::UpdateAction()
{
    CompareSavedScan1->setEnabled(host_.CanReadSavedScans() && !refusal());
}

void TCompareWithSavedScan::CompareSavedScan1Click()
{
    if (!mayCompare())
        return;
    const QString file = picker_();
    if (!file.isEmpty())
        CompareWith(QFile::encodeName(file).toStdString());
}

bool TCompareWithSavedScan::mayCompare()
{
    const char* why = refusal();
    if (why)
        refuse(window_, why);
    return !why;
}

// Why a comparison cannot be made now; null when it can. The menu item is
// enabled exactly when there is none.
const char* TCompareWithSavedScan::refusal() const
{
    // A comparison made in the middle of a scan would hold for its result,
    // which nobody has seen yet.
    if (host_.Running())
        return "An analysis is running. Compare with a saved scan once it has finished or been stopped.";
    if (tree_.FirstTopLevel() == NoNode)
        return "There is nothing to compare yet. Analyze a folder or open a saved scan first.";
    return nullptr;
}

void TCompareWithSavedScan::CompareWith(const std::string& file)
{
    if (!host_.CanReadSavedScans() || !mayCompare())
        return;
    // Read in full before anything changes: a file that is not sound, or a
    // reading Stop Analysis ended, leaves the window and any comparison it
    // had as they were.
    auto older = std::make_unique<TNodeStore>();
    if (!host_.ReadSavedScan(*older, file))
        return;
    show(std::make_unique<TScanComparison>(std::move(older), file));
    host_.ShowStatus(QStringLiteral("Compared with saved scan ") + DecodeName(file));
}

void TCompareWithSavedScan::CompareSinceFollowing(std::unique_ptr<TNodeStore> older)
{
    show(std::make_unique<TScanComparison>(std::move(older)));
}

void TCompareWithSavedScan::show(std::unique_ptr<TScanComparison> comparison)
{
    treeModel_.SetComparison(nullptr);
    comparison_ = std::move(comparison);
    treeModel_.SetComparison(comparison_.get());
    listModel_.SetChangeSince(comparison_->Since());
    listModel_.SetChangeShown(true);
    host_.SizeColumns(listModel_.ChangeColumn());
    // The rows shown keep their captions, edits included, and the treemap its tile.
    listModel_.SetChanges(ChangesOf(listModel_.Rows()), host_.RowOrder());
    host_.ShowSortIndicator();
    if (changed_)
        changed_();
}

void TCompareWithSavedScan::End()
{
    treeModel_.SetComparison(nullptr);
    comparison_.reset();
    listModel_.SetChangeShown(false);
    host_.ShowSortIndicator();
    if (changed_)
        changed_();
}

std::vector<TChangeRow> TCompareWithSavedScan::ChangesOf(const std::vector<TDetailRow>& rows) const
{
    return comparison_ ? comparison_->Changes(tree_, rows) : std::vector<TChangeRow>();
}

}  // namespace kelvast
