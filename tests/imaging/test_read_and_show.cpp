// A page read and shown in one pass (the scaling following the decoder down
// the page) must give the pixels of reading the page and then rendering it.
#include <gtest/gtest.h>

#include <leptonica/allheaders.h>
#include <tiffio.h>

#include "fixtures.h"
#include "imaging/document.h"
#include "imaging/error.h"
#include "imaging/render.h"

using imaging::Image;

namespace {

// Overwrites the compressed bytes of the page's one strip from half way, for
// `count` bytes (to its end when 0), with byte(i).
void damageStrip(const std::string &path, std::size_t count, char (*byte)(std::size_t))
{
    // The whole file is edited in memory, so the strip offset stored in the TIFF can index
    // straight into this buffer.
    std::string bytes = fixtures::readFile(QString::fromStdString(path)).toStdString();
    TIFF *t = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(t, nullptr);
    toff_t *offsets = nullptr, *counts = nullptr;
    ASSERT_TRUE(TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets));
    ASSERT_TRUE(TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts));
    // The two arrays belong to the TIFF handle, so the range has to be worked out before
    // TIFFClose. A strip at offset 8 with 100 bytes gives 58 up to, but not including, 108.
    const std::size_t from = std::size_t(offsets[0] + counts[0] / 2), end = std::size_t(offsets[0] + counts[0]);
    TIFFClose(t);
    // A count running past the strip stops at its end, so whatever follows the strip in the file
    // stays intact. The index given to byte() is the offset in the file, not in the strip.
    for (std::size_t i = from; i < (count ? std::min(end, from + count) : end); ++i)
        bytes[i] = byte(i);
    fixtures::writeFile(QString::fromStdString(path), QByteArray::fromStdString(bytes));
}

struct Kind {
    const char *name;
    int width, height;
    std::uint16_t compression, photometric;
    // Used, like compression and photometric, for 1-bit pages; the 8-bit page goes through
    // writePage, which takes none of the three.
    std::uint32_t rowsPerStrip;
    int depth; // of the page: 1, or 8 for a page the one-pass path does not take
};

struct ViewCase {
    const char *name;
    imaging::FitMode fit;
    // Both are percentages: aspect 48 at zoom 150 scales the width by 0.72 and the height by 1.5,
    // so one axis shrinks while the other grows.
    double zoom, aspect;
    int method;
    // The view, into a 320 x 240 viewport.
    imaging::ViewParams params() const
    {
        imaging::ViewParams view;
        view.fitMode = fit;
        view.zoom = zoom;
        view.aspect = aspect;
        view.viewport = QSize(320, 240);
        return view;
    }
};

TEST(ReadAndShow, GivesThePixelsOfReadingThenRendering)
{
    fixtures::TempHome home;
    // The sizes leave remainders on purpose of coverage: 777 pixels are 24 words of 32 bits and 9
    // bits over, 901 rows in strips of 7 end in a strip of 5, and 655 rows in strips of 16 end in
    // one of 15.
    const Kind kinds[] = {
        {"G4, one strip", 1000, 1400, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 1400, 1},
        {"width not a multiple of 32, black is 0", 777, 901, COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 7, 1},
        {"PackBits in strips of 16 rows", 1203, 655, COMPRESSION_PACKBITS, PHOTOMETRIC_MINISWHITE, 16, 1},
        {"G3 2-D", 611, 803, COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE, 803, 1},
        {"grey page", 500, 700, COMPRESSION_LZW, PHOTOMETRIC_MINISBLACK, 64, 8},
    };
    const ViewCase views[] = {
        {"fit into 320 x 240", imaging::FitMode::Window, 100, 100, imaging::kScaleBest},
        {"zoom 37 %, larger than the view", imaging::FitMode::Off, 37, 100, imaging::kScaleBest},
        {"zoom 50 %, area", imaging::FitMode::Off, 50, 100, imaging::kScaleArea},
        {"narrowed only (aspect 48 at 150 %)", imaging::FitMode::Off, 150, 48, imaging::kScaleBest},
        {"enlarged", imaging::FitMode::Off, 250, 100, imaging::kScaleBest},
        {"zoom 30 %, nearest", imaging::FitMode::Off, 30, 100, imaging::kScaleNearest},
    };
    for (const Kind &k : kinds) {
        SCOPED_TRACE(k.name);
        // The label's first four characters and the width make the file name, such as
        // "Pack1203.tif"; a new kind must differ in one of them or it overwrites an earlier file.
        const std::string path = home.file(std::string(k.name).substr(0, 4) + std::to_string(k.width) + ".tif");
        const Image text = fixtures::textPage(k.width, k.height, k.depth);
        if (k.depth == 1)
            fixtures::writeBilevelTiff(path, text, k.compression, k.photometric, k.rowsPerStrip);
        else
            imaging::writePage(text, path, imaging::Format::Tiff, false);
        // One document serves the plain read and then every view, so state left behind by one pass
        // would show up as a difference in the next.
        auto doc = imaging::openDocument(path);
        const Image whole = doc->readPage(0);
        for (const ViewCase &v : views) {
            SCOPED_TRACE(v.name);
            const imaging::ViewParams view = v.params();
            const imaging::ShownPage one = imaging::readAndShow(*doc, 0, view, v.method, imaging::RenderTarget::Screen);
            std::string why;
            EXPECT_TRUE(fixtures::samePixels(one.page, whole, &why)) << why;
            EXPECT_EQ(one.page.xres(), whole.xres());
            // The expected image is built by hand from the full page: scale, then first visible
            // region, then render. For the 1000 x 1400 page fitted into 320 x 240 the height
            // decides, 240 / 1400 = 0.171, giving about 171 x 240.
            const imaging::Scale s = imaging::computeScale(whole.width(), whole.height(), view);
            const QImage two = imaging::renderRegion(
                whole, s, imaging::firstVisibleRegion(whole.width(), whole.height(), s, view.viewport), v.method,
                imaging::RenderTarget::Screen);
            // Image equality fails on a different size too; checking the size separately tells a
            // wrong region from wrong pixels.
            EXPECT_EQ(one.shown.size(), two.size());
            EXPECT_TRUE(one.shown == two) << "the one-pass render differs";
        }
    }
}

// Fax pages are painted from the decoder's runs and scaled from those runs
// as they come; both must agree with the page as written and with rendering
// the whole page. The pages have runs of every length (across words and
// whole rows), blank and solid rows, and widths on and off the word grid.
TEST(ReadAndShow, FaxPagesReadAsWrittenAndShowAsTheWholePageRenders)
{
    fixtures::TempHome home;
    // The fixed seed makes the pages the same on each run. The sequence runs on from page to page,
    // so adding a kind or size changes the pages drawn after it.
    unsigned seed = 1999;
    // Returns bits 8 to 23 of the new seed, a value from 0 to 65535. The lowest bits of such a
    // generator repeat after a few steps and would make poor choices under a small modulus.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xffffu; };
    auto randomPage = [&](int w, int h) {
        Image page = Image::create(w, h, 1);
        for (int y = 0; y < h; ++y) {
            const unsigned kind = next() % 8;
            if (kind == 0)
                continue; // blank
            if (kind == 1) {
                pixRasterop(page.get(), 0, y, w, 1, PIX_SET, nullptr, 0, 0);
                continue;
            }
            // Of the eight kinds, 2 to 4 give runs of up to 4 pixels, 5 and 6 up to 70, enough to
            // cover a whole 32-bit word and spill into its neighbours, and 7 up to the full width.
            const int longest = kind < 5 ? 4 : kind < 7 ? 70 : w;
            // A start of 0 makes the row begin with black, which fax coding must express as a
            // white run of length zero. On a page narrower than the start the row stays blank.
            for (int x = int(next()) % 9; x < w;) {
                const int len = 1 + int(next()) % longest;
                pixRasterop(page.get(), x, y, std::min(len, w - x), 1, PIX_SET, nullptr, 0, 0);
                // The extra 1 keeps at least one white pixel between runs, so they never merge: a
                // run of 3 at x = 5 covers 5 to 7, and the next starts at 9 or later.
                x += len + 1 + int(next()) % longest;
            }
        }
        return page;
    };
    struct FaxKind {
        const char *name;
        std::uint16_t compression, photometric;
        std::uint32_t g3options;
    };
    const FaxKind kinds[] = {
        {"G4", COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 0},
        {"G3 1-D", COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE, 0},
        {"G3 2-D", COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE, GROUP3OPT_2DENCODING},
        {"modified Huffman", COMPRESSION_CCITTRLE, PHOTOMETRIC_MINISWHITE, 0},
        {"G4, black is 0", COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISBLACK, 0},
    };
    // Widths 31 and 33 lie either side of a 32-bit word and 64 fills two exactly. The 1 x 5 page
    // is the extreme case for the strong reductions below.
    const QSize sizes[] = {{1, 5}, {31, 40}, {33, 17}, {64, 64}, {777, 901}, {1500, 350}};
    const ViewCase views[] = {
        {"fit into 320 x 240", imaging::FitMode::Window, 100, 100, imaging::kScaleBest},
        {"zoom 37 %, larger than the view", imaging::FitMode::Off, 37, 100, imaging::kScaleBest},
        {"zoom 8 %", imaging::FitMode::Off, 8, 100, imaging::kScaleBest},
        {"zoom 80 %, area", imaging::FitMode::Off, 80, 100, imaging::kScaleArea},
        {"narrowed only (aspect 48 at 150 %)", imaging::FitMode::Off, 150, 48, imaging::kScaleBest},
        {"zoom 30 %, aspect 150", imaging::FitMode::Off, 30, 150, imaging::kScaleBest},
    };
    for (const FaxKind &k : kinds) {
        for (const QSize &size : sizes) {
            SCOPED_TRACE(testing::Message() << k.name << ", " << size.width() << " x " << size.height());
            // The same name is reused for each page; the document of the previous round has gone
            // out of scope before the file is written again.
            const std::string path = home.file("fax.tif");
            const Image written = randomPage(size.width(), size.height());
            // Rows per strip equal the height, so the page is a single strip.
            fixtures::writeBilevelTiff(path, written, k.compression, k.photometric, std::uint32_t(size.height()),
                                       k.g3options);
            auto doc = imaging::openDocument(path);
            const Image whole = doc->readPage(0);
            std::string why;
            // Comparing with the page as drawn checks the decoder itself; without it, both ways of
            // reading could be wrong alike and still agree.
            EXPECT_TRUE(fixtures::samePixels(whole, written, &why)) << "read back: " << why;
            for (const ViewCase &v : views) {
                SCOPED_TRACE(v.name);
                const imaging::ViewParams view = v.params();
                const imaging::Scale s = imaging::computeScale(whole.width(), whole.height(), view);
                const QRect region = imaging::firstVisibleRegion(whole.width(), whole.height(), s, view.viewport);
                // The target can decide the format of the image, and image equality compares
                // formats as well, so each target is rendered and compared on its own.
                for (const auto target : {imaging::RenderTarget::Screen, imaging::RenderTarget::Image}) {
                    const imaging::ShownPage one = imaging::readAndShow(*doc, 0, view, v.method, target);
                    EXPECT_TRUE(fixtures::samePixels(one.page, written, &why)) << "read and shown: " << why;
                    EXPECT_TRUE(one.shown == imaging::renderRegion(whole, s, region, v.method, target))
                        << "the one-pass render differs";
                }
            }
        }
    }
}

// A fax page with bad code words shows, in one pass, what its whole page shows.
TEST(ReadAndShow, DamagedFaxShowsInOnePassAsTheWholePage)
{
    fixtures::TempHome home;
    const std::string path = home.file("bad.tif");
    // All 900 rows go into one strip, as damageStrip changes only the first.
    fixtures::writeBilevelTiff(path, fixtures::textPage(700, 900, 1), COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE,
                               900);
    damageStrip(path, 40, [](std::size_t i) { return char(i % 3 ? 0x00 : 0x5a); }); // bad code words
    auto doc = imaging::openDocument(path);
    const Image whole = doc->readPage(0);
    // If the decoder accepted the altered bytes, the comparisons below would merely repeat the
    // test of an intact page. Bad fax data marks the page as damaged here and does not throw.
    ASSERT_TRUE(whole.damaged());
    imaging::ViewParams view;
    view.fitMode = imaging::FitMode::Window;
    view.viewport = QSize(300, 300);
    const imaging::ShownPage one = imaging::readAndShow(*doc, 0, view, imaging::kScaleBest);
    EXPECT_TRUE(one.page.damaged());
    std::string why;
    EXPECT_TRUE(fixtures::samePixels(one.page, whole, &why)) << why;
    const imaging::Scale s = imaging::computeScale(whole.width(), whole.height(), view);
    EXPECT_TRUE(one.shown
                == imaging::renderRegion(whole, s, imaging::firstVisibleRegion(700, 900, s, view.viewport),
                                         imaging::kScaleBest));
    // The top of the page is still there; the damage is not.
    l_int32 black = 0;
    pixCountPixels(whole.get(), &black, nullptr);
    EXPECT_GT(black, 0);
    // Proves that the damage reached the pixels. It relies on textPage drawing the same page again
    // for the same arguments.
    EXPECT_FALSE(fixtures::samePixels(whole, fixtures::textPage(700, 900, 1)));
}

TEST(ReadAndShow, DamagedRowsGiveTheErrorOfReadPage)
{
    fixtures::TempHome home;
    const std::string path = home.file("cut.tif");
    fixtures::writeBilevelTiff(path, fixtures::textPage(900, 1200, 1), COMPRESSION_LZW, PHOTOMETRIC_MINISWHITE, 1200);
    // A count of 0 spoils everything from the middle of the strip to its end.
    damageStrip(path, 0, [](std::size_t) { return char(0xff); }); // codes outside the LZW table
    std::string whole, oneRun;
    try {
        imaging::openDocument(path)->readPage(0);
    } catch (const imaging::Error &e) {
        whole = e.what();
    }
    try {
        imaging::ViewParams view;
        view.fitMode = imaging::FitMode::Window;
        view.viewport = QSize(300, 300);
        // The document is opened afresh, so the failed read above cannot influence this one; the
        // temporary lives until the call ends.
        imaging::readAndShow(*imaging::openDocument(path), 0, view, imaging::kScaleBest);
    } catch (const imaging::Error &e) {
        oneRun = e.what();
    }
    // Both strings stay empty when nothing is thrown, and would then compare equal; this check
    // rules that out.
    EXPECT_NE(whole, "");
    EXPECT_EQ(oneRun, whole);
    // The message counts pages from 1, while the calls pass index 0.
    EXPECT_NE(whole.find("cannot read page 1 of " + path), std::string::npos) << whole;
}

} // namespace
