/*
 * Turns what the store holds of a node into the texts and colours the rows show: names decoded for
 * the platform, times in the locale's short format, a folder's read state, and the tooltip lines
 * joined.
 */
#include "mainform/RowText.h"

#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QPalette>
#include <cstring>

namespace kelvast {

QString DecodeName(std::string_view bytes)
{
#ifdef _WIN32
    // On Windows the stored names are UTF-8; elsewhere QFile::decodeName decodes them with the
    // local 8-bit encoding.
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
#else
    return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
#endif
}

QByteArray EncodeName(const QString& name)
{
#ifdef _WIN32
    return name.toUtf8();
#else
    return QFile::encodeName(name);
#endif
}

QString ModifiedTimeText(std::int64_t modified)
{
    if (modified == UnknownTime)
        return {};
    return QLocale().toString(QDateTime::fromSecsSinceEpoch(modified), QLocale::ShortFormat);
}

QString ReadStateText(const TNodeStore& store, NodeId node)
{
    if (!store.IsFolder(node))
        return {};
    // Checked in this order, so a folder the stopped analysis never listed says so, whatever else
    // is recorded for it.
    if (store.NotListed(node))
        return QStringLiteral("Not read: the analysis was stopped");
    if (const int error = store.ListingError(node))
        return QStringLiteral("Could not be read: %1").arg(QString::fromLocal8Bit(std::strerror(error)));
    switch (store.NotEntered(node)) {
    case TNotEntered::OtherFileSystem:
        return QStringLiteral("Not entered: another file system");
    case TNotEntered::KernelFileSystem:
        return QStringLiteral("Not entered: a kernel file system");
    case TNotEntered::Cycle:
        return QStringLiteral("Not entered: it leads back to a folder above it");
    case TNotEntered::No:
        break;
    }
    return {};
}

QString RowTipText(const QString& change, const QString& readState)
{
    // A newline joins the two only when both hold text: "" and "X" give "X".
    if (change.isEmpty() || readState.isEmpty())
        return change + readState;
    return change + QLatin1Char('\n') + readState;
}

QVariant GreyedWhenNotRead(const TNodeStore& store, NodeId node)
{
    // Greyed exactly when there is a read state; an empty QVariant leaves the row's usual colour.
    if (ReadStateText(store, node).isEmpty())
        return {};
    return QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text);
}

}  // namespace kelvast
