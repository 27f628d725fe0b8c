// Header clicks: the details list sorted by each column, stably, in the
// order the headless report gives.

#include <QHash>
#include <QSet>
#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>

#include "analysis/Details.h"
#include "FormTest.h"
#include "report/Report.h"

namespace kelvast::test {
namespace {

// Ties in every column, long enough for an unstable sort to break them; a
// child ahead of "." by Compressability ("huge" keeps the root's low), and
// a name that collates ahead of it.
bool makeTies(TTestTree& t)
{
    bool ok = t.IsValid() && t.File(QStringLiteral("huge"), 1000000) && t.File(QStringLiteral("_first"), 0);
    for (int i = 0; ok && i < 30; ++i)
        ok = t.File(QStringLiteral("file%1").arg(i, 2, 10, QLatin1Char('0')), (i * 7) % 4);
    for (int i = 0; ok && i < 12; ++i) {
        const QString dir = (i % 2 ? QStringLiteral("Dir%1") : QStringLiteral("dir%1")).arg(i);
        ok = t.File(dir + QStringLiteral("/f"), i % 2 + 1);
        for (int k = 0; ok && k < i % 3; ++k)
            ok = t.Folder(dir + QStringLiteral("/empty%1").arg(k));
    }
    return ok;
}

// Largest first, and "." ahead of every child that holds fewer bytes than the node.
void checkBytesOrder(const TMainForm& f)
{
    checkOrder(f, 2);
    if (QTest::currentTestFailed())
        return;
    const int dot = rowOf(f, QStringLiteral("."));
    QVERIFY(dot >= 0);
    const double own = f.tree().Bytes(rowNode(f, dot));
    for (int r = 0; r < f.listModel()->rowCount(); ++r)
        if (f.tree().Bytes(rowNode(f, r)) < own)
            QVERIFY2(dot < r, qPrintable(cell(f, r, 0)));
}

// `captions`, each naming a row of `node`, stably sorted as a click on
// `column` sorts them.
QStringList stablySorted(const TMainForm& f, NodeId node, QStringList captions, int column)
{
    QHash<QString, NodeId> nodes{{QStringLiteral("."), node}};
    for (NodeId c = f.tree().FirstChild(node); c != NoNode; c = f.tree().NextSibling(c))
        nodes.insert(decode(f.tree().Name(c)), c);
    const QCollator collator = systemCollator();
    std::stable_sort(captions.begin(), captions.end(), [&](const QString& a, const QString& b) {
        if (column == 0)
            return collator.compare(a, b) < 0;
        return figure(f.tree(), nodes.value(a), column) > figure(f.tree(), nodes.value(b), column);
    });
    return captions;
}

// The names of the headless report's rows for `node`, sorted by `key` and
// collated as the window collates.
QStringList reportOrder(const TMainForm& f, NodeId node, kelvast::TSortKey key)
{
    kelvast::TReportFormat format;
    auto collator = std::make_shared<QCollator>(systemCollator());
    format.compareNames = [collator](std::string_view a, std::string_view b) {
        return collator->compare(decode(a), decode(b));
    };
    QStringList lines = QString::fromStdString(kelvast::ReportTable(f.tree(), node, key, format))
                            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList names;
    for (const QString& line : lines.mid(2))
        names << line.section(QLatin1Char(' '), 0, 0);
    return names;
}

QString columnCaption(int column)
{
    const std::string_view caption = kelvast::ColumnCaptions[static_cast<std::size_t>(column)];
    return QString::fromLatin1(caption.data(), static_cast<qsizetype>(caption.size()));
}

}  // namespace

class TSortTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void sortByColumn_data();
    void sortByColumn();
    void bytesOrderHoldsForLaterNodesAndScans();
    void nameOrderIsLocaleAwareAndCaseSensitive();
    void nameOrderFollowsTheCollationLocale_data();
    void nameOrderFollowsTheCollationLocale();
    void headerClickOnAnEmptyList();
    void sortsAreStableAndAgreeWithTheReport();
};

void TSortTest::initTestCase()
{
    CHECK(checkTestLocale());
}

void TSortTest::sortByColumn_data()
{
    QTest::addColumn<int>("column");
    QTest::newRow("Name") << 0;
    QTest::newRow("Nodes") << 1;
    QTest::newRow("Bytes") << 2;
    QTest::newRow("Compressability") << 3;
    QTest::newRow("Empty Nodes") << 4;
}

void TSortTest::sortByColumn()
{
    QFETCH(int, column);
    TTestTree t;
    QVERIFY(makeSizes(t));
    OPEN_FORM(form);
    Tester listTester(form.listModel(), Tester::FailureReportingMode::QtTest);
    analyze(form, t.Root());
    const QStringList unsorted = captions(form);

    clickHeader(form, column);
    QCOMPARE(form.SortColumn(), QString::fromUtf8(QTest::currentDataTag()));
    CHECK(checkOrder(form, column));
    const QStringList sorted = captions(form);
    QCOMPARE(sorted.size(), unsorted.size());
    // Same rows, and the row "." still stands for the node.
    QCOMPARE(QSet<QString>(sorted.begin(), sorted.end()), QSet<QString>(unsorted.begin(), unsorted.end()));
    CHECK_SHOWS(form, form.tree().FirstTopLevel());

    // No reversed order: the same header sorts the same way again.
    clickHeader(form, column);
    QCOMPARE(captions(form), sorted);
    QCOMPARE(form.SortColumn(), QString::fromUtf8(QTest::currentDataTag()));
}

void TSortTest::bytesOrderHoldsForLaterNodesAndScans()
{
    TTestTree t;
    QVERIFY(makeSizes(t));
    TTestTree other;
    QVERIFY(makeBasic(other));
    OPEN_FORM(form);
    analyze(form, t.Root());
    clickHeader(form, 2);
    QCOMPARE(form.SortColumn(), QStringLiteral("Bytes"));
    CHECK(checkBytesOrder(form));
    QCOMPARE(captions(form), (QStringList{QStringLiteral("."), QStringLiteral("huge.bin"), QStringLiteral("big"),
                                          QStringLiteral("mid"), QStringLiteral("small.bin"),
                                          QStringLiteral("zero.txt")}));

    // Another node shown later.
    clickTree(form, treeIndex(form, QStringLiteral("mid")));
    CHECK_SHOWS(form, nodeAt(form.tree(), QStringLiteral("mid")));
    CHECK(checkBytesOrder(form));
    QCOMPARE(captions(form).mid(0, 4), (QStringList{QStringLiteral("."), QStringLiteral("m2.bin"),
                                                    QStringLiteral("m1.bin"), QStringLiteral("sub")}));

    // The next scan of the same folder.
    QVERIFY(t.File(QStringLiteral("giant.bin"), 200000));
    form.reanalyzeAction()->trigger();
    QCOMPARE(form.SortColumn(), QStringLiteral("Bytes"));
    CHECK_SHOWS(form, form.tree().FirstTopLevel());
    CHECK(checkBytesOrder(form));
    QCOMPARE(captions(form).mid(0, 3),
             (QStringList{QStringLiteral("."), QStringLiteral("giant.bin"), QStringLiteral("huge.bin")}));

    // And a scan of another folder.
    analyze(form, other.Root());
    CHECK_SHOWS(form, form.tree().FirstTopLevel());
    CHECK(checkBytesOrder(form));
    QCOMPARE(captions(form).mid(0, 3),
             (QStringList{QStringLiteral("."), QStringLiteral("big.bin"), QStringLiteral("docs")}));
}

void TSortTest::nameOrderIsLocaleAwareAndCaseSensitive()
{
    TTestTree t;
    QVERIFY(t.IsValid());
    const QStringList names{QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("a"),
                            QStringLiteral("A"), QString::fromUtf8("\xc3\xa4"), QStringLiteral("z")};
    for (int i = 0; i < names.size(); ++i)
        QVERIFY(t.File(names[i], i + 1));
    OPEN_FORM(form);
    analyze(form, t.Root());
    clickHeader(form, 0);
    QCOMPARE(form.SortColumn(), QStringLiteral("Name"));

    const QCollator collator = systemCollator();
    QStringList expected = names;
    expected << QStringLiteral(".");
    std::sort(expected.begin(), expected.end(),
              [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    QCOMPARE(captions(form), expected);

    // Not the order of the bytes: there "ä" goes last and capitals first.
    QStringList bytewise = expected;
    std::sort(bytewise.begin(), bytewise.end(),
              [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
    QVERIFY(bytewise != expected);
    const QStringList shown = captions(form);
    QVERIFY(shown.indexOf(QString::fromUtf8("\xc3\xa4")) < shown.indexOf(QStringLiteral("b")));
    // Case counts: each capital has a place of its own.
    const int lowerFirst = collator.compare(QStringLiteral("b"), QStringLiteral("B"));
    QVERIFY(lowerFirst != 0);
    QCOMPARE(shown.indexOf(QStringLiteral("B")), shown.indexOf(QStringLiteral("b")) + (lowerFirst < 0 ? 1 : -1));
}

void TSortTest::nameOrderFollowsTheCollationLocale_data()
{
    QTest::addColumn<QStringList>("settings");  // LC_ALL, LC_COLLATE, LC_MESSAGES, LANG; empty: unset
    QTest::addColumn<QStringList>("order");
    const QString ae = QString::fromUtf8("\xc3\xa4");
    const QStringList swedish{QStringLiteral("."), QStringLiteral("a"), QStringLiteral("B"), QStringLiteral("z"), ae};
    const QStringList english{QStringLiteral("."), QStringLiteral("a"), ae, QStringLiteral("B"), QStringLiteral("z")};
    const QStringList bytewise{QStringLiteral("."), QStringLiteral("B"), QStringLiteral("a"), QStringLiteral("z"), ae};
    const QString sv = QStringLiteral("sv_SE.UTF-8"), en = QStringLiteral("en_US.UTF-8"), c = QStringLiteral("C");
    QTest::newRow("LC_COLLATE over LC_MESSAGES") << QStringList{{}, sv, c, en} << swedish;
    QTest::newRow("LC_MESSAGES not asked") << QStringList{{}, en, sv, c} << english;
    QTest::newRow("LC_ALL over LC_COLLATE") << QStringList{sv, en, en, en} << swedish;
    QTest::newRow("LANG without LC_COLLATE") << QStringList{{}, {}, en, sv} << swedish;
    QTest::newRow("none set") << QStringList{{}, {}, {}, {}} << bytewise;
}

void TSortTest::nameOrderFollowsTheCollationLocale()
{
    QFETCH(QStringList, settings);
    QFETCH(QStringList, order);
    TTestTree t;
    QVERIFY(t.IsValid());
    for (const QString& name : order)
        if (name != QStringLiteral("."))
            QVERIFY(t.File(name, 1));
    const char* const variables[] = {"LC_ALL", "LC_COLLATE", "LC_MESSAGES", "LANG"};
    QList<std::optional<QByteArray>> saved;
    for (std::size_t i = 0; i < std::size(variables); ++i) {
        saved << (qEnvironmentVariableIsSet(variables[i]) ? std::optional(qgetenv(variables[i])) : std::nullopt);
        qputenv(variables[i], settings[static_cast<qsizetype>(i)].toLatin1());
    }
    const auto restore = qScopeGuard([&] {
        for (std::size_t i = 0; i < std::size(variables); ++i) {
            if (const auto& value = saved[static_cast<qsizetype>(i)])
                qputenv(variables[i], *value);
            else
                qunsetenv(variables[i]);
        }
    });
    OPEN_FORM(form);
    analyze(form, t.Root());
    clickHeader(form, 0);
    QCOMPARE(captions(form), order);
}

void TSortTest::headerClickOnAnEmptyList()
{
    OPEN_FORM(form);
    clickHeader(form, 1);
    QCOMPARE(form.SortColumn(), QStringLiteral("Nodes"));
    QCOMPARE(form.listModel()->rowCount(), 0);
    QCOMPARE(form.treeModel()->rowCount(), 0);
    QVERIFY(form.pathEdit()->text().isEmpty());
    QCOMPARE(form.statusText()->text(), Ready);
    QCOMPARE(form.tree().Count(), std::size_t{0});

    // The key holds for what is shown next.
    TTestTree t;
    QVERIFY(makeSizes(t));
    analyze(form, t.Root());
    CHECK(checkOrder(form, 1));
    QCOMPARE(captions(form).mid(0, 2), (QStringList{QStringLiteral("."), QStringLiteral("mid")}));
}

// Each header click re-sorts the list as it stands, stably, and each fill
// sorts the rows as made, stably; "." takes part like any row. The list's
// order is the headless report's.
void TSortTest::sortsAreStableAndAgreeWithTheReport()
{
    TTestTree t;
    QVERIFY(makeTies(t));
    OPEN_FORM(form);
    Tester listTester(form.listModel(), Tester::FailureReportingMode::QtTest);
    analyze(form, t.Root());
    const NodeId root = form.tree().FirstTopLevel();
    const QStringList made = captions(form);
    QCOMPARE(made.size(), 45);
    QCOMPARE(made, reportOrder(form, root, kelvast::TSortKey::None));

    // Clicks one after another: ties keep the order the click before left.
    for (const int column : {0, 2, 1, 3, 4, 2, 0, 1}) {
        const QStringList before = captions(form);
        clickHeader(form, column);
        QCOMPARE(form.SortColumn(), columnCaption(column));
        QCOMPARE(captions(form), stablySorted(form, root, before, column));
    }
    // Fills: ties keep the order the rows were made in.
    for (int column = 0; column < 5; ++column) {
        clickHeader(form, column);
        clickTree(form, form.treeModel()->index(0, 0));
        CHECK_SHOWS(form, root);
        const QStringList filled = captions(form);
        QCOMPARE(filled, stablySorted(form, root, made, column));
        QCOMPARE(filled, reportOrder(form, root, kelvast::SortKeyForColumn(columnCaption(column).toStdString())));
        if (column == 0 || column == 3)
            QVERIFY2(filled.indexOf(QStringLiteral(".")) > 0, qPrintable(columnCaption(column)));
    }
}

}  // namespace kelvast::test

KELVAST_FORM_TEST_MAIN(kelvast::test::TSortTest)

#include "SortTest.moc"
