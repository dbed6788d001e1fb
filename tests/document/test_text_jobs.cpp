// The text of pages as jobs of the model, through the real helper: the
// pages come in the order asked (a jump reorders what is left), followers of
// one file share its work, a file no one follows stops being worked on, and
// a file changed under its recognition gives no stale text. The files carry
// their own text (PDF), so no engine runs; the helper is slowed down where a
// test must act while a page is under way.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTest>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "document/text_jobs.h"
#include "fixtures.h"
#include "imaging/document.h"
#include "text/cache.h"
#include "text_work.h"

using fixtures::CacheWrites;
using fixtures::wordsOf;

namespace {

// What a follower was given.
struct Received {
    std::vector<int> order;
    std::map<int, text::PageOutcome> pages;
    int repeats = 0;
    std::string failed;
    std::string text(int page) const
    {
        const auto it = pages.find(page);
        return it == pages.end() || !it->second.text ? std::string() : wordsOf(*it->second.text);
    }
};

struct TextJobsTest : ::testing::Test {
    fixtures::TempHome home;
    QString cacheDir = home.path() + "/cache";
    std::unique_ptr<document::TextJobs> jobs;

    // The jobs, with the helper slowed down as `fault` says (none: null).
    void makeJobs(int workers, const char *fault = nullptr)
    {
        if (fault)
            qputenv("LUMENO_OCR_TEST_FAULT", fault);
        text::TextSettings s;
        s.recognition = false; // the files carry their text
        s.workers = workers;
        jobs = std::make_unique<document::TextJobs>(s, cacheDir.toStdString());
    }
    void TearDown() override
    {
        jobs.reset(); // its workers end, and with them every use of the environment
        qunsetenv("LUMENO_OCR_TEST_FAULT");
    }
    std::string writePdf(const std::string &name, const QStringList &words)
    {
        std::string path = home.file(name);
        fixtures::writeWordsPdf(QString::fromStdString(path), words);
        return path;
    }
    void follow(const void *who, Received &r, const std::string &path, std::vector<int> order,
                std::optional<imaging::FileIdentity> file = {})
    {
        const int count = int(order.size());
        jobs->follow(
            who, path, file ? *file : *imaging::FileIdentity::of(path), count, std::move(order),
            [&r](const text::PageOutcome &o) {
                if (r.pages.count(o.page))
                    ++r.repeats;
                r.order.push_back(o.page);
                r.pages[o.page] = o;
            },
            [&r](const std::string &why) { r.failed = why; });
    }
    static bool waitFor(const std::function<bool()> &done, int ms = 30000) { return QTest::qWaitFor(done, ms); }
};

TEST_F(TextJobsTest, PagesComeInTheOrderAskedAndAJumpReordersWhatIsLeft)
{
    makeJobs(1, "slow");
    const std::string path = writePdf("six.pdf", {"null", "eins", "zwei", "drei", "vier", "fuenf"});
    Received r;
    int who;
    follow(&who, r, path, {3, 4, 2, 5, 1, 0});
    ASSERT_TRUE(waitFor([&] { return r.order.size() >= 1; })) << "no page came";
    EXPECT_EQ(r.order.front(), 3) << "the page shown is not the first";
    EXPECT_EQ(r.text(3), "drei");
    // A jump to the first page: the pages left come outwards from there,
    // after the one page that may be under way already.
    jobs->reorder(&who, {0, 1, 2, 3, 4, 5});
    ASSERT_TRUE(waitFor([&] { return r.pages.size() == 6; })) << r.pages.size() << " of 6 pages came";
    const std::vector<int> after(r.order.begin() + 1, r.order.end());
    EXPECT_TRUE(after == (std::vector<int>{4, 0, 1, 2, 5}) || after == (std::vector<int>{0, 1, 2, 4, 5}))
        << "after the jump: " << ::testing::PrintToString(after);
    EXPECT_EQ(r.repeats, 0);
    EXPECT_EQ(r.text(0), "null");
    EXPECT_EQ(r.text(5), "fuenf");
}

TEST_F(TextJobsTest, FollowersOfOneFileShareItsWorkAndEachPageIsMadeOnce)
{
    makeJobs(2, "slow");
    const std::string path = writePdf("shared.pdf", {"alpha", "beta", "gamma", "delta", "epsilon"});
    CacheWrites writes(cacheDir);
    Received first, second, late;
    int a, b, c;
    follow(&a, first, path, {0, 1, 2, 3, 4});
    ASSERT_TRUE(waitFor([&] { return !first.pages.empty(); }));
    // A second window on the file while its pages are under way.
    follow(&b, second, path, {4, 3, 2, 1, 0});
    ASSERT_TRUE(waitFor([&] { return first.pages.size() == 5 && second.pages.size() == 5; }))
        << first.pages.size() << " and " << second.pages.size() << " of 5 pages came";
    // One following after all is done is given every page at once.
    follow(&c, late, path, {2, 1, 3, 0, 4});
    ASSERT_TRUE(waitFor([&] { return late.pages.size() == 5; }, 5000));
    for (int p = 0; p < 5; ++p) {
        SCOPED_TRACE(p);
        EXPECT_FALSE(first.text(p).empty());
        EXPECT_EQ(second.text(p), first.text(p));
        EXPECT_EQ(late.text(p), first.text(p));
    }
    EXPECT_EQ(first.repeats + second.repeats + late.repeats, 0);
    QTest::qWait(100);
    EXPECT_EQ(writes.count(), 5) << "pages were made more than once";
    EXPECT_EQ(jobs->fileCount(), 1);
}

TEST_F(TextJobsTest, AFileNoOneFollowsStopsBeingWorkedOnAndItsHelperEnds)
{
    makeJobs(1, "slow");
    const std::string one = writePdf("one.pdf", {"a", "b", "c", "d", "e", "f", "g", "h"});
    const std::string other = writePdf("other.pdf", {"x", "y"});
    Received r, s, next;
    int a, b;
    follow(&a, r, one, {0, 1, 2, 3, 4, 5, 6, 7});
    follow(&b, s, one, {7, 6, 5, 4, 3, 2, 1, 0});
    ASSERT_TRUE(waitFor([&] { return text::runningHelpers(one) > 0; })) << "no helper started";
    // One follower leaves: the other still gets pages.
    jobs->unfollow(&b);
    const std::size_t had = r.pages.size();
    ASSERT_TRUE(waitFor([&] { return r.pages.size() > had; })) << "the work stopped with one follower left";
    // The last moves on to another file: the first file's helper ends long
    // before its pages would be done, and the other file's pages come.
    follow(&a, next, other, {0, 1});
    EXPECT_TRUE(waitFor([&] { return text::runningHelpers(one) == 0; }, 10000))
        << "the helper of the file left still runs";
    ASSERT_TRUE(waitFor([&] { return next.text(0) == "x" && next.text(1) == "y"; }));
    EXPECT_LT(r.pages.size(), 8u) << "every page of the file left was still made";
    EXPECT_EQ(jobs->fileCount(), 1);
    jobs->unfollow(&a);
    EXPECT_EQ(jobs->fileCount(), 0);
}

TEST_F(TextJobsTest, AFileChangedUnderItsRecognitionGivesNoStaleText)
{
    makeJobs(1, "slow");
    const std::string path = writePdf("changing.pdf", {"alpha", "amber", "azure"});
    const imaging::FileIdentity before = *imaging::FileIdentity::of(path);
    Received old;
    int who;
    follow(&who, old, path, {0, 1, 2}, before);
    ASSERT_TRUE(waitFor([&] { return text::runningHelpers(path) > 0; })) << "no helper started";
    // Rewritten in place while the helper works on the first page.
    const std::string replacement = writePdf("replacement.pdf", {"bravo", "bronze", "beige"});
    fixtures::writeFile(QString::fromStdString(path), fixtures::readFile(QString::fromStdString(replacement)));
    ASSERT_TRUE(waitFor([&] { return old.pages.size() == 3 || !old.failed.empty(); }));
    for (const auto &[page, o] : old.pages) {
        SCOPED_TRACE(page);
        if (o.text)
            EXPECT_EQ(wordsOf(*o.text).front(), 'a') << "the old file's page has the new file's text";
        else
            EXPECT_NE(o.error.find("the file changed since it was opened"), std::string::npos) << o.error;
    }
    // Read again, the file is another one, with its own text.
    Received now;
    follow(&who, now, path, {0, 1, 2});
    ASSERT_TRUE(waitFor([&] { return now.pages.size() == 3; }));
    EXPECT_EQ(now.text(0), "bravo");
    EXPECT_EQ(now.text(1), "bronze");
    EXPECT_EQ(now.text(2), "beige");
    // No entry of the cache holds the new text under the old file's key.
    int entries = 0;
    for (const QString &name : QDir(cacheDir).entryList({"*.txt"}, QDir::Files))
        if (fixtures::readFile(cacheDir + "/" + name).contains("bravo"))
            ++entries;
    EXPECT_EQ(entries, 1);
}

TEST_F(TextJobsTest, AFileThatCannotBeReadFailsForEveryFollower)
{
    makeJobs(1);
    const std::string path = home.file("gone.tif");
    imaging::writePage(fixtures::textPage(100, 60, 1), path, imaging::Format::Tiff, false);
    const imaging::FileIdentity was = *imaging::FileIdentity::of(path);
    ASSERT_TRUE(QFile::remove(QString::fromStdString(path)));
    Received a, b;
    int x, y;
    follow(&x, a, path, {0}, was);
    follow(&y, b, path, {0}, was);
    ASSERT_TRUE(waitFor([&] { return !a.failed.empty() && !b.failed.empty(); }));
    EXPECT_EQ(a.failed, "cannot read " + path + ": No such file or directory");
    EXPECT_EQ(b.failed, a.failed);
    EXPECT_TRUE(a.pages.empty());
}

} // namespace
