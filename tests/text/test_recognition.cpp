// Recognition of drawn pages through the helper, as real scans come: clean,
// fax resolution, skewed, upside down, grey on uneven paper; its faults; the
// cache; the text a PDF carries.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTransform>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "fixtures.h"
#include "imaging/document.h"
#include "imaging/error.h"
#include "text/recognizer.h"
#include "text_work.h"
#include "tools/scan_page.h"

namespace {

TEST(CharacterErrorRate, CountsEditsOverTheReference)
{
    EXPECT_DOUBLE_EQ(tools::characterErrorRate("abcd", "abcd"), 0.0);
    EXPECT_DOUBLE_EQ(tools::characterErrorRate("abcd", "abxd"), 0.25);
    EXPECT_DOUBLE_EQ(tools::characterErrorRate("ab cd", "ab\n\ncd"), 0.0);
    EXPECT_DOUBLE_EQ(tools::characterErrorRate("abcd", ""), 1.0);
    EXPECT_DOUBLE_EQ(tools::characterErrorRate("abcd", "abcdef"), 0.5);
}

struct Scan {
    const char *name;
    int xres, yres;
    double degrees; // turned clockwise on the platen
    tools::ScanLayout::Paper paper; // bilevel is written as G4 TIFF, the others as JPEG
    double maxErrorRate;
};

// Twelve lines of text on a strip of paper, scanned as `scan` says and
// written to `path` (without its extension, which the page chooses).
tools::ScannedPage writeScan(const Scan &scan, std::string &path)
{
    tools::ScanLayout layout;
    layout.paperInch = QSizeF(7.5, 3.1);
    layout.marginInch = 0.3;
    layout.maxLines = 12;
    layout.columns = 1;
    layout.xres = scan.xres;
    layout.yres = scan.yres;
    layout.degrees = scan.degrees;
    layout.paper = scan.paper;
    tools::ScannedPage s = tools::drawScan(layout);
    path += s.extension();
    imaging::writePage(s.page, path, s.page.depth() == 1 ? imaging::Format::Tiff : imaging::Format::Jpeg, false);
    return s;
}

std::string writeScan(const fixtures::TempHome &home)
{
    std::string path = home.file("a");
    writeScan({"clean", 300, 300, 0, tools::ScanLayout::Paper::Bilevel, 0}, path);
    return path;
}

double overlap(const text::Box &a, const QRectF &b)
{
    const QRectF ra(a.x, a.y, a.w, a.h);
    const QRectF i = ra.intersected(b);
    const double u = ra.width() * ra.height() + b.width() * b.height() - i.width() * i.height();
    return u > 0 ? i.width() * i.height() / u : 0;
}

#ifdef __SANITIZE_ADDRESS__
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

class Recognition : public ::testing::Test {
protected:
    fixtures::TempHome home;
    text::TextSettings settings;
    void SetUp() override { settings.workers = 2; }
};

TEST_F(Recognition, ScansAreReadWithinTheirErrorRatesAndBoxesFallWhereTheWordsWere)
{
    using Paper = tools::ScanLayout::Paper;
    const Scan scans[] = {
        {"clean 300 dpi", 300, 300, 0, Paper::Bilevel, 0.005},
        {"fax 204 x 98 dpi", 204, 98, 0, Paper::Bilevel, 0.015},
        {"skewed by 4 degrees", 300, 300, 4, Paper::Bilevel, 0.005},
        {"upside down", 300, 300, 180, Paper::Bilevel, 0.005},
        {"turned a quarter", 300, 300, 90, Paper::Bilevel, 0.005},
        {"grey on uneven paper", 300, 300, 0, Paper::UnevenGrey, 0.02},
        {"colour with a red stamp", 300, 300, 0, Paper::Stamped, 0.01},
    };
    for (const Scan &scan : scans) {
        SCOPED_TRACE(scan.name);
        std::string path = home.file(scan.name);
        const tools::ScannedPage drawn = writeScan(scan, path);
        const std::vector<text::PageOutcome> out = text::TextEngine(settings).pageTexts(path, {0});
        ASSERT_EQ(out.size(), 1u);
        ASSERT_TRUE(out[0].text) << out[0].error;
        const text::PageText &page = *out[0].text;
        const double cer = tools::characterErrorRate(drawn.text, page.plainText());
        EXPECT_LE(cer, scan.maxErrorRate) << page.plainText();

        // The boxes are on the page as written: each drawn word is matched
        // by a recognised word of the same text whose box covers it.
        const imaging::Image written = imaging::openDocument(path)->readPage(0);
        EXPECT_EQ(page.width, written.width());
        EXPECT_EQ(page.height, written.height());
        std::vector<text::Word> found;
        for (const text::Block &b : page.blocks)
            for (const text::Line &l : b.lines)
                found.insert(found.end(), l.words.begin(), l.words.end());
        int matched = 0;
        for (const tools::DrawnWord &d : drawn.words) {
            const bool ok = std::any_of(found.begin(), found.end(), [&](const text::Word &w) {
                return w.text == d.text.toStdString() && overlap(w.box, d.box) >= 0.5;
            });
            matched += ok ? 1 : 0;
        }
        EXPECT_GE(matched, int(drawn.words.size()) * 9 / 10) << "of " << drawn.words.size() << " words";
    }
}

TEST_F(Recognition, ARecognisedFileReopenedNeedsNoRecognition)
{
    const std::string path = writeScan(home);
    const auto first = text::TextEngine(settings).pageTexts(path, {0});
    ASSERT_TRUE(first[0].text) << first[0].error;
    EXPECT_FALSE(first[0].fromCache);
    EXPECT_TRUE(std::filesystem::is_directory(home.file("cache")));

    // With no helper to be had, the text still comes, from the cache.
    qputenv("LUMENO_OCR_HELPER", "/nonexistent/lumeno-ocr");
    const auto again = text::TextEngine(settings).pageTexts(path, {0});
    qunsetenv("LUMENO_OCR_HELPER");
    ASSERT_TRUE(again[0].text) << again[0].error;
    EXPECT_TRUE(again[0].fromCache);
    EXPECT_EQ(again[0].text->plainText(), first[0].text->plainText());
}

TEST_F(Recognition, AHelperThatCrashesHangsOrBalloonsCostsThePageOnly)
{
    const std::string path = writeScan(home);
    settings.memoryMB = 512;
    struct Case {
        const char *fault;
        int pageSeconds;
        const char *reason;
    } cases[] = {
        {"crash", 60, "the recognition helper stopped (Aborted)"},
        {"hang", 2, "its recognition took longer than 2 seconds"},
        {"balloon", 60, "the recognition helper ran out of memory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        text::TextSettings s = settings;
        s.pageSeconds = c.pageSeconds;
        qputenv("LUMENO_OCR_TEST_FAULT", c.fault);
        const auto out = text::TextEngine(s).pageTexts(path, {0, 1});
        qunsetenv("LUMENO_OCR_TEST_FAULT");
        ASSERT_EQ(out.size(), 2u);
        EXPECT_FALSE(out[0].text);
        // Where the allocator gives up on its own (a sanitizer build), the
        // balloon ends the helper as a crash does.
        const std::string lead = "the text of page 1 of " + path + " cannot be read: ";
        const std::set<std::string> sanitizerEnds{lead + "the recognition helper stopped (Aborted)",
                                                  lead + "the recognition helper ended unexpectedly (exit status 1)"};
        if (!kAddressSanitizer || std::string(c.fault) != "balloon" || !sanitizerEnds.count(out[0].error)) {
            EXPECT_EQ(out[0].error, lead + c.reason);
        }
    }
    // Nothing of a failed page was kept: without the fault it is recognised.
    const auto out = text::TextEngine(settings).pageTexts(path, {0, 1});
    ASSERT_TRUE(out[0].text) << out[0].error;
    EXPECT_FALSE(out[0].fromCache);
    // A page the file does not have fails alone, with the reader's reason.
    EXPECT_EQ(out[1].error,
              "the text of page 2 of " + path + " cannot be read: page 2 does not exist: the file has 1 page");
}

// Pages of the fixture page (text/recognition of small pages is quick).
std::string writePages(const fixtures::TempHome &home, int pages)
{
    std::string path = home.file("pages.tif");
    for (int i = 0; i < pages; ++i)
        imaging::writePage(fixtures::textPage(300, 120, 1), path, imaging::Format::Tiff, i > 0);
    return path;
}

TEST_F(Recognition, APageThatCrashesItsHelperLeavesTheOtherPagesTheirText)
{
    const std::string path = writePages(home, 3);
    settings.workers = 1; // one helper: the pages after the crash need a new one
    qputenv("LUMENO_OCR_TEST_FAULT", "crash@1");
    const auto out = text::TextEngine(settings).pageTexts(path, {0, 1, 2});
    qunsetenv("LUMENO_OCR_TEST_FAULT");
    ASSERT_EQ(out.size(), 3u);
    EXPECT_TRUE(out[0].text) << out[0].error;
    EXPECT_EQ(out[1].error,
              "the text of page 2 of " + path + " cannot be read: the recognition helper stopped (Aborted)");
    EXPECT_TRUE(out[2].text) << out[2].error;
}

TEST_F(Recognition, AHelperKilledFromOutsideCostsNoPage)
{
    // The out-of-memory killer or a user may end a helper, kept idle for the
    // file's next page or in the middle of one: the page is made in a new one.
    const std::string path = writePages(home, 2);
    settings.workers = 1;
    const text::FileIdentity file = text::identifyFile(path);
    const std::string recipe = text::recognitionRecipe(settings.languages);
    {
        SCOPED_TRACE("killed while idle");
        text::FileRecogniser r(path, file, recipe, settings, home.file("cache-idle"));
        ASSERT_TRUE(r.page(0).text);
        const std::vector<pid_t> kept = fixtures::helperPids();
        ASSERT_EQ(kept.size(), 1u);
        ::kill(kept[0], SIGKILL);
        // Dead once it is a zombie: its end of the socket is closed then.
        const auto state = [pid = kept[0]] {
            std::string field;
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            stat >> field >> field >> field;
            return field;
        };
        for (int i = 0; i < 5000 && state() != "Z"; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(state(), "Z");
        const text::PageOutcome o = r.page(1);
        EXPECT_TRUE(o.text) << o.error;
    }
    {
        SCOPED_TRACE("killed while at work");
        qputenv("LUMENO_OCR_TEST_FAULT", "slow@0");
        text::FileRecogniser r(path, file, recipe, settings, home.file("cache-busy"));
        std::atomic<bool> killed{false};
        std::thread killer([&] {
            for (int i = 0; i < 2000 && !killed; ++i) {
                if (const std::vector<pid_t> p = fixtures::helperPids(); !p.empty()) {
                    ::kill(p[0], SIGKILL);
                    killed = true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        const text::PageOutcome o = r.page(0);
        killer.join();
        qunsetenv("LUMENO_OCR_TEST_FAULT");
        EXPECT_TRUE(killed);
        EXPECT_TRUE(o.text) << o.error;
    }
}

TEST_F(Recognition, CancelledPagesSaySo)
{
    const std::string path = writePages(home, 4);
    settings.workers = 1;
    std::atomic<bool> cancel{false};
    int seen = 0;
    const auto out = text::TextEngine(settings).pageTexts(
        path, {0, 1, 2, 3},
        [&](const text::PageOutcome &) {
            ++seen;
            cancel = true;
        },
        &cancel);
    EXPECT_EQ(seen, 4); // every page is reported, done or not
    EXPECT_TRUE(out[0].text) << out[0].error;
    for (int p = 1; p < 4; ++p)
        EXPECT_EQ(out[std::size_t(p)].error,
                  "the text of page " + std::to_string(p + 1) + " of " + path + " cannot be read: cancelled");
}

TEST_F(Recognition, WithRecognitionOffOnlyCachedOrFileTextComes)
{
    const std::string path = writeScan(home);
    settings.recognition = false;
    const auto out = text::TextEngine(settings).pageTexts(path, {0});
    EXPECT_FALSE(out[0].text);
    EXPECT_EQ(out[0].error, "the text of page 1 of " + path + " cannot be read: recognition is off");
}

TEST_F(Recognition, APdfPageWithTextGivesItsOwnTextWithBoxesOnThePage)
{
    const std::string path = home.file("text.pdf");
    QRectF drawnBox;
    {
        QPdfWriter pdf(QString::fromStdString(path));
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setResolution(72);
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter p(&pdf);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(20);
        p.setFont(font);
        p.drawText(QPointF(72, 144), QStringLiteral("Invoice office 4711"));
        p.drawText(QPointF(72, 180), QStringLiteral("second line"));
        drawnBox = QFontMetricsF(font).tightBoundingRect(QStringLiteral("Invoice")).translated(72, 144);
        pdf.newPage();
        p.drawText(QPointF(72, 144), QStringLiteral("page two"));
    }
    // No recognition: the file's text is its own.
    settings.recognition = false;
    const auto out = text::TextEngine(settings).pageTexts(path, {0, 1});
    ASSERT_TRUE(out[0].text) << out[0].error;
    ASSERT_TRUE(out[1].text) << out[1].error;
    EXPECT_EQ(out[0].text->plainText(), "Invoice office 4711\nsecond line");
    EXPECT_EQ(out[1].text->plainText(), "page two");
    EXPECT_EQ(out[0].text->origin, text::TextOrigin::FileText);

    // The page is decoded at the PDF resolution; the box is on those pixels.
    const imaging::Image page = imaging::openDocument(path)->readPage(0);
    const double k = page.width() / (210 / 25.4 * 72);
    const text::Word &w = out[0].text->blocks[0].lines[0].words[0];
    EXPECT_EQ(w.text, "Invoice");
    const QRectF expected(drawnBox.x() * k, drawnBox.y() * k, drawnBox.width() * k, drawnBox.height() * k);
    EXPECT_GE(overlap(w.box, expected), 0.5) << w.box.x << "," << w.box.y << " " << w.box.w << "x" << w.box.h;

    // A page shown turned (/Rotate, set here by qpdf) reads in lines as it
    // was set, and its boxes are on the page as shown.
    for (const int degrees : {90, 180, 270}) {
        SCOPED_TRACE(degrees);
        const std::string turned = home.file("turned" + std::to_string(degrees) + ".pdf");
        QProcess qpdf;
        qpdf.start(QStringLiteral("qpdf"), {QString::fromStdString(path), QStringLiteral("--rotate=+%1").arg(degrees),
                                            QString::fromStdString(turned)});
        ASSERT_TRUE(qpdf.waitForFinished(30000) && qpdf.exitCode() == 0) << "qpdf cannot turn the page";
        const auto t = text::TextEngine(settings).pageTexts(turned, {0});
        ASSERT_TRUE(t[0].text) << t[0].error;
        EXPECT_EQ(t[0].text->plainText(), "Invoice office 4711\nsecond line");
        const QTransform turn = QImage::trueMatrix(QTransform().rotate(degrees), page.width(), page.height());
        const text::Word &tw = t[0].text->blocks[0].lines[0].words[0];
        EXPECT_GE(overlap(tw.box, turn.mapRect(expected)), 0.5)
            << tw.box.x << "," << tw.box.y << " " << tw.box.w << "x" << tw.box.h;
    }
}

} // namespace
