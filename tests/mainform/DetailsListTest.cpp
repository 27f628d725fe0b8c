// What the details list shows: a file's figures, whole figures past 2^53,
// the collator's order by Name, the C library's thousands separator, a
// caption edited in place.

#include <QCollator>
#include <QIcon>
#include <QLineEdit>
#include <QScopeGuard>
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>

#include "analysis/Details.h"
#include "FormTest.h"

namespace kelvast::test {

class TDetailsListTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void fileDetails();
    void wholeFiguresShowAndSortExactly();
    void sortByCaptionKeepsTheCollatorsOrder();
    void sortByCaptionOfManyRowsKeepsTheCollatorsOrder();
    void sortByCaptionFollowsEditsAndTheCollator();
    void figuresTakeTheCLibrarysSeparator();
    void inPlaceEdit_data();
    void inPlaceEdit();
};

void TDetailsListTest::initTestCase()
{
    CHECK(checkTestLocale());
}

void TDetailsListTest::fileDetails()
{
    TTestTree t;
    QVERIFY(makeBasic(t));
    OPEN_FORM(form);
    analyze(form, t.Root());
    doubleClickListRow(form, rowOf(form, QStringLiteral("docs")));
    doubleClickListRow(form, rowOf(form, QStringLiteral("b.txt")));
    const NodeId file = nodeAt(form.tree(), QStringLiteral("docs/b.txt"));
    QCOMPARE(selectedTreeNode(form), file);
    QCOMPARE(form.pathEdit()->text(), t.Path(QStringLiteral("docs/b.txt")));
    QCOMPARE(captions(form), QStringList{QStringLiteral(".")});
    QStringList figures;
    for (int c = 1; c <= 4; ++c)
        figures << cell(form, 0, c);
    QCOMPARE(figures,
             (QStringList{QStringLiteral("0"), QStringLiteral("2,500"), QStringLiteral("0"), QStringLiteral("0")}));

    // A tree click on the file shows the same.
    form.stopAnalysisAction()->trigger();
    clickTree(form, form.treeModel()->IndexOf(file));
    CHECK_SHOWS(form, file);
}

// Byte totals past 2^53, where doubles would round two of them together.
void TDetailsListTest::wholeFiguresShowAndSortExactly()
{
    TNodeStore store;
    const NodeId root = store.Add(NoNode, "R", 0, true);
    constexpr std::uint64_t Big = std::uint64_t{1} << 53;
    store.Add(root, "even", Big, false);
    store.Add(root, "odd", Big + 1, false);
    kelvast::TDetailsModel model(store, QIcon(), QIcon());
    Tester tester(&model, Tester::FailureReportingMode::QtTest);
    model.SetSeparators(QStringLiteral(","), QStringLiteral("."));
    model.SetRows(kelvast::DetailRows(store, root),
                  kelvast::DetailOrder(kelvast::TSortKey::Bytes, kelvast::CaptionsBy({})));
    QStringList shown;
    for (int r = 0; r < model.rowCount(); ++r)
        shown << model.index(r, 0).data().toString() + QLatin1Char(' ') + model.index(r, 2).data().toString();
    QCOMPARE(shown, (QStringList{QStringLiteral(". 18,014,398,509,481,985"), QStringLiteral("odd 9,007,199,254,740,993"),
                                 QStringLiteral("even 9,007,199,254,740,992")}));
}

// SortByCaption orders rows as Sort does by the collator over the captions,
// ties (equal names) in their previous order, under C and a UTF-8 locale.
void TDetailsListTest::sortByCaptionKeepsTheCollatorsOrder()
{
    TNodeStore store;
    const NodeId root = store.Add(NoNode, "R", 0, true);
    const char* names[] = {"b", "B", "a", "A", "\xc3\xa9t\xc3\xa9", "ete", "\xc3\x89t\xc3\xa9", "file10", "file2",
                           "file1", "a", "\xff\xfe", "\xff", "z\x80y", "", "_x", ".hidden", "10", "9", "b", "\xc3\x9f",
                           "ss", "a b", "a-b", "\xe6\x97\xa5\xe6\x9c\xac",
                           // Characters ICU ignores, alone and after a letter; "\xc3\xa9t\xc3\xa9" decomposed;
                           // captions alike in more than a key's first 8 bytes; a character
                           // past U+FFFF (two UTF-16 units, below U+FF5E's one under C).
                           "\x01", "\x02", "a\x01", "e\xcc\x81te\xcc\x81", "Longer common start one",
                           "longer common start one", "Longer common start one", "Longer common start two",
                           "Longer common start", "\xf0\x9f\x98\x80", "\xef\xbd\x9e", "\xef\xbf\xbd"};
    std::uint64_t size = 1;
    for (const char* name : names)
        store.Add(root, name, size++ * 7 % 11, false);
    for (const char* locale : {"C", "en_US"}) {
        QCollator collator{QLocale(QString::fromLatin1(locale))};
        collator.setCaseSensitivity(Qt::CaseSensitive);
        kelvast::TDetailsModel byCompare(store, QIcon(), QIcon());
        kelvast::TDetailsModel byCaption(store, QIcon(), QIcon());
        const kelvast::TRowCompare bytes = kelvast::DetailOrder(kelvast::TSortKey::Bytes, kelvast::CaptionsBy({}));
        byCompare.SetRows(kelvast::DetailRows(store, root), bytes);
        byCaption.SetRows(kelvast::DetailRows(store, root), bytes);
        byCompare.Sort(kelvast::DetailOrder(kelvast::TSortKey::Name, [&](const TDetailRow& a, const TDetailRow& b) {
            return collator.compare(byCompare.Caption(a), byCompare.Caption(b));
        }));
        byCaption.SortByCaption(collator);
        QStringList expected, sorted;
        for (const TDetailRow& row : byCompare.Rows())
            expected << byCompare.Caption(row) + QLatin1Char('#') + QString::number(row.Index);
        for (const TDetailRow& row : byCaption.Rows())
            sorted << byCaption.Caption(row) + QLatin1Char('#') + QString::number(row.Index);
        QCOMPARE(sorted, expected);
        QCOMPARE_NE(collator.compare(byCaption.Caption(byCaption.Rows().front()),
                                     byCaption.Caption(byCaption.Rows().back())),
                    0);
    }
}

namespace {

// Each row's caption with its Index, in the rows' order.
QStringList captionsWithIndexes(const kelvast::TDetailsModel& model)
{
    QStringList shown;
    for (const TDetailRow& row : model.Rows())
        shown << model.Caption(row) + QLatin1Char('#') + QString::number(row.Index);
    return shown;
}

// What SortByCaption is to give: the rows as they stand, sorted stably by
// the collator over their captions.
QStringList collatorsOrder(const kelvast::TDetailsModel& model, const QCollator& collator)
{
    std::vector<TDetailRow> rows = model.Rows();
    std::stable_sort(rows.begin(), rows.end(), [&](const TDetailRow& a, const TDetailRow& b) {
        return collator.compare(model.Caption(a), model.Caption(b)) < 0;
    });
    QStringList shown;
    for (const TDetailRow& row : rows)
        shown << model.Caption(row) + QLatin1Char('#') + QString::number(row.Index);
    return shown;
}

QCollator caseSensitiveCollator(const char* locale)
{
    QCollator collator{QLocale(QString::fromLatin1(locale))};
    collator.setCaseSensitivity(Qt::CaseSensitive);
    return collator;
}

}  // namespace

// Enough rows for the keys to be made on several threads: names of a few
// letters, accents (composed and not), digits, spaces, marks and bytes that
// are not UTF-8, many of them alike.
void TDetailsListTest::sortByCaptionOfManyRowsKeepsTheCollatorsOrder()
{
    const char* pieces[] = {"a", "A", "b", "\xc3\xa9", "\xc3\x89", "e\xcc\x81", "e", "1", "10", "9", " ",
                            "-", "_", ".", "\xc3\x9f", "ss", "\xff", "\xe6\x97\xa5", "\x01", "Z"};
    TNodeStore store;
    const NodeId root = store.Add(NoNode, "R", 0, true);
    std::uint32_t random = 12345;
    for (int i = 0; i < 60000; ++i) {
        std::string name;
        random = random * 1103515245u + 12345u;
        for (std::uint32_t length = (random >> 16) % 9; length > 0; --length) {
            random = random * 1103515245u + 12345u;
            name += pieces[(random >> 16) % std::size(pieces)];
        }
        store.Add(root, name, random % 1000, false);
    }
    for (const char* locale : {"C", "en_US"}) {
        const QCollator collator = caseSensitiveCollator(locale);
        kelvast::TDetailsModel model(store, QIcon(), QIcon());
        model.SetRows(kelvast::DetailRows(store, root),
                      kelvast::DetailOrder(kelvast::TSortKey::Bytes, kelvast::CaptionsBy({})));
        const QStringList expected = collatorsOrder(model, collator);
        model.SortByCaption(collator);
        QCOMPARE(captionsWithIndexes(model), expected);
    }
}

// A sort by Name after another goes by the captions as they are now, edited
// or not, and by the collator it is given.
void TDetailsListTest::sortByCaptionFollowsEditsAndTheCollator()
{
    TNodeStore store;
    const NodeId root = store.Add(NoNode, "R", 0, true);
    for (const char* name : {"b", "a", "B", "\xc3\xa9", "f", "A", "e"})
        store.Add(root, name, 1, false);
    kelvast::TDetailsModel model(store, QIcon(), QIcon());
    model.SetRows(kelvast::DetailRows(store, root), {});
    const QCollator c = caseSensitiveCollator("C");
    const QCollator enUs = caseSensitiveCollator("en_US");
    const kelvast::TRowCompare bytes = kelvast::DetailOrder(kelvast::TSortKey::Bytes, kelvast::CaptionsBy({}));

    model.SortByCaption(enUs);
    QCOMPARE(captionsWithIndexes(model).join(QLatin1Char(' ')), QStringLiteral(".#0 a#2 A#6 b#1 B#3 e#7 \u00e9#4 f#5"));
    QVERIFY(model.setData(model.index(1, 0), QStringLiteral("g"), Qt::EditRole));
    model.Sort(bytes);
    QStringList expected = collatorsOrder(model, enUs);
    model.SortByCaption(enUs);
    QCOMPARE(captionsWithIndexes(model), expected);
    QCOMPARE(captionsWithIndexes(model).join(QLatin1Char(' ')), QStringLiteral(".#0 A#6 b#1 B#3 e#7 \u00e9#4 f#5 g#2"));

    expected = collatorsOrder(model, c);
    model.SortByCaption(c);
    QCOMPARE(captionsWithIndexes(model), expected);
    QCOMPARE(captionsWithIndexes(model).join(QLatin1Char(' ')), QStringLiteral(".#0 A#6 B#3 b#1 e#7 f#5 g#2 \u00e9#4"));
}

// The figures take the thousands separator of the C library's locale, read
// afresh for each fill: none under C, where Qt's C locale has commas.
void TDetailsListTest::figuresTakeTheCLibrarysSeparator()
{
    TTestTree t;
    QVERIFY(makeBasic(t));
    OPEN_FORM(form);
    analyze(form, t.Root());
    const auto restore = qScopeGuard([] { qputenv("LC_ALL", "en_US.UTF-8"); });
    const std::pair<const char*, const char*> cases[] = {
        {"de_DE.UTF-8", "1.238.067"}, {"C", "1238067"}, {"C.UTF-8", "1238067"}, {"en_US.UTF-8", "1,238,067"}};
    for (const auto& [locale, total] : cases) {
        qputenv("LC_ALL", locale);
        clickTree(form, treeIndex(form, QStringLiteral("docs")));
        clickTree(form, form.treeModel()->index(0, 0));
        CHECK_SHOWS(form, form.tree().FirstTopLevel());
        QCOMPARE(cell(form, rowOf(form, QStringLiteral(".")), 2), QString::fromLatin1(total));
    }
}

void TDetailsListTest::inPlaceEdit_data()
{
    QTest::addColumn<bool>("byKey");
    QTest::newRow("a click on the selected row") << false;
    QTest::newRow("the edit key") << true;
}

void TDetailsListTest::inPlaceEdit()
{
    QFETCH(bool, byKey);
    TTestTree t;
    QVERIFY(makeSizes(t));
    OPEN_FORM(form);
    Tester listTester(form.listModel(), Tester::FailureReportingMode::QtTest);
    analyze(form, t.Root());
    const QStringList before = captions(form);
    const int row = rowOf(form, QStringLiteral("zero.txt"));
    const NodeId node = rowNode(form, row);
    QStringList figuresBefore;
    for (int c = 1; c <= 4; ++c)
        figuresBefore << cell(form, row, c);

    const QPoint at = listPoint(form, row);
    QTest::mouseClick(form.listView()->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(form.listView()->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(form.listView()->selectionModel()->selectedRows().first().row(), row);
    if (byKey)
        QTest::keyClick(form.listView(), Qt::Key_F2);
    else
        QTest::mouseClick(form.listView()->viewport(), Qt::LeftButton, {}, at);
    QLineEdit* editor = nullptr;
    QTRY_VERIFY((editor = form.listView()->viewport()->findChild<QLineEdit*>()) && editor->isVisible());
    QCOMPARE(editor->text(), QStringLiteral("zero.txt"));
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("aardvark"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(!form.listView()->viewport()->findChild<QLineEdit*>());

    // Only that caption changed: not its figures, not the tree, not the record.
    QStringList after = before;
    after[row] = QStringLiteral("aardvark");
    QCOMPARE(captions(form), after);
    QCOMPARE(rowNode(form, row), node);
    for (int c = 1; c <= 4; ++c)
        QCOMPARE(cell(form, row, c), figuresBefore[c - 1]);
    QCOMPARE(form.treeModel()->IndexOf(node).data().toString(), QStringLiteral("zero.txt"));
    QCOMPARE(decode(form.tree().Name(node)), QStringLiteral("zero.txt"));

    // A sort by name goes by the edited caption.
    clickHeader(form, 0);
    CHECK(checkOrder(form, 0));
    QCOMPARE(captions(form).mid(0, 2), (QStringList{QStringLiteral("."), QStringLiteral("aardvark")}));
    QCOMPARE(rowNode(form, 1), node);

    // The next display of the node's details drops the edit.
    form.stopAnalysisAction()->trigger();
    QVERIFY(captions(form).contains(QStringLiteral("zero.txt")));
    QVERIFY(!captions(form).contains(QStringLiteral("aardvark")));
}

}  // namespace kelvast::test

KELVAST_FORM_TEST_MAIN(kelvast::test::TDetailsListTest)

#include "DetailsListTest.moc"
