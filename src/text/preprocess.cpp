#include "text/preprocess.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>

#include "imaging/error.h"

namespace text {

namespace {

// Recognition reads small print best at about 300 dpi; pages that carry no
// resolution are taken as such.
constexpr int kAssumedDpi = 300;
// pixFindSkew's confidence below which the angle is noise, and angles too
// small to matter (both as Leptonica's own deskew takes them).
constexpr float kMinSkewConfidence = 3.0f;
constexpr float kMinSkewDegrees = 0.1f;

imaging::Image adopt(PIX *p, const char *step)
{
    if (!p)
        throw imaging::Error(std::string("the page cannot be prepared for recognition (") + step + " failed)");
    return imaging::Image(p);
}

imaging::Image toGrey(const imaging::Image &page)
{
    PIX *src = page.get();
    const int d = pixGetDepth(src);
    if (d == 1 && !pixGetColormap(src))
        return adopt(pixConvert1To8(nullptr, src, 255, 0), "grey conversion");
    imaging::Image plain;
    if (pixGetColormap(src)) {
        plain = adopt(pixRemoveColormap(src, REMOVE_CMAP_BASED_ON_SRC), "palette removal");
        src = plain.get();
    }
    // On a colour page each pixel takes its lightest channel: black type stays
    // black, while coloured stamps, highlighter and form tints fade into the
    // paper instead of joining the letters they cross.
    if (pixGetDepth(src) == 32)
        return adopt(pixConvertRGBToGrayMinMax(src, L_CHOOSE_MAX), "grey conversion");
    if (pixGetDepth(src) == 8)
        return adopt(pixCopy(nullptr, src), "grey conversion");
    return adopt(pixConvertTo8(src, 0), "grey conversion");
}

imaging::Image binarize(const imaging::Image &grey, bool adaptive, int dpi)
{
    if (!adaptive)
        return adopt(pixThresholdToBinary(grey.get(), 128), "threshold");
    // Sauvola follows uneven paper and stamps where one threshold cannot; its
    // window must be wider than a stroke, about 1/20 inch.
    const int half = std::max(8, dpi / 20);
    const int w = pixGetWidth(grey.get()), h = pixGetHeight(grey.get());
    if (w < 2 * half + 3 || h < 2 * half + 3)
        return adopt(pixThresholdToBinary(grey.get(), 128), "threshold");
    // Tiles keep its work buffers small on a large page.
    const int nx = std::clamp(w / 1200, 1, 8), ny = std::clamp(h / 1200, 1, 8);
    PIX *out = nullptr;
    if (pixSauvolaBinarizeTiled(grey.get(), half, 0.34f, nx, ny, nullptr, &out) != 0)
        out = nullptr;
    return adopt(out, "adaptive threshold");
}

struct Point {
    double x, y;
};

} // namespace

Box PageGeometry::toPage(const Box &b) const
{
    // Undo, in turn, the deskew (about the centre of the prepared page), the
    // quarter turns and the stretch, on the box's four corners.
    const double cx = preparedW / 2.0, cy = preparedH / 2.0;
    const double a = -skewDegrees * M_PI / 180.0;
    const double ca = std::cos(a), sa = std::sin(a);
    // The size before the quarter turns.
    const bool sideways = quarterTurns % 2 != 0;
    const double sw = sideways ? preparedH : preparedW, sh = sideways ? preparedW : preparedH;
    double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
    const Point corners[4] = {{double(b.x), double(b.y)},
                              {double(b.x + b.w), double(b.y)},
                              {double(b.x), double(b.y + b.h)},
                              {double(b.x + b.w), double(b.y + b.h)}};
    for (Point p : corners) {
        const double dx = p.x - cx, dy = p.y - cy;
        p = {cx + dx * ca - dy * sa, cy + dx * sa + dy * ca};
        // A clockwise turn sends (x, y) on a W x H page to (H - y, x).
        for (int t = 0; t < quarterTurns % 4; ++t) {
            // Undo one turn; the page before it is (turns - t - 1) turns from the start.
            const bool before = (quarterTurns - t - 1) % 2 != 0;
            const double hBefore = before ? sw : sh;
            p = {p.y, hBefore - p.x};
        }
        p = {p.x / sx, p.y / sy};
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    const int ix0 = std::clamp(int(std::floor(x0)), 0, pageW), iy0 = std::clamp(int(std::floor(y0)), 0, pageH);
    const int ix1 = std::clamp(int(std::ceil(x1)), 0, pageW), iy1 = std::clamp(int(std::ceil(y1)), 0, pageH);
    return Box{ix0, iy0, ix1 - ix0, iy1 - iy0};
}

PreparedPage preparePage(const imaging::Image &page, const OrientationFinder &orientation)
{
    if (!page)
        throw imaging::Error("the page cannot be prepared for recognition (no page)");
    PreparedPage out;
    PageGeometry &g = out.geometry;
    g.pageW = page.width();
    g.pageH = page.height();
    const bool bilevel = page.depth() == 1 && !page.hasColormap();
    double xres = page.xres(), yres = page.yres();
    if (xres <= 0 || yres <= 0) {
        // Pixels of a known shape but no size: the finer way is taken as
        // the assumed resolution.
        const double ratio = page.unitlessRatio();
        xres = yres = kAssumedDpi;
        if (ratio > 1)
            yres = kAssumedDpi / ratio;
        else if (ratio > 0)
            xres = kAssumedDpi * ratio;
    }
    out.dpi = int(std::lround(std::max(xres, yres)));
    g.sx = out.dpi / xres;
    g.sy = out.dpi / yres;

    imaging::Image grey = toGrey(page);
    if (g.sx != 1 || g.sy != 1)
        grey = adopt(pixScale(grey.get(), float(g.sx), float(g.sy)), "stretch to square pixels");
    imaging::Image bin = binarize(grey, !bilevel, out.dpi);

    if (orientation) {
        g.quarterTurns = ((orientation(bin.get(), out.dpi) % 4) + 4) % 4;
        if (g.quarterTurns) {
            grey = adopt(pixRotateOrth(grey.get(), g.quarterTurns), "turn");
            bin = adopt(pixRotateOrth(bin.get(), g.quarterTurns), "turn");
        }
    }

    float angle = 0, conf = 0;
    if (pixFindSkew(bin.get(), &angle, &conf) == 0 && conf >= kMinSkewConfidence
        && std::fabs(angle) >= kMinSkewDegrees) {
        g.skewDegrees = angle;
        grey = adopt(pixRotate(grey.get(), float(angle * M_PI / 180.0), L_ROTATE_AREA_MAP, L_BRING_IN_WHITE, 0, 0),
                     "deskew");
        bin = binarize(grey, !bilevel, out.dpi);
    }
    g.preparedW = pixGetWidth(bin.get());
    g.preparedH = pixGetHeight(bin.get());
    pixSetResolution(bin.get(), out.dpi, out.dpi);
    out.pixels = std::move(bin);
    return out;
}

} // namespace text
