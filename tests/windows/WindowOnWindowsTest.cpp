// The window on Windows (offscreen under Wine): a folder named by a user
// (forward slashes, no `\\?\`) is analysed with its hidden entries and names
// outside any code page, shown decoded from the engine's UTF-8, its rows'
// paths joined with `\`.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <windows.h>

#include "analysis/NodeStore.h"
#include "mainform/Application.h"
#include "mainform/FormState.h"
#include "mainform/MainForm.h"
#include "mainform/Views.h"

namespace kelvast {

class TWindowOnWindowsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void analysesHiddenEntriesAndNamesOutsideAnyCodePage();
};

namespace {

bool makeFile(const QString& path, qint64 bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray(bytes, 'x')) == bytes;
}

// The rows the folder tree shows below its top, as the user reads them.
QStringList shownChildren(TMainForm& form)
{
    QAbstractItemModel* model = form.treeView()->model();
    const QModelIndex top = model->index(0, 0);
    QStringList names;
    for (int row = 0; row < model->rowCount(top); ++row)
        names << model->index(row, 0, top).data().toString();
    names.sort();
    return names;
}

}  // namespace

void TWindowOnWindowsTest::analysesHiddenEntriesAndNamesOutsideAnyCodePage()
{
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    const QString root = temporary.path();  // with forward slashes, as Qt gives it
    const QString greek = QString::fromUtf8("\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC");
    const QString cjk = QString::fromUtf8("\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80");
    QVERIFY(QDir(root).mkpath(greek));
    QVERIFY(makeFile(root + '/' + greek + "/inside", 100));
    QVERIFY(makeFile(root + '/' + cjk, 20));
    QVERIFY(makeFile(root + "/hidden system", 3));
    QVERIFY(::SetFileAttributesW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(root + "/hidden system").utf16()),
                                 FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));

    TMainForm form;
    form.show();
    form.analyzeFolder(root.toStdString());
    QCOMPARE(form.state(), TFormState::Idle);
    const TNodeStore& tree = form.tree();
    QCOMPARE(tree.Nodes(tree.FirstTopLevel()), std::uint64_t{4});
    QCOMPARE(tree.Bytes(tree.FirstTopLevel()), std::uint64_t{123});
    QCOMPARE(shownChildren(form), (QStringList{"hidden system", greek, cjk}));
    for (NodeId child = tree.FirstChild(tree.FirstTopLevel()); child != NoNode; child = tree.NextSibling(child))
        if (tree.IsFolder(child))
            QCOMPARE(QString::fromStdString(tree.Path(tree.FirstChild(child))),
                     QString::fromStdString(tree.Path(tree.FirstTopLevel())) + '\\' + greek + "\\inside");
}

}  // namespace kelvast

int main(int argc, char** argv)
{
    kelvast::TApplication app(argc, argv);
    kelvast::TWindowOnWindowsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "WindowOnWindowsTest.moc"
