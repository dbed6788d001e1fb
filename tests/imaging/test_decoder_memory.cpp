// A file costs no more memory than its data can fill: a tiny file whose
// header claims a huge page fails at once, in words, without the page.
#include <gtest/gtest.h>

#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixtures.h"
#include "imaging/document.h"

namespace {

using fixtures::statusKb;

struct Outcome {
    std::string message; // of opening and reading page 1
    long peakGrowthKb = -1; // of resident memory while doing it
};

// Opens `path` and reads its first page in a child, whose address space may
// grow by at most `roomKb` beyond what it holds (0: no limit).
Outcome readInChild(const std::string &path, long roomKb)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {"(no pipe)", -1};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (roomKb > 0) {
            const rlim_t limit = rlim_t(statusKb("VmSize") + roomKb) * 1024;
            const rlimit l{limit, limit};
            ::setrlimit(RLIMIT_AS, &l);
        }
        std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts from here
        const long before = statusKb("VmRSS");
        const std::string msg = fixtures::firstPageError(path);
        const std::string out = std::to_string(statusKb("VmHWM") - before) + "\n" + msg;
        (void)!::write(fds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        got.append(buf, std::size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const auto nl = got.find('\n');
    if (nl == std::string::npos)
        return {"(the child died: " + std::to_string(status) + ")", -1};
    return {got.substr(nl + 1), std::stol(got.substr(0, nl))};
}

// A 24000 x 24000 PNG of which only three rows were written.
void writeHugePng(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, 24000, 24000, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Noise, so that zlib hands its output over: 72 kB of rows.
    std::string row(24000, '\0');
    std::uint32_t x = 1;
    for (int i = 0; i < 3; ++i) {
        for (char &c : row)
            c = char((x = x * 1103515245u + 12345u) >> 24);
        png_write_row(png, reinterpret_cast<png_const_bytep>(row.data()));
    }
    png_write_flush(png);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// A 24000 x 24000 grey TIFF in one strip of 100 bytes.
void writeHugeTiff(const std::string &path, std::uint16_t compression)
{
    TIFF *tif = TIFFOpen(path.c_str(), "w");
    ASSERT_TRUE(tif);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 24000);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 24000);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 24000);
    std::string junk(100, '\0');
    for (std::size_t i = 0; i < junk.size(); ++i)
        junk[i] = char(i * 37);
    ASSERT_EQ(TIFFWriteRawStrip(tif, 0, junk.data(), tmsize_t(junk.size())), 100);
    TIFFClose(tif);
}

// A small JPEG whose frame header is made to claim 24000 x 24000 pixels,
// with `padding` bytes of comments before it.
void writeHugeJpeg(const std::string &path, std::size_t padding)
{
    const std::string small = path + ".small.jpg";
    imaging::writePage(fixtures::textPage(16, 16, 8), small, imaging::Format::Jpeg, false);
    std::string b = fixtures::readBytes(small);
    const std::size_t sof = b.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    b.replace(sof + 5, 4, "\x5D\xC0\x5D\xC0"); // 24000 x 24000
    std::string comments;
    for (; padding > 0; padding -= std::min<std::size_t>(padding, 65000)) {
        const std::size_t n = std::min<std::size_t>(padding, 65000);
        comments += "\xFF\xFE";
        comments += char((n + 2) >> 8);
        comments += char((n + 2) & 255);
        comments += std::string(n, ' ');
    }
    b.insert(2, comments);
    std::ofstream(path, std::ios::binary) << b;
}

TEST(DecoderMemory, HugeClaimsInTinyFilesFailAtOnceInWords)
{
    fixtures::TempHome home;
    struct Case {
        std::string file;
        std::string reason, ending; // the message starts and ends so
        bool refusedBeforeAllocating; // so even a tight address space holds
    };
    const std::string png = home.file("huge.png"), jpg = home.file("huge.jpg"), padded = home.file("padded.jpg");
    const std::string raw = home.file("raw.tif"), lzw = home.file("lzw.tif"), zip = home.file("zip.tif"),
                      packbits = home.file("packbits.tif");
    writeHugePng(png);
    writeHugeJpeg(jpg, 0);
    writeHugeJpeg(padded, 200000); // enough bytes to pass for the size: the data then runs out
    writeHugeTiff(raw, COMPRESSION_NONE);
    writeHugeTiff(lzw, COMPRESSION_LZW);
    writeHugeTiff(zip, COMPRESSION_ADOBE_DEFLATE);
    writeHugeTiff(packbits, COMPRESSION_PACKBITS);
    const Case cases[] = {
        {png, "cannot open " + png + ": the PNG data is damaged ",
         "(the file holds too little data for 24000 x 24000 pixels)", true},
        {jpg, "cannot open " + jpg + ": the JPEG data is damaged ",
         "(the file holds too little data for 24000 x 24000 pixels)", true},
        // libtiff takes the rest of the file for the strip of an uncompressed page.
        {raw, "cannot read page 1 of " + raw + ": the file holds ", " of the 576000000 bytes of the page's data", true},
        {padded, "cannot open " + padded + ": the JPEG data is damaged ", "(the data is incomplete)", false},
        {lzw, "cannot read page 1 of " + lzw + ": ", "", false},
        {zip, "cannot read page 1 of " + zip + ": ", "", false},
        {packbits, "cannot read page 1 of " + packbits + ": ", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const Outcome o = readInChild(c.file, c.refusedBeforeAllocating ? 64 * 1024 : 0);
        EXPECT_EQ(o.message.rfind(c.reason, 0), 0u) << o.message;
        EXPECT_TRUE(o.message.size() >= c.reason.size() + c.ending.size()
                    && o.message.compare(o.message.size() - c.ending.size(), c.ending.size(), c.ending) == 0)
            << o.message;
        EXPECT_EQ(o.message.find("memory"), std::string::npos) << o.message;
        // The page would be 576 MB; AddressSanitizer's shadow of the
        // reserved (untouched) page takes an eighth of that.
        EXPECT_GE(o.peakGrowthKb, 0);
        EXPECT_LT(o.peakGrowthKb, 128 * 1024) << "resident memory grew by " << o.peakGrowthKb << " kB";
    }
}

} // namespace
