// The context menu's commands that hand an entry to the desktop or the
// clipboard: they keep every byte of its path, a pasted path runs nothing,
// and a tree read from a saved scan offers nothing that acts on this disk.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <fstream>

#include "FormTest.h"
#include "mainform/TreemapView.h"
#include "analysis/NcduImport.h"

namespace kelvast::test {
namespace {

// Makes the file `name` (any bytes) in `folder`.
bool makeFile(const std::string& folder, const QByteArray& name)
{
    const int fd = ::open((folder + '/' + name.toStdString()).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return fd >= 0 && ::close(fd) == 0;
}

// The row of the shown node's child whose name is `name`'s bytes.
int rowNamed(const TMainForm& f, const QByteArray& name)
{
    const std::vector<TDetailRow>& rows = f.listModel()->Rows();
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (rows[r].Node != f.shownNode() && f.tree().Name(rows[r].Node) == name.toStdString())
            return static_cast<int>(r);
    return -1;
}

// Opens the context menu at a point of `on` and waits for it.
void openMenu(TMainForm& f, QWidget* on, QPoint at)
{
    QTest::mouseClick(on, Qt::RightButton, {}, at);
    QTRY_VERIFY(f.contextMenu()->isVisible());
}

void choose(TMainForm& f, QAction* item)
{
    QMenu* menu = f.contextMenu();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    QTRY_VERIFY(!menu->isVisible());
}

void chooseOnRow(TMainForm& f, int row, QAction* item)
{
    QVERIFY(row >= 0);
    CHECK(openMenu(f, f.listView()->viewport(), listPoint(f, row)));
    CHECK(choose(f, item));
}

// The bytes a file URL stands for.
QByteArray bytesOf(const QUrl& url)
{
    const QByteArray encoded = url.toEncoded();
    return encoded.startsWith("file://") ? QByteArray::fromPercentEncoding(encoded.mid(7)) : QByteArray("(not a file URL)");
}

// What `shell` prints for `printf %s <word>`, run in `folder`.
QByteArray printedBy(const QString& shell, const QString& word, const QString& folder)
{
    QProcess run;
    run.setWorkingDirectory(folder);
    run.start(shell, {QStringLiteral("-c"), QStringLiteral("printf %s ") + word});
    if (!run.waitForFinished(60000))
        return "(did not finish)";
    return run.readAllStandardOutput();
}

#define OPEN_ACTIVE_FORM(form)                    \
    OPEN_FORM(form);                              \
    form.activateWindow();                        \
    QVERIFY(QTest::qWaitForWindowActive(&form))

}  // namespace

class TEntryCommandsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { CHECK(checkTestLocale()); }
    void copyPathPastesTheExactBytes_data();
    void copyPathPastesTheExactBytes();
    void openReachesTheExactBytes();
    void savedScanOffersNoLocalCommands();
};

void TEntryCommandsTest::copyPathPastesTheExactBytes_data()
{
    QTest::addColumn<QByteArray>("name");
    // The clipboard's text with ROOT for the analysed folder, which needs no quoting.
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << QByteArray("plain-1.txt") << QStringLiteral("ROOT/plain-1.txt");
    QTest::newRow("leading dash") << QByteArray("-n") << QStringLiteral("ROOT/-n");
    QTest::newRow("UTF-8 letters") << QByteArray("caf\xc3\xa9") << QStringLiteral("ROOT/caf\u00e9");
    QTest::newRow("space") << QByteArray("two words") << QStringLiteral("'ROOT/two words'");
    QTest::newRow("single quote") << QByteArray("it's") << QStringLiteral("'ROOT/it'\\''s'");
    QTest::newRow("newline and a command") << QByteArray("a\ntouch pwned\n")
                                           << QStringLiteral("'ROOT/a'$'\\x0a''touch pwned'$'\\x0a'");
    QTest::newRow("substitutions") << QByteArray("$(touch pwned)`touch pwned`;touch pwned")
                                   << QStringLiteral("'ROOT/$(touch pwned)`touch pwned`;touch pwned'");
    QTest::newRow("not UTF-8") << QByteArray("caf\xe9.txt") << QStringLiteral("'ROOT/caf'$'\\xe9''.txt'");
    QTest::newRow("control characters") << QByteArray("t\tx\x1b[2J\x7f") << QStringLiteral("'ROOT/t'$'\\x09''x'$'\\x1b''[2J'$'\\x7f'");
    QTest::newRow("line separator") << QByteArray("x\xe2\x80\xa8y") << QStringLiteral("'ROOT/x'$'\\xe2\\x80\\xa8''y'");
}

// Copy Path puts the path as one shell word that gives back its exact
// bytes and runs nothing else, and the exact file URL as text/uri-list.
void TEntryCommandsTest::copyPathPastesTheExactBytes()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, text);
    TTestTree t;
    QVERIFY(t.IsValid() && makeFile(t.RootBytes(), name));
    QVERIFY2(QRegularExpression(QStringLiteral("^[A-Za-z0-9_./-]+$")).match(t.Root()).hasMatch(),
             "the test's folder needs no quoting");
    const QByteArray path = QByteArray::fromStdString(t.RootBytes()) + '/' + name;
    OPEN_ACTIVE_FORM(form);
    analyze(form, t.Root());
    QGuiApplication::clipboard()->clear();
    CHECK(chooseOnRow(form, rowNamed(form, name), form.copyPathAction()));

    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    QVERIFY(copied);
    const QString pasted = copied->text();
    QCOMPARE(pasted, QString(text).replace(QStringLiteral("ROOT"), t.Root()));
    QVERIFY(copied->hasFormat(QStringLiteral("text/uri-list")));
    const QByteArray uris = copied->data(QStringLiteral("text/uri-list"));
    QVERIFY(uris.endsWith("\r\n"));
    QCOMPARE(bytesOf(QUrl::fromEncoded(uris.chopped(2), QUrl::StrictMode)), path);

    // Pasted into a shell: the exact bytes, and nothing run. A shell
    // without $'...' (dash) reads those parts as text, and runs nothing either.
    QTemporaryDir work;
    QVERIFY(work.isValid());
    QCOMPARE(printedBy(QStringLiteral("bash"), pasted, work.path()), path);
    printedBy(QStringLiteral("sh"), pasted, work.path());
    QCOMPARE(QDir(work.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

// Open and Open Containing Folder hand the desktop a URL of the entry's
// own bytes, not of its name as shown.
void TEntryCommandsTest::openReachesTheExactBytes()
{
    TTestTree t;
    const QByteArray file("caf\xe9.txt");
    const QByteArray folder("d\xff\n");
    QVERIFY(t.IsValid() && makeFile(t.RootBytes(), file) && makeFile(t.RootBytes(), "caf\xef\xbf\xbd.txt"));
    QVERIFY(::mkdir((t.RootBytes() + '/' + folder.toStdString()).c_str(), 0755) == 0);
    QVERIFY(makeFile(t.RootBytes() + '/' + folder.toStdString(), "x"));
    const QByteArray root = QByteArray::fromStdString(t.RootBytes());
    OPEN_ACTIVE_FORM(form);
    QList<QUrl> opened;
    form.setOpener([&opened](const QUrl& url) { opened.push_back(url); });
    analyze(form, t.Root());

    CHECK(chooseOnRow(form, rowNamed(form, file), form.openAction()));
    QCOMPARE(opened.size(), 1);
    QCOMPARE(bytesOf(opened.last()), root + '/' + file);
    CHECK(chooseOnRow(form, rowNamed(form, folder), form.openAction()));
    QCOMPARE(bytesOf(opened.last()), root + '/' + folder);
    doubleClickListRow(form, rowNamed(form, folder));
    CHECK(chooseOnRow(form, rowNamed(form, "x"), form.openContainingFolderAction()));
    QCOMPARE(bytesOf(opened.last()), root + '/' + folder);
    // The analysed folder's containing folder is the one that holds it.
    CHECK(openMenu(form, form.treeView()->viewport(), treePoint(form, treeIndex(form, QString()))));
    CHECK(choose(form, form.openContainingFolderAction()));
    QCOMPARE(bytesOf(opened.last()), root.left(root.lastIndexOf('/')));
    QCOMPARE(opened.size(), 4);
}

// A saved scan's names may name anything on this disk: its tree offers no
// command that acts on the disk, in the tree, the list and the treemap.
// Copy Path stays; an analysis brings the commands back.
void TEntryCommandsTest::savedScanOffersNoLocalCommands()
{
    TTestTree t;
    QVERIFY(t.File(QStringLiteral("victim/evil.desktop"), 10) && t.File(QStringLiteral("victim/other"), 1));
    const std::string file = QFile::encodeName(t.Path(QStringLiteral("saved.json"))).toStdString();
    std::ofstream(file, std::ios::binary)
        << "[1,2,{\"progname\":\"ncdu\",\"progver\":\"1.18\",\"timestamp\":1},\n"
           "[{\"name\":\"" << t.RootBytes() << "/victim\",\"asize\":4096},{\"name\":\"evil.desktop\",\"asize\":3000},"
           "{\"name\":\"other\",\"asize\":1000}]]";
    OPEN_ACTIVE_FORM(form);
    QList<QUrl> opened;
    form.setOpener([&opened](const QUrl& url) { opened.push_back(url); });
    form.setScanImporter([](TNodeStore& tree, const std::string& f, const TListingOptions& options,
                            TScanObserver& observer) { ImportNcdu(tree, f, options, nullptr, &observer); });
    form.treemapAction()->trigger();
    QTRY_VERIFY(form.treemapView()->isVisible() && form.treemapView()->height() > 100);

    auto checkMenus = [&](bool onDisk) {
        const int evil = rowNamed(form, "evil.desktop");
        QVERIFY(evil >= 0);
        TTreemapView* map = form.treemapView();
        QPoint tile;
        for (const TTreemapTile& tl : map->Layout().Tiles())
            if (tl.Node() == form.listModel()->Rows()[static_cast<std::size_t>(evil)].Node)
                tile = QPoint((tl.x0 + tl.x1) / 2, (tl.y0 + tl.y1) / 2);
        QVERIFY(!tile.isNull());
        const std::vector<std::pair<QWidget*, QPoint>> places{
            {form.treeView()->viewport(), treePoint(form, treeIndex(form, QString()))},
            {form.listView()->viewport(), listPoint(form, evil)},
            {map, tile}};
        for (const auto& [on, at] : places) {
            CHECK(openMenu(form, on, at));
            QCOMPARE(form.openAction()->isEnabled(), onDisk);
            QCOMPARE(form.openContainingFolderAction()->isEnabled(), onDisk);
            QVERIFY(form.copyPathAction()->isEnabled());
            form.contextMenu()->close();
        }
    };

    form.importScan(file);
    QCOMPARE(form.tree().Count(), std::size_t{3});
    CHECK(checkMenus(false));
    // Not even when asked directly.
    CHECK(openMenu(form, form.listView()->viewport(), listPoint(form, rowNamed(form, "evil.desktop"))));
    form.openAction()->trigger();
    form.openContainingFolderAction()->trigger();
    form.contextMenu()->close();
    QCOMPARE(opened, QList<QUrl>());
    CHECK(chooseOnRow(form, rowNamed(form, "evil.desktop"), form.copyPathAction()));
    QCOMPARE(QGuiApplication::clipboard()->text(), t.Path(QStringLiteral("victim/evil.desktop")));

    analyze(form, t.Path(QStringLiteral("victim")));
    CHECK(checkMenus(true));
    CHECK(chooseOnRow(form, rowNamed(form, "evil.desktop"), form.openAction()));
    QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(t.Path(QStringLiteral("victim/evil.desktop")))});
}

}  // namespace kelvast::test

KELVAST_FORM_TEST_MAIN(kelvast::test::TEntryCommandsTest)
#include "EntryCommandsTest.moc"
