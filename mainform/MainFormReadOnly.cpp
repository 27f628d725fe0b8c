// Edit > Read-Only, the state --read-only sets.
#include "mainform/MainFormReadOnly.h"

#include <QAction>
#include <QMenu>

namespace kelvast {

void TReadOnlyMode::AddItem(QMenu* edit)
{
    readOnly_ = edit->addAction(QStringLiteral("&Read-Only"));
    readOnly_->setObjectName(QStringLiteral("ReadOnly1"));
    readOnly_->setCheckable(true);
    // Each toggle is sent on as the changed signal, carrying the new checked state.
    connect(readOnly_, &QAction::toggled, this, &TReadOnlyMode::changed);
}

// Returns false until AddItem has created the action.
bool TReadOnlyMode::IsReadOnly() const
{
    return readOnly_ && readOnly_->isChecked();
}

}  // namespace kelvast
