// TIFF codec: pages, pixels and resolution from files made with libtiff
// itself, with tiffcp and with Ghostscript; writing, appending, and damaged
// or hostile files.
#include <gtest/gtest.h>

#include <leptonica/allheaders.h>
#include <tiffio.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "imaging/codecs/codecs.h"
#include "imaging/document.h"
#include "imaging/error.h"
#include "imaging/pageops.h"

using imaging::Error;
using imaging::Format;
using imaging::Image;

namespace {

// Makes TIFF files with libtiff calls, by assembling bytes, with tiffcp and Ghostscript commands,
// and with imaging::writePage, then opens them and compares pages with what the fixtures put in.
// The pixel formulas value(), blackAt() and faxBlackAt() feed both the fixture writers and the
// expectations, so a change to a pattern moves the two together. TiffTest gives a test its own
// scratch directory, and its subclasses add parameters for layouts, resolutions, tiffcp options
// and fax codings. Helpers that assert return early from themselves alone, so the calling test
// goes on after them.
void writeBytes(const std::string &path, const std::string &bytes)
{
    // The temporary stream is flushed and closed when this statement ends, so a reader opened on
    // the next line finds all the bytes. An existing file is emptied first, which lets a test
    // write one path again and again.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Page `index` read from a copy of the file held in memory.
Image readFromMemory(const std::string &path, int index = 0)
{
    // The bytes are copied into a vector because openTiff takes the whole file as unsigned bytes.
    // The document is a temporary that dies with the return statement, so the page has to stand on
    // its own afterwards.
    const std::string bytes = fixtures::readBytes(path);
    return imaging::codecs::openTiff(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), "in memory")
        ->readPage(index);
}

// Asks the shell whether it can find the program: the result is true when `command -v` exits with
// 0. Tests that depend on an outside tool call this first and skip themselves when it is absent.
bool haveTool(const char *name)
{
    return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// The string goes through a shell, so options such as "-c g4 -B" split into separate words and a
// path in it must hold no spaces. The tool's own output is thrown away; a failure shows the
// command instead. It returns void because ASSERT_EQ needs that.
void run(const std::string &cmd)
{
    ASSERT_EQ(std::system((cmd + " >/dev/null 2>&1").c_str()), 0) << cmd;
}

// An Error thrown by opening or reading is not caught here, so in a test that expects a good page
// it ends the test as a failure. The document is gone by the time the caller has the page.
Image readOnly(const std::string &path, int page = 0)
{
    return imaging::openDocument(path)->readPage(page);
}

// Message of the Error that opening or reading page 1 gives; fails the test
// when the file is accepted.
std::string failureOf(const std::string &path)
{
    try {
        auto doc = imaging::openDocument(path);
        // Reads through to the last page, because some damage shows up when a page is decoded and
        // not when the file is opened. A page that comes back merely marked as damaged throws
        // nothing and so counts as accepted.
        for (int i = 0; i < doc->pageCount(); ++i)
            doc->readPage(i);
    } catch (const Error &e) {
        return e.what();
    }
    // ADD_FAILURE does not leave the function. The empty string then goes back to the caller,
    // whose own comparison runs on it.
    ADD_FAILURE() << path << " was read without an error";
    return {};
}

// ------------------------------------------------------------ libtiff fixtures

// How a fixture page is stored. Sample values come from value().
struct Layout {
    const char *name;
    // The defaults describe a plain bilevel page: one bit, one sample, 0 for white, uncompressed
    // strips. A test case overrides just the fields it is about.
    int bps = 1;
    int spp = 1;
    int photometric = PHOTOMETRIC_MINISWHITE;
    int compression = COMPRESSION_NONE;
    const char *mode = "w"; // "wb": big-endian
    int planar = PLANARCONFIG_CONTIG;
    int fillOrder = FILLORDER_MSB2LSB;
    bool tiled = false;
    // 0 leaves the predictor tag out of the file.
    int predictor = 0;
    // -1 leaves the tag out; 0 could not serve for that, since it is the value of
    // EXTRASAMPLE_UNSPECIFIED.
    int extra = -1; // kind of the extra sample, if any
    // Has an effect with COMPRESSION_CCITTFAX3 alone; writeFixture ignores it for the other
    // codings.
    int g3options = 0;
    // 37 is no multiple of 8 or 16, so rows end in padding and tiles overhang the page. One-bit
    // rows take 5 bytes with 3 spare bits, and three tiles of 16 cover 48 columns, of which the
    // last tile has 5 real ones.
    int width = 37;
};

// With strips of 5 rows, 23 rows make four full strips and one of 3. With tiles of 16 rows, the
// lower tiles hold 7 real rows. Both give the reader a short last piece to deal with.
constexpr int kH = 23;

// Blocks 3 wide and 2 high form diagonal stripes, and the line x == y is black on top of them. The
// unequal block sides make a swap of x and y visible: (0, 6) gives 0 + 3 and is black, while (6,
// 0) gives 2 + 0 and is white.
bool blackAt(int x, int y)
{
    return (x / 3 + y / 2) % 3 == 0 || x == y;
}

// Sample c of pixel (x, y), within 0 .. 2^bps - 1.
unsigned value(const Layout &l, int x, int y, int c)
{
    // Picks the stored bit so that the same pixels look black under either photometric kind: a
    // black pixel is stored as 1 when the minimum is white and as 0 when the minimum is black. The
    // second sample of a one-bit page falls through to the general formula.
    if (l.bps == 1 && c == 0)
        return blackAt(x, y) == (l.photometric == PHOTOMETRIC_MINISWHITE) ? 1 : 0;
    const unsigned max = l.bps == 16 ? 65535u : (1u << l.bps) - 1;
    // At (1, 1), sample 0, the sum is 29 + 53 + 1 = 83. An 8-bit page stores 83, a 4-bit page 83 %
    // 16 = 3, and a 16-bit page 83 * 977 modulo 65536 = 15555. Without the factor, 16-bit samples
    // would stay below 2400 and their high byte, the one the reader keeps, would hardly vary.
    const unsigned v = unsigned(x * 29 + y * 53 + c * 71 + (x * y) % 13);
    return l.bps == 16 ? (v * 977u) & max : v % (max + 1);
}

// Colour map entry i of palette fixtures (16-bit values).
std::uint16_t mapValue(int i, int c)
{
    // Multiplying an 8-bit value by 257 repeats its byte: entry 1 of the first colour is 37,
    // stored as 9509, or 0x2525. The 16-bit entry therefore reduces to 8 bits without loss, and
    // the pixel test can compare it exactly.
    return std::uint16_t(((i * 37 + c * 90) % 256) * 257);
}

// Writes a single page of l.width by kH samples taken from value(). The `tags` callback runs after
// the built-in tags and before any image data, so it can add tags or replace those already set.
void writeFixture(const std::string &path, const Layout &l, const std::function<void(TIFF *)> &tags = {})
{
    TIFF *tif = TIFFOpen(path.c_str(), l.mode);
    ASSERT_TRUE(tif);
    const int w = l.width;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kH);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, l.bps);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, l.spp);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, l.photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, l.compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, l.planar);
    // libtiff turns the bits round as it stores them when the order is LSB first, so the buffers
    // below are packed MSB first for both values.
    TIFFSetField(tif, TIFFTAG_FILLORDER, l.fillOrder);
    // The Group 3 options and the predictor belong to the codec, and libtiff knows these tags once
    // the compression has been set. Moving them above TIFFTAG_COMPRESSION would make the calls
    // fail.
    if (l.compression == COMPRESSION_CCITTFAX3)
        TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, l.g3options);
    if (l.predictor)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, l.predictor);
    if (l.extra >= 0) {
        std::uint16_t kind = std::uint16_t(l.extra);
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    if (l.photometric == PHOTOMETRIC_PALETTE) {
        // libtiff reads 2^bps entries from each of the three arrays, 16 for a 4-bit page and 256
        // for an 8-bit one, so the bit depth has to be set before the colour map. It copies them,
        // and the vectors may end with this block.
        const int n = 1 << l.bps;
        std::vector<std::uint16_t> r(n), g(n), b(n);
        for (int i = 0; i < n; ++i)
            r[i] = mapValue(i, 0), g[i] = mapValue(i, 1), b[i] = mapValue(i, 2);
        TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
    if (l.photometric == PHOTOMETRIC_SEPARATED)
        TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
    if (tags)
        tags(tif);

    // Whole planes, packed MSB first; 16-bit samples in host order.
    const bool separate = l.planar == PLANARCONFIG_SEPARATE;
    // A separate layout has one buffer for each sample, a contiguous one a single buffer with the
    // samples interleaved. Three 8-bit colours at width 37 give three planes of 37-byte rows, or
    // one plane of 111-byte rows.
    const int planes = separate ? l.spp : 1;
    const int perPlane = separate ? 1 : l.spp;
    // Rounds up to whole bytes, since a TIFF row starts on a byte boundary: 37 one-bit samples
    // need 5 bytes.
    const std::size_t rowBytes = (std::size_t(w) * perPlane * l.bps + 7) / 8;
    std::vector<std::vector<std::uint8_t>> data(planes, std::vector<std::uint8_t>(rowBytes * kH, 0));
    for (int p = 0; p < planes; ++p)
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < w; ++x)
                for (int s = 0; s < perPlane; ++s) {
                    const unsigned v = value(l, x, y, separate ? p : s);
                    // Counts bits from the start of the row. For a 2-bit sample at x = 5 in a
                    // one-sample page this is 10: byte 1, two bits in, and the shift further down
                    // is 8 - 2 - 2 = 4. The samples are OR-ed in, which relies on the buffers
                    // starting as zeros.
                    const std::size_t bit = std::size_t(x * perPlane + s) * l.bps;
                    std::uint8_t *row = data[p].data() + y * rowBytes;
                    if (l.bps == 16) {
                        // Copied in the machine's own byte order; libtiff swaps the bytes itself
                        // when the file is opened with the other order, as the "wb" layouts may
                        // ask.
                        const std::uint16_t v16 = std::uint16_t(v);
                        std::memcpy(row + bit / 8, &v16, 2);
                    } else {
                        row[bit / 8] |= std::uint8_t(v << (8 - l.bps - bit % 8));
                    }
                }
    if (l.tiled) {
        // TIFF wants tile sides in multiples of 16. With 16 columns, a tile row fills whole bytes
        // at any depth used here, 2 bytes for one-bit samples, so the rows can be moved with
        // memcpy and no shifting.
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
        const std::size_t tileRow = std::size_t(16) * perPlane * l.bps / 8;
        std::vector<std::uint8_t> tile(std::size_t(TIFFTileSize(tif)));
        for (int p = 0; p < planes; ++p)
            for (int ty = 0; ty < kH; ty += 16)
                for (int tx = 0; tx < w; tx += 16) {
                    // Cleared for each tile, because a tile at the right or lower edge is filled
                    // in part and would otherwise keep samples of the tile before it.
                    std::fill(tile.begin(), tile.end(), 0);
                    // Byte offset of the tile's left edge within a page row. For one-bit pages the
                    // third tile starts at column 32, byte 4; a row has 5 bytes, so the copy takes
                    // 1 byte and not the tile's 2, which keeps it from reading into the next row.
                    const std::size_t at = std::size_t(tx) * perPlane * l.bps / 8;
                    for (int r = 0; r < 16 && ty + r < kH; ++r)
                        std::memcpy(tile.data() + r * tileRow, data[p].data() + (ty + r) * rowBytes + at,
                                    std::min(tileRow, rowBytes - at));
                    ASSERT_GE(TIFFWriteTile(tif, tile.data(), tx, ty, 0, std::uint16_t(p)), 0);
                }
    } else {
        // Strips shorter than the page make the reader put several pieces together. Each plane is
        // written from top to bottom, since a compressed strip is coded from its first row on.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 5);
        for (int p = 0; p < planes; ++p)
            for (int y = 0; y < kH; ++y)
                ASSERT_GE(TIFFWriteScanline(tif, data[p].data() + y * rowBytes, y, std::uint16_t(p)), 0);
    }
    ASSERT_TRUE(TIFFWriteDirectory(tif));
    TIFFClose(tif);
}

// The Leptonica pixel value the reader should produce for (x, y).
l_uint32 expectedPixel(const Layout &l, int x, int y)
{
    // Grey with a second sample is shown as 8-bit grey, whatever its depth.
    const bool grey8 = l.spp == 2;
    // Leptonica stores black as 1 in one-bit images, so the expectation is the same for both
    // photometric kinds although the stored bits are opposite.
    if (l.bps == 1 && l.photometric != PHOTOMETRIC_PALETTE && !grey8)
        return blackAt(x, y) ? 1 : 0;
    // Brings a sample to the depth the page is shown at. 16-bit values keep their high byte;
    // samples of a grey page with a second sample are stretched to 8 bits, so a 2-bit 2 becomes 2
    // * 255 / 3 = 170; other samples stay at their own depth.
    auto s8 = [&](int c) {
        const unsigned v = value(l, x, y, c);
        if (l.bps == 16)
            return v >> 8;
        return grey8 && l.bps < 8 ? v * 255 / ((1u << l.bps) - 1) : v;
    };
    if (grey8 && l.extra == EXTRASAMPLE_UNASSALPHA) { // grey over white
        const unsigned a = s8(1);
        // The inversion comes before the blending, so that transparency leads to white paper for
        // both kinds of grey. Adding 127 rounds the division: grey 100 at alpha 128 gives (12800 +
        // 32385 + 127) / 255 = 177, and alpha 0 gives 255.
        const unsigned v = l.photometric == PHOTOMETRIC_MINISWHITE ? 255 - s8(0) : s8(0);
        return (v * a + 255 * (255 - a) + 127) / 255;
    }
    switch (l.photometric) {
    case PHOTOMETRIC_MINISBLACK: return s8(0);
    // Turns the value round within the range the page is shown in: 255 for 8-bit pages, for 16-bit
    // ones already cut to their high byte, and for grey stretched to 8 bits because of its second
    // sample.
    case PHOTOMETRIC_MINISWHITE: return (grey8 ? 255u : (1u << std::min(l.bps, 8)) - 1) - s8(0);
    // The pixel is the index itself; the colours behind the indexes are checked separately against
    // mapValue().
    case PHOTOMETRIC_PALETTE: return value(l, x, y, 0);
    case PHOTOMETRIC_SEPARATED: { // ink removes light: (255 - K) * (255 - C) / 255 ...
        // The division drops its remainder, so the reader has to do the same for an exact match.
        // With K = 55 and C = 100, k is 200 and red is 200 * 155 / 255 = 121. Red goes into the
        // top byte of the word and the lowest byte stays 0.
        const unsigned k = 255 - s8(3);
        auto ink = [&](int c) { return k * (255 - s8(c)) / 255; };
        return (ink(0) << 24) | (ink(1) << 16) | (ink(2) << 8);
    }
    default: {
        // Unassociated alpha over white paper.
        const unsigned a = l.spp == 4 ? s8(3) : 255;
        // With no alpha sample, a is 255 and the formula returns c unchanged, since (c * 255 +
        // 127) / 255 is c. One expression thus serves RGB pages with and without alpha.
        auto on = [a](unsigned c) { return (c * a + 255 * (255 - a) + 127) / 255; };
        return (on(s8(0)) << 24) | (on(s8(1)) << 16) | (on(s8(2)) << 8);
    }
    }
}

// ------------------------------------------------------------ hand-made files

// A little-endian bilevel TIFF assembled byte by byte, for damage that no
// well-behaved writer produces.
struct RawPage {
    // Written into the directory as they are and never checked against the data, so a test can
    // declare a huge page over eight bytes.
    std::uint32_t width = 16, height = 4;
    std::uint32_t stripOffset = 0; // 0: where the page's data is
    std::uint32_t stripBytes = 0; // 0: the size of the page's data
    // Eight bytes are exactly four rows of 16 one-bit pixels. 0x0f makes the first four pixels of
    // each byte white and the other four black.
    std::string data = std::string(8, '\x0f');
};

// Lays out the header, then the data of all the pages, then their directories in a row.
// `lastPointsTo` is the index of the page that the last directory names as its successor, which
// makes a loop; -1 ends the list in the normal way.
std::string rawTiff(const std::vector<RawPage> &pages, int lastPointsTo = -1)
{
    auto put16 = [](std::string &s, unsigned v) { s += char(v & 255), s += char(v >> 8); };
    auto put32 = [&](std::string &s, std::uint32_t v) { put16(s, v & 0xffff), put16(s, v >> 16); };
    std::string out = "II";
    put16(out, 42);
    put32(out, 0); // first IFD, patched below
    std::vector<std::uint32_t> dataAt;
    for (const RawPage &p : pages) {
        dataAt.push_back(std::uint32_t(out.size()));
        out += p.data;
        // A TIFF directory must start on an even offset, so data of odd length gets one byte of
        // padding.
        if (out.size() % 2)
            out += '\0';
    }
    // A two-byte entry count, nine entries of 12 bytes and a four-byte link: 114 bytes. The 9 has
    // to agree with the count written below and with the number of entry() calls, or the links
    // between directories miss their targets.
    const std::uint32_t ifdSize = 2 + 9 * 12 + 4;
    const std::uint32_t firstIfd = std::uint32_t(out.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const RawPage &p = pages[i];
        put16(out, 9);
        auto entry = [&](unsigned tag, unsigned type, std::uint32_t v) {
            put16(out, tag), put16(out, type), put32(out, 1);
            // A 16-bit value sits in the first two bytes of the four-byte value field in a
            // little-endian file, and zeros fill the rest.
            if (type == 3)
                put16(out, v), put16(out, 0);
            else
                put32(out, v);
        };
        // Entries go in rising order of tag number, as TIFF requires; a new tag belongs at its
        // place in that order.
        entry(256, 4, p.width);
        entry(257, 4, p.height);
        entry(258, 3, 1);
        entry(259, 3, 1);
        entry(262, 3, 0);
        entry(273, 4, p.stripOffset ? p.stripOffset : dataAt[i]);
        entry(277, 3, 1);
        entry(278, 4, p.height);
        entry(279, 4, p.stripBytes ? p.stripBytes : std::uint32_t(p.data.size()));
        const bool last = i + 1 == pages.size();
        // The directories have equal size, so the next one is found by multiplication. Two default
        // pages put the first directory at 8 + 16 = 24 and the second at 138; page 0 links to 138,
        // and the last page to 0 unless `lastPointsTo` says otherwise.
        std::uint32_t next = last ? 0 : firstIfd + ifdSize * std::uint32_t(i + 1);
        if (last && lastPointsTo >= 0)
            next = firstIfd + ifdSize * std::uint32_t(lastPointsTo);
        put32(out, next);
    }
    // Offset 4 of the header holds the position of the first directory, lowest byte first. It is
    // known only after the page data has been laid down.
    for (int b = 0; b < 4; ++b)
        out[4 + b] = char((firstIfd >> (8 * b)) & 255);
    return out;
}

class TiffTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so files made under this directory are
    // not shared between tests or parameters.
    fixtures::TempHome home;
    std::string file(const std::string &name) const { return home.file(name); }
};

// ------------------------------------------------------------ reading

class TiffPixels : public TiffTest, public ::testing::WithParamInterface<Layout> {};

TEST_P(TiffPixels, DecodesEveryPixelAtThePagesOwnDepth)
{
    const Layout &l = GetParam();
    const std::string path = file("p.tif");
    writeFixture(path, l);
    auto doc = imaging::openDocument(path);
    ASSERT_EQ(doc->format(), Format::Tiff);
    ASSERT_EQ(doc->pageCount(), 1);
    const Image page = doc->readPage(0);
    ASSERT_EQ(page.width(), l.width);
    ASSERT_EQ(page.height(), kH);
    const bool colour = l.spp >= 3;
    // Alpha is shown over white: colour pages come out as RGB, grey as 8-bit grey.
    const int wantDepth = colour ? 24 : l.spp == 2 ? 8 : std::min(l.bps, 8);
    EXPECT_EQ(page.depth(), wantDepth);
    EXPECT_EQ(page.hasColormap(), l.photometric == PHOTOMETRIC_PALETTE);
    PIX *pix = page.get();
    if (PIXCMAP *cm = pixGetColormap(pix)) {
        // The reader has to keep the full map of 2^bps entries, including those that no pixel
        // uses, so that the indexes keep their meaning.
        ASSERT_EQ(pixcmapGetCount(cm), 1 << l.bps);
        for (int i = 0; i < pixcmapGetCount(cm); ++i) {
            l_int32 r, g, b;
            pixcmapGetColor(cm, i, &r, &g, &b);
            EXPECT_EQ(r * 257, mapValue(i, 0));
            EXPECT_EQ(g * 257, mapValue(i, 1));
            EXPECT_EQ(b * 257, mapValue(i, 2));
        }
    }
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < l.width; ++x) {
            l_uint32 v = 0;
            pixGetPixel(pix, x, y, &v);
            // The && stops before the counter unless the pixel differs, so `wrong` counts the bad
            // pixels while just the first three are printed. A layout read wrongly would otherwise
            // give hundreds of messages.
            if (v != expectedPixel(l, x, y) && wrong++ < 3)
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << v << ", expected "
                              << expectedPixel(l, x, y);
        }
    EXPECT_EQ(wrong, 0);
    // The same file held in memory gives the same page.
    const Image fromMemory = readFromMemory(path);
    // Starts at 0, so a comparison that cannot be carried out counts as a difference too.
    l_int32 same = 0;
    ASSERT_TRUE(fromMemory);
    pixEqual(pix, fromMemory.get(), &same);
    EXPECT_TRUE(same) << "read from memory, the page differs";
}

constexpr int W = PHOTOMETRIC_MINISWHITE, B = PHOTOMETRIC_MINISBLACK, P = PHOTOMETRIC_PALETTE, RGB = PHOTOMETRIC_RGB;

// Designated initializers must name the fields in the order Layout declares them; those left out
// keep their defaults. The name becomes part of the test's name, so it has to be unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Layouts, TiffPixels,
    ::testing::Values(
        Layout{.name = "bilevel_none"}, Layout{.name = "bilevel_packbits", .compression = COMPRESSION_PACKBITS},
        Layout{.name = "bilevel_lzw", .compression = COMPRESSION_LZW},
        Layout{.name = "bilevel_rle", .compression = COMPRESSION_CCITTRLE},
        Layout{.name = "bilevel_g3_1d", .compression = COMPRESSION_CCITTFAX3},
        Layout{.name = "bilevel_g3_2d", .compression = COMPRESSION_CCITTFAX3, .g3options = GROUP3OPT_2DENCODING},
        Layout{.name = "bilevel_g4", .compression = COMPRESSION_CCITTFAX4},
        Layout{.name = "bilevel_g4_minisblack", .photometric = B, .compression = COMPRESSION_CCITTFAX4},
        Layout{.name = "bilevel_none_minisblack", .photometric = B},
        Layout{.name = "bilevel_g4_lsb2msb", .compression = COMPRESSION_CCITTFAX4, .fillOrder = FILLORDER_LSB2MSB},
        Layout{.name = "bilevel_none_lsb2msb", .fillOrder = FILLORDER_LSB2MSB},
        Layout{.name = "bilevel_g4_bigendian", .compression = COMPRESSION_CCITTFAX4, .mode = "wb"},
        Layout{.name = "bilevel_g4_tiled", .compression = COMPRESSION_CCITTFAX4, .tiled = true},
        Layout{.name = "bilevel_g4_width64", .compression = COMPRESSION_CCITTFAX4, .width = 64},
        Layout{.name = "grey2", .bps = 2, .photometric = B},
        Layout{.name = "grey4_packbits", .bps = 4, .photometric = B, .compression = COMPRESSION_PACKBITS},
        Layout{.name = "grey8_lzw_predictor",
               .bps = 8,
               .photometric = B,
               .compression = COMPRESSION_LZW,
               .predictor = PREDICTOR_HORIZONTAL},
        Layout{
            .name = "grey8_deflate_miniswhite", .bps = 8, .photometric = W, .compression = COMPRESSION_ADOBE_DEFLATE},
        Layout{.name = "grey8_tiled", .bps = 8, .photometric = B, .compression = COMPRESSION_LZW, .tiled = true},
        Layout{.name = "grey16_bigendian", .bps = 16, .photometric = B, .compression = COMPRESSION_LZW, .mode = "wb"},
        Layout{.name = "grey8_alpha", .bps = 8, .spp = 2, .photometric = B, .extra = EXTRASAMPLE_UNASSALPHA},
        Layout{.name = "grey8_alpha_separate",
               .bps = 8,
               .spp = 2,
               .photometric = B,
               .planar = PLANARCONFIG_SEPARATE,
               .extra = EXTRASAMPLE_UNASSALPHA},
        Layout{.name = "grey1_alpha", .bps = 1, .spp = 2, .photometric = B, .extra = EXTRASAMPLE_UNASSALPHA},
        Layout{.name = "grey2_alpha_separate",
               .bps = 2,
               .spp = 2,
               .photometric = B,
               .planar = PLANARCONFIG_SEPARATE,
               .extra = EXTRASAMPLE_UNASSALPHA},
        Layout{.name = "grey4_alpha_miniswhite_lzw",
               .bps = 4,
               .spp = 2,
               .photometric = W,
               .compression = COMPRESSION_LZW,
               .extra = EXTRASAMPLE_UNASSALPHA},
        Layout{.name = "grey2_extra_sample_miniswhite",
               .bps = 2,
               .spp = 2,
               .photometric = W,
               .extra = EXTRASAMPLE_UNSPECIFIED},
        Layout{.name = "grey4_alpha_tiled",
               .bps = 4,
               .spp = 2,
               .photometric = B,
               .tiled = true,
               .extra = EXTRASAMPLE_UNASSALPHA},
        Layout{.name = "grey16_alpha_separate_tiled_miniswhite",
               .bps = 16,
               .spp = 2,
               .photometric = W,
               .compression = COMPRESSION_LZW,
               .planar = PLANARCONFIG_SEPARATE,
               .tiled = true,
               .extra = EXTRASAMPLE_UNASSALPHA},
        Layout{.name = "palette4", .bps = 4, .photometric = P, .compression = COMPRESSION_LZW},
        Layout{.name = "palette8", .bps = 8, .photometric = P},
        Layout{.name = "rgb_lzw",
               .bps = 8,
               .spp = 3,
               .photometric = RGB,
               .compression = COMPRESSION_LZW,
               .predictor = PREDICTOR_HORIZONTAL},
        Layout{.name = "rgb_separate", .bps = 8, .spp = 3, .photometric = RGB, .planar = PLANARCONFIG_SEPARATE},
        Layout{.name = "rgb_tiled",
               .bps = 8,
               .spp = 3,
               .photometric = RGB,
               .compression = COMPRESSION_PACKBITS,
               .tiled = true},
        Layout{.name = "rgb_separate_tiled",
               .bps = 8,
               .spp = 3,
               .photometric = RGB,
               .planar = PLANARCONFIG_SEPARATE,
               .tiled = true},
        Layout{.name = "rgba",
               .bps = 8,
               .spp = 4,
               .photometric = RGB,
               .compression = COMPRESSION_LZW,
               .extra = EXTRASAMPLE_UNASSALPHA},
        Layout{.name = "rgb16_bigendian", .bps = 16, .spp = 3, .photometric = RGB, .mode = "wb"},
        Layout{
            .name = "cmyk", .bps = 8, .spp = 4, .photometric = PHOTOMETRIC_SEPARATED, .compression = COMPRESSION_LZW}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TiffTest, CmykValuesIncludeBlackInk)
{
    // Full K gives black whatever CMY say; magenta and yellow make red.
    const std::string path = file("k.tif");
    TIFF *tif = TIFFOpen(path.c_str(), "w");
    ASSERT_TRUE(tif);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 2);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // With K = 255 the factor 255 - K is 0 and wipes out the other inks. In the second pixel K and
    // cyan are 0, which leaves red at 255, while full magenta and yellow bring green and blue to
    // 0.
    std::uint8_t row[8] = {10, 20, 30, 255, 0, 255, 255, 0}; // black; red
    TIFFWriteScanline(tif, row, 0, 0);
    // Closing writes the directory that is still pending, so this single page needs no
    // TIFFWriteDirectory call.
    TIFFClose(tif);
    const Image page = readOnly(path);
    l_int32 r, g, b;
    pixGetRGBPixel(page.get(), 0, 0, &r, &g, &b);
    // The components are not negative, so a sum of 0 means that all three are 0.
    EXPECT_EQ(r + g + b, 0);
    pixGetRGBPixel(page.get(), 1, 0, &r, &g, &b);
    EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({255, 0, 0}));
}

struct ResolutionCase {
    const char *name;
    float x, y;
    // RESUNIT_NONE is 1, which leaves 0 free to mean that the tags are not written.
    int unit; // 0: no resolution tags at all
    int wantX, wantY;
    // Horizontal over vertical resolution when the file gives numbers without a unit. It is 0 for
    // a page whose resolution has a unit and for one that records none.
    double wantUnitless = 0; // Image::unitlessRatio
};

class TiffResolution : public TiffTest, public ::testing::WithParamInterface<ResolutionCase> {};

TEST_P(TiffResolution, IsReportedInDotsPerInchOrAsTheShapeOfUnitlessPixels)
{
    const ResolutionCase &c = GetParam();
    const std::string path = file("r.tif");
    // A fax page serves as carrier; the callback adds the resolution before the image data is
    // written. All three tags go in together or not at all.
    writeFixture(path, Layout{.name = "fax", .compression = COMPRESSION_CCITTFAX3}, [&](TIFF *tif) {
        if (c.unit) {
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, c.x);
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, c.y);
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, c.unit);
        }
    });
    const Image page = readOnly(path);
    EXPECT_EQ(page.xres(), c.wantX);
    EXPECT_EQ(page.yres(), c.wantY);
    EXPECT_NEAR(page.unitlessRatio(), c.wantUnitless, 1e-6);
    // Written again, the page keeps what its file said.
    const std::string again = file("again.tif");
    // The second round checks the writer: a ratio without a unit must come back as such and not
    // turn into dots per inch. The last argument, false, asks for a new file and not for an
    // appended page.
    imaging::writePage(page, again, imaging::Format::Tiff, false);
    const Image back = readOnly(again);
    EXPECT_EQ(back.xres(), c.wantX);
    EXPECT_EQ(back.yres(), c.wantY);
    EXPECT_NEAR(back.unitlessRatio(), c.wantUnitless, 1e-6);
    // A quarter turn turns the pixels' shape with them.
    const Image turned = imaging::rotate(page, 90);
    // A quarter turn swaps the two axes, so 204 / 98, about 2.08, becomes 98 / 204, about 0.48.
    // The test for 0 keeps pages without a ratio out of the division.
    EXPECT_NEAR(turned.unitlessRatio(), c.wantUnitless > 0 ? 1 / c.wantUnitless : 0, 1e-6);
}

// The centimetre case shows the conversion with rounding: 80 * 2.54 = 203.2 becomes 203 and 38.5 *
// 2.54 = 97.79 becomes 98. Equal numbers without a unit still report a ratio of 1, which tells
// that file from one with no resolution at all.
INSTANTIATE_TEST_SUITE_P(Units, TiffResolution,
                         ::testing::Values(ResolutionCase{"fax_inch", 204, 98, RESUNIT_INCH, 204, 98},
                                           ResolutionCase{"fine_fax_inch", 204, 196, RESUNIT_INCH, 204, 196},
                                           ResolutionCase{"centimetre", 80, 38.5f, RESUNIT_CENTIMETER, 203, 98},
                                           ResolutionCase{"no_unit", 300, 300, RESUNIT_NONE, 0, 0, 1},
                                           ResolutionCase{"no_unit_fax", 204, 98, RESUNIT_NONE, 0, 0, 204.0 / 98},
                                           ResolutionCase{"not_recorded", 0, 0, 0, 0, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(TiffTest, ManyPagesAreIndexedAndReadInAnyOrder)
{
    const std::string path = file("many.tif");
    constexpr int kPages = 300;
    TIFF *tif = TIFFOpen(path.c_str(), "w");
    ASSERT_TRUE(tif);
    // 64 bytes hold 512 pixels, enough for the widest page of 8 + 299 = 307 pixels, so one row
    // buffer serves all the pages.
    std::vector<std::uint8_t> row(64, 0xAA);
    for (int k = 0; k < kPages; ++k) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 8 + k); // the width tells the pages apart
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 3);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        for (int y = 0; y < 3; ++y)
            TIFFWriteScanline(tif, row.data(), y, 0);
        // Ends the page and starts an empty directory, which is why the loop sets the tags again
        // for each page.
        ASSERT_TRUE(TIFFWriteDirectory(tif));
    }
    TIFFClose(tif);

    auto doc = imaging::openDocument(path);
    ASSERT_EQ(doc->pageCount(), kPages);
    // The last page comes first, so the reader has to walk the whole list at once; then it goes
    // back, into the middle, and to a page it has already given.
    for (int k : {kPages - 1, 0, 150, kPages - 1, 1}) {
        const Image page = doc->readPage(k);
        EXPECT_EQ(page.width(), 8 + k);
        EXPECT_EQ(page.depth(), 1);
        // Starts as the opposite of the wanted value, so a pixGetPixel call that wrote nothing
        // would be noticed.
        l_uint32 v = 1;
        pixGetPixel(page.get(), 1, 2, &v); // 0xAA: pixel 1 white
        EXPECT_EQ(v, 0u);
        pixGetPixel(page.get(), 0, 2, &v);
        EXPECT_EQ(v, 1u);
    }
    try {
        // readPage counts from 0 and the message from 1, so index 300 is reported as page 301.
        doc->readPage(kPages);
        ADD_FAILURE() << "page past the end was read";
    } catch (const Error &e) {
        EXPECT_STREQ(e.what(), "page 301 does not exist: the file has 300 pages");
    }
}

// ------------------------------------------------------------ independent writers

struct ToolCase {
    const char *name;
    // Depth asked of fixtures::textPage; 32 stands for a colour page, which is reported as 24 bits
    // once read back.
    int depth;
    const char *args;
};

class TiffcpFiles : public TiffTest, public ::testing::WithParamInterface<ToolCase> {};

// A page saved by the codec's own writer is stored anew by tiffcp with other options and must read
// back with the same pixels and resolution. Only the second file is read, so the storage form
// under test comes from an independent program.
TEST_P(TiffcpFiles, ReadLikeTheOriginal)
{
    if (!haveTool("tiffcp"))
        GTEST_SKIP() << "tiffcp is not installed";
    const ToolCase &c = GetParam();
    const Image original = fixtures::textPage(203, 61, c.depth, 204, 98);
    const std::string src = file("src.tif"), out = file("out.tif");
    imaging::writePage(original, src, Format::Tiff, false);
    run("tiffcp " + std::string(c.args) + " " + src + " " + out);
    // The first two bytes tell the byte order, "MM" for big-endian and "II" for little-endian.
    // Checking them makes sure that tiffcp did what the option asked; otherwise the case would
    // pass without testing that order.
    const std::string head = fixtures::readBytes(out).substr(0, 2);
    if (std::strstr(c.args, "-B")) {
        EXPECT_EQ(head, "MM");
    }
    if (std::strstr(c.args, "-L")) {
        EXPECT_EQ(head, "II");
    }
    const Image page = readOnly(out);
    std::string why;
    EXPECT_TRUE(fixtures::samePixels(page, original, &why)) << why;
    EXPECT_EQ(page.depth(), c.depth == 32 ? 24 : c.depth);
    EXPECT_EQ(page.xres(), 204);
    EXPECT_EQ(page.yres(), 98);
}

INSTANTIATE_TEST_SUITE_P(
    Options, TiffcpFiles,
    ::testing::Values(ToolCase{"g4", 1, "-c g4"}, ToolCase{"g3_2d", 1, "-c g3:2d"}, ToolCase{"g3", 1, "-c g3"},
                      ToolCase{"packbits", 1, "-c packbits"}, ToolCase{"lzw", 1, "-c lzw"},
                      ToolCase{"lsb2msb", 1, "-c none -f lsb2msb"}, ToolCase{"g4_lsb2msb", 1, "-c g4 -f lsb2msb"},
                      ToolCase{"g4_tiles", 1, "-c g4 -t"}, ToolCase{"g4_bigendian", 1, "-c g4 -B"},
                      ToolCase{"packbits_littleendian", 1, "-c packbits -L"}, ToolCase{"rows7", 1, "-c lzw -r 7"},
                      ToolCase{"grey_packbits", 8, "-c packbits"},
                      ToolCase{"grey_tiles_bigendian", 8, "-c lzw:2 -t -B"}, ToolCase{"grey_zip", 8, "-c zip"},
                      ToolCase{"rgb_lzw", 32, "-c lzw"}, ToolCase{"rgb_separate", 32, "-c none -p separate"},
                      ToolCase{"rgb_separate_tiles", 32, "-c zip -t -p separate"},
                      ToolCase{"rgb_bigendian", 32, "-c packbits -B"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TiffTest, JpegCompressedColourMatchesLibtiffsOwnDecoding)
{
    if (!haveTool("tiffcp"))
        GTEST_SKIP() << "tiffcp is not installed";
    Image original = Image::create(64, 48, 32);
    // Smooth ramps, which JPEG keeps well. The values stay within a byte: 63 * 4 = 252, 47 * 5 =
    // 235, and blue runs from 200 down to 200 - 63 - 47 = 90.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            pixSetRGBPixel(original.get(), x, y, x * 4, y * 5, 200 - x - y);
    const std::string src = file("src.tif");
    imaging::writePage(original, src, Format::Tiff, false);
    // YCbCr, RGB, tiled YCbCr; JPEG strips must hold whole 8- or 16-row blocks.
    for (const char *args : {"-c jpeg -r 16", "-c jpeg:r -r 8", "-c jpeg -t"}) {
        SCOPED_TRACE(args);
        const std::string out = file("jpeg.tif");
        run("tiffcp " + std::string(args) + " " + src + " " + out);
        const Image page = readOnly(out);
        ASSERT_EQ(page.width(), 64);
        ASSERT_EQ(page.height(), 48);
        ASSERT_EQ(page.depth(), 24);
        // Reference: libtiff's RGBA interface on the same file.
        std::vector<std::uint32_t> rgba(64 * 48);
        TIFF *tif = TIFFOpen(out.c_str(), "r");
        ASSERT_TRUE(tif);
        ASSERT_TRUE(TIFFReadRGBAImageOriented(tif, 64, 48, rgba.data(), ORIENTATION_TOPLEFT, 0));
        TIFFClose(tif);
        // Two measures with different jobs: `worst` is the largest difference from libtiff's own
        // decoding, `offOriginal` adds up the differences from the picture before compression.
        long worst = 0, offOriginal = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                l_int32 r, g, b, r0, g0, b0;
                pixGetRGBPixel(page.get(), x, y, &r, &g, &b);
                pixGetRGBPixel(original.get(), x, y, &r0, &g0, &b0);
                // The reference was asked for with its origin at the top left, so its rows run in
                // the same direction as Leptonica's. TIFFGetR and its siblings take the channels
                // out of the packed word; the casts to long keep the subtractions signed.
                const std::uint32_t v = rgba[y * 64 + x];
                worst = std::max({worst, long(std::abs(r - long(TIFFGetR(v)))), long(std::abs(g - long(TIFFGetG(v)))),
                                  long(std::abs(b - long(TIFFGetB(v))))});
                offOriginal += std::abs(r - r0) + std::abs(g - g0) + std::abs(b - b0);
            }
        // One step is allowed for rounding in the colour conversion. The mean against the original
        // guards against both decoders agreeing on a wrong picture: over 9216 samples the
        // differences must add up to less than 55296.
        EXPECT_LE(worst, 1);
        EXPECT_LT(offOriginal / (64 * 48 * 3), 6) << "mean difference from the original";
    }
}

TEST_F(TiffTest, GhostscriptPagesShowWhatWasDrawn)
{
    if (!haveTool("gs"))
        GTEST_SKIP() << "Ghostscript is not installed";
    const std::string ps = file("in.ps");
    // At 72 dots per inch a PostScript unit is one pixel. The first page has a black box from x =
    // 50 to 150 and y = 25 to 75 on a 200 x 100 page, the second a red square of 20 units in the
    // lower left corner.
    writeBytes(ps, "%!PS\n0 setgray 50 25 100 50 rectfill showpage\n"
                   "1 0 0 setrgbcolor 0 0 20 20 rectfill showpage\n");
    struct Device {
        const char *name;
        int depth;
    };
    for (Device dev : {Device{"tiffg4", 1}, Device{"tiffgray", 8}, Device{"tiff24nc", 24}}) {
        SCOPED_TRACE(dev.name);
        const std::string out = file(std::string(dev.name) + ".tif");
        run("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=" + std::string(dev.name) + " -r72 -g200x100 -sOutputFile=" + out
            + " " + ps);
        auto doc = imaging::openDocument(out);
        ASSERT_EQ(doc->pageCount(), 2);
        const Image first = doc->readPage(0);
        ASSERT_EQ(first.width(), 200);
        ASSERT_EQ(first.height(), 100);
        EXPECT_EQ(first.depth(), dev.depth);
        EXPECT_EQ(first.xres(), 72);
        l_int32 r, g, b;
        // Converting to 32 bits lets the same two checks serve the bilevel, grey and colour
        // devices. The result is a PIX of its own and is destroyed below; `first` keeps its
        // pixels.
        PIX *rgb = pixConvertTo32(first.get());
        pixGetRGBPixel(rgb, 100, 50, &r, &g, &b);
        EXPECT_EQ(r + g + b, 0) << "inside the box";
        pixGetRGBPixel(rgb, 10, 10, &r, &g, &b);
        EXPECT_EQ(r + g + b, 3 * 255) << "outside the box";
        pixDestroy(&rgb);
        // The red square can be checked as red on the colour device alone.
        if (dev.depth == 24) {
            const Image second = doc->readPage(1);
            pixGetRGBPixel(second.get(), 5, 95, &r, &g, &b); // PostScript counts from the bottom
            EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({255, 0, 0}));
        }
    }
}

// ------------------------------------------------------------ writing

Image palettePage()
{
    Image p = Image::create(30, 17, 4);
    // Eleven of the sixteen possible colours are used, and the indexes are taken modulo 11, so no
    // pixel points past the map. pixSetColormap hands the map over to the image, which is why it
    // is not destroyed here.
    PIXCMAP *cm = pixcmapCreate(4);
    for (int i = 0; i < 11; ++i)
        pixcmapAddColor(cm, i * 20, 255 - i * 13, (i * 71) % 256);
    pixSetColormap(p.get(), cm);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 30; ++x)
            pixSetPixel(p.get(), x, y, (x + 2 * y) % 11);
    pixSetResolution(p.get(), 150, 150);
    return p;
}

struct Stored {
    int compression = 0, photometric = 0, fillOrder = 0, bps = 0;
};

// Asks libtiff directly how a page is stored, which the decoded page does not show. If the file
// cannot be opened the fields stay 0, and a compression of 0 matches none of the expected codings.
Stored storedTags(const std::string &path, int dir = 0)
{
    Stored s;
    TIFF *tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return s;
    TIFFSetDirectory(tif, std::uint16_t(dir));
    std::uint16_t v = 0;
    // The Defaulted form fills in the standard value when a tag is absent, such as MSB first for
    // the fill order. These tags are 16 bits wide and libtiff writes through the pointer, so `v`
    // has to be that type before it is copied into an int.
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &v), s.compression = v;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &v), s.photometric = v;
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &v), s.fillOrder = v;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &v), s.bps = v;
    TIFFClose(tif);
    return s;
}

TEST_F(TiffTest, PagesSurviveWritingAndReadingBack)
{
    struct Case {
        const char *name;
        Image page;
        int compression, photometric;
    };
    // Bilevel pages are expected in Group 4 with 0 for white, and grey, colour and palette pages
    // in LZW. The page without a resolution checks that 0 comes back as 0 and that no default
    // takes its place.
    Case cases[] = {
        {"bilevel", fixtures::textPage(203, 117, 1, 204, 98), COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE},
        {"grey", fixtures::textPage(150, 90, 8, 300, 300), COMPRESSION_LZW, PHOTOMETRIC_MINISBLACK},
        {"rgb", fixtures::textPage(77, 50, 32, 96, 72), COMPRESSION_LZW, PHOTOMETRIC_RGB},
        {"palette", palettePage(), COMPRESSION_LZW, PHOTOMETRIC_PALETTE},
        {"no_resolution", fixtures::textPage(40, 40, 1, 0, 0), COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file(std::string(c.name) + ".tif");
        imaging::writePage(c.page, path, Format::Tiff, false);
        const Image back = readOnly(path);
        std::string why;
        EXPECT_TRUE(fixtures::samePixels(back, c.page, &why)) << why;
        EXPECT_EQ(back.depth(), c.page.depth());
        EXPECT_EQ(back.hasColormap(), c.page.hasColormap());
        EXPECT_EQ(back.xres(), c.page.xres());
        EXPECT_EQ(back.yres(), c.page.yres());
        const Stored s = storedTags(path);
        EXPECT_EQ(s.compression, c.compression);
        EXPECT_EQ(s.photometric, c.photometric);
        EXPECT_EQ(s.fillOrder, FILLORDER_MSB2LSB);
    }
}

// A page saved in other formats first, as a user does with Save As, is still
// the same page: the TIFF written after them is the one written before.
TEST_F(TiffTest, WritingOtherFormatsLeavesThePageAsItWas)
{
    const std::pair<const char *, Image> pages[] = {
        {"bilevel", fixtures::textPage(640, 300, 1, 300, 300)},
        {"grey", fixtures::textPage(150, 90, 8, 300, 300)},
        {"palette", palettePage()},
    };
    const char *others[] = {"gif", "bmp", "png", "jpg", "pcx", "dcx", "pdf"};
    for (const auto &[name, page] : pages) {
        SCOPED_TRACE(name);
        // The TIFF written before any other format is the yardstick for the rest of the loop. The
        // same Image object is then used throughout, so a change made by one format would carry
        // over to the next.
        const std::string before = file(std::string(name) + ".tif");
        imaging::writePage(page, before, imaging::formatForWrite(before, false), false);
        for (const char *ext : others) {
            SCOPED_TRACE(ext);
            const std::string other = file(std::string(name) + "." + ext);
            imaging::writePage(page, other, imaging::formatForWrite(other, false), false);
            // Under a numeric extension, TIFF is asked for by the caller.
            const std::string numbered = file(std::string(name) + ".001");
            imaging::writePage(page, numbered, imaging::formatForWrite(numbered, true), false);
            // Whole files are compared, so a changed colour map, resolution or coding shows as
            // well as changed pixels. EXPECT_TRUE with a message of its own prints sizes and
            // compressions where EXPECT_EQ would dump the binary contents.
            const std::string got = fixtures::readBytes(numbered), want = fixtures::readBytes(before);
            EXPECT_TRUE(got == want) << got.size() << " bytes, compression " << storedTags(numbered).compression
                                     << "; first written: " << want.size() << " bytes, compression "
                                     << storedTags(before).compression;
        }
    }
}

TEST_F(TiffTest, AppendedPagesFollowTheExistingOnes)
{
    const std::string path = file("multi.tif");
    const Image pages[] = {fixtures::textPage(100, 80, 1), fixtures::textPage(60, 40, 8), palettePage(),
                           fixtures::textPage(50, 70, 32)};
    // The first write creates the file and the others append. The pages differ in depth, size and
    // colour map, so tags that leaked from one directory into the next would show.
    imaging::writePage(pages[0], path, Format::Tiff, false);
    for (int i = 1; i < 4; ++i)
        imaging::writePage(pages[i], path, Format::Tiff, true);
    auto doc = imaging::openDocument(path);
    ASSERT_EQ(doc->pageCount(), 4);
    for (int i : {3, 0, 2, 1}) {
        const Image back = doc->readPage(i);
        std::string why;
        EXPECT_TRUE(fixtures::samePixels(back, pages[i], &why)) << "page " << i + 1 << ": " << why;
        EXPECT_EQ(back.depth(), pages[i].depth());
    }
}

TEST_F(TiffTest, AppendingToAMissingFileCreatesIt)
{
    const std::string path = file("new.tif");
    const Image page = fixtures::textPage(64, 32, 1);
    imaging::writePage(page, path, Format::Tiff, true);
    auto doc = imaging::openDocument(path);
    ASSERT_EQ(doc->pageCount(), 1);
    EXPECT_TRUE(fixtures::samePixels(doc->readPage(0), page));
}

TEST_F(TiffTest, AppendingKeepsABigEndianFileBigEndian)
{
    const std::string path = file("mm.tif");
    // Mode "wb" stores the file in big-endian order. The appended page has to follow the order
    // given in the header, because a TIFF file has one byte order throughout; reading page 2 back
    // proves it.
    const Layout l{.name = "mm", .compression = COMPRESSION_CCITTFAX4, .mode = "wb"};
    writeFixture(path, l);
    const Image added = fixtures::textPage(90, 45, 8);
    imaging::writePage(added, path, Format::Tiff, true);
    EXPECT_EQ(fixtures::readBytes(path).substr(0, 2), "MM");
    auto doc = imaging::openDocument(path);
    ASSERT_EQ(doc->pageCount(), 2);
    const Image first = doc->readPage(0);
    l_uint32 v = 0;
    pixGetPixel(first.get(), 3, 3, &v); // on the diagonal: black
    EXPECT_EQ(v, 1u);
    EXPECT_TRUE(fixtures::samePixels(doc->readPage(1), added));
}

TEST_F(TiffTest, FailedWritesLeaveTheOldFileAsItWas)
{
    const std::string path = file("keep.tif");
    imaging::writePage(fixtures::textPage(64, 32, 1), path, Format::Tiff, false);
    const std::string before = fixtures::readBytes(path);

    // An empty Image is refused both for a new file and for an appended page, and the bytes on
    // disk must be unchanged after the two attempts.
    EXPECT_THROW(imaging::writePage(Image(), path, Format::Tiff, false), Error);
    EXPECT_THROW(imaging::writePage(Image(), path, Format::Tiff, true), Error);
    EXPECT_EQ(fixtures::readBytes(path), before);

    // Appending to something that only looks like a TIFF by its name.
    const std::string fake = file("fake.tif");
    writeBytes(fake, "\x89PNG\r\n\x1A\n not really a picture at all");
    const std::string fakeBefore = fixtures::readBytes(fake);
    try {
        imaging::writePage(fixtures::textPage(64, 32, 1), fake, Format::Tiff, true);
        ADD_FAILURE() << "appended to a file that is not a TIFF";
    } catch (const Error &e) {
        EXPECT_EQ(std::string(e.what()), "cannot write " + fake + ": the existing file is not a TIFF file");
    }
    EXPECT_EQ(fixtures::readBytes(fake), fakeBefore);

    const std::string nowhere = file("missing/dir/x.tif");
    EXPECT_THROW(imaging::writePage(fixtures::textPage(64, 32, 1), nowhere, Format::Tiff, false), Error);
    EXPECT_FALSE(std::filesystem::exists(nowhere));
    // Two regular files should lie in the directory, keep.tif and fake.tif. The iterator does not
    // go into subdirectories, and adding the bool counts 1 for each regular file.
    std::size_t files = 0;
    for (auto &e : std::filesystem::directory_iterator(home.path().toStdString()))
        files += e.is_regular_file();
    EXPECT_EQ(files, 2u) << "a temporary file was left behind";
}

// ------------------------------------------------------------ damaged files

TEST_F(TiffTest, WrongMagicIsNotATiffFile)
{
    const std::string path = file("text.tif");
    writeBytes(path, "This is a letter, not a scan.\n");
    try {
        imaging::openDocument(path);
        ADD_FAILURE() << "opened";
    } catch (const Error &e) {
        EXPECT_EQ(std::string(e.what()), "cannot open " + path + ": not a TIFF file");
    }
    writeBytes(path, std::string("II*\0", 4)); // right magic, no room for a header
    EXPECT_EQ(failureOf(path), "cannot open " + path + ": not a TIFF file");
}

TEST_F(TiffTest, TruncatedFilesGiveErrors)
{
    // Data before the directory: cutting into the data keeps the header valid.
    const std::string whole = rawTiff({RawPage{.width = 64, .height = 40, .data = std::string(320, '\x5a')}});
    const std::string path = file("cut.tif");
    // The header survives and says that the first directory is at 8 + 320 = 328, but the file now
    // ends at 108. The reader must report that offset as an error and not read past the end.
    writeBytes(path, whole.substr(0, 8) + std::string(100, '\0'));
    // rfind with position 0 looks at the start of the string alone, so this checks a prefix; the
    // words after it are left open.
    EXPECT_EQ(failureOf(path).rfind("cannot open " + path + ": ", 0), 0u);

    // Strip cut short: the directory is intact but the data is not all there.
    // The rows it holds show, the rest is white and the page is damaged.
    RawPage shortStrip{.width = 64, .height = 40, .stripBytes = 320, .data = std::string(100, '\x5a')};
    writeBytes(path, rawTiff({shortStrip}));
    // The page is 8 bytes wide, so the 100 bytes of real data fill rows 0 to 11 and half of row
    // 12. Row 11, checked below, is the last that holds nothing but pixel data.
    const Image cut = readOnly(path);
    EXPECT_TRUE(cut.damaged());
    l_uint32 v = 1;
    pixGetPixel(cut.get(), 1, 11, &v); // 0x5a: the second pixel black
    EXPECT_EQ(v, 1u);
    // The file ends 214 bytes into the strip (the directory follows the
    // data): rows from 27 on are white.
    l_int32 black = -1;
    // The file is 8 + 100 + 114 = 222 bytes long, which leaves 214 from the start of the strip: 26
    // full rows and 6 bytes of row 26. The box takes the 13 rows from 27 to the lower edge.
    BOX *rows = boxCreate(0, 27, 64, 13);
    PIX *below = pixClipRectangle(cut.get(), rows, nullptr);
    pixCountPixels(below, &black, nullptr);
    pixDestroy(&below);
    boxDestroy(&rows);
    EXPECT_EQ(black, 0);

    // A file made by libtiff, cut at several places, never crashes.
    const std::string good = file("good.tif");
    writeFixture(good, Layout{.name = "g4", .compression = COMPRESSION_CCITTFAX4});
    const std::string bytes = fixtures::readBytes(good);
    // libtiff puts the directory after the image data here, so each cut takes away part of the
    // directory or of the values it refers to. The file must then fail with its path in the
    // message; a page marked as damaged would not do.
    for (std::size_t len : {std::size_t(8), std::size_t(20), bytes.size() / 2, bytes.size() - 30}) {
        writeBytes(path, bytes.substr(0, len));
        EXPECT_NE(failureOf(path).find(path), std::string::npos) << "cut at " << len;
    }
}

TEST_F(TiffTest, HostileSizesAreRefusedBeforeAllocating)
{
    const std::string path = file("huge.tif");
    // The declared page would take 1.25 GB at one bit a pixel, while the file has 130 bytes. The
    // message must give the declared size, which shows that the refusal was about the dimensions.
    writeBytes(path, rawTiff({RawPage{.width = 100000, .height = 100000}}));
    const std::string msg = failureOf(path);
    EXPECT_NE(msg.find(path), std::string::npos) << msg;
    EXPECT_NE(msg.find("100000 x 100000"), std::string::npos) << msg;
}

// An uncompressed page whose data lies past the end of the file shows
// blank and damaged; the other pages are as they were.
TEST_F(TiffTest, StripPastTheEndDamagesOnlyItsPage)
{
    const std::string path = file("strip.tif");
    // The file has 252 bytes, so an offset of one million is far outside it. The first page is
    // intact and shows that the fault stays with its own page.
    writeBytes(path, rawTiff({RawPage{}, RawPage{.stripOffset = 1'000'000}}));
    auto doc = imaging::openDocument(path);
    ASSERT_EQ(doc->pageCount(), 2);
    const Image first = doc->readPage(0);
    l_uint32 v = 0;
    pixGetPixel(first.get(), 4, 0, &v); // 0x0f, min-is-white: pixels 4..7 black
    EXPECT_EQ(v, 1u);
    pixGetPixel(first.get(), 0, 0, &v);
    EXPECT_EQ(v, 0u);
    EXPECT_FALSE(first.damaged());
    const Image second = doc->readPage(1);
    EXPECT_TRUE(second.damaged());
    EXPECT_EQ(second.width(), 16);
    l_int32 black = -1;
    // Counts the pixels set to 1, which are the black ones. Starting from -1 keeps a call that
    // failed from passing as a count of 0.
    pixCountPixels(second.get(), &black, nullptr);
    EXPECT_EQ(black, 0);
    // Page 1 is read again after the damaged one, so that a damage mark kept by the document would
    // be caught.
    EXPECT_FALSE(doc->readPage(0).damaged());
}

// The list of pages is read as far as a page asks for it: a far page before
// the count, the count after it, and a page past the end, in any order.
TEST_F(TiffTest, LongDocumentsGiveEveryPageInAnyOrder)
{
    const std::string path = file("long.tif");
    std::vector<RawPage> pages(300);
    // Widths run from 8 to 400 and repeat every 50 pages; page index 299 has 8 + 8 * 49 = 400. The
    // wider pages declare more rows than their eight bytes can fill, so the test compares widths
    // and nothing else.
    for (std::size_t i = 0; i < pages.size(); ++i)
        pages[i].width = std::uint32_t(8 + 8 * (i % 50));
    writeBytes(path, rawTiff(pages));
    const std::vector<std::vector<int>> orders = {{299, -1, 0, 150}, {-1, 299, 300}, {300, 12, -1}, {0, 1, 2, 299}};
    for (const auto &order : orders) {
        // A new document for each order, so that no order profits from the part of the list
        // another has already walked. -1 in an order asks for the page count, and 300 for the page
        // past the end, whose message needs the total even if nobody has asked for it yet.
        auto doc = imaging::openDocument(path);
        for (int k : order) {
            SCOPED_TRACE(k);
            if (k < 0) {
                EXPECT_EQ(doc->pageCount(), 300);
            } else if (k >= 300) {
                try {
                    doc->readPage(k);
                    ADD_FAILURE() << "a page past the end was read";
                } catch (const Error &e) {
                    EXPECT_EQ(std::string(e.what()), "page 301 does not exist: the file has 300 pages");
                }
            } else {
                EXPECT_EQ(doc->readPage(k).width(), 8 + 8 * (k % 50));
            }
        }
    }
}

TEST_F(TiffTest, DamagedPageListsKeepThePagesBeforeTheDamage)
{
    const std::string path = file("list.tif");
    struct Case {
        const char *name;
        std::string bytes;
        int pages;
    };
    const Case cases[] = {
        {"loop to itself", rawTiff({RawPage{}, RawPage{}, RawPage{}}, 2), 3},
        {"loop to the first page", rawTiff({RawPage{}, RawPage{}, RawPage{}}, 0), 3},
        {"loop to the middle", rawTiff({RawPage{}, RawPage{}, RawPage{}}, 1), 3},
        // The last page points past the end of the file.
        {"next page beyond the file",
         [] {
             // rawTiff writes the link of the last directory at the very end, so the last four
             // bytes of the string are that link. Filled with 0x7f they point about two thousand
             // million bytes into a file of a few hundred.
             std::string b = rawTiff({RawPage{}, RawPage{}});
             for (int i = 0; i < 4; ++i)
                 b[b.size() - 4 + i] = '\x7f';
             return b;
         }(),
         2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path, c.bytes);
        auto doc = imaging::openDocument(path);
        ASSERT_EQ(doc->pageCount(), c.pages);
        for (int i = 0; i < c.pages; ++i) {
            const Image page = doc->readPage(i);
            EXPECT_EQ(page.width(), 16);
            // A broken link to a further page says nothing about the pages already found, so none
            // of them may be marked.
            EXPECT_FALSE(page.damaged());
        }
    }
}

// ------------------------------------------------------------ scaled samples

// Floating-point and signed samples show as grey or colour, from the
// smallest value on the page (black) to the largest (white).
TEST_F(TiffTest, FloatAndSignedSamplesAreScaledToTheirRange)
{
    struct Case {
        const char *name;
        int format, bps, spp;
        double lo, hi;
    };
    const Case cases[] = {
        {"float16 grey", SAMPLEFORMAT_IEEEFP, 16, 1, -0.75, 1.25},
        {"float16 rgb", SAMPLEFORMAT_IEEEFP, 16, 3, 100.0, 900.0},
        {"float32 grey", SAMPLEFORMAT_IEEEFP, 32, 1, -1.5, 2.5},
        {"float64 grey", SAMPLEFORMAT_IEEEFP, 64, 1, 1000.0, 1001.0},
        {"int16 grey", SAMPLEFORMAT_INT, 16, 1, -300, 20000},
        {"int8 grey", SAMPLEFORMAT_INT, 8, 1, -128, 127},
        {"float32 rgb", SAMPLEFORMAT_IEEEFP, 32, 3, 0.0, 1.0},
    };
    // Fifteen pixels go through the five steps three times, so each channel contains both lo and
    // hi, and the range found on the page is the one in the table.
    const int w = 5, h = 3;
    // Sample c of pixel i goes from lo to hi in 4 steps (i + c) % 5.
    auto step = [](int i, int c) { return (i + c) % 5; };
    const std::string path = file("scaled.tif");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TIFF *tif = TIFFOpen(path.c_str(), "w");
        ASSERT_TRUE(tif);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, c.bps);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, c.spp);
        TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, c.format);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, c.spp == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
        std::vector<std::uint8_t> row(std::size_t(w * c.spp * c.bps / 8));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < c.spp; ++k) {
                    const double v = c.lo + (c.hi - c.lo) * step(y * w + x, k) / 4.0;
                    std::uint8_t *at = row.data() + std::size_t((x * c.spp + k) * c.bps / 8);
                    if (c.format == SAMPLEFORMAT_IEEEFP && c.bps == 16) {
                        // Half precision: these values are exact in it.
                        int e = 0;
                        // frexp gives |v| = m * 2^e with m from 0.5 up to 1, while a half is
                        // stored as 1.f times a power of two with a bias of 15. So the exponent
                        // field is e - 1 + 15 and the fraction (2m - 1) * 1024. For 1.25, m is
                        // 0.625 and e is 1: exponent 15, fraction 256, together 0x3D00. Zero has
                        // no such form and is handled apart.
                        const double m = std::frexp(std::fabs(v), &e);
                        const std::uint16_t half = v == 0 ? 0
                                                          : std::uint16_t((v < 0 ? 0x8000 : 0) | ((e + 14) << 10)
                                                                          | std::lround((2 * m - 1) * 1024));
                        std::memcpy(at, &half, 2);
                    } else if (c.format == SAMPLEFORMAT_IEEEFP && c.bps == 32) {
                        const float f = float(v);
                        std::memcpy(at, &f, 4);
                    } else if (c.format == SAMPLEFORMAT_IEEEFP) {
                        std::memcpy(at, &v, 8);
                    } else if (c.bps == 16) {
                        const std::int16_t i = std::int16_t(std::lround(v));
                        std::memcpy(at, &i, 2);
                    } else {
                        *at = std::uint8_t(std::int8_t(std::lround(v)));
                    }
                }
            ASSERT_GE(TIFFWriteScanline(tif, row.data(), std::uint32_t(y), 0), 0);
        }
        TIFFWriteDirectory(tif);
        TIFFClose(tif);

        const Image page = readOnly(path);
        ASSERT_EQ(page.width(), w);
        EXPECT_EQ(page.depth(), c.spp == 3 ? 24 : 8);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < c.spp; ++k) {
                    l_uint32 v = 0;
                    pixGetPixel(page.get(), x, y, &v);
                    // A colour pixel is a word with red in the top byte, so channel k is moved
                    // down by 24, 16 or 8 bits; a grey pixel is the value itself.
                    const int got = c.spp == 3 ? int((v >> (24 - 8 * k)) & 255) : int(v);
                    // Step 1 of 4 is 63.75 and becomes 64. A difference of one is allowed because
                    // integer samples were already rounded on the way into the file: the int8
                    // value for step 1 is -64.25 and is stored as -64.
                    const int want = int(std::lround(255.0 * step(y * w + x, k) / 4.0));
                    EXPECT_NEAR(got, want, 1) << x << "," << y << " sample " << k;
                }
    }
}

// With alpha they are shown over white, as other pages with alpha are, and
// colours under full transparency play no part in the range.
TEST_F(TiffTest, ScaledSamplesWithAlphaAreShownOverWhite)
{
    struct Case {
        const char *name;
        // `colours` leaves the alpha sample out; the files have one sample more than that.
        int format, bps, colours, photometric, planar, extra;
        // `opaque` is the stored alpha that means full opacity: 1 for floating-point samples and
        // 32767, the largest positive value, for signed 16-bit ones.
        double lo, hi, opaque;
    };
    constexpr int C = PLANARCONFIG_CONTIG, S = PLANARCONFIG_SEPARATE;
    const Case cases[] = {
        {"float32 grey", SAMPLEFORMAT_IEEEFP, 32, 1, PHOTOMETRIC_MINISBLACK, C, EXTRASAMPLE_UNASSALPHA, -2, 6, 1},
        {"float64 grey min-is-white separate", SAMPLEFORMAT_IEEEFP, 64, 1, PHOTOMETRIC_MINISWHITE, S,
         EXTRASAMPLE_UNASSALPHA, 10, 20, 1},
        {"float32 rgb associated", SAMPLEFORMAT_IEEEFP, 32, 3, PHOTOMETRIC_RGB, C, EXTRASAMPLE_ASSOCALPHA, 0, 1, 1},
        {"float32 rgb separate", SAMPLEFORMAT_IEEEFP, 32, 3, PHOTOMETRIC_RGB, S, EXTRASAMPLE_UNASSALPHA, 100, 300, 1},
        {"int16 grey", SAMPLEFORMAT_INT, 16, 1, PHOTOMETRIC_MINISBLACK, C, EXTRASAMPLE_UNASSALPHA, -300, 900, 32767},
    };
    // Opacities repeat after 4 pixels and shades after 5, so within the first 20 of the 24 pixels
    // each shade meets each opacity. The lowest and highest shades thus appear on pixels that are
    // not fully transparent, and these set the range.
    const int w = 6, h = 4;
    auto step = [](int i, int c) { return (i + c) % 5; }; // colour: lo .. hi in 4 steps
    auto opacity = [](int i) { return (3 - i % 4) / 3.0; }; // 1, 2/3, 1/3, 0
    const std::string path = file("scaled-alpha.tif");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int spp = c.colours + 1;
        const bool separate = c.planar == S;
        TIFF *tif = TIFFOpen(path.c_str(), "w");
        ASSERT_TRUE(tif);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, c.bps);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
        TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, c.format);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, c.photometric);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, c.planar);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
        const std::uint16_t kind = std::uint16_t(c.extra);
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind);
        auto put = [&](std::uint8_t *at, double v) {
            if (c.format == SAMPLEFORMAT_INT) {
                const std::int16_t i = std::int16_t(std::lround(v));
                std::memcpy(at, &i, 2);
            } else if (c.bps == 32) {
                const float f = float(v);
                std::memcpy(at, &f, 4);
            } else {
                std::memcpy(at, &v, 8);
            }
        };
        const std::size_t bytes = std::size_t(c.bps / 8);
        std::vector<std::uint8_t> row(std::size_t(w * spp) * bytes);
        // A separate layout takes one pass for each sample, alpha last, and fills the row with
        // that sample alone; a contiguous one takes a single pass. The row buffer is sized for
        // interleaved samples, so it is more than long enough for one plane.
        for (int p = 0; p < (separate ? spp : 1); ++p)
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    const int i = y * w + x;
                    const double a = opacity(i);
                    for (int k = 0; k < spp; ++k) {
                        if (separate && k != p)
                            continue;
                        // Under full transparency, colours far outside the range.
                        double v = k == c.colours ? a * c.opaque
                                   : a == 0       ? c.lo - 20 * (c.hi - c.lo)
                                                  : c.lo + (c.hi - c.lo) * step(i, k) / 4.0;
                        // Associated alpha means that the stored colour is already multiplied by
                        // its opacity: 0.5 at opacity 2/3 is stored as about 0.33. The reader has
                        // to undo this before it looks for the range, or faint pixels would count
                        // as dark.
                        if (k < c.colours && c.extra == EXTRASAMPLE_ASSOCALPHA)
                            v *= a;
                        put(row.data() + std::size_t(separate ? x : x * spp + k) * bytes, v);
                    }
                }
                ASSERT_GE(TIFFWriteScanline(tif, row.data(), std::uint32_t(y), std::uint16_t(p)), 0);
            }
        TIFFWriteDirectory(tif);
        TIFFClose(tif);

        const Image page = readOnly(path);
        ASSERT_EQ(page.width(), w);
        EXPECT_EQ(page.depth(), c.colours == 3 ? 24 : 8);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < c.colours; ++k) {
                    l_uint32 v = 0;
                    pixGetPixel(page.get(), x, y, &v);
                    const int got = c.colours == 3 ? int((v >> (24 - 8 * k)) & 255) : int(v);
                    const int i = y * w + x;
                    double shade = 255.0 * step(i, k) / 4.0;
                    // Inverted before the blending, so that a transparent pixel ends up white and
                    // not black.
                    if (c.photometric == PHOTOMETRIC_MINISWHITE)
                        shade = 255 - shade;
                    // At pixel 17 of a grey page the step is 2 and the opacity 2/3, so with a
                    // shade of 127.5 the result is 85 + 85 = 170. At opacity 0 the shade drops out
                    // and 255 is left.
                    const int want = int(std::lround(shade * opacity(i) + 255 * (1 - opacity(i))));
                    EXPECT_NEAR(got, want, 1) << x << "," << y << " sample " << k;
                }
    }
}

// ------------------------------------------------------------ damaged fax pages

constexpr int kFaxW = 200, kFaxH = 120;

// Blocks 5 wide and 3 high, one in four black. It takes page coordinates, so strips and tiles cut
// from the page use the same picture, and the even texture spreads the coded bytes about evenly
// over the rows.
bool faxBlackAt(int x, int y)
{
    return (x / 5 + y / 3) % 4 == 0;
}

// A one-strip fax page coded by libtiff, its directory placed before its
// data so that cutting the file cuts the coded data. `declared` overrides
// the strip's byte count; `keep` cuts the data.
std::string faxTiff(int compression, int t4options, std::size_t keep = ~std::size_t(0), std::size_t declared = 0,
                    const std::function<void(std::string &)> &spoil = {})
{
    // CTest runs the cases side by side, each in a process of its own: one
    // scratch file per process, or they code over each other's pages.
    const std::string tmp = testing::TempDir() + "fax-src-" + std::to_string(::getpid()) + ".tif";
    TIFF *tif = TIFFOpen(tmp.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kFaxW);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kFaxH);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    if (compression == COMPRESSION_CCITTFAX3)
        TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, t4options);
    // All 120 rows go into one strip, so a single cut or a few bad bytes touch the only piece of
    // coded data the page has.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kFaxH);
    std::vector<std::uint8_t> row((kFaxW + 7) / 8);
    for (int y = 0; y < kFaxH; ++y) {
        std::fill(row.begin(), row.end(), 0);
        for (int x = 0; x < kFaxW; ++x)
            if (faxBlackAt(x, y))
                row[x / 8] |= std::uint8_t(0x80 >> (x % 8));
        TIFFWriteScanline(tif, row.data(), y, 0);
    }
    TIFFWriteDirectory(tif);
    TIFFClose(tif);
    // Opened again to take the strip's bytes as they are stored, without decoding. The buffer of
    // 65536 bytes is far larger than the 3000 bytes of the uncompressed page, and is cut to the
    // number of bytes returned.
    tif = TIFFOpen(tmp.c_str(), "r");
    std::string coded(1 << 16, '\0');
    coded.resize(std::size_t(TIFFReadRawStrip(tif, 0, coded.data(), tmsize_t(coded.size()))));
    TIFFClose(tif);
    std::remove(tmp.c_str());
    // Runs before the directory is built, so the strip's byte count follows any change in length.
    // The damage then lies in the coded data and not in a wrong count, unless `declared` asks for
    // that.
    if (spoil)
        spoil(coded);

    auto put16 = [](std::string &s, unsigned v) { s += char(v & 255), s += char(v >> 8); };
    auto put32 = [&](std::string &s, std::uint32_t v) { put16(s, v & 0xffff), put16(s, v >> 16); };
    std::string out = "II";
    put16(out, 42);
    put32(out, 8);
    const unsigned entries = 10;
    // Header, entry count, ten entries and the closing link take 134 bytes, and the coded data
    // starts right behind them. `entries` has to equal the number of entry() calls below.
    const std::uint32_t dataAt = 8 + 2 + entries * 12 + 4;
    put16(out, entries);
    auto entry = [&](unsigned tag, unsigned type, std::uint32_t v) {
        put16(out, tag), put16(out, type), put32(out, 1);
        if (type == 3)
            put16(out, v), put16(out, 0);
        else
            put32(out, v);
    };
    entry(256, 4, kFaxW);
    entry(257, 4, kFaxH);
    entry(258, 3, 1);
    entry(259, 3, unsigned(compression));
    entry(262, 3, PHOTOMETRIC_MINISWHITE);
    entry(273, 4, dataAt);
    entry(277, 3, 1);
    entry(278, 4, kFaxH);
    entry(279, 4, std::uint32_t(declared ? declared : coded.size()));
    // The options tag differs between the codings, 293 for Group 4 and 292 for Group 3. Both are
    // higher than the tags before them, so the entries stay in rising order.
    entry(compression == COMPRESSION_CCITTFAX4 ? 293 : 292, 4, std::uint32_t(t4options));
    put32(out, 0);
    // The cut applies to the coded data alone, so the directory stays whole for any value of
    // `keep`, and the recorded byte count still tells the full length.
    return out + coded.substr(0, std::min(keep, coded.size()));
}

struct FaxCase {
    const char *name;
    int compression;
    int t4options;
};

// A multiple of 16, as TIFF asks of tiles, and 4 bytes a row, so a tile row ends on a byte
// boundary.
constexpr int kTile = 32;

class DamagedFax : public TiffTest, public ::testing::WithParamInterface<FaxCase> {
protected:
    // Rows [y0, y0 + upTo) of the tile at (x0, y0) as coded, rows
    // [y0 + whiteFrom, y0 + kTile) white.
    static void expectTile(const Image &page, int x0, int y0, int upTo, int whiteFrom)
    {
        for (int y = 0; y < kTile; ++y) {
            // The rows in between are not judged, since the exact line where a decoder gives up
            // depends on the coding. Equal limits leave no such gap: kTile twice asks for the
            // whole tile as coded, 0 twice for a white one.
            if (y >= upTo && y < whiteFrom)
                continue;
            for (int x = 0; x < kTile; ++x) {
                l_uint32 v = 0;
                pixGetPixel(page.get(), x0 + x, y0 + y, &v);
                const l_uint32 want = y < upTo && faxBlackAt(x0 + x, y0 + y) ? 1 : 0;
                if (v != want) {
                    ADD_FAILURE() << "pixel " << x0 + x << "," << y0 + y << " is " << v << ", not " << want;
                    // Leaves at the first wrong pixel, because a decoder that lost its place would
                    // report nearly the whole tile.
                    return;
                }
            }
        }
    }
    // Rows [0, upTo) as coded, and rows [whiteFrom, kFaxH) white.
    void expectRows(const Image &page, int upTo, int whiteFrom)
    {
        ASSERT_EQ(page.width(), kFaxW);
        ASSERT_EQ(page.height(), kFaxH);
        ASSERT_EQ(page.depth(), 1);
        for (int y = 0; y < kFaxH; ++y) {
            // Skips the same uncertain band as expectTile, here counted in rows of the whole page.
            if (y >= upTo && y < whiteFrom)
                continue;
            for (int x = 0; x < kFaxW; ++x) {
                l_uint32 v = 0;
                pixGetPixel(page.get(), x, y, &v);
                const l_uint32 want = y < upTo && faxBlackAt(x, y) ? 1 : 0;
                if (v != want) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << v << ", not " << want;
                    return;
                }
            }
        }
    }
};

TEST_P(DamagedFax, ShowsTheLinesThatDecodedAndTheRestWhite)
{
    const FaxCase &c = GetParam();
    const std::string path = file("fax.tif");
    // Takes the 134 bytes of header and directory off the file's length, which leaves the size of
    // the coded data. The sum has to follow the layout in faxTiff if an entry is added there.
    const std::size_t whole = faxTiff(c.compression, c.t4options).size() - (8 + 2 + 10 * 12 + 4);

    writeBytes(path, faxTiff(c.compression, c.t4options));
    {
        SCOPED_TRACE("intact");
        const Image page = readOnly(path);
        EXPECT_FALSE(page.damaged());
        expectRows(page, kFaxH, kFaxH);
    }
    // The file ends halfway through the coded data.
    writeBytes(path, faxTiff(c.compression, c.t4options, whole / 2));
    {
        SCOPED_TRACE("file cut short");
        const Image page = readOnly(path);
        EXPECT_TRUE(page.damaged());
        EXPECT_EQ(page.damageReason(), "the file ends before the page's data does");
        // Half the bytes reach to about row 60. Rows before 30 must be right and rows from 90 on
        // white, which leaves a wide margin for how densely a coding packs its lines.
        expectRows(page, kFaxH / 4, kFaxH * 3 / 4);
    }
    // The byte count itself says the data stops halfway.
    writeBytes(path, faxTiff(c.compression, c.t4options, ~std::size_t(0), whole / 2));
    {
        SCOPED_TRACE("coded data ends early");
        const Image page = readOnly(path);
        EXPECT_TRUE(page.damaged());
        // The words come from libtiff and may differ between codings, so the test asks only that
        // there are some. Here the file is complete and its recorded byte count is what stops
        // short.
        EXPECT_NE(page.damageReason(), "") << "libtiff's word on the coded data";
        expectRows(page, kFaxH / 4, kFaxH * 3 / 4);
    }
    // Bad code words in the middle: the lines before them are intact.
    writeBytes(path, faxTiff(c.compression, c.t4options, ~std::size_t(0), 0, [](std::string &coded) {
                   // XOR with a value other than zero changes each of the six bytes, whatever they
                   // were.
                   for (std::size_t i = coded.size() / 2; i < coded.size() / 2 + 6; ++i)
                       coded[i] = char(coded[i] ^ 0x5a);
               }));
    {
        SCOPED_TRACE("bad lines");
        const Image page = readOnly(path);
        EXPECT_TRUE(page.damaged());
        EXPECT_NE(page.damageReason(), "") << "libtiff's word on the bad lines";
        // The second limit is the full height, so no row has to be white. Group 3 can pick up
        // again at a later end-of-line code, while Group 4 codes each line against the one above
        // and cannot, so the rows after the damage are left open.
        expectRows(page, kFaxH / 4, kFaxH);
    }
}

INSTANTIATE_TEST_SUITE_P(Codings, DamagedFax,
                         ::testing::Values(FaxCase{"g3_1d", COMPRESSION_CCITTFAX3, 0},
                                           FaxCase{"g3_2d", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING},
                                           FaxCase{"g4", COMPRESSION_CCITTFAX4, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// A fax page of 2 x 2 tiles coded by libtiff, tile t's coded data passed
// through spoil(t, data) before it is stored.
std::string tiledFaxTiff(int compression, int t4options, const std::function<void(int, std::string &)> &spoil)
{
    const std::string tmp = testing::TempDir() + "tiled-fax-" + std::to_string(::getpid()) + ".tif";
    // Used for both files made below. The raw tiles stored in the second one have to carry the
    // very tags they were coded under, or they would not decode.
    auto describe = [&](TIFF *tif) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 2 * kTile);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2 * kTile);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
        if (compression == COMPRESSION_CCITTFAX3)
            TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, t4options);
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, kTile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, kTile);
    };
    TIFF *tif = TIFFOpen(tmp.c_str(), "w");
    describe(tif);
    // 32 x 32 one-bit pixels are 128 bytes. Since a tile row is a whole number of bytes, (y * 32 +
    // x) / 8 finds the byte directly.
    std::vector<std::uint8_t> tile(kTile * kTile / 8);
    for (int ty = 0; ty < 2 * kTile; ty += kTile)
        for (int tx = 0; tx < 2 * kTile; tx += kTile) {
            std::fill(tile.begin(), tile.end(), 0);
            for (int y = 0; y < kTile; ++y)
                for (int x = 0; x < kTile; ++x)
                    if (faxBlackAt(tx + x, ty + y))
                        tile[std::size_t(y * kTile + x) / 8] |= std::uint8_t(0x80 >> (x % 8));
            TIFFWriteTile(tif, tile.data(), std::uint32_t(tx), std::uint32_t(ty), 0, 0);
        }
    TIFFWriteDirectory(tif);
    TIFFClose(tif);
    // Tiles are numbered along the rows: 0 and 1 are the upper pair, 2 and 3 the lower. The same
    // order is used for coordinates in the tests, t % 2 across and t / 2 down.
    std::vector<std::string> coded(4);
    tif = TIFFOpen(tmp.c_str(), "r");
    for (int t = 0; t < 4; ++t) {
        coded[t].resize(1 << 14);
        coded[t].resize(
            std::size_t(TIFFReadRawTile(tif, std::uint32_t(t), coded[t].data(), tmsize_t(coded[t].size()))));
        // Gets the string by reference and may change its bytes or its length; the second file is
        // built from what it leaves.
        spoil(t, coded[t]);
    }
    TIFFClose(tif);
    // The file is made anew and the spoiled bytes go in without being coded again. libtiff records
    // the length it is given for each tile, so a shortened tile is consistent with its byte count
    // and fails only in decoding.
    tif = TIFFOpen(tmp.c_str(), "w");
    describe(tif);
    for (int t = 0; t < 4; ++t)
        TIFFWriteRawTile(tif, std::uint32_t(t), coded[t].data(), tmsize_t(coded[t].size()));
    TIFFWriteDirectory(tif);
    TIFFClose(tif);
    std::string bytes = fixtures::readBytes(tmp);
    std::remove(tmp.c_str());
    return bytes;
}

// The page of tiledFaxTiff() laid out by hand with its directory first, so
// that cutting the file cuts the tile data; `keep` bytes of the tile data
// are kept. Returns the file and the tiles' coded sizes.
std::pair<std::string, std::vector<std::size_t>> tiledFaxDirectoryFirst(int compression, int t4options,
                                                                        std::size_t keep)
{
    const std::string tmp = testing::TempDir() + "tiled-fax-raw-" + std::to_string(::getpid()) + ".tif";
    // The callback does nothing, so the tiles are intact; the only damage this function can do is
    // the cut at the end.
    writeBytes(tmp, tiledFaxTiff(compression, t4options, [](int, std::string &) {}));
    TIFF *tif = TIFFOpen(tmp.c_str(), "r");
    std::string data;
    std::vector<std::size_t> sizes;
    for (std::uint32_t t = 0; t < 4; ++t) {
        std::string coded(1 << 14, '\0');
        coded.resize(std::size_t(TIFFReadRawTile(tif, t, coded.data(), tmsize_t(coded.size()))));
        sizes.push_back(coded.size());
        data += coded;
    }
    TIFFClose(tif);
    std::remove(tmp.c_str());

    auto put16 = [](std::string &s, unsigned v) { s += char(v & 255), s += char(v >> 8); };
    auto put32 = [&](std::string &s, std::uint32_t v) { put16(s, v & 0xffff), put16(s, v >> 16); };
    const unsigned entries = 11;
    // Four offsets and four byte counts of 4 bytes each do not fit into a directory entry, so they
    // stand in two tables behind the directory, at 146 and 162, and the tile data starts at 178.
    const std::uint32_t offsetsAt = 8 + 2 + entries * 12 + 4, countsAt = offsetsAt + 16, dataAt = countsAt + 16;
    std::string out = "II";
    put16(out, 42);
    put32(out, 8);
    put16(out, entries);
    // Takes a count, unlike the helper in faxTiff: for the two tables it is 4, and the value field
    // then holds the table's position in place of the value.
    auto entry = [&](unsigned tag, unsigned type, std::uint32_t count, std::uint32_t v) {
        put16(out, tag), put16(out, type), put32(out, count);
        if (type == 3)
            put16(out, v), put16(out, 0);
        else
            put32(out, v);
    };
    entry(256, 4, 1, 2 * kTile);
    entry(257, 4, 1, 2 * kTile);
    entry(258, 3, 1, 1);
    entry(259, 3, 1, unsigned(compression));
    entry(262, 3, 1, PHOTOMETRIC_MINISWHITE);
    entry(277, 3, 1, 1);
    entry(compression == COMPRESSION_CCITTFAX4 ? 293 : 292, 4, 1, std::uint32_t(t4options));
    entry(322, 4, 1, kTile);
    entry(323, 4, 1, kTile);
    entry(324, 4, 4, offsetsAt);
    entry(325, 4, 4, countsAt);
    put32(out, 0);
    // The step of the loop adds the size of the tile just written and moves on to the next, so the
    // offsets are 178, then 178 plus the first size, and so on.
    for (std::uint32_t t = 0, at = dataAt; t < 4; at += std::uint32_t(sizes[t++]))
        put32(out, at);
    for (const std::size_t n : sizes)
        put32(out, std::uint32_t(n));
    // The sizes are those of the full tiles even when `keep` cuts the data, so a caller can work
    // out a cutting point from them.
    return {out + data.substr(0, std::min(keep, data.size())), sizes};
}

// A tiled file that ends inside its third tile: the tiles before are whole,
// the third shows the rows whose data is there, the fourth is white.
TEST_P(DamagedFax, TiledFileCutShortShowsTheTilesBeforeTheCut)
{
    const FaxCase &c = GetParam();
    const std::string path = file("cut-tiles.tif");
    // A first call finds the sizes and later calls build the files. This relies on libtiff coding
    // the same picture into the same bytes each time.
    const auto sizes = tiledFaxDirectoryFirst(c.compression, c.t4options, ~std::size_t(0)).second;
    writeBytes(path, tiledFaxDirectoryFirst(c.compression, c.t4options, ~std::size_t(0)).first);
    {
        SCOPED_TRACE("whole");
        const Image page = readOnly(path);
        EXPECT_FALSE(page.damaged());
        for (int t = 0; t < 4; ++t)
            expectTile(page, t % 2 * kTile, t / 2 * kTile, kTile, kTile);
    }
    // Keeps two whole tiles and half of the third. The offset of the fourth then lies past the end
    // of the file.
    writeBytes(path, tiledFaxDirectoryFirst(c.compression, c.t4options, sizes[0] + sizes[1] + sizes[2] / 2).first);
    for (const bool inMemory : {false, true}) {
        SCOPED_TRACE(inMemory ? "cut, read from memory" : "cut");
        const Image page = inMemory ? readFromMemory(path) : readOnly(path);
        ASSERT_EQ(page.width(), 2 * kTile);
        ASSERT_EQ(page.height(), 2 * kTile);
        EXPECT_TRUE(page.damaged());
        expectTile(page, 0, 0, kTile, kTile);
        expectTile(page, kTile, 0, kTile, kTile);
        // Half the data gives about 16 of the 32 rows: rows 0 to 7 must be right and rows 24 to 31
        // white. The fourth tile has no data at all, so the limits 0 and 0 ask for white
        // throughout.
        expectTile(page, 0, kTile, kTile / 4, kTile * 3 / 4);
        expectTile(page, kTile, kTile, 0, 0);
    }
}

// Tiles are damaged as strips are: the rows that decoded are shown, the rest
// of the tile is white, the other tiles are whole, and the page is marked.
TEST_P(DamagedFax, TilesShowTheLinesThatDecodedAndTheRestWhite)
{
    const FaxCase &c = GetParam();
    const std::string path = file("tiled-fax.tif");
    writeBytes(path, tiledFaxTiff(c.compression, c.t4options, [](int, std::string &) {}));
    {
        SCOPED_TRACE("intact");
        const Image page = readOnly(path);
        ASSERT_EQ(page.width(), 2 * kTile);
        ASSERT_EQ(page.depth(), 1);
        EXPECT_FALSE(page.damaged());
        for (int t = 0; t < 4; ++t)
            expectTile(page, t % 2 * kTile, t / 2 * kTile, kTile, kTile);
    }
    // Tile 1's coded data ends halfway; tile 2 has bad code words in its middle.
    writeBytes(path, tiledFaxTiff(c.compression, c.t4options, [](int t, std::string &coded) {
                   if (t == 1)
                       coded.resize(coded.size() / 2);
                   // Four bytes are enough to break a tile, whose coded data is much shorter than
                   // that of the strip page. Tiles 0 and 3 go in as they are, to show that damage
                   // does not spread.
                   if (t == 2)
                       for (std::size_t i = coded.size() / 2; i < coded.size() / 2 + 4; ++i)
                           coded[i] = char(coded[i] ^ 0x5a);
               }));
    for (const bool inMemory : {false, true}) {
        SCOPED_TRACE(inMemory ? "damaged, read from memory" : "damaged");
        const Image page = inMemory ? readFromMemory(path) : readOnly(path);
        ASSERT_EQ(page.width(), 2 * kTile);
        EXPECT_TRUE(page.damaged());
        expectTile(page, 0, 0, kTile, kTile);
        expectTile(page, kTile, 0, kTile / 4, kTile * 3 / 4);
        // Nothing is asked of the rows after the bad codes, as for strips, while the shortened
        // tile above must turn white by row 24.
        expectTile(page, 0, kTile, kTile / 4, kTile);
        expectTile(page, kTile, kTile, kTile, kTile);
    }
}

} // namespace
