// Move to Trash: the entry in hand goes to a real desktop trash, confirmed,
// and nothing else on disk changes; the tree then equals a fresh analysis;
// refusals move nothing; a link swapped in is not followed.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "FormTest.h"
#include "StoreCheck.h"
#include "mainform/ListingMenu.h"
#include "mainform/TreemapView.h"
#include "analysis/NcduImport.h"

namespace kelvast::test {
namespace {

// The trash every test program of this file uses: $XDG_DATA_HOME/Trash,
// under the temporary folder, so on the file system of the fixtures.
QString trashFolder()
{
    // The variable is read again on every call, so once a namespaced run points XDG_DATA_HOME at
    // its read-only mount, the checks for trashed files follow it there.
    return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash");
}

// Every entry below `root`, links not followed: path, kind and size.
QStringList listing(const QString& root)
{
    QStringList lines;
    // Hidden and System bring in dot files and special files. Without FollowSymlinks, a link to a
    // folder gives one line and is not descended into, so a folder swapped for a link is never
    // walked through.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // A link is tested first because isDir follows links: "b-link 100" for the hard-linked
        // file, "a/sub/" for a folder, "x -> /target" for a symbolic link, and " <size>" for any
        // other entry.
        lines << QDir(root).relativeFilePath(info.filePath()) + (info.isSymLink() ? QStringLiteral(" -> ") + info.symLinkTarget()
                                                                 : info.isDir()   ? QStringLiteral("/")
                                                                                  : QStringLiteral(" %1").arg(info.size()));
    }
    // The walk order depends on the file system, so sorting lets two listings of the same tree
    // compare equal.
    lines.sort();
    return lines;
}

void emptyTrash()
{
    // The whole Trash folder goes, files/ and info/ with it. Tests then read the absence of
    // Trash/files as "nothing was moved".
    QDir(trashFolder()).removeRecursively();
}

// Answers the window's message boxes while it lives: the confirmation with
// "Move to Trash", or with Esc when `confirm` is off; every other with OK.
class TBoxAnswerer final : public QObject {
public:
    // A message box runs its own nested event loop. The timer still fires inside it, so the test
    // can answer a modal box without blocking.
    explicit TBoxAnswerer(bool confirm) : confirm_(confirm)
    {
        connect(&timer_, &QTimer::timeout, this, &TBoxAnswerer::answer);
        // Polling every 5 ms: a box that is not yet visible is simply met on a later tick.
        timer_.start(5);
    }
    QStringList questions;  // the confirmations' texts
    QStringList messages;   // every other box's text

private:
    void answer()
    {
        // Only the active modal widget is looked at. A modal that is not a QMessageBox is left
        // alone.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // The Question icon is what tells the confirmation apart from every other box.
        if (box->icon() == QMessageBox::Question) {
            questions << box->text();
            auto* move = qobject_cast<QPushButton*>(box->defaultButton());
            // On failure QVERIFY returns from answer, leaving the box open and the failure
            // recorded by QTest.
            QVERIFY(move && move->text() == QStringLiteral("Move to Trash"));
            if (confirm_)
                move->click();
            else
                QTest::keyClick(box, Qt::Key_Escape);
            // Returning here keeps a confirmation out of messages, which the tests expect to hold
            // only refusals and errors.
            return;
        }
        messages << box->text();
        // Every box that is not a question is expected to have an Ok button, and clicking it
        // closes the box.
        box->button(QMessageBox::Ok)->click();
    }

    bool confirm_;
    // The timer belongs to the answerer. Boxes that come up after the answerer's scope ends are
    // not answered.
    QTimer timer_;
};

// The helpers are void so QVERIFY can return from them; callers wrap each call in CHECK.
void openMenu(TMainForm& f, QWidget* on, QPoint at)
{
    QTest::mouseClick(on, Qt::RightButton, {}, at);
    // The menu opens through the event loop, so the check waits for it rather than testing at
    // once.
    QTRY_VERIFY(f.contextMenu()->isVisible());
}

void choose(TMainForm& f, QAction* item)
{
    QMenu* menu = f.contextMenu();
    // An item is verified enabled first: clicking a disabled one would leave the menu open and
    // fail later at a less telling place.
    QVERIFY(item->isEnabled());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    // The menu closes once the click is handled, and waiting for that keeps the next step from
    // racing the action.
    QTRY_VERIFY(!menu->isVisible());
}

QPoint tileOf(TMainForm& f, NodeId node)
{
    // The tile's centre uses integer halves; for example x0 10 and x1 31 give x 20.
    for (const TTreemapTile& tl : f.treemapView()->Layout().Tiles())
        if (tl.Node() == node)
            return QPoint((tl.x0 + tl.x1) / 2, (tl.y0 + tl.y1) / 2);
    // A node without a tile gives a null QPoint, which askToMove rejects.
    return {};
}

int rowWith(TMainForm& f, NodeId node)
{
    // Row 0 of the list is the shown folder's own "." line (escCancels checks this), so an entry
    // in the folder has a row above 0. The function returns -1 when the node is not listed.
    const std::vector<TDetailRow>& rows = f.listModel()->Rows();
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (rows[r].Node == node)
            return static_cast<int>(r);
    return -1;
}

// Asks for Move to Trash on the entry at `relative` as `way` says: the
// context menu or the Delete key, in the list, the tree or the treemap.
void askToMove(TMainForm& f, const QString& way, const QString& relative)
{
    // The node is resolved from the path before any view is touched, so a path missing from the
    // tree fails here.
    const NodeId node = nodeAt(f.tree(), relative);
    QVERIFY(f.tree().Contains(node));
    // A way is a view name followed by "menu" or "Delete", as in "tree Delete"; only the suffix
    // picks the key over the context menu.
    const bool key = way.endsWith(QStringLiteral("Delete"));
    if (way.startsWith(QStringLiteral("tree"))) {
        const QModelIndex index = treeIndex(f, relative);
        if (key) {
            CHECK(clickTree(f, index));
            // The tree view is given focus explicitly so the Delete key press is handled with the
            // tree view focused.
            f.treeView()->setFocus();
            QTest::keyClick(f.treeView(), Qt::Key_Delete);
        } else {
            CHECK(openMenu(f, f.treeView()->viewport(), treePoint(f, index)));
            CHECK(choose(f, f.contextMoveToTrashAction()));
        }
    } else if (way.startsWith(QStringLiteral("list"))) {
        const int row = rowWith(f, node);
        // Requiring a row above 0 excludes both the "." line and an entry that is not listed.
        QVERIFY(row > 0);
        if (key) {
            QTest::mouseClick(f.listView()->viewport(), Qt::LeftButton, {}, listPoint(f, row));
            QTest::keyClick(f.listView(), Qt::Key_Delete);
        } else {
            CHECK(openMenu(f, f.listView()->viewport(), listPoint(f, row)));
            CHECK(choose(f, f.contextMoveToTrashAction()));
        }
    } else {
        const QPoint tile = tileOf(f, node);
        QVERIFY(!tile.isNull());
        if (key) {
            QTest::mouseClick(f.treemapView(), Qt::LeftButton, {}, tile);
            // The key is only pressed once the treemap has selected the node, so Delete acts on it
            // and not on an earlier selection.
            QTRY_COMPARE(f.treemapView()->SelectedNode(), node);
            QTest::keyClick(f.treemapView(), Qt::Key_Delete);
        } else {
            CHECK(openMenu(f, f.treemapView(), tile));
            CHECK(choose(f, f.contextMoveToTrashAction()));
        }
    }
}

// The fixture: a/ holds a folder and files of several sizes; all of it
// below `under` in the tree.
bool makeFixture(TTestTree& t, const QString& under = QString())
{
    // Sizes: a/big 5000, a/sub/x 100, a/sub/deeper/y 7, a/small 3, b 300. The && chain stops at
    // the first file that cannot be made, and `under` such as "tree/" shifts every path.
    return t.File(under + QStringLiteral("a/big"), 5000) && t.File(under + QStringLiteral("a/sub/x"), 100) &&
           t.File(under + QStringLiteral("a/sub/deeper/y"), 7) && t.File(under + QStringLiteral("a/small"), 3) &&
           t.File(under + QStringLiteral("b"), 300);
}

// Set in a run of a test function inside a namespace: the fixture's root.
constexpr char namespaceRoot[] = "KELVAST_TRASH_NAMESPACE_ROOT";

// Runs the current test function again, as a program of its own inside a
// user and mount namespace, once the shell commands `mounts` ("$1" is
// `root`) have made its mounts there; the run must pass. `skip` says why it
// cannot run here: namespaces or the mounts refused.
void rerunInNamespace(const QString& root, const QString& mounts, QString& skip)
{
    // This is a probe: `true` run with -r (the current user mapped to root) and -m (a new mount
    // namespace). A nonzero status means unshare is missing or refused.
    if (std::system("unshare -rm true >/dev/null 2>&1") != 0) {
        skip = QStringLiteral("user and mount namespaces are refused here");
        return;
    }
    // The script exits with this code only when the mount commands fail, which tells "cannot mount
    // here" apart from a failing test.
    constexpr int mountsRefused = 77;
    // "function:tag" is the form QTest takes on its command line to run a single data row.
    QString function = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag())
        function += QLatin1Char(':') + QString::fromLatin1(QTest::currentDataTag());
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A non-empty variable is how the rerun knows it is the inner run, and where its fixture root
    // lies.
    environment.insert(QString::fromLatin1(namespaceRoot), root);
    run.setProcessEnvironment(environment);
    // Merged channels collect QTest's results and warnings in one text for the failure search
    // below.
    run.setProcessChannelMode(QProcess::MergedChannels);
    // Inside sh -c, $0 is this program, $1 the root and $2 the function. The mounts run in a
    // subshell, and exec then replaces the shell with the test program, so its exit code becomes
    // the run's.
    run.start(QStringLiteral("unshare"),
              {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
               QStringLiteral("(%1) || exit %2; exec \"$0\" \"$2\"").arg(mounts).arg(mountsRefused),
               QCoreApplication::applicationFilePath(), root, function});
    // The run gets up to 300000 ms, five minutes.
    QVERIFY(run.waitForFinished(300000));
    const QString output = QString::fromLocal8Bit(run.readAll());
    if (run.exitStatus() == QProcess::NormalExit && run.exitCode() == mountsRefused) {
        skip = QStringLiteral("the mounts are refused here: ") + output;
        return;
    }
    QStringList failures;
    // Lines starting "FAIL!" or holding "Loc: [" are QTest's failure reports and their source
    // locations. Only these are kept for the message when any are present.
    for (const QString& line : output.split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("FAIL!")) || line.contains(QStringLiteral("Loc: [")))
            failures << line;
    QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0,
             qPrintable(failures.isEmpty() ? output : failures.join(QLatin1Char('\n'))));
}

// Key clicks and activeModalWidget need the form to be the active window, so the macro waits until
// it is.
#define OPEN_ACTIVE_FORM(form)  \
    OPEN_FORM(form);            \
    form.activateWindow();      \
    QVERIFY(QTest::qWaitForWindowActive(&form))

}  // namespace

class TTrashTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { CHECK(checkTestLocale()); }
    // init runs before each test function and each data row, so every check that Trash/files does
    // not exist starts from an empty trash.
    void init() { emptyTrash(); }
    void movesTheEntryToTheTrash_data();
    void movesTheEntryToTheTrash();
    void escCancels();
    void refusals_data();
    void refusals();
    void swappedForALinkIsNotFollowed_data();
    void swappedForALinkIsNotFollowed();
    void goneEntryLeavesTheTree();
    void nameOfOtherBytesIsRefused();
    void trashThatCannotTakeTheEntry_data();
    void trashThatCannotTakeTheEntry();
    void notEnteredIsRefused_data();
    void notEnteredIsRefused();
};

void TTrashTest::movesTheEntryToTheTrash_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("counting");
    // The way column is read by askToMove and the counting column picks listing options before the
    // analysis.
    QTest::newRow("list menu, folder") << "list menu" << "a/sub" << "apparent";
    QTest::newRow("list menu, file") << "list menu" << "a/big" << "apparent";
    QTest::newRow("list Delete, file") << "list Delete" << "a/small" << "apparent";
    QTest::newRow("tree menu, folder") << "tree menu" << "a/sub" << "apparent";
    QTest::newRow("tree Delete, folder") << "tree Delete" << "a/sub/deeper" << "apparent";
    QTest::newRow("treemap menu, file") << "treemap menu" << "a/big" << "apparent";
    QTest::newRow("treemap Delete, folder") << "treemap Delete" << "a/sub" << "apparent";
    QTest::newRow("disk usage") << "list menu" << "a/sub" << "disk usage";
    QTest::newRow("hard links counted once") << "list menu" << "a/sub" << "links once";
    QTest::newRow("path pattern") << "list menu" << "a/sub" << "path pattern";
    // The tree's newest time goes with the entry: its ancestors' newest is
    // counted again.
    QTest::newRow("newest time") << "list menu" << "a/sub" << "newest time";
}

// The entry and its .trashinfo arrive in the trash, nothing else in the
// fixture changes, and the tree is a fresh analysis of what is left.
void TTrashTest::movesTheEntryToTheTrash()
{
    QFETCH(QString, way);
    QFETCH(QString, entry);
    QFETCH(QString, counting);
    TTestTree t;
    QVERIFY(makeFixture(t));
    // The hard link makes a/sub/x share its inode with b-link, outside the moved folder, which
    // matters in the "links once" row.
    QVERIFY(::link(QFile::encodeName(t.Path(QStringLiteral("a/sub/x"))).constData(),
                   QFile::encodeName(t.Path(QStringLiteral("b-link"))).constData()) == 0);
    OPEN_ACTIVE_FORM(form);
    TListingMenu& menu = *form.listingMenu();
    // Options are switched before the analysis, and captured at the options line below, so the
    // fresh analysis counts the same way.
    if (counting == QStringLiteral("disk usage"))
        menu.diskUsageAction()->trigger();
    else if (counting == QStringLiteral("links once"))
        menu.linksOnceAction()->trigger();
    else if (counting == QStringLiteral("path pattern")) {
        // The editor is replaced by one that returns the single pattern a/s*all at once, so
        // triggering the action sets it without a dialog.
        menu.setPatternEditor([](const QStringList&) { return std::optional<QStringList>(QStringList{"a/s*all"}); });
        menu.editExcludePatternsAction()->trigger();
    } else if (counting == QStringLiteral("newest time")) {
        // Enough records elsewhere that the refresh goes in place.
        for (int i = 0; i < 30; ++i)
            QVERIFY(t.File(QStringLiteral("c/f%1").arg(i), i));
        // Both access and modification time get the same value. The nonzero-time check below shows
        // it became the tree's newest time.
        const timespec future[2] = {{4102444800, 0}, {4102444800, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(t.Path(QStringLiteral("a/sub/deeper/y"))).constData(), future, 0),
                 0);
    }
    const TListingOptions options = menu.Options();
    analyze(form, t.Root());
    // The treemap must be visible and taller than 100 pixels so it has laid out tiles for tileOf.
    form.treemapAction()->trigger();
    QTRY_VERIFY(form.treemapView()->isVisible() && form.treemapView()->height() > 100);
    // Clicking a makes it the shown folder, so its children are rows of the list.
    CHECK(clickTree(form, treeIndex(form, QStringLiteral("a"))));
    // a/sub/deeper is a grandchild of a, and a/sub is expanded so the tree view has a row for it.
    if (entry == QStringLiteral("a/sub/deeper"))
        form.treeView()->expand(treeIndex(form, QStringLiteral("a/sub")));
    const QStringList before = listing(t.Root());
    if (counting == QStringLiteral("newest time"))
        QCOMPARE(form.tree().NewestTime(form.tree().FirstTopLevel()), std::int64_t{4102444800});
    // Kind and size are read before the move, since the node is gone from the tree afterwards.
    const NodeId node = nodeAt(form.tree(), entry);
    const bool folder = form.tree().IsFolder(node);
    const std::uint64_t bytes = form.tree().Bytes(node);
    {
        // The inner scope stops the answerer before the trash is inspected.
        TBoxAnswerer answerer(true);
        CHECK(askToMove(form, way, entry));
        QTRY_COMPARE(answerer.questions.size(), 1);
        const QString question = answerer.questions.first();
        QVERIFY2(question.contains(t.Path(entry)), qPrintable(question));
        // The size is grouped in English whatever the locale; for example 5000 bytes must appear
        // as "(5,000 bytes)".
        QVERIFY2(question.contains(QStringLiteral("(%1 bytes)").arg(QLocale(QLocale::English).toString(qulonglong(bytes)))),
                 qPrintable(question));
        // The node count line appears only in a folder's confirmation.
        QCOMPARE(question.contains(QStringLiteral("\nNodes: ")), folder);
        QVERIFY(question.contains(QStringLiteral("trash")));
        // The move finishes through the event loop, so the test waits for the entry to vanish and
        // then for the form to be idle.
        QTRY_VERIFY(!QFileInfo::exists(t.Path(entry)));
        QTRY_COMPARE(form.state(), TFormState::Idle);
        QCOMPARE(answerer.messages, QStringList());
    }
    const QString name = QFileInfo(entry).fileName();
    // files/ must hold only the entry under its own name, and info/ only its .trashinfo, as the
    // desktop trash layout has them.
    QCOMPARE(QDir(trashFolder() + "/files").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{name});
    QCOMPARE(QDir(trashFolder() + "/info").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{name + ".trashinfo"});
    QCOMPARE(QFileInfo(trashFolder() + "/files/" + name).isDir(), folder);
    QStringList expected = before;
    // Removed from the expectation: the entry's own line, "a/sub/" for a folder or "a/big 5000"
    // for a file sized from its trashed copy, and every line below it.
    expected.removeIf([&](const QString& line) {
        return line == entry + (folder ? "/" : QStringLiteral(" %1").arg(QFileInfo(trashFolder() + "/files/" + name).size())) ||
               line.startsWith(entry + '/');
    });
    QCOMPARE(listing(t.Root()), expected);
    // The tree in place must print exactly as a new analysis of the disk with the same options.
    QCOMPARE(StoreText(form.tree(), TTextOrder::FromTop), freshAnalysis(t.Root(), options));
    if (counting == QStringLiteral("newest time"))
        QVERIFY(form.tree().NewestTime(form.tree().FirstTopLevel()) < 4102444800);
    // Where the entry itself was shown, its folder is.
    const QString shown = way == QStringLiteral("tree Delete") ? QFileInfo(t.Path(entry)).path() : t.Path("a");
    QCOMPARE(pathOf(form, form.shownNode()), shown);
}

// Esc in the confirmation moves nothing; the list's "." is no entry to move.
void TTrashTest::escCancels()
{
    TTestTree t;
    QVERIFY(makeFixture(t));
    OPEN_ACTIVE_FORM(form);
    analyze(form, t.Root());
    const QStringList before = listing(t.Root());
    const std::string tree = StoreText(form.tree(), TTextOrder::FromTop);
    TBoxAnswerer answerer(false);
    // The "." line of row 0 is the shown folder itself, the analysed root here.
    QCOMPARE(rowWith(form, form.shownNode()), 0);
    CHECK(openMenu(form, form.listView()->viewport(), listPoint(form, 0)));
    QVERIFY(!form.contextMoveToTrashAction()->isEnabled());
    // The menu is closed by hand because choosing its disabled item would leave it open.
    form.contextMenu()->close();
    QTest::mouseClick(form.listView()->viewport(), Qt::LeftButton, {}, listPoint(form, 0));
    // A confirmation would be up and answered inside the key's handling.
    QTest::keyClick(form.listView(), Qt::Key_Delete);
    QCOMPARE(answerer.questions, QStringList());
    // After the refused Delete, the menu on b brings up a real confirmation, which the answerer
    // declines with Esc.
    CHECK(askToMove(form, QStringLiteral("list menu"), QStringLiteral("b")));
    QTRY_COMPARE(answerer.questions.size(), 1);
    // The short wait gives a move that wrongly followed the Esc time to reach the disk.
    QTest::qWait(20);
    QCOMPARE(listing(t.Root()), before);
    QCOMPARE(StoreText(form.tree(), TTextOrder::FromTop), tree);
    QVERIFY(!QFileInfo::exists(trashFolder() + "/files"));
}

void TTrashTest::refusals_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("message");
    QTest::newRow("the analysed folder") << "analysed folder" << "is the analysed folder itself";
    QTest::newRow("a saved scan") << "saved scan" << "This tree was opened from a saved scan";
    QTest::newRow("during an analysis") << "analysis" << "An analysis, a refresh or the reading of a saved scan is at work";
}

// Each refusal says why and moves nothing.
void TTrashTest::refusals()
{
    QFETCH(QString, what);
    QFETCH(QString, message);
    TTestTree t;
    QVERIFY(makeFixture(t));
    OPEN_ACTIVE_FORM(form);
    const QStringList before = listing(t.Root());
    TBoxAnswerer answerer(true);
    if (what == QStringLiteral("analysed folder")) {
        analyze(form, t.Root());
        // An empty path names the analysed root, whose tree row the menu is opened on.
        CHECK(askToMove(form, QStringLiteral("tree menu"), QString()));
    } else if (what == QStringLiteral("saved scan")) {
        const QString file = QDir::tempPath() + QStringLiteral("/kelvast-trash-saved.json");
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::WriteOnly));
        // A minimal ncdu export whose root carries the fixture's name and holds b. The tree then
        // matches the disk but comes from a saved scan.
        saved.write("[1,2,{\"progname\":\"ncdu\",\"progver\":\"1.18\",\"timestamp\":1},\n[{\"name\":\"" +
                    QFile::encodeName(t.Root()) + "\",\"asize\":4096},{\"name\":\"b\",\"asize\":300}]]");
        saved.close();
        form.setScanImporter([](TNodeStore& tree, const std::string& f, const TListingOptions& options,
                                TScanObserver& observer) { ImportNcdu(tree, f, options, nullptr, &observer); });
        form.importScan(QFile::encodeName(file).toStdString());
        // The file is only needed for the import and is removed before the move is asked for.
        QFile::remove(file);
        CHECK(askToMove(form, QStringLiteral("list menu"), QStringLiteral("b")));
    } else {
        // A tree wide enough for the analysis to reach a progress point.
        TTestTree wide;
        QVERIFY(makeWide(wide));
        const QStringList wideBefore = listing(wide.Root());
        TProgressHook hook;
        bool asked = false;
        // The hook runs at a progress point of the analysis. Until the first child row exists it
        // asks to be called again, then requests the move while the analysis is still at work.
        hook.Arm([&] {
            const QModelIndex top = form.treeModel()->index(0, 0);
            form.treeView()->expand(top);
            const QModelIndex child = form.treeModel()->index(0, 0, top);
            if (!child.isValid()) {
                hook.Again();
                return;
            }
            asked = true;
            CHECK(openMenu(form, form.treeView()->viewport(), treePoint(form, child)));
            CHECK(choose(form, form.contextMoveToTrashAction()));
            // The refusal is awaited inside the hook, so it is answered before the analysis goes
            // on.
            QTRY_COMPARE(answerer.messages.size(), 1);
        });
        analyze(form, wide.Root());
        QVERIFY(asked);
        // A refused request does not cut the analysis short: every node of the wide tree is
        // counted and its disk unchanged.
        QCOMPARE(form.tree().Count(), WideTotal);
        QCOMPARE(listing(wide.Root()), wideBefore);
    }
    QTRY_COMPARE(answerer.messages.size(), 1);
    QVERIFY2(answerer.messages.first().contains(message), qPrintable(answerer.messages.first()));
    QCOMPARE(answerer.questions, QStringList());
    QCOMPARE(listing(t.Root()), before);
    QVERIFY(!QFileInfo::exists(trashFolder() + "/files"));
}

void TTrashTest::swappedForALinkIsNotFollowed_data()
{
    QTest::addColumn<QString>("swapped");
    QTest::addColumn<QString>("message");
    QTest::newRow("the entry") << "a/sub" << "is no longer a folder: nothing is moved.";
    QTest::newRow("its folder") << "a" << "is no longer the one analysed";
}

// The entry, or a folder on the way to it, replaced by a link to a folder
// outside after the analysis: the link is not followed, nothing is moved.
void TTrashTest::swappedForALinkIsNotFollowed()
{
    QFETCH(QString, swapped);
    QFETCH(QString, message);
    TTestTree t;
    TTestTree outside;
    // Following the swapped link would reach outside/sub, whose files must survive.
    QVERIFY(makeFixture(t) && outside.File(QStringLiteral("sub/precious"), 9) &&
            outside.File(QStringLiteral("sub/x"), 1));
    OPEN_ACTIVE_FORM(form);
    analyze(form, t.Root());
    CHECK(clickTree(form, treeIndex(form, QStringLiteral("a"))));
    // The real folder is removed and a symbolic link to outside is put at its path; for "a" the
    // link points at outside's root, so a/sub through it is outside/sub.
    QVERIFY(QDir(t.Path(swapped)).removeRecursively());
    const QString target = swapped == QStringLiteral("a") ? outside.Root() : outside.Path(QStringLiteral("sub"));
    QVERIFY(QFile::link(target, t.Path(swapped)));
    const QStringList before = listing(t.Root());
    const QStringList outsideBefore = listing(outside.Root());
    TBoxAnswerer answerer(true);
    CHECK(askToMove(form, QStringLiteral("list menu"), QStringLiteral("a/sub")));
    QTRY_COMPARE(answerer.messages.size(), 1);
    QVERIFY2(answerer.messages.first().contains(message), qPrintable(answerer.messages.first()));
    QCOMPARE(listing(outside.Root()), outsideBefore);
    QCOMPARE(listing(t.Root()), before);
    QVERIFY(!QFileInfo::exists(trashFolder() + "/files"));
}

// An entry gone since the analysis: said, and it leaves the tree.
void TTrashTest::goneEntryLeavesTheTree()
{
    TTestTree t;
    QVERIFY(makeFixture(t));
    OPEN_ACTIVE_FORM(form);
    analyze(form, t.Root());
    CHECK(clickTree(form, treeIndex(form, QStringLiteral("a"))));
    // The file goes after the analysis, so the tree still holds it when the move is asked for.
    QVERIFY(QFile::remove(t.Path(QStringLiteral("a/big"))));
    TBoxAnswerer answerer(true);
    CHECK(askToMove(form, QStringLiteral("list menu"), QStringLiteral("a/big")));
    QTRY_COMPARE(answerer.messages.size(), 1);
    QVERIFY2(answerer.messages.first().contains(QStringLiteral("no longer exists: it leaves the tree.")),
             qPrintable(answerer.messages.first()));
    // Default options match the analysis, which ran with no option changed.
    QCOMPARE(StoreText(form.tree(), TTextOrder::FromTop), freshAnalysis(t.Root(), {}));
    QVERIFY(!QFileInfo::exists(trashFolder() + "/files"));
}

// The trash is reached by a name, which a file name that is not UTF-8 does
// not give back: moved, it would be the decoy beside it that went.
void TTrashTest::nameOfOtherBytesIsRefused()
{
    TTestTree t;
    QVERIFY(t.Folder(QStringLiteral("odd")));
    const std::string odd = QFile::encodeName(t.Path(QStringLiteral("odd"))).toStdString();
    // The two names are written as raw bytes through std::ofstream, so no Qt decoding touches
    // them; only the first is not UTF-8.
    const std::string latin1 = odd + "/caf\xe9.txt", decoy = odd + "/caf\xef\xbf\xbd.txt";
    std::ofstream(latin1) << "latin1";
    std::ofstream(decoy) << "decoy";
    OPEN_ACTIVE_FORM(form);
    analyze(form, t.Root());
    CHECK(clickTree(form, treeIndex(form, QStringLiteral("odd"))));
    NodeId node = NoNode;
    const NodeId folder = nodeAt(form.tree(), QStringLiteral("odd"));
    // The node is found by comparing raw name bytes, since a lookup by QString path cannot name
    // it.
    for (NodeId c = form.tree().FirstChild(folder); c != NoNode; c = form.tree().NextSibling(c))
        if (form.tree().Name(c) == "caf\xe9.txt")
            node = c;
    const int row = rowWith(form, node);
    QVERIFY(row > 0);
    TBoxAnswerer answerer(true);
    CHECK(openMenu(form, form.listView()->viewport(), listPoint(form, row)));
    CHECK(choose(form, form.contextMoveToTrashAction()));
    QTRY_COMPARE(answerer.messages.size(), 1);
    QVERIFY2(answerer.messages.first().contains(QStringLiteral("nothing is moved")), qPrintable(answerer.messages.first()));
    // The decoy is still there, and lstat on the raw bytes shows the entry itself was not moved
    // either.
    QVERIFY(QFileInfo::exists(QFile::decodeName(QByteArray::fromStdString(decoy))));
    struct stat st {};
    QCOMPARE(::lstat(latin1.c_str(), &st), 0);
    QVERIFY(!QFileInfo::exists(trashFolder() + "/files"));
}

void TTrashTest::trashThatCannotTakeTheEntry_data()
{
    QTest::addColumn<QString>("mounts");
    QTest::addColumn<QStringList>("reasons");  // what the message says why, $1 the fixture's root
    // strerror gives the text in the current locale, the same text the message embeds.
    const QString readOnly = QString::fromLocal8Bit(std::strerror(EROFS));
    // Binding the root onto itself and remounting read-only makes all of it read-only, data/
    // included, where the home trash is pointed in the inner run.
    QTest::newRow("the tree and the home trash on a read-only bind mount")
        << "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\""
        << QStringList{"$1/data/Trash cannot be made: " + readOnly};
    // The copy is read from the folder the mount covers, the current one.
    QTest::newRow("the tree on a read-only file system, the home trash on another")
        << "cd \"$1/tree\" && mount -t tmpfs none \"$1/tree\" && cp -a . \"$1/tree/\" && "
           "mount -o remount,ro \"$1/tree\""
        << QStringList{"$1/tree/.Trash-0 cannot be made: " + readOnly, "is on another file system"};
}

// A tree no trash can take from: the message says why, and neither the
// disk nor the tree changes.
void TTrashTest::trashThatCannotTakeTheEntry()
{
    QFETCH(QString, mounts);
    QFETCH(QStringList, reasons);
    // Outside a namespace this is empty: the fixture is built and the test reruns itself inside
    // one. Inside, it holds that fixture's root.
    const QString inside = qEnvironmentVariable(namespaceRoot);
    if (inside.isEmpty()) {
        TTestTree t;
        QVERIFY(makeFixture(t, QStringLiteral("tree/")) && t.Folder(QStringLiteral("data")) &&
                t.Folder(QStringLiteral("home")));
        const QStringList before = listing(t.Root());
        QString skip;
        CHECK(rerunInNamespace(t.Root(), mounts, skip));
        if (!skip.isEmpty())
            QSKIP(qPrintable(skip));
        // The mounts vanish with the namespace, and the fixture must be as it was before the
        // rerun.
        QCOMPARE(listing(t.Root()), before);
        return;
    }
    // The home trash on the read-only bind mount, where it is one; else the
    // test program's own.
    const bool homeOnTheMount = mounts.contains(QStringLiteral("--bind"));
    // Only the bind-mount row moves HOME and XDG_DATA_HOME onto the read-only mount.
    if (homeOnTheMount) {
        qputenv("XDG_DATA_HOME", QFile::encodeName(inside + QStringLiteral("/data")));
        qputenv("HOME", QFile::encodeName(inside + QStringLiteral("/home")));
    }
    const QString tree = inside + QStringLiteral("/tree");
    // This proves the tree is read-only: write access is refused with EROFS.
    QVERIFY(::access(QFile::encodeName(tree).constData(), W_OK) != 0 && errno == EROFS);
    OPEN_ACTIVE_FORM(form);
    analyze(form, tree);
    CHECK(clickTree(form, treeIndex(form, QStringLiteral("a"))));
    const QStringList before = listing(inside);
    const QStringList homeBefore = listing(qEnvironmentVariable("XDG_DATA_HOME"));
    const std::string figures = StoreText(form.tree(), TTextOrder::FromTop);
    // Qt took the current folder for a trash it could not make.
    QTemporaryDir current;
    // An empty current folder lets the last check show that no trash was made there.
    QVERIFY(current.isValid() && QDir::setCurrent(current.path()));
    // Both a folder and a file are refused, each with its own confirmation and message.
    for (const QString& entry : {QStringLiteral("a/sub"), QStringLiteral("a/big")}) {
        TBoxAnswerer answerer(true);
        CHECK(askToMove(form, QStringLiteral("list menu"), entry));
        QTRY_COMPARE(answerer.messages.size(), 1);
        QCOMPARE(answerer.questions.size(), 1);
        const QString message = answerer.messages.first();
        QVERIFY2(message.startsWith(QStringLiteral("No trash can take ") + tree + QLatin1Char('/') + entry) &&
                     message.endsWith(QStringLiteral(". Nothing is moved.")),
                 qPrintable(message));
        // `reason` is a copy, so replacing $1 with the root leaves the row's data intact.
        for (QString reason : reasons)
            QVERIFY2(message.contains(reason.replace(QStringLiteral("$1"), inside)), qPrintable(message));
        QTRY_COMPARE(form.state(), TFormState::Idle);
        QCOMPARE(listing(inside), before);
        QCOMPARE(listing(qEnvironmentVariable("XDG_DATA_HOME")), homeBefore);
        QCOMPARE(StoreText(form.tree(), TTextOrder::FromTop), figures);
        QCOMPARE(listing(current.path()), QStringList());
    }
}

void TTrashTest::notEnteredIsRefused_data()
{
    QTest::addColumn<QString>("mount");
    QTest::addColumn<int>("why");
    // The tmpfs gets a file so the test can check after the refusal that its contents are kept.
    QTest::newRow("another file system") << "mount -t tmpfs none \"$1/a/mounted\" && echo kept > \"$1/a/mounted/file\""
                                         << int(TNotEntered::OtherFileSystem);
    QTest::newRow("a kernel file system") << "mount --rbind /proc \"$1/a/mounted\"" << int(TNotEntered::KernelFileSystem);
}

// A folder the analysis did not enter, a mount point below the analysed
// folder: refused with a message, and nothing changes.
void TTrashTest::notEnteredIsRefused()
{
    QFETCH(QString, mount);
    QFETCH(int, why);
    const QString inside = qEnvironmentVariable(namespaceRoot);
    if (inside.isEmpty()) {
        TTestTree t;
        QVERIFY(makeFixture(t) && t.Folder(QStringLiteral("a/mounted")));
        const QStringList before = listing(t.Root());
        QString skip;
        CHECK(rerunInNamespace(t.Root(), mount, skip));
        if (!skip.isEmpty())
            QSKIP(qPrintable(skip));
        QCOMPARE(listing(t.Root()), before);
        return;
    }
    // The mount point's device and inode are recorded so the test can show it was neither moved
    // nor replaced.
    const QByteArray mounted = QFile::encodeName(inside + QStringLiteral("/a/mounted"));
    struct stat mountedBefore {};
    QCOMPARE(::lstat(mounted.constData(), &mountedBefore), 0);
    OPEN_ACTIVE_FORM(form);
    TListingMenu& menu = *form.listingMenu();
    (static_cast<TNotEntered>(why) == TNotEntered::OtherFileSystem ? menu.oneFileSystemAction()
                                                                    : menu.excludeKernelFileSystemsAction())
        ->trigger();
    analyze(form, inside);
    CHECK(clickTree(form, treeIndex(form, QStringLiteral("a"))));
    // This confirms the analysis marked a/mounted as not entered, for the reason this row expects.
    QCOMPARE(int(form.tree().NotEntered(nodeAt(form.tree(), QStringLiteral("a/mounted")))), why);
    const std::string figures = StoreText(form.tree(), TTextOrder::FromTop);
    TBoxAnswerer answerer(true);
    CHECK(askToMove(form, QStringLiteral("list menu"), QStringLiteral("a/mounted")));
    QTRY_COMPARE(answerer.messages.size(), 1);
    QVERIFY2(answerer.messages.first().contains(QStringLiteral("a/mounted was not entered in this analysis")),
             qPrintable(answerer.messages.first()));
    // The refusal comes before any confirmation.
    QCOMPARE(answerer.questions, QStringList());
    QCOMPARE(StoreText(form.tree(), TTextOrder::FromTop), figures);
    struct stat mountedAfter {};
    QCOMPARE(::lstat(mounted.constData(), &mountedAfter), 0);
    // Same device and inode: the mount point is the one that was there before the request.
    QVERIFY(mountedAfter.st_dev == mountedBefore.st_dev && mountedAfter.st_ino == mountedBefore.st_ino);
    if (static_cast<TNotEntered>(why) == TNotEntered::OtherFileSystem)
        QVERIFY(QFileInfo::exists(inside + QStringLiteral("/a/mounted/file")));
    QVERIFY(!QFileInfo::exists(trashFolder() + "/files"));
}

}  // namespace kelvast::test

// The trash lives in a data folder of the program's own, set before the
// application reads it.
int main(int argc, char** argv)
{
    kelvast::test::setUpProcess();
    // An empty or unset TMPDIR falls back to /tmp.
    const QByteArray base = qgetenv("TMPDIR").isEmpty() ? QByteArray("/tmp") : qgetenv("TMPDIR");
    QByteArray home = base + "/kelvast-trash-home-XXXXXX";
    // mkdtemp replaces the XXXXXX in place; if it fails, the program stops with 2 before any test
    // runs.
    if (!::mkdtemp(home.data()))
        return 2;
    // HOME and XDG_DATA_HOME are set before TApplication exists, and data/ is made so a trash can
    // be created inside it.
    qputenv("HOME", home);
    qputenv("XDG_DATA_HOME", home + "/data");
    QDir().mkpath(QString::fromLocal8Bit(home + "/data"));
    int result = 0;
    {
        // The scope destroys the application and the test object before the folder holding the
        // trash is removed.
        kelvast::TApplication app(argc, argv);
        kelvast::test::TTrashTest test;
        result = QTest::qExec(&test, argc, argv);
    }
    // Removing the home folder takes the data folder and its trash with it.
    QDir(QString::fromLocal8Bit(home)).removeRecursively();
    return result;
}

#include "TrashTest.moc"
