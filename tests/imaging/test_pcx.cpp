/*
 * Checks PCX pages and DCX files, which are tables of PCX pages, in both directions. Pages go
 * through writePage() or encodePcx() and come back through openDocument() or decodePcx(), then are
 * compared by pixels, colours, depth and resolution. Layouts the writer does not produce, and
 * damaged files, are assembled byte by byte from the small helpers at the top. The last tests
 * exchange files with ImageMagick and netpbm, and skip themselves where those tools are not
 * installed.
 */
#include <gtest/gtest.h>

#include <leptonica/allheaders.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/wait.h>

#include "fixtures.h"
#include "imaging/codecs/codecs.h"
#include "imaging/document.h"
#include "imaging/error.h"

using namespace imaging;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Takes the file as raw bytes; one that cannot be opened gives an empty result, not an error.
Bytes readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the file
// can be read as soon as this returns.
void writeFile(const std::string &path, const Bytes &b)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

// Low byte first, as PCX and DCX store numbers: 300 becomes 2C 01. It overwrites bytes in place,
// so the buffer must already reach at + 1.
void put16(Bytes &b, std::size_t at, unsigned v)
{
    b[at] = std::uint8_t(v & 0xFF);
    b[at + 1] = std::uint8_t(v >> 8);
}
// The same for four bytes: 0x3ADE68B1 becomes B1 68 DE 3A.
void put32(Bytes &b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

// A ZSoft header; the caller appends the pixel data.
Bytes pcxHeader(int bits, int planes, int w, int h, int bpl, int encoding = 1, int hdpi = 0, int vdpi = 0)
{
    // The 128 bytes start as zeros, which leaves the left and top edges at 0 and the palette
    // empty. PCX stores the last column and row, not the size, hence w - 1 and h - 1; that is how
    // a width of 65536 still fits 16 bits, as 65535.
    Bytes b(128, 0);
    b[0] = 0x0A;
    b[1] = 5;
    b[2] = std::uint8_t(encoding);
    b[3] = std::uint8_t(bits);
    put16(b, 8, unsigned(w - 1));
    put16(b, 10, unsigned(h - 1));
    put16(b, 12, unsigned(hdpi));
    put16(b, 14, unsigned(vdpi));
    b[65] = std::uint8_t(planes);
    put16(b, 66, unsigned(bpl));
    return b;
}

// RGB of one pixel, honouring any palette.
std::array<int, 3> rgbAt(const Image &img, int x, int y)
{
    // Both branches give a reference of its own, a new pix or a clone, so `full` can be destroyed
    // in the same way and the page passed in stays as it was. Converting to 32 bits lets pages of
    // different depths be compared by colour.
    PIX *full = img.hasColormap() ? pixRemoveColormap(img.get(), REMOVE_CMAP_TO_FULL_COLOR) : pixClone(img.get());
    PIX *c = pixConvertTo32(full);
    l_int32 r, g, b;
    pixGetRGBPixel(c, x, y, &r, &g, &b);
    pixDestroy(&c);
    pixDestroy(&full);
    return {r, g, b};
}

// For files that must hold a single page. The count is checked with EXPECT, so a wrong one is
// reported and page 0 is read all the same.
Image readOnly(const std::string &path)
{
    auto doc = openDocument(path);
    EXPECT_EQ(doc->pageCount(), 1);
    return doc->readPage(0);
}

// Catches Error alone; another exception escapes and fails the test. "(no error)" matches no
// expected message, so a call that wrongly succeeds shows up in the comparison.
std::string errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const Error &e) {
        return e.what();
    }
    return "(no error)";
}

// A page with a colour palette of 256 distinct colours.
Image palettePage(int w, int h)
{
    Image p = Image::create(w, h, 8);
    PIXCMAP *cm = pixcmapCreate(8);
    // Red equals the index, so no two entries are alike and a wrong index shows as a wrong colour.
    // At x = 10, y = 5 the index is 70 + 65 = 135, whose colour is (135, 120, 131).
    for (int i = 0; i < 256; ++i)
        pixcmapAddColor(cm, i, 255 - i, (i * 37) & 255);
    // The pix takes over the colour map, so it is not destroyed here.
    pixSetColormap(p.get(), cm);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixSetPixel(p.get(), x, y, l_uint32((x * 7 + y * 13) & 255));
    // Different values across and down, so that swapping the two would be noticed.
    p.setResolution(150, 75);
    return p;
}

} // namespace

// ------------------------------------------------------------------ PCX

struct RoundTrip {
    // Serves as the file name and as the suffix of the test's name, where GoogleTest accepts
    // letters, digits and underscores.
    const char *name;
    int depth; // of the source page; 0 = palette page
    int width;
    // Not used for the palette page, which sets its own 150 x 75.
    int xres, yres;
    // Differs from `depth` where the format stores something else: a 32-bit page comes back as 24,
    // and the palette page as 8.
    int readDepth; // what comes back
};

class PcxRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(PcxRoundTrip, PixelsAndResolutionSurvive)
{
    const RoundTrip &c = GetParam();
    fixtures::TempHome home;
    // All pages are 41 lines high, which is why the spot checks below use row 40 as the last one.
    const Image src =
        c.depth == 0 ? palettePage(c.width, 41) : fixtures::textPage(c.width, 41, c.depth, c.xres, c.yres);
    const std::string path = home.file(std::string(c.name) + ".pcx");
    writePage(src, path, Format::Pcx, false);

    auto doc = openDocument(path);
    EXPECT_EQ(doc->format(), Format::Pcx);
    ASSERT_EQ(doc->pageCount(), 1);
    const Image back = doc->readPage(0);
    std::string why;
    EXPECT_TRUE(fixtures::samePixels(src, back, &why)) << why;
    // Looks at the first and last pixel, the middle and one near the start, by colour. The last
    // pixel is where a mistake in line padding would show.
    for (auto [x, y] : {std::pair{0, 0}, {c.width - 1, 40}, {c.width / 2, 20}, {5, 3}})
        EXPECT_EQ(rgbAt(src, x, y), rgbAt(back, x, y)) << x << "," << y;
    EXPECT_EQ(back.depth(), c.readDepth);
    // Compared with the source page and not with the table, as the palette page does not take its
    // resolution from there.
    EXPECT_EQ(back.xres(), src.xres());
    EXPECT_EQ(back.yres(), src.yres());
}

// The widths cover both kinds of line end: 203 bilevel pixels need 26 bytes with 5 bits left over,
// while 64 pixels fill 8 bytes exactly.
INSTANTIATE_TEST_SUITE_P(Depths, PcxRoundTrip,
                         ::testing::Values(RoundTrip{"bilevel_fax", 1, 203, 204, 98, 1},
                                           RoundTrip{"bilevel_even", 1, 64, 300, 300, 1},
                                           RoundTrip{"grey", 8, 99, 200, 200, 8},
                                           RoundTrip{"palette", 0, 77, 150, 75, 8},
                                           RoundTrip{"rgb", 32, 101, 72, 72, 24}),
                         [](const auto &info) { return std::string(info.param.name); });

// Pages of 2 and 4 bits come back as 8-bit ones. They are compared by colour, since the stored
// values need not stay the same. Row 4 alone is checked: over 13 columns it meets all 4 colours at
// depth 2 and 13 of the 16 at depth 4.
TEST(Pcx, SmallDepthsArePromotedToEightBits)
{
    fixtures::TempHome home;
    for (int d : {2, 4}) {
        Image src = Image::create(13, 5, d);
        PIXCMAP *cm = pixcmapCreate(d);
        for (int i = 0; i < (1 << d); ++i)
            pixcmapAddColor(cm, i * 17, 200 - i * 9, 40 + i * 5);
        pixSetColormap(src.get(), cm);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 13; ++x)
                pixSetPixel(src.get(), x, y, l_uint32((x + y) % (1 << d)));
        const std::string path = home.file("small" + std::to_string(d) + ".pcx");
        writePage(src, path, Format::Pcx, false);
        const Image back = readOnly(path);
        EXPECT_EQ(back.depth(), 8);
        for (int x = 0; x < 13; ++x)
            EXPECT_EQ(rgbAt(back, x, 4), rgbAt(src, x, 4)) << "depth " << d << " x " << x;
    }
}

// 16 colours in four bit planes, written by hand: index = x + 4y for a
// 5 x 3 image, with runs that spill from one plane into the next and from
// one line into the next, as real writers do.
TEST(Pcx, FourPlaneSixteenColourFixture)
{
    // Five pixels fit one byte per plane; the second byte of each line is padding.
    const int w = 5, h = 3, bpl = 2;
    Bytes f = pcxHeader(1, 4, w, h, bpl, 1, 96, 96);
    for (int i = 0; i < 16; ++i) {
        // The header's palette starts at byte 16 with three bytes a colour, so 16 colours end at
        // byte 63, just before the plane count at 65.
        const std::size_t at = 16 + 3 * std::size_t(i);
        f[at] = std::uint8_t(i * 16);
        f[at + 1] = std::uint8_t(255 - i * 16);
        f[at + 2] = std::uint8_t((i * 85) & 255);
    }
    Bytes raw;
    for (int y = 0; y < h; ++y)
        for (int p = 0; p < 4; ++p) {
            std::uint8_t bitsRow = 0;
            for (int x = 0; x < w; ++x)
                if ((((x + 4 * y) & 15) >> p) & 1)
                    bitsRow |= std::uint8_t(0x80 >> x);
            raw.push_back(bitsRow);
            raw.push_back(0);
        }
    // Encode greedily across the whole stream, ignoring line boundaries.
    for (std::size_t i = 0; i < raw.size();) {
        std::size_t run = 1;
        while (i + run < raw.size() && run < 63 && raw[i + run] == raw[i])
            ++run;
        if (run > 1 || raw[i] >= 0xC0)
            f.push_back(std::uint8_t(0xC0 | run));
        f.push_back(raw[i]);
        i += run;
    }
    const Image img = codecs::decodePcx(f.data(), f.size(), "fixture");
    ASSERT_EQ(img.width(), w);
    ASSERT_EQ(img.height(), h);
    // The pixels use indexes 0 to 12, yet all 16 palette entries must be kept.
    EXPECT_TRUE(img.hasColormap());
    EXPECT_EQ(img.colorCount(), 16);
    EXPECT_EQ(img.xres(), 96);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int i = (x + 4 * y) & 15;
            const std::array<int, 3> want{i * 16, 255 - i * 16, (i * 85) & 255};
            EXPECT_EQ(rgbAt(img, x, y), want) << x << "," << y;
        }
}

// One bilevel line of 10 pixels: 1100110000, stored uncompressed.
struct BilevelCase {
    // Used as the suffix of the test's name.
    const char *name;
    // Red, green and blue for bit 0, then for bit 1.
    std::array<std::uint8_t, 6> palette; // header entries 0 and 1
    // Whether a set bit in the file must come out as a black pixel.
    bool bitOneIsBlack;
};

class PcxBilevelPalette : public ::testing::TestWithParam<BilevelCase> {};

TEST_P(PcxBilevelPalette, BlackIsWhereThePaletteSays)
{
    const BilevelCase &c = GetParam();
    // One plane of one bit, two bytes a line, encoding 0 for uncompressed data, and a resolution
    // of 1 in both directions.
    Bytes f = pcxHeader(1, 1, 10, 1, 2, 0, 1, 1);
    std::copy(c.palette.begin(), c.palette.end(), f.begin() + 16);
    // 0xCC is 11001100, so with the zero byte the first ten bits are 1100110000. It can stand as
    // it is because nothing is compressed; in run-length data it would be a count of 12.
    f.push_back(0xCC);
    f.push_back(0x00);
    const Image img = codecs::decodePcx(f.data(), f.size(), "line");
    ASSERT_EQ(img.depth(), 1);
    EXPECT_EQ(img.xres(), 0) << "a resolution of 1 means none was recorded";
    const int pattern[10] = {1, 1, 0, 0, 1, 1, 0, 0, 0, 0};
    for (int x = 0; x < 10; ++x) {
        // In a 1-bit pix a 1 is black. Where the palette makes bit 0 the black one, the pattern
        // has to arrive inverted: x = 2 holds 0 in the file and is expected as 1.
        l_uint32 v = 0;
        pixGetPixel(img.get(), x, 0, &v);
        EXPECT_EQ(int(v), c.bitOneIsBlack ? pattern[x] : 1 - pattern[x]) << "x " << x;
    }
}

// The first palette gives both bits the same colour and so cannot say which is black; it must be
// read like black_white, with bit 0 as black.
INSTANTIATE_TEST_SUITE_P(Palettes, PcxBilevelPalette,
                         ::testing::Values(BilevelCase{"empty", {0, 0, 0, 0, 0, 0}, false},
                                           BilevelCase{"black_white", {0, 0, 0, 255, 255, 255}, false},
                                           BilevelCase{"white_black", {255, 255, 255, 0, 0, 0}, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Pcx, MissingPaddingAtTheVeryEndIsTolerated)
{
    // Two lines of 10 pixels in 2-byte lines; the writer stopped after the
    // last pixel byte (the final padding byte is absent).
    Bytes f = pcxHeader(1, 1, 10, 2, 4, 0);
    for (std::uint8_t b : {0x00, 0x00, 0x00, 0x00, 0xFF, 0x7F, 0x00})
        f.push_back(b);
    const Image img = codecs::decodePcx(f.data(), f.size(), "short");
    const std::pair<int, int> black[] = {{0, 0}, {9, 0}, {8, 1}}, white[] = {{1, 1}, {9, 1}};
    l_uint32 v = 0;
    // The comma expression first lets the call fill `v` and then gives `v` as the value to
    // compare.
    for (auto [x, y] : black)
        EXPECT_EQ((pixGetPixel(img.get(), x, y, &v), v), 1u) << x << "," << y;
    for (auto [x, y] : white)
        EXPECT_EQ((pixGetPixel(img.get(), x, y, &v), v), 0u) << x << "," << y;
    // One byte fewer and a pixel would be missing.
    EXPECT_THROW(codecs::decodePcx(f.data(), f.size() - 2, "short"), Error);
}

TEST(Pcx, DamagedFilesGiveReadableErrors)
{
    fixtures::TempHome home;
    const Bytes good = codecs::encodePcx(fixtures::textPage(120, 90, 8));

    const std::string cut = home.file("cut.pcx");
    // A third of the file still contains the whole header, so opening succeeds and the error comes
    // from reading the page. The next case keeps 60 of the 128 header bytes and fails on opening.
    writeFile(cut, Bytes(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 3)));
    EXPECT_EQ(errorOf([&] { openDocument(cut)->readPage(0); }),
              "cannot read page 1 of " + cut + ": the PCX data ends before the image is complete");

    const std::string header = home.file("header.pcx");
    writeFile(header, Bytes(good.begin(), good.begin() + 60));
    EXPECT_EQ(errorOf([&] { openDocument(header); }),
              "cannot open " + header + ": the PCX data ends before the image is complete");

    const std::string notPcx = home.file("text.pcx");
    // These bytes match no format, yet the expected reason speaks of PCX, so the file's extension
    // decides which reader reports the error.
    writeFile(notPcx, Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    EXPECT_EQ(errorOf([&] { openDocument(notPcx); }), "cannot open " + notPcx + ": not a PCX file");

    // 16-bit coordinates: 65536 x 65536 is the most a PCX header can claim.
    const std::string huge = home.file("huge.pcx");
    // 65536 x 65536 is about 4295 million pixels, far above the limit of 600 million. The data is
    // a single run of one zero, so the size has to be refused from the header, before decoding
    // would complain that the data ends early.
    Bytes h = pcxHeader(8, 3, 65536, 65536, 65536 - 2);
    h.insert(h.end(), {0xC1, 0x00});
    writeFile(huge, h);
    EXPECT_EQ(errorOf([&] { openDocument(huge)->readPage(0); }),
              "cannot open " + huge
                  + ": the image claims 65536 x 65536 pixels, more than the limit of 600 million pixels");

    // A plane of 16 bits is not a layout the reader takes; the message gives both numbers so the
    // user knows what the file claims.
    const std::string deep = home.file("deep.pcx");
    writeFile(deep, pcxHeader(16, 1, 4, 4, 8));
    EXPECT_EQ(errorOf([&] { openDocument(deep); }),
              "cannot open " + deep + ": PCX images of 16 bits per pixel in 1 plane are not supported");
}

TEST(Pcx, HostileHeadersNeverReadOutOfBounds)
{
    // Every prefix of a valid image, and a header whose line length is too short.
    const Bytes good = codecs::encodePcx(fixtures::textPage(33, 20, 32));
    // Lengths 0, 7, 14 and so on, so the cuts fall inside the header as well as in the pixel data.
    for (std::size_t n = 0; n < good.size(); n += 7)
        EXPECT_THROW(codecs::decodePcx(good.data(), n, "prefix"), Error) << n;
    // 40 pixels of 8 bits need 40 bytes, and the header says 20. There is no pixel data either, so
    // the message shows that the line length is tested before the data is looked at.
    Bytes narrow = pcxHeader(8, 1, 40, 2, 20);
    EXPECT_NE(errorOf([&] { codecs::decodePcx(narrow.data(), narrow.size(), "narrow"); }).find("bytes per line"),
              std::string::npos);
}

// ------------------------------------------------------------------ DCX

TEST(Dcx, ThreePagesByAppendReadBackPageByPage)
{
    fixtures::TempHome home;
    const std::string path = home.file("fax.dcx");
    std::vector<Image> pages;
    pages.push_back(fixtures::textPage(170, 80, 1, 204, 196));
    pages.push_back(palettePage(60, 50));
    pages.push_back(fixtures::textPage(90, 70, 32, 100, 100));
    // The first page is written without appending, which makes the file; the others are added to
    // it. They differ in size, depth and resolution, so a mixed-up page cannot pass.
    for (std::size_t i = 0; i < pages.size(); ++i)
        writePage(pages[i], path, Format::Dcx, i > 0);

    auto doc = openDocument(path);
    EXPECT_EQ(doc->format(), Format::Dcx);
    ASSERT_EQ(doc->pageCount(), 3);
    // Read out of order, since each page must be reachable without reading those before it.
    for (int k : {2, 0, 1}) {
        const Image back = doc->readPage(k);
        std::string why;
        EXPECT_TRUE(fixtures::samePixels(pages[std::size_t(k)], back, &why)) << "page " << k << ": " << why;
        EXPECT_EQ(back.xres(), pages[std::size_t(k)].xres());
        EXPECT_EQ(back.yres(), pages[std::size_t(k)].yres());
    }
    EXPECT_EQ(doc->readPage(0).depth(), 1);
    // Pages are counted from 0 in calls and from 1 in messages, so index 3 is reported as page 4.
    EXPECT_EQ(errorOf([&] { doc->readPage(3); }), "page 4 does not exist: the file has 3 pages");
}

TEST(Dcx, AppendStopsAtTheTableLimit)
{
    fixtures::TempHome home;
    const std::string path = home.file("full.dcx");
    Image dot = Image::create(9, 4, 1);
    writePage(dot, path, Format::Dcx, false);
    // One page exists already and the loop adds 1021, which makes 1022. The page of different
    // content below is number 1023 and takes the last place.
    for (int i = 1; i < 1022; ++i)
        writePage(dot, path, Format::Dcx, true);
    Image last = fixtures::textPage(40, 30, 1);
    writePage(last, path, Format::Dcx, true);
    // Kept to show that the refused append leaves the file unchanged to the byte.
    const Bytes before = readFile(path);

    EXPECT_EQ(errorOf([&] { writePage(dot, path, Format::Dcx, true); }),
              "cannot append to " + path + ": a DCX file holds at most 1023 pages");
    EXPECT_EQ(readFile(path), before);

    auto doc = openDocument(path);
    ASSERT_EQ(doc->pageCount(), 1023);
    std::string why;
    EXPECT_TRUE(fixtures::samePixels(last, doc->readPage(1022), &why)) << why;
    EXPECT_TRUE(fixtures::samePixels(dot, doc->readPage(500), &why)) << why;
}

// DCX files made by other writers: compact tables, pages out of order.
TEST(Dcx, ForeignLayoutsAreReadAndAppended)
{
    fixtures::TempHome home;
    const Image a = fixtures::textPage(50, 30, 1), b = fixtures::textPage(40, 20, 8);
    const Bytes pa = codecs::encodePcx(a), pb = codecs::encodePcx(b);
    // Table of two entries and the terminator, page b stored first.
    Bytes f(16, 0);
    put32(f, 0, 0x3ADE68B1);
    // Page a comes first in the table but lies behind page b in the file. Page numbers follow the
    // table, so a must be read as page 0 whatever its position.
    put32(f, 4, std::uint32_t(16 + pb.size()));
    put32(f, 8, 16);
    f.insert(f.end(), pb.begin(), pb.end());
    f.insert(f.end(), pa.begin(), pa.end());
    const std::string path = home.file("foreign.dcx");
    writeFile(path, f);

    const Image c = fixtures::textPage(30, 30, 32);
    writePage(c, path, Format::Dcx, true); // the table has to grow over page b's start
    auto doc = openDocument(path);
    ASSERT_EQ(doc->pageCount(), 3);
    std::string why;
    // The order a, b, c must hold after the append, which had to move page data to make room for a
    // third offset.
    EXPECT_TRUE(fixtures::samePixels(a, doc->readPage(0), &why)) << why;
    EXPECT_TRUE(fixtures::samePixels(b, doc->readPage(1), &why)) << why;
    EXPECT_TRUE(fixtures::samePixels(c, doc->readPage(2), &why)) << why;
}

TEST(Dcx, DamagedFilesGiveReadableErrors)
{
    fixtures::TempHome home;
    const Bytes page = codecs::encodePcx(fixtures::textPage(20, 10, 1));
    // Builds a file from the signature, the given table values, `pad` zero bytes and one valid
    // page. The zero that ends the table is not added here, so a caller passes it as the last
    // value.
    auto dcx = [&](std::vector<std::uint32_t> table, std::size_t pad) {
        Bytes f(4 + 4 * table.size(), 0);
        put32(f, 0, 0x3ADE68B1);
        for (std::size_t i = 0; i < table.size(); ++i)
            put32(f, 4 + 4 * i, table[i]);
        f.resize(f.size() + pad, 0);
        f.insert(f.end(), page.begin(), page.end());
        return f;
    };
    // The length of a file whose table has three values, 4 + 12 bytes and the page; adding 100
    // gives an offset that is surely beyond its end.
    const std::size_t size = 4 + 12 + page.size();
    struct Case {
        const char *name;
        Bytes bytes;
        std::string reason;
    } cases[] = {
        {"past_end", dcx({16, std::uint32_t(size + 100), 0}, 0), "the DCX page table points past the end of the file"},
        {"in_table", dcx({8, 0}, 0), "the DCX page table is damaged (a page starts inside the table)"},
        {"no_pages", dcx({0}, 0), "the DCX file holds no pages"},
        {"no_end", Bytes{0xB1, 0x68, 0xDE, 0x3A, 0x10, 0x00, 0x00, 0x00}, "the file ends inside the DCX page table"},
        {"magic", Bytes{0x0A, 0x68, 0xDE, 0x3A, 0x10, 0x00}, "not a DCX file"},
    };
    for (const Case &c : cases) {
        const std::string path = home.file(std::string(c.name) + ".dcx");
        writeFile(path, c.bytes);
        // Calls the DCX reader directly, so the case with a wrong signature reaches it whatever
        // the format detection would choose.
        EXPECT_EQ(errorOf([&] { codecs::openDcx(path); }), "cannot open " + path + ": " + c.reason) << c.name;
    }

    // A page whose data was cut short fails alone; the others still read.
    Bytes cut = dcx({16, std::uint32_t(16 + page.size()), 0}, 0);
    cut.insert(cut.end(), page.begin(), page.begin() + 40);
    const std::string cutPath = home.file("cut.dcx");
    writeFile(cutPath, cut);
    auto doc = openDocument(cutPath);
    ASSERT_EQ(doc->pageCount(), 2);
    EXPECT_NO_THROW(doc->readPage(0));
    EXPECT_EQ(errorOf([&] { doc->readPage(1); }),
              "cannot read page 2 of " + cutPath + ": the PCX data ends before the image is complete");

    const std::string png = home.file("notdcx.dcx");
    // Appending to a file that is something else must be refused, not treated as a reason to start
    // a new DCX over it.
    writeFile(png, Bytes{'P', 'K', 3, 4, 0, 0, 0, 0});
    EXPECT_EQ(errorOf([&] { writePage(fixtures::textPage(20, 10, 1), png, Format::Dcx, true); }),
              "cannot append to " + png + ": not a DCX file");
}

// ------------------------------------------------------------------ other tools

namespace {

const char *kConvert = "/usr/bin/convert";
const char *kPcxToPpm = "/usr/bin/pcxtoppm";
const char *kPpmToPcx = "/usr/bin/ppmtopcx";

// True only if the command ended by itself with status 0; a shell that could not be started or a
// death by signal counts as failure. The tool's error output is dropped, so the test's own message
// is what remains.
bool run(const std::string &cmd)
{
    const int rc = std::system((cmd + " 2>/dev/null").c_str());
    return rc != -1 && WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
}

// Keeps blanks and shell characters in a path from being interpreted. The path itself must hold no
// single quote.
std::string quoted(const std::string &s)
{
    return "'" + s + "'";
}

// Reads a file without going through the codecs under test, so an error common to our reader and
// writer cannot hide. The pix is handed to Image and is not destroyed here.
Image readWithLeptonica(const std::string &path)
{
    PIX *p = pixRead(path.c_str());
    EXPECT_NE(p, nullptr) << path;
    return Image(p);
}

} // namespace

// ImageMagick writes colour and grey PCX files; its reader takes bit 1 of a
// bilevel file as black, unlike the ZSoft convention and netpbm, so bilevel
// files are checked against netpbm below.
TEST(PcxCrossCheck, ImageMagickFilesMatchTheSource)
{
    if (!std::filesystem::exists(kConvert))
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    fixtures::TempHome home;
    for (int depth : {1, 8, 32}) {
        const Image src = fixtures::textPage(67, 45, depth, 200, 100);
        const std::string tag = std::to_string(depth);
        const std::string png = home.file("src" + tag + ".png");
        // PNG is the neutral form in which both sides get the same page. Leptonica's pixWrite
        // returns 0 on success.
        ASSERT_EQ(pixWrite(png.c_str(), src.get(), IFF_PNG), 0);

        const std::string theirs = home.file("im" + tag + ".pcx");
        ASSERT_TRUE(run(std::string(kConvert) + " " + quoted(png) + " " + quoted(theirs))) << depth;
        std::string why;
        EXPECT_TRUE(fixtures::samePixels(src, readOnly(theirs), &why)) << "depth " << depth << ": " << why;

        // A bilevel page is compared in one direction only: their file read by us.
        if (depth == 1)
            continue;
        const std::string ours = home.file("ours" + tag + ".pcx");
        const std::string back = home.file("back" + tag + ".png");
        writePage(src, ours, Format::Pcx, false);
        ASSERT_TRUE(run(std::string(kConvert) + " " + quoted(ours) + " " + quoted(back))) << depth;
        EXPECT_TRUE(fixtures::samePixels(src, readWithLeptonica(back), &why)) << "depth " << depth << ": " << why;
    }
}

TEST(PcxCrossCheck, NetpbmAgreesBothWays)
{
    if (!std::filesystem::exists(kPcxToPpm) || !std::filesystem::exists(kPpmToPcx))
        GTEST_SKIP() << "netpbm is not installed";
    fixtures::TempHome home;
    // Our files, their reader.
    for (int depth : {1, 8, 32}) {
        // The tool writes its result to standard output, hence the redirection into a PPM file
        // that Leptonica then reads.
        const Image src = fixtures::textPage(61, 37, depth);
        const std::string tag = std::to_string(depth);
        const std::string ours = home.file("ours" + tag + ".pcx"), ppm = home.file("ours" + tag + ".ppm");
        writePage(src, ours, Format::Pcx, false);
        ASSERT_TRUE(run(std::string(kPcxToPpm) + " " + quoted(ours) + " > " + quoted(ppm))) << depth;
        std::string why;
        EXPECT_TRUE(fixtures::samePixels(src, readWithLeptonica(ppm), &why)) << "depth " << depth << ": " << why;
    }
    // Their bilevel and 16-colour planar files, our reader.
    Image bilevel = fixtures::textPage(45, 21, 1);
    Image colours = Image::create(29, 11, 32);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 29; ++x) {
            // Gives exactly 16 colours: two levels of red, two of green and four of blue. x / 2 +
            // y runs from 0 to 24, so all of them occur. At x = 9, y = 3 the value is 7 and the
            // colour (255, 240, 60).
            const int i = (x / 2 + y) % 16;
            pixSetRGBPixel(colours.get(), x, y, (i & 1) * 255, (i & 2) * 120, (i >> 2) * 60);
        }
    for (const Image *src : {&bilevel, &colours}) {
        const std::string ppm = home.file("src.ppm"), theirs = home.file("np.pcx");
        ASSERT_EQ(pixWrite(ppm.c_str(), src->get(), IFF_PNM), 0);
        ASSERT_TRUE(run(std::string(kPpmToPcx) + " " + quoted(ppm) + " > " + quoted(theirs)));
        const Bytes f = readFile(theirs);
        // The header must be complete before bytes 3 and 65 are read.
        ASSERT_GE(f.size(), 128u);
        // Bits times planes is the number of bits a pixel takes: 1 for the bilevel page and 4 for
        // 16 colours. If the tool chose another layout, the test would no longer cover the
        // reader's path for such files, so this is checked before the pixels.
        EXPECT_EQ(int(f[3]) * int(f[65]), src == &bilevel ? 1 : 4) << "bits x planes netpbm chose";
        const Image back = readOnly(theirs);
        std::string why;
        EXPECT_TRUE(fixtures::samePixels(*src, back, &why)) << why;
        if (src == &colours) {
            for (auto [x, y] : {std::pair{0, 0}, {9, 3}, {28, 10}})
                EXPECT_EQ(rgbAt(*src, x, y), rgbAt(back, x, y)) << x << "," << y;
        }
    }
}
