/*
 * Adds View > Modified as a checkable item. Each toggle tells the details model to show or hide
 * its modification column, then runs the callback so the window can lay out its columns again.
 */
#include "mainform/MainFormModified.h"

#include <QAction>
#include <QMenu>

#include "mainform/Application.h"
#include "mainform/DetailsModel.h"

namespace kelvast {

TModifiedColumn::TModifiedColumn(TDetailsModel& listModel, std::function<void()> columnsChanged)
    : listModel_(listModel), columnsChanged_(std::move(columnsChanged))
{
}

void TModifiedColumn::AddItem(QMenu* view)
{
    Modified1 = view->addAction(QStringLiteral("&Modified"));
    Modified1->setObjectName(QStringLiteral("Modified1"));
    Modified1->setCheckable(true);
    QObject::connect(Modified1, &QAction::toggled, view, [this](bool on) { RunHandler([this, on] { setShown(on); }); });
}

// The model changes first, so columnsChanged_ sees the new set of columns.
void TModifiedColumn::setShown(bool on)
{
    listModel_.SetModifiedShown(on);
    columnsChanged_();
}

}  // namespace kelvast
