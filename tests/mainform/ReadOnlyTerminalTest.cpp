// The Edit menu: Read-Only, which --read-only checks, and Open Terminal
// Here, which starts the desktop's terminal in a folder reached on disk as
// the analysis reached it, and nowhere for a saved scan's tree.

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <fstream>

#include "FormTest.h"
#include "analysis/NcduImport.h"

namespace kelvast::test {
namespace {

// Sets an environment variable, or unsets it for a null value, until the end
// of the scope.
class TEnvironmentSetting {
public:
    TEnvironmentSetting(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~TEnvironmentSetting()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    TEnvironmentSetting(const TEnvironmentSetting&) = delete;
    TEnvironmentSetting& operator=(const TEnvironmentSetting&) = delete;

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

// A terminal program in its own folder that writes the folder it was
// started in to `record` and nothing else.
struct TFakeTerminal {
    QTemporaryDir folder;
    QString program;
    QString record;

    explicit TFakeTerminal(const QString& name)
    {
        program = folder.filePath(name);
        record = folder.filePath(QStringLiteral("started-in"));
        const QByteArray recordBytes = QFile::encodeName(record);
        std::ofstream(QFile::encodeName(program).toStdString())
            << "#!/bin/sh\npwd -P > '" << recordBytes.toStdString() << ".part' && mv '" << recordBytes.toStdString()
            << ".part' '" << recordBytes.toStdString() << "'\n";
        ::chmod(QFile::encodeName(program).constData(), 0755);
    }
    bool IsValid() const { return folder.isValid() && QFileInfo(program).isExecutable(); }
    // The bytes of the folder the terminal was started in, once it has run.
    QByteArray StartedIn() const
    {
        QFile file(record);
        return file.open(QIODevice::ReadOnly) ? file.readAll().chopped(1) : QByteArray();
    }
};

// The row of the shown node's child whose name is `name`'s bytes.
int rowNamed(const TMainForm& f, const QByteArray& name)
{
    const std::vector<TDetailRow>& rows = f.listModel()->Rows();
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (rows[r].Node != f.shownNode() && f.tree().Name(rows[r].Node) == name.toStdString())
            return static_cast<int>(r);
    return -1;
}

void openListMenu(TMainForm& f, int row)
{
    QVERIFY(row >= 0);
    QTest::mouseClick(f.listView()->viewport(), Qt::RightButton, {}, listPoint(f, row));
    QTRY_VERIFY(f.contextMenu()->isVisible());
}

void choose(TMainForm& f, QAction* item)
{
    QMenu* menu = f.contextMenu();
    QVERIFY(item->isVisible() && item->isEnabled());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    QTRY_VERIFY(!menu->isVisible());
}

// Opens the Edit menu from the menu bar and clicks `item`.
void chooseInEditMenu(TMainForm& f, QAction* item)
{
    QMenu* edit = f.editMenu();
    QTest::mouseClick(f.menuBar(), Qt::LeftButton, {}, f.menuBar()->actionGeometry(edit->menuAction()).center());
    QTRY_VERIFY(edit->isVisible());
    QVERIFY(item->isEnabled());
    QTest::mouseClick(edit, Qt::LeftButton, {}, edit->actionGeometry(item).center());
    QTRY_VERIFY(!edit->isVisible());
}

QStringList itemTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* a : menu->actions())
        texts << (a->isSeparator() ? QString() : a->text());
    return texts;
}

QByteArray realPath(const QByteArray& path)
{
    char* real = ::realpath(path.constData(), nullptr);
    const QByteArray result(real ? real : "(no real path)");
    std::free(real);
    return result;
}

}  // namespace

class TReadOnlyTerminalTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { CHECK(checkTestLocale()); }
    void editMenuStandsBetweenFileAndView();
    void readOnlyItemIsOffUntilChecked();
    void terminalStartsInTheFolder_data();
    void terminalStartsInTheFolder();
    void noTerminalSaysSo();
    void folderSwappedForALinkIsNotEntered();
    void savedScanOffersNoTerminal();
};

// Edit stands between File and View, File and Help keep their items.
void TReadOnlyTerminalTest::editMenuStandsBetweenFileAndView()
{
    OPEN_FORM(form);
    const QList<QAction*> top = form.menuBar()->actions();
    QStringList bar;
    for (const QAction* a : top)
        bar << a->text();
    QCOMPARE(bar, (QStringList{QStringLiteral("&File"), QStringLiteral("&Edit"), QStringLiteral("&View"),
                               QStringLiteral("&Go"), QStringLiteral("&Help")}));
    QCOMPARE(top[1], form.editMenu()->menuAction());
    QCOMPARE(form.editMenu()->objectName(), QStringLiteral("EditMenu"));
    QCOMPARE(itemTexts(form.editMenu()),
             (QStringList{QStringLiteral("&Find..."), QString(), QStringLiteral("Move to &Trash"),
                          QStringLiteral("Open Ter&minal Here"), QString(), QStringLiteral("&Read-Only")}));
    QCOMPARE(itemTexts(top[0]->menu()), (QStringList{QStringLiteral("&Analyze Folder..."), QStringLiteral("&Reanalyze"),
                                                     QString(), QStringLiteral("&Stop Analysis"), QString(),
                                                     QStringLiteral("&Exit")}));
    QCOMPARE(itemTexts(top[4]->menu()),
             (QStringList{QStringLiteral("&Go to Developers Page"), QStringLiteral("&About")}));
}

// Read-Only starts unchecked; checking it, from the menu, tells its listeners.
void TReadOnlyTerminalTest::readOnlyItemIsOffUntilChecked()
{
    OPEN_FORM(form);
    QAction* readOnly = form.readOnlyAction();
    QCOMPARE(readOnly->objectName(), QStringLiteral("ReadOnly1"));
    QVERIFY(readOnly->isCheckable());
    QVERIFY(!readOnly->isChecked());
    QVERIFY(!form.readOnlyMode().IsReadOnly());
    QSignalSpy changed(&form.readOnlyMode(), &TReadOnlyMode::changed);
    QVERIFY(form.moveToTrashAction()->isVisible());
    CHECK(chooseInEditMenu(form, readOnly));
    QVERIFY(form.readOnlyMode().IsReadOnly());
    // The one command that changes the disk is gone, from both menus.
    for (QAction* trash : {form.moveToTrashAction(), form.contextMoveToTrashAction()}) {
        QVERIFY(!trash->isVisible());
        QVERIFY(!trash->isEnabled());
    }
    CHECK(chooseInEditMenu(form, readOnly));
    QVERIFY(!form.readOnlyMode().IsReadOnly());
    QVERIFY(form.moveToTrashAction()->isVisible());
    QVERIFY(form.contextMoveToTrashAction()->isVisible());
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed[0][0].toBool(), true);
    QCOMPARE(changed[1][0].toBool(), false);
}

void TReadOnlyTerminalTest::terminalStartsInTheFolder_data()
{
    // How the terminal is found: $TERMINAL, a path or a name on PATH, or
    // x-terminal-emulator on PATH.
    QTest::addColumn<QString>("programName");
    QTest::addColumn<bool>("terminalByPath");
    QTest::addColumn<bool>("terminalByName");
    // Where the command is chosen: a list row's context menu, or the Edit menu.
    QTest::addColumn<bool>("fromEditMenu");
    QTest::newRow("TERMINAL a path, list") << QStringLiteral("my-term") << true << false << false;
    QTest::newRow("TERMINAL a name on PATH, Edit menu") << QStringLiteral("my-term") << false << true << true;
    QTest::newRow("x-terminal-emulator, list") << QStringLiteral("x-terminal-emulator") << false << false << false;
}

// The terminal starts in the folder itself, whose name need not be UTF-8;
// the context menu offers it for folders only.
void TReadOnlyTerminalTest::terminalStartsInTheFolder()
{
    QFETCH(QString, programName);
    QFETCH(bool, terminalByPath);
    QFETCH(bool, terminalByName);
    QFETCH(bool, fromEditMenu);
    TFakeTerminal terminal(programName);
    QVERIFY(terminal.IsValid());
    const TEnvironmentSetting path("PATH", QFile::encodeName(terminal.folder.path()) + ":/usr/bin:/bin");
    const TEnvironmentSetting chosen(
        "TERMINAL", terminalByPath ? QFile::encodeName(terminal.program) : terminalByName ? QFile::encodeName(programName)
                                                                                         : QByteArray());
    TTestTree t;
    const QByteArray folder("d\xff two");
    QVERIFY(t.IsValid() && t.File(QStringLiteral("f.txt"), 3));
    const QByteArray folderPath = QByteArray::fromStdString(t.RootBytes()) + '/' + folder;
    QVERIFY(::mkdir(folderPath.constData(), 0755) == 0);
    OPEN_FORM(form);
    analyze(form, t.Root());
    TModalCloser closer;

    CHECK(openListMenu(form, rowNamed(form, "f.txt")));
    QVERIFY(!form.openTerminalHereAction()->isVisible());
    form.contextMenu()->close();
    if (fromEditMenu) {
        doubleClickListRow(form, rowNamed(form, folder));
        QCOMPARE(form.tree().Name(form.shownNode()), folder.toStdString());
        CHECK(chooseInEditMenu(form, form.editOpenTerminalHereAction()));
    } else {
        CHECK(openListMenu(form, rowNamed(form, folder)));
        CHECK(choose(form, form.openTerminalHereAction()));
    }
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(terminal.record) || !closer.seen.isEmpty(), 60000);
    QVERIFY2(closer.seen.isEmpty(), qPrintable(closer.seen.value(0).text));
    QCOMPARE(terminal.StartedIn(), realPath(folderPath));
}

// Without $TERMINAL and x-terminal-emulator, a message says what to do.
void TReadOnlyTerminalTest::noTerminalSaysSo()
{
    QTemporaryDir emptyBin;
    QVERIFY(emptyBin.isValid());
    const TEnvironmentSetting path("PATH", QFile::encodeName(emptyBin.path()));
    const TEnvironmentSetting chosen("TERMINAL", QByteArray());
    TTestTree t;
    QVERIFY(t.IsValid() && t.Folder(QStringLiteral("sub")));
    OPEN_FORM(form);
    analyze(form, t.Root());
    TModalCloser closer;
    CHECK(openListMenu(form, rowNamed(form, "sub")));
    CHECK(choose(form, form.openTerminalHereAction()));
    QTRY_COMPARE(closer.seen.size(), 1);
    QCOMPARE(closer.seen[0].title, QStringLiteral("Open Terminal Here"));
    QCOMPARE(closer.seen[0].text, QStringLiteral("No terminal program was found: set TERMINAL or install one that "
                                                 "provides x-terminal-emulator."));
}

// A folder swapped for a link to a folder outside the tree after the
// analysis: the terminal is not started there, and a message says why.
void TReadOnlyTerminalTest::folderSwappedForALinkIsNotEntered()
{
    TFakeTerminal terminal(QStringLiteral("my-term"));
    QVERIFY(terminal.IsValid());
    const TEnvironmentSetting chosen("TERMINAL", QFile::encodeName(terminal.program));
    TTestTree t, outside;
    QVERIFY(t.IsValid() && t.Folder(QStringLiteral("sub")) && outside.IsValid());
    OPEN_FORM(form);
    analyze(form, t.Root());
    const QByteArray sub = QFile::encodeName(t.Path(QStringLiteral("sub")));
    QVERIFY(::rmdir(sub.constData()) == 0);
    QVERIFY(::symlink(outside.RootBytes().c_str(), sub.constData()) == 0);
    TModalCloser closer;
    CHECK(openListMenu(form, rowNamed(form, "sub")));
    CHECK(choose(form, form.openTerminalHereAction()));
    QTRY_COMPARE(closer.seen.size(), 1);
    QCOMPARE(closer.seen[0].text,
             QStringLiteral("The way to %1 now passes through a link, which is not followed.")
                 .arg(t.Path(QStringLiteral("sub"))));
    QVERIFY(!QFile::exists(terminal.record));
}

// A saved scan's folders need not be on this disk: no terminal for them, in
// the context menu or the Edit menu; an analysis brings it back.
void TReadOnlyTerminalTest::savedScanOffersNoTerminal()
{
    TTestTree t;
    QVERIFY(t.File(QStringLiteral("victim/inner/x"), 10));
    const std::string file = QFile::encodeName(t.Path(QStringLiteral("saved.json"))).toStdString();
    std::ofstream(file, std::ios::binary)
        << "[1,2,{\"progname\":\"ncdu\",\"progver\":\"1.18\",\"timestamp\":1},\n"
           "[{\"name\":\"" << t.RootBytes() << "/victim\",\"asize\":4096},[{\"name\":\"inner\",\"asize\":4096},"
           "{\"name\":\"x\",\"asize\":10}]]]";
    OPEN_FORM(form);
    form.setScanImporter([](TNodeStore& tree, const std::string& f, const TListingOptions& options,
                            TScanObserver& observer) { ImportNcdu(tree, f, options, nullptr, &observer); });
    form.importScan(file);
    QCOMPARE(form.tree().Count(), std::size_t{3});
    CHECK(openListMenu(form, rowNamed(form, "inner")));
    QVERIFY(form.openTerminalHereAction()->isVisible());
    QVERIFY(!form.openTerminalHereAction()->isEnabled());
    form.contextMenu()->close();
    QVERIFY(!form.editOpenTerminalHereAction()->isEnabled());

    analyze(form, t.Path(QStringLiteral("victim")));
    CHECK(openListMenu(form, rowNamed(form, "inner")));
    QVERIFY(form.openTerminalHereAction()->isEnabled());
    form.contextMenu()->close();
    QVERIFY(form.editOpenTerminalHereAction()->isEnabled());
}

}  // namespace kelvast::test

KELVAST_FORM_TEST_MAIN(kelvast::test::TReadOnlyTerminalTest)
#include "ReadOnlyTerminalTest.moc"
