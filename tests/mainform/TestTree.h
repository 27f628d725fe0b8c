#pragma once

// A real folder tree in a temporary folder, removed with everything in it
// when it goes out of scope: the common temporary tree with Qt strings.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <exception>
#include <string>

#include "TempTree.h"

namespace kelvast::test {

class TTestTree {
public:
    TTestTree() : tree_("kelvast-window-") {}

    bool IsValid() const { return !tree_.Root().empty(); }
    // The root as the folder picker would return it: no trailing separator.
    QString Root() const { return QDir::cleanPath(QFile::decodeName(QByteArray::fromStdString(tree_.Root()))); }
    std::string RootBytes() const { return QFile::encodeName(Root()).toStdString(); }
    QString Path(const QString& relative) const
    {
        return relative.isEmpty() ? Root() : Root() + QLatin1Char('/') + relative;
    }

    // Creates the folder and any missing folders above it.
    bool Folder(const QString& relative) { return attempt([&] { tree_.Folder(bytes(relative)); }); }

    // A file of `size` bytes; the size is set by truncation, so the file is
    // sparse and big sizes cost no disk space.
    bool File(const QString& relative, qint64 size = 0)
    {
        return attempt([&] { tree_.SparseFile(bytes(relative), static_cast<off_t>(size)); });
    }

private:
    static std::string bytes(const QString& relative) { return QFile::encodeName(relative).toStdString(); }
    template <class Work>
    static bool attempt(Work work)
    {
        try {
            work();
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    class TTree : public TBasicTempTree<TTree> {
    public:
        explicit TTree(std::string_view prefix) : TBasicTempTree(prefix) {}
    };
    TTree tree_;
};

}  // namespace kelvast::test
