/*
 * Drives the mouse tools and view keys of the image window through the functions its events lead
 * to, with no real mouse or keyboard input. A tool is armed first, RegionDone then delivers the
 * dragged rectangle, and the outcome is read from the shared application state, the view, the
 * magnifier and the clipboard. Key tests call ViewKeyDown, whose effect depends on whether the
 * rubber band is on, how many pages the file has and whether a query list is being browsed. Fake
 * services count the calls that would leave the window, and scripted dialogs record boxes and
 * beeps.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>

#include <leptonica/allheaders.h>

#include "fake_services.h"
#include "imaging/pageops.h"
#include "markup/mouse_tools.h"
#include "viewer/page_navigation.h"
#include "viewer/transforms.h"
#include "viewer/view_settings.h"
#include "window_test.h"

using namespace markup;

using shell::appState;

namespace {

struct MouseTools : fixtures::WindowTest {
    fixtures::FakeServices app;
    // These are references into app, so app has to be declared before them: members are
    // initialised in the order of declaration.
    std::vector<std::array<float, 4>> &painted = app.painted;
    int &confirms = app.confirms, &cancels = app.cancels, &priors = app.priors, &nexts = app.nexts;

    void SetUp() override
    {
        WindowTest::SetUp();
        QGuiApplication::clipboard()->clear();
        viewer::CreateImageWindow();
    }
    QString tiff(const QString &name, int pages = 1, int width = 300, int height = 200)
    {
        return writeTiff(inHome(name), pages, width, height);
    }
    void armCopy() { armCopyTool(w()); }
    // Armed means both the tool in the application state and the rubber band on the view. The two
    // can differ: after a zoom rectangle the tool is still Zoom while the band is off.
    void expectArmed(shell::MouseTool tool)
    {
        EXPECT_EQ(appState().view.MouseTool, tool);
        EXPECT_TRUE(view()->RubberBand());
    }
};

} // namespace

TEST_F(MouseTools, CopyToolUsesARectangleWithOneSideOfTenOrMore)
{
    const QString file = tiff("a.tif");
    open(file);
    // One side of at least 10 is enough, whatever the other measures: 9 x 12 and 10 x 1 pass, 9 x
    // 9 does not. The last case has fractional corners and is 10 wide but only 0.5 high.
    const struct {
        float l, t, r, b;
        bool used;
    } cases[] = {
        {20, 30, 29, 39, false}, // 9 x 9
        {20, 30, 20, 30, false}, // a click
        {20, 30, 29, 42, true}, // 9 x 12
        {20, 30, 32, 39, true}, // 12 x 9
        {20, 30, 30, 31, true}, // 10 x 1
        {5.5f, 7.5f, 15.5f, 8.f, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.r - c.l << " x " << c.b - c.t);
        EXPECT_EQ(isUsableRegion(c.l, c.t, c.r, c.b), c.used);
        QGuiApplication::clipboard()->clear();
        armCopy();
        RegionDone(w(), c.l, c.t, c.r, c.b);
        // A rectangle that is too small neither copies nor disarms, so the user can drag again at
        // once. The empty image proves this only because the clipboard was cleared in the same
        // pass.
        if (!c.used) {
            expectArmed(shell::MouseTool::Copy);
            EXPECT_EQ(view()->SelectMode(), viewer::SelectMode::Drag);
            EXPECT_TRUE(QGuiApplication::clipboard()->image().isNull());
            continue;
        }
        EXPECT_EQ(appState().view.MouseTool, shell::MouseTool::Off);
        EXPECT_FALSE(view()->RubberBand());
        EXPECT_EQ(view()->SelectMode(), viewer::SelectMode::Off);
    }
    // The 9 x 12 region reached the clipboard with its pixels.
    armCopy();
    RegionDone(w(), 20, 30, 29, 42);
    const QImage copied = QGuiApplication::clipboard()->image();
    ASSERT_EQ(copied.size(), QSize(9, 12));
    // The expected pixels are decoded afresh from the file, so the check does not depend on what
    // the view holds.
    auto doc = imaging::openDocument(file.toStdString());
    std::string why;
    EXPECT_TRUE(
        fixtures::samePixels(imaging::fromQImage(copied), imaging::crop(doc->readPage(0), QRect(20, 30, 9, 12)), &why))
        << why;
    // Covers the refused rectangles as well: a drag that is too small is dropped without a box.
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(MouseTools, AFailedCopyReportsWithSelectSubAndStaysArmed)
{
    armCopy(); // no image shown
    // At 40 x 40 the region is well above the minimum, so the failure comes from the absent image
    // and not from the size.
    RegionDone(w(), 0, 0, 40, 40);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_TRUE(dialogs.boxes[0].text.endsWith(" (Select Sub)")) << dialogs.boxes[0].text.toStdString();
    // Longer than the suffix alone, so a reason must stand in front of it.
    EXPECT_GT(dialogs.boxes[0].text.size(), QString(" (Select Sub)").size());
    EXPECT_EQ(dialogs.boxes[0].icon, platform::Icon::Exclamation);
    expectArmed(shell::MouseTool::Copy);
}

TEST_F(MouseTools, PaintModeTakesTheRectangleBeforeAnyTool)
{
    open(tiff("a.tif"));
    for (const char *entry : {"mnuAnnotate", "mnuBlackFill", "mnuWhiteFill", "mnuHighlight"}) {
        SCOPED_TRACE(entry);
        painted.clear();
        w()->action(entry)->setChecked(true);
        // The Zoom tool is armed by hand beside the checked paint entry, so both could claim the
        // rectangle. The magnifier staying hidden shows that the paint mode won, and the tool is
        // still armed afterwards.
        appState().view.MouseTool = shell::MouseTool::Zoom;
        view()->setRubberBand(true);
        view()->setSelectMode(viewer::SelectMode::Drag);
        RegionDone(w(), 1, 2, 5, 6); // small: the paint mode applies its own minimum
        ASSERT_EQ(painted.size(), 1u);
        EXPECT_EQ(painted[0], (std::array<float, 4>{1, 2, 5, 6}));
        EXPECT_FALSE(w()->isMagnifierVisible());
        expectArmed(shell::MouseTool::Zoom);
        // Unchecked again so that the next pass has its own entry as the only paint mode this loop
        // has set.
        w()->action(entry)->setChecked(false);
    }
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(MouseTools, MagnifierZoomCases)
{
    // Fit modes 0 and 2 give 1.5 times the magnification: 200 becomes 300. Modes 1 and 3 ignore
    // the magnification and give 1440 / twips / resolution * 100 * 1.25 * zoom factor: 1440 / 15 /
    // 300 * 125 = 40, and 80 with a factor of 2. Resolutions 0 and 1 are not used as divisors;
    // both end at 187.5, where dividing by 1 would give 12000.
    const struct {
        int magnification;
        float zoomFactor;
        int fitMode;
        int resolutionX;
        double twipsPerPixel;
        double zoom;
    } cases[] = {
        {100, 1, 0, 300, 15, 150}, {200, 1, 2, 300, 15, 300},
        {100, 1, 1, 300, 15, 40},  {100, 1, 1, 0, 15, 187.5},
        {100, 1, 1, 1, 15, 187.5}, {100, 2, 1, 300, 15, 80},
        {100, 1, 1, 96, 15, 125},  {50, 1, 1, 204, 12, 1440.0 / 12 / 204 * 100 * 1.25},
        {100, 1, 3, 300, 15, 40}, // fitted to the width as to the window
    };
    for (const auto &c : cases) {
        appState().view.Magnification = std::int16_t(c.magnification);
        appState().view.ZoomFactor = c.zoomFactor;
        EXPECT_DOUBLE_EQ(magnifierZoom(imaging::FitMode(c.fitMode), c.resolutionX, c.twipsPerPixel), c.zoom)
            << c.magnification << " " << c.fitMode << " " << c.resolutionX;
    }
}

TEST_F(MouseTools, ZoomRectangleShowsTheRegionInTheMagnifier)
{
    const QString file = tiff("a.tif", 2);
    open(file);
    // Page indexes start at 0, so this is the second page. Neither it nor the 125 percent zoom is
    // what a freshly opened file shows, so a view that was reloaded on the way would be noticed.
    view()->setCurrentPage(1);
    viewer::ZoomStep(view(), 1.25);
    toggleZoomBoxTool(w());
    expectArmed(shell::MouseTool::Zoom);
    EXPECT_EQ(view()->SelectMode(), viewer::SelectMode::Drag);

    // The corners are image pixels, unaffected by the view's zoom: 10..60 by 20..50 gives the 50 x
    // 30 crop expected below.
    RegionDone(w(), 10, 20, 60, 50);
    ImagingControl *m = w()->magnifier();
    ASSERT_TRUE(w()->isMagnifierVisible());
    EXPECT_TRUE(dialogs.boxes.empty());
    auto doc = imaging::openDocument(file.toStdString());
    std::string why;
    ASSERT_TRUE(m->ImageHandle());
    EXPECT_TRUE(fixtures::samePixels(*m->ImageHandle(), imaging::crop(doc->readPage(1), QRect(10, 20, 50, 30)), &why))
        << why;
    // The magnification of 100 times 1.5, not the 125 percent of the view.
    EXPECT_EQ(m->zoomValue(), 150.0);
    // 400 twips are about 27 pixels at 15 twips per pixel.
    EXPECT_EQ(m->width(), view()->width() - 27);
    EXPECT_EQ(m->height(), view()->height() - 27);
    // The view shows the same page at the same zoom; no further drag until armed again.
    EXPECT_EQ(view()->ImageFile(), file);
    EXPECT_EQ(view()->CurrentPage(), 1);
    EXPECT_EQ(view()->zoomValue(), 125.0);
    // Unlike the copy tool, which goes back to Off after use, Zoom stays set while the magnifier
    // is open. The next toggle relies on that to close it.
    EXPECT_EQ(appState().view.MouseTool, shell::MouseTool::Zoom);
    EXPECT_FALSE(view()->RubberBand());
    EXPECT_EQ(view()->SelectMode(), viewer::SelectMode::Off);
    w()->updateViewMenu();
    EXPECT_TRUE(w()->action("mnuZoomin")->isChecked());

    // The toolbar's Zoom In now hides the magnifier and clears the tool.
    toggleZoomBoxTool(w());
    EXPECT_FALSE(w()->isMagnifierVisible());
    EXPECT_EQ(appState().view.MouseTool, shell::MouseTool::Off);
}

TEST_F(MouseTools, ZoomRectangleLeavesTheViewAndTheClipboardAsTheyWere)
{
    // A rotated fax page, scrolled, with a mark that a fresh decode would lose.
    open(writeTiff(inHome("fax.tif"), 1, 1728, 1100, 1, 204, 98));
    viewer::rotateImage(w(), 180);
    // Painted into the pixels in memory only. Together with the rotation it makes the shown image
    // differ from the file, so reading the page again would break the comparison with the copy
    // taken below.
    view()->DeviceContext().BitBlt(0, 0, 40, 40, rop::Blackness);
    view()->setScrollX(100);
    view()->setScrollY(50);
    // Equals 98 / 204 as a whole percentage. It is asserted before the zoom so that the later
    // check compares against a ratio already corrected.
    ASSERT_EQ(view()->AspectRatio(), 48);
    const imaging::Image before = view()->ImageHandle()->copy();
    // A text that must survive: if the region travelled to the magnifier by way of the clipboard,
    // it would be replaced.
    QGuiApplication::clipboard()->setText("the user's text");

    toggleZoomBoxTool(w());
    // The left edge of 10.5 is cut down to 10, and the crop is the full 50 pixels wide up to 60.
    RegionDone(w(), 10.5f, 20, 60, 50);
    ASSERT_TRUE(w()->isMagnifierVisible());
    EXPECT_TRUE(dialogs.boxes.empty());
    std::string why;
    EXPECT_TRUE(
        fixtures::samePixels(*w()->magnifier()->ImageHandle(), imaging::crop(before, QRect(10, 20, 50, 30)), &why))
        << why;
    EXPECT_TRUE(fixtures::samePixels(*view()->ImageHandle(), before, &why)) << why;
    EXPECT_EQ(view()->AspectRatio(), 48);
    EXPECT_EQ(view()->ScrollX(), 100);
    EXPECT_EQ(view()->ScrollY(), 50);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "the user's text");

    // A pasted picture without a file stays in the view too.
    w()->magnifier()->hide();
    // With no file name there is nothing to load the page from again, so the pixels in the view
    // are the only copy it has.
    view()->setImageFile(QString());
    view()->setImageHandle(&before);
    toggleZoomBoxTool(w());
    RegionDone(w(), 0, 0, 30, 30);
    EXPECT_TRUE(w()->isMagnifierVisible());
    ASSERT_TRUE(view()->ImageHandle());
    EXPECT_TRUE(fixtures::samePixels(*view()->ImageHandle(), before, &why)) << why;
}

TEST_F(MouseTools, ZoomBoxToolButton)
{
    open(tiff("a.tif"));
    toggleZoomBoxTool(w());
    expectArmed(shell::MouseTool::Zoom);
    toggleZoomBoxTool(w()); // armed: off again
    EXPECT_EQ(appState().view.MouseTool, shell::MouseTool::Off);
    EXPECT_FALSE(view()->RubberBand());
    EXPECT_EQ(view()->SelectMode(), viewer::SelectMode::Off);

    // Pictures of kind 1 (always fitted) get no zoom box.
    open(QString::fromStdString(fixtures::sample("drawing.wmf")));
    ASSERT_EQ(view()->ImageKind(), imaging::ImageKind::Vector);
    // The tool was switched off before the drawing was opened, so Off here means that the toggle
    // refused to arm.
    toggleZoomBoxTool(w());
    EXPECT_EQ(appState().view.MouseTool, shell::MouseTool::Off);
    EXPECT_FALSE(view()->RubberBand());
}

TEST_F(MouseTools, ArmedViewTakesOnlyTheAnnotationKeys)
{
    const QString file = tiff("big.tif", 3, 2000, 1500);
    open(file);
    // The middle one of three pages, so either page key would have somewhere to go. The image is
    // also large enough to scroll, as the next test shows with the same size.
    view()->setCurrentPage(1);
    // Only the rubber band is set and no tool is chosen: the band alone decides that the view
    // counts as armed.
    view()->setRubberBand(true);
    for (int key : {vk::Left, vk::Right, vk::Up, vk::Down, vk::PageUp, vk::PageDown})
        ViewKeyDown(w(), key, 0);
    EXPECT_EQ(view()->ScrollX(), 0);
    EXPECT_EQ(view()->ScrollY(), 0);
    EXPECT_EQ(view()->CurrentPage(), 1);
    ViewKeyDown(w(), vk::Insert, 0);
    EXPECT_EQ(confirms, 1);
    ViewKeyDown(w(), vk::Delete, 0);
    // Shift+Escape cancels just as Delete does, which brings the count to 2.
    ViewKeyDown(w(), vk::Escape, shiftstate::Shift);
    EXPECT_EQ(cancels, 2);
    EXPECT_EQ(priors + nexts, 0);
}

TEST_F(MouseTools, ArrowKeysScrollInStepsOf50)
{
    open(tiff("big.tif", 1, 2000, 1500));
    ASSERT_EQ(view()->FitMode(), imaging::FitMode::Off);
    // Each row starts where the one before ended and gives the position after its key. Left and Up
    // at 0 stay at 0 and do not go negative.
    const struct {
        int key, x, y;
    } steps[] = {{vk::Left, 0, 0},     {vk::Up, 0, 0},      {vk::Right, 50, 0},  {vk::Right, 100, 0},
                 {vk::Left, 50, 0},    {vk::Down, 50, 50},  {vk::Down, 50, 100}, {vk::Up, 50, 50},
                 {vk::Insert, 50, 50}, {vk::Delete, 50, 50}};
    for (const auto &s : steps) {
        ViewKeyDown(w(), s.key, 0);
        EXPECT_EQ(view()->ScrollX(), s.x) << s.key;
        EXPECT_EQ(view()->ScrollY(), s.y) << s.key;
    }
    EXPECT_EQ(confirms + cancels, 0); // Insert and Delete act only while armed
}

TEST_F(MouseTools, PageKeysStepPagesFilesAndQueryEntries)
{
    const QString file = tiff("three.tif", 3);
    open(file);
    // CurrentPage counts from 0 and the caption from 1. Within a file of several pages the keys
    // stop at both ends: the third PageDown below stays on index 2, and the neighbouring files are
    // not asked for.
    ViewKeyDown(w(), vk::PageUp, 0);
    EXPECT_EQ(view()->CurrentPage(), 0);
    EXPECT_EQ(w()->caption(), file + " Page 1 of 3");
    ViewKeyDown(w(), vk::PageDown, 0);
    ViewKeyDown(w(), vk::PageDown, 0);
    ViewKeyDown(w(), vk::PageDown, 0);
    EXPECT_EQ(view()->CurrentPage(), 2);
    EXPECT_EQ(w()->caption(), file + " Page 3 of 3");
    ViewKeyDown(w(), vk::PageUp, 0);
    EXPECT_EQ(w()->caption(), file + " Page 2 of 3");
    EXPECT_EQ(priors + nexts, 0);

    // A one-page file: the neighbouring files of the directory, unless NoOpen.
    open(tiff("one.tif"));
    ViewKeyDown(w(), vk::PageDown, 0);
    ViewKeyDown(w(), vk::PageUp, 0);
    ViewKeyDown(w(), vk::PageDown, 0);
    EXPECT_EQ(nexts, 2);
    EXPECT_EQ(priors, 1);
    appState().settings.NoOpen = true;
    ViewKeyDown(w(), vk::PageDown, 0);
    ViewKeyDown(w(), vk::PageUp, 0);
    EXPECT_EQ(nexts, 2);
    EXPECT_EQ(priors, 1);

    // Query browsing: the last entry stays, with its number twice.
    auto &s = appState();
    // QueryImageLast is the index of the last entry, not the number of entries: 2 for three files.
    // NoOpen is still set from above, so stepping through the query list does not depend on it.
    s.query.QueryImageList = {tiff("q1.tif"), tiff("q2.tif"), tiff("q3.tif")};
    s.query.QueryImageLast = 2;
    s.query.QueryImageIndex = 1;
    s.query.QueryBrowsing = true;
    ViewKeyDown(w(), vk::PageDown, 0);
    EXPECT_EQ(w()->caption(), s.query.QueryImageList[2] + "   (3 of 3)");
    // Already at the last entry: the key beeps and the caption keeps its number.
    ViewKeyDown(w(), vk::PageDown, 0);
    EXPECT_EQ(dialogs.beeps, 1);
    EXPECT_EQ(w()->caption(), s.query.QueryImageList[2] + "   (3 of 3)");
    ViewKeyDown(w(), vk::PageUp, 0);
    EXPECT_EQ(w()->caption(), s.query.QueryImageList[1] + "   (2 of 3)");
}

TEST_F(MouseTools, HomeAndEndGoToTheFirstAndLastPageOrQueryEntry)
{
    const QString file = tiff("four.tif", 4);
    open(file);
    const struct {
        int key;
        int page;
        const char *caption;
    } keys[] = {
        {vk::End, 3, " Page 4 of 4"},
        {vk::End, 3, " Page 4 of 4"},
        {vk::Home, 0, " Page 1 of 4"},
        {vk::Home, 0, " Page 1 of 4"},
    };
    for (const auto &k : keys) {
        SCOPED_TRACE(k.key);
        ViewKeyDown(w(), k.key, 0);
        EXPECT_EQ(view()->CurrentPage(), k.page);
        EXPECT_EQ(w()->caption(), file + k.caption);
    }
    // An armed tool takes only its own keys.
    armCopyTool(w());
    ViewKeyDown(w(), vk::End, 0);
    EXPECT_EQ(view()->CurrentPage(), 0);
    // Without disarming, the keys below would be ignored and the checks on the one-page file would
    // pass without testing anything.
    ClearMouseTool();

    // A one-page file is neither reloaded (its unwritten paint stays) nor left.
    open(tiff("one.tif"));
    view()->DeviceContext().BitBlt(0, 0, 10, 10, rop::Blackness);
    for (int key : {vk::Home, vk::End})
        ViewKeyDown(w(), key, 0);
    EXPECT_EQ(priors + nexts, 0);
    // Starts at 0 so that a failed read cannot pass for the mark. The point (5, 5) lies inside the
    // 10 x 10 square painted above, and black is 1 in a one-bit image.
    l_uint32 painted = 0;
    pixGetPixel(view()->ImageHandle()->get(), 5, 5, &painted);
    EXPECT_EQ(painted, 1u);

    auto &s = appState();
    s.query.QueryImageList = {tiff("q1.tif"), tiff("q2.tif"), tiff("q3.tif")};
    s.query.QueryImageLast = 2;
    s.query.QueryImageIndex = 1;
    s.query.QueryBrowsing = true;
    // The answer has to be queued before the key, because leaving a page with unwritten paint asks
    // about it.
    dialogs.answer(platform::Button::No); // the paint above is let go
    ViewKeyDown(w(), vk::End, 0);
    EXPECT_EQ(w()->caption(), s.query.QueryImageList[2] + "   (3 of 3)");
    ViewKeyDown(w(), vk::Home, 0);
    EXPECT_EQ(w()->caption(), s.query.QueryImageList[0] + "   (1 of 3)");
    EXPECT_EQ(dialogs.beeps, 0);
}

TEST_F(MouseTools, PageDownOnAFaxFileCorrectsTheAspectOnce)
{
    const QString path = home.path() + "/fax.tif";
    // The calls share one path and build up a single file, so PageDown moves between pages of the
    // same fax.
    for (int i = 0; i < 3; ++i)
        imaging::writePage(fixtures::textPage(1728, 1100, 1, 204, 98), path.toStdString(), imaging::Format::Tiff, true);
    open(path);
    for (int i = 0; i < 2; ++i) {
        ViewKeyDown(w(), vk::PageDown, 0);
        // The ratio must be the same after each turn; a correction carried over from one page to
        // the next would change it.
        EXPECT_EQ(view()->AspectRatio(), 48) << i;
    }
    ViewKeyDown(w(), vk::PageUp, 0);
    EXPECT_EQ(view()->AspectRatio(), 48);
}

// The wheel past the end of a page turns to the next one; on a file written
// over meanwhile that has no next page any more, the page, its status and
// caption follow the file first, and the box says why it did not turn.
TEST_F(MouseTools, WheelPastTheEndOfAChangedFileShowsItAsItIsBeforeTheBox)
{
    const QString file = tiff("doc.tif", 3);
    open(file);
    viewer::pageCommand(w(), viewer::PageCommandKind::Next);
    ASSERT_EQ(w()->caption(), file + " Page 2 of 3");
    // The pages of these files grow by one row each, so the second page is 251 high here against
    // 201 in the old file. That makes the height tell which content is shown.
    const QString now = tiff("now.tif", 2, 300, 250);
    fixtures::writeFile(file, fixtures::readFile(now));
    std::vector<std::string> captions; // behind each box
    // Runs while a box is open, so it records the caption the user sees behind the box and not the
    // one left after it closes. This is what proves the order of the steps.
    dialogs.whileOpen = [&](const platform::ScriptedDialogs::Box &) {
        captions.push_back(w()->caption().toStdString());
    };

    ViewWheelPastEnd(w(), +1);
    EXPECT_EQ(view()->ImageHeight(), 251);
    EXPECT_EQ(w()->caption(), file + " Page 2 of 2");
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0],
              file + " has changed since it was opened: it now has 2 pages, so page 3 cannot be shown.");
    // A single entry: one box was opened, and the caption had already changed from 3 pages to 2 by
    // then.
    EXPECT_EQ(captions, std::vector<std::string>{(file + " Page 2 of 2").toStdString()});
}
