// GIF, JPEG, BMP and PNG through Leptonica and, for JPEG, libjpeg
// (jpeg.cpp). Sizes are read from the headers and checked before any
// decoder allocates pixels.
#include "imaging/codecs/codecs.h"

#include <leptonica/allheaders.h>
#include <png.h>

#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "imaging/codecs/jpeg.h"
#include "imaging/error.h"

namespace imaging::codecs {

namespace {

// Leptonica reports failures as text on stderr. We keep the first message
// of a call instead, to give the user the decoder's reason.
thread_local std::string t_firstMessage;
thread_local bool t_capturing = false;

void captureLeptonica(const char *msg)
{
    if (!t_capturing || !msg || !t_firstMessage.empty())
        return;
    std::string m = msg;
    // Only errors explain a failure; "Info" and "Warning" lines do not.
    // "Error in pixReadMemGif: reason\n" -> "reason"
    const auto colon = m.find(": ");
    if (m.compare(0, 9, "Error in ") != 0 || colon == std::string::npos)
        return;
    m.erase(0, colon + 2);
    while (!m.empty() && (m.back() == '\n' || m.back() == ' '))
        m.pop_back();
    t_firstMessage = m;
}

void installLeptonicaHandler()
{
    static std::once_flag once;
    std::call_once(once, [] { leptSetStderrHandler(captureLeptonica); });
}

// Collects Leptonica's first message while alive.
class Capture {
public:
    Capture()
    {
        installLeptonicaHandler();
        t_firstMessage.clear();
        t_capturing = true;
    }
    ~Capture() { t_capturing = false; }
    std::string reason() const { return t_firstMessage; }
};

struct PixDeleter {
    void operator()(PIX *p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;

const char *typeName(Format f)
{
    switch (f) {
    case Format::Gif: return "GIF";
    case Format::Jpeg: return "JPEG";
    case Format::Bmp: return "BMP";
    case Format::Png: return "PNG";
    default: return "image";
    }
}

std::vector<std::uint8_t> readWholeFile(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        throw Error("cannot open " + path + ": " + std::strerror(errno));
    std::vector<std::uint8_t> data;
    std::uint8_t buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        data.insert(data.end(), buf, buf + n);
    const bool bad = std::ferror(f);
    std::fclose(f);
    if (bad)
        throw Error("cannot open " + path + ": " + std::strerror(errno));
    return data;
}

bool hasMagic(const std::vector<std::uint8_t> &d, Format f)
{
    auto starts = [&](const char *m, std::size_t n) { return d.size() >= n && std::memcmp(d.data(), m, n) == 0; };
    switch (f) {
    case Format::Gif: return starts("GIF87a", 6) || starts("GIF89a", 6);
    case Format::Jpeg: return starts("\xFF\xD8\xFF", 3);
    case Format::Bmp: return starts("BM", 2);
    case Format::Png: return starts("\x89PNG\r\n\x1A\n", 8);
    default: return false;
    }
}

unsigned u16le(const std::uint8_t *p)
{
    return p[0] | (p[1] << 8);
}
std::int32_t i32le(const std::uint8_t *p)
{
    return std::int32_t(std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16)
                        | (std::uint32_t(p[3]) << 24));
}

[[noreturn]] void damaged(const std::string &path, Format f, const std::string &reason)
{
    std::string msg = "cannot open " + path + ": the " + typeName(f) + " data is damaged";
    if (!reason.empty())
        msg += " (" + reason + ")";
    throw Error(msg);
}

// The GIF decoder slurps every frame, so every frame's size counts.
void checkGifSizes(const std::vector<std::uint8_t> &d, const std::string &path)
{
    const std::string what = "cannot open " + path;
    if (d.size() < 13)
        damaged(path, Format::Gif, "the file is truncated");
    checkPageSize(u16le(&d[6]), u16le(&d[8]), 8, what);
    std::size_t pos = 13;
    if (d[10] & 0x80)
        pos += 3u << ((d[10] & 7) + 1);
    auto skipSubBlocks = [&] {
        while (pos < d.size() && d[pos] != 0)
            pos += d[pos] + 1;
        ++pos;
    };
    std::int64_t total = 0;
    while (pos < d.size()) {
        const std::uint8_t tag = d[pos];
        if (tag == 0x21) {
            pos += 2;
            skipSubBlocks();
        } else if (tag == 0x2C) {
            if (pos + 10 > d.size())
                break;
            const std::int64_t w = u16le(&d[pos + 5]), h = u16le(&d[pos + 7]);
            checkPageSize(w, h, 8, what);
            total += w * h;
            if (total > kMaxPagePixels)
                throw Error(what + ": the animation's frames hold more than the limit of "
                            + std::to_string(kMaxPagePixels / 1'000'000) + " million pixels");
            const std::uint8_t packed = d[pos + 9];
            pos += 10;
            if (packed & 0x80)
                pos += 3u << ((packed & 7) + 1);
            ++pos; // LZW minimum code size
            skipSubBlocks();
        } else {
            break; // trailer or garbage: the decoder has the last word
        }
    }
}

// Huffman coding spends a bit at least on every 8 x 8 block of a component
// it codes, and a component has a block for at most 32 x 32 pixels (sampled
// down by 4 each way); twice that for safety. Arithmetic coding has no such floor.
constexpr std::int64_t kHuffmanPixelsPerByte = 8 * 32 * 32 * 2;

// Whether the frame header says Huffman coding (SOF0-3, 5-7).
bool huffmanCoded(const std::vector<std::uint8_t> &d)
{
    std::size_t pos = 2;
    while (pos + 4 <= d.size() && d[pos] == 0xFF) {
        const std::uint8_t marker = d[pos + 1];
        if (marker == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return marker < 0xC8;
        pos += 2 + ((std::size_t(d[pos + 2]) << 8) | d[pos + 3]);
    }
    return false;
}

struct HeaderInfo {
    int xres = 0, yres = 0; // BMP only: pixels per metre -> dpi, rounded
    bool onebitPalette = false; // a 1-bit image with its own two colours
};

// Header sizes, checked before decoding.
HeaderInfo checkSizes(const std::vector<std::uint8_t> &d, const std::string &path, Format f)
{
    HeaderInfo info;
    const std::string what = "cannot open " + path;
    l_int32 w = 0, h = 0, bps = 0, spp = 0, cmap = 0;
    switch (f) {
    case Format::Gif: checkGifSizes(d, path); break;
    case Format::Jpeg: {
        JpegHeader header;
        std::string why;
        if (!readJpegHeader(d.data(), d.size(), header, why))
            damaged(path, f, why);
        w = header.width;
        h = header.height;
        checkPageSize(w, h, header.components == 1 ? 8 : 32, what);
        if (huffmanCoded(d) && std::int64_t(w) * h > kHuffmanPixelsPerByte * std::int64_t(d.size()))
            damaged(path, f,
                    "the file holds too little data for " + std::to_string(w) + " x " + std::to_string(h) + " pixels");
        break;
    }
    case Format::Png: {
        Capture cap;
        if (readHeaderMemPng(d.data(), d.size(), &w, &h, &bps, &spp, &cmap) != 0)
            damaged(path, f, cap.reason());
        checkPageSize(w, h, spp > 1 ? 32 : std::max(1, std::min(16, bps)), what);
        info.onebitPalette = bps == 1 && cmap;
        break;
    }
    case Format::Bmp: {
        if (d.size() < 26)
            damaged(path, f, "the file is truncated");
        const std::int32_t headerSize = i32le(&d[14]);
        std::int64_t bw, bh;
        int bits;
        if (headerSize == 12) { // OS/2 core header
            bw = u16le(&d[18]);
            bh = u16le(&d[20]);
            bits = u16le(&d[24]);
        } else {
            if (d.size() < 54)
                damaged(path, f, "the file is truncated");
            bw = i32le(&d[18]);
            bh = std::llabs(std::int64_t(i32le(&d[22])));
            bits = u16le(&d[28]);
            const std::int32_t xppm = i32le(&d[38]), yppm = i32le(&d[42]);
            info.xres = xppm > 0 ? int(std::lround(xppm * 0.0254)) : 0;
            info.yres = yppm > 0 ? int(std::lround(yppm * 0.0254)) : 0;
        }
        checkPageSize(bw, bh, bits > 8 ? 32 : std::max(1, bits), what);
        info.onebitPalette = bits == 1;
        break;
    }
    default: break;
    }
    return info;
}

// Leptonica reads two-colour files as 1 bpp with a palette. A black/white
// palette becomes a plain bilevel page (1 = black), so it stays bilevel.
void normaliseBilevel(PIX *pix)
{
    PIXCMAP *cm = pixGetColormap(pix);
    if (!cm || pixGetDepth(pix) != 1)
        return;
    l_int32 bw = 0;
    if (pixcmapIsBlackAndWhite(cm, &bw) != 0 || !bw || pixcmapGetCount(cm) != 2)
        return;
    l_int32 r, g, b;
    pixcmapGetColor(cm, 0, &r, &g, &b);
    const bool zeroIsBlack = r == 0 && g == 0 && b == 0;
    pixDestroyColormap(pix);
    if (zeroIsBlack)
        pixInvert(pix, pix);
}

// 16- and 32-bit BMPs with colour masks (BI_BITFIELDS), as ImageMagick and
// many programs write them, which Leptonica's reader refuses; and plain
// 32-bit BMPs, whose bytes are blue, green, red and an unused fourth.
bool isBitfieldsBmp(const std::vector<std::uint8_t> &d)
{
    if (d.size() < 54 || i32le(&d[14]) < 40)
        return false;
    const int bits = u16le(&d[28]);
    const std::int32_t compression = i32le(&d[30]);
    return ((compression == 3 || compression == 6) && (bits == 16 || bits == 32)) || (compression == 0 && bits == 32);
}

PIX *decodeBitfieldsBmp(const std::vector<std::uint8_t> &d, const std::string &path)
{
    const std::int32_t headerSize = i32le(&d[14]);
    const std::int64_t w = i32le(&d[18]);
    const std::int64_t rawH = i32le(&d[22]);
    const std::int64_t h = std::llabs(rawH);
    const int bits = u16le(&d[28]);
    // The masks follow a 40-byte header, or sit inside a larger one. Only a
    // header with room for it (V3 and later) declares an alpha mask.
    const std::size_t maskAt = 14 + 40;
    const bool plain = i32le(&d[30]) == 0;
    if (headerSize < 40 || (!plain && d.size() < maskAt + 12))
        damaged(path, Format::Bmp, "the file is truncated");
    const std::uint32_t masks[3] = {plain ? 0x00FF0000u : std::uint32_t(i32le(&d[maskAt])),
                                    plain ? 0x0000FF00u : std::uint32_t(i32le(&d[maskAt + 4])),
                                    plain ? 0x000000FFu : std::uint32_t(i32le(&d[maskAt + 8]))};
    const std::uint32_t alphaMask =
        !plain && headerSize >= 56 && d.size() >= maskAt + 16 ? std::uint32_t(i32le(&d[maskAt + 12])) : 0;
    const std::uint64_t offset = std::uint32_t(i32le(&d[10]));
    const std::uint64_t stride = (std::uint64_t(w) * bits + 31) / 32 * 4;
    if (w <= 0 || offset + stride * std::uint64_t(h) > d.size())
        damaged(path, Format::Bmp, "the file is truncated");
    int shift[3];
    for (int c = 0; c < 3; ++c) {
        if (masks[c] == 0)
            damaged(path, Format::Bmp, "a colour mask is empty");
        shift[c] = __builtin_ctz(masks[c]);
    }
    Image img = Image::create(int(w), int(h), 32, "cannot open " + path);
    PIX *pix = img.get();
    for (std::int64_t row = 0; row < h; ++row) {
        const std::uint8_t *src = d.data() + offset + stride * std::uint64_t(rawH > 0 ? h - 1 - row : row);
        l_uint32 *out = pixGetData(pix) + std::size_t(row) * pixGetWpl(pix);
        for (std::int64_t x = 0; x < w; ++x) {
            const std::uint32_t v = bits == 32 ? std::uint32_t(i32le(src + 4 * x)) : u16le(src + 2 * x);
            int ch[3];
            for (int c = 0; c < 3; ++c) {
                // The largest value the mask lets through: a mask with gaps
                // in its bits reaches past 2^(its bits) - 1.
                const std::uint32_t raw = (v & masks[c]) >> shift[c];
                const std::uint32_t maxv = masks[c] >> shift[c];
                ch[c] = int((std::uint64_t(raw) * 255 + maxv / 2) / maxv);
            }
            if (alphaMask) {
                const std::uint32_t a = (v & alphaMask) >> __builtin_ctz(alphaMask);
                const std::uint32_t maxa = alphaMask >> __builtin_ctz(alphaMask);
                const int alpha = int((std::uint64_t(a) * 255 + maxa / 2) / maxa);
                for (int &c : ch)
                    c = (c * alpha + 255 * (255 - alpha) + 127) / 255; // over white
            }
            composeRGBPixel(ch[0], ch[1], ch[2], out + x);
        }
    }
    return img.release();
}

// Leptonica's PNG and BMP readers expand a 1-bit palette that is not
// black/white to grey or RGB. Put such a page back to 1 bpp with a two-entry
// palette, the lighter colour first, so two-colour pages stay small.
void restoreTwoColourPalette(Image &img)
{
    PIX *src = img.get();
    if (pixGetDepth(src) == 1)
        return;
    PixPtr rgb(pixConvertTo32(src));
    if (!rgb)
        return;
    const int w = pixGetWidth(src), h = pixGetHeight(src);
    l_uint32 colours[2];
    int n = 0;
    for (int y = 0; y < h; ++y) {
        const l_uint32 *line = pixGetData(rgb.get()) + std::size_t(y) * pixGetWpl(rgb.get());
        for (int x = 0; x < w; ++x) {
            const l_uint32 c = line[x] & 0xFFFFFF00u;
            if ((n > 0 && c == colours[0]) || (n > 1 && c == colours[1]))
                continue;
            if (n == 2)
                return; // more than two colours: leave it as the reader made it
            colours[n++] = c;
        }
    }
    auto lightness = [](l_uint32 c) { return (c >> 24) + ((c >> 16) & 255) + ((c >> 8) & 255); };
    if (n == 2 && lightness(colours[1]) > lightness(colours[0]))
        std::swap(colours[0], colours[1]);
    PixPtr bilevel(pixCreate(w, h, 1));
    PIXCMAP *cm = pixcmapCreate(1);
    if (!bilevel || !cm) {
        pixcmapDestroy(&cm);
        return;
    }
    for (int i = 0; i < 2; ++i) {
        const l_uint32 c = colours[std::min(i, n - 1)];
        pixcmapAddColor(cm, c >> 24, (c >> 16) & 255, (c >> 8) & 255);
    }
    pixSetColormap(bilevel.get(), cm);
    if (n == 2)
        for (int y = 0; y < h; ++y) {
            const l_uint32 *line = pixGetData(rgb.get()) + std::size_t(y) * pixGetWpl(rgb.get());
            l_uint32 *out = pixGetData(bilevel.get()) + std::size_t(y) * pixGetWpl(bilevel.get());
            for (int x = 0; x < w; ++x)
                if ((line[x] & 0xFFFFFF00u) == colours[1])
                    SET_DATA_BIT(out, x);
        }
    pixCopyResolution(bilevel.get(), src);
    img.reset(bilevel.release());
}

} // namespace

// A cleared page whose memory the system supplies as it is first written:
// a large calloc maps fresh zero pages where pixCreate clears them. Null
// when there is no memory. Leptonica frees page data with free().
PIX *zeroedPix(int w, int h, int depth)
{
    PIX *pix = pixCreateHeader(w, h, depth);
    void *data = pix ? std::calloc(std::size_t(pixGetWpl(pix)) * 4, std::size_t(h)) : nullptr;
    if (!data) {
        pixDestroy(&pix);
        return nullptr;
    }
    pixSetData(pix, static_cast<l_uint32 *>(data));
    return pix;
}

namespace {

// ---------------------------------------------------------------- PNG

constexpr double kDeflateBestRatio = 1100; // 1032, and room for headers

// libpng decodes straight into the page's buffer, row by row, so opening a
// page holds one copy of its pixels (Leptonica's reader holds two).
struct PngSource {
    const std::uint8_t *data;
    std::size_t size;
    std::size_t pos;
};

struct PngFailure {
    char message[200] = "";
};

void pngRead(png_structp png, png_bytep out, png_size_t n)
{
    auto *src = static_cast<PngSource *>(png_get_io_ptr(png));
    if (n > src->size - src->pos)
        png_error(png, "the file is truncated");
    std::memcpy(out, src->data + src->pos, n);
    src->pos += n;
}

void pngError(png_structp png, png_const_charp msg)
{
    auto *f = static_cast<PngFailure *>(png_get_error_ptr(png));
    std::snprintf(f->message, sizeof f->message, "%s", msg ? msg : "");
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// libpng reports failures with longjmp, so nothing here needs a destructor.
// Bilevel grey stays 1 bpp (1 = black), palettes keep their depth, other grey
// becomes 8 bpp and colour 32 bpp; alpha is flattened onto white.
PIX *decodePng(const std::uint8_t *data, std::size_t size, PngFailure *failure)
{
    PngSource src{data, size, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, failure, pngError, pngWarning);
    if (!png)
        return nullptr;
    png_infop info = png_create_info_struct(png);
    PIX *volatile pix = nullptr;
    png_bytep *volatile rows = nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        PIX *p = pix;
        pixDestroy(&p);
        std::free(rows);
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return nullptr;
    }
    png_set_read_fn(png, &src, pngRead);
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int bitDepth = 0, colorType = 0;
    png_get_IHDR(png, info, &w, &h, &bitDepth, &colorType, nullptr, nullptr, nullptr);
    // A grey or colour PNG may name one value transparent (tRNS): those
    // pixels are paper. Colour and 16-bit grey get an alpha channel from it
    // (libpng compares before dropping the low byte); lighter grey keeps its
    // depth and has the value put to white below.
    png_color_16p key = nullptr;
    const bool keyed = (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_RGB)
                       && png_get_valid(png, info, PNG_INFO_tRNS) && png_get_tRNS(png, info, nullptr, nullptr, &key)
                       && key;
    int keyGrey = -1; // the transparent grey, in the page's 8 or 1 bits
    if (keyed && (colorType == PNG_COLOR_TYPE_RGB || bitDepth == 16)) {
        png_set_tRNS_to_alpha(png);
        colorType = colorType == PNG_COLOR_TYPE_RGB ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_GRAY_ALPHA;
    } else if (keyed) {
        const int max = (1 << bitDepth) - 1;
        keyGrey = bitDepth == 1 ? key->gray & 1 : (key->gray & max) * 255 / max;
    }
    if (bitDepth == 16)
        png_set_strip_16(png);
    int depth = 8;
    bool invert = false, alpha = false;
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
        if (bitDepth == 1) {
            depth = 1;
            invert = true; // PNG's 0 is black
        } else if (bitDepth < 8) {
            png_set_expand_gray_1_2_4_to_8(png);
        }
        break;
    case PNG_COLOR_TYPE_PALETTE: depth = bitDepth; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        png_set_gray_to_rgb(png);
        depth = 32;
        alpha = true;
        break;
    case PNG_COLOR_TYPE_RGB:
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
        depth = 32;
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        depth = 32;
        alpha = true;
        break;
    default: png_error(png, "unknown colour type");
    }
    // Deflate packs at most 1032 bytes into one: a file too short to hold
    // the rows its header claims is refused before the page is made.
    const int channels = png_get_channels(png, info);
    const double rawBytes = (double(w) * channels * bitDepth / 8 + 1) * h;
    if (rawBytes > kDeflateBestRatio * double(size))
        png_error(png,
                  ("the file holds too little data for " + std::to_string(w) + " x " + std::to_string(h) + " pixels")
                      .c_str());
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    pix = zeroedPix(int(w), int(h), depth);
    if (!pix)
        png_error(png, "not enough memory");
    PIX *page = pix;
    const std::size_t stride = std::size_t(pixGetWpl(page)) * 4;
    if (png_get_rowbytes(png, info) > stride)
        png_error(png, "unexpected row size");
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp palette = nullptr;
        int count = 0;
        if (!png_get_PLTE(png, info, &palette, &count) || !palette)
            png_error(png, "the palette is missing");
        png_bytep alphas = nullptr;
        int alphaCount = 0;
        png_get_tRNS(png, info, &alphas, &alphaCount, nullptr);
        PIXCMAP *cm = pixcmapCreate(depth);
        for (int i = 0; i < std::min(count, 1 << depth); ++i) {
            const unsigned a = alphas && i < alphaCount ? alphas[i] : 255;
            auto on = [a](unsigned c) { return int((c * a + 255 * (255 - a) + 127) / 255); };
            pixcmapAddColor(cm, on(palette[i].red), on(palette[i].green), on(palette[i].blue));
        }
        pixSetColormap(page, cm);
    }
    rows = static_cast<png_bytep *>(std::malloc(std::size_t(h) * sizeof(png_bytep)));
    if (!rows)
        png_error(png, "not enough memory");
    auto *base = reinterpret_cast<png_bytep>(pixGetData(page));
    for (png_uint_32 y = 0; y < h; ++y)
        rows[y] = base + std::size_t(y) * stride;
    png_read_image(png, rows);
    png_uint_32 xppm = 0, yppm = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &xppm, &yppm, &unit) && unit == PNG_RESOLUTION_METER)
        pixSetResolution(page, int(std::lround(xppm * 0.0254)), int(std::lround(yppm * 0.0254)));
    std::free(rows);
    png_destroy_read_struct(&png, &info, nullptr);

    // Rows hold the bytes in file order; Leptonica's words are big-endian.
    pixEndianByteSwap(page);
    if (keyGrey == 0 && depth == 1) {
        pixSetAll(page); // black is transparent: all is PNG's white (1)
    } else if (keyGrey >= 0 && depth == 8) {
        const int wpl = pixGetWpl(page);
        for (png_uint_32 y = 0; y < h; ++y) {
            l_uint32 *line = pixGetData(page) + std::size_t(y) * std::size_t(wpl);
            for (png_uint_32 x = 0; x < w; ++x)
                if (int(GET_DATA_BYTE(line, x)) == keyGrey)
                    SET_DATA_BYTE(line, x, 255);
        }
    }
    if (invert)
        pixInvert(page, page);
    if (depth == 32) {
        pixSetSpp(page, alpha ? 4 : 3);
        flattenOnWhite(page);
    }
    pixSetInputFormat(page, IFF_PNG);
    return page;
}

// `path` names the data in error messages.
Image decodeData(const std::vector<std::uint8_t> &data, const std::string &path, Format f)
{
    if (data.empty())
        throw Error("cannot open " + path + ": the file is empty");
    if (!hasMagic(data, f))
        throw Error("cannot open " + path + ": not a " + std::string(typeName(f)) + " file");
    const HeaderInfo info = checkSizes(data, path, f);

    Capture cap;
    PIX *pix = nullptr;
    switch (f) {
    case Format::Gif: pix = pixReadMemGif(data.data(), data.size()); break;
    case Format::Jpeg: {
        std::string why;
        pix = decodeJpeg(data.data(), data.size(), 1, why);
        if (!pix)
            damaged(path, f, why);
        break;
    }
    case Format::Bmp:
        pix = isBitfieldsBmp(data) ? decodeBitfieldsBmp(data, path) : pixReadMemBmp(data.data(), data.size());
        break;
    case Format::Png: {
        PngFailure failure;
        pix = decodePng(data.data(), data.size(), &failure);
        if (!pix)
            damaged(path, f, failure.message);
        break;
    }
    default: break;
    }
    if (!pix)
        damaged(path, f, cap.reason());
    Image img(pix);
    normaliseBilevel(pix);
    if (info.onebitPalette)
        restoreTwoColourPalette(img);
    if (f == Format::Bmp)
        img.setResolution(info.xres, info.yres);
    // GIF records no resolution; JPEG (JFIF density, dots per cm converted,
    // aspect-only = 0) and PNG (pHYs) are set by Leptonica's readers.
    if (f == Format::Gif)
        img.setResolution(0, 0);
    return img;
}

Image decode(const std::string &path, Format f)
{
    return decodeData(readWholeFile(path), path, f);
}

class RasterDocument : public Document {
public:
    RasterDocument(std::string path, Format f, Image first)
        : Document(std::move(path)), format_(f), first_(std::move(first))
    {}
    Format format() const override { return format_; }
    int pageCount() const override { return 1; }
    Image readPage(int index) override
    {
        checkPageIndex(index);
        // The page decoded while opening is handed out once; later calls decode again.
        if (first_)
            return std::move(first_);
        return decode(path(), format_);
    }

private:
    Format format_;
    Image first_;
};

// Converts a page to what a writer accepts; null when it can be written as
// is. Throws when a needed conversion fails.
PixPtr prepareForWrite(PIX *src, Format f, const std::string &path)
{
    const int d = pixGetDepth(src);
    PixPtr out;
    bool needed = false;
    switch (f) {
    case Format::Gif:
        // Up to 256 colours are kept exactly; more are reduced to 256 with
        // octree quantisation and Floyd-Steinberg dithering.
        if ((needed = d == 32))
            out.reset(pixConvertRGBToColormap(src, 1));
        else if ((needed = d == 16))
            out.reset(pixConvert16To8(src, L_MS_BYTE));
        // Leptonica gives a bilevel page without a palette one in place; on
        // the shown page it would make every later TIFF palette LZW, not G4.
        else if ((needed = d == 1 && !pixGetColormap(src)))
            out.reset(pixCopy(nullptr, src));
        break;
    case Format::Jpeg:
        // JPEG holds only 8-bit grey or RGB: palettes are expanded (to grey
        // when the palette is grey), bilevel and 2/4-bit grey become 8-bit grey.
        if ((needed = pixGetColormap(src) != nullptr))
            out.reset(pixRemoveColormap(src, REMOVE_CMAP_BASED_ON_SRC));
        else if ((needed = d < 8))
            out.reset(pixConvertTo8(src, 0));
        else if ((needed = d == 16))
            out.reset(pixConvert16To8(src, L_MS_BYTE));
        else if ((needed = d == 32 && pixGetSpp(src) == 4)) {
            out.reset(pixCopy(nullptr, src));
            if (out)
                pixSetSpp(out.get(), 3);
        }
        break;
    case Format::Bmp:
        // BMP has no 2-bit or 16-bit grey.
        if ((needed = d == 16))
            out.reset(pixConvert16To8(src, L_MS_BYTE));
        else if ((needed = d == 2))
            out.reset(pixConvertTo8(src, pixGetColormap(src) != nullptr));
        // A plain bilevel page (1 = black) goes through Leptonica's BMP
        // writer and reader unchanged, so black-and-white palettes, in either
        // order, become that. For other palettes the writer inverts the data:
        // pre-invert those.
        else if ((needed = d == 1 && pixGetColormap(src))) {
            PIXCMAP *cm = pixGetColormap(src);
            l_int32 r0 = 0, g0 = 0, b0 = 0, r1 = 0, g1 = 0, b1 = 0;
            pixcmapGetColor(cm, 0, &r0, &g0, &b0);
            if (pixcmapGetCount(cm) > 1)
                pixcmapGetColor(cm, 1, &r1, &g1, &b1);
            auto isWhite = [](int r, int g, int b) { return r == 255 && g == 255 && b == 255; };
            auto isBlack = [](int r, int g, int b) { return r == 0 && g == 0 && b == 0; };
            if (pixcmapGetCount(cm) == 2 && isWhite(r0, g0, b0) && isBlack(r1, g1, b1)) {
                out.reset(pixCopy(nullptr, src));
                if (out)
                    pixDestroyColormap(out.get());
            } else if (pixcmapGetCount(cm) == 2 && isBlack(r0, g0, b0) && isWhite(r1, g1, b1)) {
                out.reset(pixInvert(nullptr, src));
                if (out)
                    pixDestroyColormap(out.get());
            } else {
                out.reset(pixInvert(nullptr, src));
            }
        }
        break;
    default: break;
    }
    if (needed && !out)
        throw Error("cannot write " + path + ": not enough memory to convert the page for " + typeName(f));
    if (out)
        pixCopyResolution(out.get(), src);
    return out;
}

} // namespace

Image zeroedPage(int w, int h, int depth, const std::string &what)
{
    checkPageSize(w, h, depth, what);
    PIX *pix = zeroedPix(w, h, depth);
    if (!pix)
        throw Error(what + ": not enough memory for " + std::to_string(w) + " x " + std::to_string(h) + " pixels");
    return Image(pix);
}

std::unique_ptr<Document> openRaster(const std::string &path, Format format)
{
    requireRegularFile(path);
    Image first = decode(path, format);
    return std::make_unique<RasterDocument>(path, format, std::move(first));
}

Image decodeRaster(const std::uint8_t *data, std::size_t size, Format format, const std::string &what)
{
    return decodeData(std::vector<std::uint8_t>(data, data + size), what, format);
}

void writeRaster(const Image &page, const std::string &path, Format format)
{
    if (!page)
        throw Error("cannot write " + path + ": there is no image to write");
    if (format != Format::Gif && format != Format::Jpeg && format != Format::Bmp && format != Format::Png)
        throw Error("cannot write " + path + ": no writer for this file type");
    Capture cap;
    PixPtr converted = prepareForWrite(page.get(), format, path);
    PIX *pix = converted ? converted.get() : page.get();

    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        throw Error("cannot write " + path + ": " + std::strerror(errno));
    l_ok rc = 1;
    switch (format) {
    case Format::Gif: rc = pixWriteStreamGif(f, pix); break;
    case Format::Jpeg: rc = pixWriteStreamJpeg(f, pix, 85, 0); break; // quality 85, baseline
    case Format::Bmp: rc = pixWriteStreamBmp(f, pix); break;
    case Format::Png: rc = pixWriteStreamPng(f, pix, 0.0); break;
    default: break;
    }
    const int writeErrno = std::ferror(f) ? errno : 0;
    const bool closed = std::fclose(f) == 0;
    const int closeErrno = closed ? 0 : errno;
    if (writeErrno || !closed)
        throw Error("cannot write " + path + ": " + std::strerror(writeErrno ? writeErrno : closeErrno));
    if (rc != 0) {
        const std::string why = cap.reason();
        throw Error("cannot write " + path + ": the " + std::string(typeName(format)) + " writer failed"
                    + (why.empty() ? "" : " (" + why + ")"));
    }
}

} // namespace imaging::codecs
