#include "mainform/FormScale.h"

#include <QWidget>
#include <algorithm>
#include <cmath>

namespace kelvast {

int TFormScale::X(int pixels) const
{
    return static_cast<int>(std::lround(pixels * x));
}

int TFormScale::Y(int pixels) const
{
    return static_cast<int>(std::lround(pixels * y));
}

TFormScale FormScaleFor(const QFontMetricsF& metrics, double dpiX, double dpiY)
{
    // The metrics are in pixels of the screen, so a font given in points
    // already grows with its dpi; one given in pixels does not, hence the dpi too.
    TFormScale scale;
    scale.x = std::max({1.0, metrics.averageCharWidth() / TFormScale::ReferenceAverageWidth,
                        dpiX / TFormScale::ReferenceDpi});
    scale.y = std::max({1.0, metrics.height() / TFormScale::ReferenceHeight, dpiY / TFormScale::ReferenceDpi});
    return scale;
}

TFormScale FormScaleOf(const QWidget* widget)
{
    return FormScaleFor(QFontMetricsF(widget->font(), widget), widget->logicalDpiX(), widget->logicalDpiY());
}

}  // namespace kelvast
