// Uncompressed TIFF pages whose data the file cuts short show the rows it
// holds, white below, marked damaged, as fax pages do; a header that claims
// far more than the file holds is refused.
#include <gtest/gtest.h>

#include <leptonica/allheaders.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "imaging/document.h"
#include "imaging/error.h"

using namespace imaging;

namespace {

// A little-endian TIFF with its directory first and the page data last, so
// cutting the file cuts only the data. Samples are the bytes of `data`.
struct Raw {
    std::uint32_t width = 0, height = 0;
    std::uint16_t bps = 8, spp = 1, photometric = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG;
    std::uint32_t rowsPerStrip = 0; // 0: one strip
    std::uint32_t tile = 0; // tile width and length; 0: strips
    std::string data; // every strip (or tile) back to back, full size
    std::vector<std::uint16_t> colormap = {};
};

std::string rawTiff(const Raw &r)
{
    std::string head = "II*";
    head += '\0';
    auto put = [](std::string &s, std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            s += char((v >> (8 * i)) & 255);
    };
    put(head, 8, 4);
    const std::uint32_t rps = r.rowsPerStrip ? r.rowsPerStrip : r.height;
    const std::uint32_t planes = r.planar == PLANARCONFIG_SEPARATE ? r.spp : 1;
    const std::uint32_t across = r.tile ? (r.width + r.tile - 1) / r.tile : 1;
    const std::uint32_t down = r.tile ? (r.height + r.tile - 1) / r.tile : (r.height + rps - 1) / rps;
    const std::uint32_t chunks = across * down * planes;
    const std::uint64_t chunkBytes = r.data.size() / chunks;
    struct Entry {
        std::uint16_t tag, type;
        std::vector<std::uint64_t> values;
    };
    std::vector<std::uint64_t> offsets(chunks), counts(chunks, chunkBytes);
    std::vector<Entry> entries = {
        {256, 4, {r.width}},  {257, 4, {r.height}},      {258, 3, std::vector<std::uint64_t>(r.spp, r.bps)},
        {259, 3, {1}},        {262, 3, {r.photometric}}, {277, 3, {r.spp}},
        {284, 3, {r.planar}},
    };
    if (r.tile) {
        entries.push_back({322, 4, {r.tile}});
        entries.push_back({323, 4, {r.tile}});
    } else {
        entries.push_back({278, 4, {rps}});
    }
    if (!r.colormap.empty())
        entries.push_back({320, 3, std::vector<std::uint64_t>(r.colormap.begin(), r.colormap.end())});
    const bool tiled = r.tile != 0;
    entries.push_back({std::uint16_t(tiled ? 324 : 273), 4, {}});
    entries.push_back({std::uint16_t(tiled ? 325 : 279), 4, std::vector<std::uint64_t>(counts)});
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.tag < b.tag; });
    // Layout: directory, then arrays that do not fit an entry, then data.
    const std::uint64_t dirBytes = 2 + 12 * entries.size() + 4;
    std::uint64_t extra = 0;
    for (const Entry &e : entries) {
        const std::size_t n = e.tag == 273 || e.tag == 324 ? chunks : e.values.size();
        const std::size_t size = n * (e.type == 3 ? 2 : 4);
        if (size > 4)
            extra += size;
    }
    const std::uint64_t dataAt = 8 + dirBytes + extra;
    for (std::uint32_t i = 0; i < chunks; ++i)
        offsets[i] = dataAt + i * chunkBytes;
    for (Entry &e : entries)
        if (e.tag == 273 || e.tag == 324)
            e.values = offsets;
    std::string dir, arrays;
    put(dir, entries.size(), 2);
    for (const Entry &e : entries) {
        const int width = e.type == 3 ? 2 : 4;
        std::string bytes;
        for (std::uint64_t v : e.values)
            put(bytes, v, width);
        put(dir, e.tag, 2);
        put(dir, e.type, 2);
        put(dir, e.values.size(), 4);
        if (bytes.size() <= 4) {
            bytes.resize(4, '\0');
            dir += bytes;
        } else {
            put(dir, 8 + dirBytes + arrays.size(), 4);
            arrays += bytes;
        }
    }
    put(dir, 0, 4);
    return head + dir + arrays + r.data;
}

void writeBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Grey level (0..255, as shown) at x, y of a page of any depth.
int greyAt(const Image &page, int x, int y)
{
    PIX *rgb = pixConvertTo32(page.get());
    l_int32 r = 0, g = 0, b = 0;
    pixGetRGBPixel(rgb, x, y, &r, &g, &b);
    pixDestroy(&rgb);
    return (r + g + b) / 3;
}

struct CutCase {
    const char *name;
    Raw raw;
    std::function<int(int, int)> shown; // grey where the data is there
};

TEST(CutUncompressedTiff, ShowsTheRowsItHoldsAndWhiteBelow)
{
    fixtures::TempHome home;
    const std::string path = home.file("cut.tif");
    const int w = 40, h = 30;
    // Dark stripes: every byte 0x00 (black in min-is-black) or 0x40.
    auto bytes = [&](std::size_t n, const std::function<std::uint8_t(std::size_t)> &at) {
        std::string s(n, '\0');
        for (std::size_t i = 0; i < n; ++i)
            s[i] = char(at(i));
        return s;
    };
    std::vector<CutCase> cases;
    cases.push_back({"grey 8, one strip",
                     Raw{.width = w, .height = h, .data = bytes(w * h, [](std::size_t i) { return i % 3 ? 0x40 : 0; })},
                     [&](int x, int y) { return (y * w + x) % 3 ? 0x40 : 0; }});
    cases.push_back({"grey 8, strips of 4 rows",
                     Raw{.width = w,
                         .height = h,
                         .rowsPerStrip = 4,
                         .data = bytes(w * 32, [](std::size_t i) { return i % 3 ? 0x40 : 0; })},
                     [&](int x, int y) { return (y * w + x) % 3 ? 0x40 : 0; }});
    cases.push_back({"bilevel min-is-white",
                     Raw{.width = w,
                         .height = h,
                         .bps = 1,
                         .photometric = PHOTOMETRIC_MINISWHITE,
                         .data = bytes(5 * h, [](std::size_t) { return 0xf0; })},
                     [](int x, int) { return x % 8 < 4 ? 0 : 255; }});
    cases.push_back({"grey 16",
                     Raw{.width = w,
                         .height = h,
                         .bps = 16,
                         .data = bytes(2 * w * h,
                                       [](std::size_t i) {
                                           return i % 2 ? 0x20 : 0x00; // 0x2000 little-endian
                                       })},
                     [](int, int) { return 0x20; }});
    cases.push_back({"rgb",
                     Raw{.width = w,
                         .height = h,
                         .spp = 3,
                         .photometric = PHOTOMETRIC_RGB,
                         .data = bytes(3 * w * h, [](std::size_t) { return 0x30; })},
                     [](int, int) { return 0x30; }});
    std::vector<std::uint16_t> map(3 * 16, 0); // index 5 is white, the rest black
    map[5] = map[16 + 5] = map[32 + 5] = 0xffff;
    cases.push_back({"palette 4, white not first",
                     Raw{.width = w,
                         .height = h,
                         .bps = 4,
                         .photometric = PHOTOMETRIC_PALETTE,
                         .data = bytes(w / 2 * h, [](std::size_t) { return 0x00; }),
                         .colormap = map},
                     [](int, int) { return 0; }});
    cases.push_back({"grey 8, tiles of 16",
                     Raw{.width = w, .height = h, .tile = 16, .data = bytes(6 * 256, [](std::size_t) { return 0x10; })},
                     [](int, int) { return 0x10; }});
    for (const CutCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string whole = rawTiff(c.raw);
        writeBytes(path, whole);
        {
            const Image page = openDocument(path)->readPage(0);
            EXPECT_FALSE(page.damaged());
            EXPECT_EQ(greyAt(page, 0, h - 1), c.shown(0, h - 1));
        }
        // The file ends a third of the way into the page data.
        writeBytes(path, whole.substr(0, whole.size() - c.raw.data.size() * 2 / 3));
        const Image page = openDocument(path)->readPage(0);
        ASSERT_EQ(page.width(), w);
        ASSERT_EQ(page.height(), h);
        EXPECT_TRUE(page.damaged());
        EXPECT_EQ(page.damageReason(), "the file ends before the page's data does");
        // A third of the data: ten rows, or two of the six tiles.
        if (c.raw.tile) {
            EXPECT_EQ(greyAt(page, 0, 0), c.shown(0, 0));
        }
        const int held = c.raw.tile ? -1 : h / 3 - 1;
        for (int y = 0; y <= held; ++y)
            for (int x = 0; x < w; ++x)
                if (greyAt(page, x, y) != c.shown(x, y)) {
                    ADD_FAILURE() << "row " << y << " x " << x << ": " << greyAt(page, x, y) << " instead of "
                                  << c.shown(x, y);
                    y = held + 1;
                    break;
                }
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(greyAt(page, x, h - 1), 255) << "x " << x << " of the last row";
    }
}

// A page that claims hundreds of megabytes of raw data from a file of a few
// hundred bytes is refused in words, before it is allocated.
TEST(CutUncompressedTiff, HugeClaimsAgainstATinyFileAreRefused)
{
    fixtures::TempHome home;
    const std::string path = home.file("claims.tif");
    struct Case {
        const char *name;
        Raw raw;
        const char *held, *bytes; // of the page's data, as the message gives them
    };
    const Case cases[] = {
        {"grey 24000 x 24000", Raw{.width = 24000, .height = 24000, .data = std::string(100, '\x40')}, "100",
         "576000000"},
        {"bilevel 24000 x 24000",
         Raw{.width = 24000,
             .height = 24000,
             .bps = 1,
             .photometric = PHOTOMETRIC_MINISWHITE,
             .data = std::string(100, '\x40')},
         "100", "72000000"},
        {"rgb in strips",
         Raw{.width = 12000,
             .height = 12000,
             .spp = 3,
             .photometric = PHOTOMETRIC_RGB,
             .rowsPerStrip = 4000,
             .data = std::string(300, '\x40')},
         "300", "432000000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string whole = rawTiff(c.raw);
        // The byte counts say the whole page is there; the file holds a few bytes of it.
        writeBytes(path, whole);
        try {
            openDocument(path)->readPage(0);
            ADD_FAILURE() << "the page was read";
        } catch (const Error &e) {
            EXPECT_EQ(std::string(e.what()), "cannot read page 1 of " + path + ": the file holds " + c.held + " of the "
                                                 + c.bytes + " bytes of the page's data")
                << e.what();
        }
    }
}

} // namespace
