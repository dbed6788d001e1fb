#pragma once
// Header-only: the support library links only the imaging code, and every
// program that includes this one links the platform code itself.
#include "platform/screen.h"

namespace fixtures {

// Fixes the screen the program measures (15 twips per pixel, 24 bits) for as
// long as it lives, so window sizes and placements do not follow the machine.
class FixedScreen {
public:
    explicit FixedScreen(int widthPixels = 1920, int heightPixels = 1080)
    {
        platform::ScreenMetrics m;
        m.twipsPerPixelX = m.twipsPerPixelY = 15;
        m.widthTwips = widthPixels * 15.0;
        m.heightTwips = heightPixels * 15.0;
        m.depth = 24;
        platform::setScreenMetricsOverride(m);
    }
    ~FixedScreen() { platform::setScreenMetricsOverride(std::nullopt); }
    FixedScreen(const FixedScreen &) = delete;
    FixedScreen &operator=(const FixedScreen &) = delete;
};

} // namespace fixtures
