// "Open Saved Scan..." in the View menu: the window shows a saved scan as
// it shows an analysis, names the file in the status line and has nothing to
// reanalyse; a malformed file leaves what was shown as it was.

#include <QMenu>
#include <QMenuBar>
#include <fstream>
#include <stdexcept>

#include "FormTest.h"
#include "mainform/ListingMenu.h"
#include "report/NcduImport.h"

namespace kelvast::test {
namespace {

void importer(TNodeStore& tree, const std::string& file, const TListingOptions& options, TScanObserver& observer)
{
    ImportNcdu(tree, file, options, nullptr, &observer);
}

std::string writeFile(const TTestTree& t, const char* name, const char* text)
{
    const std::string path = QFile::encodeName(t.Path(QString::fromLatin1(name))).toStdString();
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

constexpr const char* Saved = "[1,2,{\"progname\":\"ncdu\",\"progver\":\"1.18\",\"timestamp\":1},\n"
                              "[{\"name\":\"/srv\",\"asize\":4096,\"dsize\":4096},\n"
                              "{\"name\":\"log\",\"asize\":700,\"dsize\":4096},\n"
                              "[{\"name\":\"www\",\"asize\":4096,\"dsize\":8192},{\"name\":\"index\",\"asize\":300}]]]";

}  // namespace

class TSavedScanTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { CHECK(checkTestLocale()); }

    void savedScansEndTheViewMenu();
    void savedScanIsShownWithoutReanalyze();
    void malformedFileKeepsWhatWasShown();
};

void TSavedScanTest::savedScansEndTheViewMenu()
{
    OPEN_FORM(form);
    QMenu* view = nullptr;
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
    QCOMPARE(form.tree().Count(), count);
    QCOMPARE(form.statusText()->text(), status);
    QVERIFY(form.reanalyzeAction()->isEnabled());
    CHECK_SHOWS(form, form.tree().FirstTopLevel());
}

}  // namespace kelvast::test

KELVAST_FORM_TEST_MAIN(kelvast::test::TSavedScanTest)
#include "SavedScanTest.moc"
