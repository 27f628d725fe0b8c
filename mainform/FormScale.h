#pragma once

#include <QFontMetricsF>

class QWidget;

namespace kelvast {

// The window's pixel sizes were laid out for an 8-point Tahoma at 96 dpi.
// They grow as dialog units would: across by the font's average character
// width, down by its height, each against Tahoma's, and at least by the
// screen's dots per inch against 96. They never shrink below the sizes laid
// out.
struct TFormScale {
    // Tahoma at 8 points (11 pixels) on a 96 dpi screen: a line is 13 pixels
    // high (ascent 11, descent 2) and the average character width, as the
    // font's metrics give it (Windows' tmAveCharWidth), is 5 pixels.
    static constexpr double ReferenceAverageWidth = 5;
    static constexpr double ReferenceHeight = 13;
    static constexpr double ReferenceDpi = 96;

    double x = 1;
    double y = 1;

    int X(int pixels) const;
    int Y(int pixels) const;
};

// The scale for a font of these metrics on a screen of `dpiX` by `dpiY`
// logical dots per inch.
TFormScale FormScaleFor(const QFontMetricsF& metrics, double dpiX, double dpiY);
// The scale for the widget's font on its screen.
TFormScale FormScaleOf(const QWidget* widget);

}  // namespace kelvast
