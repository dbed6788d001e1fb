/*
 * Runs the automatic page display against a scripted clock, so long stretches of stepping need no
 * real waiting and page changes can be compared with exact times. RunAutoDisplay loops inside the
 * test's own call and turns to the installed clock for the time and for its waits. In a wait the
 * clock processes Qt events, runs the scripted actions that are due and records what the window
 * shows. Tests therefore queue their script and set the observer first, and check the recording
 * and the shared application state once the call returns.
 */
#include <QComboBox>

#include <deque>
#include <functional>
#include <map>

#include "nav_fixture.h"
#include "navigation/auto_display.h"

using navigation::AutoBackward;
using navigation::AutoForward;
using navigation::RunAutoDisplay;
using shell::appState;

namespace {

// Time moves only as the display waits. Scripted actions run at their time
// from inside the display's event processing, as a user's clicks would.
struct FakeClock : navigation::AutoDisplayClock {
    qint64 t = 0;
    qint64 limit = 10 * 60 * 1000; // a display still running then is a fault
    bool hitLimit = false;
    // Entries with the same time run in the order they were added; the pause test relies on this
    // for its two at 5000.
    std::multimap<qint64, std::function<void()>> script;
    std::function<QString()> observe;
    std::vector<std::pair<qint64, QString>> seen; // (time, observed) on every change

    qint64 nowMs() override { return t; }
    // Returns false once the time has passed limit; TearDown then reports hitLimit as a failure.
    bool letEventsRun(int maxWaitMs) override
    {
        QCoreApplication::processEvents();
        record();
        while (!script.empty() && script.begin()->first <= t) {
            auto f = script.begin()->second;
            // Taken out before it runs: the action may start another display, whose waits re-enter
            // this function and would run the same entry again.
            script.erase(script.begin());
            f();
            record();
        }
        t += maxWaitMs;
        if (t > limit) {
            hitLimit = true;
            return false;
        }
        return true;
    }
    void record()
    {
        if (!observe)
            return;
        const QString now = observe();
        if (seen.empty() || seen.back().second != now)
            seen.emplace_back(t, now);
    }
};

struct AutoDisplayTest : NavFixture {
    FakeClock clock;
    ImageWindow *w = nullptr;

    void SetUp() override
    {
        NavFixture::SetUp();
        navigation::setAutoDisplayClock(&clock);
    }
    void TearDown() override
    {
        // The clock is a member of this fixture, so the display must let go of it before the
        // fixture is destroyed.
        navigation::setAutoDisplayClock(nullptr);
        EXPECT_FALSE(clock.hitLimit);
        NavFixture::TearDown();
    }
    // A file of `pages` pages shown at `page`; the clock watches the page.
    void showPages(int pages, short page)
    {
        w = openWindowWith(tiff(home.path() + "/doc.tif", pages), page);
        ASSERT_NE(w, nullptr);
        clock.observe = [this] { return QString::number(w->view()->CurrentPage() + 1); };
        // Enters the starting page at time 0, ahead of the display's first step.
        clock.record();
    }
    void interval(int seconds) { navigation::autoViewerDialog().choose(seconds); }
    using Seen = std::vector<std::pair<qint64, QString>>;
};

TEST_F(AutoDisplayTest, ForwardStepsOnePagePerIntervalAndStopsAtTheEnd)
{
    showPages(5, 0);
    RunAutoDisplay(AutoForward); // the dialog's first use selects 1 second
    EXPECT_EQ(clock.seen, (Seen{{0, "1"}, {0, "2"}, {1000, "3"}, {2000, "4"}, {3000, "5"}}));
    EXPECT_EQ(clock.t, 4000); // one interval after the last page it finds the end
    EXPECT_FALSE(appState().scratch.AutoDisplayActive);
    EXPECT_EQ(appState().scratch.AutoDisplayInterval, 1);
    EXPECT_TRUE(w->caption().endsWith(" Page 5 of 5")) << w->caption().toStdString();
    EXPECT_EQ(appState().view.CaptionSuffix, " Page 5 of 5");
}

TEST_F(AutoDisplayTest, BackwardOnTheFirstPageStopsAtOnce)
{
    showPages(3, 0);
    const QString caption = w->caption();
    RunAutoDisplay(AutoBackward);
    EXPECT_EQ(clock.seen, (Seen{{0, "1"}}));
    EXPECT_EQ(clock.t, 0);
    EXPECT_EQ(w->caption(), caption);
    EXPECT_FALSE(appState().scratch.AutoDisplayActive);
}

TEST_F(AutoDisplayTest, QueryListEntriesAreSteppedWithTheirPlaceInTheCaption)
{
    std::vector<QString> files;
    for (const char *n : {"q1.tif", "q2.tif", "q3.tif"})
        files.push_back(tiff(home.path() + "/" + n));
    w = openWindowWith(files[0]);
    auto &s = appState();
    s.query.QueryBrowsing = true;
    s.query.QueryImageList = files;
    // Index of the last entry, not the number of files.
    s.query.QueryImageLast = 2;
    s.query.QueryImageIndex = 0;
    clock.observe = [this] { return w->caption(); };
    interval(2);
    RunAutoDisplay(AutoForward);
    ASSERT_GE(clock.seen.size(), 3u);
    EXPECT_EQ(clock.seen[1], std::make_pair(qint64(0), files[1] + "  (2 of 3)"));
    EXPECT_EQ(clock.seen[2], std::make_pair(qint64(2000), files[2] + "  (3 of 3)"));
    EXPECT_EQ(clock.seen.size(), 3u);
    EXPECT_EQ(s.query.QueryImageIndex, 2);
    EXPECT_EQ(s.view.CaptionSuffix, " Page 3 of 3");
    EXPECT_FALSE(s.scratch.AutoDisplayActive);
}

// The pause at 5000 falls into the first 15-second wait, so the step due at 15000 is not made. The
// outer call goes on waiting while paused, which is how the action at 40000 gets to run; its step
// to page 3 is immediate and the next ones follow at 55000 and 70000.
TEST_F(AutoDisplayTest, PauseTakesEffectAfterTheWaitAndForwardResumesAtOnce)
{
    showPages(5, 0);
    interval(15);
    clock.script.emplace(5000, [] { navigation::pauseAutoDisplay(); });
    clock.script.emplace(5000, [this] { EXPECT_EQ(w->view()->CurrentPage(), 1); });
    clock.script.emplace(40000, [this] {
        EXPECT_FALSE(appState().scratch.AutoDisplayActive); // paused all the while
        EXPECT_EQ(w->view()->CurrentPage(), 1);
        RunAutoDisplay(AutoForward);
    });
    RunAutoDisplay(AutoForward);
    EXPECT_EQ(clock.seen, (Seen{{0, "1"}, {0, "2"}, {40000, "3"}, {55000, "4"}, {70000, "5"}}));
    EXPECT_FALSE(appState().scratch.AutoDisplayActive);
}

// The new interval counts from the last step, not from the moment of choice: chosen at 2000, five
// seconds lead to a step at 5000, not at 7000.
TEST_F(AutoDisplayTest, ShorterIntervalChosenDuringAWaitShortensIt)
{
    showPages(4, 0);
    interval(15);
    clock.script.emplace(2000, [this] {
        navigation::showAutoViewer();
        interval(5);
        EXPECT_FALSE(navigation::autoViewerDialog().isVisible());
    });
    RunAutoDisplay(AutoForward);
    EXPECT_EQ(clock.seen, (Seen{{0, "1"}, {0, "2"}, {5000, "3"}, {10000, "4"}}));
    EXPECT_EQ(appState().scratch.AutoDisplayInterval, 5);
}

TEST_F(AutoDisplayTest, NewDirectionTakesOverAndTheEarlierDisplayNeverStepsAgain)
{
    showPages(5, 0);
    clock.script.emplace(2500, [] { RunAutoDisplay(AutoBackward); });
    RunAutoDisplay(AutoForward);
    // The backward display steps at once at 2500, from page 4 to 3. The forward step due at 3000
    // is missing, so only one display is stepping.
    EXPECT_EQ(clock.seen, (Seen{{0, "1"}, {0, "2"}, {1000, "3"}, {2000, "4"}, {2500, "3"}, {3500, "2"}, {4500, "1"}}));
    // The backward display ended at 5500; the forward one did not wait on.
    EXPECT_LT(clock.t, 5500 + 1000);
    EXPECT_FALSE(appState().scratch.AutoDisplayActive);
}

TEST_F(AutoDisplayTest, ZeroIntervalStepsWithoutWaiting)
{
    showPages(6, 1);
    interval(0);
    int runs = 0;
    // Shows that events are still processed when there is no interval to wait for.
    clock.script.emplace(0, [&] { ++runs; });
    RunAutoDisplay(AutoForward);
    EXPECT_EQ(clock.seen.back(), std::make_pair(qint64(0), QString("6")));
    EXPECT_EQ(clock.seen.size(), 5u);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(appState().scratch.AutoDisplayActive);
}

TEST_F(AutoDisplayTest, ClosingTheWindowEndsTheDisplay)
{
    showPages(5, 0);
    // The observer reads through w, which the script is about to close.
    clock.observe = nullptr;
    clock.script.emplace(500, [this] {
        viewer::closeImage(w);
        QCoreApplication::processEvents();
    });
    RunAutoDisplay(AutoForward);
    EXPECT_EQ(clock.t, 1000); // the step after the wait finds no window
    EXPECT_FALSE(appState().scratch.AutoDisplayActive);
}

TEST_F(AutoDisplayTest, ViewerDialogOffersZeroToFifteenSeconds)
{
    navigation::AutoViewerDialog &d = navigation::autoViewerDialog();
    EXPECT_EQ(d.windowTitle(), "Automatic Page Viewer");
    ASSERT_EQ(d.intervalCombo->count(), 16);
    // Each entry reads as its own position, so position 1, selected at first, is the one-second
    // default.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(d.intervalCombo->itemText(i), QString::number(i));
    EXPECT_EQ(d.intervalCombo->currentIndex(), 1);
    EXPECT_FALSE(d.isVisible());
    navigation::showAutoViewer();
    EXPECT_TRUE(d.isVisible());
    EXPECT_FALSE(d.isModal());
}

} // namespace
