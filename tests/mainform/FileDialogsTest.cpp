// The window's own file dialogs, not replaced: Qt's dialog, which offers
// nothing that creates, renames or deletes, and a run that leaves the home
// folder as it found it.

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <functional>

#include "FormTest.h"
#include "analysis/NcduImport.h"

namespace kelvast::test {
namespace {

void importer(TNodeStore& tree, const std::string& file, const TListingOptions& options, TScanObserver& observer)
{
    ImportNcdu(tree, file, options, nullptr, &observer);
}

QFileDialog* shownFileDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

// Triggers `command` and, once its file dialog is up, hands it to `step`,
// which must close it. False when no file dialog came up.
bool withFileDialog(QAction* command, const std::function<void(QFileDialog&)>& step)
{
    bool seen = false;
    QTimer::singleShot(0, command, [&] {
        if (!QTest::qWaitFor([] { return shownFileDialog() != nullptr; }))
            return;
        seen = true;
        step(*shownFileDialog());
    });
    command->trigger();
    return seen;
}

// The dialog's list of files, in the view its mode shows.
QAbstractItemView* shownView(QFileDialog& dialog)
{
    for (const char* name : {"listView", "treeView"})
        if (auto* view = dialog.findChild<QAbstractItemView*>(QLatin1String(name)); view && view->isVisible())
            return view;
    return nullptr;
}

// The row of `name` in the dialog's list, once the dialog has listed `folder`.
QModelIndex rowIn(QFileDialog& dialog, const QString& folder, const QString& name)
{
    dialog.setDirectory(folder);
    QAbstractItemView* view = shownView(dialog);
    if (!view)
        return {};
    QModelIndex row;
    const bool listed = QTest::qWaitFor([&] {
        const QAbstractItemModel* model = view->model();
        for (int r = 0; r < model->rowCount(view->rootIndex()); ++r)
            if (const QModelIndex at = model->index(r, 0, view->rootIndex()); at.data().toString() == name)
                row = at;
        return row.isValid();
    });
    return listed ? row : QModelIndex();
}

// What a dialog offered for a folder in it, and whether its Delete key took it.
struct TOffered {
    bool qtsOwn = false, folderListed = false;
    bool newFolderButton = false;
    QStringList menuCommands;  // enabled items of the folder's context menu
    bool deleteKeyRemoved = false;
};

TOffered offeredFor(QFileDialog& dialog, const QString& parent, const QString& folder)
{
    TOffered offered;
    // Qt's own dialog, made of widgets, not one of the platform's.
    offered.qtsOwn = dialog.layout() != nullptr;
    const QModelIndex row = rowIn(dialog, parent, QFileInfo(folder).fileName());
    offered.folderListed = row.isValid();
    if (auto* button = dialog.findChild<QToolButton*>(QStringLiteral("newFolderButton")))
        offered.newFolderButton = button->isVisible() && button->isEnabled();
    QAbstractItemView* view = shownView(dialog);
    if (!offered.folderListed || !view)
        return offered;
    view->setCurrentIndex(row);

    // The context menu of the folder's row, as a right click opens it; it
    // runs modally until closed.
    bool menuSeen = false;
    QTimer readMenu;
    QObject::connect(&readMenu, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        menuSeen = true;
        for (QAction* action : menu->actions())
            if (!action->isSeparator() && action->isEnabled() && !action->isCheckable())
                offered.menuCommands << action->text();
        menu->close();
    });
    readMenu.start(5);
    const QPoint at = view->visualRect(row).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &event);
    readMenu.stop();
    if (!menuSeen)
        offered.menuCommands << QStringLiteral("(no context menu)");

    // The Delete key, with "Are you sure" answered Yes as a user might.
    QTimer yes;
    QObject::connect(&yes, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            if (QAbstractButton* button = box->button(QMessageBox::Yes))
                button->click();
    });
    yes.start(5);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Delete);
    yes.stop();
    offered.deleteKeyRemoved = !QFileInfo::exists(folder);
    return offered;
}

// Every file and folder below `home` with its kind, size and time of change,
// and `home`'s own time of change.
QStringList listing(const QString& home)
{
    QStringList lines{QString::number(QFileInfo(home).lastModified().toMSecsSinceEpoch())};
    QDirIterator it(home, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        lines << QStringLiteral("%1 %2 %3 %4")
                     .arg(info.filePath(), info.isDir() ? QStringLiteral("dir") : QStringLiteral("file"))
                     .arg(info.size())
                     .arg(info.lastModified().toMSecsSinceEpoch());
    }
    lines.sort();
    return lines;
}

}  // namespace

class TFileDialogsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { CHECK(checkTestLocale()); }

    void nothingToCreateRenameOrDelete_data();
    void nothingToCreateRenameOrDelete();
    void everyDialogOpenedAndCancelled();
    void nothingIsWrittenBetweenRuns();
};

void TFileDialogsTest::nothingToCreateRenameOrDelete_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("Analyze Folder") << QStringLiteral("AnalyzeFolder1");
    QTest::newRow("Open Saved Scan") << QStringLiteral("OpenSavedScan1");
    QTest::newRow("Compare With Saved Scan") << QStringLiteral("CompareSavedScan1");
}

void TFileDialogsTest::nothingToCreateRenameOrDelete()
{
    QFETCH(QString, command);
    TTestTree t;
    QVERIFY(makeBasic(t));
    QVERIFY(t.File(QStringLiteral("victim/keep.txt"), 10));
    const QString victim = t.Path(QStringLiteral("victim"));
    OPEN_FORM(form);
    form.setScanImporter(importer);
    form.analyzeFolder(QFile::encodeName(t.Root()).toStdString());
    QAction* action = form.findChild<QAction*>(command);
    QVERIFY(action);
    QVERIFY(action->isEnabled());

    TOffered offered;
    QVERIFY(withFileDialog(action, [&](QFileDialog& dialog) {
        offered = offeredFor(dialog, t.Root(), victim);
        dialog.reject();
    }));
    QVERIFY(offered.qtsOwn);
    QVERIFY(offered.folderListed);
    QVERIFY(!offered.deleteKeyRemoved);
    QVERIFY(QFileInfo::exists(t.Path(QStringLiteral("victim/keep.txt"))));
    QCOMPARE(offered.menuCommands, QStringList{});
    QVERIFY(!offered.newFolderButton);
    // Cancelled: the window shows what it showed.
    QCOMPARE(QFile::decodeName(form.RootFolder().c_str()), t.Root());
    QVERIFY(!form.comparison());
}

// Run by nothingIsWrittenBetweenRuns in a program of its own, with a fresh home.
void TFileDialogsTest::everyDialogOpenedAndCancelled()
{
    TTestTree t;
    QVERIFY(makeBasic(t));
    OPEN_FORM(form);
    form.setScanImporter(importer);
    // The folder picked in the picker, which puts it into the dialog's history.
    QVERIFY(withFileDialog(form.analyzeFolderAction(), [&](QFileDialog& dialog) {
        dialog.selectFile(t.Root());
        auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        if (buttons && buttons->button(QDialogButtonBox::Open))
            buttons->button(QDialogButtonBox::Open)->click();
        else
            dialog.reject();
    }));
    QCOMPARE(QFile::decodeName(form.RootFolder().c_str()), t.Root());
    QCOMPARE(form.statusText()->text(), Ready);
    for (QAction* command : {form.analyzeFolderAction(), form.openSavedScanAction(), form.compareSavedScanAction()})
        QVERIFY2(withFileDialog(command, [](QFileDialog& dialog) { dialog.reject(); }), qPrintable(command->text()));
    QCOMPARE(QFile::decodeName(form.RootFolder().c_str()), t.Root());
    form.exitAction()->trigger();
    QTRY_VERIFY(!form.isVisible());
}

void TFileDialogsTest::nothingIsWrittenBetweenRuns()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral(".config")));
    const QStringList before = listing(home.path());

    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home.path() + QStringLiteral("/.local/state"));
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("everyDialogOpenedAndCancelled")});
    QVERIFY(run.waitForFinished(300000));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(listing(home.path()), before);
}

}  // namespace kelvast::test

KELVAST_FORM_TEST_MAIN(kelvast::test::TFileDialogsTest)
#include "FileDialogsTest.moc"
