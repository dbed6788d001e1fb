// A screen at 200 %: this program sets QT_SCALE_FACTOR=2 before the
// application starts, so every widget has a device pixel ratio of 2.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTest>

#include "fixtures.h"
#include "imaging/render.h"
#include "platform/screen.h"
#include "shell/toolbar_pictures.h"
#include "viewer/imaging_control.h"

namespace {

// Static initialisation runs before main() creates the application.
const bool kScaled = qputenv("QT_SCALE_FACTOR", "2");

QImage asRgb(const QImage &i)
{
    return i.convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(ScaleFactor, PageIsDrawnFromItsOwnPixelsAtDeviceResolution)
{
    fixtures::TempHome home;
    ImagingControl control;
    control.resize(200, 150);
    control.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&control));
    ASSERT_TRUE(kScaled);
    ASSERT_EQ(control.devicePixelRatioF(), 2.0);

    // Text strokes a pixel or two wide: any enlargement of a 100 % drawing
    // would show them doubled or blurred.
    const imaging::Image page = fixtures::textPage(300, 220, 1);
    for (int method : {int(imaging::kScaleNearest), int(imaging::kDefaultScaleMethod)}) {
        SCOPED_TRACE(method);
        control.setImageHandle(&page);
        control.setZoom(100);
        control.setScaleMethod(method);
        control.setScrollX(40);
        control.setScrollY(30);
        control.Display();
        const QPixmap shot = control.viewport()->grab();
        ASSERT_EQ(shot.size(), QSize(400, 300)); // device pixels
        // The same part of the page rendered at twice the zoom on a 100 % screen.
        const QImage expected = imaging::renderRegion(page, imaging::Scale{2.0, 2.0}, QRect(80, 60, 400, 300), method,
                                                      imaging::RenderTarget::Screen);
        EXPECT_TRUE(asRgb(shot.toImage()) == asRgb(expected));
    }
}

TEST(ScaleFactor, ToolbarPicturesAreDrawnAtDeviceResolution)
{
    const QSize logical(24, 22);
    for (int button : {4, 10, 18}) {
        SCOPED_TRACE(button);
        const QPixmap sharp = shell::toolbarPicture(button, false, logical, qApp->devicePixelRatio());
        EXPECT_EQ(sharp.deviceIndependentSize().toSize(), logical);
        ASSERT_EQ(sharp.size(), logical * 2);
        // Not the 100 % picture enlarged: its diagonal strokes gain detail.
        const QImage enlarged = shell::toolbarPicture(button, false, logical).toImage().scaled(logical * 2);
        EXPECT_NE(asRgb(sharp.toImage()), asRgb(enlarged));
    }
}

TEST(ScaleFactor, TwipsFollowTheLogicalResolution)
{
    // An inch is the screen's logical inch, whatever the scale factor.
    const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchX();
    EXPECT_EQ(platform::twipsToPixelsX(1440), qRound(dpi));
    EXPECT_LT(dpi, 150.0) << "the scale factor must not enlarge the logical inch";
}
