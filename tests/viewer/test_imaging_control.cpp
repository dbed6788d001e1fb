/*
 * Drives a live ImagingControl window through its public calls and checks what it draws, reports
 * and refuses. Pixel checks share one path: a page goes into the control, Display() applies the
 * settings, the viewport is grabbed, and grey values are compared with thresholds, low for black
 * and high for white. Other tests listen to signals or read the picture back through
 * ImageHandle(). Refused calls are expected to throw Error and leave the previous state in place.
 * gtest builds a new fixture for each test, so no control or temporary folder carries over.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QSignalSpy>
#include <QTest>
#include <leptonica/allheaders.h>

#include "fixtures.h"
#include "imaging/document.h"
#include "imaging/error.h"
#include "viewer/imaging_control.h"

using imaging::Error;
using imaging::Image;

namespace {

// A white 200 x 100 page with a black 20 x 20 square at (150, 10).
Image squarePage(int depth = 1)
{
    Image p = Image::create(200, 100, 1);
    pixRasterop(p.get(), 150, 10, 20, 20, PIX_SET, nullptr, 0, 0);
    p.setResolution(200, 200);
    // Depth 8 gives grey, and a depth other than 1 or 8 gives 32 bpp. A set bit in a 1 bpp Pix is
    // black and converts to 0, so the same grey thresholds serve every depth.
    if (depth == 1)
        return p;
    Image c(depth == 8 ? pixConvertTo8(p.get(), 0) : pixConvertTo32(p.get()));
    c.setResolution(200, 200);
    return c;
}

// Members are built in order and destroyed in reverse, so home exists before the control is
// constructed and outlives it.
struct ControlFixture : ::testing::Test {
    fixtures::TempHome home;
    ImagingControl control;
    void SetUp() override
    {
        control.resize(400, 300);
        control.show();
        // A fatal failure in SetUp makes gtest skip the test body, so no test grabs pixels from a
        // window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&control));
    }
    // Callers pass temporaries such as squarePage() that die when the statement ends, so the
    // control must keep pixels of its own.
    void show(const Image &page)
    {
        control.setImageHandle(&page);
        control.Display();
    }
    // Viewport coordinates and image pixels agree one to one at a device pixel ratio of 1, which
    // the fixed coordinates in the tests rely on.
    QImage screen() { return control.viewport()->grab().toImage(); }
    // Grey value on screen at the given image pixel.
    int greyAtImage(double x, double y)
    {
        // Offsets from the page's corner on screen are image pixels times the scale: at scale 2,
        // image x 20 lies 40 pixels right of r.x(). The point has to fall inside the viewport,
        // because QImage::pixel gives no usable value outside it.
        const QRect r = control.pageRect();
        const imaging::Scale s = control.currentScale();
        const QPoint p(r.x() + int(x * s.sx), r.y() + int(y * s.sy));
        return qGray(screen().pixel(p));
    }
    std::string writeMultiPage(const std::string &name, int pages)
    {
        std::string path = home.file(name);
        for (int i = 0; i < pages; ++i) {
            // Widths grow by 10 per page, so three pages are 120, 130 and 140 wide and
            // ImageWidth() alone tells which one is loaded.
            Image p = fixtures::textPage(120 + 10 * i, 80, 1);
            imaging::writePage(p, path, imaging::formatForWrite(path, false), true);
        }
        return path;
    }
};

} // namespace

TEST_F(ControlFixture, ZoomFitAndStretchSizeThePage)
{
    show(squarePage());
    control.setZoom(50);
    control.Display();
    EXPECT_EQ(control.pageRect().size(), QSize(100, 50));
    // The two halves are chosen as a pair: rounding up would turn 62.5 into 63, and cutting off
    // would turn 37.5 into 37.
    control.setZoom(62.5);
    EXPECT_EQ(control.Zoom(), 62); // read back whole, halves to even
    control.setZoom(37.5);
    EXPECT_EQ(control.Zoom(), 38);
    // In a 400 x 300 view the 200 x 100 page could grow 2 times across and 3 times down; the
    // smaller factor wins, giving 400 x 200.
    control.setFitMode(imaging::FitMode::Window);
    control.Display();
    EXPECT_EQ(control.pageRect().size(), QSize(400, 200)); // keeps proportions
    control.setFitMode(imaging::FitMode::Stretch);
    control.Display();
    EXPECT_EQ(control.pageRect().size(), control.viewport()->size());
    // Refused values leave the state as it was.
    EXPECT_THROW(control.setZoom(0), Error);
    EXPECT_THROW(control.setFitMode(imaging::FitMode(7)), Error);
    EXPECT_THROW(control.setScaleMethod(9), Error);
    // Zoom still reads 38 from the 37.5 set earlier, so neither the fit modes nor the refused 0
    // replaced it.
    EXPECT_EQ(control.FitMode(), imaging::FitMode::Stretch);
    EXPECT_EQ(control.Zoom(), 38);
}

TEST_F(ControlFixture, ScrollingShowsOtherPartsAndStopsAtTheEdges)
{
    show(squarePage());
    control.setZoom(400); // 800 x 400 on a 400 x 300 view
    control.Display();
    control.setScrollX(-50);
    EXPECT_EQ(control.ScrollX(), 0);
    // The limit is page width minus viewport width. It is computed from the actual viewport, so
    // the check also holds if that is narrower than the control.
    control.setScrollX(100000);
    EXPECT_EQ(control.ScrollX(), 800 - control.viewport()->width());
    control.setScrollX(400);
    control.setScrollY(0);
    EXPECT_EQ(control.ScrollX(), 400);
    // Lets pending events, repaints among them, run before the screen is read.
    QCoreApplication::processEvents();
    // The square (image x 150..170, y 10..30) now lies at screen x 200..280, y 40..120.
    EXPECT_LT(qGray(screen().pixel(240, 80)), 50);
    // Both white probes sit just off the square: screen (150, 80) is image ((150 + 400) / 4, 80 /
    // 4) = (137.5, 20), left of it, and (240, 20) is image (160, 5), above it.
    EXPECT_GT(qGray(screen().pixel(150, 80)), 200);
    EXPECT_GT(qGray(screen().pixel(240, 20)), 200);
}

TEST_F(ControlFixture, AroundThePageTheViewIsItsBackgroundWhateverWasShownBefore)
{
    const QRgb background = control.viewport()->palette().color(QPalette::Dark).rgb();
    // Mismatches are counted and asserted once, so a failure prints one total and not a line per
    // pixel. An empty QRect contains no point, so passing QRect() checks the whole view.
    auto expectBackgroundOutside = [&](const QRect &page) {
        const QImage shot = screen();
        int wrong = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (!page.contains(x, y) && shot.pixel(x, y) != background)
                    ++wrong;
        EXPECT_EQ(wrong, 0) << "pixels outside the page that are not the background";
    };
    expectBackgroundOutside(QRect()); // nothing shown yet
    Image black = Image::create(400, 300, 1);
    pixSetAll(black.get());
    show(black);
    QCoreApplication::processEvents();
    EXPECT_LT(qGray(screen().pixel(390, 290)), 50);
    // A smaller page after a page that filled the view: none of it stays.
    Image small = Image::create(90, 70, 1);
    pixSetAll(small.get());
    show(small);
    QCoreApplication::processEvents();
    const QRect page = control.pageRect();
    ASSERT_EQ(page.size(), QSize(90, 70));
    expectBackgroundOutside(page);
    EXPECT_LT(qGray(screen().pixel(page.center())), 50);
    // Scrolled half out of view at a zoom, the page still covers its part.
    control.setZoom(600);
    control.Display();
    // At 600 the page is 540 x 420. In a 400 x 300 viewport scrolling ends at 140 and 120, so both
    // requests land on the limits.
    control.setScrollX(200);
    control.setScrollY(150);
    QCoreApplication::processEvents();
    const QRect seen = control.pageRect().intersected(control.viewport()->rect());
    expectBackgroundOutside(seen);
    // QRect::bottomRight() is the last pixel inside the rectangle, so this probe is still on the
    // page.
    EXPECT_LT(qGray(screen().pixel(seen.bottomRight())), 50);
}

TEST_F(ControlFixture, TransformsMoveThePixels)
{
    for (int depth : {1, 8, 32}) {
        show(squarePage(depth));
        // The same control serves all three depths, so each round sets mode and zoom again before
        // relying on screen positions.
        control.setFitMode(imaging::FitMode::Off);
        control.setZoom(100);
        control.Display();
        EXPECT_LT(greyAtImage(160, 20), 50) << depth;
        control.FlipHorizontal(); // square to x 30..50
        control.Display();
        EXPECT_LT(greyAtImage(40, 20), 50) << depth;
        EXPECT_GT(greyAtImage(160, 20), 200) << depth;
        control.FlipVertical(); // to y 70..90
        control.Display();
        EXPECT_LT(greyAtImage(40, 80), 50) << depth;
        control.Rotate(0, 90); // 100 x 200, clockwise
        // The size is read before Display(): a transform changes the picture at once, and
        // Display() is needed only for the screen.
        EXPECT_EQ(control.ImageWidth(), 100);
        EXPECT_EQ(control.ImageHeight(), 200);
        control.Display();
        // A clockwise quarter turn takes (x, y) to about (100 - y, x), so the square's centre at
        // (40, 80) moves to (20, 40).
        EXPECT_LT(greyAtImage(100 - 80, 40), 50) << depth;
        control.Invert();
        control.Display();
        EXPECT_GT(greyAtImage(100 - 80, 40), 200) << depth;
        EXPECT_LT(greyAtImage(5, 5), 50) << depth;
        EXPECT_THROW(control.Rotate(0, 45), Error);
    }
}

TEST_F(ControlFixture, SurfaceFillsAndTextChangeThePage)
{
    show(squarePage());
    DrawingSurface dc = control.DeviceContext();
    dc.BitBlt(10, 10, 30, 30, rop::Blackness);
    // Whitens only the top left quarter of the square, so (155, 15) turns white while (165, 25)
    // stays black.
    dc.BitBlt(150, 10, 10, 10, rop::Whiteness);
    // This area was white, so inverting it gives black.
    dc.BitBlt(60, 60, 10, 10, rop::DstInvert);
    control.setFitMode(imaging::FitMode::Off);
    control.setZoom(100);
    control.Display();
    EXPECT_LT(greyAtImage(20, 20), 50);
    EXPECT_GT(greyAtImage(155, 15), 200);
    EXPECT_LT(greyAtImage(165, 25), 50);
    EXPECT_LT(greyAtImage(65, 65), 50);
    QFont f("DejaVu Sans");
    f.setPixelSize(20);
    dc.SelectFont(f);
    EXPECT_GE(dc.TextHeight(), 20);
    l_int32 black0 = 0, black1 = 0;
    // Glyph shapes vary with the font, so only a growth in black pixels is checked. pixCountPixels
    // needs a 1 bpp picture, which squarePage() gives by default; with a null table leptonica
    // builds its own.
    pixCountPixels(control.ImageHandle()->get(), &black0, nullptr);
    dc.TextOut(80, 40, "Ab");
    pixCountPixels(control.ImageHandle()->get(), &black1, nullptr);
    EXPECT_GT(black1, black0 + 30);
}

TEST_F(ControlFixture, RubberBandReportsImagePixelsAtEveryZoom)
{
    show(squarePage());
    control.setRubberBand(true);
    QSignalSpy spy(&control, &ImagingControl::regionDone);
    for (double zoom : {100.0, 200.0, 50.0}) {
        control.setFitMode(imaging::FitMode::Off);
        control.setZoom(zoom);
        control.setScrollX(0);
        control.setScrollY(0);
        control.Display();
        const QRect r = control.pageRect();
        const double s = zoom / 100;
        // Drag from image (20,10) to (60,40), right to left to check the order.
        const QPoint a(r.x() + int(60 * s), r.y() + int(40 * s));
        // The drag starts at the bottom right and ends at the top left, yet the signal must report
        // left, top, right, bottom: 20, 10, 60, 40.
        const QPoint b(r.x() + int(20 * s), r.y() + int(10 * s));
        spy.clear();
        QTest::mousePress(control.viewport(), Qt::LeftButton, {}, a);
        QTest::mouseMove(control.viewport(), (a + b) / 2);
        QTest::mouseMove(control.viewport(), b);
        QTest::mouseRelease(control.viewport(), Qt::LeftButton, {}, b);
        ASSERT_EQ(spy.count(), 1) << zoom;
        const auto args = spy.takeFirst();
        // One screen pixel covers 1 / s image pixels, so int() cutting the mouse position can
        // shift the result that far: 2 pixels at zoom 50, half a pixel at 200.
        EXPECT_NEAR(args[0].toFloat(), 20, 1.0 / s + 0.01) << zoom;
        EXPECT_NEAR(args[1].toFloat(), 10, 1.0 / s + 0.01) << zoom;
        EXPECT_NEAR(args[2].toFloat(), 60, 1.0 / s + 0.01) << zoom;
        EXPECT_NEAR(args[3].toFloat(), 40, 1.0 / s + 0.01) << zoom;
    }
    // Not armed: a drag reports nothing but a click.
    control.setRubberBand(false);
    QSignalSpy clicks(&control, &ImagingControl::clicked);
    QTest::mousePress(control.viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(control.viewport(), QPoint(60, 60));
    QTest::mouseRelease(control.viewport(), Qt::LeftButton, {}, QPoint(60, 60));
    // takeFirst() emptied this spy in the last round, so 0 means the unarmed drag sent no region.
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(ControlFixture, EventsCarryButtonsShiftStateAndKeyCodes)
{
    show(squarePage());
    QSignalSpy mouse(&control, &ImagingControl::mouseEvent);
    QSignalSpy clicks(&control, &ImagingControl::clicked);
    QSignalSpy doubles(&control, &ImagingControl::doubleClicked);
    QSignalSpy keys(&control, &ImagingControl::keyDown);
    QTest::mouseClick(control.viewport(), Qt::RightButton, {}, QPoint(20, 20));
    QTest::mouseClick(control.viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(20, 20));
    QTest::mouseClick(control.viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseDClick(control.viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_GE(mouse.count(), 3);
    // Entry 0 is the right press and entry 1 the shifted left press, so a release must not add an
    // entry between them. The first argument is the button, 1 left and 2 right; the second is the
    // shift state.
    EXPECT_EQ(mouse[0][0].toInt(), 2);
    EXPECT_EQ(mouse[0][1].toInt(), 0);
    EXPECT_EQ(mouse[1][0].toInt(), 1);
    EXPECT_EQ(mouse[1][1].toInt(), 1);
    EXPECT_EQ(clicks.count(), 1); // right and shift clicks are not plain clicks
    EXPECT_EQ(doubles.count(), 1);

    // Expected codes are Windows virtual key codes, not Qt's key values. The shift state is 1 for
    // Shift and 2 for Control.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int code;
        int shift;
    } table[] = {
        {Qt::Key_PageUp, {}, 33, 0}, {Qt::Key_PageDown, {}, 34, 0}, {Qt::Key_Left, {}, 37, 0},
        {Qt::Key_Up, {}, 38, 0},     {Qt::Key_Right, {}, 39, 0},    {Qt::Key_Down, Qt::ShiftModifier, 40, 1},
        {Qt::Key_Escape, {}, 27, 0}, {Qt::Key_Insert, {}, 45, 0},   {Qt::Key_Delete, Qt::ControlModifier, 46, 2},
    };
    for (const auto &t : table) {
        keys.clear();
        QTest::keyClick(&control, t.key, t.mods);
        ASSERT_EQ(keys.count(), 1) << t.code;
        EXPECT_EQ(keys[0][0].toInt(), t.code);
        EXPECT_EQ(keys[0][1].toInt(), t.shift);
    }
}

TEST_F(ControlFixture, AspectRatioIsNeutralForEveryNewPictureAndZoom)
{
    Image fax = squarePage();
    fax.setResolution(204, 98);
    show(fax);
    EXPECT_EQ(control.AspectRatio(), 100);
    // 100 / (204 / 98) is about 48.04, read back as 48. The ratio acts on the width alone: 200 x
    // 0.48 = 96, while the height stays 100.
    control.setAspectRatio(control.AspectRatio() / (204.0 / 98.0));
    EXPECT_EQ(control.AspectRatio(), 48);
    control.setFitMode(imaging::FitMode::Off);
    control.Display();
    EXPECT_EQ(control.pageRect().size(), QSize(96, 100));
    // Setting a zoom resets the ratio, even to the zoom already in use, so a correction has to be
    // set after the zoom.
    control.setZoom(100);
    EXPECT_EQ(control.AspectRatio(), 100);
    control.setAspectRatio(48);
    // Inverting, flipping or reducing colours keeps the shape: a corrected
    // fax page must not spring back to its stretched look.
    control.Invert();
    control.FlipHorizontal();
    control.FlipVertical();
    control.ReduceColors(true, false, 2);
    control.Display();
    EXPECT_EQ(control.AspectRatio(), 48);
    EXPECT_EQ(control.pageRect().size(), QSize(96, 100));
    // Unlike the flips, a rotation drops the correction, even a half turn that keeps width and
    // height.
    control.Rotate(0, 180);
    EXPECT_EQ(control.AspectRatio(), 100);
}

TEST_F(ControlFixture, FilesLoadByPageAndFailuresAreReported)
{
    const std::string path = writeMultiPage("three.tif", 3);
    control.setImageFile(QString::fromStdString(path));
    EXPECT_EQ(control.ErrCode(), 0);
    EXPECT_EQ(control.PageCount(), 3);
    EXPECT_EQ(control.CurrentPage(), 0);
    EXPECT_EQ(control.ImageWidth(), 120);
    control.setCurrentPage(2);
    EXPECT_EQ(control.ImageWidth(), 140);
    try {
        // Page numbers are passed from zero, but the message counts from one, so 6 is reported as
        // page 7.
        control.setCurrentPage(6);
        // Reached only if nothing was thrown; FAIL() records the failure and returns from the
        // test, so the catch below does not see it.
        FAIL();
    } catch (const Error &e) {
        EXPECT_STREQ(e.what(), "page 7 does not exist: the file has 3 pages");
    }
    EXPECT_EQ(control.CurrentPage(), 2); // the shown page stays
    EXPECT_EQ(control.ImageWidth(), 140);
    EXPECT_NE(control.ErrCode(), 0);
    control.setCurrentPage(1); // a good load clears the failure
    EXPECT_EQ(control.ErrCode(), 0);
    EXPECT_EQ(control.ImageWidth(), 130);

    // A file that cannot load leaves the shown page as it was.
    EXPECT_THROW(control.setImageFile(QString::fromStdString(home.file("none.tif"))), Error);
    EXPECT_NE(control.ErrCode(), 0);
    EXPECT_EQ(control.ImageFile(), QString::fromStdString(path));
    EXPECT_EQ(control.PageCount(), 3);
    EXPECT_EQ(control.CurrentPage(), 1);
    EXPECT_EQ(control.ImageWidth(), 130);
    control.setImageFile("");
    EXPECT_EQ(control.ErrCode(), 0);
    EXPECT_EQ(control.PageCount(), 0);
}

TEST_F(ControlFixture, WriteFileFollowsExtensionSaveOptionsAndAppend)
{
    show(squarePage());
    const std::string tif = home.file("out.001");
    EXPECT_THROW(control.WriteFile(QString::fromStdString(tif)), Error); // no writer for .001
    EXPECT_NE(control.ErrCode(), 0);
    // The format now comes from this option while the file keeps its .001 name.
    control.setSaveOptions("EXTENSION = TIF");
    control.setSaveAppend(0);
    control.WriteFile(QString::fromStdString(tif));
    // Append off started the file with one page; append on adds the second, which readPage(1)
    // fetches below.
    control.setSaveAppend(1);
    control.WriteFile(QString::fromStdString(tif));
    EXPECT_EQ(control.ErrCode(), 0);
    auto doc = imaging::openDocument(tif);
    EXPECT_EQ(doc->format(), imaging::Format::Tiff);
    EXPECT_EQ(doc->pageCount(), 2);
    std::string why;
    EXPECT_TRUE(fixtures::samePixels(doc->readPage(1), squarePage(), &why)) << why;
}

TEST_F(ControlFixture, CopySelectionAndPasteGoThroughTheClipboard)
{
    show(squarePage());
    control.setSelLeft(140);
    control.setSelTop(5);
    control.setSelRight(180);
    control.setSelBottom(35);
    control.CopySelection();
    const QImage clip = QGuiApplication::clipboard()->image();
    // Right and bottom are exclusive: 180 - 140 = 40 and 35 - 5 = 30. Clip pixel (20, 15) is
    // therefore image (160, 20), the middle of the square.
    ASSERT_EQ(clip.size(), QSize(40, 30));
    EXPECT_LT(qGray(clip.pixel(20, 15)), 50);
    EXPECT_GT(qGray(clip.pixel(2, 2)), 200);

    ImagingControl magnifier;
    magnifier.Paste();
    EXPECT_EQ(magnifier.ImageWidth(), 40);
    EXPECT_EQ(magnifier.ImageHeight(), 30);

    QGuiApplication::clipboard()->setText("no image");
    EXPECT_THROW(magnifier.Paste(), Error);
    EXPECT_EQ(magnifier.ImageWidth(), 40); // unchanged after a failed paste
}

TEST_F(ControlFixture, ImageHandleCopiesOwnTheirPixels)
{
    show(squarePage());
    ImagingControl scratch;
    scratch.setImageHandle(control.ImageHandle());
    // Blackens all 20000 pixels of the control's page. If scratch shared them, its count would be
    // 20000 and not 20 x 20 = 400.
    control.DeviceContext().BitBlt(0, 0, 200, 100, rop::Blackness);
    l_int32 black = 0;
    pixCountPixels(scratch.ImageHandle()->get(), &black, nullptr);
    EXPECT_EQ(black, 400); // the snapshot still has only the square
    control.setImageHandle(scratch.ImageHandle());
    pixCountPixels(control.ImageHandle()->get(), &black, nullptr);
    EXPECT_EQ(black, 400);
    EXPECT_THROW(control.setImageHandle(nullptr), Error);
}

TEST_F(ControlFixture, PrintImageDrawsIntoTheDestinationRectangle)
{
    show(squarePage());
    QImage paper(400, 200, QImage::Format_RGB32);
    paper.fill(Qt::white);
    EXPECT_THROW(control.PrintImage(), Error); // no printer yet
    {
        QPainter p(&paper);
        control.setDestDeviceContext(&p);
        control.setDestLeft(0);
        control.setDestTop(0);
        control.setDestRight(400);
        control.setDestBottom(200);
        control.PrintImage();
        // The painter is local to this block, so the control's pointer to it is cleared before it
        // is destroyed.
        control.setDestDeviceContext(nullptr);
    }
    EXPECT_LT(qGray(paper.pixel(320, 40)), 80); // the square, doubled
    EXPECT_GT(qGray(paper.pixel(40, 40)), 200);

    // A bottom above the top, as the print run gives for non-square pixels:
    // the page still goes below the top edge, at that height.
    paper.fill(Qt::white);
    {
        QPainter p(&paper);
        control.setDestDeviceContext(&p);
        control.setDestLeft(0);
        control.setDestTop(0);
        control.setDestRight(200);
        // Height is the distance from top to bottom, 200, so the page prints at 1 time across and
        // 2 times down.
        control.setDestBottom(-200);
        control.PrintImage();
        control.setDestDeviceContext(nullptr);
    }
    EXPECT_LT(qGray(paper.pixel(160, 40)), 80); // square at x 150..170, y 20..60
    EXPECT_GT(qGray(paper.pixel(160, 80)), 200);
    EXPECT_GT(qGray(paper.pixel(300, 40)), 200); // nothing right of the rectangle

    const QString pdf = home.path() + "/page.pdf";
    {
        QPdfWriter writer(pdf);
        // Declared after the writer, so it is destroyed first and ends the drawing; the PDF is
        // complete before its size is read.
        QPainter p(&writer);
        control.setDestDeviceContext(&p);
        control.setDestLeft(100);
        control.setDestTop(100);
        control.setDestRight(2100);
        control.setDestBottom(1100);
        control.PrintImage();
        control.setDestDeviceContext(nullptr);
    }
    EXPECT_GT(QFileInfo(pdf).size(), 500);
}

TEST_F(ControlFixture, WritingTheShownPageAgainShowsTheFilesPage)
{
    const std::string path = writeMultiPage("two.tif", 2);
    control.setImageFile(QString::fromStdString(path));
    // A separate copy is needed, since ImageHandle() points at the control's own picture, which
    // the steps below change.
    const imaging::Image original = control.ImageHandle()->copy();
    // Each change to the picture is undone by showing the page again.
    for (int step = 0; step < 3; ++step) {
        if (step == 0)
            control.Invert();
        else if (step == 1)
            control.FlipHorizontal();
        else
            control.DeviceContext().BitBlt(0, 0, 20, 20, rop::Blackness);
        // Proves the step really altered the picture; without that, the match after reloading
        // would show nothing.
        EXPECT_FALSE(fixtures::samePixels(*control.ImageHandle(), original)) << step;
        // Page 0 is already current, yet it must be read again. Skipping the load because the
        // number is unchanged would leave the altered picture on show.
        control.setCurrentPage(0);
        std::string why;
        EXPECT_TRUE(fixtures::samePixels(*control.ImageHandle(), original, &why)) << step << ": " << why;
    }
}
