#include "mainform/FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QScopeGuard>
#include <QStringList>

namespace kelvast {

namespace {

// Qt's file dialog writes its history and last folder to the user's
// QtProject.conf when it is destroyed, whatever its options. The program
// keeps nothing between runs, so each dialog is made once, on first use, and
// never destroyed; it keeps its folder for the rest of the run.
QFileDialog* dialogFor(TPickedKind kind)
{
    static QFileDialog* dialogs[2] = {};
    QFileDialog*& dialog = dialogs[kind == TPickedKind::Folder ? 0 : 1];
    if (dialog)
        return dialog;
    dialog = new QFileDialog;
    // Qt's own dialog on every desktop, so that read-only holds: its model
    // refuses changes, and its New Folder, Rename and Delete are disabled.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::ReadOnly);
    if (kind == TPickedKind::Folder) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setNameFilters({QStringLiteral("Saved scans (*.json)"), QStringLiteral("All files (*)")});
    }
    return dialog;
}

}  // namespace

QString PickExisting(QWidget* window, TPickedKind kind, const QString& caption)
{
    QFileDialog* dialog = dialogFor(kind);
    dialog->setWindowTitle(caption);
    // A child of the window while it is shown, so that it opens over it;
    // then on its own again, so that the window's end does not destroy it.
    dialog->setParent(window, Qt::Dialog);
    const auto detach = qScopeGuard([dialog] { dialog->setParent(nullptr, Qt::Dialog); });
    if (dialog->exec() != QDialog::Accepted)
        return {};
    // Qt gives `/` on every system; on Windows the folder's children are
    // joined with `\`, and a path shown half in each would read oddly.
    return QDir::toNativeSeparators(dialog->selectedFiles().value(0));
}

}  // namespace kelvast
