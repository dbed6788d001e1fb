// The text of encrypted PDF files: the recognition helper opens the file
// with the password that opened it here, given over the pipe of its
// requests, which it reads strictly; the text stays off the disk.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "fixtures.h"
#include "imaging/passwords.h"
#include "text/recognizer.h"
#include "text_work.h"

namespace {

QString q(const std::string &s)
{
    return QString::fromStdString(s);
}

// The sample letter (page 1 drawn with its text, page 2 a scan) encrypted
// with these passwords, at `path`.
void writeLockedLetter(const std::string &path, const std::string &user, const std::string &owner)
{
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--encrypt"), q(user), q(owner), QStringLiteral("256"),
                                        QStringLiteral("--"), q(fixtures::sample("letter.pdf")), q(path)});
    ASSERT_TRUE(qpdf.waitForFinished(30000));
    ASSERT_EQ(qpdf.exitCode(), 0) << qpdf.readAllStandardError().toStdString();
}

int cacheEntries(const std::string &dir)
{
    return int(QDir(q(dir)).entryList(QDir::Files | QDir::Hidden | QDir::System).size());
}

std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(EncryptedPdfText, TheHelperOpensTheFileWithThePasswordThatOpenedItHere)
{
    fixtures::TempHome home;
    text::TextSettings settings;
    settings.recognition = false; // the drawn page's own text needs none
    const auto plain =
        text::TextEngine(settings, home.file("plain-cache")).pageTexts(fixtures::sample("letter.pdf"), {0});
    ASSERT_TRUE(plain[0].text) << plain[0].error;

    const struct {
        const char *name;
        const char *user; // the file's user password; "" opens it without one
        std::optional<std::string> known; // what opened it here
        bool opens;
    } cases[] = {
        {"the user password", "s3cret-u", "s3cret-u", true}, {"the owner password", "s3cret-u", "s3cret-o", true},
        {"a wrong password", "s3cret-u", "s3cret-x", false}, {"no password known", "s3cret-u", std::nullopt, false},
        {"an empty user password", "", std::nullopt, true},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string locked = home.file("locked" + std::to_string(++n) + ".pdf");
        const std::string cache = home.file("cache" + std::to_string(n));
        writeLockedLetter(locked, c.user, "s3cret-o");
        if (c.known)
            imaging::rememberPassword(locked, *c.known);
        const auto out = text::TextEngine(settings, cache).pageTexts(locked, {0, 1});
        ASSERT_EQ(out.size(), 2u);
        const std::string lead = "the text of page %1 of " + locked + " cannot be read: ";
        const auto pageLead = [&](int page) { return q(lead).arg(page).toStdString(); };
        if (c.opens) {
            ASSERT_TRUE(out[0].text) << out[0].error;
            EXPECT_EQ(*out[0].text, *plain[0].text);
            // The scan has no text of its own: it needs recognition.
            EXPECT_EQ(out[1].error, pageLead(2) + "recognition is off");
            // Kept for the session, in memory.
            const auto again = text::TextEngine(settings, cache).pageTexts(locked, {0});
            ASSERT_TRUE(again[0].text) << again[0].error;
            EXPECT_TRUE(again[0].fromCache);
            EXPECT_EQ(*again[0].text, *plain[0].text);
        } else {
            for (int p = 0; p < 2; ++p)
                EXPECT_EQ(out[std::size_t(p)].error,
                          pageLead(p + 1) + "cannot open " + locked + ": the PDF file is protected by a password");
        }
        EXPECT_EQ(cacheEntries(cache), 0);
    }
}

// Seen while the helper is at work on the page (held there by a fault): the
// password it was given is nowhere that another program of the machine can
// read, and the page is cancelled without a wait for the hold.
TEST(EncryptedPdfText, ThePasswordIsInNeitherTheHelpersArgumentsNorItsEnvironment)
{
    fixtures::TempHome home;
    const std::string locked = home.file("locked.pdf"), password = "s3cret-Pass";
    writeLockedLetter(locked, password, "s3cret-Owner");
    imaging::rememberPassword(locked, password);
    text::TextSettings settings;
    settings.recognition = false;
    settings.workers = 1;
    settings.pageSeconds = 600;
    qputenv("LUMENO_OCR_TEST_FAULT", "hang@0");
    std::atomic<bool> cancel{false};
    std::vector<text::PageOutcome> out;
    std::thread work([&] { out = text::TextEngine(settings, home.file("cache")).pageTexts(locked, {0}, {}, &cancel); });
    std::vector<pid_t> helpers;
    for (int i = 0; i < 60000 && helpers.empty(); ++i) {
        helpers = fixtures::helperPids();
        if (helpers.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    qunsetenv("LUMENO_OCR_TEST_FAULT");
    ASSERT_EQ(helpers.size(), 1u);
    const std::string proc = "/proc/" + std::to_string(helpers[0]);
    const std::string cmdline = readAll(proc + "/cmdline"), env = readAll(proc + "/environ");
    cancel = true;
    work.join();
    EXPECT_NE(cmdline.find(locked), std::string::npos) << "not the helper of the file";
    EXPECT_NE(env.find("LUMENO_OCR_TEST_FAULT=hang@0"), std::string::npos) << "not its environment";
    EXPECT_EQ(cmdline.find("s3cret"), std::string::npos);
    EXPECT_EQ(env.find("s3cret"), std::string::npos);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].error, "the text of page 1 of " + locked + " cannot be read: cancelled");
}

// The helper is the caller's only; whatever else writes to it gets a reason
// and an exit status, never a crash or a reply taken from a broken request.
TEST(HelperRequests, ARequestOfAnotherFormEndsTheHelperWithItsReason)
{
    const QString helper = q(text::helperProgram());
    ASSERT_FALSE(helper.isEmpty());
    const QString letter = q(fixtures::sample("letter.pdf"));
    const std::string notPassword = "lumeno-ocr: the request does not start with \"password LEN\"\n";
    const struct {
        const char *name;
        QByteArray request;
        int status;
        std::string out, err;
    } cases[] = {
        {"a good request", "password 0\n1\n", 0, "none 1 0\n", ""},
        {"nothing", "", 2, "", "lumeno-ocr: the request ended before its password\n"},
        {"a password cut short", "password 9\nabc", 2, "", "lumeno-ocr: the request ended inside its password\n"},
        {"a head without its end", QByteArray(100, 'p'), 2, "", notPassword},
        {"another word", "passwd 0\n0\n", 2, "", notPassword},
        {"no length", "password \n0\n", 2, "", notPassword},
        {"a negative length", "password -1\n0\n", 2, "", notPassword},
        {"a length with more after it", "password 0 1\n0\n", 2, "", notPassword},
        {"a length past every number", "password 99999999999999999999999\n", 2, "", notPassword},
        {"a length past the limit", "password 131073\n", 2, "",
         "lumeno-ocr: the request's password is longer than 131072 bytes\n"},
        {"a page that is no number", "password 0\n1\nfirst\n", 2, "none 1 0\n",
         "lumeno-ocr: the request asks for \"first\", not a page number\n"},
        {"a negative page", "password 0\n-1\n", 2, "", "lumeno-ocr: the request asks for \"-1\", not a page number\n"},
        {"a page past int", "password 0\n4294967296\n", 2, "",
         "lumeno-ocr: the request asks for \"4294967296\", not a page number\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QProcess p;
        p.start(helper,
                {letter, QStringLiteral("eng"), QStringLiteral("0"), QStringLiteral("10"), QStringLiteral("256")});
        ASSERT_TRUE(p.waitForStarted(30000));
        p.write(c.request);
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), c.status);
        EXPECT_EQ(p.readAllStandardOutput().toStdString(), c.out);
        EXPECT_EQ(p.readAllStandardError().toStdString(), c.err);
    }
}
