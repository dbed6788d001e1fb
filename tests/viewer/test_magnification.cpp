#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QScrollBar>

#include <leptonica/allheaders.h>

#include "fake_services.h"
#include "imaging/pageops.h"
#include "viewer/magnification.h"
#include "viewer/page_navigation.h"
#include "window_test.h"

using namespace viewer;

using shell::appState;

namespace {

struct Magnification : fixtures::WindowTest {
    fixtures::FakeServices app;
    // Bound to the counter inside app, so app has to stay declared above it: members are
    // initialised in the order of their declaration.
    int &cancels = app.cancels;

    void SetUp() override
    {
        WindowTest::SetUp();
        CreateImageWindow();
    }
    // The equal default resolutions give a page that needs no aspect correction. The fax tests
    // pass 204 by 98 instead, and the dither test asks for depth 8.
    QString tiff(const QString &name, int pages = 1, int xres = 300, int yres = 300, int depth = 1)
    {
        return writeTiff(inHome(name), pages, 120, 80, depth, xres, yres);
    }
    // The View menu's marks as it shows them when it drops down: one letter
    // per magnification entry, then Customize, Fit, Stretch, Zoom.
    QString marks()
    {
        // Without this update the actions could still hold the marks of an earlier state. It also
        // refreshes the Customize caption.
        w()->updateViewMenu();
        QString s;
        for (int i = 0; i < 6; ++i)
            s += w()->action(QString("magmenu(%1)").arg(i))->isChecked() ? 'x' : '.';
        s += ' ';
        for (const char *n : {"mnuCustomize", "mnuFit", "mnuStretch", "mnuZoomin"})
            s += w()->action(n)->isChecked() ? 'x' : '.';
        return s;
    }
    QString customizeCaption() { return w()->action("mnuCustomize")->text(); }
};

} // namespace

TEST_F(Magnification, EntryAndFitCommandsSetModesAndMarks)
{
    load(tiff("a.tif"));
    ASSERT_EQ(marks(), "..x... ....");

    chooseMagnification(w(), 3); // "150"
    EXPECT_EQ(appState().view.Magnification, 150);
    EXPECT_EQ(appState().settings.FitOption, imaging::FitMode::Off);
    EXPECT_EQ(view()->FitMode(), imaging::FitMode::Off);
    EXPECT_EQ(view()->zoomValue(), 150.0);
    EXPECT_EQ(w()->action("magmenu(3)")->isChecked(), true);
    EXPECT_EQ(marks(), "...x.. ....");
    EXPECT_EQ(customizeCaption(), "&Customize ");

    fitInWindow(w());
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(appState().settings.FitOption, imaging::FitMode::Window);
    EXPECT_EQ(view()->FitMode(), imaging::FitMode::Window);
    EXPECT_TRUE(w()->action("mnuFit")->isChecked());
    EXPECT_EQ(marks(), "...... .x..");

    stretchToWindow(w());
    EXPECT_EQ(view()->FitMode(), imaging::FitMode::Stretch);
    EXPECT_EQ(marks(), "...... ..x.");

    // A right-button mouse event fits the page; a left one without shift does nothing.
    chooseMagnification(w(), 0);
    viewMouseEvent(w(), mousebutton::Left, 0, 5, 5);
    EXPECT_EQ(view()->FitMode(), imaging::FitMode::Off);
    EXPECT_EQ(view()->zoomValue(), 25.0);
    viewMouseEvent(w(), mousebutton::Right, 0, 5, 5);
    EXPECT_EQ(view()->FitMode(), imaging::FitMode::Window);
    EXPECT_EQ(cancels, 2);
    EXPECT_EQ(marks(), "...... .x..");

    // The next file loaded keeps the chosen magnification.
    chooseMagnification(w(), 3);
    load(tiff("b.tif"));
    EXPECT_EQ(view()->FitMode(), imaging::FitMode::Off);
    EXPECT_EQ(view()->zoomValue(), 150.0);
}

// With fitting on (the option word "fit"), Fit in Window is marked from the
// start: in the empty first window as on the files it then shows.
TEST_F(Magnification, FitMarkFollowsFittingFromTheFirstWindow)
{
    appState().settings.FitOption = imaging::FitMode::Window;
    EXPECT_EQ(marks(), "...... .x..");
    load(tiff("a.tif"));
    EXPECT_EQ(view()->FitMode(), imaging::FitMode::Window);
    EXPECT_EQ(marks(), "...... .x..");
    appState().settings.FitOption = imaging::FitMode::Off;
    load(QString());
    EXPECT_EQ(marks(), "..x... ....");
}

// Fit Width: the page as wide as the view, scrolled down only; pages turned
// to and files loaded next keep it, a magnification or Fit in Window ends it.
TEST_F(Magnification, FitWidthFillsTheWidthThroughPageTurnsAndFiles)
{
    auto fitMarks = [&] {
        w()->updateViewMenu();
        return QString(w()->action("mnuFit")->isChecked() ? "fit" : "-") + " "
               + (w()->action("mnuFitWidth")->isChecked() ? "width" : "-");
    };
    load(writeTiff(inHome("tall.tif"), 3, 300, 2000));
    fitWidth(w());
    EXPECT_EQ(cancels, 1); // an annotation under way ends, as with Fit in Window
    EXPECT_EQ(appState().settings.FitOption, imaging::FitMode::Width);
    EXPECT_EQ(fitMarks(), "- width");
    auto expectWidthFitted = [&] {
        const QRect page = view()->pageRect();
        EXPECT_EQ(page.width(), view()->viewport()->width());
        EXPECT_NEAR(page.height(), double(view()->ImageHeight()) * page.width() / 300.0, 1.0);
        EXPECT_EQ(view()->horizontalScrollBar()->maximum(), 0);
        EXPECT_EQ(view()->verticalScrollBar()->maximum(), page.height() - view()->viewport()->height());
    };
    expectWidthFitted();

    view()->setScrollY(view()->verticalScrollBar()->maximum());
    pageCommand(viewer::activeWindow(), PageCommandKind::Next);
    EXPECT_EQ(view()->CurrentPage(), 1);
    EXPECT_EQ(view()->FitMode(), imaging::FitMode::Width);
    expectWidthFitted();

    load(writeTiff(inHome("wide.tif"), 1, 900, 300));
    EXPECT_EQ(view()->FitMode(), imaging::FitMode::Width);
    EXPECT_EQ(view()->pageRect().width(), view()->viewport()->width());
    EXPECT_EQ(fitMarks(), "- width");

    fitInWindow(w());
    EXPECT_EQ(fitMarks(), "fit -");
    fitWidth(w());
    chooseMagnification(w(), 2);
    EXPECT_EQ(view()->FitMode(), imaging::FitMode::Off);
    EXPECT_EQ(fitMarks(), "- -");
    EXPECT_GT(view()->horizontalScrollBar()->maximum(), 0); // 900 pixels at 100 %
}

// Fitted, the toolbar's zoom steps and Ctrl+plus/minus start from the size
// the page shows, so each step is seen; the magnifier, when shown, zooms
// instead and the view stays fitted.
TEST_F(Magnification, ZoomStepsLeaveFittingAtTheSizeShown)
{
    load(writeTiff(inHome("big.tif"), 1, 2400, 3000));
    for (auto mode : {imaging::FitMode::Window, imaging::FitMode::Width}) {
        SCOPED_TRACE(int(mode));
        mode == imaging::FitMode::Window ? fitInWindow(w()) : fitWidth(w());
        const double shown = view()->currentScale().sy * 100.0;
        ASSERT_LT(shown, 60);
        zoomByFactor(w(), 1.25);
        EXPECT_EQ(view()->FitMode(), imaging::FitMode::Off);
        EXPECT_EQ(appState().settings.FitOption, imaging::FitMode::Off);
        EXPECT_DOUBLE_EQ(view()->zoomValue(), std::nearbyint(shown) * 1.25);
        EXPECT_FALSE(w()->action("mnuFit")->isChecked());
        EXPECT_FALSE(w()->action("mnuFitWidth")->isChecked());
        EXPECT_EQ(appState().view.Magnification, 100);
    }
    // Ctrl + wheel alike.
    fitWidth(w());
    const double shown = view()->currentScale().sy * 100.0;
    viewWheelZoom(w(), 1, QPointF(10, 10));
    EXPECT_EQ(view()->FitMode(), imaging::FitMode::Off);
    EXPECT_DOUBLE_EQ(view()->zoomValue(), std::nearbyint(shown) * 1.25);

    fitInWindow(w());
    w()->magnifier()->setZoom(100);
    w()->magnifier()->show();
    zoomByFactor(w(), 0.8);
    EXPECT_EQ(w()->magnifier()->zoomValue(), 80.0);
    EXPECT_EQ(view()->FitMode(), imaging::FitMode::Window);
    w()->magnifier()->hide();

    // Ctrl+0: 100 %, not fitted, and the 100 % entry marked.
    actualSize(w());
    EXPECT_EQ(view()->FitMode(), imaging::FitMode::Off);
    EXPECT_EQ(view()->zoomValue(), 100.0);
    EXPECT_EQ(marks(), "..x... ....");
}

TEST_F(Magnification, CustomizeAnswers)
{
    const struct {
        const char *answer; // nullptr: Cancel
        bool changes;
        double zoom;
        int magnification;
        const char *customize;
    } cases[] = {
        {"62.5", true, 62.5, 62, "&Customize 62%"},
        {"37.5", true, 37.5, 38, "&Customize 38%"},
        {" 120 ", true, 120, 120, "&Customize 120%"},
        {"150", true, 150, 150, "&Customize "}, // in the list: that entry is marked instead
        {"abc", false, 0, 0, nullptr},
        {"0", false, 0, 0, nullptr},
        {"0.4", false, 0, 0, nullptr}, // stored whole it would be 0, "not set"
        {"0.5", false, 0, 0, nullptr}, // a half goes to the even neighbour, 0
        {"0.6", true, 0.6, 1, "&Customize 1%"},
        {"-50", false, 0, 0, nullptr},
        {"100000", false, 0, 0, nullptr},
        {"", false, 0, 0, nullptr},
        {nullptr, false, 0, 0, nullptr},
    };
    const QString file = tiff("a.tif");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer ? c.answer : "(cancel)");
        load(file);
        chooseMagnification(w(), 2);
        fitInWindow(w());
        dialogs.boxes.clear();
        c.answer ? dialogs.answerInput(c.answer) : dialogs.cancelInput();
        customize(w());
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].title, "Customize");
        EXPECT_EQ(dialogs.boxes[0].text, "Enter magnification.");
        EXPECT_EQ(dialogs.boxes[0].defaultText, "100");
        if (!c.changes) {
            EXPECT_EQ(view()->FitMode(), imaging::FitMode::Window);
            EXPECT_EQ(appState().settings.FitOption, imaging::FitMode::Window);
            EXPECT_EQ(appState().view.Magnification, 100);
            EXPECT_EQ(view()->zoomValue(), 100.0);
            continue;
        }
        EXPECT_TRUE(w()->action("mnuCustomize")->isChecked());
        EXPECT_FALSE(w()->action("mnuFit")->isChecked());
        EXPECT_EQ(view()->FitMode(), imaging::FitMode::Off);
        EXPECT_EQ(appState().settings.FitOption, imaging::FitMode::Off);
        EXPECT_EQ(view()->zoomValue(), c.zoom);
        EXPECT_EQ(appState().view.Magnification, c.magnification);
        marks();
        EXPECT_EQ(customizeCaption(), c.customize);
    }
}

TEST_F(Magnification, EntriesApplyTheValueTheyShowAfterTheListIsReadAgain)
{
    load(tiff("a.tif"));
    ASSERT_EQ(w()->action("magmenu(0)")->text(), "25%");
    // The Setup dialog reads the list again; this window keeps its entries.
    appState().settings.MagnificationList = {"50", "75", "", "", "", "", "", "", "", ""};
    // Index 0 is 50 in the new list but the entry still reads 25%, so a lookup by index in the
    // settings would give the wrong zoom here.
    chooseMagnification(w(), 0);
    EXPECT_EQ(appState().view.Magnification, 25);
    EXPECT_EQ(view()->zoomValue(), 25.0);
    EXPECT_EQ(marks(), "x..... ....");
    // In the replaced list this position is empty, yet the entry still works.
    chooseMagnification(w(), 4); // "200%"
    EXPECT_EQ(view()->zoomValue(), 200.0);
}

TEST_F(Magnification, ZoomStepsChangeOnlyTheZoomOfTheShownPage)
{
    load(tiff("a.tif"));
    // A mark that a fresh decode of the file would lose.
    view()->DeviceContext().BitBlt(0, 0, 4, 4, rop::Whiteness);
    // A step in multiplies by 1.25, so 100 becomes 125 and then 156.25.
    viewDoubleClicked(w());
    EXPECT_EQ(view()->zoomValue(), 125.0);
    viewDoubleClicked(w());
    EXPECT_EQ(view()->zoomValue(), 156.25);
    viewMouseEvent(w(), mousebutton::Left, shiftstate::Shift, 0, 0);
    EXPECT_DOUBLE_EQ(view()->zoomValue(), 156 * 0.8); // from the whole-number zoom
    // The zoom is now 124.8, which counts as 125, so this step lands on 100.
    zoomByFactor(w(), 0.8);
    EXPECT_DOUBLE_EQ(view()->zoomValue(), 125 * 0.8);
    EXPECT_EQ(appState().view.Magnification, 100);
    // The corner painted white above has to equal a fresh 1-bit image, which shows that no step
    // decoded the file again.
    auto shown = imaging::Image::create(4, 4, 1);
    std::string why;
    EXPECT_TRUE(fixtures::samePixels(imaging::crop(*view()->ImageHandle(), QRect(0, 0, 4, 4)), shown, &why)) << why;

    // Without a file nothing changes.
    dialogs.answer(platform::Button::No); // the mark is not kept
    // Leaving a changed page brings up a question, so its answer had to be queued before this
    // load.
    load(QString());
    view()->setZoom(100);
    viewDoubleClicked(w());
    zoomByFactor(w(), 1.25);
    EXPECT_EQ(view()->zoomValue(), 100.0);
}

TEST_F(Magnification, FaxPagesAreCorrectedOnceAndNeverCompounded)
{
    // With 204 by 98 the ratio is about 2.08, and 100 / 2.08 gives 48. The two pcx rows differ
    // from the first only in the file name, so that ending, in either case, switches the
    // correction off. In the last row the setting 1 does so.
    const struct {
        const char *name;
        int unsquash;
        int aspect; // after a magnification change
    } cases[] = {
        {"fax.tif", 0, 48}, // 100 / (204 / 98)
        {"fax.pcx", 0, 100},
        {"fax.PCX", 0, 100},
        {"fax2.tif", 1, 100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = tiff(c.name, 1, 204, 98);
        appState().view.UnsquashSetting = std::int16_t(c.unsquash);
        load(file);
        chooseMagnification(w(), 4);
        EXPECT_EQ(view()->AspectRatio(), c.aspect);
        // A second choice and the steps after it have to leave the ratio as it is: corrected
        // again, 48 would drop to about 23.
        chooseMagnification(w(), 2);
        viewDoubleClicked(w());
        zoomByFactor(w(), 0.8);
        ditherBlackWhite(w());
        EXPECT_EQ(view()->AspectRatio(), c.aspect);
        // Steps that leave the view's zoom as it was: a zoom the control
        // refuses, and the toolbar zooming the magnifier.
        view()->setZoom(6000);
        // 6000 * 1.25 would be 7500, which the control does not take. The zoom stays at 6000, and
        // a correction applied regardless would show in the ratio.
        viewDoubleClicked(w());
        viewDoubleClicked(w());
        EXPECT_EQ(view()->zoomValue(), 6000.0);
        EXPECT_EQ(view()->AspectRatio(), c.aspect);
        w()->magnifier()->setZoom(100);
        w()->magnifier()->show();
        zoomByFactor(w(), 1.25);
        zoomByFactor(w(), 1.25);
        EXPECT_EQ(view()->AspectRatio(), c.aspect);
        // Hidden again because a visible magnifier would take the toolbar steps of the next case
        // away from the view.
        w()->magnifier()->hide();
    }
    // Equal resolutions need no correction.
    appState().view.UnsquashSetting = 0;
    // The last case left the setting at 1, which alone gives 100. With 0 the result depends on the
    // resolutions.
    load(tiff("square.tif", 1, 200, 200));
    chooseMagnification(w(), 4);
    EXPECT_EQ(view()->AspectRatio(), 100);
}

TEST_F(Magnification, UnsquashAnswers)
{
    // Unlike in the Customize dialog, an empty text, a word or Cancel does not keep the old value
    // but stores 0. Numbers are stored whole, 2.5 as 2, and 7 is taken as it is.
    const struct {
        const char *answer;
        int setting;
    } cases[] = {{"1", 1}, {"", 0}, {nullptr, 0}, {"2.5", 2}, {"7", 7}, {"abc", 0}, {" 1", 1}};
    for (const auto &c : cases) {
        // 5 is not the expected result of any case, so a setting left unwritten would be noticed.
        // It also has to appear as the default text.
        appState().view.UnsquashSetting = 5;
        dialogs.boxes.clear();
        c.answer ? dialogs.answerInput(c.answer) : dialogs.cancelInput();
        chooseUnsquash();
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].title, "Unsquash Method");
        EXPECT_EQ(dialogs.boxes[0].text, "Enter Unsquash Code 0 or 1");
        EXPECT_EQ(dialogs.boxes[0].defaultText, "5");
        EXPECT_EQ(appState().view.UnsquashSetting, c.setting) << (c.answer ? c.answer : "(cancel)");
    }
}

TEST_F(Magnification, ZoomEntryTogglesTheToolAndHidesTheMagnifier)
{
    load(tiff("a.tif"));
    toggleZoomMenu(w());
    EXPECT_EQ(appState().view.MouseTool, shell::MouseTool::Zoom);
    EXPECT_TRUE(view()->RubberBand());
    EXPECT_EQ(view()->SelectMode(), viewer::SelectMode::Drag);
    EXPECT_TRUE(w()->action("mnuZoomin")->isChecked());
    toggleZoomMenu(w());
    EXPECT_EQ(appState().view.MouseTool, shell::MouseTool::Off);
    EXPECT_FALSE(view()->RubberBand());
    EXPECT_EQ(view()->SelectMode(), viewer::SelectMode::Off);
    EXPECT_FALSE(w()->action("mnuZoomin")->isChecked());

    w()->magnifier()->show();
    appState().view.MouseTool = shell::MouseTool::Zoom;
    EXPECT_EQ(marks().right(1), "x");
    toggleZoomMenu(w());
    EXPECT_FALSE(w()->isMagnifierVisible());
    EXPECT_EQ(appState().view.MouseTool, shell::MouseTool::Off);
    EXPECT_FALSE(view()->RubberBand());
    EXPECT_EQ(marks().right(1), ".");
}

TEST_F(Magnification, RefreshKeepsTheZoomAndHidesTheMagnifier)
{
    load(tiff("a.tif"));
    w()->magnifier()->show();
    refreshView(w());
    EXPECT_EQ(view()->zoomValue(), 100.0);
    EXPECT_FALSE(w()->isMagnifierVisible());

    // Without a file the zoom step does nothing, and neither does the way back.
    const imaging::Image pasted = view()->ImageHandle()->copy();
    load(QString());
    // The page copied beforehand goes back in as an image with no file behind it.
    view()->setImageHandle(&pasted);
    view()->setZoom(100);
    // Refreshed twice, so that a zoom step without its way back would add up and show.
    refreshView(w());
    refreshView(w());
    EXPECT_EQ(view()->zoomValue(), 100.0);

    // A plain click hides the magnifier too.
    w()->magnifier()->show();
    viewClicked(w());
    EXPECT_FALSE(w()->isMagnifierVisible());

    // A fax page keeps its correction through a refresh.
    load(tiff("fax.tif", 1, 204, 98));
    EXPECT_EQ(view()->AspectRatio(), 48);
    refreshView(w());
    EXPECT_EQ(view()->AspectRatio(), 48);
}

TEST_F(Magnification, MagnifierZoomsByItsOwnEventsAndTheToolbar)
{
    load(tiff("a.tif"));
    ImagingControl *m = w()->magnifier();
    m->setZoom(150);
    // The arguments after the window are button and shift state. With neither, the magnifier zooms
    // in by 1.25; the left button or shift zooms out by 0.8. The last call starts at 150.4,
    // counted as 150, and ends at 120.
    magnifierMouseEvent(w(), 0, 0, 0, 0);
    EXPECT_EQ(m->zoomValue(), 187.5);
    magnifierMouseEvent(w(), mousebutton::Left, 0, 0, 0); // from 188, the whole-number zoom
    EXPECT_DOUBLE_EQ(m->zoomValue(), 188 * 0.8);
    magnifierMouseEvent(w(), 0, shiftstate::Shift, 0, 0);
    EXPECT_DOUBLE_EQ(m->zoomValue(), 150 * 0.8);

    // The toolbar zooms the magnifier while it shows, and the view otherwise.
    m->setZoom(100);
    // Both controls stand at 100 here, so a step that reached the wrong one would show.
    m->show();
    zoomByFactor(w(), 1.25);
    EXPECT_EQ(m->zoomValue(), 125.0);
    EXPECT_EQ(view()->zoomValue(), 100.0);
    m->hide();
    zoomByFactor(w(), 1.25);
    EXPECT_EQ(m->zoomValue(), 125.0);
    EXPECT_EQ(view()->zoomValue(), 125.0);
}

TEST_F(Magnification, DitheredTurnsTheShownPageBlackAndWhite)
{
    load(tiff("grey.tif", 1, 300, 300, 8));
    ASSERT_EQ(view()->PaletteKind(), 2);
    chooseMagnification(w(), 4);
    // Differs from the chosen 200 percent, so the return to the magnification after dithering can
    // be seen.
    view()->setZoom(333);
    ditherBlackWhite(w());
    EXPECT_EQ(view()->ColorCount(), 2);
    EXPECT_EQ(view()->ImageHandle()->depth(), 1);
    EXPECT_EQ(view()->zoomValue(), 200.0); // back to the magnification
    // A true dither: black and white stay, mid-grey becomes a mix of both.
    imaging::Image bands = imaging::Image::create(96, 32, 8);
    // Three bands, each 32 pixels wide: black, mid-grey and white.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 96; ++x)
            pixSetPixel(bands.get(), x, y, x < 32 ? 0 : x < 64 ? 128 : 255);
    const QString bandsFile = inHome("bands.tif");
    imaging::writePage(bands, bandsFile.toStdString(), imaging::Format::Tiff, false);
    load(bandsFile);
    ditherBlackWhite(w());
    ASSERT_EQ(view()->ImageHandle()->depth(), 1);
    int black[3] = {0, 0, 0};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 96; ++x) {
            l_uint32 v = 0;
            pixGetPixel(view()->ImageHandle()->get(), x, y, &v);
            // A set pixel is black in a 1-bit Leptonica image, so adding the values counts black
            // pixels. The division picks the band: x = 40 falls in band 1.
            black[x / 32] += int(v);
        }
    EXPECT_EQ(black[0], 32 * 32);
    EXPECT_EQ(black[2], 0);
    // Of the band's 1024 pixels, more than 307 and fewer than 716 have to be black. A plain
    // threshold would give 0 or 1024.
    EXPECT_GT(black[1], 32 * 32 * 3 / 10);
    EXPECT_LT(black[1], 32 * 32 * 7 / 10);

    // The file itself is untouched: loading it again shows grey.
    load(home.path() + "/grey.tif");
    EXPECT_EQ(view()->PaletteKind(), 2);
}
