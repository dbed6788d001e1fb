// Work in a child process by kind: each kind ends at its own time limit, and
// the child's answer is a record (a page, text, numbers) tagged with its kind.
#include <gtest/gtest.h>

#include <leptonica/allheaders.h>

#include <chrono>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "fixtures.h"
#include "imaging/error.h"
#include "imaging/foreign_render.h"

using namespace imaging;
using namespace std::chrono_literals;

namespace {

// Sets limits for one test and gives every kind its default back after.
struct Limits {
    Limits(std::initializer_list<std::pair<ChildJobKind, std::chrono::milliseconds>> limits)
    {
        for (const auto &[kind, limit] : limits)
            setChildTimeLimit(kind, limit);
    }
    ~Limits()
    {
        for (ChildJobKind kind : {ChildJobKind::Render, ChildJobKind::Text, ChildJobKind::Info})
            setChildTimeLimit(kind, 0ms);
    }
};

[[noreturn]] void hang()
{
    for (;;)
        ::pause();
}

// Work that takes `ms` and then answers with a text.
ChildResult slowText(int ms)
{
    ::usleep(useconds_t(ms) * 1000);
    ChildResult r;
    r.kind = ChildJobKind::Text;
    r.text = "read after " + std::to_string(ms) + " ms";
    return r;
}

std::string failure(ChildJobKind kind, const std::function<ChildResult()> &work)
{
    try {
        runInChild(kind, work, "cannot open /x/a.eps", "the test page", "/x/a.eps");
    } catch (const Error &e) {
        return e.what();
    }
    return "no error";
}

} // namespace

TEST(ChildJobs, EachKindEndsAtItsOwnLimit)
{
    EXPECT_EQ(childTimeLimit(ChildJobKind::Render), 5s);
    EXPECT_EQ(childTimeLimit(ChildJobKind::Text), 60s);
    EXPECT_EQ(childTimeLimit(ChildJobKind::Info), 5s);

    const Limits limits{{ChildJobKind::Render, 200ms}, {ChildJobKind::Info, 250ms}, {ChildJobKind::Text, 3000ms}};
    const struct {
        ChildJobKind kind;
        const char *message;
    } cases[] = {
        {ChildJobKind::Render, "cannot open /x/a.eps: the test page took longer than 0.2 seconds to draw"},
        {ChildJobKind::Info, "cannot open /x/a.eps: the test page took longer than 0.25 seconds to read"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(failure(c.kind, []() -> ChildResult { hang(); }), c.message);
        // Ended at its own limit, not at another kind's or the default.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
    }
    // Work slower than the drawing's limit still finishes as text work.
    const ChildResult read = runInChild(
        ChildJobKind::Text, [] { return slowText(400); }, "cannot open /x/a.eps", "the text", "/x/a.eps");
    EXPECT_EQ(read.kind, ChildJobKind::Text);
    EXPECT_EQ(read.text, "read after 400 ms");
    EXPECT_EQ(failure(ChildJobKind::Render, [] { return slowText(400); }),
              "cannot open /x/a.eps: the test page took longer than 0.2 seconds to draw");

    // Whole seconds read as before; a zero limit is the default again.
    setChildTimeLimit(ChildJobKind::Render, 1000ms);
    EXPECT_EQ(failure(ChildJobKind::Render, []() -> ChildResult { hang(); }),
              "cannot open /x/a.eps: the test page took longer than 1 second to draw");
    setChildTimeLimit(ChildJobKind::Render, 0ms);
    EXPECT_EQ(childTimeLimit(ChildJobKind::Render), 5s);
}

TEST(ChildJobs, TheRecordCarriesPageTextAndNumbers)
{
    const Image page = fixtures::textPage(300, 200, 1, 300, 200);
    const std::string text("two lines\nand a \0 byte", 22);
    const ChildResult r = runInChild(
        ChildJobKind::Render,
        [&] {
            ChildResult out;
            out.image = page.copy();
            out.text = text;
            out.numbers = {300, -7, 1LL << 40};
            return out;
        },
        "cannot open /x/a.eps", "the test page", "/x/a.eps");
    EXPECT_EQ(r.kind, ChildJobKind::Render);
    std::string why;
    EXPECT_TRUE(fixtures::samePixels(r.image, page, &why)) << why;
    EXPECT_EQ(r.image.xres(), 300);
    EXPECT_EQ(r.image.yres(), 200);
    EXPECT_EQ(r.text, text);
    EXPECT_EQ(r.numbers, (std::vector<std::int64_t>{300, -7, 1LL << 40}));

    // Facts alone, with no page.
    const ChildResult facts = runInChild(
        ChildJobKind::Info,
        [] {
            ChildResult out;
            out.kind = ChildJobKind::Info;
            out.numbers = {1275, 1650};
            return out;
        },
        "cannot open /x/a.wmf", "the metafile", "/x/a.wmf");
    EXPECT_EQ(facts.kind, ChildJobKind::Info);
    EXPECT_FALSE(facts.image);
    EXPECT_EQ(facts.numbers, (std::vector<std::int64_t>{1275, 1650}));

    // An error thrown by the work comes back as it was.
    EXPECT_EQ(failure(ChildJobKind::Text, []() -> ChildResult { throw Error("cannot open /x/a.eps: no text"); }),
              "cannot open /x/a.eps: no text");
}

TEST(ChildJobs, ErrorOutputOfALibraryIsCapturedInTheChild)
{
    const ChildResult r = runInChild(
        ChildJobKind::Text,
        [] {
            ChildResult out;
            out.text = childErrorOutput([] { std::fprintf(stderr, "(library) reports: trouble -9\n"); });
            // Standard error is given back afterwards: this is not captured.
            std::fprintf(stderr, "after\n");
            return out;
        },
        "cannot open /x/a.eps", "the test page", "/x/a.eps");
    EXPECT_EQ(r.text, "(library) reports: trouble -9\n");
    // In this process nothing is captured.
    EXPECT_EQ(childErrorOutput([] {}), "");
}
