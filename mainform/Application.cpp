/*
 * Shows a std::exception that escapes a menu handler or event delivery as a critical message box,
 * and the program carries on. AddMenuItem sends an action's trigger through RunHandler, and
 * TApplication::notify catches errors from event delivery. Both report through ShowErrorReport,
 * which builds its text from ErrorMessage and ErrorReportText.
 */
#include "mainform/Application.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <new>

namespace kelvast {

QAction* AddMenuItem(QMenu* menu, const char* caption, const char* name, std::function<void()> handler)
{
    QAction* action = menu->addAction(QString::fromLatin1(caption));
    action->setObjectName(QString::fromLatin1(name));
    // The handler is moved into the lambda, which is disconnected when the action is destroyed.
    QObject::connect(action, &QAction::triggered, action, [handler = std::move(handler)] { RunHandler(handler); });
    return action;
}

QString ErrorReportText(const QString& message)
{
    // Compares code units: "Disk full" gains a full stop, while "Done." or text ending in '!' or
    // ')', which sort before '.', stays as it is. Empty text stays empty.
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

QString ErrorMessage(const std::exception& error)
{
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return QStringLiteral("Out of memory");
    return QString::fromLocal8Bit(error.what());
}

void ShowErrorReport(const std::exception& error)
{
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(ApplicationTitle),
                    ErrorReportText(ErrorMessage(error)), QMessageBox::Ok);
    // Plain text, so a message containing '<' is not read as rich text.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void RunHandler(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& error) {
        ShowErrorReport(error);
    }
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("kelvast"));
    setApplicationVersion(QStringLiteral(KELVAST_VERSION));
    setDesktopFileName(QStringLiteral("kelvast"));
    QIcon icon;
    icon.addFile(QStringLiteral(":/images/kelvast-16.png"), QSize(16, 16));
    icon.addFile(QStringLiteral(":/images/kelvast-32.png"), QSize(32, 32));
    setWindowIcon(icon);
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowErrorReport(error);
        // Reports the event as not handled.
        return false;
    }
}

}  // namespace kelvast
