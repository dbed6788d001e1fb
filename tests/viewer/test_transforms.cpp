/*
 * Runs the picture operations of the viewer on a real image window and checks the result. A test
 * writes a generated page to a TIFF, loads it, calls the operation on the current window and
 * compares the pixels the view then holds with what Leptonica makes of the same page. The view's
 * zoom, resolution and the window's memo are checked along with the pixels, because an operation
 * may change them too. The last test reads the text of the properties box instead.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <leptonica/allheaders.h>

#include "viewer/transforms.h"
#include "viewer/view_settings.h"
#include "window_test.h"

using namespace viewer;

using shell::appState;

namespace {

struct Transforms : fixtures::WindowTest {
    void SetUp() override
    {
        WindowTest::SetUp();
        CreateImageWindow();
    }
    // Every page is appended, the first one too, so a test needs a fresh name for each file: a
    // second call with the same name would add pages to it.
    QString write(const QString &name, const imaging::Image &page, int pages = 1)
    {
        QString path = inHome(name);
        for (int i = 0; i < pages; ++i)
            imaging::writePage(page, path.toStdString(), imaging::Format::Tiff, true);
        return path;
    }
    // Needs a loaded image, as the handle is not checked for null.
    const imaging::Image &shown() { return *view()->ImageHandle(); }
};

imaging::Image lept(PIX *p)
{
    return imaging::Image(p);
}

} // namespace

TEST_F(Transforms, RotationsAndFlipsChangeThePixelsAndKeepTheMemo)
{
    // Not symmetric in any direction, so each operation shows.
    for (int depth : {1, 8, 32}) {
        SCOPED_TRACE(depth);
        const imaging::Image page = fixtures::textPage(70, 40, depth);
        const QString file = write(QString("t%1.tif").arg(depth), page, 3);
        const struct {
            const char *name;
            std::function<void()> op;
            // Made from the page in memory, not from what the view shows. The nullptr passed to
            // the flips asks Leptonica for a new picture, so the page itself stays unchanged for
            // the cases after it.
            imaging::Image expected;
        } cases[] = {
            {"180", [&] { rotateImage(w(), 180); }, lept(pixRotateOrth(page.get(), 2))},
            {"flip horizontal", [&] { flipImageHorizontal(w()); }, lept(pixFlipLR(nullptr, page.get()))},
            {"flip vertical", [&] { flipImageVertical(w()); }, lept(pixFlipTB(nullptr, page.get()))},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            // Loaded again for each case, or a flip would start from the picture the case before
            // it left.
            load(file);
            // Pages count from 0, so this is the last of the three. All three hold the same
            // picture; only the memo, which ends in "page2", tells which one was turned.
            view()->setCurrentPage(2);
            c.op();
            std::string why;
            EXPECT_TRUE(fixtures::samePixels(shown(), c.expected, &why)) << why;
            EXPECT_EQ(w()->OriginMemo(), file + "page2");
        }
        // 90 and 270 turn opposite ways: together they give the page back.
        load(file);
        rotateImage(w(), 90);
        EXPECT_EQ(shown().width(), 40);
        const imaging::Image clockwise = lept(pixRotateOrth(page.get(), 1));
        const imaging::Image counter = lept(pixRotateOrth(page.get(), 3));
        // Either direction passes here; the 270 below must then undo it.
        EXPECT_TRUE(fixtures::samePixels(shown(), clockwise) || fixtures::samePixels(shown(), counter));
        rotateImage(w(), 270);
        std::string why;
        EXPECT_TRUE(fixtures::samePixels(shown(), page, &why)) << why;
        EXPECT_EQ(w()->OriginMemo(), file + "page0");
    }
}

TEST_F(Transforms, RotationAppliesZoomAndAspectCorrection)
{
    const QString fax = write("fax.tif", fixtures::textPage(90, 50, 1, 204, 98));
    load(fax);
    // Differs from the 222 set next, so the 150 expected after the turn can only come from this
    // setting.
    appState().view.Magnification = 150;
    view()->setZoom(222);
    rotateImage(w(), 90);
    EXPECT_EQ(view()->zoomValue(), 150.0);
    EXPECT_EQ(view()->ScaleMethod(), appState().settings.ScaleMethod);
    // Turned by 90 degrees the page is 98 x 204 dots per inch: corrected the other way.
    EXPECT_EQ(view()->ResolutionX(), 98);
    // 204 / 98 is 2.0816, which gives 208 as a whole percentage.
    EXPECT_EQ(view()->AspectRatio(), 208);

    // Without a file the memo stays as it was.
    view()->setImageFile(QString());
    w()->setOriginMemo("kept");
    flipImageHorizontal(w());
    EXPECT_EQ(w()->OriginMemo(), "kept");
}

TEST_F(Transforms, InvertTwiceGivesTheFirstPictureWithoutOtherChanges)
{
    const imaging::Image page = fixtures::textPage(50, 30, 1);
    load(write("i.tif", page));
    // From 100 the step gives 125, which both inversions must leave alone.
    ZoomStep(view(), 1.25);
    invertImage(w());
    std::string why;
    EXPECT_TRUE(fixtures::samePixels(shown(), lept(pixInvert(nullptr, page.get())), &why)) << why;
    invertImage(w());
    EXPECT_TRUE(fixtures::samePixels(shown(), page, &why)) << why;
    EXPECT_EQ(view()->zoomValue(), 125.0);
    // Unlike a rotation or a flip, inverting writes no memo.
    EXPECT_EQ(w()->OriginMemo(), "");
}

TEST_F(Transforms, InfoShowsEightLinesExactly)
{
    load(write("fax.tif", fixtures::textPage(1728, 1100, 1, 204, 98)));
    appState().settings.ScaleMethod = 3;
    appState().view.UnsquashSetting = 0;
    showImageInfo(w());
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    const auto &box = dialogs.boxes[0];
    EXPECT_EQ(box.text, "Image Height =  1100\r\n"
                        "Image Width =  1728\r\n"
                        "Horizontal Resolution =  204\r\n"
                        "Vertical Resolution =  98\r\n"
                        "Colors =  2\r\n"
                        "Palette =  1\r\n"
                        "Scale Method =  3\r\n"
                        "Unsquash Setting =  0\r\n");
    EXPECT_EQ(box.icon, platform::Icon::None);
    EXPECT_EQ(box.buttons, platform::Buttons::Ok);
    EXPECT_EQ(box.title, platform::kProgramTitle);

    // Without an image its properties cannot be read: their lines are left out.
    load(QString());
    appState().view.UnsquashSetting = -1;
    // A number that is not negative has a blank in the place of the sign, so 0 above stands after
    // two spaces and -1 here after one.
    EXPECT_EQ(imageInfoText(w()), "Scale Method =  3\r\nUnsquash Setting = -1\r\n");
}
