// What the engine makes of a recognition helper whose replies lie: each
// page it was given fails with a reason a user can read, nothing is kept in
// the cache, and no reply of the wrong form is taken for a page's text.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QByteArray>
#include <string>

#include "fixtures.h"
#include "imaging/document.h"
#include "imaging/page_writer.h"
#include "text/page_text.h"
#include "text/recognizer.h"

namespace {

// A helper that answers the first page it is asked for with the bytes of
// $FAKE_REPLY, then does what $FAKE_THEN says (stays, or ends).
const char kFakeHelper[] = "#!/bin/sh\n"
                           "read page\n"
                           "cat \"$FAKE_REPLY\"\n"
                           "eval \"$FAKE_THEN\"\n";

// The text a truthful helper would send. It goes out through serialize and is compared whole at
// the end, so it also checks that the engine reads back just what was written.
text::PageText onePage()
{
    text::PageText p;
    p.width = 300;
    p.height = 120;
    p.blocks.push_back(
        text::Block{{0, 0, 50, 10}, {text::Line{{0, 0, 50, 10}, {text::Word{{0, 0, 50, 10}, 90, "w"}}}}});
    return p;
}

// Builds a reply as "KIND PAGE LENGTH", a newline and the body: "ok", "1" and "abc" give "ok 1
// 3\nabc". The length is always true to the body, so cases that lie about it are written out by
// hand. The page is a string so that numbers no int can hold fit too.
std::string replyOf(const char *kind, const std::string &page, const std::string &body)
{
    return std::string(kind) + " " + page + " " + std::to_string(body.size()) + "\n" + body;
}

} // namespace

// Runs the engine against a script in the helper's place, one false reply at a time, then a true
// one to show that the setup itself works.
TEST(HelperReplies, ALyingHelperCostsThePageWithAReasonAndNothingIsKept)
{
    fixtures::TempHome home;
    const std::string scan = home.file("a.tif");
    imaging::writePage(fixtures::textPage(300, 120, 1), scan, imaging::Format::Tiff, false);
    const std::string helper = home.file("fake-ocr");
    fixtures::writeFile(QString::fromStdString(helper), kFakeHelper);
    ASSERT_EQ(::chmod(helper.c_str(), 0700), 0);
    // Valid text, used under false heads as well, so that the head alone is the reason for
    // refusing those replies.
    const std::string good = text::serialize(onePage());
    const std::string unknownForm = "the recognition helper gave a reply of an unknown form";
    // The engine asks for page 0. 4294967296 is 2 to the power 32 and would become 0 if cut to 32
    // bits, so it must be refused, not wrapped.
    const struct {
        const char *name;
        std::string reply;
        // "exec sleep 30" keeps the pipe open after the reply, so the engine must judge by the
        // bytes and not by the helper's end. With exec the sleep takes the shell's place, and
        // ending that one process ends it all. "exit 0" is for the reply that stops short.
        const char *then;
        // Of an error's body only the first line is shown, and at most 500 bytes of it, followed
        // by "...". With 499 letters before a character of two bytes, a cut at 500 would split
        // that character, so the cut falls at 499.
        std::string reason;
    } cases[] = {
        {"another page's reply", replyOf("ok", "1", good), "exec sleep 30", unknownForm},
        {"a page number past int", replyOf("ok", "4294967296", good), "exec sleep 30", unknownForm},
        {"a negative page", replyOf("ok", "-1", good), "exec sleep 30", unknownForm},
        {"a length past the limit", "ok 0 99999999999999999\n", "exec sleep 30", unknownForm},
        {"a negative length", "ok 0 -1\n", "exec sleep 30", unknownForm},
        {"a length with trailing words", "ok 0 3 more\nabc", "exec sleep 30", unknownForm},
        {"an unknown kind", replyOf("maybe", "0", "why"), "exec sleep 30", unknownForm},
        {"a head that never ends", std::string(5000, 'x'), "exec sleep 30", unknownForm},
        {"text not of the form", replyOf("ok", "0", "hello\n"), "exec sleep 30",
         "the recognition helper gave text of an unknown form"},
        {"text with a NaN confidence",
         replyOf("ok", "0", "lumeno-page-text 1\np\t9\t9\tocr\nb\t0\t0\t1\t1\nl\t0\t0\t1\t1\nw\t0\t0\t1\t1\tnan\tx\n"),
         "exec sleep 30", "the recognition helper gave text of an unknown form"},
        {"fewer bytes than it said, then gone", "ok 0 500\nlumeno", "exit 0",
         "the recognition helper ended unexpectedly (exit status 0)"},
        {"an error of many lines", replyOf("error", "0", "disk on fire\n\x1b[2Jmore\n"), "exec sleep 30",
         "disk on fire"},
        {"an error with no reason", replyOf("error", "0", ""), "exec sleep 30",
         "the recognition helper gave no reason"},
        {"an error without end", replyOf("error", "0", std::string(100000, 'e')), "exec sleep 30",
         std::string(500, 'e') + "..."},
        {"an error cut inside a character", replyOf("error", "0", std::string(499, 'e') + "\xc3\xa9" + "e"),
         "exec sleep 30", std::string(499, 'e') + "..."},
    };
    text::TextSettings settings;
    settings.workers = 1;
    // Shorter than the helper's sleep of 30 seconds, so an engine still waiting for more bytes
    // runs into its own limit first.
    settings.pageSeconds = 20;
    qputenv("LUMENO_OCR_HELPER", QByteArray::fromStdString(helper));
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A cache of its own: a reply wrongly taken is not found by the next case.
        const std::string cache = home.file("cache" + std::to_string(n++));
        const std::string replyFile = home.file("reply");
        // The same file is written anew for each case, before the engine starts the script, which
        // finds it through FAKE_REPLY.
        fixtures::writeFile(QString::fromStdString(replyFile), QByteArray::fromStdString(c.reply));
        qputenv("FAKE_REPLY", QByteArray::fromStdString(replyFile));
        qputenv("FAKE_THEN", c.then);
        const auto out = text::TextEngine(settings, cache).pageTexts(scan, {0});
        ASSERT_EQ(out.size(), 1u);
        EXPECT_FALSE(out[0].text);
        // Pages are counted from 0 in the call and from 1 in the message.
        EXPECT_EQ(out[0].error, "the text of page 1 of " + scan + " cannot be read: " + c.reason);
    }
    // The helper telling the truth: its text is taken, and kept.
    fixtures::writeFile(QString::fromStdString(home.file("reply")),
                        QByteArray::fromStdString(replyOf("ok", "0", good)));
    // FAKE_REPLY still names the file just rewritten, so only what follows the reply is set again.
    qputenv("FAKE_THEN", "exec sleep 30");
    const auto out = text::TextEngine(settings).pageTexts(scan, {0});
    // With no helper to start, the second engine can answer only from what the first one kept.
    // Neither is given a cache directory, so both use the same default one.
    qputenv("LUMENO_OCR_HELPER", "/nonexistent/lumeno-ocr");
    const auto again = text::TextEngine(settings).pageTexts(scan, {0});
    // Unset before the ASSERT lines, which leave the test at once on failure and would otherwise
    // pass the false helper on to later tests.
    qunsetenv("LUMENO_OCR_HELPER");
    qunsetenv("FAKE_REPLY");
    qunsetenv("FAKE_THEN");
    ASSERT_TRUE(out[0].text) << out[0].error;
    EXPECT_EQ(*out[0].text, onePage());
    ASSERT_TRUE(again[0].text) << again[0].error;
    EXPECT_TRUE(again[0].fromCache);
}
