// Folders the tree does not show whole: those a stopped analysis had yet to
// read, those that could not be read and those not entered are greyed in the
// tree and the list, with a tooltip that says why; folders read whole, the
// empty ones too, look as they are.

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <QGuiApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QPalette>
#include <QToolTip>

#include "FormTest.h"

namespace kelvast::test {
namespace {

// How the tree and the list show the folder at `relative`, whose parent the
// list shows: greyed or not, and the tooltip's line about it, in both views.
void checkMark(TMainForm& f, const QString& relative, const QString& why)
{
    const QModelIndex tree = treeIndex(f, relative);
    QVERIFY(tree.isValid());
    const int row = rowOf(f, relative.section(QLatin1Char('/'), -1));
    QVERIFY(row >= 0);
    const QModelIndex list = f.listModel()->index(row, 0);
    for (const QModelIndex& index : {tree, list}) {
        const QVariant colour = index.data(Qt::ForegroundRole);
        if (why.isEmpty())
            QVERIFY2(!colour.isValid(), qPrintable(relative));
        else
            QCOMPARE(colour.value<QColor>(), QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text));
    }
    f.treeView()->scrollTo(tree);
    const QString treeTip = toolTipAt(f.treeView(), treePoint(f, tree));
    f.listView()->scrollTo(list);
    const QString listTip = toolTipAt(f.listView(), f.listView()->visualRect(list).center());
    for (const QString& tip : {treeTip, listTip}) {
        if (why.isEmpty())
            QVERIFY2(!tip.contains(QLatin1String("read")) && !tip.contains(QLatin1String("entered")),
                     qPrintable(relative + QLatin1String(": ") + tip));
        else
            QVERIFY2(tip.contains(why), qPrintable(relative + QLatin1String(": ") + tip));
    }
}

}  // namespace

class TReadStateTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void foldersAStopLeftUnreadAreMarked();
    void foldersThatCouldNotBeReadAreMarked();
};

void TReadStateTest::initTestCase()
{
    CHECK(checkTestLocale());
}

void TReadStateTest::foldersAStopLeftUnreadAreMarked()
{
    TTestTree wide;
    QVERIFY(makeWide(wide));
    QVERIFY(wide.Folder(QStringLiteral("empty")));
    OPEN_FORM(form);
    TProgressHook hook;
    hook.Arm([&] { form.stopAnalysisAction()->trigger(); });
    analyze(form, wide.Root());
    QCOMPARE(hook.Calls(), 1);
    QCOMPARE(form.statusText()->text(), Ready);

    // The first progress point comes after the root and 999 folders, in
    // the order the root's listing gave them.
    const TNodeStore& tree = form.tree();
    const NodeId top = tree.FirstTopLevel();
    QCOMPARE(tree.ChildCount(top), std::size_t{WideFolders + 1});
    const QString read = decode(tree.Name(tree.ChildAt(top, 998)));
    const QString unread = decode(tree.Name(tree.ChildAt(top, 999)));
    const QString stopped = QStringLiteral("Not read: the analysis was stopped");
    CHECK(checkMark(form, read, {}));
    CHECK(checkMark(form, unread, stopped));
    CHECK_SHOWS(form, form.tree().FirstTopLevel());

    // A refresh reads it: the mark goes, the others stay.
    QCOMPARE(form.tree().ChildCount(nodeAt(form.tree(), unread)), 0u);
    form.treeView()->scrollTo(treeIndex(form, unread));
    QTest::mouseClick(form.treeView()->viewport(), Qt::RightButton, {}, treePoint(form, treeIndex(form, unread)));
    QTRY_VERIFY(form.contextMenu()->isVisible());
    QTest::mouseClick(form.contextMenu(), Qt::LeftButton, {},
                      form.contextMenu()->actionGeometry(form.refreshAction()).center());
    QTRY_COMPARE(form.tree().ChildCount(nodeAt(form.tree(), unread)), std::size_t{WideFiles});
    clickTree(form, form.treeModel()->index(0, 0));
    CHECK(checkMark(form, unread, {}));
    CHECK(checkMark(form, decode(tree.Name(tree.ChildAt(top, WideFolders))), stopped));

    // A whole analysis leaves nothing marked, the empty folder neither.
    analyze(form, wide.Root());
    CHECK(checkMark(form, unread, {}));
    CHECK(checkMark(form, QStringLiteral("empty"), {}));
}

// Run as a user who may not read the locked folder: root reads every folder.
void TReadStateTest::foldersThatCouldNotBeReadAreMarked()
{
    TTestTree t;
    QVERIFY(t.File(QStringLiteral("locked/secret"), 10));
    QVERIFY(t.File(QStringLiteral("open/file"), 20));
    QVERIFY(t.Folder(QStringLiteral("empty")));
    const QByteArray root = QFile::encodeName(t.Root()), locked = QFile::encodeName(t.Path(QStringLiteral("locked")));
    QCOMPARE(::chmod(locked.constData(), 0), 0);
    QString skip;
    CHECK(becomeNobodyOwning(root, skip));
    if (!skip.isEmpty())
        QSKIP(qPrintable(skip));
    if (::access(locked.constData(), R_OK) == 0)
        QSKIP("this user can read a folder with mode 0000");
    OPEN_FORM(form);
    analyze(form, t.Root());
    CHECK(checkMark(form, QStringLiteral("locked"), QStringLiteral("Could not be read: Permission denied")));
    CHECK(checkMark(form, QStringLiteral("open"), {}));
    CHECK(checkMark(form, QStringLiteral("empty"), {}));
}

}  // namespace kelvast::test

KELVAST_FORM_TEST_MAIN(kelvast::test::TReadStateTest)

#include "ReadStateTest.moc"
