// The next and previous page read ahead on a worker thread: a step to them
// must show what a step without read-ahead shows, whatever changed since.
// Every test compares a control that reads ahead with one that does not.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QTest>
#include <memory>

#include "fixtures.h"
#include "imaging/document.h"
#include "viewer/imaging_control.h"

using imaging::Image;

namespace {

// Gives two controls the same calls, with read-ahead switched on in warm alone, so a difference on
// screen comes from the pages read ahead. The temporary home is declared first and so destroyed
// last, after both controls have let go of their files.
struct ReadAheadFixture : ::testing::Test {
    fixtures::TempHome home;
    std::unique_ptr<ImagingControl> warm = std::make_unique<ImagingControl>(),
                                    cold = std::make_unique<ImagingControl>();

    void SetUp() override
    {
        // Both controls get the same size, since their grabs are compared pixel by pixel. A fatal
        // failure here ends SetUp, and googletest then skips the test body.
        for (ImagingControl *c : {warm.get(), cold.get()}) {
            c->resize(300, 240);
            c->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(c));
        }
        // Two pages is room for both neighbours of the page shown, the next and the previous.
        warm->setReadAheadPages(2);
    }
    // Pages of different sizes and text, so a wrong page shows.
    std::string writePages(const std::string &name, int pages, int depth = 1, int seed = 0)
    {
        std::string path = home.file(name);
        for (int i = 0; i < pages; ++i) {
            // With seed 0, page 0 is 260 by 200, page 1 is 300 by 230 and page 3 is 380 by 200:
            // heights repeat after three pages but widths do not. A seed of 17 makes page 1 317 by
            // 200, so it cannot pass for the unseeded one.
            const Image p = fixtures::textPage(260 + 40 * i + seed, 200 + 30 * ((i + seed) % 3), depth);
            // The first page starts the file anew and the later ones are appended to it.
            imaging::writePage(p, path, imaging::Format::Tiff, i > 0);
        }
        return path;
    }
    void both(const std::function<void(ImagingControl *)> &f)
    {
        f(warm.get());
        f(cold.get());
    }
    // Lets the warm control's read-ahead finish the page; false after 10 s.
    bool waitReady(int page)
    {
        QDeadlineTimer deadline(10000);
        // qWait runs the event loop between looks, so anything the control does through events can
        // go on while the test waits.
        while (!warm->pageReadAhead(page) && !deadline.hasExpired())
            QTest::qWait(2);
        // Asked once more instead of reporting the deadline, so a page that became ready in the
        // last wait still counts.
        return warm->pageReadAhead(page);
    }
    void expectSameScreen(const char *when)
    {
        SCOPED_TRACE(when);
        const QImage a = warm->viewport()->grab().toImage(), b = cold->viewport()->grab().toImage();
        // A fatal assertion leaves only this helper, not the test that called it, so the later
        // steps of a test still run after a mismatch.
        ASSERT_EQ(a.size(), b.size());
        EXPECT_TRUE(a == b) << "the step with read-ahead shows other pixels than the one without";
        EXPECT_EQ(warm->ImageWidth(), cold->ImageWidth());
        EXPECT_EQ(warm->CurrentPage(), cold->CurrentPage());
    }
};

struct View {
    const char *name;
    imaging::FitMode fit;
    double zoom;
    int method;
    int depth;
};

TEST_F(ReadAheadFixture, ReadAheadStepShowsWhatAColdStepShows)
{
    const View views[] = {
        {"fitted, best", imaging::FitMode::Window, 100, imaging::kScaleBest, 1},
        {"fitted, nearest", imaging::FitMode::Window, 100, imaging::kScaleNearest, 1},
        {"stretched", imaging::FitMode::Stretch, 100, imaging::kScaleBest, 1},
        {"50 %", imaging::FitMode::Off, 50, imaging::kScaleBest, 1},
        {"200 %, larger than the view", imaging::FitMode::Off, 200, imaging::kScaleBest, 1},
        {"grey page fitted", imaging::FitMode::Window, 100, imaging::kScaleArea, 8},
        {"colour page at 70 %", imaging::FitMode::Off, 70, imaging::kScaleLinear, 32},
    };
    for (const View &v : views) {
        SCOPED_TRACE(v.name);
        // The address difference is the view's index, which works because v is a reference into
        // the array. Each view so gets its own file, view-0.tif to view-6.tif.
        const std::string path = writePages(std::string("view-") + std::to_string(&v - views) + ".tif", 4, v.depth);
        both([&](ImagingControl *c) {
            c->setImageFile(QString::fromStdString(path));
            c->setFitMode(v.fit);
            c->setZoom(v.zoom);
            c->setScaleMethod(v.method);
            c->Display();
        });
        // Forwards to the end and back: every step finds its page ready.
        for (int page : {1, 2, 3, 2, 1, 0}) {
            SCOPED_TRACE(page);
            // Without this wait the step could decode the page itself, and equal screens would
            // prove nothing about read-ahead. On the way forwards the page awaited is the next
            // one, on the way back the previous one.
            ASSERT_TRUE(waitReady(page));
            both([&](ImagingControl *c) {
                c->setCurrentPage(page);
                c->Display();
            });
            expectSameScreen("after the step");
        }
    }
}

TEST_F(ReadAheadFixture, ReadAheadHoldsOnlyTheNeighboursWithinItsBudget)
{
    const std::string path = writePages("five.tif", 5);
    warm->setImageFile(QString::fromStdString(path));
    warm->Display();
    // Steps from page 0 to 2. Page 0 is a neighbour while page 1 shows and stops being one when
    // page 2 does, which is what the check on page 0 relies on.
    for (int page : {1, 2}) {
        ASSERT_TRUE(waitReady(page));
        warm->setCurrentPage(page);
        warm->Display();
    }
    // Both neighbours of page 2 are awaited first, so the checks that follow look at a read-ahead
    // that has done its work and not at one still on its way.
    ASSERT_TRUE(waitReady(3));
    ASSERT_TRUE(waitReady(1));
    EXPECT_FALSE(warm->pageReadAhead(0)) << "a page two steps away is held";
    EXPECT_FALSE(warm->pageReadAhead(2)) << "the page shown is held twice";

    warm->setReadAheadPages(1);
    warm->Display();
    // With room for one page, the next page is the one held and the previous one goes.
    ASSERT_TRUE(waitReady(3));
    EXPECT_FALSE(warm->pageReadAhead(1)) << "a budget of one page holds two";
    warm->setReadAheadPages(0);
    // Checked with no Display and no wait in between: setting the budget to zero must itself drop
    // what is held.
    EXPECT_FALSE(warm->pageReadAhead(3));
}

// One way to make a page read ahead out of date. The second argument is the path of another file,
// which only the "new file" change uses.
struct Change {
    const char *name;
    std::function<void(ImagingControl *, const std::string &other)> apply;
};

TEST_F(ReadAheadFixture, ReadAheadIsDroppedByEveryChangeOfTheView)
{
    const Change changes[] = {
        {"zoom", [](ImagingControl *c, const std::string &) { c->setZoom(35); }},
        {"fit", [](ImagingControl *c, const std::string &) { c->setFitMode(imaging::FitMode::Off); }},
        {"scale method", [](ImagingControl *c, const std::string &) { c->setScaleMethod(imaging::kScaleNearest); }},
        {"window size", [](ImagingControl *c, const std::string &) { c->resize(200, 330); }},
        {"rotation", [](ImagingControl *c, const std::string &) { c->Rotate(0, 90); }},
        {"paint",
         [](ImagingControl *c, const std::string &) { c->DeviceContext().BitBlt(0, 0, 40, 40, rop::Blackness); }},
        {"new file",
         [](ImagingControl *c, const std::string &other) { c->setImageFile(QString::fromStdString(other)); }},
    };
    for (const Change &change : changes) {
        SCOPED_TRACE(change.name);
        const std::string path = writePages(std::string("change-") + change.name + ".tif", 3);
        const std::string other = writePages(std::string("other-") + change.name + ".tif", 3, 1, 17);
        both([&](ImagingControl *c) {
            // Undoes the size, file, fit and scale method that the round before may have changed.
            // The zoom is not set back, but both controls carry the same one, so their screens
            // stay comparable.
            c->resize(300, 240);
            c->setImageFile(QString::fromStdString(path));
            c->setFitMode(imaging::FitMode::Window);
            c->setScaleMethod(imaging::kScaleBest);
            c->Display();
        });
        ASSERT_TRUE(waitReady(1));
        both([&](ImagingControl *c) { change.apply(c, other); });
        // Asked before any event is processed, so the change itself has to drop the page; a drop
        // left to a later event would fail here.
        EXPECT_FALSE(warm->pageReadAhead(1)) << "a page read for the old view is still held";
        // Lets events run between the change and the step, so the step may also meet a read-ahead
        // begun for the new view.
        QTest::qWait(1);
        both([&](ImagingControl *c) {
            c->setCurrentPage(1);
            c->Display();
        });
        expectSameScreen("after the change and a step");
    }
}

TEST_F(ReadAheadFixture, ReadAheadNeverShowsAFileRewrittenSinceItWasOpened)
{
    const std::string path = writePages("rewritten.tif", 3);
    both([&](ImagingControl *c) {
        c->setImageFile(QString::fromStdString(path));
        c->setFitMode(imaging::FitMode::Window);
    });
    // Replaced before the worker looks at it: the controls read the file
    // they opened, and so must the worker.
    const std::string replacement = writePages("replacement.tif", 3, 1, 29);
    // The rename puts the new file under the old name at once, so the path leads to other content
    // than the controls opened. The seed of 29 makes its pages differ in size from the old ones.
    ASSERT_EQ(std::rename(replacement.c_str(), path.c_str()), 0);
    both([](ImagingControl *c) { c->Display(); });
    // A page that must not arrive cannot be waited for, so the worker gets a fixed time. A slower
    // worker would make the check below pass without proof, never fail it wrongly.
    QTest::qWait(300);
    EXPECT_FALSE(warm->pageReadAhead(1));
    both([&](ImagingControl *c) {
        c->setCurrentPage(1);
        c->Display();
    });
    expectSameScreen("after the step");
}

// Steps that do not wait for the worker race it on purpose: whatever it has
// done or not done, the screen must be the cold step's. Run under
// ThreadSanitizer this also shows any data shared without a lock.
TEST_F(ReadAheadFixture, ReadAheadStepsRacingTheWorkerShowTheRightPages)
{
    const std::string path = writePages("race.tif", 6);
    both([&](ImagingControl *c) {
        c->setImageFile(QString::fromStdString(path));
        c->setFitMode(imaging::FitMode::Window);
        c->Display();
    });
    const int pages[] = {1, 2, 3, 4, 5, 4, 3, 2, 1, 0, 1, 2};
    for (int i = 0; i < int(std::size(pages)); ++i) {
        SCOPED_TRACE(i);
        // True for i = 3, 7 and 11, giving zooms of 70, 110 and 150, so some steps come right
        // after a change of the view.
        if (i % 4 == 3)
            both([&](ImagingControl *c) { c->setZoom(40 + 10 * i); });
        QTest::qWait(i % 3); // 0, 1 or 2 ms of idle time for the worker
        both([&](ImagingControl *c) {
            c->setCurrentPage(pages[i]);
            c->Display();
        });
        expectSameScreen("after the step");
    }
    // Closing while the worker decodes: it finishes and is let go.
    warm->setCurrentPage(3);
    warm->Display();
    // Lets queued events run once, without waiting for a page, so the control can be destroyed
    // while reading is still under way.
    QCoreApplication::processEvents();
    warm.reset();
}

} // namespace
