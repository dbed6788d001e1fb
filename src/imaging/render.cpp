#include "imaging/render.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <leptonica/allheaders.h>

#include "imaging/error.h"

namespace imaging {

namespace {

constexpr double kMinScale = 1e-4;

struct PixHolder {
    PIX *p = nullptr;
    PixHolder() = default;
    explicit PixHolder(PIX *q) : p(q) {}
    PixHolder(const PixHolder &) = delete;
    PixHolder &operator=(const PixHolder &) = delete;
    ~PixHolder() { if (p) pixDestroy(&p); }
    void reset(PIX *q) { if (p && p != q) pixDestroy(&p); p = q; }
};

// Brings a page region to a depth the scalers take: 1, 8 (grey) or 32 bpp.
PIX *normalizeDepth(PIX *src)
{
    if (pixGetColormap(src))
        return pixRemoveColormap(src, REMOVE_CMAP_BASED_ON_SRC);
    switch (pixGetDepth(src)) {
    case 1: case 8: case 32:
        return pixClone(src);
    case 16:
        return pixConvert16To8(src, L_MS_BYTE);
    default:
        return pixConvertTo8(src, 0);
    }
}

PIX *toGray(PIX *p)
{
    if (pixGetDepth(p) == 8 && !pixGetColormap(p))
        return pixClone(p);
    if (pixGetDepth(p) == 1)
        return pixConvert1To8(nullptr, p, 255, 0);
    return pixConvertTo8(p, 0);
}

PIX *scalePix(PIX *src, double sx, double sy, int method)
{
    const int d = pixGetDepth(src);
    const bool same = std::abs(sx - 1.0) < 1e-9 && std::abs(sy - 1.0) < 1e-9;
    if (same)
        return pixClone(src);
    const bool reducing = sx < 1.0 && sy < 1.0;
    const float fx = float(sx), fy = float(sy);
    if (method == kScaleNearest)
        return pixScaleBySampling(src, fx, fy);
    if (d == 1) {
        if (method == kScaleLinear || !reducing)
            return pixScaleBySampling(src, fx, fy);
        if (method == kScaleArea) {
            PixHolder g(toGray(src));
            return pixScaleAreaMap(g.p, fx, fy);
        }
        // Scale-to-grey at the milder factor, then bring the other axis down
        // by area averaging; keeps strokes of small text legible.
        const double s = std::max(sx, sy);
        PixHolder g(pixScaleToGray(src, float(s)));
        if (!g.p)
            return nullptr;
        if (std::abs(sx - sy) < 1e-9)
            return pixClone(g.p);
        return pixScaleAreaMap(g.p, float(sx / s), float(sy / s));
    }
    if (method == kScaleLinear || !reducing)
        return pixScaleLI(src, fx, fy);
    return pixScaleAreaMap(src, fx, fy);
}

} // namespace

Scale computeScale(int pw, int ph, const ViewParams &view)
{
    Scale s;
    if (pw <= 0 || ph <= 0)
        return s;
    double a = view.aspect > 0 ? view.aspect / kNeutralAspect : 1.0;
    switch (view.fitMode) {
    case kFitWindow: {
        const double vw = std::max(1, view.viewport.width());
        const double vh = std::max(1, view.viewport.height());
        const double f = std::min(vw / (pw * a), vh / double(ph));
        s.sx = f * a;
        s.sy = f;
        break;
    }
    case kFitStretch:
        s.sx = std::max(1, view.viewport.width()) / double(pw);
        s.sy = std::max(1, view.viewport.height()) / double(ph);
        break;
    default:
        s.sy = std::max(view.zoom, 0.0) / 100.0;
        s.sx = s.sy * a;
        break;
    }
    s.sx = std::max(s.sx, kMinScale);
    s.sy = std::max(s.sy, kMinScale);
    return s;
}

QSize scaledSize(int pw, int ph, Scale s)
{
    const double w = std::max(1.0, std::round(pw * s.sx));
    const double h = std::max(1.0, std::round(ph * s.sy));
    return QSize(int(std::min(w, 1e9)), int(std::min(h, 1e9)));
}

static QImage pixToQImageRegion(PIX *p, int offX, int offY, int w, int h)
{
    const int d = pixGetDepth(p);
    const int pw = pixGetWidth(p), ph = pixGetHeight(p);
    const l_uint32 *data = pixGetData(p);
    const int wpl = pixGetWpl(p);
    QImage out(w, h, d == 32 ? QImage::Format_RGB32 : QImage::Format_Grayscale8);
    out.fill(d == 32 ? 0xffffffffu : 255u);
    for (int y = 0; y < h; ++y) {
        const int sy = y + offY;
        if (sy < 0 || sy >= ph)
            continue;
        const l_uint32 *line = data + std::size_t(sy) * wpl;
        uchar *dst = out.scanLine(y);
        const int x0 = std::max(0, -offX), x1 = std::min(w, pw - offX);
        if (d == 32) {
            auto *q = reinterpret_cast<quint32 *>(dst);
            for (int x = x0; x < x1; ++x)
                q[x] = 0xff000000u | (line[x + offX] >> 8);
        } else if (d == 8) {
            for (int x = x0; x < x1; ++x)
                dst[x] = uchar(GET_DATA_BYTE(line, x + offX));
        } else { // 1 bpp
            for (int x = x0; x < x1; ++x)
                dst[x] = GET_DATA_BIT(line, x + offX) ? 0 : 255;
        }
    }
    return out;
}

QImage renderRegion(const Image &page, Scale s, const QRect &regionIn, int scaleMethod)
{
    if (!page)
        throw Error("there is no image to show");
    const int pw = page.width(), ph = page.height();
    const QSize full = scaledSize(pw, ph, s);
    const QRect region = regionIn.intersected(QRect(QPoint(0, 0), full));
    if (region.isEmpty())
        return QImage();
    // The page pixels behind the region, with a margin for the filters. The
    // crop starts where a whole screen pixel starts whenever the factor allows
    // (1/2, 1/4, ...), so a part renders exactly as the same part of the whole.
    const int margin = 2;
    const int nx = std::max(0, region.left() - margin), ny = std::max(0, region.top() - margin);
    int x0 = std::clamp(int(std::floor(nx / s.sx + 1e-9)), 0, pw - 1);
    int y0 = std::clamp(int(std::floor(ny / s.sy + 1e-9)), 0, ph - 1);
    int x1 = std::min(pw, int(std::ceil((region.right() + 1 + margin) / s.sx)));
    int y1 = std::min(ph, int(std::ceil((region.bottom() + 1 + margin) / s.sy)));
    if (x1 <= x0 || y1 <= y0)
        return QImage();
    PixHolder crop;
    if (x0 == 0 && y0 == 0 && x1 == pw && y1 == ph) {
        crop.reset(pixClone(page.get()));
    } else {
        BOX *box = boxCreate(x0, y0, x1 - x0, y1 - y0);
        crop.reset(pixClipRectangle(page.get(), box, nullptr));
        boxDestroy(&box);
    }
    if (!crop.p)
        throw Error("not enough memory to show the image");
    PixHolder norm(normalizeDepth(crop.p));
    crop.reset(nullptr);
    if (!norm.p)
        throw Error("cannot show an image of this kind");
    PixHolder scaled(scalePix(norm.p, s.sx, s.sy, scaleMethod));
    if (!scaled.p)
        throw Error("not enough memory to show the image at this size");
    // Where the scaled crop starts, in scaled-page coordinates.
    const int cropX = int(std::lround(x0 * s.sx));
    const int cropY = int(std::lround(y0 * s.sy));
    return pixToQImageRegion(scaled.p, region.left() - cropX, region.top() - cropY, region.width(),
                             region.height());
}

QImage toQImage(const Image &page)
{
    if (!page)
        return QImage();
    PIX *p = page.get();
    const int w = pixGetWidth(p), h = pixGetHeight(p), d = pixGetDepth(p);
    const l_uint32 *data = pixGetData(p);
    const int wpl = pixGetWpl(p);
    QImage out;
    if (d == 1 && !pixGetColormap(p)) {
        out = QImage(w, h, QImage::Format_Mono);
        out.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
        for (int y = 0; y < h; ++y) {
            const l_uint32 *line = data + std::size_t(y) * wpl;
            uchar *dst = out.scanLine(y);
            const int bytes = (w + 7) / 8;
            for (int i = 0; i < bytes; ++i)
                dst[i] = uchar(GET_DATA_BYTE(line, i));
        }
    } else if (d == 8 && !pixGetColormap(p)) {
        out = pixToQImageRegion(p, 0, 0, w, h);
    } else if (d == 8 && pixGetColormap(p)) {
        PIXCMAP *cm = pixGetColormap(p);
        out = QImage(w, h, QImage::Format_Indexed8);
        QList<QRgb> table;
        for (int i = 0; i < pixcmapGetCount(cm); ++i) {
            l_int32 r, g, b;
            pixcmapGetColor(cm, i, &r, &g, &b);
            table.push_back(qRgb(r, g, b));
        }
        while (table.size() < 256)
            table.push_back(qRgb(0, 0, 0));
        out.setColorTable(table);
        for (int y = 0; y < h; ++y) {
            const l_uint32 *line = data + std::size_t(y) * wpl;
            uchar *dst = out.scanLine(y);
            for (int x = 0; x < w; ++x)
                dst[x] = uchar(GET_DATA_BYTE(line, x));
        }
    } else {
        PixHolder n(normalizeDepth(p));
        PixHolder c(pixGetDepth(n.p) == 32 ? pixClone(n.p) : pixConvertTo32(n.p));
        out = pixToQImageRegion(c.p, 0, 0, w, h);
    }
    if (page.xres() > 0)
        out.setDotsPerMeterX(int(std::lround(page.xres() / 0.0254)));
    if (page.yres() > 0)
        out.setDotsPerMeterY(int(std::lround(page.yres() / 0.0254)));
    return out;
}

Image fromQImage(const QImage &in)
{
    if (in.isNull())
        throw Error("there is no image to take");
    const int w = in.width(), h = in.height();
    Image out;
    auto isBlack = [](QRgb c) { return qGray(c) < 128; };
    const bool mono = (in.format() == QImage::Format_Mono || in.format() == QImage::Format_MonoLSB)
                      && in.colorCount() == 2;
    if (mono) {
        const QImage m = in.convertToFormat(QImage::Format_Mono);
        const bool oneIsBlack = isBlack(m.color(1)) && !isBlack(m.color(0));
        const bool zeroIsBlack = isBlack(m.color(0)) && !isBlack(m.color(1));
        if (oneIsBlack || zeroIsBlack) {
            out = Image::create(w, h, 1, "pasted image");
            l_uint32 *data = pixGetData(out.get());
            const int wpl = pixGetWpl(out.get());
            for (int y = 0; y < h; ++y) {
                const uchar *src = m.constScanLine(y);
                l_uint32 *line = data + std::size_t(y) * wpl;
                for (int i = 0; i < (w + 7) / 8; ++i)
                    SET_DATA_BYTE(line, i, zeroIsBlack ? uchar(~src[i]) : src[i]);
            }
            pixSetPadBits(out.get(), 0);
        }
    }
    if (!out && in.format() == QImage::Format_Grayscale8) {
        out = Image::create(w, h, 8, "pasted image");
        l_uint32 *data = pixGetData(out.get());
        const int wpl = pixGetWpl(out.get());
        for (int y = 0; y < h; ++y) {
            const uchar *src = in.constScanLine(y);
            l_uint32 *line = data + std::size_t(y) * wpl;
            for (int x = 0; x < w; ++x)
                SET_DATA_BYTE(line, x, src[x]);
        }
    }
    if (!out) {
        const QImage c = in.convertToFormat(QImage::Format_RGB32);
        out = Image::create(w, h, 32, "pasted image");
        l_uint32 *data = pixGetData(out.get());
        const int wpl = pixGetWpl(out.get());
        for (int y = 0; y < h; ++y) {
            const auto *src = reinterpret_cast<const quint32 *>(c.constScanLine(y));
            l_uint32 *line = data + std::size_t(y) * wpl;
            for (int x = 0; x < w; ++x)
                line[x] = (src[x] & 0x00ffffffu) << 8;
        }
        pixSetSpp(out.get(), 3);
    }
    if (in.dotsPerMeterX() > 0 && in.dotsPerMeterY() > 0)
        out.setResolution(int(std::lround(in.dotsPerMeterX() * 0.0254)),
                          int(std::lround(in.dotsPerMeterY() * 0.0254)));
    return out;
}

} // namespace imaging
