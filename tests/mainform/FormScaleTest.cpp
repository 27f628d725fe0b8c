// The form's scale as a function of a font's metrics and the screen's dots
// per inch, at several of each: fonts sized in pixels, whose metrics do not
// grow with the dpi, so that the dpi term alone scales them.

#include <QFont>
#include <QFontMetricsF>
#include <QtTest>
#include <algorithm>
#include <cmath>

#include "FormTest.h"
#include "mainform/FormScale.h"

namespace kelvast::test {

class TFormScaleTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void dpiScalesAFontOfPixels();
    void theLargerTermHolds();
};

namespace {

QFontMetricsF metricsOfPixels(int pixels)
{
    QFont font;
    font.setPixelSize(pixels);
    return QFontMetricsF(font);
}

}  // namespace

// A font smaller than the laid-out one scales by the dpi alone, across and
// down each by its own, and never below 1.
void TFormScaleTest::dpiScalesAFontOfPixels()
{
    const QFontMetricsF small = metricsOfPixels(6);
    QVERIFY2(small.averageCharWidth() < TFormScale::ReferenceAverageWidth &&
                 small.height() < TFormScale::ReferenceHeight,
             "the font is not smaller than the laid-out one");
    struct Case {
        double dpiX, dpiY, x, y;
    };
    for (const Case& c : {Case{72, 72, 1, 1}, Case{96, 96, 1, 1}, Case{120, 120, 1.25, 1.25}, Case{144, 192, 1.5, 2},
                          Case{192, 144, 2, 1.5}, Case{288, 96, 3, 1}}) {
        const TFormScale scale = FormScaleFor(small, c.dpiX, c.dpiY);
        QCOMPARE(scale.x, c.x);
        QCOMPARE(scale.y, c.y);
    }
}

// Each axis takes the larger of the font's term and the dpi's.
void TFormScaleTest::theLargerTermHolds()
{
    for (const int pixels : {6, 11, 13, 20, 40}) {
        const QFontMetricsF metrics = metricsOfPixels(pixels);
        const double fontX = metrics.averageCharWidth() / 5, fontY = metrics.height() / 13;
        for (const double dpi : {72.0, 96.0, 144.0, 192.0}) {
            const TFormScale scale = FormScaleFor(metrics, dpi, dpi);
            QCOMPARE(scale.x, std::max({1.0, fontX, dpi / 96}));
            QCOMPARE(scale.y, std::max({1.0, fontY, dpi / 96}));
            QCOMPARE(scale.X(100), static_cast<int>(std::lround(100 * scale.x)));
            QCOMPARE(scale.Y(100), static_cast<int>(std::lround(100 * scale.y)));
        }
    }
    // A large font outgrows the dpi's term.
    const QFontMetricsF large = metricsOfPixels(40);
    QVERIFY(large.averageCharWidth() / 5 > 2 && large.height() / 13 > 2);
    QCOMPARE(FormScaleFor(large, 192, 192).x, large.averageCharWidth() / 5);
    QCOMPARE(FormScaleFor(large, 192, 192).y, large.height() / 13);
}

}  // namespace kelvast::test

KELVAST_FORM_TEST_MAIN(kelvast::test::TFormScaleTest)
#include "FormScaleTest.moc"
