#pragma once

// A real folder tree in a temporary folder, removed with everything in it
// when it goes out of scope.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <string>

namespace kelvast::test {

class TTestTree {
public:
    TTestTree() : dir_(QDir::tempPath() + QStringLiteral("/kelvast-window-XXXXXX")) {}

    bool IsValid() const { return dir_.isValid(); }
    // The root as the folder picker would return it: no trailing separator.
    QString Root() const { return QDir::cleanPath(dir_.path()); }
    std::string RootBytes() const { return QFile::encodeName(Root()).toStdString(); }
    QString Path(const QString& relative) const
    {
        return relative.isEmpty() ? Root() : Root() + QLatin1Char('/') + relative;
    }

    // Creates the folder and any missing folders above it.
    bool Folder(const QString& relative) { return QDir().mkpath(Path(relative)); }

    // A file of `size` bytes; the size is set by truncation, so the file is
    // sparse and big sizes cost no disk space.
    bool File(const QString& relative, qint64 size = 0)
    {
        const QString path = Path(relative);
        if (!QDir().mkpath(QFileInfo(path).path()))
            return false;
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.resize(size);
    }

private:
    QTemporaryDir dir_;
};

}  // namespace kelvast::test
