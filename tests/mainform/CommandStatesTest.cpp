// Which commands can be chosen follows what the window is doing: nothing,
// an analysis, a refresh, the reading of a saved scan, or nothing after an
// analysis that ended by an error.

#include <QMenu>
#include <fstream>

#include "FormTest.h"
#include "analysis/NcduImport.h"

namespace kelvast::test {
namespace {

// Adapts ImportNcdu to the signature the form's scan importer takes, passing the observer by
// address; compareAfterAnAnalysisEndedByError installs it as it is, and
// enabledStateFollowsTheWindow wraps it to sample the window first.
void importer(TNodeStore& tree, const std::string& file, const TListingOptions& options, TScanObserver& observer)
{
    ImportNcdu(tree, file, options, nullptr, &observer);
}

// A saved scan of a small tree, written into `t`.
std::string writeSavedScan(TTestTree& t)
{
    // The path goes through QFile::encodeName so the std::ofstream writes the same bytes that
    // QFile::decodeName turns back into the picker's answer in compareAfterAnAnalysisEndedByError.
    const std::string file = QFile::encodeName(t.Path(QStringLiteral("saved.json"))).toStdString();
    // An ncdu-style listing: the folder /srv holding the folder www, which holds the 300-byte file
    // index, so reading it builds a tree of three records.
    std::ofstream(file, std::ios::binary)
        << "[1,2,{\"progname\":\"ncdu\",\"progver\":\"1.18\",\"timestamp\":1},\n"
           "[{\"name\":\"/srv\",\"asize\":4096},[{\"name\":\"www\",\"asize\":4096},{\"name\":\"index\",\"asize\":300}]]]";
    return file;
}

// The names of the enabled commands of the menus and of the context menu of
// the tree's top node, when there is one.
void enabledCommands(TMainForm& f, QStringList& enabled)
{
    // With an empty tree there is no node to right-click, so the actions are read as they stand;
    // otherwise the top node's context menu is shown and closed first, so whatever its showing
    // does to the actions is part of what is read.
    if (f.treeModel()->rowCount() > 0) {
        const QModelIndex top = f.treeModel()->index(0, 0);
        // scrollTo puts the top row inside the viewport, so the centre of its visual rect is a
        // point the click can reach.
        f.treeView()->scrollTo(top);
        const QPoint at = f.treeView()->visualRect(top).center();
        QTest::mouseClick(f.treeView()->viewport(), Qt::RightButton, {}, at);
        // The menu opens through the event loop, so this waits for it; on failure the function
        // returns before `enabled` is cleared, leaving the caller's list as it was.
        QTRY_VERIFY(f.contextMenu()->isVisible());
        f.contextMenu()->close();
    }
    // Each call replaces the list, so a sample taken late shows only the latest state.
    enabled.clear();
    // Eleven actions are read, by objectName, so that the result can be matched against Always and
    // the three names below.
    for (QAction* a : {f.analyzeFolderAction(), f.reanalyzeAction(), f.stopAnalysisAction(), f.exitAction(),
                       f.gotoWebPageAction(), f.aboutAction(), f.treemapAction(), f.fileTypesAction(),
                       f.openSavedScanAction(), f.compareSavedScanAction(), f.refreshAction()})
        if (a->isEnabled())
            enabled << a->objectName();
}

// What the menus always offer: no item of File and Help is disabled, not
// even during a scan, but Reanalyze before a folder is chosen.
const QStringList Always{QStringLiteral("AnalyzeFolder1"), QStringLiteral("StopAnalysis1"), QStringLiteral("Exit1"),
                         QStringLiteral("GotoWebPage1"),   QStringLiteral("About1"),        QStringLiteral("Treemap1"),
                         QStringLiteral("FileTypes1"),     QStringLiteral("OpenSavedScan1")};
// The object names of the three commands whose enabled state differs between the situations in the
// data rows.
const QString Reanalyze = QStringLiteral("Reanalyze1");
const QString Compare = QStringLiteral("CompareSavedScan1");
const QString Refresh = QStringLiteral("Refresh1");

}  // namespace

class TCommandStatesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        CHECK(checkTestLocale());
        // The wide tree is built once for every row; the analysing and refreshing rows scan it so
        // that a progress hook can sample the window during the work.
        wide_ = std::make_unique<TTestTree>();
        QVERIFY(makeWide(*wide_));
    }
    void enabledStateFollowsTheWindow_data();
    void enabledStateFollowsTheWindow();
    void compareAfterAnAnalysisEndedByError();

private:
    std::unique_ptr<TTestTree> wide_;
};

// `stopped` is true only in the idle rows; Compare and Refresh are expected only when a tree
// exists and no work is running, which includes the state after an error.
void TCommandStatesTest::enabledStateFollowsTheWindow_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<QStringList>("enabled");
    QTest::newRow("idle, no tree") << QStringLiteral("start") << static_cast<int>(TFormState::Idle) << true << Always;
    QTest::newRow("idle after an analysis")
        << QStringLiteral("analysed") << static_cast<int>(TFormState::Idle) << true << (Always + QStringList{Reanalyze, Compare, Refresh});
    QTest::newRow("analysing") << QStringLiteral("analysing") << static_cast<int>(TFormState::Analysing) << false
                               << (Always + QStringList{Reanalyze});
    QTest::newRow("refreshing") << QStringLiteral("refreshing") << static_cast<int>(TFormState::Refreshing) << false
                                << (Always + QStringList{Reanalyze});
    QTest::newRow("reading a saved scan") << QStringLiteral("reading") << static_cast<int>(TFormState::ReadingSavedScan) << false
                                          << (Always + QStringList{Reanalyze});
    QTest::newRow("after an analysis that ended by an error")
        << QStringLiteral("error") << static_cast<int>(TFormState::EndedByError) << false
        << (Always + QStringList{Reanalyze, Compare, Refresh});
}

void TCommandStatesTest::enabledStateFollowsTheWindow()
{
    QFETCH(QString, situation);
    QFETCH(int, state);
    QFETCH(bool, stopped);
    QFETCH(QStringList, enabled);
    TTestTree basic;
    QVERIFY(makeBasic(basic));
    const std::string saved = writeSavedScan(basic);
    OPEN_FORM(form);
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));

    QStringList seen;
    TFormState seenState = TFormState::Idle;
    // Starts as the opposite of the expected value, so a row whose sample is never taken fails the
    // Stopped comparison instead of passing by default.
    bool seenStopped = !stopped;
    auto look = [&] {
        enabledCommands(form, seen);
        seenState = form.state();
        seenStopped = form.Stopped();
    };
    bool reading = false;
    // The sample is taken as the import begins, while the form is reading the saved scan;
    // `reading` keeps the earlier analysis in that row from sampling here.
    form.setScanImporter([&](TNodeStore& tree, const std::string& file, const TListingOptions& options,
                             TScanObserver& observer) {
        if (reading)
            look();
        importer(tree, file, options, observer);
    });
    TProgressHook hook;
    TModalCloser closer;
    if (situation == QStringLiteral("start")) {
        look();
    } else if (situation == QStringLiteral("analysed")) {
        analyze(form, basic.Root());
        look();
    } else if (situation == QStringLiteral("analysing")) {
        // The sample is taken inside the analysis at a progress point; the count proves it ran
        // exactly once.
        hook.Arm(look);
        analyze(form, wide_->Root());
        QCOMPARE(hook.Calls(), 1);
    } else if (situation == QStringLiteral("refreshing")) {
        analyze(form, wide_->Root());
        const QModelIndex top = form.treeModel()->index(0, 0);
        QTest::mouseClick(form.treeView()->viewport(), Qt::RightButton, {}, form.treeView()->visualRect(top).center());
        QTRY_VERIFY(form.contextMenu()->isVisible());
        // Taken at the refresh's first progress point: the clicks before it may handle events too.
        hook.Arm([&] {
            // hook.Again() skips points until the status line shows the refresh has started, so
            // the sample is not taken during events handled by the clicks.
            if (!form.statusText()->text().startsWith(QStringLiteral("Analyzing folder")))
                return hook.Again();
            look();
        });
        QMenu* menu = form.contextMenu();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(form.refreshAction()).center());
        // Waits for the sample, then for the refresh to finish, so the form is idle again before
        // the next row.
        QTRY_VERIFY(!seen.isEmpty());
        QTRY_COMPARE(form.statusText()->text(), Ready);
    } else if (situation == QStringLiteral("reading")) {
        analyze(form, basic.Root());
        reading = true;
        form.importScan(saved);
    } else {
        // The const_cast reaches the store's test hook: failing at record 5 ends the analysis by
        // an error, which the closer catches as one message box; SIZE_MAX turns the failure off
        // again.
        auto& store = const_cast<TNodeStore&>(form.tree());
        store.FailAtRecordForTesting(5);
        analyze(form, basic.Root());
        store.FailAtRecordForTesting(SIZE_MAX);
        QCOMPARE(closer.seen.size(), 1);
        look();
    }
    QCOMPARE(static_cast<int>(seenState), state);
    QCOMPARE(seenStopped, stopped);
    seen.sort();
    enabled.sort();
    QCOMPARE(seen, enabled);
}

// An analysis that ended by an error left a tree: it can be compared with a
// saved scan, and refreshed, as a stopped one can.
void TCommandStatesTest::compareAfterAnAnalysisEndedByError()
{
    TTestTree basic;
    QVERIFY(makeBasic(basic));
    const std::string saved = writeSavedScan(basic);
    OPEN_FORM(form);
    form.setScanImporter(importer);
    // The picker returns the saved file at once, so no dialog opens.
    form.setComparedScanPicker([&] { return QFile::decodeName(QByteArray::fromStdString(saved)); });
    auto& store = const_cast<TNodeStore&>(form.tree());
    store.FailAtRecordForTesting(5);
    {
        // Scoped so that its count holds only the error box; the fresh closer below then proves
        // that comparing opens none.
        TModalCloser closer;
        analyze(form, basic.Root());
        QCOMPARE(closer.seen.size(), 1);
    }
    store.FailAtRecordForTesting(SIZE_MAX);
    QVERIFY(!form.Stopped());
    QVERIFY(form.compareSavedScanAction()->isEnabled());
    TModalCloser closer;
    form.compareSavedScanAction()->trigger();
    QVERIFY(closer.seen.isEmpty());
    QVERIFY(form.comparison());
    QCOMPARE(form.comparison()->File(), saved);
    QCOMPARE(form.state(), TFormState::EndedByError);
}

}  // namespace kelvast::test

KELVAST_FORM_TEST_MAIN(kelvast::test::TCommandStatesTest)
#include "CommandStatesTest.moc"
