#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <leptonica/allheaders.h>

#include "fixtures.h"
#include "imaging/error.h"
#include "imaging/pageops.h"
#include "imaging/render.h"

using namespace imaging;

namespace {

Image blackSquareAt(int w, int h, int x, int y, int size, int depth)
{
    Image p = Image::create(w, h, 1);
    pixRasterop(p.get(), x, y, size, size, PIX_SET, nullptr, 0, 0);
    if (depth == 1)
        return p;
    return Image(depth == 8 ? pixConvertTo8(p.get(), 0) : pixConvertTo32(p.get()));
}

bool isBlack(const Image &p, int x, int y)
{
    l_int32 r, g, b;
    PIX *c = pixConvertTo32(p.get());
    pixGetRGBPixel(c, x, y, &r, &g, &b);
    pixDestroy(&c);
    return r + g + b < 300;
}

} // namespace

TEST(Scale, ZoomFitStretchAndAspect)
{
    ViewParams v;
    v.zoom = 50;
    Scale s = computeScale(2480, 3508, v);
    EXPECT_DOUBLE_EQ(s.sx, 0.5);
    EXPECT_EQ(scaledSize(2480, 3508, s), QSize(1240, 1754));

    v.fitMode = FitMode::Window;
    v.viewport = QSize(1280, 1024);
    s = computeScale(2480, 3508, v);
    EXPECT_EQ(scaledSize(2480, 3508, s), QSize(724, 1024));

    v.fitMode = FitMode::Stretch;
    s = computeScale(2480, 3508, v);
    EXPECT_EQ(scaledSize(2480, 3508, s), QSize(1280, 1024));

    // Fitted to the width: as wide as the window, as tall as that makes it.
    v.fitMode = FitMode::Width;
    s = computeScale(2480, 3508, v);
    EXPECT_EQ(scaledSize(2480, 3508, s), QSize(1280, 1811));

    // A 204 x 98 dpi fax page: the aspect correction narrows it so it shows
    // in the proportions of the paper.
    v.fitMode = FitMode::Off;
    v.zoom = 100;
    v.aspect = kNeutralAspect / (204.0 / 98.0);
    s = computeScale(1728, 1100, v);
    const QSize fax = scaledSize(1728, 1100, s);
    EXPECT_EQ(fax.height(), 1100);
    EXPECT_NEAR(double(fax.width()) / fax.height(), (1728 / 204.0) / (1100 / 98.0), 0.01);
    // ... and keeps them fitted to the width.
    v.fitMode = FitMode::Width;
    v.viewport = QSize(800, 600);
    const QSize faxWide = scaledSize(1728, 1100, computeScale(1728, 1100, v));
    EXPECT_EQ(faxWide.width(), 800);
    EXPECT_NEAR(double(faxWide.width()) / faxWide.height(), (1728 / 204.0) / (1100 / 98.0), 0.01);
}

TEST(Render, BilevelReductionGivesGreyAndKeepsPlace)
{
    // A 40x40 black square at (200,100) on a 400x400 page, shown at 25 %.
    for (int depth : {1, 8, 32}) {
        Image page = blackSquareAt(400, 400, 200, 100, 40, depth);
        Scale s{0.25, 0.25};
        QImage full = renderRegion(page, s, QRect(0, 0, 100, 100), kScaleBest);
        ASSERT_EQ(full.size(), QSize(100, 100)) << depth;
        EXPECT_LT(qGray(full.pixel(55, 30)), 64) << depth; // inside the square
        EXPECT_GT(qGray(full.pixel(20, 20)), 200) << depth; // white page
        // The same spot rendered as part of a smaller region.
        QImage part = renderRegion(page, s, QRect(50, 25, 20, 20), kScaleBest);
        ASSERT_EQ(part.size(), QSize(20, 20));
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                EXPECT_NEAR(qGray(part.pixel(x, y)), qGray(full.pixel(50 + x, 25 + y)), 40) << depth;
    }
    // Scale-to-grey makes intermediate values on the edges of strokes.
    Image text = fixtures::textPage(600, 800, 1);
    QImage shown = renderRegion(text, Scale{0.3, 0.3}, QRect(0, 0, 180, 240), kScaleBest);
    bool sawMid = false;
    for (int y = 0; y < shown.height() && !sawMid; ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (int g = qGray(shown.pixel(x, y)); g > 40 && g < 215) {
                sawMid = true;
                break;
            }
    EXPECT_TRUE(sawMid);
}

TEST(Render, EveryScaleMethodEnlargesAndReduces)
{
    Image page = blackSquareAt(100, 100, 40, 40, 20, 1);
    for (int m : {kScaleNearest, kScaleLinear, kScaleArea, kScaleBest})
        for (double f : {0.5, 1.0, 3.0}) {
            QImage out = renderRegion(page, Scale{f, f}, QRect(0, 0, 1000, 1000), m);
            ASSERT_EQ(out.size(), QSize(int(100 * f), int(100 * f))) << m << " " << f;
            EXPECT_LT(qGray(out.pixel(int(50 * f), int(50 * f))), 80) << m << " " << f;
            EXPECT_GT(qGray(out.pixel(int(10 * f), int(10 * f))), 200) << m << " " << f;
        }
}

TEST(QImageConversion, RoundTripKeepsDepthPixelsAndResolution)
{
    for (int depth : {1, 8, 32}) {
        Image page = fixtures::textPage(123, 77, depth, 204, 98);
        QImage q = toQImage(page);
        Image back = fromQImage(q);
        EXPECT_EQ(back.depth(), depth == 32 ? 24 : depth);
        std::string why;
        EXPECT_TRUE(fixtures::samePixels(page, back, &why)) << depth << ": " << why;
        EXPECT_EQ(back.xres(), 204);
        EXPECT_EQ(back.yres(), 98);
    }
}

TEST(PageOps, RotateFlipInvertMovePixelsWhereExpected)
{
    // Black pixel at the top-left corner of a 30 x 20 page.
    for (int depth : {1, 8, 32}) {
        Image page = blackSquareAt(30, 20, 0, 0, 1, depth);
        page.setResolution(200, 100);
        Image r90 = rotate(page, 90);
        EXPECT_EQ(r90.width(), 20);
        EXPECT_EQ(r90.height(), 30);
        EXPECT_TRUE(isBlack(r90, 19, 0)) << "clockwise: top-left goes to top-right";
        EXPECT_EQ(r90.xres(), 100);
        EXPECT_TRUE(isBlack(rotate(page, 180), 29, 19));
        EXPECT_TRUE(isBlack(rotate(page, 270), 0, 29));
        EXPECT_TRUE(isBlack(flipHorizontal(page), 29, 0));
        EXPECT_TRUE(isBlack(flipVertical(page), 0, 19));
        EXPECT_THROW(rotate(page, 45), Error);
        Image inv = page.copy();
        invert(inv);
        EXPECT_FALSE(isBlack(inv, 0, 0));
        EXPECT_TRUE(isBlack(inv, 5, 5));
        invert(inv);
        EXPECT_TRUE(fixtures::samePixels(inv, page));
    }
}

TEST(PageOps, FillsUseTheDarkestAndLightestColourOfEachDepth)
{
    for (int depth : {1, 8, 32}) {
        Image page = fixtures::textPage(60, 40, depth);
        fillRect(page, QRect(10, 10, 5, 5), Fill::Black);
        EXPECT_TRUE(isBlack(page, 12, 12)) << depth;
        fillRect(page, QRect(10, 10, 3, 3), Fill::White);
        EXPECT_FALSE(isBlack(page, 11, 11)) << depth;
        EXPECT_TRUE(isBlack(page, 14, 14)) << depth;
        fillRect(page, QRect(10, 10, 5, 5), Fill::Invert);
        EXPECT_TRUE(isBlack(page, 11, 11)) << depth;
        EXPECT_FALSE(isBlack(page, 14, 14)) << depth;
        // Rectangles reaching past the page are clipped, not refused.
        EXPECT_NO_THROW(fillRect(page, QRect(50, 30, 100, 100), Fill::Black));
        EXPECT_TRUE(isBlack(page, 59, 39));
    }
}

TEST(PageOps, ReduceColorsDithersAndQuantises)
{
    Image grey = Image::create(64, 64, 8);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            pixSetPixel(grey.get(), x, y, 128);
    Image bw = reduceColors(grey, 2);
    EXPECT_EQ(bw.depth(), 1);
    l_int32 black = 0;
    pixCountPixels(bw.get(), &black, nullptr);
    EXPECT_NEAR(black, 64 * 64 / 2.0, 64 * 64 / 8.0); // mid grey dithers to about half black

    Image colour = fixtures::textPage(50, 50, 32);
    Image pal = reduceColors(colour, 256);
    EXPECT_TRUE(pal.hasColormap());
    EXPECT_LE(pal.colorCount(), 256);
    EXPECT_THROW(reduceColors(colour, 16), Error);
}

TEST(PageOps, TextIsBurntIntoThePage)
{
    Image page = Image::create(300, 60, 1);
    QFont font("DejaVu Sans");
    font.setPixelSize(30);
    drawText(page, QPoint(10, 10), "Lumeno", font, false);
    l_int32 count = 0;
    pixCountPixels(page.get(), &count, nullptr);
    EXPECT_GT(count, 200);
    BOX *bb = nullptr;
    pixClipToForeground(page.get(), nullptr, &bb);
    ASSERT_NE(bb, nullptr);
    l_int32 bx, by, bw, bh;
    boxGetGeometry(bb, &bx, &by, &bw, &bh);
    boxDestroy(&bb);
    EXPECT_GE(bx, 10);
    EXPECT_GE(by, 10);
    EXPECT_LE(by + bh, 10 + textLineHeight(font) + 1);
}

TEST(Render, BilevelGreyIsTheShareOfWhiteAndTilesMatchTheWhole)
{
    // Random page: every screen pixel must be the white share of its block,
    // whether rendered whole or as a tile.
    Image page = Image::create(317, 211, 1);
    unsigned seed = 12345;
    for (int y = 0; y < 211; ++y)
        for (int x = 0; x < 317; ++x) {
            seed = seed * 1103515245u + 12345u;
            if ((seed >> 16) % 3 == 0)
                pixSetPixel(page.get(), x, y, 1);
        }
    for (Scale s : {Scale{0.37, 0.37}, Scale{0.3, 0.62}, Scale{0.125, 0.125}}) {
        const QSize full = scaledSize(317, 211, s);
        const QImage whole = renderRegion(page, s, QRect(QPoint(0, 0), full), kScaleBest);
        const QRect tileRect(7, 5, full.width() / 2, full.height() / 2);
        const QImage tile = renderRegion(page, s, tileRect, kScaleBest);
        EXPECT_EQ(tile, whole.copy(tileRect)) << s.sx;
        // Brute force for one screen pixel.
        const int X = 9, Y = 6;
        int black = 0, area = 0;
        for (int y = 0; y < 211; ++y)
            for (int x = 0; x < 317; ++x)
                if (int(std::floor(x * s.sx + 1e-9)) == X && int(std::floor(y * s.sy + 1e-9)) == Y) {
                    l_uint32 v;
                    pixGetPixel(page.get(), x, y, &v);
                    black += int(v);
                    ++area;
                }
        EXPECT_NEAR(qGray(whole.pixel(X, Y)), 255 - 255.0 * black / area, 1.0) << s.sx;
    }
}

TEST(Render, BilevelStrokesSurviveAReductionInEitherDirection)
{
    // A one-pixel stroke across a small page, at every position: a reduction
    // that drops columns or rows would lose it at some of them.
    struct Case {
        Scale s;
        bool vertical; // the stroke runs top to bottom, so narrowing could drop it
    };
    const Case cases[] = {
        {{0.48, 1.0}, true}, // a 204 x 98 dpi fax page at 100 %, aspect corrected
        {{0.96, 2.0}, true}, // the same page at 200 %: narrower per pixel, taller
        {{1.0, 0.48}, false}, // a fax page turned a quarter
        {{1.04, 0.5}, false}, // ... at 50 %: wider per pixel, lower
        {{0.5, 0.5}, true},
    };
    for (const Case &c : cases)
        for (int method : {kScaleBest, kScaleArea})
            for (int at = 0; at < 40; ++at) {
                SCOPED_TRACE(testing::Message() << c.s.sx << " x " << c.s.sy << " method " << method << " at " << at);
                Image page = Image::create(40, 40, 1);
                if (c.vertical)
                    pixRasterop(page.get(), at, 0, 1, 40, PIX_SET, nullptr, 0, 0);
                else
                    pixRasterop(page.get(), 0, at, 40, 1, PIX_SET, nullptr, 0, 0);
                const QSize full = scaledSize(40, 40, c.s);
                const QImage out = renderRegion(page, c.s, QRect(QPoint(0, 0), full), method);
                ASSERT_EQ(out.size(), full);
                // Darkest pixel across the stroke, in the middle of its length.
                int darkest = 255, lightest = 0;
                const int n = c.vertical ? full.width() : full.height();
                for (int i = 0; i < n; ++i) {
                    const int g =
                        c.vertical ? qGray(out.pixel(i, full.height() / 2)) : qGray(out.pixel(full.width() / 2, i));
                    darkest = std::min(darkest, g);
                    lightest = std::max(lightest, g);
                }
                EXPECT_LT(darkest, 200); // at least a third of a block dark
                EXPECT_EQ(lightest, 255);
            }
    // A tile of a page that is narrowed and enlarged at once matches the whole.
    Image text = fixtures::textPage(300, 200, 1, 204, 98);
    for (Scale s : {Scale{0.96, 2.0}, Scale{1.5, 0.7}}) {
        const QSize full = scaledSize(300, 200, s);
        const QImage whole = renderRegion(text, s, QRect(QPoint(0, 0), full), kScaleBest, RenderTarget::Screen);
        const QRect tileRect(13, 21, full.width() / 3, full.height() / 3);
        EXPECT_EQ(renderRegion(text, s, tileRect, kScaleBest, RenderTarget::Screen), whole.copy(tileRect)) << s.sx;
    }
}

TEST(Render, BilevelGreyMatchesABlockByBlockCountOnRandomPages)
{
    // Every screen pixel of a reduced bilevel page is its block's share of
    // white, rounded: 255 - round(255 * black / area). Counted here pixel by
    // pixel, for pages of odd widths, densities from bare to solid, factors
    // from mild (a page byte feeds many columns) to strong (blocks taller
    // than any run of rows kept together), and tiles off the byte grid.
    auto start = [](int out, double f) { return int(std::ceil(out / f - 1e-9)); };
    auto reference = [&](const Image &page, Scale s, const QRect &r) {
        const int pw = page.width(), ph = page.height();
        QImage out(r.size(), QImage::Format_Grayscale8);
        for (int oy = 0; oy < r.height(); ++oy) {
            const int y0 = std::clamp(start(r.top() + oy, s.sy), 0, ph);
            const int y1 = std::clamp(start(r.top() + oy + 1, s.sy), 0, ph);
            for (int ox = 0; ox < r.width(); ++ox) {
                const int x0 = std::clamp(start(r.left() + ox, s.sx), 0, pw);
                const int x1 = std::clamp(start(r.left() + ox + 1, s.sx), 0, pw);
                int black = 0;
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x) {
                        l_uint32 v;
                        pixGetPixel(page.get(), x, y, &v);
                        black += int(v);
                    }
                const int area = (x1 - x0) * (y1 - y0);
                out.scanLine(oy)[ox] = area ? uchar(255 - (black * 255 + area / 2) / area) : 255;
            }
        }
        return out;
    };
    struct Page {
        int w, h;
        unsigned inkPerMille; // chance of a black run starting at a pixel
        int run; // longest black run, in pixels
    };
    const Page pages[] = {{1, 1, 500, 1}, {37, 23, 300, 3}, {333, 257, 40, 40}, {257, 401, 5, 400}, {95, 64, 1000, 1}};
    const Scale scales[] = {{0.146, 0.146}, {0.29, 0.29}, {0.5, 0.5},   {0.61, 0.61},   {0.93, 0.93},
                            {0.33, 0.71},   {0.8, 0.2},   {0.05, 0.05}, {0.021, 0.034}, {1.0, 0.45}};
    unsigned seed = 2024;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xffffu; };
    for (const Page &pg : pages) {
        Image page = Image::create(pg.w, pg.h, 1);
        for (int y = 0; y < pg.h; ++y)
            for (int x = 0; x < pg.w; ++x)
                if (next() % 1000 < pg.inkPerMille) {
                    const int len = 1 + int(next()) % pg.run;
                    pixRasterop(page.get(), x, y, std::min(len, pg.w - x), 1, PIX_SET, nullptr, 0, 0);
                    x += len;
                }
        for (Scale s : scales) {
            const QSize full = scaledSize(pg.w, pg.h, s);
            const QRect tiles[] = {QRect(QPoint(0, 0), full),
                                   QRect(3, 1, std::max(1, full.width() - 5), std::max(1, full.height() - 2)),
                                   QRect(full.width() / 3, full.height() / 2, std::max(1, full.width() / 2), 3)};
            for (const QRect &tile : tiles) {
                const QRect r = tile.intersected(QRect(QPoint(0, 0), full));
                if (r.isEmpty())
                    continue;
                SCOPED_TRACE(testing::Message()
                             << pg.w << " x " << pg.h << " page at " << s.sx << " x " << s.sy << ", tile " << r.x()
                             << "," << r.y() << " " << r.width() << "x" << r.height());
                const QImage want = reference(page, s, r);
                EXPECT_EQ(renderRegion(page, s, r, kScaleBest), want);
                EXPECT_EQ(renderRegion(page, s, r, kScaleBest, RenderTarget::Screen),
                          want.convertToFormat(QImage::Format_RGB32));
            }
        }
    }
}
