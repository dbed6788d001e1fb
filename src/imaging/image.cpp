/*
 * Checks, allocates and owns Leptonica pages. Both allocating functions pass the requested size
 * through checkPageSize before asking Leptonica for memory, and turn a null result into an Error,
 * so the Image they return holds a page. The damage mark and the unitless resolution live beside
 * the PIX rather than in it, so reset, move and copy have to keep them in step with the pointer.
 * Size, depth and resolution queries on an empty Image give 0.
 */
#include "imaging/image.h"

#include <leptonica/allheaders.h>

#include <cmath>

#include "imaging/error.h"

namespace imaging {

void checkPageSize(std::int64_t w, std::int64_t h, int depth, const std::string &what)
{
    if (w <= 0 || h <= 0)
        throw Error(what + ": the image has no pixels (" + std::to_string(w) + " x " + std::to_string(h) + ")");
    // Each side is checked before any product is formed, so no size a header
    // can hold overflows.
    const bool sideTooLong = w > 1'000'000 || h > 1'000'000 || depth <= 0 || depth > 64;
    const std::int64_t pixels = sideTooLong ? 0 : w * h;
    // Rows are padded to whole 32-bit words: 33 pixels at 1 bit take (33 + 31) / 32 = 2 words, 8
    // bytes. For deep pages this limit is reached before the pixel limit, at 32 bits near 201
    // million pixels.
    const std::int64_t bytes = sideTooLong ? 0 : (w * depth + 31) / 32 * 4 * h;
    if (sideTooLong || pixels > kMaxPagePixels || bytes > kMaxPageBytes)
        throw Error(what + ": the image claims " + std::to_string(w) + " x " + std::to_string(h)
                    + " pixels, more than the limit of " + std::to_string(kMaxPagePixels / 1'000'000)
                    + " million pixels");
}

void flattenOnWhite(PIX *pix)
{
    if (!pix || pixGetDepth(pix) != 32 || pixGetSpp(pix) != 4)
        return;
    const int w = pixGetWidth(pix), h = pixGetHeight(pix), wpl = pixGetWpl(pix);
    for (int y = 0; y < h; ++y) {
        l_uint32 *line = pixGetData(pix) + std::size_t(y) * std::size_t(wpl);
        for (int x = 0; x < w; ++x) {
            const l_uint32 v = line[x];
            const unsigned a = v & 0xff;
            // Adding 127 rounds to nearest: black at alpha 128 gives (0 + 32385 + 127) / 255 =
            // 127. Alpha 255 keeps the sample and alpha 0 gives 255.
            auto on = [a](unsigned c) { return (c * a + 255 * (255 - a) + 127) / 255; };
            line[x] = (on(v >> 24) << 24) | (on((v >> 16) & 0xff) << 16) | (on((v >> 8) & 0xff) << 8);
        }
    }
    // The loop left every alpha byte 0, so the page must stop counting as one with alpha;
    // otherwise a second call would turn it all white.
    pixSetSpp(pix, 3);
}

Image &Image::operator=(Image &&o) noexcept
{
    if (this != &o) {
        // Must come before the fields are copied, since replacing the page clears them.
        reset(o.p_);
        damaged_ = o.damaged_;
        damage_ = std::move(o.damage_);
        unitlessX_ = o.unitlessX_;
        unitlessY_ = o.unitlessY_;
        o.p_ = nullptr;
        o.damaged_ = false;
        o.damage_.clear();
        o.unitlessX_ = o.unitlessY_ = 0;
    }
    return *this;
}

Image::~Image()
{
    reset();
}

void Image::reset(PIX *adopt)
{
    // Passing the pointer already held keeps the page and its marks instead of destroying what is
    // about to be adopted.
    if (p_ != adopt) {
        if (p_)
            pixDestroy(&p_);
        damaged_ = false;
        damage_.clear();
        unitlessX_ = unitlessY_ = 0;
    }
    p_ = adopt;
}

Image Image::create(int w, int h, int depth, const std::string &what)
{
    checkPageSize(w, h, depth, what);
    PIX *p = pixCreate(w, h, depth);
    if (!p)
        throw Error(what + ": not enough memory for " + std::to_string(w) + " x " + std::to_string(h) + " pixels");
    return Image(p);
}

Image Image::createUncleared(int w, int h, int depth, const std::string &what)
{
    checkPageSize(w, h, depth, what);
    PIX *p = pixCreateNoInit(w, h, depth);
    if (!p)
        throw Error(what + ": not enough memory for " + std::to_string(w) + " x " + std::to_string(h) + " pixels");
    return Image(p);
}

int Image::width() const
{
    return p_ ? pixGetWidth(p_) : 0;
}
int Image::height() const
{
    return p_ ? pixGetHeight(p_) : 0;
}
int Image::depth() const
{
    if (!p_)
        return 0;
    // Leptonica keeps RGB in 32-bit words; report what the pixels carry.
    if (pixGetDepth(p_) == 32)
        return pixGetSpp(p_) == 4 ? 32 : 24;
    return pixGetDepth(p_);
}
int Image::xres() const
{
    return p_ ? pixGetXRes(p_) : 0;
}
int Image::yres() const
{
    return p_ ? pixGetYRes(p_) : 0;
}
void Image::setResolution(int x, int y)
{
    if (p_)
        pixSetResolution(p_, x, y);
}
void Image::setUnitlessResolution(float x, float y)
{
    // Both values are stored or neither, so one bad value (zero, negative, NaN or infinite) clears
    // the pair.
    const bool valid = std::isfinite(x) && std::isfinite(y) && x > 0 && y > 0;
    unitlessX_ = valid ? x : 0;
    unitlessY_ = valid ? y : 0;
}
double Image::unitlessRatio() const
{
    return unitlessX_ > 0 && unitlessY_ > 0 ? double(unitlessX_) / double(unitlessY_) : 0.0;
}
void Image::copyResolution(const Image &from, bool turned)
{
    // Turned, 300 x 600 becomes 600 x 300.
    setResolution(turned ? from.yres() : from.xres(), turned ? from.xres() : from.yres());
    setUnitlessResolution(turned ? from.unitlessY_ : from.unitlessX_, turned ? from.unitlessX_ : from.unitlessY_);
}
bool Image::hasColormap() const
{
    return p_ && pixGetColormap(p_) != nullptr;
}

std::int64_t Image::colorCount() const
{
    if (!p_)
        return 0;
    if (PIXCMAP *cm = pixGetColormap(p_))
        return pixcmapGetCount(cm);
    const int d = pixGetDepth(p_);
    if (d >= 24)
        return 16777216;
    return std::int64_t(1) << d;
}

Image Image::copy() const
{
    if (!p_)
        throw Error("there is no image to copy");
    // Uses the stored depth, not depth(), which says 24 for RGB pages held in 32-bit words and
    // would count too few bytes.
    checkPageSize(width(), height(), pixGetDepth(p_), "image");
    PIX *c = pixCopy(nullptr, p_);
    if (!c)
        throw Error("not enough memory to copy the image");
    Image out(c);
    // pixCopy knows nothing of these fields; one added to the class needs a line here, in both
    // moves and in reset.
    out.damaged_ = damaged_;
    out.damage_ = damage_;
    out.unitlessX_ = unitlessX_;
    out.unitlessY_ = unitlessY_;
    return out;
}

} // namespace imaging
