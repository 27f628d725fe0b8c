#pragma once

#include <QApplication>
#include <QString>
#include <exception>
#include <functional>

class QAction;
class QMenu;

namespace kelvast {

// The application's title, the caption of the default error report.
inline constexpr const char* ApplicationTitle = "Kelvast";

// The text of the default error report: the message, with a full stop
// appended when its last character sorts after the full stop.
QString ErrorReportText(const QString& message);
QString ErrorMessage(const std::exception& error);

// Shows an error that escaped a handler: a critical message box captioned
// with the application's title. The program then carries on.
void ShowErrorReport(const std::exception& error);

// Runs a handler, reporting an error that escapes it.
void RunHandler(const std::function<void()>& handler);

// A menu item named `name` whose trigger runs `handler` through RunHandler.
QAction* AddMenuItem(QMenu* menu, const char* caption, const char* name, std::function<void()> handler);

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace kelvast
