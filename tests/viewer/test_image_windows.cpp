/*
 * Exercises image windows the way commands use them: which window takes a file, what its caption,
 * menus and toolbar buttons then show, and which boxes appear when a load fails. The tests share
 * WindowsFixture, whose base supplies the master window, a home folder for files and scripted
 * dialogs that answer and record boxes. A test usually sets appState() first and then calls the
 * program's own functions, which read that state while creating or loading. Files arrive through
 * OpenImageInWindow, LoadPendingFile or load, and several tests pin down where the first two
 * differ. Events are often processed before the result is examined, since closing, activation and
 * waiting requests may finish there.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLoggingCategory>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include "viewer/page_navigation.h"
#include "window_test.h"

using namespace viewer;

using shell::appState;

namespace {

// Adds to the base fixture a clean command line before each test and a removed command line
// handler after it, plus shorthands for paths and strings.
struct WindowsFixture : fixtures::WindowTest {
    void SetUp() override
    {
        WindowTest::SetUp();
        // The command line is kept outside the fixture, so it is emptied here; otherwise a line
        // set by one test could be handed out by the first window of another.
        setProgramCommandLine(QString());
    }
    void TearDown() override
    {
        // A handler may capture a local of the test body by reference, and that local is gone by
        // now. It is dropped before the base teardown so that nothing there can still call it.
        setCommandLineHandler(nullptr);
        WindowTest::TearDown();
    }
    // Writes a TIFF under the test's home, 100 by 60 on its first page, and returns the path. The
    // second page is 61 high, which lets a test tell by the height which page is loaded.
    std::string tiff(const std::string &name, int pages)
    {
        return writeTiff(inHome(q(name)), pages, 100, 60).toStdString();
    }
    QString q(const std::string &s) { return QString::fromStdString(s); }
    ImageWindow *active() { return activeWindow(); }
};

} // namespace

// Three windows take numbers 1, 2 and 3. Closing the second frees 2, so the next window gets 2 and
// not 4; only when 1 to 3 are all taken does the following one get 4.
TEST_F(WindowsFixture, SlotsAreReusedLowestFirstAndGrowOnlyWhenFull)
{
    CreateImageWindow();
    ImageWindow *w1 = active();
    CreateImageWindow();
    ImageWindow *w2 = active();
    CreateImageWindow();
    EXPECT_EQ(w1->Tag(), "1");
    EXPECT_EQ(w2->Tag(), "2");
    EXPECT_EQ(active()->Tag(), "3");
    closeImage(w2);
    // The slot is examined after pending events have run, so the test does not demand that it is
    // free the moment closeImage returns.
    QCoreApplication::processEvents();
    EXPECT_TRUE(appState().windows.isFree(2));
    CreateImageWindow();
    EXPECT_EQ(active()->Tag(), "2");
    CreateImageWindow();
    EXPECT_EQ(active()->Tag(), "4");
    // Five windows were created but there are four slots, because the fourth creation reused a
    // freed one.
    EXPECT_EQ(appState().windows.slotCount(), 4);
}

// The primary window carries the tag "1" without occupying slot 1 of the registry, so two open
// windows can show the same number. Closing the primary must therefore leave the registry's slot 1
// taken.
TEST_F(WindowsFixture, PrimaryWindowSharingNumberOneIsNeverHandedOutTwice)
{
    showPrimaryImageWindow();
    ImageWindow *primary = primaryImageWindow();
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(primary->Tag(), "1");
    CreateImageWindow(); // takes slot 1 as well
    ImageWindow *first = active();
    EXPECT_NE(first, primary);
    EXPECT_EQ(first->Tag(), "1");
    closeImage(primary); // frees number 1 while the registry's window 1 is open
    QCoreApplication::processEvents();
    CreateImageWindow();
    // Had closing the primary released slot 1, this window would have been given the number that
    // the first one still holds.
    EXPECT_NE(active(), first);
    EXPECT_EQ(active()->Tag(), "2");
}

TEST_F(WindowsFixture, PaintMenuStaysOnInAnEmptyViewAndOnEveryPage)
{
    // Its Fonts entry is chosen before a file is opened; a file gone from
    // the disk leaves the menu as it was.
    ImageWindow *w = newImageWindow();
    // Looks the menu up again at each call, so every check sees the state at that moment.
    const auto paintOn = [w] { return w->menu("mnuPaint")->menuAction()->isEnabled(); };
    EXPECT_TRUE(paintOn());
    const std::string one = tiff("one.tif", 1);
    OpenImageInWindow(q(one), q(one), 0);
    ASSERT_EQ(active(), w);
    EXPECT_TRUE(paintOn());
    ASSERT_TRUE(QFile::remove(q(one)));
    // Going to a page needs the file again, and with the file removed the view ends up without a
    // picture. The assertion after it makes sure that the menu is really checked in that state.
    pageButton(w, PageCommandKind::First);
    ASSERT_FALSE(w->view()->hasPicture());
    EXPECT_TRUE(paintOn());
    OpenImageInWindow(q(tiff("two.tif", 2)), "Two", 0);
    EXPECT_TRUE(paintOn());
}

// Page arguments count from 0 while captions count from 1: index 2 of three pages reads "Page 3 of
// 3". A file of one page gets no page suffix at all.
TEST_F(WindowsFixture, OpenShowsPageWithCaptionStatusAndButtons)
{
    const std::string three = tiff("three.tif", 3);
    OpenImageInWindow(q(three), "Invoice 17", 2);
    ImageWindow *w = active();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->caption(), "Invoice 17 Page 3 of 3");
    EXPECT_EQ(w->view()->CurrentPage(), 2);
    EXPECT_EQ(appState().scratch.PendingFile, q(three));
    EXPECT_TRUE(w->menu("mnuPaint")->menuAction()->isEnabled()); // paint on the page shown
    // Buttons 12 to 19 go with having several pages: they show for this file and are hidden again
    // for the single page opened below.
    for (int i = 12; i <= 19; ++i)
        EXPECT_TRUE(master->isButtonVisible(i)) << i;

    const std::string one = tiff("one.tif", 1);
    OpenImageInWindow(q(one), q(one), 0);
    EXPECT_EQ(active(), w); // the same window is reused
    EXPECT_EQ(w->caption(), q(one));
    EXPECT_TRUE(w->menu("mnuPaint")->menuAction()->isEnabled());
    for (int i = 12; i <= 19; ++i)
        EXPECT_FALSE(master->isButtonVisible(i)) << i;
}

// When both the file and the page are already shown, the call changes neither the caption nor
// PendingFile; the two marker texts would be overwritten by a real load. Asking for another page
// of the same file does load, and takes the new title "B".
TEST_F(WindowsFixture, OpeningWhatIsShownOnlyBringsTheWindowToTheFront)
{
    const std::string three = tiff("three.tif", 3);
    OpenImageInWindow(q(three), "A", 1);
    ImageWindow *w = active();
    w->setCaption("changed by hand");
    appState().scratch.PendingFile = "other";
    OpenImageInWindow(q(three), "B", 1);
    EXPECT_EQ(w->caption(), "changed by hand");
    EXPECT_EQ(appState().scratch.PendingFile, "other");
    OpenImageInWindow(q(three), "B", 0);
    EXPECT_EQ(w->caption(), "B Page 1 of 3");
}

TEST_F(WindowsFixture, ARequestArrivingDuringALoadWaitsAndTheNewestWins)
{
    // Link commands are handled from the event loop, which a load lets run:
    // they must not open their file in the middle of another.
    const QString two = q(tiff("two.tif", 2)), three = q(tiff("three.tif", 3)), four = q(tiff("four.tif", 4));
    // Fires the first time events are processed after this point, which can be inside the load of
    // two.tif. It makes two requests in a row, so that Three has to give way to Four.
    QTimer::singleShot(0, [&] {
        OpenImageInWindow(three, "Three", 0);
        OpenImageInWindow(four, "Four", 1);
    });
    OpenImageInWindow(two, "Two", 0);
    // Gives a request that still waits after the load its turn before the window is examined.
    QCoreApplication::processEvents();
    ImageWindow *w = active();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->view()->ImageFile(), four);
    EXPECT_EQ(w->caption(), "Four Page 2 of 4");
    EXPECT_EQ(w->view()->ImageHeight(), 61); // the second page of four.tif
    EXPECT_TRUE(dialogs.boxes.empty()); // nothing refused as "still drawing"
}

// Each failed attempt asks again, so the answers Retry and Cancel make exactly two boxes. Cancel
// is what ends the loop.
TEST_F(WindowsFixture, MissingFileAsksInsertDiskUntilCancelAndEmptyNamesNeverLoop)
{
    const QString missing = q(home.file("gone.tif"));
    dialogs.answer(platform::Button::Retry);
    dialogs.answer(platform::Button::Cancel);
    OpenImageInWindow(missing, "T", 0);
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[0].text, missing + " file not found");
    EXPECT_EQ(dialogs.boxes[0].title, "Insert Disk");
    EXPECT_EQ(dialogs.boxes[0].icon, platform::Icon::Exclamation);
    EXPECT_EQ(dialogs.boxes[0].buttons, platform::Buttons::RetryCancel);
    EXPECT_EQ(active()->caption(), "New"); // the window stays, caption unchanged

    dialogs.boxes.clear();
    appState().scratch.PendingFile = "x";
    // This name counts as no file at all, even with spaces around it: nothing is asked, and
    // PendingFile is emptied instead of keeping "x".
    OpenImageInWindow("  LinkForm ", "T", 0);
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(appState().scratch.PendingFile, "");

    OpenImageInWindow("", "T", 0); // with the default answer Retry this must still end
    EXPECT_TRUE(dialogs.boxes.empty());
}

// Retry is offered for a file that is missing, where another disk may help. A file that exists but
// cannot be read gets a box with the reason and OK alone.
TEST_F(WindowsFixture, AFileThatIsThereButCannotBeShownSaysWhyWithOkOnly)
{
    const QString shown = q(tiff("shown.tif", 2));
    OpenImageInWindow(shown, shown, 1);
    // The bytes of damaged.tif are passed with their length, 8, because they contain a zero byte;
    // without the length the array would end there, after three bytes.
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"empty.tif", ""}, {"damaged.tif", QByteArray("II*\0\xff\xff\xff\x7f", 8)}, {"letter.tif", "Dear Sir"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = q(home.file(c.name));
        fixtures::writeFile(file, c.bytes);
        // The boxes add up over the loop, so they are cleared for each case to count only its own.
        dialogs.boxes.clear();
        OpenImageInWindow(file, file, 0);
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_TRUE(dialogs.boxes[0].text.startsWith("cannot open " + file + ": "))
            << dialogs.boxes[0].text.toStdString();
        EXPECT_NE(dialogs.boxes[0].title, "Insert Disk");
        EXPECT_EQ(dialogs.boxes[0].buttons, platform::Buttons::Ok);
        // What is shown and its caption stay together.
        EXPECT_EQ(active()->view()->ImageFile(), shown);
        EXPECT_EQ(active()->caption(), shown + " Page 2 of 2");
    }
}

// A minimized active window still takes the file as long as another image window is not minimized.
// Only when all of them are minimized is a new window made.
TEST_F(WindowsFixture, MinimizedWindowsDecideWhereAFileGoes)
{
    const std::string one = tiff("one.tif", 1);
    CreateImageWindow();
    ImageWindow *a = active();
    a->subWindow()->showMinimized();
    QCoreApplication::processEvents();
    // Set by hand so that the case does not depend on what minimizing did to the active window.
    appState().windows.ActiveImageWindow = a;
    OpenImageInWindow(q(one), "T", 0);
    EXPECT_NE(active(), a); // every image window minimized: a new one
    ImageWindow *b = active();
    a->subWindow()->showMinimized();
    appState().windows.ActiveImageWindow = a; // the active one minimized, b not
    b->subWindow()->showNormal();
    // Named again because showing b may have changed which window is active, and the case needs a
    // to be active and minimized.
    appState().windows.ActiveImageWindow = a;
    OpenImageInWindow(q(tiff("two.tif", 2)), "U", 0);
    EXPECT_EQ(active(), a);
    EXPECT_EQ(a->caption(), "U Page 1 of 2");
}

// While a query is browsed, the page display comes from the query's entries and not from a file.
// Both numbers count from 0: last 4 and index 1 read "Page 2 of 5". With last 0 there is a single
// entry, so the suffix is empty and the button hidden.
TEST_F(WindowsFixture, QueryBrowsingCountsEntriesAsPages)
{
    CreateImageWindow();
    auto &s = appState();
    s.query.QueryBrowsing = true;
    s.query.QueryImageLast = 4;
    s.query.QueryImageIndex = 1;
    RefreshPageStatus(viewer::activeWindow());
    EXPECT_EQ(s.view.CaptionSuffix, " Page 2 of 5");
    EXPECT_TRUE(master->isButtonVisible(12));
    s.query.QueryImageLast = 0;
    RefreshPageStatus(viewer::activeWindow());
    EXPECT_EQ(s.view.CaptionSuffix, "");
    EXPECT_FALSE(master->isButtonVisible(12));
}

TEST_F(WindowsFixture, LoadPendingFileKeepsScrollByLockModeAndSkipsPcxAspect)
{
    auto &s = appState();
    CreateImageWindow();
    ImageWindow *w = active();
    // Made small so that the fax page overflows the view and the scroll positions set further down
    // can be reached.
    w->subWindow()->resize(300, 200);
    // A big fax page at 204 x 98 dpi, in a TIFF and in a PCX file.
    imaging::Image fax = fixtures::textPage(1728, 1100, 1, 204, 98);
    const std::string tif = home.file("fax.tif"), pcx = home.file("fax.pcx");
    imaging::writePage(fax, tif, imaging::Format::Tiff, false);
    imaging::writePage(fax, pcx, imaging::Format::Pcx, false);
    s.scratch.PendingFile = q(tif);
    LoadPendingFile(viewer::activeWindow());
    // The page has 204 dots per inch across and 98 down, so its height ratio is 98 / 204 = 0.480,
    // kept as 48 percent. The PCX file with the same page stays at 100.
    EXPECT_EQ(w->view()->AspectRatio(), 48);
    EXPECT_EQ(w->caption(), q(tif));
    s.scratch.PendingFile = q(pcx);
    LoadPendingFile(viewer::activeWindow());
    EXPECT_EQ(w->view()->AspectRatio(), 100);

    // In this mode a load keeps the vertical position and returns the horizontal one to 0: from
    // (100, 150) the next file starts at (0, 150).
    s.settings.ScrollLockMode = 2;
    w->view()->setScrollX(100);
    w->view()->setScrollY(150);
    s.scratch.PendingFile = q(tif);
    LoadPendingFile(viewer::activeWindow());
    EXPECT_EQ(w->view()->ScrollY(), 150);
    EXPECT_EQ(w->view()->ScrollX(), 0);

    // A file that cannot load leaves the window as it was and says why.
    const QString caption = w->caption();
    // By this route a missing file gets a plain message with OK, not the "Insert Disk" question
    // that OpenImageInWindow asks.
    const QString missing = q(home.file("missing.tif"));
    s.scratch.PendingFile = missing;
    LoadPendingFile(viewer::activeWindow());
    EXPECT_EQ(w->view()->ImageFile(), q(tif));
    EXPECT_EQ(w->caption(), caption);
    EXPECT_EQ(w->view()->ScrollY(), 150);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "cannot open " + missing + ": No such file or directory");
    EXPECT_EQ(dialogs.boxes[0].icon, platform::Icon::Exclamation);
    EXPECT_EQ(dialogs.boxes[0].buttons, platform::Buttons::Ok);
}

// The same kind of two-colour page is loaded by both routes on an 8-bit display. LoadPendingFile
// turns it into a picture of 256 colours, while OpenImageInWindow leaves it at 2.
TEST_F(WindowsFixture, EightBitDisplaysReduceColoursOnlyThroughLoadPendingFile)
{
    auto &s = appState();
    const std::string one = tiff("bw.tif", 1);
    CreateImageWindow();
    s.view.ScreenBitsPerPixel = 8;
    s.scratch.PendingFile = q(one);
    LoadPendingFile(viewer::activeWindow());
    EXPECT_EQ(active()->view()->ColorCount(), 256);
    OpenImageInWindow(q(tiff("bw2.tif", 1)), "T", 0);
    EXPECT_EQ(active()->view()->ColorCount(), 2);
}

// The marks are worked out in updateViewMenu, so each change of state is followed by a call to it
// before the menu is read.
TEST_F(WindowsFixture, ViewMenuMarksFollowFitModeMagnificationAndPages)
{
    auto &s = appState();
    OpenImageInWindow(q(tiff("three.tif", 3)), "T", 2);
    ImageWindow *w = active();
    s.view.Magnification = 150;
    w->view()->setFitMode(imaging::FitMode::Off);
    w->updateViewMenu();
    // The entries run 25, 50, 100, 150, 200 and 300 percent, which puts 150 at index 3.
    EXPECT_TRUE(w->action("magmenu(3)")->isChecked());
    EXPECT_FALSE(w->action("magmenu(2)")->isChecked());
    EXPECT_EQ(w->action("mnuCustomize")->text(), "&Customize ");
    EXPECT_FALSE(w->action("mnuCustomize")->isChecked());
    // On the last page only Last and Next are disabled.
    EXPECT_FALSE(w->action("mnulastpg")->isEnabled());
    EXPECT_FALSE(w->action("mnunextpg")->isEnabled());
    EXPECT_TRUE(w->action("mnufirstpg")->isEnabled());
    EXPECT_TRUE(w->action("mnuprevpg")->isEnabled());
    EXPECT_TRUE(w->action("mnuSelectPg")->isEnabled());
    EXPECT_TRUE(w->action("mnuAutoDisplay")->isEnabled());

    // 120 is not among the fixed entries, so Customize takes the mark and shows the value in its
    // text, and none of the six is checked.
    s.view.Magnification = 120;
    w->updateViewMenu();
    EXPECT_EQ(w->action("mnuCustomize")->text(), "&Customize 120%");
    EXPECT_TRUE(w->action("mnuCustomize")->isChecked());
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(w->action(QString("magmenu(%1)").arg(i))->isChecked()) << i;

    // A fit mode takes precedence over the magnification: Magnification is still 120 here, yet
    // Customize loses its mark to Fit.
    w->view()->setFitMode(imaging::FitMode::Window);
    w->updateViewMenu();
    EXPECT_TRUE(w->action("mnuFit")->isChecked());
    EXPECT_FALSE(w->action("mnuStretch")->isChecked());
    EXPECT_FALSE(w->action("mnuCustomize")->isChecked());
    w->view()->setFitMode(imaging::FitMode::Stretch);
    w->updateViewMenu();
    EXPECT_FALSE(w->action("mnuFit")->isChecked());
    EXPECT_TRUE(w->action("mnuStretch")->isChecked());

    // With a single page there is nowhere to turn to, so every paging entry is disabled, First and
    // Previous included.
    OpenImageInWindow(q(tiff("one.tif", 1)), "T", 0);
    w->updateViewMenu();
    for (const char *n : {"mnufirstpg", "mnulastpg", "mnunextpg", "mnuprevpg", "mnuSelectPg", "mnuAutoDisplay"})
        EXPECT_FALSE(w->action(n)->isEnabled()) << n;
    w->updateFileMenu();
    EXPECT_FALSE(w->action("mnuArrangePage")->isEnabled());
}

// The options are set before the window is created because its menus are built then. Print is the
// exception among the entries switched off: it stays visible and is only disabled.
TEST_F(WindowsFixture, MagnificationEntriesAndOptionMenusAreBuiltAtCreation)
{
    auto &s = appState();
    s.settings.NoSave = true;
    s.settings.NoPrint = true;
    s.settings.NoOpen = true;
    master->setButtonVisible(7, true);
    CreateImageWindow();
    ImageWindow *w = active();
    const QStringList want = {"25%", "50%", "100%", "150%", "200%", "300%"};
    for (int i = 0; i < want.size(); ++i)
        EXPECT_EQ(w->action(QString("magmenu(%1)").arg(i))->text(), want[i]);
    // Looking up an entry that does not exist gives null, which shows that the list ends after
    // six.
    EXPECT_EQ(w->action("magmenu(6)"), nullptr);
    EXPECT_FALSE(w->action("mnuSaveAs")->isVisible());
    EXPECT_FALSE(w->action("mnuArrangePage")->isVisible());
    EXPECT_TRUE(w->action("mnuPrint")->isVisible());
    EXPECT_FALSE(w->action("mnuPrint")->isEnabled());
    EXPECT_FALSE(w->action("mnuOpen")->isVisible());
    // Button 7 shows the query entries even under "noopen".
    EXPECT_TRUE(w->action("mnuOpenNextQ")->isVisible());
    EXPECT_TRUE(w->action("mnuOpenPriorQ")->isVisible());
    // Exact captions and shortcuts of a few entries.
    EXPECT_EQ(w->action("mnuBrowseNext")->text(), "Open - Next Image File ");
    EXPECT_EQ(w->action("mnuNew")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Insert));
    EXPECT_EQ(w->action("mnuAbout")->text(), "Online &Help ");
    EXPECT_FALSE(w->action("mnuStretch")->isVisible());
}

// A magnification of 0 is replaced when a window is created: it becomes 100, and the fit option is
// set to Window along with it.
TEST_F(WindowsFixture, ZeroMagnificationBecomesHundredFitted)
{
    appState().view.Magnification = 0;
    CreateImageWindow();
    EXPECT_EQ(appState().view.Magnification, 100);
    EXPECT_EQ(appState().settings.FitOption, imaging::FitMode::Window);
}

// The first close only puts the magnifier away and leaves the window open; it takes a second close
// to remove the window and free its number.
TEST_F(WindowsFixture, CloseImageHidesTheMagnifierFirst)
{
    CreateImageWindow();
    ImageWindow *w = active();
    w->magnifier()->show();
    closeImage(w);
    EXPECT_FALSE(w->isMagnifierVisible());
    EXPECT_TRUE(w->isVisible());
    QPointer<ImageWindow> guard(w);
    closeImage(w);
    QCoreApplication::processEvents();
    EXPECT_TRUE(appState().windows.isFree(1));
}

TEST_F(WindowsFixture, NewWindowAndClearScreen)
{
    newImageWindow();
    EXPECT_EQ(active()->caption(), "New");
    newImageWindow();
    showPrimaryImageWindow();
    // The primary window counts as well: two new windows and the primary make three.
    EXPECT_EQ(visibleImageWindows(), 3);
    clearScreen();
    QCoreApplication::processEvents();
    // Clearing leaves exactly one image window, numbered 1, and the primary window is gone too.
    EXPECT_EQ(visibleImageWindows(), 1);
    EXPECT_EQ(active()->Tag(), "1");
    EXPECT_EQ(primaryImageWindow(), nullptr);
}

// The line reaches the handler without its outer spaces, while the spaces inside, as in "Invoice
// 17", are kept. The second window must not deliver it again.
TEST_F(WindowsFixture, CommandLineGoesToTheHandlerOnTheFirstActivationOnly)
{
    QStringList got;
    setCommandLineHandler([&](const QString &c) { got << c; });
    setProgramCommandLine("  /scan/a.tif page=3,Invoice 17  ");
    CreateImageWindow();
    // Events are run after each window so that its activation is over before the calls are
    // counted.
    QCoreApplication::processEvents();
    CreateImageWindow();
    QCoreApplication::processEvents();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0], "/scan/a.tif page=3,Invoice 17");
    EXPECT_TRUE(appState().link.CommandLineHandled);
}

TEST_F(WindowsFixture, AFaxPageOpenedForTheDatabaseShowsInItsProportions)
{
    imaging::Image fax = fixtures::textPage(1728, 1100, 1, 204, 98);
    const std::string tif = home.file("fax.tif"), pcx = home.file("fax.pcx");
    imaging::writePage(fax, tif, imaging::Format::Tiff, false);
    imaging::writePage(fax, pcx, imaging::Format::Pcx, false);
    OpenImageInWindow(q(tif), "Fax", 0);
    EXPECT_EQ(active()->view()->AspectRatio(), 48);
    OpenImageInWindow(q(pcx), "Fax", 0);
    EXPECT_EQ(active()->view()->AspectRatio(), 100); // PCX files are never corrected
    // The PCX file is on show at this point, so opening the TIFF again really loads it and the new
    // setting takes effect; it turns the correction off, and the ratio stays at 100.
    appState().view.UnsquashSetting = 1;
    OpenImageInWindow(q(tif), "Fax", 0);
    EXPECT_EQ(active()->view()->AspectRatio(), 100);
}

TEST_F(WindowsFixture, WindowsOpenedTogetherStepLikeACascadeAndLaterOnesOpenAtTheTopLeft)
{
    const auto posOf = [](ImageWindow *x) { return x->subWindow()->pos(); };
    CreateImageWindow();
    ImageWindow *before = active();
    ASSERT_EQ(posOf(before), QPoint(0, 0));
    // One step of the cascade is the height of a title bar, asked from the style because it
    // differs between platforms.
    const int step = before->subWindow()->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, before->subWindow());
    ASSERT_GT(step, 0);
    for (const bool followsActive : {false, true}) {
        SCOPED_TRACE(followsActive ? "the first file goes into the active window" : "every file in a new window");
        // Moved off the corner so that the two modes start from different places. The window is
        // also made active again, since the windows of the previous round have been activated in
        // the meantime.
        before->subWindow()->move(30, 20);
        appState().windows.ActiveImageWindow = before;
        // With a step of 25, following the active window at (30, 20) gives (55, 45), (80, 70) and
        // (105, 95); otherwise the row is (0, 0), (25, 25) and (50, 50).
        const QPoint first = followsActive ? QPoint(30 + step, 20 + step) : QPoint(0, 0);
        std::vector<QPoint> got;
        {
            // The cascade lasts as long as this object lives. The inner block ends it, so the
            // window created afterwards opens at the top left again.
            const CascadeNewWindows batch(followsActive);
            for (int k = 0; k < 3; ++k) {
                CreateImageWindow();
                got.push_back(posOf(active()));
            }
        }
        EXPECT_EQ(got, (std::vector<QPoint>{first, first + QPoint(step, step), first + QPoint(2 * step, 2 * step)}));
        CreateImageWindow();
        EXPECT_EQ(posOf(active()), QPoint(0, 0)) << "a window of a later command";
    }
}

TEST_F(WindowsFixture, ACascadeOfManyWindowsStartsAgainAtTheTopWithinTheArea)
{
    // Windows taller than the area still step, down to half of it.
    appState().settings.ImageWindowHeight = 30000;
    const QSize area = master->mdiArea()->viewport()->size();
    int restarts = 0;
    {
        const CascadeNewWindows batch(false);
        // Forty windows are more than half the area has steps for: at 25 pixels a step the last
        // would otherwise stand at 975.
        for (int k = 0; k < 40; ++k) {
            CreateImageWindow();
            const QPoint at = active()->subWindow()->pos();
            EXPECT_LE(at.y(), area.height() / 2) << "window " << k;
            EXPECT_LE(at.x(), area.width() / 2) << "window " << k;
            // The first window opens at the corner anyway, so only a later return to it counts as
            // a restart.
            if (k > 0 && at == QPoint(0, 0))
                ++restarts;
        }
    }
    // How often the cascade restarts depends on the size of the area and the height of a title
    // bar, so only one restart is required.
    EXPECT_GE(restarts, 1);
}

namespace {

// `samples/letter.pdf` (a drawn page, then a scanned one) encrypted with
// qpdf, as a file of its own at `path`.
void writeLockedLetter(const QString &path, const QString &user, const QString &owner)
{
    const QString letter = QStringLiteral(LUMENO_SOURCE_DIR) + "/samples/letter.pdf";
    QProcess qpdf;
    // qpdf takes the user password, the owner password and the key length in bits; "--" closes the
    // encryption options, and the input and output files follow.
    qpdf.start("qpdf", {"--encrypt", user, owner, "256", "--", letter, path});
    // A failed assertion leaves only this helper, which must return void for that reason; the test
    // that called it continues and is reported as failed.
    ASSERT_TRUE(qpdf.waitForFinished(30000));
    ASSERT_EQ(qpdf.exitCode(), 0) << qpdf.readAllStandardError().toStdString();
}

// Kept outside the tests because Qt takes a message handler as a plain function pointer, which
// cannot capture a local list.
QStringList g_logged;
void keepLogged(QtMsgType, const QMessageLogContext &, const QString &text)
{
    g_logged << text;
}

} // namespace

// Every case is run by both routes, a link command and the Open dialog. Each entry in `typed`
// answers one password box, and after a failure one more box gives the reason.
TEST_F(WindowsFixture, AnEncryptedPdfAsksForItsPasswordThreeTimesAndCancelLeavesTheWindowAsItWas)
{
    // Both passwords contain "s3cret", so a single search through the log finds either of them.
    const QString user = "s3cret-User", owner = "s3cret-Owner";
    const QString before = q(tiff("before.tif", 2));
    const struct {
        const char *what;
        std::vector<std::optional<QString>> typed; // nothing: Cancel
        bool opens;
    } cases[] = {
        {"right on the second try", {"wrong", user}, true},
        {"the owner's password", {owner}, true},
        {"three wrong", {"a", "b", "c"}, false},
        {"cancelled", {std::nullopt}, false},
        {"cancelled after a wrong one", {"a", std::nullopt}, false},
    };
    // Everything the program logs, with every category of it on.
    QLoggingCategory::setFilterRules("lumeno.*=true");
    const QtMessageHandler previous = qInstallMessageHandler(keepLogged);
    CreateImageWindow();
    int n = 0;
    for (const bool overTheLink : {false, true})
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (overTheLink ? ", by a link command" : ", from the Open dialog"));
            // Each case gets a file name of its own, because a password that has opened a file is
            // remembered and would keep later cases from asking.
            const QString locked = inHome(QString("locked-%1.pdf").arg(++n));
            writeLockedLetter(locked, user, owner);
            // Puts a known file back before each case. The link command opens it at index 1 and
            // load at index 0, so a failed case can also show that the page was left alone.
            if (overTheLink)
                OpenImageInWindow(before, "Before", 1);
            else
                load(before);
            ImageWindow *w = active();
            ASSERT_NE(w, nullptr);
            ASSERT_EQ(w->view()->ImageFile(), before);
            const QString caption = w->caption();
            dialogs.boxes.clear();
            // The answers are queued before the load and used up in order, one for each password
            // box.
            for (const auto &t : c.typed)
                t ? dialogs.answerInput(*t) : dialogs.cancelInput();

            if (overTheLink)
                OpenImageInWindow(locked, "Letter", 0);
            else
                load(locked);

            ASSERT_EQ(active(), w);
            const std::size_t asked = c.typed.size();
            // Two tries that end well make 2 boxes, three wrong ones make 3 + 1 = 4, and an
            // immediate Cancel makes 1 + 1 = 2.
            ASSERT_EQ(dialogs.boxes.size(), asked + (c.opens ? 0 : 1));
            for (std::size_t k = 0; k < asked; ++k) {
                EXPECT_EQ(dialogs.boxes[k].kind, platform::ScriptedDialogs::Box::Password);
                // The first question does not mention tries. After one wrong password k is 1 and
                // the text says "try 2 of 3".
                EXPECT_EQ(dialogs.boxes[k].text,
                          k == 0
                              ? locked + " is protected by a password. Password:"
                              : QString("The password is wrong (try %1 of 3). Password of %2:").arg(k + 1).arg(locked));
            }
            if (c.opens) {
                EXPECT_EQ(w->view()->ImageFile(), locked);
                EXPECT_EQ(w->view()->PageCount(), 2);
                EXPECT_EQ(w->caption(), (overTheLink ? "Letter" : locked) + " Page 1 of 2");
                // The drawn page comes from the child renderer, the scan from the file itself.
                ASSERT_NE(w->view()->ImageHandle(), nullptr);
                w->view()->setCurrentPage(1);
                EXPECT_EQ(w->view()->ImageHandle()->depth(), 1);
            } else {
                EXPECT_EQ(dialogs.boxes.back().text,
                          "cannot open " + locked + ": the PDF file is protected by a password");
                EXPECT_EQ(w->view()->ImageFile(), before);
                EXPECT_EQ(w->view()->CurrentPage(), overTheLink ? 1 : 0);
                EXPECT_EQ(w->caption(), caption);
            }
        }
    // The handler and the filter rules belong to the whole process, so both are put back before
    // other tests run.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    for (const QString &line : g_logged)
        EXPECT_FALSE(line.contains("s3cret")) << line.toStdString();
}

TEST_F(WindowsFixture, APasswordTypedOnceOpensTheFileAgainWithoutAsking)
{
    const QString locked = inHome("locked.pdf");
    writeLockedLetter(locked, "pw", "boss");
    dialogs.answerInput("pw");
    OpenImageInWindow(locked, "Letter", 0);
    ASSERT_EQ(active()->view()->ImageFile(), locked);
    // The new window is active and empty, so the next call has to load the file there and cannot
    // find it already on show.
    CreateImageWindow();
    ImageWindow *second = active();
    OpenImageInWindow(locked, "Again", 1);
    EXPECT_EQ(second->view()->ImageFile(), locked);
    EXPECT_EQ(second->caption(), "Again Page 2 of 2");
    EXPECT_EQ(dialogs.boxes.size(), 1u);

    // The file replaced by one with another password asks again.
    QFile::remove(locked);
    // The path and the owner password stay the same and only the user password changes, so
    // remembering by path alone would not be enough.
    writeLockedLetter(locked, "new", "boss");
    dialogs.answerInput("new");
    CreateImageWindow();
    OpenImageInWindow(locked, "Third", 0);
    EXPECT_EQ(active()->caption(), "Third Page 1 of 2");
    // The boxes were never cleared, so 2 means one question for each version of the file and none
    // for the second window.
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[1].kind, platform::ScriptedDialogs::Box::Password);
}

// A load's box belongs to the image window it loads into, not to whichever
// of the program's windows has the focus: it shows over the master window,
// and a dialog closed while it is open does not take it along.
TEST_F(WindowsFixture, BoxesOfALoadBelongToItsWindowNotToTheActiveOne)
{
    CreateImageWindow();
    platform::setDialogs(nullptr); // the real boxes
    struct Seen {
        bool shown = false;
        QWidget *parent = nullptr;
        bool outlivedTheDialog = false;
    };
    // Opens a missing file while `activeDialog` has the focus and reports on the box that appears.
    // A real box blocks the call until it is answered, so a timer running in the box's own event
    // loop has to inspect and close it.
    const auto loadMissingFile = [&](std::unique_ptr<QWidget> &activeDialog) {
        Seen seen;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            // Stopped first so that the timer cannot fire again while the box is being handled.
            poll.stop();
            seen.shown = true;
            seen.parent = box->parentWidget();
            // Becomes null if the box is destroyed, which is how the next steps notice whether
            // deleting the dialog took the box with it. A child of the dialog would be deleted
            // together with it.
            const QPointer<QMessageBox> alive(box);
            activeDialog.reset();
            seen.outlivedTheDialog = !alive.isNull();
            // Cancel ends the "Insert Disk" question; Retry would look for the missing file and
            // ask again.
            if (alive)
                alive->button(QMessageBox::Cancel)->click();
        });
        poll.start(10);
        OpenImageInWindow(inHome("gone.tif"), "Gone", 0);
        return seen;
    };

    auto dialog = std::make_unique<QWidget>();
    dialog->show();
    dialog->activateWindow();
    // Without a dialog that really has the focus, the box could land on the master window for
    // another reason and the test would show nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    Seen seen = loadMissingFile(dialog);
    // The scripted dialogs come back before the assertions, because a failing ASSERT leaves the
    // test at once and would skip this.
    platform::setDialogs(&dialogs);
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.parent, master.get());
    EXPECT_TRUE(seen.outlivedTheDialog);
}
