// Pages of less common kinds that must still look right: transparency given
// by a key value in a PNG, LogLuv TIFFs, grey with premultiplied alpha.
#include <gtest/gtest.h>

#include <leptonica/allheaders.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "imaging/document.h"
#include "imaging/error.h"

using namespace imaging;

namespace {

struct Rgb {
    int r, g, b;
};

// Converting first lets one function read pages of any depth; a grey pixel comes back with r, g
// and b equal. The whole page is converted at each call, which is acceptable only for pages as
// small as these. The converted picture is a reference of its own and has to be destroyed here.
Rgb rgbAt(const Image &page, int x, int y)
{
    PIX *rgb = pixConvertTo32(page.get());
    l_int32 r = 0, g = 0, b = 0;
    pixGetRGBPixel(rgb, x, y, &r, &g, &b);
    pixDestroy(&rgb);
    return {r, g, b};
}

// The document is a temporary and is gone when this returns, so the image has to stand without it.
Image firstPage(const std::string &path)
{
    return openDocument(path)->readPage(0);
}

// A w x h PNG whose samples (host order for 16 bits) come from `sample`,
// with the transparent value `key` (tRNS).
void writeKeyedPng(const std::string &path, int w, int h, int colorType, int bitDepth,
                   const std::function<unsigned(int, int, int)> &sample, png_color_16 key)
{
    // A failed assertion leaves only this helper; the calling test goes on.
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), bitDepth, colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Without a palette the key is passed as a colour and the alpha table stays null with a count
    // of 0. It has to be set before png_write_info, which writes the chunks that precede the image
    // data.
    png_set_tRNS(png, info, nullptr, 0, &key);
    png_write_info(png, info);
    // PNG stores 16-bit samples with the high byte first. The swap makes libpng take the rows as
    // low byte first, which is the host order on a little-endian machine.
    if (bitDepth == 16)
        png_set_swap(png);
    const int channels = colorType == PNG_COLOR_TYPE_RGB ? 3 : 1;
    // Room for the largest layout, three channels of two bytes; narrower rows use only the front
    // of it.
    std::vector<png_byte> row(std::size_t(w) * 3 * 2);
    for (int y = 0; y < h; ++y) {
        // Samples below 8 bits are ORed into their byte, so bits of the previous row must not
        // remain.
        std::fill(row.begin(), row.end(), 0);
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                const unsigned v = sample(x, y, c);
                const int i = x * channels + c;
                if (bitDepth == 16) {
                    const std::uint16_t v16 = std::uint16_t(v);
                    std::memcpy(&row[std::size_t(i) * 2], &v16, 2);
                } else if (bitDepth == 8) {
                    row[std::size_t(i)] = png_byte(v);
                } else {
                    // Packs from the high bits down. With 2 bits per sample, sample 5 falls in
                    // byte 5 * 2 / 8 = 1 and is shifted by 8 - 2 - 10 % 8 = 4, the second pair of
                    // bits from the top.
                    row[std::size_t(i * bitDepth / 8)] |= png_byte(v << (8 - bitDepth - i * bitDepth % 8));
                }
            }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// Transparent pixels are paper, whatever their stored value; the rest keep
// their colour.
TEST(KeyedTransparencyPng, TransparentValuesShowAsWhite)
{
    fixtures::TempHome home;
    const std::string file = home.file("keyed.png");
    struct Case {
        const char *name;
        int colorType, bitDepth;
        // The fields are palette index, red, green, blue and grey in this order: a grey key is the
        // last number, an RGB key the three in the middle.
        png_color_16 key;
        // Gives the stored sample for x, y and channel, in the file's own range, such as 0 to 3
        // for 2 bits.
        std::function<unsigned(int, int, int)> sample;
        // Gives the colour expected on the page in 8 bits per channel, after scaling and with the
        // key shown as white.
        std::function<Rgb(int, int)> shown;
    };
    auto grey = [](int v) { return Rgb{v, v, v}; };
    // Expected values follow from scaling to 8 bits. Grey 2 has four levels 85 apart, so columns 0
    // to 3 show 0, 255 for the key, 170 and 255. Grey 16 keeps the high byte: 0x1235 shows as
    // 0x12, while 0x1234 is the key and turns white.
    const Case cases[] = {
        // Every pixel transparent black: a blank sheet, not a black one.
        {"grey 8, all transparent",
         PNG_COLOR_TYPE_GRAY,
         8,
         {0, 0, 0, 0, 0},
         [](int, int, int) { return 0u; },
         [&](int, int) { return grey(255); }},
        {"grey 8, some transparent",
         PNG_COLOR_TYPE_GRAY,
         8,
         {0, 0, 0, 0, 40},
         [](int x, int, int) { return x % 2 ? 40u : 100u; },
         [&](int x, int) { return grey(x % 2 ? 255 : 100); }},
        {"grey 2",
         PNG_COLOR_TYPE_GRAY,
         2,
         {0, 0, 0, 0, 1},
         [](int x, int, int) { return unsigned(x % 4); },
         [&](int x, int) { return grey(x % 4 == 1 ? 255 : x % 4 * 85); }},
        {"bilevel, black transparent",
         PNG_COLOR_TYPE_GRAY,
         1,
         {0, 0, 0, 0, 0},
         [](int x, int, int) { return unsigned(x % 2); },
         [&](int, int) { return grey(255); }},
        {"bilevel, white transparent",
         PNG_COLOR_TYPE_GRAY,
         1,
         {0, 0, 0, 0, 1},
         [](int x, int, int) { return unsigned(x % 2); },
         [&](int x, int) { return grey(x % 2 ? 255 : 0); }},
        // 16 bits: only the exact value is transparent, not its neighbours
        // that share the high byte.
        {"grey 16",
         PNG_COLOR_TYPE_GRAY,
         16,
         {0, 0, 0, 0, 0x1234},
         [](int x, int, int) { return x % 2 ? 0x1234u : 0x1235u; },
         [&](int x, int) { return grey(x % 2 ? 255 : 0x12); }},
        {"rgb 8",
         PNG_COLOR_TYPE_RGB,
         8,
         {0, 10, 20, 30, 0},
         [](int x, int, int c) { return x % 2 ? unsigned(10 + 10 * c) : unsigned(200 - 50 * c); },
         [](int x, int) {
             return x % 2 ? Rgb{255, 255, 255} : Rgb{200, 150, 100};
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Eight columns repeat the pattern of four levels twice and fill whole bytes at 1 and 2
        // bits. The file is overwritten for each case.
        writeKeyedPng(file, 8, 3, c.colorType, c.bitDepth, c.sample, c.key);
        const Image page = firstPage(file);
        // Checked first so that the loops do not ask for columns outside the page.
        ASSERT_EQ(page.width(), 8);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 8; ++x) {
                const Rgb got = rgbAt(page, x, y), want = c.shown(x, y);
                // One level of difference is allowed for rounding in the conversions.
                EXPECT_TRUE(std::abs(got.r - want.r) <= 1 && std::abs(got.g - want.g) <= 1
                            && std::abs(got.b - want.b) <= 1)
                    << x << "," << y << ": " << got.r << " " << got.g << " " << got.b << " instead of " << want.r << " "
                    << want.g << " " << want.b;
            }
    }
}

// LogLuv: luminance in 16 bits (256 * (log2 Y + 64)) and the chromaticity
// u', v' scaled by 2^15, per pixel; LogL the luminance alone. The page shows
// what libtiff's own RGBA interface makes of it, within 3 %.
TEST(LogLuvTiff, IsShownAsLibtiffConvertsIt)
{
    fixtures::TempHome home;
    const std::string path = home.file("logluv.tif");
    // Luminance and the chromaticity pair u', v', as plain numbers before they are scaled for the
    // file.
    struct Colour {
        double Y, u, v;
    };
    const Colour colours[] = {
        {1.0, 0.1978, 0.4683}, // D65 white
        {0.25, 0.1978, 0.4683}, // a quarter of it
        {0.2126, 0.4507, 0.5229}, // the sRGB red primary
    };
    const int w = 6, h = 4;
    for (const int channels : {3, 1}) {
        SCOPED_TRACE(channels == 3 ? "LogLuv" : "LogL");
        TIFF *tif = TIFFOpen(path.c_str(), "w");
        ASSERT_TRUE(tif);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
        // The samples are written as signed 16-bit integers, matching the int16_t rows below.
        TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_INT);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, channels == 3 ? PHOTOMETRIC_LOGLUV : PHOTOMETRIC_LOGL);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_SGILOG);
        // This tells the codec how the rows passed to it are laid out and is not stored in the
        // file. The tag belongs to the SGILOG codec, so the compression has to be set before it.
        ASSERT_TRUE(TIFFSetField(tif, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_16BIT));
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
        std::vector<std::int16_t> row(std::size_t(w) * std::size_t(channels));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // The three colours repeat across the columns: 0 and 3 white, 1 and 4 the quarter,
                // 2 and 5 red. All rows are alike.
                const Colour &c = colours[x % 3];
                std::int16_t *px = &row[std::size_t(x) * std::size_t(channels)];
                // Y = 1 gives 256 * 64 = 16384 and Y = 0.25, with a logarithm of -2, gives 256 *
                // 62 = 15872. Both fit a signed 16-bit sample.
                px[0] = std::int16_t(std::lround(256 * (std::log2(c.Y) + 64)));
                if (channels == 3) {
                    // For white, 0.1978 * 32768 rounds to 6482 and 0.4683 * 32768 to 15345.
                    px[1] = std::int16_t(std::lround(c.u * 32768));
                    px[2] = std::int16_t(std::lround(c.v * 32768));
                }
            }
            ASSERT_GE(TIFFWriteScanline(tif, row.data(), std::uint32_t(y), 0), 0);
        }
        // Closing writes the directory, without which the file could not be opened for reading
        // below.
        TIFFClose(tif);

        std::vector<std::uint32_t> peer(std::size_t(w) * h);
        tif = TIFFOpen(path.c_str(), "r");
        ASSERT_TRUE(tif);
        // The top-left orientation puts the first row first, so y * w + x names the same pixel
        // here as rgbAt does. The plain call would start from the bottom row.
        ASSERT_TRUE(TIFFReadRGBAImageOriented(tif, w, h, peer.data(), ORIENTATION_TOPLEFT, 0));
        TIFFClose(tif);
        const Image page = firstPage(path);
        ASSERT_EQ(page.width(), w);
        // LogL carries no colour and is expected as an 8-bit grey page.
        EXPECT_EQ(page.depth(), channels == 3 ? 24 : 8);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint32_t p = peer[std::size_t(y) * w + std::size_t(x)];
                const Rgb got = rgbAt(page, x, y);
                const Rgb want{int(TIFFGetR(p)), int(TIFFGetG(p)), int(TIFFGetB(p))};
                // Eight levels of 255 are the 3 % allowed between the two conversions.
                EXPECT_TRUE(std::abs(got.r - want.r) <= 8 && std::abs(got.g - want.g) <= 8
                            && std::abs(got.b - want.b) <= 8)
                    << x << "," << y << ": " << got.r << " " << got.g << " " << got.b << " instead of " << want.r << " "
                    << want.g << " " << want.b;
            }
        // And it is the picture: white, a mid grey, red (or its luminance).
        const Rgb white = rgbAt(page, 0, 0), grey = rgbAt(page, 1, 0), red = rgbAt(page, 2, 0);
        // Comparing with libtiff alone would pass if both pictures were wrong in the same way, so
        // the values are also held to rough ranges. A square root curve, for one, puts a luminance
        // of 0.25 near 128, inside 90 to 170, and 0.2126 near 118, a little darker.
        EXPECT_GT(std::min({white.r, white.g, white.b}), 200);
        EXPECT_TRUE(grey.g > 90 && grey.g < 170) << grey.g;
        if (channels == 3)
            EXPECT_TRUE(red.r > 200 && red.g < 40 && red.b < 40) << red.r << " " << red.g << " " << red.b;
        else
            EXPECT_TRUE(red.g > 90 && red.g < grey.g) << red.g;
    }
}

// Premultiplied grey over white is the stored grey plus the paper the alpha
// leaves uncovered; in separate planes (PackBits), as libtiff's test image
// stores it, and side by side.
TEST(AssociatedAlphaTiff, GreyIsCompositedAsPremultiplied)
{
    fixtures::TempHome home;
    const std::string path = home.file("grey-alpha.tif");
    const int w = 64, h = 64;
    // Four steps per column and one per row: the first four rows alone already run through every
    // alpha from 0 to 255.
    auto alphaAt = [](int x, int y) { return unsigned((x * 4 + y) & 255); };
    auto greyAt = [](int x, int y) { return unsigned((y * 4 + x * 3) & 255); }; // straight
    // Rounded down, and not above the alpha because the straight grey is at most 255. At x = 10, y
    // = 20 the alpha is 60 and the grey 110, so 110 * 60 / 255 = 25 is stored.
    auto storedAt = [&](int x, int y) { return greyAt(x, y) * alphaAt(x, y) / 255; };
    for (int planar : {PLANARCONFIG_SEPARATE, PLANARCONFIG_CONTIG}) {
        SCOPED_TRACE(planar == PLANARCONFIG_SEPARATE ? "separate planes" : "contiguous");
        TIFF *tif = TIFFOpen(path.c_str(), "w");
        ASSERT_TRUE(tif);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 2);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, planar);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
        // Sixteen rows per strip make four strips of the 64 rows, in each plane when the planes
        // are separate.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
        // Min-is-black accounts for one of the two samples; this declares the other as alpha by
        // which the grey has already been multiplied.
        const std::uint16_t kind = EXTRASAMPLE_ASSOCALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind);
        // Wide enough for grey and alpha side by side; a separate plane uses only the first half.
        std::vector<std::uint8_t> row(std::size_t(w) * 2);
        if (planar == PLANARCONFIG_SEPARATE) {
            // One plane is finished before the next begins, as the rows of a compressed strip have
            // to be written in sequence.
            for (std::uint16_t plane = 0; plane < 2; ++plane)
                for (int y = 0; y < h; ++y) {
                    for (int x = 0; x < w; ++x)
                        row[std::size_t(x)] = std::uint8_t(plane == 0 ? storedAt(x, y) : alphaAt(x, y));
                    ASSERT_GE(TIFFWriteScanline(tif, row.data(), std::uint32_t(y), plane), 0);
                }
        } else {
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    row[std::size_t(x) * 2] = std::uint8_t(storedAt(x, y));
                    row[std::size_t(x) * 2 + 1] = std::uint8_t(alphaAt(x, y));
                }
                ASSERT_GE(TIFFWriteScanline(tif, row.data(), std::uint32_t(y), 0), 0);
            }
        }
        TIFFClose(tif);

        const Image page = firstPage(path);
        ASSERT_EQ(page.width(), w);
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // With 25 stored under an alpha of 60 the page shows 25 + 255 - 60 = 220.
                // Multiplying by the alpha a second time would give about 201, which the test
                // would catch. The unsigned sum cannot wrap, as the alpha is at most 255.
                const int want = int(storedAt(x, y) + 255 - alphaAt(x, y));
                const Rgb got = rgbAt(page, x, y);
                // All pixels that are off by more than 1 are counted, but only the first five are
                // printed. Red stands for the grey value.
                if (std::abs(got.r - want) > 1 && wrong++ < 5)
                    ADD_FAILURE() << x << "," << y << ": " << got.r << " instead of " << want;
            }
        EXPECT_EQ(wrong, 0);
    }
}

} // namespace
