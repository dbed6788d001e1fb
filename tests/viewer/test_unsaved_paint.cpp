/*
 * Checks the question asked before paint that no file holds is lost. Each test opens real TIFF
 * files in an image window, blackens a corner of the page through the device context, and then
 * tries to leave the page, close the window or exit. The answers are queued in the fake dialogs
 * before the action that asks, and the boxes shown are recorded for checking. What became of the
 * page is read from its height and from the pixels of the corner. A fake Save As counts its calls
 * and either writes the page or acts as cancelled.
 */
#include <gtest/gtest.h>

#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <functional>

#include "fake_services.h"
#include "imaging/pageops.h"
#include "shell/settings.h"
#include "viewer/page_navigation.h"
#include "viewer/unsaved_paint.h"
#include "window_test.h"

using namespace viewer;

using platform::Button;
using shell::appState;

namespace {

// A black square in the corner: paint that no file holds.
const QRect kMark(0, 0, 8, 8);

// Runs the viewer's commands on a real window with faked dialogs and services. Clearing saveWrites
// makes the fake Save As act as cancelled; saves counts every call, cancelled ones too.
struct UnsavedPaint : fixtures::WindowTest {
    QString three, one, other;
    fixtures::FakeServices app;
    int saves = 0;
    bool saveWrites = true;

    void SetUp() override
    {
        WindowTest::SetUp();
        // The heights tell the pages apart: 60, 61 and 62 in three.tif, 70 in one.tif and 80 in
        // other.tif.
        three = writeTiff(inHome("three.tif"), 3);
        one = writeTiff(inHome("one.tif"), 1, 100, 70);
        other = writeTiff(inHome("other.tif"), 1, 100, 80);
        // Stands in for Save As: writes the page beside the file, or is cancelled.
        app.onSavePaint = [this](ImageWindow *w) {
            ++saves;
            if (saveWrites)
                w->view()->WriteFile(inHome("saved.tif"));
            // The result tells the caller whether the paint was saved; on false a page command
            // must stay where it is.
            return saveWrites;
        };
        CreateImageWindow();
    }
    void paint()
    {
        view()->DeviceContext().BitBlt(kMark.x(), kMark.y(), kMark.width(), kMark.height(), rop::Blackness);
    }
    static imaging::Image blackSquare()
    {
        // Made at the size of the mark and filled from its own origin, so it can be compared
        // directly with a crop of the page.
        imaging::Image black = imaging::Image::create(kMark.width(), kMark.height(), 1);
        imaging::fillRect(black, QRect(QPoint(0, 0), kMark.size()), imaging::Fill::Black);
        return black;
    }
    bool painted()
    {
        const imaging::Image *page = view()->ImageHandle();
        // Also false when no page shows at all, so the tests check the height beside it where the
        // paint should be gone.
        return page && fixtures::samePixels(imaging::crop(*page, kMark), blackSquare());
    }
    // The height of the page shown tells which page of which file it is.
    int shownHeight() { return view()->ImageHandle() ? view()->ImageHandle()->height() : 0; }
};

// One action that takes the painted page off the screen, with what it should lead to. The buttons
// also steer the test: a path offering only Yes and No has no Cancel to try.
struct LeavePath {
    const char *name;
    bool multiPage; // painted on page 1 of three.tif, else on one.tif
    std::function<void(UnsavedPaint &)> leave;
    int heightAfter; // the page shown once it was left
    platform::Buttons buttons;
};

std::vector<LeavePath> leavePaths()
{
    using platform::Buttons;
    // Each path starts on the first page, so Next leads to height 61 and Last to 62. The page list
    // counts from 1: a click on 3 also gives 62.
    return {
        {"Next Page", true, [](UnsavedPaint &) { pageCommand(viewer::activeWindow(), PageCommandKind::Next); }, 61,
         Buttons::YesNoCancel},
        {"Last Page button", true, [](UnsavedPaint &) { pageButton(viewer::activeWindow(), PageCommandKind::Last); },
         62, Buttons::YesNoCancel},
        {"Page Down", true, [](UnsavedPaint &) { StepNext(viewer::activeWindow()); }, 61, Buttons::YesNoCancel},
        {"page list", true, [](UnsavedPaint &) { pagelistClicked(viewer::activeWindow(), 3); }, 62,
         Buttons::YesNoCancel},
        {"Open or F4", false,
         [](UnsavedPaint &t) {
             // LoadPendingFile takes no path; it opens what was put in the scratch state, so this
             // has to be set first.
             appState().scratch.PendingFile = t.other;
             LoadPendingFile(viewer::activeWindow());
         },
         80, Buttons::YesNoCancel},
        {"link command", false, [](UnsavedPaint &t) { OpenImageInWindow(t.other, t.other, 0); }, 80, Buttons::YesNo},
    };
}

} // namespace

TEST_F(UnsavedPaint, EveryWayOffThePageAsksAndCancelStays)
{
    for (const LeavePath &p : leavePaths()) {
        SCOPED_TRACE(p.name);
        open(p.multiPage ? three : one);
        paint();
        const int before = shownHeight();
        const QString caption = w()->caption();
        dialogs.boxes.clear();

        // The Cancel half runs first and must leave the painted page as it was, so that the No
        // half can take the same way off it.
        if (p.buttons == platform::Buttons::YesNoCancel) {
            dialogs.answer(Button::Cancel);
            p.leave(*this);
            // Fatal, because the lines below index the first box.
            ASSERT_EQ(dialogs.boxes.size(), 1u);
            EXPECT_EQ(dialogs.boxes[0].text,
                      "The page shown in " + caption + " has paint that has not been saved.\nDo you want to save it?");
            EXPECT_EQ(dialogs.boxes[0].buttons, p.buttons);
            EXPECT_EQ(shownHeight(), before);
            EXPECT_TRUE(painted());
            EXPECT_EQ(w()->caption(), caption);
            dialogs.boxes.clear();
        }
        // No lets the paint go.
        dialogs.answer(Button::No);
        p.leave(*this);
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].buttons, p.buttons);
        EXPECT_EQ(shownHeight(), p.heightAfter);
        EXPECT_FALSE(painted());
    }
    // Neither Cancel nor No may reach Save As on any of the paths.
    EXPECT_EQ(saves, 0);
}

TEST_F(UnsavedPaint, PaintLetGoForALinkFileThatNeverCameIsAskedAboutAgain)
{
    const QString missing = inHome("gone.tif"), damaged = inHome("damaged.tif");
    // Plain text under a .tif name: the file exists but cannot be read as an image, so it fails
    // later than the missing one.
    fixtures::writeFile(damaged, "Dear Sir");
    const struct {
        const char *name;
        QString file;
        // The order matters, as the paint question comes before the attempt to open the file. The
        // two failures are answered with different buttons, Cancel for the missing file and Ok for
        // the damaged one.
        std::vector<Button> answers; // to the paint question, then to the failure
    } cases[] = {{"missing", missing, {Button::No, Button::Cancel}}, {"damaged", damaged, {Button::No, Button::Ok}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        open(one);
        paint();
        dialogs.boxes.clear();
        for (Button b : c.answers)
            dialogs.answer(b);
        OpenImageInWindow(c.file, "T", 0);
        // One box for the paint and one for the failure.
        ASSERT_EQ(dialogs.boxes.size(), 2u);
        EXPECT_TRUE(painted()); // the painted page is still what is shown

        // So leaving it now asks again, and Cancel keeps it.
        dialogs.boxes.clear();
        dialogs.answer(Button::Cancel);
        appState().scratch.PendingFile = other;
        LoadPendingFile(viewer::activeWindow());
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].buttons, platform::Buttons::YesNoCancel);
        EXPECT_TRUE(painted());
    }
}

TEST_F(UnsavedPaint, YesSavesFirstAndStaysWhenSaveAsIsCancelled)
{
    open(three);
    paint();
    saveWrites = false;
    dialogs.answer(Button::Yes);
    pageCommand(viewer::activeWindow(), PageCommandKind::Next);
    // The count shows that Yes did reach Save As; the step was given up because that returned
    // false.
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(shownHeight(), 60);
    EXPECT_TRUE(painted());

    saveWrites = true;
    dialogs.answer(Button::Yes);
    pageCommand(viewer::activeWindow(), PageCommandKind::Next);
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(shownHeight(), 61);
    auto saved = imaging::openDocument(inHome("saved.tif").toStdString())->readPage(0);
    // Height 60 is the first page, so the save came before the step to the page of height 61.
    EXPECT_EQ(saved.height(), 60);
    EXPECT_TRUE(fixtures::samePixels(imaging::crop(saved, kMark), blackSquare()));

    // A link command goes on even when Save As was cancelled; the file
    // comes in a window of its own, and the painted page stays, unsaved.
    paint();
    // Kept because w() follows the active window, which is another one once the link file has
    // opened.
    ImageWindow *painter = w();
    const QString paintedCaption = painter->caption();
    saveWrites = false;
    dialogs.answer(Button::Yes);
    OpenImageInWindow(other, other, 0);
    EXPECT_EQ(saves, 3);
    EXPECT_EQ(shownHeight(), 80);
    ASSERT_NE(w(), painter);
    EXPECT_EQ(visibleImageWindows(), 2);
    EXPECT_EQ(painter->caption(), paintedCaption);
    // The window must still know that its paint is unsaved, or leaving it later would lose the
    // paint without a question.
    EXPECT_TRUE(painter->view()->UnsavedPaint());
    const imaging::Image *kept = painter->view()->ImageHandle();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->height(), 61);
    EXPECT_TRUE(fixtures::samePixels(imaging::crop(*kept, kMark), blackSquare()));

    // No, by contrast, lets the paint go and the file replaces the page.
    dialogs.answer(Button::No);
    // Paints the window now active, the one showing other.tif. The count of two windows below
    // shows that the file took its place there and opened no third.
    paint();
    OpenImageInWindow(three, three, 0);
    EXPECT_EQ(visibleImageWindows(), 2);
    EXPECT_EQ(shownHeight(), 60);
    EXPECT_FALSE(painted());
}

TEST_F(UnsavedPaint, ClosingAndExitingAsk)
{
    open(one);
    paint();
    // A reference, so each check below reads the count as it is then and not as it was here.
    const int &ended = app.ends;

    dialogs.answer(Button::Cancel);
    closeImage(w());
    // Fatal, because painted() goes through the window that has to be still there.
    ASSERT_NE(w(), nullptr);
    EXPECT_TRUE(painted());
    dialogs.answer(Button::Cancel);
    exitProgram();
    EXPECT_EQ(ended, 0);
    dialogs.answer(Button::Cancel);
    clearScreen();
    EXPECT_TRUE(painted());
    // Closing the master window is exiting too.
    dialogs.answer(Button::Cancel);
    // close() returns false when the window refuses it, which is how the Cancel shows here.
    EXPECT_FALSE(master->close());
    EXPECT_TRUE(master->isVisible());
    // One box each for closing the image, exiting, clearing the screen and closing the master
    // window.
    EXPECT_EQ(dialogs.boxes.size(), 4u);

    dialogs.answer(Button::No);
    exitProgram();
    // The fake only counts the end of the program, so the test goes on with the window still open.
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(dialogs.boxes.size(), 5u); // asked once on the way out

    // A window with paint that closes after No.
    dialogs.answer(Button::No);
    paint();
    closeImage(w());
    // Lets posted events run, so that a close finished through the event loop is done before the
    // windows are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(visibleImageWindows(), 0);
}

TEST_F(UnsavedPaint, NoQuestionWithoutPaintOrWhenTheSettingSaysSo)
{
    open(three);
    pageCommand(viewer::activeWindow(), PageCommandKind::Next); // nothing painted
    pageCommand(viewer::activeWindow(), PageCommandKind::Next);
    paint();
    // The two steps before led to the last page, so Next has nowhere to go. No paint is at risk,
    // and so no question may come.
    pageCommand(viewer::activeWindow(), PageCommandKind::Next); // the last page: nothing is left
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_TRUE(painted());

    fixtures::writeFile(appState().program.IniFilePath, "[Options]\nAskToSavePaint=0\n");
    // The setting is changed as a user's file would change it and takes effect once read again.
    // The paint is then lost without a question when First leads back to height 60.
    shell::ReadSettings();
    pageCommand(viewer::activeWindow(), PageCommandKind::First);
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(shownHeight(), 60);
}

TEST_F(UnsavedPaint, AWriteOfThePageSavesItsPaint)
{
    open(one);
    paint();
    // Writing to any file is enough, even to another one than the page came from: the paint then
    // exists on disk and leaving the page asks nothing.
    view()->WriteFile(inHome("copy.tif"));
    // one.tif has a single page, so this step leads nowhere; the load of other.tif below is what
    // really leaves the page.
    pageCommand(viewer::activeWindow(), PageCommandKind::Next);
    appState().scratch.PendingFile = other;
    LoadPendingFile(viewer::activeWindow());
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(shownHeight(), 80);
}
