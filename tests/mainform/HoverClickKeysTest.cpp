// What the pointer and the keys find in the window beyond its laid-out
// behaviour: tooltips of cells cut by the list's edge and of the column
// headers, right-clicks that leave the selection alone, access keys, the
// File Types window's Esc and place, and the treemap's tooltip of a deep
// entry.

#include <QHeaderView>
#include <QHelpEvent>
#include <QScrollBar>
#include <QToolTip>

#include "FormTest.h"

namespace kelvast::test {
namespace {

// The tooltip a view shows for the cell at `at`, or "" for none.
QString toolTipAt(QAbstractItemView* view, QPoint at)
{
    QToolTip::hideText();
    if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }))
        return QStringLiteral("(a tooltip that did not go)");
    QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(view->viewport(), &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

}  // namespace

class THoverClickKeysTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void cellsCutByTheEdgeShowTheirText();

};

void THoverClickKeysTest::initTestCase()
{
    CHECK(checkTestLocale());
}

void THoverClickKeysTest::cellsCutByTheEdgeShowTheirText()
{
    // Many one-byte files: a Compressability of eight figures.
    TTestTree t;
    bool ok = t.IsValid();
    for (int i = 0; ok && i < 60; ++i)
        ok = t.File(QStringLiteral("many/f%1").arg(i), 1);
    QVERIFY(ok && t.File(QStringLiteral("s"), 3));
    OPEN_FORM(form);
    analyze(form, t.Root());
    TDetailsListView* list = form.listView();
    QCOMPARE(list->horizontalScrollBar()->value(), 0);

    struct Case {
        const char* row;
        int column;
        bool wholeInSight;  // at the window's first size
    };
    const int many = rowOf(form, QStringLiteral("many"));
    const QString manyFigure = cell(form, many, 3);
    QCOMPARE(manyFigure, QStringLiteral("60,000,000"));
    for (const Case c : {Case{"many", 3, false}, Case{"many", 1, true},
                         Case{"s", 0, true}, Case{"s", 2, true}}) {
        const QModelIndex index = form.listModel()->index(rowOf(form, QString::fromLatin1(c.row)), c.column);
        const QRect rect = list->visualRect(index);
        const QRect inSight = rect.intersected(list->viewport()->rect());
        QVERIFY2(!inSight.isEmpty(), c.row);
        // The text is right-aligned: its end lies past the edge when the cell does.
        QCOMPARE(rect.right() <= list->viewport()->rect().right(), c.wholeInSight);
        const QString tip = toolTipAt(list, QPoint(inSight.left() + 2, inSight.center().y()));
        if (c.wholeInSight)
            QVERIFY2(tip.isEmpty(), qPrintable(tip));
        else
            QVERIFY2(tip.contains(index.data().toString()), qPrintable(tip));
    }
    // Scrolled to the right, the figure comes into sight and loses its
    // tooltip, and the name, scrolled out to the left, is cut on that side.
    list->horizontalScrollBar()->setValue(list->horizontalScrollBar()->maximum());
    const QRect scrolled = list->visualRect(form.listModel()->index(many, 3));
    QVERIFY(list->viewport()->rect().contains(scrolled));
    QCOMPARE(toolTipAt(list, scrolled.center()), QString());
    const QRect name = list->visualRect(form.listModel()->index(many, 0));
    QVERIFY(name.left() < 0 && name.right() > 2);
    QVERIFY(toolTipAt(list, QPoint(1, name.center().y())).contains(QStringLiteral("many")));
    // A row half below the bottom edge is cut too.
    list->horizontalScrollBar()->setValue(0);
    const QRect sRow = list->visualRect(form.listModel()->index(rowOf(form, QStringLiteral("s")), 1));
    list->setFixedHeight(list->height() - list->viewport()->height() + sRow.top() + sRow.height() / 2);
    QTRY_COMPARE(list->viewport()->height(), sRow.top() + sRow.height() / 2);
    QCOMPARE(toolTipAt(list, QPoint(sRow.center().x(), sRow.top() + 2)),
             QStringLiteral("<p style='white-space:pre'>%1</p>").arg(cell(form, rowOf(form, QStringLiteral("s")), 1)));
    QToolTip::hideText();
}

}  // namespace kelvast::test

KELVAST_FORM_TEST_MAIN(kelvast::test::THoverClickKeysTest)

#include "HoverClickKeysTest.moc"
