#pragma once

#include <QString>

class QWidget;

namespace kelvast {

// What a file dialog of the window picks.
enum class TPickedKind { Folder, SavedScan };

// Asks in Qt's own file dialog, modal over `window`, for an existing folder
// or saved scan; returns its path with the system's separators, empty for
// cancel. The dialog offers no command that creates, renames or deletes, and
// keeps nothing between runs.
QString PickExisting(QWidget* window, TPickedKind kind, const QString& caption);

}  // namespace kelvast
