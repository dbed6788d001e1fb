// The document model and its jobs with no widget: pages decoded, shared,
// held, read ahead and cancelled, results on the interface thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "document/jobs.h"
#include "document/model.h"
#include "fixtures.h"
#include "imaging/document.h"
#include "imaging/error.h"

using document::JobContext;
using document::JobKey;
using document::JobOutput;
using document::JobResult;
using document::Jobs;
using document::Model;
using document::Priority;
using document::View;

namespace {

// Page i is 200 + 20 i pixels wide and 100 + 10 (i + seed) tall.
std::string writePages(const std::string &path, int pages, int seed = 0)
{
    // The last argument is false for page 0 only, so an existing file is begun anew and later
    // pages are appended. With seed 3, page 1 is 220 wide and 100 + 10 * (1 + 3) = 140 tall; the
    // seed lets a test tell old content from new by height.
    for (int i = 0; i < pages; ++i)
        imaging::writePage(fixtures::textPage(200 + 20 * i, 100 + 10 * (i + seed), 1), path, imaging::Format::Tiff,
                           i > 0);
    return path;
}

// Polls for up to ten seconds. QTest::qWait runs the event loop, without which results queued for
// the interface thread would not arrive while the test waits.
template <typename F> bool waitFor(F &&done)
{
    QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired())
        QTest::qWait(2);
    // Asked once more, so a condition met just as the deadline passes still counts.
    return done();
}

// The viewport is smaller than the smallest page written here, 200 x 100, so fitting a page to it
// always reduces it.
View fitView()
{
    View v;
    v.params.fitMode = imaging::FitMode::Window;
    v.params.viewport = QSize(120, 90);
    return v;
}

// Holds the worker it runs on until released, so that the jobs queued
// behind it wait.
struct Gate {
    // Guards both flags. Worker and test wait on the same condition variable, so each wait checks
    // its own flag and each change wakes all waiters.
    std::mutex m;
    std::condition_variable cv;
    bool open = false, entered = false;
    // Runs on the worker. The wait gives up the mutex, so release() can take it; if the gate is
    // already open, the call returns without blocking.
    void pass()
    {
        std::unique_lock l(m);
        entered = true;
        cv.notify_all();
        cv.wait(l, [&] { return open; });
    }
    // Returns once the worker is inside pass(). Jobs submitted after that find the worker occupied
    // and have to queue.
    void waitEntered()
    {
        std::unique_lock l(m);
        cv.wait(l, [&] { return entered; });
    }
    void release()
    {
        std::lock_guard l(m);
        open = true;
        cv.notify_all();
    }
};

} // namespace

TEST(ModelTest, WindowsOnOneUnchangedFileShareItsModelAndAChangedFileGetsANewOne)
{
    fixtures::TempHome home;
    const std::string path = writePages(home.file("a.tif"), 3);
    // Counts are compared with this starting value, not with zero, so models already open do not
    // matter.
    const int before = Model::openCount();
    std::shared_ptr<Model> a = Model::open(path), b = Model::open(path);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(a->pageCount(), 3);
    EXPECT_EQ(Model::openCount(), before + 1);

    writePages(home.file("a.tif"), 5, 1);
    EXPECT_TRUE(a->changedOnDisk());
    std::shared_ptr<Model> c = Model::open(path);
    // `a` is still held here, so a new model cannot have been given its address by reuse.
    EXPECT_NE(c.get(), a.get()) << "a rewritten file is shared with the model of its old content";
    EXPECT_EQ(c->pageCount(), 5);
    a.reset();
    b.reset();
    c.reset();
    EXPECT_EQ(Model::openCount(), before) << "models outlive every window that used them";

    EXPECT_THROW(Model::open(home.file("missing.tif")), imaging::Error);
}

TEST(ModelTest, APageOfAFileChangedOnDiskIsReadFromItsNewContent)
{
    fixtures::TempHome home;
    const std::string path = writePages(home.file("a.tif"), 2);
    std::shared_ptr<Model> m = Model::open(path);
    EXPECT_EQ(m->readPage(1).height(), 110);

    // Rewritten in place: old offsets would read garbage or fail.
    const std::string other = writePages(home.file("b.tif"), 4, 3);
    // Puts the four pages of the other file under the path the model already has open. With seed 3
    // their heights start at 100 + 10 * 3 = 130.
    fixtures::writeFile(QString::fromStdString(path), fixtures::readFile(QString::fromStdString(other)));
    const std::vector<int> heights = {130, 140, 150, 160};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m->readPage(i).height(), heights[std::size_t(i)]);
    }
    // Reading has brought the model up to date: it reports the new page count and no longer sees a
    // difference from the disk.
    EXPECT_EQ(m->pageCount(), 4);
    EXPECT_FALSE(m->changedOnDisk());
    try {
        m->readPage(4);
        ADD_FAILURE() << "page 5 of 4 was read";
    } catch (const imaging::Error &e) {
        // Pages are counted from 0 in calls and from 1 in messages, so index 4 is reported as page
        // 5.
        EXPECT_STREQ(e.what(), "page 5 does not exist: the file has 4 pages");
    }
}

TEST(ModelTest, ReadsAheadIntoABoundedCacheAndHandsThePagesOut)
{
    fixtures::TempHome home;
    std::shared_ptr<Model> m = Model::open(writePages(home.file("a.tif"), 5));
    const View view = fitView();
    const int owner = 0;
    // The list is in order of preference: with room for two pages, 1 and 3 are kept and 4 is not.
    // The owner is identified by its address; the value of the int plays no part.
    m->readAhead({1, 3, 4}, view, &owner);
    ASSERT_TRUE(waitFor([&] { return m->holds(1, view) && m->holds(3, view); }));
    EXPECT_FALSE(m->holds(4, view)) << "more pages held than the budget of two";

    std::optional<document::ReadyPage> p = m->take(3, view);
    ASSERT_TRUE(p);
    // Page 3 is 200 + 20 * 3 = 260 by 100 + 10 * 3 = 130. The facts give the size of the page in
    // the file, not that of the reduced picture.
    EXPECT_EQ(p->facts.size, QSize(260, 130));
    EXPECT_EQ(p->facts.depth, 1);
    EXPECT_FALSE(p->shown.isNull()) << "the page was not drawn for the view it was read for";
    EXPECT_FALSE(p->image) << "a fax page read ahead for a reducing view was decoded at full size";
    EXPECT_FALSE(m->holds(3, view)) << "a page handed out is still held";

    // Another view: a picture made for the old view does not serve it.
    View other = view;
    other.params.viewport = QSize(300, 300);
    EXPECT_FALSE(m->take(1, other)) << "a picture for another view was handed out";

    m->setBudget(1);
    // Page 2 is asked for first and so gets the single place.
    m->readAhead({2, 0}, view, &owner);
    ASSERT_TRUE(waitFor([&] { return m->holds(2, view); }));
    // That a page stays away cannot be polled for, so page 0 is given some time to turn up
    // wrongly.
    QTest::qWait(50);
    EXPECT_FALSE(m->holds(0, view)) << "a budget of one page holds two";
}

TEST(ModelTest, NothingReadAheadOfAFileStandsForItOnceItChanged)
{
    fixtures::TempHome home;
    const std::string path = writePages(home.file("a.tif"), 3);
    std::shared_ptr<Model> m = Model::open(path);
    const View view = fitView();
    const int owner = 0;
    m->readAhead({1}, view, &owner);
    ASSERT_TRUE(waitFor([&] { return m->holds(1, view); }));
    writePages(path, 3, 2);
    EXPECT_FALSE(m->take(1, view)) << "a page of the old content was handed out";
    // The seed of 2 raises page 1 from 110 to 100 + 10 * (1 + 2) = 130, which shows that the new
    // content was read.
    EXPECT_EQ(m->readPage(1).height(), 130);
}

TEST(ModelTest, CancellingAWindowsReadAheadDeliversNothing)
{
    fixtures::TempHome home;
    std::shared_ptr<Model> m = Model::open(writePages(home.file("a.tif"), 4));
    const View view = fitView();
    // Two variables for two distinct addresses; that both hold 0 is irrelevant.
    const int closing = 0, staying = 0;
    // Room for all three pages, so the absence of 1 and 2 can only come from the cancelling, not
    // from the budget.
    m->setBudget(3);
    m->readAhead({1, 2}, view, &closing);
    m->cancel(&closing);
    m->readAhead({3}, view, &staying);
    ASSERT_TRUE(waitFor([&] { return m->holds(3, view); }));
    QTest::qWait(100);
    EXPECT_FALSE(m->holds(1, view) || m->holds(2, view)) << "a cancelled read-ahead landed in the cache";
}

TEST(JobsTest, RunByPriorityWithResultsOnTheInterfaceThread)
{
    // With a single worker, jobs finish in the order they are started, so the order delivered
    // shows the order chosen.
    Jobs jobs(1);
    Gate gate;
    std::vector<std::string> order;
    // The slot's context object lives on the test's thread, so the slot runs there and `order`
    // needs no lock.
    QObject::connect(&jobs, &Jobs::finished, &jobs, [&](const JobResult &r) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        order.push_back(r.key.path);
    });
    const int owner = 0;
    auto job = [](Gate *g) {
        return [g](JobContext &, JobOutput &) {
            if (g)
                g->pass();
        };
    };
    jobs.submit({"blocker", {}, 0}, Priority::Thumbnail, &owner, job(&gate));
    // The blocker has the lowest priority, so it must be under way before the others are queued;
    // otherwise they could overtake it.
    gate.waitEntered();
    jobs.submit({"thumbnail", {}, 0}, Priority::Thumbnail, &owner, job(nullptr));
    jobs.submit({"ahead", {}, 0}, Priority::ReadAhead, &owner, job(nullptr));
    jobs.submit({"thumbnail 2", {}, 0}, Priority::Thumbnail, &owner, job(nullptr));
    jobs.submit({"shown", {}, 0}, Priority::ShownPage, &owner, job(nullptr));
    gate.release();
    ASSERT_TRUE(waitFor([&] { return order.size() == 5; })) << order.size() << " of 5 jobs delivered";
    // Higher priorities come first whatever the order of submission, and the two thumbnails, equal
    // in priority, keep the order they were submitted in.
    EXPECT_EQ(order, (std::vector<std::string>{"blocker", "shown", "ahead", "thumbnail", "thumbnail 2"}));
    EXPECT_EQ(jobs.outstanding(), 0);
}

TEST(JobsTest, CancelledJobsAreNeverDeliveredAndOneUnderWayIsTold)
{
    Jobs jobs(1);
    Gate gate;
    std::vector<std::uint64_t> delivered;
    QObject::connect(&jobs, &Jobs::finished, &jobs, [&](const JobResult &r) { delivered.push_back(r.id); });
    const int window = 0, other = 0;
    // Atomic because the worker writes it and the test's thread reads it.
    std::atomic<bool> sawCancel = false;
    const std::uint64_t running =
        jobs.submit({"a", {}, 0}, Priority::ShownPage, &window, [&](JobContext &c, JobOutput &) {
            gate.pass();
            // Read only after the gate opens, and the test cancels before opening it, so the job
            // must see the cancellation.
            sawCancel = c.cancelled();
        });
    gate.waitEntered();
    const std::uint64_t queued =
        jobs.submit({"b", {}, 0}, Priority::ReadAhead, &window, [](JobContext &, JobOutput &) {});
    const std::uint64_t single =
        jobs.submit({"c", {}, 0}, Priority::ReadAhead, &other, [](JobContext &, JobOutput &) {});
    const std::uint64_t kept = jobs.submit({"d", {}, 0}, Priority::Thumbnail, &other, [](JobContext &, JobOutput &) {});
    // Covers both the running job "a" and the queued "b". Job "c" is cancelled by its id instead,
    // because it shares its owner with "d", which has to survive.
    jobs.cancelOwner(&window);
    jobs.cancel(single);
    gate.release();
    ASSERT_TRUE(waitFor([&] { return !delivered.empty(); }));
    QTest::qWait(50);
    EXPECT_TRUE(sawCancel) << "the job under way was not told it was cancelled";
    // Job "a" runs to its end, yet its result is dropped like those of the jobs that were still
    // queued.
    EXPECT_EQ(delivered, std::vector<std::uint64_t>{kept});
    (void)running;
    (void)queued;
}

TEST(JobsTest, DecodeJobsReportTheirPageTheirErrorsAndTheirProgress)
{
    fixtures::TempHome home;
    const std::string path = writePages(home.file("a.tif"), 2);
    const imaging::FileIdentity identity = *imaging::FileIdentity::of(path);
    Jobs jobs(2);
    std::map<int, JobResult> results;
    // Two workers may finish in either order, so results are filed by page number.
    QObject::connect(&jobs, &Jobs::finished, &jobs, [&](const JobResult &r) { results[r.key.page] = r; });
    QSignalSpy progress(&jobs, &Jobs::progressed);
    auto decode = [](JobContext &c, JobOutput &out) {
        // Progress is reported before the read, so the job for the page that does not exist
        // reports it too: three jobs, three signals.
        c.progress(50);
        out.page = c.document().readPage(c.key().page);
    };
    const int owner = 0;
    for (int page : {0, 1, 6})
        jobs.submit({path, identity, page}, Priority::Thumbnail, &owner, decode);
    ASSERT_TRUE(waitFor([&] { return results.size() == 3; }));
    // The output is dereferenced next. A job that failed has no output and carries its message in
    // `error`.
    ASSERT_TRUE(results[1].output);
    EXPECT_EQ(results[1].output->page.height(), 110);
    EXPECT_FALSE(results[6].output);
    EXPECT_EQ(results[6].error, "page 7 does not exist: the file has 2 pages");
    EXPECT_TRUE(waitFor([&] { return progress.count() == 3; }));

    // Asked for the file as it was: a rewritten file is not read.
    writePages(path, 2, 4);
    // Cleared so that the wait below is met by the new job and not by the earlier results.
    results.clear();
    // `identity` still describes the file before it was rewritten, so the job fails although the
    // path exists and has a page 0.
    jobs.submit({path, identity, 0}, Priority::Thumbnail, &owner, decode);
    ASSERT_TRUE(waitFor([&] { return results.size() == 1; }));
    EXPECT_FALSE(results[0].output);
    EXPECT_EQ(results[0].error, "cannot read " + path + ": the file changed since it was opened");
}
