// JPEG files: damage is reported in libjpeg's words and nothing reaches the
// terminal; CMYK files read as Leptonica reads them.
#include <gtest/gtest.h>

#include <leptonica/allheaders.h>

#include <cstdio>
#include <fstream>
#include <jpeglib.h>
#include <string>
#include <vector>

#include <unistd.h>

#include "fixtures.h"
#include "imaging/document.h"
#include "imaging/error.h"

namespace {

// What this process writes to standard error while one lives.
class StderrCapture {
public:
    // The old descriptor is duplicated before standard error is pointed at the temporary file, as
    // that copy is the way back for restore(). Members are initialised in the order file_, saved_.
    StderrCapture() : file_(std::tmpfile()), saved_(::dup(STDERR_FILENO))
    {
        // Text buffered earlier goes to the old target first, or it would count as captured.
        std::fflush(stderr);
        ::dup2(::fileno(file_), STDERR_FILENO);
    }
    // Restoring comes before closing, so standard error is back in place even when text() was not
    // called.
    ~StderrCapture()
    {
        restore();
        std::fclose(file_);
    }
    // Ends the capture before reading it: later writes go to the real standard error again, and a
    // second call returns the same text.
    std::string text()
    {
        restore();
        std::string s;
        std::rewind(file_);
        for (int c; (c = std::fgetc(file_)) != EOF;)
            s += char(c);
        return s;
    }

private:
    // Runs once; saved_ at -1 marks the work as done, so text() and the destructor can both call
    // it.
    void restore()
    {
        if (saved_ < 0)
            return;
        // Pending text must be flushed while the descriptor still leads to the temporary file.
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    std::FILE *file_;
    int saved_;
};

void writeBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A CMYK JPEG from libjpeg: a gradient of each ink over the rows, with or
// without Adobe's marker (whose writers store the inks inverted).
std::string cmykJpeg(bool adobe)
{
    jpeg_compress_struct c{};
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *buf = nullptr;
    unsigned long size = 0;
    // The library allocates the buffer, and the caller has to free it.
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = 40;
    c.image_height = 32;
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    // Set after jpeg_set_defaults, which chooses the marker itself for a CMYK file and would
    // overwrite this.
    c.write_Adobe_marker = adobe;
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(40 * 4);
    // jpeg_write_scanlines advances next_scanline. The samples stay within a byte: at most 39 * 6
    // = 234, 31 * 8 = 248 and 128 + 31 * 4 = 252.
    while (c.next_scanline < c.image_height) {
        for (int x = 0; x < 40; ++x) {
            row[std::size_t(x) * 4 + 0] = JSAMPLE(x * 6);
            row[std::size_t(x) * 4 + 1] = JSAMPLE(c.next_scanline * 8);
            row[std::size_t(x) * 4 + 2] = JSAMPLE(255 - x * 6);
            row[std::size_t(x) * 4 + 3] = JSAMPLE(128 + c.next_scanline * 4);
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // The address and size are final only after jpeg_finish_compress has flushed the last bytes.
    std::string data(reinterpret_cast<const char *>(buf), size);
    std::free(buf);
    return data;
}

} // namespace

TEST(JpegDamaged, ReasonsAreLibjpegsAndNothingIsPrinted)
{
    fixtures::TempHome home;
    const std::string good = home.file("good.jpg");
    imaging::writePage(fixtures::textPage(64, 48, 8), good, imaging::Format::Jpeg, false);
    const std::string bytes = fixtures::readBytes(good);
    // The marker after the JFIF segment (APP0: its length at bytes 4 and 5).
    const std::size_t second = 4 + ((std::size_t(std::uint8_t(bytes[4])) << 8) | std::uint8_t(bytes[5]));
    // The baseline frame header: after its two marker bytes come two of length and one of
    // precision, so the height is at sof + 5.
    const std::size_t sof = bytes.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    // A JFIF segment of length 16 gives second = 20: byte 20 is the 0xFF of the next marker and
    // byte 21 its code, which is replaced here.
    std::string badMarker = bytes, noHeight = bytes;
    badMarker[second + 1] = '\x02';
    noHeight.replace(sof + 5, 2, std::string(2, '\0'));
    // In the last case the letter t after 0xFF is read as a marker code, hence 0x74.
    const struct {
        const char *name;
        std::string bytes, reason;
    } cases[] = {
        {"truncated in the header", bytes.substr(0, second + 20),
         "the JPEG data is damaged (Premature end of JPEG file)"},
        {"truncated in the image data", bytes.substr(0, bytes.size() * 3 / 4),
         "the JPEG data is damaged (the data is incomplete)"},
        {"a marker that does not exist", badMarker, "the JPEG data is damaged (Unsupported marker type 0x02)"},
        {"no image height", noHeight, "the JPEG data is damaged (Empty JPEG image (DNL not supported))"},
        {"a JPEG start and then text", std::string("\xFF\xD8\xFF") + "this is no JPEG at all",
         "the JPEG data is damaged (Unsupported marker type 0x74)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = home.file("damaged.jpg");
        writeBytes(path, c.bytes);
        StderrCapture err;
        // Stays in place when nothing is thrown, so a damaged file that opens fails the comparison
        // below.
        std::string message = "(opened)";
        try {
            imaging::openDocument(path)->readPage(0);
        } catch (const imaging::Error &e) {
            message = e.what();
        }
        EXPECT_EQ(message, "cannot open " + path + ": " + c.reason);
        EXPECT_EQ(err.text(), "");
    }
}

// Leptonica's reader decoded CMYK files before the engine's own decoder
// did; the colours stay as they were.
TEST(JpegCmyk, ReadAsLeptonicaReadsThem)
{
    fixtures::TempHome home;
    for (const bool adobe : {true, false}) {
        SCOPED_TRACE(adobe ? "Adobe marker" : "no Adobe marker");
        const std::string data = cmykJpeg(adobe), path = home.file("cmyk.jpg");
        writeBytes(path, data);
        const imaging::Image page = imaging::openDocument(path)->readPage(0);
        // The same bytes decoded by Leptonica in full size and without a colormap are the measure
        // for the page.
        PIX *lept = pixReadMemJpeg(reinterpret_cast<const l_uint8 *>(data.data()), data.size(), 0, 1, nullptr, 0);
        ASSERT_NE(lept, nullptr);
        const imaging::Image expected(lept);
        EXPECT_EQ(page.depth(), 24);
        std::string why;
        EXPECT_TRUE(fixtures::samePixels(page, expected, &why)) << why;
    }
}
