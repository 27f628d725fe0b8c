// The View menu's items for what an analysis counts and leaves out: off at
// first, set from the command line, in effect from the next analysis on.

#include <ftw.h>
#include <sys/stat.h>

#include <QMenu>
#include <QMenuBar>

#include "FormTest.h"
#include "mainform/ListingMenu.h"

namespace kelvast::test {
namespace {

// nftw takes a plain function pointer, so the callback cannot capture anything and adds into this
// global instead.
std::uint64_t allocatedBelow;

// What du -B1 counts for a tree: every entry's blocks, each inode once.
std::uint64_t allocatedBytes(const QString& root)
{
    // Reset so a second call does not add to the total from the first. The walk below uses
    // FTW_PHYS, so symbolic links are counted as links and not followed.
    allocatedBelow = 0;
    const auto add = [](const char*, const struct stat* st, int, FTW*) {
        // st_blocks counts 512-byte units, so a file holding one 4096-byte block reports 8 and
        // adds 4096.
        allocatedBelow += static_cast<std::uint64_t>(st->st_blocks) * 512;
        return 0;
    };
    ::nftw(QFile::encodeName(root).constData(), add, 16, FTW_PHYS);
    return allocatedBelow;
}

// Titles of the menu bar's top-level menus in order; actions that open no menu are skipped.
QStringList menuTitles(const TMainForm& f)
{
    QStringList titles;
    for (QAction* action : f.menuBar()->actions())
        if (action->menu())
            titles << action->text();
    return titles;
}

}  // namespace

class TViewMenuTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { CHECK(checkTestLocale()); }

    void offAtFirstBetweenFileAndHelp();
    void sizeModeTakesEffectAtTheNextAnalysis();
    void patternsFromTheEditorLeaveEntriesOut();
    void commandLineSetsTheFirstState();
};

void TViewMenuTest::offAtFirstBetweenFileAndHelp()
{
    OPEN_FORM(form);
    const QStringList titles = menuTitles(form);
    QCOMPARE(titles.first(), QStringLiteral("&File"));
    QCOMPARE(titles.value(1), QStringLiteral("&Edit"));
    QCOMPARE(titles.value(2), QStringLiteral("&View"));
    QCOMPARE(titles.last(), QStringLiteral("&Help"));
    // All five option items are checkable and start unchecked.
    TListingMenu& menu = *form.listingMenu();
    for (QAction* item : {menu.diskUsageAction(), menu.linksOnceAction(), menu.oneFileSystemAction(),
                          menu.excludeKernelFileSystemsAction(), menu.excludePatternsAction()}) {
        QVERIFY2(item->isCheckable(), qPrintable(item->text()));
        QVERIFY2(!item->isChecked(), qPrintable(item->text()));
    }
    // With no patterns yet, the exclude item cannot be turned on, while the editor that supplies
    // patterns is available.
    QVERIFY(!menu.excludePatternsAction()->isEnabled());
    QVERIFY(menu.editExcludePatternsAction()->isEnabled());
}

void TViewMenuTest::sizeModeTakesEffectAtTheNextAnalysis()
{
    TTestTree t;
    QVERIFY(makeBasic(t));
    OPEN_FORM(form);
    analyze(form, t.Root());
    const NodeId root = form.tree().FirstTopLevel();
    QCOMPARE(form.tree().Bytes(root), 1238067u);

    // Switching the size mode changes nothing until the next analysis.
    form.listingMenu()->diskUsageAction()->trigger();
    QCOMPARE(form.tree().Bytes(root), 1238067u);
    form.reanalyzeAction()->trigger();
    // The root is looked up again after the new analysis. In disk-usage mode its total must equal
    // the sum of allocated blocks that allocatedBytes computes.
    QCOMPARE(form.tree().Bytes(form.tree().FirstTopLevel()), allocatedBytes(t.Root()));
    // The sparse file holds content without its blocks; the empty file and
    // the empty folder stay the only empty nodes.
    QCOMPARE(form.tree().EmptyNodes(form.tree().FirstTopLevel()), 2u);

    // Switching back to apparent size gives the first figure again.
    form.listingMenu()->diskUsageAction()->trigger();
    form.reanalyzeAction()->trigger();
    QCOMPARE(form.tree().Bytes(form.tree().FirstTopLevel()), 1238067u);
}

void TViewMenuTest::patternsFromTheEditorLeaveEntriesOut()
{
    TTestTree t;
    QVERIFY(makeBasic(t));
    OPEN_FORM(form);
    TListingMenu& menu = *form.listingMenu();
    QStringList offered;
    std::optional<QStringList> answer = QStringList{QStringLiteral("*.txt"), QString(), QStringLiteral("docs/b*")};
    // The stub records the list the menu offered and returns answer; an empty optional acts as
    // Cancel.
    menu.setPatternEditor([&](const QStringList& patterns) {
        offered = patterns;
        return answer;
    });
    menu.editExcludePatternsAction()->trigger();
    // The first edit is offered an empty list.
    QVERIFY(offered.isEmpty());
    // The blank entry is dropped, so three answers give two patterns.
    QCOMPARE(menu.patterns(), (QStringList{QStringLiteral("*.txt"), QStringLiteral("docs/b*")}));
    // Setting non-empty patterns both enables and checks the item.
    QVERIFY(menu.excludePatternsAction()->isEnabled());
    QVERIFY(menu.excludePatternsAction()->isChecked());

    analyze(form, t.Root());
    // empty.txt, docs/a.txt and docs/b.txt are left out.
    QCOMPARE(form.tree().Count(), BasicTotal - 3);
    QCOMPARE(nodeAt(form.tree(), QStringLiteral("docs/a.txt")), NoNode);

    // Turning the item off and analyzing again brings back every entry.
    menu.excludePatternsAction()->trigger();
    form.reanalyzeAction()->trigger();
    QCOMPARE(form.tree().Count(), BasicTotal);

    // Cancel keeps the patterns; none at all turns the item off.
    answer.reset();
    // On cancel, the editor was offered the current patterns and both of them remain.
    menu.editExcludePatternsAction()->trigger();
    QCOMPARE(offered, menu.patterns());
    QCOMPARE(menu.patterns().size(), 2);
    // A list of only blank entries counts as none.
    answer = QStringList{QString()};
    menu.editExcludePatternsAction()->trigger();
    QVERIFY(menu.patterns().isEmpty());
    QVERIFY(!menu.excludePatternsAction()->isEnabled());
    QVERIFY(!menu.excludePatternsAction()->isChecked());
}

void TViewMenuTest::commandLineSetsTheFirstState()
{
    OPEN_FORM(form);
    TListingOptions options;
    options.sizeMode = TSizeMode::DiskUsage;
    options.linksOnce = true;
    options.oneFileSystem = true;
    options.excludeKernelFileSystems = true;
    options.exclusions.Add("*.o");
    // A pattern with bytes outside ASCII checks that patterns go from bytes to QString as UTF-8.
    options.exclusions.Add("caf\xc3\xa9");
    TListingMenu& menu = *form.listingMenu();
    // SetOptions sets the first state, checking each item and loading the patterns.
    menu.SetOptions(options);
    for (QAction* item : {menu.diskUsageAction(), menu.linksOnceAction(), menu.oneFileSystemAction(),
                          menu.excludeKernelFileSystemsAction(), menu.excludePatternsAction()})
        QVERIFY2(item->isChecked(), qPrintable(item->text()));
    QCOMPARE(menu.patterns(), (QStringList{QStringLiteral("*.o"), QString::fromUtf8("caf\xc3\xa9")}));
    // Options reads the same settings back from the menu.
    const TListingOptions back = menu.Options();
    QCOMPARE(back.sizeMode, TSizeMode::DiskUsage);
    QVERIFY(back.linksOnce && back.oneFileSystem && back.excludeKernelFileSystems);
    QCOMPARE(back.exclusions.Patterns(), options.exclusions.Patterns());
}

}  // namespace kelvast::test

KELVAST_FORM_TEST_MAIN(kelvast::test::TViewMenuTest)
#include "ViewMenuTest.moc"
