// A page turned to only for its picture: fax pages go from the decoder's
// runs straight to grey rows, with no 1-bit page made. The picture must be
// the one rendered from the whole page, and the page itself must still read
// as before when something asks for it afterwards.
#include <gtest/gtest.h>

#include <leptonica/allheaders.h>
#include <tiffio.h>

#include "fixtures.h"
#include "imaging/document.h"
#include "imaging/error.h"
#include "imaging/render.h"

using imaging::Image;

namespace {

imaging::ViewParams fitted(QSize viewport, double aspect = imaging::kNeutralAspect)
{
    imaging::ViewParams view;
    view.fitMode = imaging::FitMode::Window;
    view.viewport = viewport;
    view.aspect = aspect;
    return view;
}

struct PageCase {
    const char *name;
    int width, height, xres, yres;
    std::uint16_t compression, photometric;
    std::uint32_t rowsPerStrip;
    bool direct; // the picture is made from runs, without the page
    bool framed; // black from edge to edge: runs that reach the page's sides
};

TEST(DirectGrey, PictureIsThatOfTheWholePageAndThePageStillReads)
{
    fixtures::TempHome home;
    const PageCase pages[] = {
        {"600 dpi G4", 2481, 3508, 600, 600, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 3508, true, false},
        {"300 dpi G4 in strips of 64 rows", 1240, 1754, 300, 300, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 64,
         true, false},
        {"204 x 98 dpi fax, G3", 1728, 1143, 204, 98, COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE, 1143, true, false},
        {"odd width, modified Huffman", 1001, 777, 300, 300, COMPRESSION_CCITTRLE, PHOTOMETRIC_MINISWHITE, 777, true,
         false},
        {"black is 0, odd width", 997, 1403, 300, 300, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISBLACK, 1403, true,
         false},
        {"uncompressed: from the page's pixels", 1203, 901, 300, 300, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, 16,
         false, false},
        {"G4 framed to its edges", 1201, 1603, 300, 300, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 1603, true,
         true},
        {"black is 0, framed to its edges", 1199, 901, 300, 300, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISBLACK, 901,
         true, true},
    };
    struct ViewCase {
        const char *name;
        imaging::ViewParams view;
        int method;
        imaging::RenderTarget target;
    };
    const ViewCase views[] = {
        {"fitted to 640 x 512, screen", fitted(QSize(640, 512)), imaging::kScaleBest, imaging::RenderTarget::Screen},
        {"fitted to 333 x 250, grey", fitted(QSize(333, 250)), imaging::kScaleBest, imaging::RenderTarget::Image},
        {"fitted, aspect 48", fitted(QSize(640, 512), 48), imaging::kScaleBest, imaging::RenderTarget::Screen},
        {"fitted, area averaging", fitted(QSize(500, 400)), imaging::kScaleArea, imaging::RenderTarget::Screen},
        {"fit width: the top only",
         [] {
             imaging::ViewParams v = fitted(QSize(400, 300));
             v.fitMode = imaging::FitMode::Width;
             return v;
         }(),
         imaging::kScaleBest, imaging::RenderTarget::Screen},
    };
    for (const PageCase &p : pages) {
        SCOPED_TRACE(p.name);
        const std::string path = home.file("page.tif");
        const Image written = fixtures::textPage(p.width, p.height, 1, p.xres, p.yres);
        if (p.framed) {
            BOX *edge = boxCreate(0, 0, p.width, p.height);
            pixRenderBox(written.get(), edge, 9, L_SET_PIXELS);
            boxDestroy(&edge);
        }
        fixtures::writeBilevelTiff(path, written, p.compression, p.photometric, p.rowsPerStrip);
        auto doc = imaging::openDocument(path);
        const Image whole = imaging::openDocument(path)->readPage(0);
        std::string why;
        ASSERT_TRUE(fixtures::samePixels(whole, written, &why)) << why;
        for (const ViewCase &v : views) {
            SCOPED_TRACE(v.name);
            const imaging::ShownPage shown = imaging::readShown(*doc, 0, v.view, v.method, v.target);
            EXPECT_EQ(bool(shown.page), !p.direct);
            EXPECT_EQ(shown.pageSize, QSize(p.width, p.height));
            EXPECT_FALSE(shown.damaged);
            const imaging::Scale s = imaging::computeScale(p.width, p.height, v.view);
            EXPECT_EQ(shown.scale.sx, s.sx);
            EXPECT_EQ(shown.scale.sy, s.sy);
            const QRect region = imaging::firstVisibleRegion(p.width, p.height, s, v.view.viewport);
            EXPECT_EQ(shown.region, region);
            const QImage expected = imaging::renderRegion(whole, s, region, v.method, v.target);
            ASSERT_EQ(shown.shown.size(), expected.size());
            EXPECT_TRUE(shown.shown == expected) << "the picture differs from the whole page's";
            // The same document reads the page, and shows it with its page, as before.
            const Image again = doc->readPage(0);
            EXPECT_TRUE(fixtures::samePixels(again, written, &why)) << "read after: " << why;
            EXPECT_EQ(again.xres(), p.xres);
            EXPECT_EQ(again.yres(), p.yres);
            const imaging::ShownPage kept = imaging::readAndShow(*doc, 0, v.view, v.method, v.target);
            EXPECT_TRUE(fixtures::samePixels(kept.page, written, &why)) << "read and shown: " << why;
            EXPECT_TRUE(kept.shown == expected);
        }
    }
}

// Each page of a document shows as its own, one after another, with no
// page read in between.
TEST(DirectGrey, PagesInTurnShowTheirOwnPicture)
{
    fixtures::TempHome home;
    const std::string path = home.file("pages.tif");
    std::vector<Image> written;
    for (int k = 0; k < 3; ++k) {
        written.push_back(fixtures::textPage(900 + 37 * k, 1200 - 50 * k, 1));
        if (k == 1) // a blank page between
            pixClearAll(written.back().get());
        imaging::writePage(written.back(), path, imaging::Format::Tiff, k > 0);
    }
    auto doc = imaging::openDocument(path);
    const imaging::ViewParams view = fitted(QSize(300, 300));
    for (int k : {0, 1, 2, 1, 0}) {
        SCOPED_TRACE(k);
        const imaging::ShownPage shown = imaging::readShown(*doc, k, view, imaging::kScaleBest);
        EXPECT_FALSE(shown.page);
        const Image &w = written[std::size_t(k)];
        const imaging::Scale s = imaging::computeScale(w.width(), w.height(), view);
        EXPECT_TRUE(shown.shown
                    == imaging::renderRegion(w, s, imaging::firstVisibleRegion(w.width(), w.height(), s, view.viewport),
                                             imaging::kScaleBest));
    }
}

// A fax page whose coded data stops halfway shows what decoded, white
// below, says it is damaged, and its page reads afterwards as before.
TEST(DirectGrey, DamagedFaxShowsWhatDecodedAndSaysSo)
{
    fixtures::TempHome home;
    const std::string path = home.file("cut.tif");
    fixtures::writeDamagedFax(path, 800, 1000);
    auto doc = imaging::openDocument(path);
    const Image whole = imaging::openDocument(path)->readPage(0);
    ASSERT_TRUE(whole.damaged());
    const imaging::ViewParams view = fitted(QSize(400, 400));
    const imaging::ShownPage shown = imaging::readShown(*doc, 0, view, imaging::kScaleBest);
    EXPECT_FALSE(shown.page);
    EXPECT_TRUE(shown.damaged);
    const imaging::Scale s = imaging::computeScale(800, 1000, view);
    const QImage expected =
        imaging::renderRegion(whole, s, imaging::firstVisibleRegion(800, 1000, s, view.viewport), imaging::kScaleBest);
    EXPECT_TRUE(shown.shown == expected);
    // Something drawn on top, white at the bottom.
    const QImage grey = shown.shown.convertToFormat(QImage::Format_Grayscale8);
    int darkTop = 0;
    for (int y = 0; y < grey.height() / 4; ++y)
        for (int x = 0; x < grey.width(); ++x)
            darkTop += grey.constScanLine(y)[x] < 128;
    EXPECT_GT(darkTop, 0);
    for (int x = 0; x < grey.width(); ++x)
        ASSERT_EQ(grey.constScanLine(grey.height() - 1)[x], 255) << "column " << x;
    const Image again = doc->readPage(0);
    EXPECT_TRUE(again.damaged());
    std::string why;
    EXPECT_TRUE(fixtures::samePixels(again, whole, &why)) << why;
}

} // namespace

namespace {

// A bilevel page at full size becomes grey eight pixels at a time where its
// bytes line up with the picture: every start and width of a region must
// give the page's own black and white.
TEST(DirectGrey, FullSizePartsAreThePagePixels)
{
    const Image page = fixtures::textPage(203, 40, 1);
    pixRasterop(page.get(), 0, 0, 203, 2, PIX_SET, nullptr, 0, 0); // black to the last column
    pixRasterop(page.get(), 5, 10, 1, 30, PIX_SET, nullptr, 0, 0); // a lone column inside a byte
    const imaging::Scale one{1.0, 1.0};
    QImage whole(203, 40, QImage::Format_RGB32);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 203; ++x) {
            l_uint32 bit = 0;
            pixGetPixel(page.get(), x, y, &bit);
            whole.setPixel(x, y, bit ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
        }
    for (const auto target : {imaging::RenderTarget::Image, imaging::RenderTarget::Screen})
        for (int left : {0, 1, 7, 8, 13, 64, 195})
            for (int width : {1, 8, 9, 64, 203}) {
                SCOPED_TRACE(testing::Message() << "from " << left << ", " << width << " wide");
                const QRect part(left, 0, width, 40);
                const QImage shown = imaging::renderRegion(page, one, part, imaging::kScaleBest, target);
                EXPECT_TRUE(shown.convertToFormat(QImage::Format_RGB32) == whole.copy(part.intersected(whole.rect())));
            }
}

} // namespace
