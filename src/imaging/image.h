#pragma once
#include <cstdint>
#include <string>
#include <utility>

struct Pix;
typedef struct Pix PIX;

namespace imaging {

// Pages larger than this are refused before any pixel memory is asked for,
// so a hostile header cannot make us allocate gigabytes. A 600 dpi A0 page
// (about 19900 x 28100) still fits.
constexpr std::int64_t kMaxPagePixels = 600'000'000;
constexpr std::int64_t kMaxPageBytes = 768ll * 1024 * 1024;

// Throws Error when a page of w x h pixels at the given depth may not be
// allocated; `what` names the file or thing being decoded.
void checkPageSize(std::int64_t w, std::int64_t h, int depth, const std::string &what);

// A 32-bit page whose fourth sample is alpha (straight, not premultiplied)
// becomes the RGB page it shows over white paper. Other pages are left alone.
void flattenOnWhite(PIX *pix);

// Sole owner of a Leptonica image. Move-only: a copy that owns its own pixels
// is made explicitly with copy().
class Image {
public:
    Image() = default;
    explicit Image(PIX *adopt) : p_(adopt) {}
    Image(Image &&o) noexcept
        : p_(o.p_),
          damaged_(o.damaged_),
          damage_(std::move(o.damage_)),
          unitlessX_(o.unitlessX_),
          unitlessY_(o.unitlessY_)
    {
        o.p_ = nullptr;
        o.damaged_ = false;
        o.damage_.clear();
        o.unitlessX_ = o.unitlessY_ = 0;
    }
    Image &operator=(Image &&o) noexcept;
    Image(const Image &) = delete;
    Image &operator=(const Image &) = delete;
    ~Image();

    // Allocates a cleared page after checkPageSize; throws Error on failure.
    static Image create(int w, int h, int depth, const std::string &what = "image");
    // The same without clearing: for a decoder that writes every pixel.
    static Image createUncleared(int w, int h, int depth, const std::string &what = "image");

    PIX *get() const { return p_; }
    PIX *release()
    {
        PIX *p = p_;
        p_ = nullptr;
        return p;
    }
    void reset(PIX *adopt = nullptr);
    explicit operator bool() const { return p_ != nullptr; }

    int width() const;
    int height() const;
    int depth() const; // bits per pixel: 1, 2, 4, 8, 16, 24 or 32
    int xres() const; // dots per inch, 0 when not recorded
    int yres() const;
    void setResolution(int x, int y);
    // A page whose file gives the shape of its pixels but not their size (a
    // TIFF whose resolution unit is "none"): xres() and yres() are 0, as for
    // a page that records no resolution, and these are the file's two values,
    // whose ratio still tells how much wider than high a pixel is. 0 for any
    // other page. Copies keep them; a new PIX drops them.
    float unitlessXres() const { return unitlessX_; }
    float unitlessYres() const { return unitlessY_; }
    void setUnitlessResolution(float x, float y);
    // unitlessXres() / unitlessYres(); 0 when the page has no such values.
    double unitlessRatio() const;
    // The resolution of `from`, recorded or unitless, swapped when `turned`
    // by a quarter turn.
    void copyResolution(const Image &from, bool turned = false);
    bool hasColormap() const;

    // The file's data for this page was damaged: what could be read is
    // shown and the rest is white. Copies keep the mark; a new PIX drops it.
    bool damaged() const { return damaged_; }
    void setDamaged(bool on)
    {
        damaged_ = on;
        if (!on)
            damage_.clear();
    }
    // Marks the page damaged for the decoder's reason; the first reason
    // given is kept.
    void markDamaged(const std::string &why)
    {
        if (damage_.empty())
            damage_ = why;
        damaged_ = true;
    }
    // Why the page is damaged, as its decoder said; empty when it said
    // nothing (or the page is whole).
    const std::string &damageReason() const { return damage_; }

    // Number of colours as the viewer reports it: 2 for bilevel, the palette
    // size for palette images, 2^depth for grey, 16777216 for RGB.
    std::int64_t colorCount() const;

    Image copy() const; // deep copy; throws Error when empty
private:
    PIX *p_ = nullptr;
    bool damaged_ = false;
    std::string damage_;
    float unitlessX_ = 0, unitlessY_ = 0;
};

} // namespace imaging
