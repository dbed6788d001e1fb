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
#include <QTransform>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <set>

#include "fixtures.h"
#include "imaging/document.h"
#include "imaging/error.h"
#include "text/recognizer.h"

namespace {

const char *const kLines[] = {
    "The records office received the scanned files of the", "northern branch on the fourth of the month. Each box",
    "was opened, counted and checked against the delivery", "list before the pages were fed to the scanner. Two",
    "folders were missing their cover sheets and were put", "aside for a second look by the head of the office.",
    "Pages are scanned at three hundred dots per inch in",  "black and white, which keeps a letter page near forty",
    "kilobytes when it is stored with group four coding.",  "Every file keeps the order in which its pages came;",
    "where a page was fed upside down, the clerk turns it", "in the viewer and saves the file again the same day.",
};

std::string drawnText()
{
    std::string s;
    for (const char *l : kLines)
        s += std::string(s.empty() ? "" : " ") + l;
    return s;
}

// Words with white space collapsed to single spaces.
std::string words(const std::string &s)
{
    std::string out;
    bool space = false;
    for (const char c : s) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\f') {
            space = !out.empty();
            continue;
        }
        if (space)
            out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// Character error rate: edit distance over the length of the reference.
double characterErrorRate(const std::string &reference, const std::string &recognised)
{
    const std::string a = words(reference), b = words(recognised);
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diag = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diag = up;
        }
    }
    return a.empty() ? 0.0 : double(row[b.size()]) / double(a.size());
}

TEST(CharacterErrorRate, CountsEditsOverTheReference)
{
    EXPECT_DOUBLE_EQ(characterErrorRate("abcd", "abcd"), 0.0);
    EXPECT_DOUBLE_EQ(characterErrorRate("abcd", "abxd"), 0.25);
    EXPECT_DOUBLE_EQ(characterErrorRate("ab cd", "ab\n\ncd"), 0.0);
    EXPECT_DOUBLE_EQ(characterErrorRate("abcd", ""), 1.0);
    EXPECT_DOUBLE_EQ(characterErrorRate("abcd", "abcdef"), 0.5);
}

struct DrawnWord {
    std::string text;
    QRectF box; // on the page as written
};

struct Scan {
    const char *name;
    int xres, yres;
    double degrees; // turned clockwise on the scanner
    bool grey; // uneven grey paper, written as JPEG; else bilevel G4
    double maxErrorRate;
};

// Draws the lines at 11 pt in square pixels of `xres`, then squeezes the
// rows to `yres` and turns the page as the scan says; the words' boxes
// follow the same way.
std::vector<DrawnWord> writeScan(const Scan &scan, const std::string &path)
{
    const double dpi = scan.xres;
    QImage page(int(7.5 * dpi), int(3.1 * dpi), QImage::Format_Grayscale8);
    page.fill(255);
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPixelSize(int(std::lround(11 * dpi / 72)));
    const QFontMetricsF fm(font);
    std::vector<DrawnWord> drawn;
    {
        QPainter p(&page);
        p.setFont(font);
        p.setPen(QColor(scan.grey ? 40 : 0, scan.grey ? 40 : 0, scan.grey ? 40 : 0));
        double y = 0.25 * dpi + fm.ascent();
        for (const char *line : kLines) {
            double x = 0.3 * dpi;
            for (const QString &w : QString::fromLatin1(line).split(QLatin1Char(' '))) {
                p.drawText(QPointF(x, y), w);
                drawn.push_back({w.toStdString(), fm.tightBoundingRect(w).translated(x, y)});
                x += fm.horizontalAdvance(w + QLatin1Char(' '));
            }
            y += fm.lineSpacing() * 1.15;
        }
    }
    QTransform t;
    t.rotate(scan.degrees);
    t = QTransform::fromScale(1, double(scan.yres) / scan.xres) * t;
    const QTransform used = QImage::trueMatrix(t, page.width(), page.height());
    // Drawn through the transform, so that corners a turn brings in are paper.
    QImage scanned(used.mapRect(QRectF(page.rect())).toAlignedRect().size(), QImage::Format_Grayscale8);
    scanned.fill(255);
    {
        QPainter p(&scanned);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setTransform(used);
        p.drawImage(0, 0, page);
    }
    for (DrawnWord &w : drawn)
        w.box = used.mapRect(w.box);

    const int W = scanned.width(), H = scanned.height();
    imaging::Image img = imaging::Image::create(W, H, scan.grey ? 8 : 1);
    PIX *pix = img.get();
    for (int y = 0; y < H; ++y) {
        const uchar *row = scanned.constScanLine(y);
        for (int x = 0; x < W; ++x) {
            int v = row[x];
            if (scan.grey) {
                // Paper from light at the left to dark grey at the right.
                v = std::clamp(v - (255 - v < 128 ? x * 110 / W : 0), 0, 255);
                pixSetPixel(pix, x, y, l_uint32(v));
            } else if (v < 128) {
                pixSetPixel(pix, x, y, 1);
            }
        }
    }
    img.setResolution(scan.xres, scan.yres);
    imaging::writePage(img, path, scan.grey ? imaging::Format::Jpeg : imaging::Format::Tiff, false);
    return drawn;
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
    const Scan scans[] = {
        {"clean 300 dpi", 300, 300, 0, false, 0.005},       {"fax 204 x 98 dpi", 204, 98, 0, false, 0.015},
        {"skewed by 4 degrees", 300, 300, 4, false, 0.005}, {"upside down", 300, 300, 180, false, 0.005},
        {"turned a quarter", 300, 300, 90, false, 0.005},   {"grey on uneven paper", 300, 300, 0, true, 0.02},
    };
    for (const Scan &scan : scans) {
        SCOPED_TRACE(scan.name);
        const std::string path = home.file(std::string(scan.name) + (scan.grey ? ".jpg" : ".tif"));
        const std::vector<DrawnWord> drawn = writeScan(scan, path);
        const std::vector<text::PageOutcome> out = text::TextEngine(settings).pageTexts(path, {0});
        ASSERT_EQ(out.size(), 1u);
        ASSERT_TRUE(out[0].text) << out[0].error;
        const text::PageText &page = *out[0].text;
        const double cer = characterErrorRate(drawnText(), page.plainText());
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
        for (const DrawnWord &d : drawn) {
            const bool ok = std::any_of(found.begin(), found.end(), [&](const text::Word &w) {
                return w.text == d.text && overlap(w.box, d.box) >= 0.5;
            });
            matched += ok ? 1 : 0;
        }
        EXPECT_GE(matched, int(drawn.size()) * 9 / 10) << "of " << drawn.size() << " words";
    }
}

TEST_F(Recognition, ARecognisedFileReopenedNeedsNoRecognition)
{
    const std::string path = home.file("a.tif");
    writeScan({"clean", 300, 300, 0, false, 0}, path);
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
    const std::string path = home.file("a.tif");
    writeScan({"clean", 300, 300, 0, false, 0}, path);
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
    const std::string path = home.file("a.tif");
    writeScan({"clean", 300, 300, 0, false, 0}, path);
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
}

} // namespace
