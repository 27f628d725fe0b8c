/*
 * Helpers shared by the treemap and rings window tests, each driving the main form through its
 * actions and checks. Failing QtTest checks return only from the helper itself, so callers must
 * look for a failure after each call.
 */
#include "PictureTest.h"

#include <QFile>
#include <QtTest>
#include <cmath>
#include <string>
#include <vector>

#include "FormTest.h"
#include "analysis/NcduImport.h"

namespace kelvast::test {

void openPicture(QAction* item, QWidget* view)
{
    item->trigger();
    QVERIFY(item->isChecked());
    // The pane gets its size only once the event loop has laid it out, so the check is retried
    // until the pane is visible and taller than 100 pixels.
    QTRY_VERIFY(view->isVisible() && view->height() > 100);
}

void chooseColouring(TMainForm& f, const char* item)
{
    QAction* a = f.findChild<QAction*>(QString::fromLatin1(item));
    QVERIFY(a);
    QVERIFY(a->isEnabled());
    a->trigger();
    QVERIFY(a->isChecked());
}

void compareWithSavedScan(TMainForm& f, const char* json)
{
    TTestTree saved;
    const QString file = saved.Path(QStringLiteral("then.json"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(json);
    out.close();
    // This importer reads the file as an ncdu export; it has to be installed before
    // compareWithScan is called.
    f.setScanImporter([](TNodeStore& store, const std::string& path, const TListingOptions& options,
                         TScanObserver& observer) { ImportNcdu(store, path, options, nullptr, &observer); });
    f.compareWithScan(QFile::encodeName(file).toStdString());
    QVERIFY(f.comparison());
}

void checkHueOf(double red, double green, double blue, std::uint32_t rgb, const char* what)
{
    // Shares of the sum, not raw channels, are compared. For example, 0x804020 gives 128, 64 and
    // 32, which are 4/7, 2/7 and 1/7 of the sum, so a drawn colour of 256, 128 and 64 passes.
    const double r = rgb >> 16 & 0xff, g = rgb >> 8 & 0xff, b = rgb & 0xff, sum = r + g + b;
    const double drawn = red + green + blue;
    QVERIFY2(std::abs(red / drawn - r / sum) < 0.03 && std::abs(green / drawn - g / sum) < 0.03 &&
                 std::abs(blue / drawn - b / sum) < 0.03,
             what);
}

void checkRedrawsDuringAScan(TMainForm& f, TPictureView* view, const std::function<std::size_t()>& drawn)
{
    TTestTree wide;
    QVERIFY(makeWide(wide));
    std::vector<std::size_t> drawnDuringScan;
    QObject listener;
    // With `listener` as the context object, the connection ends when the helper returns. Redraws
    // after the scan stops are not recorded.
    QObject::connect(view, &TPictureView::redrawn, &listener, [&] {
        if (!f.Stopped())
            drawnDuringScan.push_back(drawn());
    });
    analyze(f, wide.Root());
    QVERIFY(!drawnDuringScan.empty());
    // The first redraw during the scan must already hold more than one tile or segment.
    QVERIFY(drawnDuringScan.front() > 1);
    QCOMPARE(view->ShownNode(), f.tree().FirstTopLevel());
}

}  // namespace kelvast::test
