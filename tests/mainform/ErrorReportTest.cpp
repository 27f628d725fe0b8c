// Errors that escape a command: the message box, its text, and a window
// that carries on.

#include <QMessageBox>
#include <QTimer>
#include <stdexcept>

#include "FormTest.h"

namespace kelvast::test {

// Checks that an exception escaping a scan or an event handler ends in exactly one critical
// message box, which TModalCloser records and closes, and that the form can still analyse
// afterwards.
class TErrorReportTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void errorReport_data();
    void errorReport();
    void errorReportText_data();
    void errorReportText();
    void errorEscapingAnEventHandler();

private:
    // Built once in initTestCase and reused by the data row that asks for it, so the large tree is
    // not rebuilt for each row.
    std::unique_ptr<TTestTree> wide_;
};

void TErrorReportTest::initTestCase()
{
    CHECK(checkTestLocale());
    wide_ = std::make_unique<TTestTree>();
    QVERIFY(makeWide(*wide_));
}

void TErrorReportTest::errorReport_data()
{
    QTest::addColumn<bool>("wide");
    QTest::addColumn<int>("failAt");
    // failAt is the record at which the store fails: 5 stops the basic scan before any progress
    // point, and 4000 stops the wide scan after its first one.
    QTest::newRow("before any progress point") << false << 5;
    QTest::newRow("after a progress point") << true << 4000;
}

void TErrorReportTest::errorReport()
{
    QFETCH(bool, wide);
    QFETCH(int, failAt);
    TTestTree basic;
    QVERIFY(makeBasic(basic));
    const QString root = wide ? wide_->Root() : basic.Root();
    const std::size_t total = wide ? WideTotal : BasicTotal;
    // The status the form should still show when the error comes: the first progress text for the
    // wide tree, or the starting text for the basic one, since no later update ran.
    const QString lastStatus = wide ? progressText(root, 1000, WideAtFirstPoint)
                                    : QStringLiteral("Analyzing folder ") + root + QStringLiteral(" ...");

    OPEN_FORM(form);
    Tester treeTester(form.treeModel(), Tester::FailureReportingMode::QtTest);
    // The form hands out its store only as const; the cast reaches the testing hook that makes the
    // store fail at a chosen record.
    auto& store = const_cast<TNodeStore&>(form.tree());
    store.FailAtRecordForTesting(static_cast<std::size_t>(failAt));
    // Must exist before analyze, so the box raised by the failure is recorded and closed instead
    // of blocking the test.
    TModalCloser closer;
    analyze(form, root);
    // Reset to SIZE_MAX so the reanalysis further down records every entry without failing.
    store.FailAtRecordForTesting(SIZE_MAX);

    QCOMPARE(closer.seen.size(), 1);
    QCOMPARE(closer.seen[0].title, QStringLiteral("Kelvast"));
    QCOMPARE(closer.seen[0].text, QStringLiteral("Out of memory."));
    QCOMPARE(closer.seen[0].icon, QMessageBox::Critical);
    QCOMPARE(closer.seen[0].buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
    // The scan left things as they were when the error came.
    QCOMPARE(form.statusText()->text(), lastStatus);
    // Stopped is false here, while it is true after the complete scan below.
    QVERIFY(!form.Stopped());
    // Exactly failAt nodes were kept, namely those recorded before the failing one.
    QCOMPARE(form.tree().Count(), static_cast<std::size_t>(failAt));
    QVERIFY(form.pathEdit()->text().isEmpty());
    QCOMPARE(form.listModel()->rowCount(), 0);
    // The tree shows the nodes found so far.
    QCOMPARE(form.treeModel()->rowCount(), 1);
    const QModelIndex top = form.treeModel()->index(0, 0);
    QCOMPARE(top.data().toString(), root);
    form.treeView()->expand(top);
    // Expanding the top item lists its children; their count must match the store's children of
    // the first top-level node.
    QCOMPARE(form.treeModel()->rowCount(top), static_cast<int>(form.tree().ChildCount(form.tree().FirstTopLevel())));
    QVERIFY(form.treeModel()->rowCount(top) > 0);

    // And the next analysis runs normally.
    form.reanalyzeAction()->trigger();
    // Still one box, because the reanalysis raised no new error.
    QCOMPARE(closer.seen.size(), 1);
    QCOMPARE(form.tree().Count(), total);
    QCOMPARE(form.statusText()->text(), Ready);
    QVERIFY(form.Stopped());
    CHECK_SHOWS(form, form.tree().FirstTopLevel());
}

void TErrorReportTest::errorReportText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("text");
    // A full stop is added only after a letter, a digit or a slash; text that ends in other
    // punctuation, and empty text, stays as it is.
    QTest::newRow("letter") << QStringLiteral("Out of memory") << QStringLiteral("Out of memory.");
    QTest::newRow("digit") << QStringLiteral("Error 7") << QStringLiteral("Error 7.");
    QTest::newRow("slash, just after the full stop") << QStringLiteral("at /") << QStringLiteral("at /.");
    QTest::newRow("full stop") << QStringLiteral("Disk full.") << QStringLiteral("Disk full.");
    QTest::newRow("hyphen, just before the full stop") << QStringLiteral("a -") << QStringLiteral("a -");
    QTest::newRow("exclamation mark") << QStringLiteral("Gone!") << QStringLiteral("Gone!");
    QTest::newRow("parenthesis") << QStringLiteral("(x)") << QStringLiteral("(x)");
    QTest::newRow("empty") << QString() << QString();
}

void TErrorReportTest::errorReportText()
{
    QFETCH(QString, message);
    QFETCH(QString, text);
    QCOMPARE(kelvast::ErrorReportText(message), text);
}

void TErrorReportTest::errorEscapingAnEventHandler()
{
    OPEN_FORM(form);
    TModalCloser closer;
    // The exception is thrown from inside the event loop, not from the test's own code; the
    // expected text follows the same full stop rule as errorReportText.
    QTimer::singleShot(0, &form, [] { throw std::runtime_error("The disk went away"); });
    // QTRY is needed because the box comes up only once the loop has run the timer.
    QTRY_COMPARE(closer.seen.size(), 1);
    QCOMPARE(closer.seen[0].title, QStringLiteral("Kelvast"));
    QCOMPARE(closer.seen[0].text, QStringLiteral("The disk went away."));
    QCOMPARE(closer.seen[0].icon, QMessageBox::Critical);

    // The program carries on.
    TTestTree t;
    QVERIFY(makeBasic(t));
    analyze(form, t.Root());
    QCOMPARE(form.tree().Count(), BasicTotal);
    // Still one box, because the scan after the error raised none.
    QCOMPARE(closer.seen.size(), 1);
}

}  // namespace kelvast::test

KELVAST_FORM_TEST_MAIN(kelvast::test::TErrorReportTest)

#include "ErrorReportTest.moc"
