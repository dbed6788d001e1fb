#pragma once
#include <QRect>
#include <QString>

#include <optional>

class QWidget;

namespace platform {

// The display as the program measures it: in twips (1440 per inch).
struct ScreenMetrics {
    double twipsPerPixelX = 15.0; // 1440 / the screen's logical DPI
    double twipsPerPixelY = 15.0;
    double widthTwips = 0;
    double heightTwips = 0;
    int depth = 0; // colour depth in bits per pixel
};

// The primary screen's metrics, or the ones a test fixed.
ScreenMetrics screenMetrics();

// Fixes the metrics for tests (nothing = measure the real screen again).
void setScreenMetricsOverride(std::optional<ScreenMetrics> m);

// Twips to whole screen pixels and back, through the horizontal or
// vertical twips-per-pixel value.
int twipsToPixelsX(double twips);
int twipsToPixelsY(double twips);
double pixelsToTwipsX(int pixels);
double pixelsToTwipsY(int pixels);

// A rectangle given in twips, in screen pixels.
QRect twipsRect(double left, double top, double width, double height);
// Forms are laid out in twips: puts `w` at such a rectangle.
void placeTwips(QWidget *w, double left, double top, double width, double height);

} // namespace platform
