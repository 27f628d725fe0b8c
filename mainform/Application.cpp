#include "mainform/Application.h"

#include <QIcon>
#include <QMessageBox>
#include <new>

namespace kelvast {

QString ErrorReportText(const QString& message)
{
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
        return false;
    }
}

}  // namespace kelvast
