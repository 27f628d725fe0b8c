// The window on Windows (offscreen under Wine): a folder named by a user
// (forward slashes, no `\\?\`) is analysed with its hidden entries and names
// outside any code page, shown decoded from the engine's UTF-8 with its path
// in the path box, its rows' paths joined with `\`; a folder picked in the
// dialog is shown with `\` too; Follow Changes keeps the tree true to the
// disk; the details list sorts by Name as the collator orders.

#include <QCollator>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>
#include <windows.h>

#include "QuietObserver.h"
#include "analysis/Details.h"
#include "analysis/NodeStore.h"
#include "analysis/Scan.h"
#include "mainform/Application.h"
#include "mainform/FileDialogs.h"
#include "mainform/DetailsModel.h"
#include "mainform/FormState.h"
#include "mainform/MainForm.h"
#include "mainform/MainFormFollow.h"
#include "mainform/Views.h"

namespace kelvast {

class TWindowOnWindowsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void analysesHiddenEntriesAndNamesOutsideAnyCodePage();
    void followsChangesInTheAnalysedFolder();
    void pickedFolderIsAnalysedWithBackslashes();
    void sortsByNameInTheCollatorsOrder();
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

// Every record's path with its bytes and nodes, in tree order with each
// folder's entries sorted, as two analyses of one tree give them alike.
QStringList recordsOf(const TNodeStore& tree)
{
    QStringList records;
    std::vector<NodeId> pending{tree.FirstTopLevel()};
    while (!pending.empty()) {
        const NodeId node = pending.back();
        pending.pop_back();
        records << QString::fromStdString(tree.Path(node)) + ' ' + QString::number(tree.Bytes(node)) + ' ' +
                       QString::number(tree.Nodes(node));
        for (NodeId child = tree.FirstChild(node); child != NoNode; child = tree.NextSibling(child))
            pending.push_back(child);
    }
    records.sort();
    return records;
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
    // The path box above the list holds the shown folder's path.
    QCOMPARE(form.pathEdit()->text(), root);
    for (NodeId child = tree.FirstChild(tree.FirstTopLevel()); child != NoNode; child = tree.NextSibling(child))
        if (tree.IsFolder(child))
            QCOMPARE(QString::fromStdString(tree.Path(tree.FirstChild(child))),
                     QString::fromStdString(tree.Path(tree.FirstTopLevel())) + '\\' + greek + "\\inside");
    // A folder clicked in the tree: its path, joined with `\`.
    QTreeView* folders = form.treeView();
    const QModelIndex top = folders->model()->index(0, 0);
    QModelIndex greekRow;
    for (int row = 0; row < folders->model()->rowCount(top); ++row)
        if (folders->model()->index(row, 0, top).data().toString() == greek)
            greekRow = folders->model()->index(row, 0, top);
    QVERIFY(greekRow.isValid());
    const QRect row = folders->visualRect(greekRow);
    QTest::mouseClick(folders->viewport(), Qt::LeftButton, {}, QPoint(std::min(row.center().x(), row.left() + 30), row.center().y()));
    QCOMPARE(form.pathEdit()->text(), root + '\\' + greek);
}

// A file that grows, one that appears, a folder that appears and one that
// goes, in the analysed folder (where Wine reports changes; on Windows the
// whole subtree's are), while the window follows: once the events are read,
// the tree is a fresh analysis of the folder.
void TWindowOnWindowsTest::followsChangesInTheAnalysedFolder()
{
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    const QString root = temporary.path();
    QVERIFY(QDir(root).mkpath("a/b") && QDir(root).mkpath("gone"));
    QVERIFY(makeFile(root + "/a/b/g", 20) && makeFile(root + "/f", 10));
    TMainForm form;
    form.show();
    form.analyzeFolder(root.toStdString());
    QCOMPARE(form.state(), TFormState::Idle);
    form.followChangesAction()->setChecked(true);
    QVERIFY(form.followChanges().Following());
    QVERIFY(form.followChanges().CaughtUp());

    {
        QFile grown(root + "/f");
        QVERIFY(grown.open(QIODevice::Append) && grown.write("more") == 4);
    }
    QVERIFY(makeFile(root + "/new", 7));
    QVERIFY(QDir(root).mkpath("made") && makeFile(root + "/made/inside", 5));
    QVERIFY(QDir(root).rmdir("gone"));
    // The notices come from the system apart from the changes: waited for, as the window waits.
    while (form.tree().Bytes(form.tree().FirstTopLevel()) != 46 || !form.followChanges().CaughtUp())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    TNodeStore fresh;
    test::TQuietObserver quiet;
    RunAnalysis(fresh, form.tree().Path(form.tree().FirstTopLevel()), quiet);
    QCOMPARE(recordsOf(form.tree()), recordsOf(fresh));
    QCOMPARE(form.statusLine()->toolTip(), QString());
}

// A folder picked in Analyze Folder...'s dialog, which gives it with `/`, is
// analysed and shown with `\` throughout, as its children's paths are.
void TWindowOnWindowsTest::pickedFolderIsAnalysedWithBackslashes()
{
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    const QString root = temporary.path();
    QVERIFY(QDir(root).mkpath("sub"));
    QVERIFY(makeFile(root + "/sub/inside", 5));

    TMainForm form;
    form.show();
    bool picked = false;
    QTimer::singleShot(0, &form, [&] {
        QFileDialog* dialog = nullptr;
        QTest::qWaitFor([&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* shown = qobject_cast<QFileDialog*>(widget); shown && shown->isVisible())
                    dialog = shown;
            return dialog != nullptr;
        });
        if (!dialog)
            return;
        dialog->selectFile(root);
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        if (buttons && buttons->button(QDialogButtonBox::Open)) {
            picked = true;
            buttons->button(QDialogButtonBox::Open)->click();
        } else {
            dialog->reject();
        }
    });
    form.analyzeFolderAction()->trigger();
    QVERIFY(picked);
    QTRY_COMPARE(form.state(), TFormState::Idle);
    const QString native = QDir::toNativeSeparators(root);
    QVERIFY(!native.contains('/'));
    QCOMPARE(form.pathEdit()->text(), native);
    const TNodeStore& tree = form.tree();
    QCOMPARE(QString::fromStdString(tree.Path(tree.FirstChild(tree.FirstChild(tree.FirstTopLevel())))),
             native + "\\sub\\inside");
}

// The details list sorted by Name, under C by the captions' UTF-16 code
// units (made on several threads), under the user's locale by Windows'
// comparison: each the collator's order, ties in their previous order.
void TWindowOnWindowsTest::sortsByNameInTheCollatorsOrder()
{
    const char* pieces[] = {"a", "A", "b", "\xc3\xa9", "\xc3\x89", "e\xcc\x81", "1", "10", "9", " ",
                            "-", "_", "\xc3\x9f", "ss", "\xe6\x97\xa5", "\xf0\x9f\x98\x80", "\xef\xbd\x9e"};
    TNodeStore store;
    const NodeId root = store.Add(NoNode, "R", 0, true);
    std::uint32_t random = 12345;
    for (int i = 0; i < 20000; ++i) {
        std::string name;
        random = random * 1103515245u + 12345u;
        for (std::uint32_t length = (random >> 16) % 7; length > 0; --length) {
            random = random * 1103515245u + 12345u;
            name += pieces[(random >> 16) % std::size(pieces)];
        }
        store.Add(root, name, random % 1000, false);
    }
    for (const QLocale& locale : {QLocale::c(), QLocale::system()}) {
        QCollator collator(locale);
        collator.setCaseSensitivity(Qt::CaseSensitive);
        TDetailsModel model(store, QIcon(), QIcon());
        model.SetRows(DetailRows(store, root), DetailOrder(TSortKey::Bytes, CaptionsBy({})));
        std::vector<TDetailRow> expected = model.Rows();
        std::stable_sort(expected.begin(), expected.end(), [&](const TDetailRow& a, const TDetailRow& b) {
            return collator.compare(model.Caption(a), model.Caption(b)) < 0;
        });
        model.SortByCaption(collator);
        QStringList sorted, wanted;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            sorted << model.Caption(model.Rows()[i]) + QLatin1Char('#') + QString::number(model.Rows()[i].Index);
            wanted << model.Caption(expected[i]) + QLatin1Char('#') + QString::number(expected[i].Index);
        }
        QCOMPARE(sorted, wanted);
    }
}

}  // namespace kelvast

int main(int argc, char** argv)
{
    kelvast::TApplication app(argc, argv);
    kelvast::TWindowOnWindowsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "WindowOnWindowsTest.moc"
