/*
 * Checks that GIF, JPEG, BMP and PNG pages keep their size, depth, resolution and colours, and
 * that bad input is refused with the expected message. Some tests write a page with the library
 * and read it back; others patch the written bytes or build a file by hand, so that the reader
 * meets headers the writer would not give. Successful reads go mostly through openPage, failing
 * ones through firstPageError. Pixels are compared after expansion to full colour, so pages of
 * different depths can be measured against each other. Lossy formats get a limit on the mean
 * difference, exact ones must have a largest difference of 0.
 */
#include <gtest/gtest.h>

#include <leptonica/allheaders.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "fixtures.h"
#include "imaging/codecs/codecs.h"
#include "imaging/document.h"
#include "imaging/error.h"

using fixtures::firstPageError;
using namespace imaging;

namespace {

// Replaces whatever the file held before.
void writeBytes(const std::string &path, const std::string &bytes)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before a test opens it.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Full colour copy that honours a palette (pixConvertTo32 ignores the
// palette of a 1-bit page).
PIX *toRgb(const Image &img)
{
    // Both branches return a new PIX that the caller must destroy; the page itself is left
    // unchanged.
    if (!img.hasColormap())
        return pixConvertTo32(img.get());
    // Removing the palette makes an intermediate copy of its own, which has to be freed once the
    // 32-bit copy exists.
    PIX *full = pixRemoveColormap(img.get(), REMOVE_CMAP_TO_FULL_COLOR);
    PIX *rgb = pixConvertTo32(full);
    pixDestroy(&full);
    return rgb;
}

// Mean and largest absolute difference per channel, 0..255, of two pages of equal size.
std::pair<double, int> difference(const Image &a, const Image &b)
{
    // Pages of different size count as wholly different, which fails both the exact and the mean
    // checks and keeps the loop below from reading outside the smaller page.
    if (a.width() != b.width() || a.height() != b.height())
        return {255.0, 255};
    PIX *ca = toRgb(a);
    PIX *cb = toRgb(b);
    double sum = 0;
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            l_int32 r1, g1, b1, r2, g2, b2;
            pixGetRGBPixel(ca, x, y, &r1, &g1, &b1);
            pixGetRGBPixel(cb, x, y, &r2, &g2, &b2);
            // The three channels count separately: a pixel that is off by 30 in red alone adds 30
            // to the sum and can raise the maximum to 30, while its share of the mean is 10.
            for (int d : {std::abs(r1 - r2), std::abs(g1 - g2), std::abs(b1 - b2)}) {
                sum += d;
                most = std::max(most, d);
            }
        }
    pixDestroy(&ca);
    pixDestroy(&cb);
    return {sum / (3.0 * a.width() * a.height()), most};
}
// For lossy formats, where single pixels near an edge may be far off although the page as a whole
// is close.
double meanDifference(const Image &a, const Image &b)
{
    return difference(a, b).first;
}

// Grey value 0..255 of one pixel, whatever the depth.
int greyAt(const Image &img, int x, int y)
{
    // Converts the whole page for a single pixel, which is fine for a few probes but slow inside a
    // loop over a page.
    PIX *c = toRgb(img);
    l_int32 r, g, b;
    pixGetRGBPixel(c, x, y, &r, &g, &b);
    pixDestroy(&c);
    return (r + g + b) / 3;
}

// Reads the single page of a raster file. The checks are EXPECT, since ASSERT cannot be used in a
// function that returns a value, so reading goes on after a mismatch. The document is gone when
// the caller uses the page.
Image openPage(const std::string &path)
{
    auto doc = openDocument(path);
    EXPECT_EQ(doc->pageCount(), 1);
    EXPECT_EQ(doc->kind(), imaging::ImageKind::Raster);
    return doc->readPage(0);
}

bool realImageMagick()
{
    // popen starts a shell, so a missing program does not give a null pipe; it gives empty output,
    // and fgets below then fails.
    FILE *p = popen("/usr/bin/convert -version 2>/dev/null", "r");
    if (!p)
        return false;
    char buf[256] = {};
    // Looks at the first line of the output, which must contain the name; being able to run some
    // program called convert is not enough.
    const bool ok = std::fgets(buf, sizeof buf, p) && std::string(buf).find("ImageMagick") != std::string::npos;
    pclose(p);
    return ok;
}

// Bitwise CRC-32 as PNG chunks use it: the register starts with all bits set and is inverted at
// the end. The bytes are taken as unsigned char because a negative char would be sign-extended and
// disturb the upper 24 bits.
std::uint32_t crc32(const std::string &bytes)
{
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char ch : bytes) {
        c ^= ch;
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

// PNG stores integers with the high byte first: 100000 is 0x000186A0 and becomes 00 01 86 A0. The
// list of four chars keeps the zero bytes, so the result is four bytes long whatever the value.
std::string be32(std::uint32_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

struct Kind {
    Format format;
    const char *ext;
};
// The tests that loop over this table pick up a new entry by themselves, but their special cases
// for JPEG and GIF must then be checked against it.
const Kind kKinds[] = {{Format::Gif, "gif"}, {Format::Jpeg, "jpg"}, {Format::Bmp, "bmp"}, {Format::Png, "png"}};

} // namespace

// Every writer's output read back: size, depth, resolution and pixels.
TEST(Raster, PagesSurviveWriteAndRead)
{
    fixtures::TempHome home;
    for (const Kind &k : kKinds)
        for (int depth : {1, 8, 32}) {
            SCOPED_TRACE(std::string(k.ext) + " depth " + std::to_string(depth));
            // Width and height differ, and so do the two resolutions, so a reader or writer that
            // swaps the axes fails.
            const Image page = fixtures::textPage(120, 90, depth, 300, 200);
            const std::string file = home.file("page" + std::to_string(depth) + "." + k.ext);
            writePage(page, file, k.format, false);
            const Image back = openPage(file);
            EXPECT_EQ(back.width(), 120);
            EXPECT_EQ(back.height(), 90);
            if (k.format == Format::Gif) {
                // GIF records no resolution.
                EXPECT_EQ(back.xres(), 0);
                EXPECT_EQ(back.yres(), 0);
            } else {
                EXPECT_EQ(back.xres(), 300);
                EXPECT_EQ(back.yres(), 200);
            }
            // JPEG loses detail at any depth. GIF holds at most 256 colours per image, so a 32-bit
            // page has to be reduced, while 1-bit and 8-bit pages fit exactly.
            const bool lossless = k.format != Format::Jpeg && !(k.format == Format::Gif && depth == 32);
            if (lossless)
                EXPECT_EQ(difference(page, back).second, 0);
            else
                EXPECT_LT(meanDifference(page, back), 12.0);
            if (depth == 1 && k.format != Format::Jpeg) {
                // Bilevel stays bilevel, black = 1, no palette.
                EXPECT_EQ(back.depth(), 1);
                EXPECT_FALSE(back.hasColormap());
                l_uint32 v = 0;
                // Reads the raw bit and not a colour, so this checks the polarity of the stored
                // page itself.
                pixGetPixel(back.get(), 1, 1, &v);
                EXPECT_EQ(v, 1u) << "the page border is black";
                pixGetPixel(back.get(), 0, 0, &v);
                EXPECT_EQ(v, 0u);
            }
            // Both reads use the same document object, so the first one must not leave it in a
            // state that spoils the second.
            if (depth == 8) {
                // A second read decodes the file again.
                auto doc = openDocument(file);
                const Image once = doc->readPage(0);
                const Image again = doc->readPage(0);
                EXPECT_EQ(difference(once, again).second, 0);
                EXPECT_EQ(again.xres(), back.xres());
            }
            // JPEG has no 1-bit form, so a bilevel page comes back as 8-bit grey.
            if (depth == 1 && k.format == Format::Jpeg) {
                EXPECT_EQ(back.depth(), 8);
            }
        }
}

TEST(Raster, ColourPaletteOnTwoColourPageIsKept)
{
    fixtures::TempHome home;
    // Value 0 is yellow and value 1 is blue. Neither is black or white, so dropping the palette
    // would change the picture visibly.
    Image page = Image::create(40, 30, 1);
    PIXCMAP *cm = pixcmapCreate(1);
    pixcmapAddColor(cm, 255, 255, 0);
    pixcmapAddColor(cm, 0, 0, 200);
    // The page takes ownership of the palette here, so it is not destroyed separately.
    pixSetColormap(page.get(), cm);
    // PIX_SET needs no source image; it sets the bits of a 10 x 10 square, which turns it blue.
    pixRasterop(page.get(), 5, 5, 10, 10, PIX_SET, nullptr, 0, 0);
    for (const Kind &k : kKinds) {
        if (k.format == Format::Jpeg)
            continue;
        SCOPED_TRACE(k.ext);
        const std::string file = home.file(std::string("pal.") + k.ext);
        writePage(page, file, k.format, false);
        const Image back = openPage(file);
        EXPECT_EQ(back.depth(), 1);
        EXPECT_TRUE(back.hasColormap());
        EXPECT_EQ(difference(page, back).second, 0);
    }
    // JPEG expands the palette to colour.
    writePage(page, home.file("pal.jpg"), Format::Jpeg, false);
    const Image jpeg = openPage(home.file("pal.jpg"));
    EXPECT_EQ(jpeg.depth(), 24);
    EXPECT_LT(meanDifference(page, jpeg), 12.0);
}

TEST(Raster, JpegDensityUnits)
{
    fixtures::TempHome home;
    const std::string file = home.file("density.jpg");
    writePage(fixtures::textPage(64, 48, 8, 300, 300), file, Format::Jpeg, false);
    std::string bytes = fixtures::readBytes(file);
    // The length is given so that the zero byte after JFIF is part of the search.
    const std::size_t at = bytes.find(std::string("JFIF\0", 5));
    ASSERT_NE(at, std::string::npos);
    // Offsets count from the J of the identifier: five bytes of name, two of version, then the
    // unit and the two densities, high byte first. A density of 200 is stored as 00 C8. Each call
    // overwrites all five bytes, so nothing carries over from the case before.
    auto setDensity = [&](int units, int x, int y) {
        bytes[at + 7] = char(units);
        bytes[at + 8] = char(x >> 8);
        bytes[at + 9] = char(x);
        bytes[at + 10] = char(y >> 8);
        bytes[at + 11] = char(y);
        writeBytes(file, bytes);
    };
    // Densities per centimetre are multiplied by 2.54 and rounded to the nearest integer: 118
    // gives 299.72 and so 300, 40 gives 101.6 and so 102. Cutting off the fraction would give 299
    // and 101. An aspect ratio says nothing about size, so the resolution is 0, as for GIF.
    struct Case {
        int units, x, y, wantX, wantY;
    } cases[] = {
        {1, 200, 100, 200, 100}, // dots per inch
        {2, 118, 40, 300, 102}, // dots per cm
        {0, 1, 1, 0, 0}, // aspect ratio only
    };
    for (const auto &c : cases) {
        setDensity(c.units, c.x, c.y);
        const Image img = openPage(file);
        EXPECT_EQ(img.xres(), c.wantX) << "units " << c.units;
        EXPECT_EQ(img.yres(), c.wantY) << "units " << c.units;
    }
}

TEST(Raster, FilesFromImageMagick)
{
    if (!realImageMagick())
        GTEST_SKIP() << "ImageMagick's convert is not available";
    fixtures::TempHome home;
    // An empty options string leaves the program's defaults, and dpi 0 means that no resolution is
    // expected. The JPEG case gives 118 dots per centimetre, which reads as 300 per inch.
    struct Case {
        const char *name;
        const char *options;
        int dpi;
        bool bilevel;
    } cases[] = {
        {"im.gif", "", 0, false},
        {"im1.gif", "-monochrome", 0, true},
        {"im.bmp", "-units PixelsPerInch -density 200", 200, false},
        {"im1.bmp", "-units PixelsPerInch -density 200 -monochrome", 200, true},
        {"im.jpg", "-units PixelsPerCentimeter -density 118", 300, false},
        {"im.png", "-units PixelsPerInch -density 200", 200, false},
        {"im1.png", "-units PixelsPerInch -density 200 -monochrome", 200, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = home.file(c.name);
        const std::string cmd = std::string("/usr/bin/convert -size 64x48 xc:white -fill black -draw "
                                            "'rectangle 10,10 29,19' ")
                                + c.options + " '" + file + "' 2>/dev/null";
        // Stops the test if the command fails, since there would be no usable file to read.
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        const Image img = openPage(file);
        EXPECT_EQ(img.width(), 64);
        EXPECT_EQ(img.height(), 48);
        EXPECT_EQ(img.xres(), c.dpi);
        // The rectangle includes both of its corners, so (29,19) is its last black pixel and
        // (31,15) lies just past the right edge. The limits 40 and 215 leave room for the blur
        // that JPEG adds near edges.
        EXPECT_LT(greyAt(img, 15, 15), 40);
        EXPECT_LT(greyAt(img, 29, 19), 40);
        EXPECT_GT(greyAt(img, 31, 15), 215);
        EXPECT_GT(greyAt(img, 50, 40), 215);
        // GIF stores even a black and white picture through a colour table, so the reader has to
        // recognise those two colours and give a plain 1-bit page.
        if (c.bilevel) {
            EXPECT_EQ(img.depth(), 1);
            EXPECT_FALSE(img.hasColormap());
        }
    }
}

TEST(Raster, WrongContentIsNamed)
{
    fixtures::TempHome home;
    struct Case {
        const char *name;
        const char *type;
    } cases[] = {{"text.gif", "GIF"}, {"text.jpg", "JPEG"}, {"text.png", "PNG"}, {"text.bmp", "BMP"}};
    // The content is the same each time and matches none of the formats, so the type named in the
    // message has to follow from the file name.
    for (const auto &c : cases) {
        const std::string file = home.file(c.name);
        writeBytes(file, "just some words in a file");
        EXPECT_EQ(firstPageError(file), "cannot open " + file + ": not a " + c.type + " file");
    }
}

TEST(Raster, TruncatedFilesAreRefused)
{
    fixtures::TempHome home;
    for (const Kind &k : kKinds) {
        SCOPED_TRACE(k.ext);
        const std::string file = home.file(std::string("cut.") + k.ext);
        writePage(fixtures::textPage(200, 150, 32, 300, 300), file, k.format, false);
        const std::string bytes = fixtures::readBytes(file);
        // Half the file normally leaves the header whole and cuts the pixel data. 20 bytes end
        // inside the header; for PNG that is right after the width. 4 bytes are less than the
        // 8-byte PNG signature.
        for (std::size_t keep : {bytes.size() / 2, std::size_t(20), std::size_t(4)}) {
            writeBytes(file, bytes.substr(0, keep));
            const std::string msg = firstPageError(file);
            // rfind with position 0 tests whether the message starts with this text. The reason
            // after it differs by format and cut, so it is left open.
            EXPECT_EQ(msg.rfind("cannot open " + file + ": ", 0), 0u) << keep << ": " << msg;
        }
    }
}

// A header claiming a huge page is refused by the size check, before any decoder allocates.
TEST(Raster, HostileHeaderSizesAreRefused)
{
    fixtures::TempHome home;
    // Writes a valid small file, lets the caller change its bytes and stores the result, so apart
    // from the patched fields the file stays well formed. The extension must differ for each call,
    // because the files are read after the whole list is built.
    auto patched = [&](Format f, const char *ext, auto &&patch) {
        std::string file = home.file(std::string("huge.") + ext);
        writePage(fixtures::textPage(32, 24, 8, 300, 300), file, f, false);
        std::string bytes = fixtures::readBytes(file);
        patch(bytes);
        writeBytes(file, bytes);
        return file;
    };
    std::vector<std::string> files;
    files.push_back(patched(Format::Png, "png", [](std::string &b) {
        // IHDR: width and height right after the chunk type, then a CRC over type and data.
        b.replace(16, 8, be32(100000) + be32(100000));
        b.replace(29, 4, be32(crc32(b.substr(12, 17))));
    }));
    files.push_back(patched(Format::Jpeg, "jpg", [](std::string &b) {
        // The baseline frame header has the marker, a 2-byte length and a 1-byte precision before
        // the height and width, hence the offset of 5.
        const std::size_t sof = b.find("\xFF\xC0");
        ASSERT_NE(sof, std::string::npos);
        b.replace(sof + 5, 4, "\xFF\xDC\xFF\xDC"); // 65500 x 65500, the most libjpeg takes
    }));
    files.push_back(patched(Format::Gif, "gif", [](std::string &b) {
        // Six bytes of signature and version come first, then width and height as 16-bit values.
        b.replace(6, 4, "\xFF\xFF\xFF\xFF"); // logical screen 65535 x 65535
    }));
    files.push_back(patched(Format::Gif, "2.gif", [](std::string &b) {
        // The image descriptor follows the global colour table (and any extensions).
        std::size_t desc = 13 + (3u << ((b[10] & 7) + 1));
        // An extension has an introducer, a label and a size byte, then its data and a terminator.
        // A graphic control extension with 4 data bytes is thus skipped in a step of 8.
        while (b[desc] == '\x21')
            desc += 3 + std::uint8_t(b[desc + 2]) + 1; // one sub-block and its terminator
        ASSERT_EQ(b[desc], '\x2C');
        ASSERT_NE(desc, std::string::npos);
        // Separator, left and top take five bytes, then come width and height. The logical screen
        // keeps its small size here, so checking the screen alone would let this file through.
        b.replace(desc + 5, 4, "\xFF\xFF\xFF\xFF"); // first frame 65535 x 65535
    }));
    files.push_back(patched(Format::Bmp, "bmp", [](std::string &b) {
        // Width and height follow the 14-byte file header and the 4-byte header size, low byte
        // first. The explicit length of 8 matters: the literal contains zero bytes and would
        // otherwise end after three.
        b.replace(18, 8, std::string("\xA0\x86\x01\x00\xA0\x86\x01\x00", 8)); // 100000 x 100000
    }));
    for (const auto &file : files) {
        SCOPED_TRACE(file);
        const std::string msg = firstPageError(file);
        EXPECT_EQ(msg.rfind("cannot open " + file + ": ", 0), 0u) << msg;
        // The reason matters here too: a decoder that fails later on the missing pixels would also
        // give an error, but not this one.
        EXPECT_NE(msg.find("pixels, more than the limit"), std::string::npos) << msg;
    }
}

TEST(Raster, WriteErrorsNameTheFile)
{
    const Image page = fixtures::textPage(32, 24, 1);
    try {
        codecs::writeRaster(page, "/nonexistent-dir/x.png", Format::Png);
        // Reached when no exception was thrown. FAIL records the failure and returns from the
        // test, so the handler below does not see it.
        FAIL() << "no error";
    } catch (const Error &e) {
        EXPECT_EQ(std::string(e.what()), "cannot write /nonexistent-dir/x.png: No such file or directory");
    }
    // An empty image has to be refused even though the directory in the path normally exists.
    EXPECT_THROW(codecs::writeRaster(Image(), "/tmp/x.png", Format::Png), Error);
}

TEST(RasterBmp, BilevelPagesWithAPaletteKeepTheirColours)
{
    fixtures::TempHome home;
    const std::string path = home.file("palette.bmp");
    // Each row holds the colour for value 0 and then the one for value 1: white and black as in a
    // page without palette, the same two reversed, and two real colours. The reversed pair would
    // come out as a negative if the palette were ignored.
    const l_int32 palettes[][6] = {{255, 255, 255, 0, 0, 0}, {0, 0, 0, 255, 255, 255}, {200, 0, 0, 0, 0, 180}};
    for (const auto &c : palettes) {
        imaging::Image page = imaging::Image::create(40, 20, 1);
        pixRasterop(page.get(), 5, 5, 10, 10, PIX_SET, nullptr, 0, 0);
        PIXCMAP *cm = pixcmapCreate(1);
        pixcmapAddColor(cm, c[0], c[1], c[2]);
        pixcmapAddColor(cm, c[3], c[4], c[5]);
        pixSetColormap(page.get(), cm);
        imaging::writePage(page, path, imaging::Format::Bmp, false);
        std::string why;
        EXPECT_TRUE(fixtures::samePixels(imaging::openDocument(path)->readPage(0), page, &why))
            << c[0] << "," << c[3] << ": " << why;
    }
}

namespace {

// Signed fields let a test subtract two colours without wrapping around.
struct Rgb {
    int r, g, b;
};

// A 6 x 4 PNG written by libpng itself: `sample(x, y, channel)` gives the
// values at the file's bit depth.
void writePngFile(const std::string &path, int colorType, int bitDepth, bool interlaced,
                  const std::function<unsigned(int, int, int)> &sample, const std::vector<png_color> &palette = {},
                  const std::vector<png_byte> &alphas = {})
{
    // A failed ASSERT in here returns from this helper alone; the test that called it carries on.
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, 6, 4, bitDepth, colorType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The palette and its alphas must be set before png_write_info, which writes them out, and the
    // alphas refer to palette entries by position.
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
    if (!alphas.empty())
        png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
    png_write_info(png, info);
    // PNG stores 16-bit samples high byte first, so the swap is needed for rows filled on a
    // little-endian host.
    if (bitDepth == 16)
        png_set_swap(png); // rows below are in host order
    // Grey and palette images both fall through to a single channel.
    const int channels = colorType == PNG_COLOR_TYPE_RGB_ALPHA    ? 4
                         : colorType == PNG_COLOR_TYPE_RGB        ? 3
                         : colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                  : 1;
    // Each row has room for the largest kind, 6 pixels of 4 channels with 2 bytes each, or 48
    // bytes; smaller kinds use the start of it. The zeros are needed because the packed depths
    // below OR their bits in.
    std::vector<std::vector<png_byte>> rows(4, std::vector<png_byte>(6 * 4 * 2, 0));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            for (int c = 0; c < channels; ++c) {
                const unsigned v = sample(x, y, c);
                const int i = x * channels + c;
                if (bitDepth == 16) {
                    const std::uint16_t v16 = std::uint16_t(v);
                    std::memcpy(&rows[y][std::size_t(i) * 2], &v16, 2);
                } else if (bitDepth == 8) {
                    rows[y][std::size_t(i)] = png_byte(v);
                } else {
                    // Packs samples from the high bits down. At 4 bits, sample 2 goes to byte 1
                    // with a shift of 4 and sample 3 to the same byte with a shift of 0.
                    rows[y][std::size_t(i * bitDepth / 8)] |= png_byte(v << (8 - bitDepth - i * bitDepth % 8));
                }
            }
    std::vector<png_bytep> pointers;
    pointers.reserve(rows.size());
    for (auto &r : rows)
        pointers.push_back(r.data());
    // Takes all rows at once and runs the interlace passes itself, so the same call serves both
    // layouts. The pointers lead into the row buffers, which must not be resized before this.
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// Converts without removing a palette first, so it suits 1-bit pages that have none, and deeper
// pages with or without one.
Rgb rgbAt(const Image &img, int x, int y)
{
    Rgb c{};
    PIX *rgb = pixConvertTo32(img.get());
    pixGetRGBPixel(rgb, x, y, &c.r, &c.g, &c.b);
    pixDestroy(&rgb);
    return c;
}

} // namespace

// Every kind of PNG is read straight into the page, at the page's own depth;
// what has an alpha channel shows over white.
TEST(RasterPng, EveryKindReadsAtItsOwnDepthAndAlphaShowsOverWhite)
{
    fixtures::TempHome home;
    const std::string file = home.file("kind.png");
    struct Case {
        const char *name;
        int colorType, bitDepth;
        bool interlaced;
        std::function<unsigned(int, int, int)> sample;
        int depth; // of the page read
        std::function<Rgb(int, int)> shown; // the colour at x, y
        std::vector<png_color> palette = {};
        std::vector<png_byte> alphas = {};
    };
    // The largest value is 5 * 40 + 3 * 10 = 230, so it fits 8 bits. The 16-bit case multiplies by
    // 257, which repeats the byte: 230 becomes 0xE6E6, and reducing it to 8 bits gives 230 again.
    auto grey = [](int x, int y) { return unsigned(x * 40 + y * 10); };
    const Case cases[] = {
        {"grey 8", PNG_COLOR_TYPE_GRAY, 8, false, [&](int x, int y, int) { return grey(x, y); }, 8,
         [&](int x, int y) {
             return Rgb{int(grey(x, y)), int(grey(x, y)), int(grey(x, y))};
         }},
        {"grey 8 interlaced", PNG_COLOR_TYPE_GRAY, 8, true, [&](int x, int y, int) { return grey(x, y); }, 8,
         [&](int x, int y) {
             return Rgb{int(grey(x, y)), int(grey(x, y)), int(grey(x, y))};
         }},
        {"grey 16", PNG_COLOR_TYPE_GRAY, 16, false, [&](int x, int y, int) { return grey(x, y) * 257; }, 8,
         [&](int x, int y) {
             return Rgb{int(grey(x, y)), int(grey(x, y)), int(grey(x, y))};
         }},
        {"bilevel", PNG_COLOR_TYPE_GRAY, 1, false, [](int x, int y, int) { return unsigned((x + y) % 2); }, 1,
         [](int x, int y) {
             // A 1-bit grey sample of 1 is white in PNG, whereas 1 is black in a bilevel page, so
             // the reader has to reverse the meaning.
             const int v = (x + y) % 2 ? 255 : 0;
             return Rgb{v, v, v};
         }},
        {"rgb interlaced", PNG_COLOR_TYPE_RGB, 8, true,
         [](int x, int y, int c) { return unsigned(x * 20 + y * 7 + c * 60); }, 24,
         [](int x, int y) {
             // The channels lie 60 apart, so swapped channels would show, and the largest value is
             // 241.
             return Rgb{x * 20 + y * 7, x * 20 + y * 7 + 60, x * 20 + y * 7 + 120};
         }},
        // Alpha 0 is paper, 255 is the colour, 51 (20 %) a fifth of the way.
        {"rgba", PNG_COLOR_TYPE_RGB_ALPHA, 8, false,
         [](int x, int, int c) {
             return c == 3 ? unsigned(x == 0 ? 0 : x == 1 ? 51 : 255) : c == 0 ? 200u : 0u;
         },
         24,
         [](int x, int) {
             // At x = 1 the alpha is 51 of 255, or one fifth: red is 200 / 5 + 255 * 4 / 5 = 244,
             // green and blue are 0 + 204.
             return x == 0 ? Rgb{255, 255, 255} : x == 1 ? Rgb{244, 204, 204} : Rgb{200, 0, 0};
         }},
        {"grey with alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false,
         [](int x, int, int c) { return c == 1 ? unsigned(x == 0 ? 0 : 255) : 0u; }, 24,
         [](int x, int) {
             return x == 0 ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
         }},
        {"palette with transparency",
         PNG_COLOR_TYPE_PALETTE,
         4,
         false,
         [](int x, int, int) { return unsigned(x % 3); },
         4,
         [](int x, int) {
             // Entry 0 is black with alpha 0, so it must show as white. The page is still expected
             // at 4 bits, not expanded to full colour.
             return x % 3 == 0 ? Rgb{255, 255, 255} : x % 3 == 1 ? Rgb{0, 0, 255} : Rgb{10, 200, 30};
         },
         {{0, 0, 0}, {0, 0, 255}, {10, 200, 30}},
         {0, 255, 255}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writePngFile(file, c.colorType, c.bitDepth, c.interlaced, c.sample, c.palette, c.alphas);
        const Image page = openPage(file);
        ASSERT_EQ(page.width(), 6);
        ASSERT_EQ(page.height(), 4);
        EXPECT_EQ(page.depth(), c.depth);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) {
                const Rgb got = rgbAt(page, x, y), want = c.shown(x, y);
                // One step of tolerance per channel allows for different rounding when alpha is
                // blended.
                EXPECT_TRUE(std::abs(got.r - want.r) <= 1 && std::abs(got.g - want.g) <= 1
                            && std::abs(got.b - want.b) <= 1)
                    << x << "," << y << ": " << got.r << " " << got.g << " " << got.b << " instead of " << want.r << " "
                    << want.g << " " << want.b;
            }
    }
}

// A 32-bit BMP holds blue, green, red and a fourth byte, which is alpha only
// where the header declares an alpha mask.
TEST(RasterBmp, ThirtyTwoBitPixelsAreBlueGreenRedAndMaybeAlpha)
{
    fixtures::TempHome home;
    // Appends the low n bytes of a value, lowest first, as BMP stores its numbers: 2835 in four
    // bytes is 13 0B 00 00.
    auto le = [](std::string &s, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            s += char((v >> (8 * i)) & 255);
    };
    // Two pixels a row, bottom row first: (10,20,30,x) (200,100,50,x) / (0,0,255,x) (255,255,255,x).
    const std::uint8_t pixels[2][2][3] = {{{10, 20, 30}, {200, 100, 50}}, {{0, 0, 255}, {255, 255, 255}}};
    // Builds the whole file in memory. The information header comes first because its length and
    // that of the pixels go into the file header, which is put in front at the end.
    auto bmp = [&](int headerSize, int compression, bool alphaMask, std::uint8_t fourth) {
        std::string info;
        le(info, std::uint32_t(headerSize), 4);
        le(info, 2, 4);
        le(info, 2, 4); // bottom-up
        le(info, 1, 2);
        le(info, 32, 2);
        le(info, std::uint32_t(compression), 4);
        le(info, 16, 4);
        le(info, 2835, 4);
        le(info, 2835, 4);
        le(info, 0, 4);
        le(info, 0, 4);
        // The 40 bytes so far are followed by four masks of 4 bytes, which makes 56; a 40-byte
        // header has no room for them.
        if (headerSize >= 56) {
            le(info, 0x00FF0000, 4);
            le(info, 0x0000FF00, 4);
            le(info, 0x000000FF, 4);
            le(info, alphaMask ? 0xFF000000u : 0u, 4);
        }
        // Fills the rest of a 124-byte header with zeros; a 40-byte header is already full and
        // stays as it is.
        info.resize(std::size_t(headerSize), '\0');
        std::string data;
        // Writing row 1 first makes pixels[0] the top row of the page, so the checks can index the
        // array by y directly. Rows of 4-byte pixels need no padding.
        for (int row = 1; row >= 0; --row) // stored bottom-up
            for (int x = 0; x < 2; ++x) {
                const auto &p = pixels[row][x];
                data += char(p[2]), data += char(p[1]), data += char(p[0]), data += char(fourth);
            }
        std::string out = "BM";
        le(out, std::uint32_t(14 + info.size() + data.size()), 4);
        le(out, 0, 4);
        le(out, std::uint32_t(14 + info.size()), 4);
        return out + info + data;
    };
    struct Case {
        const char *name;
        std::string bytes;
        int alpha; // what the fourth byte does: 255 = nothing
    };
    // The first two cases store 0 as the fourth byte. A reader that took it for alpha would show a
    // white page, so the colours coming through prove that it is ignored.
    const Case cases[] = {
        {"plain 40-byte header", bmp(40, 0, false, 0), 255},
        {"V5 header without alpha mask", bmp(124, 3, false, 0), 255},
        {"V5 header, opaque alpha", bmp(124, 3, true, 255), 255},
        {"V5 header, 20 % alpha", bmp(124, 3, true, 51), 51},
    };
    const std::string file = home.file("p32.bmp");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(file, c.bytes);
        const Image page = openPage(file);
        ASSERT_EQ(page.width(), 2);
        ASSERT_EQ(page.height(), 2);
        EXPECT_EQ(page.depth(), 24);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) {
                const Rgb got = rgbAt(page, x, y);
                // Blends over white with rounding. For alpha 51 a value of 10 gives (510 + 52020 +
                // 127) / 255 = 206; for alpha 255 the value comes back unchanged.
                auto on = [&](int v) { return (v * c.alpha + 255 * (255 - c.alpha) + 127) / 255; };
                const auto &p = pixels[y][x];
                EXPECT_NEAR(got.r, on(p[0]), 1) << x << "," << y;
                EXPECT_NEAR(got.g, on(p[1]), 1) << x << "," << y;
                EXPECT_NEAR(got.b, on(p[2]), 1) << x << "," << y;
            }
    }
}

// A colour mask may have gaps in its bits: all of a mask's bits set is the
// full channel, whatever the gaps.
TEST(RasterBmp, MasksWithGapsGiveChannelsInRange)
{
    fixtures::TempHome home;
    auto le = [](std::string &s, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            s += char((v >> (8 * i)) & 255);
    };
    // Red has eight bits spread over twelve places. Shifted down by 16, a full red is 0x0F0F or
    // 3855, far above 255, so it has to be scaled against what the mask itself can hold. Blue has
    // four bits, and its full value of 15 must also become 255.
    const std::uint32_t red = 0x0F0F0000, green = 0x0000F0F0, blue = 0x0000000F, alpha = 0xF0000000;
    // One row: red and opaque; every bit set (white); red at no alpha (white over white).
    const std::uint32_t row[3] = {red | alpha, 0xFFFFFFFF, red};
    std::string info;
    for (std::uint32_t v : {124u, 3u, 1u}) // header size, width, height
        le(info, v, 4);
    le(info, 1, 2);
    le(info, 32, 2);
    // Compression 3 tells the reader to use the masks, and 12 is the pixel data size, three pixels
    // of 4 bytes. The masks follow in the order red, green, blue, alpha.
    for (std::uint32_t v : {3u, 12u, 2835u, 2835u, 0u, 0u, red, green, blue, alpha})
        le(info, v, 4);
    info.resize(124, '\0');
    std::string out = "BM";
    le(out, std::uint32_t(14 + info.size() + 12), 4);
    le(out, 0, 4);
    le(out, std::uint32_t(14 + info.size()), 4);
    out += info;
    for (std::uint32_t v : row)
        le(out, v, 4);
    const std::string file = home.file("gaps.bmp");
    writeBytes(file, out);
    const Image page = openPage(file);
    ASSERT_EQ(page.width(), 3);
    // Exact values can be demanded here, because alpha is either none or full and each channel is
    // either 0 or at its maximum.
    const Rgb expected[3] = {{255, 0, 0}, {255, 255, 255}, {255, 255, 255}};
    for (int x = 0; x < 3; ++x) {
        const Rgb got = rgbAt(page, x, 0);
        EXPECT_EQ(got.r, expected[x].r) << x;
        EXPECT_EQ(got.g, expected[x].g) << x;
        EXPECT_EQ(got.b, expected[x].b) << x;
    }
}

// JPEG pages decode to the same pixels as Leptonica's own reader gives.
TEST(RasterJpeg, PixelsMatchLeptonicasReader)
{
    fixtures::TempHome home;
    for (int depth : {8, 32}) {
        SCOPED_TRACE(depth);
        const std::string file = home.file("photo" + std::to_string(depth) + ".jpg");
        // Neither 173 nor 91 is a multiple of 8, so the right and bottom edges fall inside a JPEG
        // block and the padding there must be cut off properly.
        writePage(fixtures::textPage(173, 91, depth, 150, 150), file, Format::Jpeg, false);
        const Image ours = openPage(file);
        const Image theirs(pixRead(file.c_str()));
        ASSERT_TRUE(theirs);
        EXPECT_EQ(ours.depth(), depth == 8 ? 8 : 24);
        // Both sides decode the same file, so the loss from compression is the same and no
        // tolerance is needed.
        EXPECT_EQ(difference(ours, theirs).second, 0);
        EXPECT_EQ(ours.xres(), 150);
    }
}
