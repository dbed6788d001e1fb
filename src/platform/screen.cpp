/*
 * Measures the primary screen in twips and converts between twips and pixels for placing widgets.
 * The conversions call screenMetrics() anew, so a changed override or screen takes effect on the
 * next call.
 */
#include "platform/screen.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace platform {
namespace {
std::optional<ScreenMetrics> overridden;
}

ScreenMetrics screenMetrics()
{
    if (overridden)
        return *overridden;
    ScreenMetrics m;
    const QScreen *s = QGuiApplication::primaryScreen();
    if (!s)
        return m; // no display: 15 twips per pixel (96 DPI), size 0
    const double dpiX = s->logicalDotsPerInchX();
    const double dpiY = s->logicalDotsPerInchY();
    // 96 DPI gives 15 twips per pixel and 144 DPI gives 10; a DPI of zero keeps the default, which
    // avoids a division by zero.
    if (dpiX > 0)
        m.twipsPerPixelX = 1440.0 / dpiX;
    if (dpiY > 0)
        m.twipsPerPixelY = 1440.0 / dpiY;
    m.widthTwips = s->geometry().width() * m.twipsPerPixelX;
    m.heightTwips = s->geometry().height() * m.twipsPerPixelY;
    m.depth = s->depth();
    return m;
}

void setScreenMetricsOverride(std::optional<ScreenMetrics> m)
{
    overridden = m;
}

int twipsToPixelsX(double twips)
{
    return static_cast<int>(std::lround(twips / screenMetrics().twipsPerPixelX));
}

int twipsToPixelsY(double twips)
{
    return static_cast<int>(std::lround(twips / screenMetrics().twipsPerPixelY));
}

double pixelsToTwipsX(int pixels)
{
    return pixels * screenMetrics().twipsPerPixelX;
}

double pixelsToTwipsY(int pixels)
{
    return pixels * screenMetrics().twipsPerPixelY;
}

// Position and size are rounded separately: at 15 twips per pixel, left 7 and width 7 both become
// 0, although their sum, 14, rounds to 1.
QRect twipsRect(double left, double top, double width, double height)
{
    return QRect(twipsToPixelsX(left), twipsToPixelsY(top), twipsToPixelsX(width), twipsToPixelsY(height));
}

void placeTwips(QWidget *w, double left, double top, double width, double height)
{
    w->setGeometry(twipsRect(left, top, width, height));
}

} // namespace platform
