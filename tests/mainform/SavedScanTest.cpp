// "Open Saved Scan..." in the View menu: the window shows a saved scan as
// it shows an analysis, names the file in the status line and has nothing to
// reanalyse; a malformed file leaves what was shown as it was.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QMenu>
#include <QMenuBar>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "FormTest.h"
#include "WindowHelpers.h"
#include "mainform/ListingMenu.h"
#include "analysis/NcduImport.h"

namespace kelvast::test {
namespace {

// Adapts ImportNcdu to the importer signature the form takes, passing nullptr as its fourth
// argument and the form's observer by address.
void importer(TNodeStore& tree, const std::string& file, const TListingOptions& options, TScanObserver& observer)
{
    ImportNcdu(tree, file, options, nullptr, &observer);
}

std::string writeFile(const TTestTree& t, const char* name, const char* text)
{
    // The path is the encodeName bytes of the test tree's path, so decodeName of it later gives
    // back the text the status line is compared with.
    const std::string path = QFile::encodeName(t.Path(QString::fromLatin1(name))).toStdString();
    // Binary mode writes the text's bytes unchanged, so byte offsets reported by the importer
    // match offsets into the string.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// By apparent size the root holds log's 700 and index's 300, 1000 bytes in all. By disk usage it
// holds the dsize of /srv, log and www, 4096 + 4096 + 8192, since index has no dsize.
constexpr const char* Saved = "[1,2,{\"progname\":\"ncdu\",\"progver\":\"1.18\",\"timestamp\":1},\n"
                              "[{\"name\":\"/srv\",\"asize\":4096,\"dsize\":4096},\n"
                              "{\"name\":\"log\",\"asize\":700,\"dsize\":4096},\n"
                              "[{\"name\":\"www\",\"asize\":4096,\"dsize\":8192},{\"name\":\"index\",\"asize\":300}]]]";

// A root of `folders` folders of `files` files each, and `tail` before the
// root's array ends.
std::string bigExport(int folders, int files, const std::string& tail = {})
{
    // Each folder is a nested array whose first element describes it; bigExport(10, 500) holds 1
    // root + 10 folders + 5000 files, 5011 entries.
    std::string text = "[1,2,{},[{\"name\":\"/big\"}";
    for (int f = 0; f < folders; ++f) {
        text += ",[{\"name\":\"d" + std::to_string(f) + "\"}";
        for (int i = 0; i < files; ++i)
            text += ",{\"name\":\"f" + std::to_string(i) + "\",\"asize\":3}";
        text += "]";
    }
    // The tail lands inside the root's array after the last folder; the two brackets close the
    // root's array and the outer one.
    return text + tail + "]]";
}

// What the window showed: the tree, its expanded rows and the shown node.
struct TShown {
    // Count and generation together show whether the tree was replaced, not only resized.
    std::size_t count;
    std::uint64_t generation;
    NodeId expandedChild;
    NodeId shown;
};

// Assumes the first top-level row has a child; expanding it lets a later check see that the view's
// expansion state survived.
TShown shownWithAChildExpanded(TMainForm& form)
{
    const QModelIndex top = form.treeModel()->index(0, 0);
    const QModelIndex child = form.treeModel()->index(0, 0, top);
    form.treeView()->expand(child);
    return {form.tree().Count(), form.tree().Generation(), form.treeModel()->NodeAt(child), form.shownNode()};
}

void checkShowsAsBefore(TMainForm& form, const TShown& before)
{
    QCOMPARE(form.tree().Count(), before.count);
    QCOMPARE(form.tree().Generation(), before.generation);
    // Looking up the old NodeId only makes sense because the two checks above confirm the same
    // tree is still in place.
    QVERIFY(form.treeView()->isExpanded(form.treeModel()->IndexOf(before.expandedChild)));
    QCOMPARE(form.shownNode(), before.shown);
    // An enabled Reanalyze shows the analysed folder, not a saved scan, is still behind the
    // window.
    QVERIFY(form.reanalyzeAction()->isEnabled());
    checkShows(form, before.shown);
}

// Should the window wait for a writer of the FIFO, opens it as one after a
// minute, so that the test ends and says so instead of hanging.
class TFifoWatchdog {
public:
    // Starts a thread that waits up to one minute for End. If End never comes, it sets fired_ and
    // opens the FIFO for reading and writing without blocking. On Linux that open counts as a
    // writer, so a window blocked opening the FIFO for reading can go on.
    explicit TFifoWatchdog(std::string fifo)
        : thread_([this, fifo = std::move(fifo)] {
              std::unique_lock lock(mutex_);
              // The predicate covers spurious wakeups and an End that notifies before the wait
              // begins.
              if (done_.wait_for(lock, std::chrono::minutes(1), [this] { return ended_; }))
                  return;
              fired_ = true;
              if (const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC); fd >= 0)
                  ::close(fd);
          })
    {
    }
    // Ending in the destructor joins the thread even when a failed QVERIFY returns before End is
    // called.
    ~TFifoWatchdog() { End(); }
    // Whether the window had to be set free.
    bool End()
    {
        {
            const std::lock_guard lock(mutex_);
            ended_ = true;
        }
        done_.notify_one();
        // The joinable check makes a second End, explicit and then from the destructor, harmless.
        if (thread_.joinable())
            thread_.join();
        // Read after join, so the thread's write to fired_ is seen.
        return fired_;
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool ended_ = false;
    bool fired_ = false;
    std::thread thread_;
};

}  // namespace

class TSavedScanTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { CHECK(checkTestLocale()); }

    void savedScansEndTheViewMenu();
    void savedScanIsShownWithoutReanalyze();
    void malformedFileKeepsWhatWasShown();
    void readingShowsProgressBesideTheShownTree();
    void stopWhileReadingKeepsWhatWasShown();
    void faultFoundWhileReadingKeepsWhatWasShown();
    void comparedScanIsReadWithProgressAndStop();
    void fifoIsRefusedWithoutWaiting_data();
    void fifoIsRefusedWithoutWaiting();
};

void TSavedScanTest::savedScansEndTheViewMenu()
{
    OPEN_FORM(form);
    QMenu* view = nullptr;
    // Finds the View menu by its mnemonic text; view stays null, and the next check fails, if no
    // such menu exists.
    for (QAction* action : form.menuBar()->actions())
        if (action->text() == QStringLiteral("&View"))
            view = action->menu();
    QVERIFY(view);
    const QList<QAction*> items = view->actions();
    // The saved scans' section ends the menu: open one, compare with one.
    QVERIFY(items.size() >= 3);
    QCOMPARE(items.last(), form.compareSavedScanAction());
    QCOMPARE(items[items.size() - 2], form.openSavedScanAction());
    QVERIFY(items[items.size() - 3]->isSeparator());
    QCOMPARE(form.openSavedScanAction()->text(), QStringLiteral("&Open Saved Scan..."));
    // The command stays disabled until an importer is set, as there is nothing to read files with.
    QVERIFY(!form.openSavedScanAction()->isEnabled());
    form.setScanImporter(importer);
    QVERIFY(form.openSavedScanAction()->isEnabled());
}

void TSavedScanTest::savedScanIsShownWithoutReanalyze()
{
    TTestTree t;
    QVERIFY(makeBasic(t));
    const std::string file = writeFile(t, "saved.json", Saved);
    OPEN_FORM(form);
    form.setScanImporter(importer);
    analyze(form, t.Root());
    QVERIFY(form.reanalyzeAction()->isEnabled());
    // The picker stands in for the file dialog, returning the path as a user's choice would.
    form.setSavedScanPicker([&] { return QFile::decodeName(file.c_str()); });
    form.openSavedScanAction()->trigger();
    const TNodeStore& tree = form.tree();
    const NodeId root = tree.FirstTopLevel();
    QCOMPARE(QString::fromStdString(std::string(tree.Name(root))), QStringLiteral("/srv"));
    QCOMPARE(tree.Bytes(root), 1000u);
    QCOMPARE(tree.Name(tree.FirstChild(root)), std::string_view("www"));
    QCOMPARE(form.statusText()->text(), QStringLiteral("Saved scan ") + QFile::decodeName(file.c_str()));
    QVERIFY(!form.reanalyzeAction()->isEnabled());
    CHECK_SHOWS(form, root);
    // Counted as the View menu says.
    form.listingMenu()->diskUsageAction()->trigger();
    form.importScan(file);
    QCOMPARE(form.tree().Bytes(form.tree().FirstTopLevel()), 4096u + 4096u + 8192u);
}

void TSavedScanTest::malformedFileKeepsWhatWasShown()
{
    TTestTree t;
    QVERIFY(makeBasic(t));
    // A negative asize must be refused, with a message naming the fault's byte offset in the file.
    const std::string bad = writeFile(t, "bad.json", "[1,2,{},[{\"name\":\"/r\"},{\"name\":\"x\",\"asize\":-1}]]");
    OPEN_FORM(form);
    form.setScanImporter(importer);
    analyze(form, t.Root());
    const std::size_t count = form.tree().Count();
    const QString status = form.statusText()->text();
    bool refused = false;
    try {
        form.importScan(bad);
    } catch (const TImportError& error) {
        refused = true;
        QVERIFY2(std::string(error.what()).find("byte 43") != std::string::npos, error.what());
    }
    QVERIFY(refused);
    // The refused import leaves tree, status line, Reanalyze and shown node untouched.
    QCOMPARE(form.tree().Count(), count);
    QCOMPARE(form.statusText()->text(), status);
    QVERIFY(form.reanalyzeAction()->isEnabled());
    CHECK_SHOWS(form, form.tree().FirstTopLevel());
}

// Both passes over the file have progress points every 1000 entries; the
// shown tree stays until the new one is whole, and Stop may end the reading.
void TSavedScanTest::readingShowsProgressBesideTheShownTree()
{
    TTestTree t;
    QVERIFY(makeBasic(t));
    const std::string file = writeFile(t, "big.json", bigExport(10, 500).c_str());
    OPEN_FORM(form);
    form.setScanImporter(importer);
    analyze(form, t.Root());
    const std::size_t count = form.tree().Count();
    QStringList seen;
    TProgressHook hook;
    // The hook runs at a progress point and must be re-armed with Again to run at the next; at
    // each point the old tree must still be shown, Stop enabled and Compare disabled.
    hook.Arm([&] {
        seen << form.statusText()->text();
        QCOMPARE(form.tree().Count(), count);
        QVERIFY(form.stopAnalysisAction()->isEnabled());
        QVERIFY(!form.compareSavedScanAction()->isEnabled());
        hook.Again();
    });
    form.importScan(file);
    const QString name = QFile::decodeName(file.c_str());
    // 1 + 10 + 5000 entries, checked; then records made folder by folder.
    QCOMPARE(seen.size(), 5 + 5);
    QCOMPARE(seen[0], QStringLiteral("Reading saved scan %1 (1000 entries checked)...").arg(name));
    QCOMPARE(seen[4], QStringLiteral("Reading saved scan %1 (5000 entries checked)...").arg(name));
    QCOMPARE(seen[5], QStringLiteral("Reading saved scan %1 (1011 / 5011)...").arg(name));
    QCOMPARE(seen[9], QStringLiteral("Reading saved scan %1 (5011 / 5011)...").arg(name));
    QCOMPARE(form.tree().Count(), std::size_t{5011});
    QCOMPARE(form.statusText()->text(), QStringLiteral("Saved scan ") + name);
    // Compare is enabled again once the reading has ended.
    QVERIFY(form.compareSavedScanAction()->isEnabled());
}

void TSavedScanTest::stopWhileReadingKeepsWhatWasShown()
{
    TTestTree t;
    QVERIFY(makeBasic(t));
    const std::string file = writeFile(t, "big.json", bigExport(10, 500).c_str());
    OPEN_FORM(form);
    form.setScanImporter(importer);
    analyze(form, t.Root());
    const TShown before = shownWithAChildExpanded(form);
    // Stopped while the file is checked, and while its records are made.
    for (const char* stopAt : {"entries checked", " / "}) {
        TProgressHook hook;
        hook.Arm([&] {
            // Until the status names the wanted pass, the hook only re-arms itself.
            if (form.statusText()->text().contains(QLatin1String(stopAt)))
                form.stopAnalysisAction()->trigger();
            else
                hook.Again();
        });
        form.importScan(file);
        CHECK(checkShowsAsBefore(form, before));
        // A stopped reading leaves "Ready." rather than restoring the earlier status text.
        QCOMPARE(form.statusText()->text(), QStringLiteral("Ready."));
        QVERIFY(form.Stopped());
        QVERIFY(form.compareSavedScanAction()->isEnabled());
    }
}

void TSavedScanTest::faultFoundWhileReadingKeepsWhatWasShown()
{
    TTestTree t;
    QVERIFY(makeBasic(t));
    // The faulty ".." entry comes after every folder, so the fault is found only after at least
    // five progress points.
    const std::string text = bigExport(10, 500, ",{\"name\":\"..\"}");
    const std::string file = writeFile(t, "bad.json", text.c_str());
    OPEN_FORM(form);
    form.setScanImporter(importer);
    analyze(form, t.Root());
    const TShown before = shownWithAChildExpanded(form);
    const QString status = form.statusText()->text();
    TProgressHook hook;
    hook.Arm([&] { hook.Again(); });
    bool refused = false;
    try {
        form.importScan(file);
    } catch (const TImportError& error) {
        refused = true;
        // rfind picks the last quoted "..", the one in the tail, as the offset the error must
        // report.
        QCOMPARE(error.Offset(), text.rfind("\"..\""));
    }
    QVERIFY(refused);
    QVERIFY(hook.Calls() >= 5);
    CHECK(checkShowsAsBefore(form, before));
    QCOMPARE(form.statusText()->text(), status);
    QVERIFY(form.Stopped());
}

// The saved scan to compare with is read as one to show: progress in the
// status line, Stop Analysis ends it, and a stopped reading compares nothing.
void TSavedScanTest::comparedScanIsReadWithProgressAndStop()
{
    TTestTree t;
    QVERIFY(makeBasic(t));
    const std::string file = writeFile(t, "big.json", bigExport(10, 500).c_str());
    OPEN_FORM(form);
    form.setScanImporter(importer);
    analyze(form, t.Root());
    const TShown before = shownWithAChildExpanded(form);
    const QString name = QFile::decodeName(file.c_str());
    {
        TProgressHook hook;
        // Not re-armed, the hook fires once and stops the reading at its first progress point.
        hook.Arm([&] {
            QVERIFY(form.statusText()->text().startsWith(QStringLiteral("Reading saved scan ") + name));
            QVERIFY(form.stopAnalysisAction()->isEnabled());
            form.stopAnalysisAction()->trigger();
        });
        form.compareWithScan(file);
        QCOMPARE(hook.Calls(), 1);
    }
    // A stopped reading leaves no comparison, and the shown tree stays as it was.
    QVERIFY(!form.comparison());
    CHECK(checkShowsAsBefore(form, before));
    QCOMPARE(form.statusText()->text(), QStringLiteral("Ready."));
    QVERIFY(form.Stopped());
    QVERIFY(form.compareSavedScanAction()->isEnabled());

    TProgressHook hook;
    hook.Arm([&] { hook.Again(); });
    form.compareWithScan(file);
    // Ten points, as for opening: five while checking and five while making records.
    QCOMPARE(hook.Calls(), 10);
    QVERIFY(form.comparison());
    QCOMPARE(form.statusText()->text(), QStringLiteral("Compared with saved scan ") + name);
    // A finished comparison still leaves the analysed tree and its expanded rows as shown.
    CHECK(checkShowsAsBefore(form, before));
}

void TSavedScanTest::fifoIsRefusedWithoutWaiting_data()
{
    // Each row triggers one of the two commands that read a saved scan.
    QTest::addColumn<bool>("compare");
    QTest::newRow("Open Saved Scan") << false;
    QTest::newRow("Compare With Saved Scan") << true;
}

void TSavedScanTest::fifoIsRefusedWithoutWaiting()
{
    QFETCH(bool, compare);
    TTestTree t;
    QVERIFY(makeBasic(t));
    const QString fifo = t.Path(QStringLiteral("saved.json"));
    // Mode 0600 is enough for the test process to open the FIFO.
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    OPEN_FORM(form);
    form.setScanImporter(importer);
    analyze(form, t.Root());
    const std::size_t count = form.tree().Count();
    const QString status = form.statusText()->text();
    form.setSavedScanPicker([&] { return fifo; });
    form.setComparedScanPicker([&] { return fifo; });
    QAction* command = compare ? form.compareSavedScanAction() : form.openSavedScanAction();

    // Chosen as a user chooses it, so that the refusal takes the window's
    // own way to a message box.
    TModalCloser closer;
    // Created before the command is triggered, so a window blocked opening the FIFO is freed after
    // a minute.
    TFifoWatchdog watchdog(QFile::encodeName(fifo).toStdString());
    // A zero-delay trigger runs inside the event loop QTRY_COMPARE spins, so the closer can see
    // and close the message box.
    QTimer::singleShot(0, command, &QAction::trigger);
    QTRY_COMPARE(closer.seen.size(), 1);
    // End returns whether the watchdog had to open the FIFO, which would mean the window blocked.
    QVERIFY2(!watchdog.End(), "the window waited for a writer of the FIFO");
    QCOMPARE(closer.seen[0].icon, QMessageBox::Critical);
    QVERIFY2(closer.seen[0].text.contains(QStringLiteral("not a regular file")), qPrintable(closer.seen[0].text));
    QCOMPARE(form.tree().Count(), count);
    QCOMPARE(form.statusText()->text(), status);
    QVERIFY(!form.comparison());
    CHECK_SHOWS(form, form.tree().FirstTopLevel());
}

}  // namespace kelvast::test

// Expands to the program's entry point running TSavedScanTest.
KELVAST_FORM_TEST_MAIN(kelvast::test::TSavedScanTest)
#include "SavedScanTest.moc"
