// PDF: scanned pages read from their own image (checked against Poppler's
// own drawing of the same file), other pages drawn at the render resolution,
// files refused with a reason, and pages written and appended (checked with
// qpdf --check, pdfinfo, pdfimages and pdftoppm).
#define POINTERHOLDER_TRANSITION 4
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <tiffio.h>

#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "fixtures.h"
#include "imaging/document.h"
#include "imaging/error.h"
#include "imaging/foreign_render.h"
#include "imaging/passwords.h"

using imaging::Error;
using imaging::Format;
using imaging::Image;

namespace {

// Output of a shell command; the test fails when it does not exit with 0.
std::string output(const std::string &cmd)
{
    return fixtures::commandOutput(cmd);
}

// Takes the text after "key:" up to the end of that line, with the padding spaces cut off. A
// missing key gives "<no key>" rather than an empty string, so the failing comparison names what
// was not found.
std::string pdfinfoValue(const std::string &path, const std::string &key)
{
    const std::string out = output("pdfinfo '" + path + "'");
    const auto at = out.find(key + ":");
    if (at == std::string::npos)
        return "<no " + key + ">";
    auto from = out.find_first_not_of(' ', at + key.size() + 1);
    // On the last line, if no newline follows, find returns npos and substr clips the huge count
    // to the end of the text.
    return out.substr(from, out.find('\n', from) - from);
}

// Poppler's own drawing of a page at the given resolution (grey or colour).
Image popplerPage(const std::string &pdf, int page, int xres, int yres, bool colour)
{
    // The drawing lands beside the PDF under a fixed name, so a second call for the same file
    // overwrites the first one. The image is loaded before returning, which makes that harmless.
    const std::string base = pdf + ".poppler";
    // Pages count from 1 here, while readPage counts from 0. With -singlefile pdftoppm adds no
    // page number to the name, so the result is exactly base.ppm or base.pgm.
    output("pdftoppm -f " + std::to_string(page) + " -l " + std::to_string(page) + " -singlefile -rx "
           + std::to_string(xres) + " -ry " + std::to_string(yres) + (colour ? "" : " -gray") + " '" + pdf + "' '"
           + base + "'");
    Image img(pixRead((base + (colour ? ".ppm" : ".pgm")).c_str()));
    EXPECT_TRUE(img) << "pdftoppm wrote nothing for " << pdf;
    return img;
}

// Opens the document afresh on each call; tests that check state kept by one open document hold
// their own pointer instead.
Image readPage(const std::string &path, int index = 0)
{
    return imaging::openDocument(path)->readPage(index);
}

// Both opening and reading the first page can refuse a file, so both stand inside the try. Only
// imaging::Error is turned into text; another exception type would escape and fail the test.
std::string failureOf(const std::string &path)
{
    try {
        auto doc = imaging::openDocument(path);
        doc->readPage(0);
    } catch (const Error &e) {
        return e.what();
    }
    return "(no error)";
}

// ------------------------------------------------------------ fixture PDFs made with qpdf

// Fax data of a bilevel page as libtiff encodes it (K < 0: G4, 0: G3 1-D, > 0: G3 2-D;
// `compression` replaces what K says, `g3options` are added to it).
std::string faxData(const Image &page, int k, const std::string &scratch, int compression = 0, int g3options = 0)
{
    // libtiff serves as the encoder: the page is written as a TIFF with a single strip, and the
    // strip's raw bytes are then read back undecoded. They are a bare fax stream, which is what
    // CCITTFaxDecode takes.
    TIFF *t = TIFFOpen(scratch.c_str(), "w");
    const int w = page.width(), h = page.height();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    // One strip holds all the rows. With more strips, strip 0 would carry only the top of the
    // page.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
    // With MINISWHITE a 1 bit is black, as in Leptonica's 1-bit images, so the rows need no
    // inverting.
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_COMPRESSION,
                 compression ? compression
                 : k < 0     ? COMPRESSION_CCITTFAX4
                             : COMPRESSION_CCITTFAX3);
    // The options tag belongs to the Group 3 codec, so it is left out for G4 and when
    // `compression` names another scheme. For k = 4 with GROUP3OPT_FILLBITS both bits are set
    // together.
    if (k >= 0 && !compression)
        TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, (k > 0 ? GROUP3OPT_2DENCODING : 0) | g3options);
    // Bytes per row, rounded up: 250 pixels give (250 + 7) / 8 = 32.
    std::vector<unsigned char> row(std::size_t((w + 7) / 8));
    for (int y = 0; y < h; ++y) {
        const l_uint32 *line = pixGetData(page.get()) + std::size_t(y) * pixGetWpl(page.get());
        // Leptonica keeps pixels in 32-bit words in host byte order, so on a little-endian machine
        // a plain copy would swap the bytes within each word. GET_DATA_BYTE picks them from left
        // to right.
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = static_cast<unsigned char>(GET_DATA_BYTE(line, i));
        TIFFWriteScanline(t, row.data(), std::uint32_t(y), 0);
    }
    // Closing writes out the strip and the directory; the file can be opened for reading only
    // after that.
    TIFFClose(t);
    t = TIFFOpen(scratch.c_str(), "r");
    std::string data(std::size_t(TIFFRawStripSize(t, 0)), '\0');
    // The raw read skips the decoder; the buffer was sized with the encoded length, not the length
    // of the pixels.
    TIFFReadRawStrip(t, 0, data.data(), tmsize_t(data.size()));
    TIFFClose(t);
    return data;
}

// Samples of a page as PDF packs them: 1 bit (1 = white), grey, RGB or palette indices.
std::string packedSamples(PIX *pix)
{
    // Works row by row because Leptonica pads rows to whole words and PDF only to whole bytes: 250
    // grey pixels take 252 bytes in memory but 250 in the output.
    const int w = pixGetWidth(pix), h = pixGetHeight(pix), d = pixGetDepth(pix);
    std::string out;
    for (int y = 0; y < h; ++y) {
        const l_uint32 *line = pixGetData(pix) + std::size_t(y) * pixGetWpl(pix);
        // A 32-bit pixel yields three bytes, red, green and blue; its fourth byte is dropped.
        if (d == 32) {
            for (int x = 0; x < w; ++x) {
                out += char(GET_DATA_BYTE(line + x, COLOR_RED));
                out += char(GET_DATA_BYTE(line + x, COLOR_GREEN));
                out += char(GET_DATA_BYTE(line + x, COLOR_BLUE));
            }
        } else {
            // Without a colour map a 1 bit is black in Leptonica but white in DeviceGray, so 1-bit
            // rows are inverted. Grey levels and palette indices mean the same on both sides and
            // pass unchanged.
            for (int i = 0; i < (w * d + 7) / 8; ++i)
                out += char(d == 1 && !pixGetColormap(pix) ? ~GET_DATA_BYTE(line, i) : GET_DATA_BYTE(line, i));
        }
    }
    return out;
}

std::string jpegData(PIX *pix)
{
    l_uint8 *buf = nullptr;
    size_t n = 0;
    // Leptonica allocates the buffer, so it is copied into the string and then released with
    // lept_free. The quality is 80 and the JPEG is not progressive.
    pixWriteMemJpeg(&buf, &n, pix, 80, 0);
    std::string s(reinterpret_cast<char *>(buf), n);
    lept_free(buf);
    return s;
}

QPDFObjectHandle name(const char *n)
{
    return QPDFObjectHandle::newName(n);
}
QPDFObjectHandle integer(long long v)
{
    return QPDFObjectHandle::newInteger(v);
}

struct PageSpec {
    // A maker rather than a finished object, because the stream has to belong to the QPDF that
    // writeFixture creates later.
    std::function<QPDFObjectHandle(QPDF &)> image; // the image XObject
    double wPt, hPt;
    // Degrees clockwise; 0 leaves the /Rotate key out altogether.
    int rotate = 0;
    // Raw content operators, in points from the lower left corner of the page, since the image's
    // own matrix has been undone by then.
    std::string extra{}; // content drawn after the image
    // Has to be true when `extra` selects /F1; otherwise the page has no such font resource.
    bool withFont = false;
    // Factor on both sides of the image, which stays at the lower left corner: 0.5 covers a
    // quarter of the page's area.
    double imageScale = 1.0; // of the page the image covers
};

// Writes one file with the pages in the order given. Each page gets its own resources, with the
// image named /Im0, and a content stream that draws the image first and `extra` over it.
void writeFixture(const std::string &path, const std::vector<PageSpec> &pages)
{
    QPDF q;
    // Sets up the catalog and an empty page tree, which addPage below needs.
    q.emptyPDF();
    for (const PageSpec &s : pages) {
        QPDFObjectHandle xo = QPDFObjectHandle::newDictionary();
        xo.replaceKey("/Im0", q.makeIndirectObject(s.image(q)));
        QPDFObjectHandle res = QPDFObjectHandle::newDictionary();
        res.replaceKey("/XObject", xo);
        if (s.withFont) {
            QPDFObjectHandle font = QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
            QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
            fonts.replaceKey("/F1", q.makeIndirectObject(font));
            res.replaceKey("/Font", fonts);
        }
        // PDF draws an image into a unit square, so the cm matrix stretches that square to the
        // size in points. std::to_string keeps six decimals, enough for the 1e-4 that onPage takes
        // off: 60 points come out as 59.999900. The q and Q keep the matrix away from `extra`.
        const std::string content = "q " + std::to_string(s.wPt * s.imageScale) + " 0 0 "
                                    + std::to_string(s.hPt * s.imageScale) + " 0 0 cm /Im0 Do Q\n" + s.extra;
        QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
        page.replaceKey("/Type", name("/Page"));
        page.replaceKey("/MediaBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, s.wPt, s.hPt)));
        page.replaceKey("/Resources", res);
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&q, content));
        if (s.rotate)
            page.replaceKey("/Rotate", integer(s.rotate));
        // The false asks for the page to go at the end rather than at the front, which keeps the
        // order of `pages`.
        QPDFPageDocumentHelper(q).addPage(QPDFPageObjectHelper(q.makeIndirectObject(page)), false);
    }
    QPDFWriter w(q, path.c_str());
    w.write();
}

// An image XObject of w x h with the given keys and (already encoded) data.
std::function<QPDFObjectHandle(QPDF &)> imageOf(int w, int h, const std::string &keys, const std::string &data,
                                                const std::string &filter, const std::string &parms = "null")
{
    // Captures by copy, because the lambda runs inside writeFixture, when the caller's temporary
    // strings may be gone.
    return [=](QPDF &q) {
        QPDFObjectHandle dict = QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image /Width " + std::to_string(w)
                                                        + " /Height " + std::to_string(h) + " " + keys + " >>");
        QPDFObjectHandle s = QPDFObjectHandle::newStream(&q);
        // The dictionary goes in before the data: replaceStreamData adds the filter and its
        // parameters to the dictionary in place, and a later replaceDict would drop them.
        s.replaceDict(dict);
        // An empty filter name means plain samples. QPDFWriter compresses such streams with Flate
        // by default, which is how the "flate" cases come about; data with a filter named here is
        // already encoded.
        s.replaceStreamData(data, filter.empty() ? QPDFObjectHandle::newNull() : name(filter.c_str()),
                            QPDFObjectHandle::parse(parms));
        return s;
    };
}

// Quarter turns go clockwise, the same direction as a page's /Rotate, so one quarter stands for
// /Rotate 90.
Image rotated(const Image &src, int quarters)
{
    Image r(pixRotateOrth(src.get(), quarters));
    return r;
}

Image inverted(const Image &src)
{
    // The null destination makes Leptonica return a new image, so the source stays as it was for
    // later comparisons.
    Image r(pixInvert(nullptr, src.get()));
    return r;
}

// ------------------------------------------------------------ reading scans

struct ScanCase {
    const char *name;
    int depth; // of the source page and of the page read back
    // Given to the source page, and also the resolution the page read back must have when the
    // expected image carries none.
    int xres, yres;
    // Builds the image from the source page; `expected` is what the page must show.
    std::function<PageSpec(const Image &src, const std::string &scratch)> makePage;
    // By default the page must come back unchanged; a case replaces this when its PDF shows
    // something other than the source.
    std::function<Image(const Image &src)> expected = [](const Image &s) { return s.copy(); };
    bool colour = false; // compare with Poppler in colour
};

// K has to match the way faxData encoded the page. /Columns is always written, because a fax
// decoder otherwise assumes 1728 pixels a row and would break the rows in the wrong places.
std::string faxParms(const Image &s, int k, const std::string &more = "")
{
    return "<< /K " + std::to_string(k) + " /Columns " + std::to_string(s.width()) + " /Rows "
           + std::to_string(s.height()) + " " + more + " >>";
}

// A hair under the exact size, as the engine writes it, so that Poppler
// draws the image pixel for pixel.
PageSpec onPage(const Image &s, std::function<QPDFObjectHandle(QPDF &)> image)
{
    // The size follows from the pixels and the resolution: 250 pixels at 300 dpi are 250 * 72 /
    // 300 = 60 points, less 0.0001. The source must therefore have its resolution set, or this
    // divides by zero.
    return {std::move(image), s.width() * 72.0 / s.xres() - 1e-4, s.height() * 72.0 / s.yres() - 1e-4};
}

const char *kGrey1 = "/ColorSpace /DeviceGray /BitsPerComponent 1";

// Each case wraps a page in one way a scan can be stored. PdfScan makes the source page, writes
// the PDF with `makePage` and holds the result against `expected` and against Poppler. A new case
// is a new entry here, with no change to the test body.
const std::vector<ScanCase> kScanCases = {
    {"g4", 1, 300, 300,
     [](const Image &s, const std::string &t) {
         // K is -1 in both places, for G4. Without /BlackIs1 the decoder gives 0 for black, which
         // is also black in DeviceGray, so no /Decode is needed.
         return onPage(s,
                       imageOf(s.width(), s.height(), kGrey1, faxData(s, -1, t), "/CCITTFaxDecode", faxParms(s, -1)));
     }},
    {"g3 one-dimensional, fax resolution", 1, 204, 98,
     [](const Image &s, const std::string &t) {
         return onPage(s, imageOf(s.width(), s.height(), kGrey1, faxData(s, 0, t), "/CCITTFaxDecode", faxParms(s, 0)));
     }},
    {"g3 one-dimensional, each row byte-aligned and without end-of-line codes", 1, 300, 300,
     [](const Image &s, const std::string &t) {
         // COMPRESSION_CCITTRLE starts every row on a byte boundary and writes no end-of-line
         // codes. The parameters have to announce the alignment, or the decoder would take the
         // padding bits for codes.
         return onPage(s, imageOf(s.width(), s.height(), kGrey1, faxData(s, 0, t, COMPRESSION_CCITTRLE),
                                  "/CCITTFaxDecode", faxParms(s, 0, "/EncodedByteAlign true")));
     }},
    {"g3 two-dimensional, each row byte-aligned after its end-of-line code", 1, 200, 200,
     [](const Image &s, const std::string &t) {
         // GROUP3OPT_FILLBITS pads before each end-of-line code so that the code ends on a byte
         // boundary. The parameters state both the alignment and the presence of the codes.
         return onPage(s, imageOf(s.width(), s.height(), kGrey1, faxData(s, 4, t, 0, GROUP3OPT_FILLBITS),
                                  "/CCITTFaxDecode", faxParms(s, 4, "/EncodedByteAlign true /EndOfLine true")));
     }},
    {"g3 two-dimensional", 1, 200, 200,
     [](const Image &s, const std::string &t) {
         return onPage(s, imageOf(s.width(), s.height(), kGrey1, faxData(s, 4, t), "/CCITTFaxDecode", faxParms(s, 4)));
     }},
    {"BlackIs1 with an inverting Decode", 1, 300, 300,
     [](const Image &s, const std::string &t) {
         // Two inversions cancel out: /BlackIs1 makes black samples 1, and /Decode [1 0] maps 1
         // back to 0, black in DeviceGray. The page must look like the source.
         return onPage(s, imageOf(s.width(), s.height(), std::string(kGrey1) + " /Decode [1 0]", faxData(s, -1, t),
                                  "/CCITTFaxDecode", faxParms(s, -1, "/BlackIs1 true")));
     }},
    {"BlackIs1 alone shows the fax's black as white", 1, 300, 300,
     [](const Image &s, const std::string &t) {
         // The same data without the /Decode: black samples stay 1, which DeviceGray shows as
         // white, so the expected page is the inverted source.
         return onPage(s, imageOf(s.width(), s.height(), kGrey1, faxData(s, -1, t), "/CCITTFaxDecode",
                                  faxParms(s, -1, "/BlackIs1 true")));
     },
     inverted},
    {"image mask", 1, 300, 300,
     [](const Image &s, const std::string &t) {
         // A mask has no colour space: samples of 0 are painted in the current fill colour, black
         // by default, and samples of 1 leave the white page alone. Fax black decodes to 0, so the
         // ink is painted.
         return onPage(s, imageOf(s.width(), s.height(), "/ImageMask true", faxData(s, -1, t), "/CCITTFaxDecode",
                                  faxParms(s, -1)));
     }},
    {"flate, 1 bit", 1, 150, 150,
     [](const Image &s, const std::string &) {
         return onPage(s, imageOf(s.width(), s.height(), kGrey1, packedSamples(s.get()), ""));
     }},
    {"flate, grey", 8, 150, 150,
     [](const Image &s, const std::string &) {
         return onPage(s, imageOf(s.width(), s.height(), "/ColorSpace /DeviceGray /BitsPerComponent 8",
                                  packedSamples(s.get()), ""));
     }},
    {"flate, grey, with data beyond the last row", 8, 150, 150,
     [](const Image &s, const std::string &) {
         // Adds 1 MiB after the samples. The page must still come out the same, so the reader has
         // to go by width and height and not by the length of the data.
         return onPage(s, imageOf(s.width(), s.height(), "/ColorSpace /DeviceGray /BitsPerComponent 8",
                                  packedSamples(s.get()) + std::string(1 << 20, '\x55'), ""));
     }},
    {"flate, colour", 32, 100, 100,
     [](const Image &s, const std::string &) {
         return onPage(s, imageOf(s.width(), s.height(), "/ColorSpace /DeviceRGB /BitsPerComponent 8",
                                  packedSamples(s.get()), ""));
     },
     [](const Image &s) { return s.copy(); }, true},
    {"flate, palette", 8, 120, 120,
     [](const Image &s, const std::string &) {
         // Four colours: index = grey level / 64.
         std::string idx;
         const std::string grey = packedSamples(s.get());
         // The cast matters where char is signed: white, 255, would be -1 and give index 0 instead
         // of 255 / 64 = 3.
         for (char c : grey)
             idx += char(static_cast<unsigned char>(c) / 64);
         // The 3 is the highest index, so the table holds four colours. They have to stay in the
         // order in which the expected page below adds them to its colour map.
         return onPage(s, imageOf(s.width(), s.height(),
                                  "/ColorSpace [/Indexed /DeviceRGB 3 <ff000000ff000000ffffffff>] /BitsPerComponent 8",
                                  idx, ""));
     },
     [](const Image &s) {
         // Made without a resolution, so the test takes the resolution from the case for this
         // page.
         Image p(pixCreate(s.width(), s.height(), 8));
         PIXCMAP *cm = pixcmapCreate(8);
         pixcmapAddColor(cm, 255, 0, 0);
         pixcmapAddColor(cm, 0, 255, 0);
         pixcmapAddColor(cm, 0, 0, 255);
         pixcmapAddColor(cm, 255, 255, 255);
         // The image takes over the colour map here, so nothing frees it separately.
         pixSetColormap(p.get(), cm);
         for (int y = 0; y < s.height(); ++y)
             for (int x = 0; x < s.width(); ++x) {
                 l_uint32 v = 0;
                 pixGetPixel(s.get(), x, y, &v);
                 pixSetPixel(p.get(), x, y, v / 64);
             }
         return p;
     },
     true},
    {"turned a quarter by the page", 1, 300, 300,
     [](const Image &s, const std::string &t) {
         PageSpec p =
             onPage(s, imageOf(s.width(), s.height(), kGrey1, faxData(s, -1, t), "/CCITTFaxDecode", faxParms(s, -1)));
         // Only the page is turned; the stored image stays upright, so the reader has to apply the
         // turn itself.
         p.rotate = 90;
         return p;
     },
     [](const Image &s) {
         Image r = rotated(s, 1);
         // A quarter turn swaps the axes, so the horizontal resolution of the turned page is the
         // vertical one of the source.
         r.setResolution(s.yres(), s.xres());
         return r;
     }},
    {"with an invisible text layer", 1, 300, 300,
     [](const Image &s, const std::string &t) {
         PageSpec p =
             onPage(s, imageOf(s.width(), s.height(), kGrey1, faxData(s, -1, t), "/CCITTFaxDecode", faxParms(s, -1)));
         // Text mode 3 neither fills nor strokes, as in the hidden text of searchable scans. The
         // page must still be read from its image, at depth 1 and the image's resolution.
         p.extra = "BT 3 Tr /F1 12 Tf 20 20 Td (Invoice 1234) Tj ET\n";
         p.withFont = true;
         return p;
     }},
};

class PdfScan : public testing::TestWithParam<ScanCase> {};

TEST_P(PdfScan, ShowsTheImageAtItsOwnResolutionAndDepthAsPopplerDrawsIt)
{
    const ScanCase &c = GetParam();
    SCOPED_TRACE(c.name);
    fixtures::TempHome home;
    // Sizes a whole number of points, so Poppler draws the image 1:1.
    const bool fax = c.xres == 204;
    // Both sizes give whole points at the resolutions used: 238 pixels at 204 dpi are 84 points
    // and 196 at 98 dpi are 144, while 250 x 200 at 300 dpi is 60 x 48. A changed size or a new
    // resolution needs the same check.
    const Image src = fixtures::textPage(fax ? 238 : 250, fax ? 196 : 200, c.depth, c.xres, c.yres);
    const std::string pdf = home.file("scan.pdf");
    writeFixture(pdf, {c.makePage(src, home.file("scratch.tif"))});
    const Image want = c.expected(src);

    auto doc = imaging::openDocument(pdf);
    EXPECT_EQ(doc->format(), Format::Pdf);
    ASSERT_EQ(doc->pageCount(), 1);
    const Image page = doc->readPage(0);
    EXPECT_EQ(page.depth(), c.depth == 8 && !pixGetColormap(want.get()) ? 8 : want.depth());
    // An expected image without a resolution reports 0; the case's own value is used then, as the
    // palette case needs.
    EXPECT_EQ(page.xres(), want.xres() ? want.xres() : c.xres);
    EXPECT_EQ(page.yres(), want.yres() ? want.yres() : c.yres);
    std::string why;
    EXPECT_TRUE(fixtures::samePixels(page, want, &why)) << why;
    // Poppler, drawing the file at the image's resolution, agrees pixel for pixel.
    const Image drawn = popplerPage(pdf, 1, page.xres(), page.yres(), c.colour);
    EXPECT_TRUE(fixtures::samePixels(page, drawn, &why)) << "against pdftoppm: " << why;
}

INSTANTIATE_TEST_SUITE_P(Cases, PdfScan, testing::ValuesIn(kScanCases));

TEST(PdfScanJpeg, DctDataIsDecodedAsTheJpegReaderDoes)
{
    fixtures::TempHome home;
    // Both rounds write to the same file name, so the second PDF replaces the first.
    for (int depth : {8, 32}) {
        SCOPED_TRACE(depth);
        const Image src = fixtures::textPage(200, 160, depth, 150, 150);
        const std::string data = jpegData(src.get());
        const std::string pdf = home.file("jpeg.pdf");
        writeFixture(pdf, {onPage(src, imageOf(200, 160,
                                               std::string("/BitsPerComponent 8 /ColorSpace ")
                                                   + (depth == 8 ? "/DeviceGray" : "/DeviceRGB"),
                                               data, "/DCTDecode"))});
        const Image page = readPage(pdf);
        // Colour made at 32 bits per pixel is reported as 24 once read from a file.
        EXPECT_EQ(page.depth(), depth == 8 ? 8 : 24);
        EXPECT_EQ(page.xres(), 150);
        // JPEG loses detail, so the source page is no measure. The same bytes are decoded
        // directly, at full size and without a colour map, and the page from the PDF has to match
        // that.
        Image direct(pixReadMemJpeg(reinterpret_cast<const l_uint8 *>(data.data()), data.size(), 0, 1, nullptr, 0));
        std::string why;
        EXPECT_TRUE(fixtures::samePixels(page, direct, &why)) << why;
    }
}

// ------------------------------------------------------------ other pages

// A page drawn with Qt's PDF writer: text and a rule, A6, black on white
// or with a colour box.
void writeDrawnPdf(const std::string &path, int pages, bool colour)
{
    QPdfWriter w(QString::fromStdString(path));
    w.setPageSize(QPageSize(QPageSize::A6));
    // Without margins the coordinates count from the corner of the sheet, which the pixel checks
    // in the tests rely on.
    w.setPageMargins(QMarginsF(0, 0, 0, 0));
    // At 72 units an inch one painter unit is one point.
    w.setResolution(72);
    // Declared after the writer, so it is destroyed first and ends the painting while the writer
    // still exists.
    QPainter p(&w);
    for (int k = 0; k < pages; ++k) {
        // The writer starts out with a page of its own, so a new one is begun only before the
        // second and later pages.
        if (k)
            w.newPage();
        p.fillRect(QRectF(20, 20, 200, 4), Qt::black);
        p.setFont(QFont(QStringLiteral("DejaVu Sans"), 14));
        p.drawText(QPointF(20, 60), QStringLiteral("Page %1").arg(k + 1));
        if (colour)
            p.fillRect(QRectF(20, 100, 80, 80), QColor(200, 30, 30));
    }
}

TEST(PdfDrawn, PagesAreDrawnAtTheRenderResolutionInGreyOrColour)
{
    fixtures::TempHome home;
    const std::string grey = home.file("drawn.pdf"), colour = home.file("colour.pdf");
    writeDrawnPdf(grey, 2, false);
    writeDrawnPdf(colour, 1, true);
    auto doc = imaging::openDocument(grey);
    ASSERT_EQ(doc->pageCount(), 2);
    // A6 is 298 x 420 points.
    for (int dpi : {300, 150}) {
        SCOPED_TRACE(dpi);
        // The setting is shared by the whole program and also reaches documents already open:
        // `doc` was opened before the loop, yet each round must give the new resolution.
        imaging::setPdfRenderDpi(dpi);
        const Image page = doc->readPage(1);
        EXPECT_EQ(page.xres(), dpi);
        EXPECT_EQ(page.depth(), 8);
        std::string why;
        EXPECT_TRUE(fixtures::samePixels(page, popplerPage(grey, 2, dpi, dpi, false), &why)) << why;
        // The rule at 20 pt from the top left is black.
        l_uint32 v = 255;
        // Turns the point (40, 21) into pixels: at 300 dpi it is (166, 87), inside the rule, which
        // runs from 20 to 24 points down, or about rows 83 to 100. v starts at 255, so a failed
        // read cannot pass for black.
        pixGetPixel(page.get(), 40 * dpi / 72, 21 * dpi / 72, &v);
        EXPECT_LT(v, 64u);
    }
    imaging::setPdfRenderDpi(0); // out of range: back to the default
    EXPECT_EQ(doc->readPage(0).xres(), imaging::kDefaultPdfRenderDpi);
    const Image c = readPage(colour);
    EXPECT_EQ(c.depth(), 24);
    l_int32 r = 0, g = 0, b = 0;
    // The point (60, 140) lies inside the red box, which spans 20 to 100 points across and 100 to
    // 180 down. The 300 here has to stay in step with the default render resolution.
    pixGetRGBPixel(c.get(), 60 * 300 / 72, 140 * 300 / 72, &r, &g, &b);
    EXPECT_GT(r, 150);
    EXPECT_LT(g, 80);
}

TEST(PdfDrawn, AScanWithVisibleMarksOrNotCoveringThePageIsDrawn)
{
    fixtures::TempHome home;
    const Image src = fixtures::textPage(250, 200, 1, 300, 300);
    const std::string t = home.file("scratch.tif");
    PageSpec stamped = onPage(
        src, imageOf(src.width(), src.height(), kGrey1, faxData(src, -1, t), "/CCITTFaxDecode", faxParms(src, -1)));
    // A filled blue square of 20 points over the scan. Reading the image alone would lose it, so
    // the whole page has to be drawn.
    stamped.extra = "0 0 1 rg 10 10 20 20 re f\n";
    PageSpec half = stamped;
    // The mark is removed so that this page differs from a plain scan only in the image not
    // filling it.
    half.extra.clear();
    half.imageScale = 0.5;
    const std::string pdf = home.file("mixed.pdf");
    writeFixture(pdf, {stamped, half});
    auto doc = imaging::openDocument(pdf);
    const Image a = doc->readPage(0), b = doc->readPage(1);
    EXPECT_EQ(a.depth(), 24); // the blue square
    // The depth tells the two ways apart: read from its own image the page would have depth 1,
    // while a drawn page is grey with depth 8.
    EXPECT_EQ(b.depth(), 8);
    EXPECT_EQ(a.xres(), imaging::kDefaultPdfRenderDpi);
    EXPECT_EQ(b.xres(), imaging::kDefaultPdfRenderDpi);
}

// ------------------------------------------------------------ refused and damaged files

TEST(PdfRefused, PasswordsNotPdfAndDamage)
{
    fixtures::TempHome home;
    const std::string plain = home.file("plain.pdf");
    writeDrawnPdf(plain, 1, false);
    const std::string locked = home.file("locked.pdf"), ownerOnly = home.file("owner.pdf");
    // "secret" is needed to open the file and "boss" is the owner's password; 256 is the key
    // length in bits.
    output("qpdf --encrypt secret boss 256 -- '" + plain + "' '" + locked + "'");
    // With an empty user password the file is encrypted but opens without being asked for one.
    output("qpdf --encrypt '' boss 256 -- '" + plain + "' '" + ownerOnly + "'");
    EXPECT_EQ(failureOf(locked), "cannot open " + locked + ": the PDF file is protected by a password");
    EXPECT_EQ(failureOf(ownerOnly), "(no error)"); // anyone may read it

    const std::string fake = home.file("fake.pdf");
    fixtures::writeFile(QString::fromStdString(fake), "%!PS-Adobe\nnot a pdf\n");
    // Only the start of the message is fixed: a find result of 0 means the text begins with it.
    EXPECT_EQ(failureOf(fake).find("cannot open " + fake), 0u) << failureOf(fake);
    // Has a proper PDF header but no objects at all, so it gets past a check of the first bytes
    // and fails on its structure.
    const std::string junk = home.file("junk.pdf");
    fixtures::writeFile(QString::fromStdString(junk), "%PDF-1.4\nnothing else here\n");
    EXPECT_EQ(failureOf(junk), "cannot open " + junk + ": the PDF file is damaged beyond reading");
}

TEST(PdfRefused, APasswordTypedOpensTheFileAndReachesTheRendererOnlyAskedOnTheInterfaceThread)
{
    fixtures::TempHome home;
    const std::string plain = home.file("plain.pdf"), locked = home.file("locked.pdf"), other = home.file("other.pdf");
    writeDrawnPdf(plain, 2, false);
    output("qpdf --encrypt secret boss 256 -- '" + plain + "' '" + locked + "'");
    output("qpdf --encrypt secret boss 256 -- '" + plain + "' '" + other + "'");
    std::vector<std::pair<std::string, int>> asked;
    std::vector<std::string> typed = {"nope", "secret"};
    // Notes every question and hands out the answers in `typed` one by one; an empty optional
    // stands for a user who gives up.
    imaging::setPasswordPrompt([&](const std::string &path, int attempt) -> std::optional<std::string> {
        asked.emplace_back(path, attempt);
        if (typed.empty())
            return std::nullopt;
        std::string t = typed.front();
        typed.erase(typed.begin());
        return t;
    });
    auto doc = imaging::openDocument(locked);
    // The first answer is wrong and the second right, so there are exactly two questions, with
    // attempts counted from 1.
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, int>>{{locked, 1}, {locked, 2}}));
    ASSERT_EQ(doc->pageCount(), 2);
    // Drawn pages come from the child renderer: it had the password too.
    for (int k = 0; k < 2; ++k) {
        std::string why;
        // The unlocked original is the measure: each page of the locked file has to give the same
        // pixels.
        EXPECT_TRUE(fixtures::samePixels(doc->readPage(k), readPage(plain, k), &why)) << k << ": " << why;
    }

    // Readers on other threads are never asked: the file whose password is
    // known opens, another is refused as before.
    std::string knownPages, otherFailure;
    std::thread worker([&] {
        // The password for this path was accepted above, so the worker opens the file without a
        // question; `other` has never been unlocked, although its password is the same.
        knownPages = std::to_string(imaging::openDocument(locked)->pageCount());
        otherFailure = failureOf(other);
    });
    // The two strings are written by the worker, so they are read only after the join.
    worker.join();
    EXPECT_EQ(knownPages, "2");
    EXPECT_EQ(otherFailure, "cannot open " + other + ": the PDF file is protected by a password");
    EXPECT_EQ(asked.size(), 2u);

    // Three wrong passwords, and the file is refused with the same words.
    typed = {"a", "b", "c", "secret"};
    // The right password waits in fourth place and must not be reached, since asking stops after
    // three attempts. That adds three questions to the earlier two, five in all.
    EXPECT_EQ(failureOf(other), "cannot open " + other + ": the PDF file is protected by a password");
    EXPECT_EQ(asked.size(), 5u);
    // Attempts are counted anew for each opening: the last question is number 3 for this file, not
    // number 5.
    EXPECT_EQ(asked.back(), (std::pair<std::string, int>{other, 3}));
    // The prompt captures local variables by reference, so it has to be removed before the test
    // returns and they are gone.
    imaging::setPasswordPrompt(nullptr);
}

TEST(PdfRefused, HugePagesAreRefusedBeforeAnyPixelIsMade)
{
    fixtures::TempHome home;
    const std::string pdf = home.file("huge.pdf");
    // A drawn page of 1400 x 1400 inches, and a "scan" claiming 200000 x 200000 pixels.
    PageSpec drawn{imageOf(1, 1, kGrey1, std::string(1, '\0'), ""), 100800, 100800};
    // Shrinks the image to about 101 points on a page of 100800, so the page cannot pass for a
    // scan and has to be drawn.
    drawn.imageScale = 0.001;
    // At 8 bits the claimed size would need 40 billion bytes, while the stream holds 64. The image
    // fills its page, so this one goes the way of a scan.
    PageSpec scan{imageOf(200000, 200000, "/ColorSpace /DeviceGray /BitsPerComponent 8", std::string(64, '\0'), ""),
                  600, 600};
    writeFixture(pdf, {drawn, scan});
    auto doc = imaging::openDocument(pdf);
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        try {
            doc->readPage(k);
            // Reached only when readPage did not throw; without it a page that was read would pass
            // unnoticed.
            ADD_FAILURE() << "a huge page was read";
        } catch (const Error &e) {
            EXPECT_NE(std::string(e.what()).find("more than the limit"), std::string::npos) << e.what();
        }
    }
}

TEST(PdfRefused, ADrawingThatDoesNotEndIsStoppedAndTheNextPageShows)
{
    fixtures::TempHome home;
    const std::string pdf = home.file("slow.pdf");
    {
        // A page filled with a pattern of tiles 1/1800 inch wide: millions of them.
        QPDF q;
        q.emptyPDF();
        QPDFObjectHandle tile = QPDFObjectHandle::newStream(&q, "0 0 0.02 0.02 re f");
        // Tiles of 0.04 points on a page of 900 come to 22500 a side, over 500 million in all.
        tile.replaceDict(QPDFObjectHandle::parse("<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 0.04 0.04] "
                                                 "/XStep 0.04 /YStep 0.04 /Resources << >> >>"));
        // The second page is simple on purpose: it shows that drawing still works after the first
        // was stopped.
        const std::pair<const char *, bool> pages[] = {{"/Pattern cs /P1 scn 0 0 900 900 re f", true},
                                                       {"0 0 1 rg 10 10 50 50 re f", false}};
        for (const auto &[content, tiled] : pages) {
            QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 900 900] >>");
            QPDFObjectHandle res = QPDFObjectHandle::newDictionary();
            if (tiled) {
                QPDFObjectHandle patterns = QPDFObjectHandle::newDictionary();
                patterns.replaceKey("/P1", q.makeIndirectObject(tile));
                res.replaceKey("/Pattern", patterns);
            }
            page.replaceKey("/Resources", res);
            page.replaceKey("/Contents", QPDFObjectHandle::newStream(&q, content));
            QPDFPageDocumentHelper(q).addPage(QPDFPageObjectHelper(q.makeIndirectObject(page)), false);
        }
        QPDFWriter(q, pdf.c_str()).write();
    }
    auto doc = imaging::openDocument(pdf);
    try {
        doc->readPage(0);
        ADD_FAILURE() << "the endless page was drawn";
    } catch (const Error &e) {
        // The message counts pages from 1, so index 0 is reported as page 1.
        EXPECT_EQ(std::string(e.what()), "cannot read page 1 of " + pdf + ": the PDF page took longer than "
                                             + std::to_string(imaging::kForeignRenderSeconds) + " seconds to draw");
    }
    // Uses the same open document as the failed read. Depth 24 shows that the blue square was
    // really drawn.
    EXPECT_EQ(doc->readPage(1).depth(), 24);
}

TEST(PdfRefused, DamagedImageDataShowsWhatPopplerShows)
{
    fixtures::TempHome home;
    const Image src = fixtures::textPage(250, 200, 1, 300, 300);
    std::string g4 = faxData(src, -1, home.file("scratch.tif"));
    g4.resize(g4.size() / 2); // the lower half of the page is lost
    const std::string pdf = home.file("cut.pdf");
    // The parameters still promise all 200 rows, so the decoder runs out of data partway down the
    // page.
    writeFixture(pdf, {onPage(src, imageOf(250, 200, kGrey1, g4, "/CCITTFaxDecode", faxParms(src, -1)))});
    const Image page = readPage(pdf);
    EXPECT_EQ(page.width(), 250);
    EXPECT_EQ(page.height(), 200);
    EXPECT_EQ(page.depth(), 1);
    // The upper part, whose data is whole, is there.
    BOX *upper = boxCreate(0, 0, 250, 60);
    // G4 spends more bytes on busy rows than on empty ones, so half the data is not exactly half
    // the rows. Only the top 60 of 200 are compared, which leaves a margin.
    Image top(pixClipRectangle(page.get(), upper, nullptr)), want(pixClipRectangle(src.get(), upper, nullptr));
    boxDestroy(&upper);
    std::string why;
    EXPECT_TRUE(fixtures::samePixels(top, want, &why)) << why;
}

// ------------------------------------------------------------ writing

struct WriteCase {
    const char *name;
    // A function, so the page is made when its test runs and not while the table is being built.
    std::function<Image()> page;
    const char *encoding; // as pdfimages lists it
    // False for pages stored as JPEG; for these the drawing is compared by size alone and not
    // pixel by pixel.
    bool lossless = true;
};

// A page as the engine reads it from a JPEG file.
Image fromJpeg(int depth)
{
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/page.jpg").toStdString();
    imaging::writePage(fixtures::textPage(180, 120, depth, 72, 72), path, Format::Jpeg, false);
    // The page is loaded in full before the temporary folder is deleted on return. It is read back
    // rather than used directly because the write cases expect a page that came from a JPEG file
    // to be stored as JPEG, unlike one made in memory.
    return readPage(path);
}

// Pairs each kind of page with the encoding its image must have in the written PDF: fax for
// bilevel pages, even with a palette, JPEG for pages that came from a JPEG, and lossless storage
// for the others.
const std::vector<WriteCase> kWriteCases = {
    {"bilevel", [] { return fixtures::textPage(300, 200, 1, 300, 300); }, "ccitt"},
    {"bilevel at fax resolution", [] { return fixtures::textPage(344, 110, 1, 204, 98); }, "ccitt"},
    {"bilevel with a palette",
     [] {
         Image p = fixtures::textPage(120, 90, 1, 100, 100);
         // Index 0, the paper, becomes pale yellow and index 1, the ink, dark blue. The page stays
         // at 1 bit but has to keep both colours.
         PIXCMAP *cm = pixcmapCreate(1);
         pixcmapAddColor(cm, 255, 255, 200);
         pixcmapAddColor(cm, 0, 0, 128);
         pixSetColormap(p.get(), cm);
         return p;
     },
     "ccitt"},
    {"grey", [] { return fixtures::textPage(200, 150, 8, 150, 150); }, "image"},
    {"colour", [] { return fixtures::textPage(200, 150, 32, 96, 96); }, "image"},
    {"colour from a JPEG", [] { return fromJpeg(32); }, "jpeg", false},
    {"grey from a JPEG", [] { return fromJpeg(8); }, "jpeg", false},
    {"palette",
     [] {
         Image p = fixtures::textPage(100, 80, 8, 100, 100);
         const Image two(pixConvertTo2(p.get()));
         // Going down to 2 bits and back up with a colour map gives an 8-bit page whose values are
         // palette indices and not grey levels.
         Image q(pixConvertTo8(two.get(), true));
         // Set again on the converted page, because the size checks divide by the resolution.
         pixSetResolution(q.get(), 100, 100);
         return q;
     },
     "image"},
};

class PdfWrite : public testing::TestWithParam<WriteCase> {};

TEST_P(PdfWrite, PageIsOneImageAtItsSizeAndReadsBackAsWritten)
{
    const WriteCase &c = GetParam();
    SCOPED_TRACE(c.name);
    fixtures::TempHome home;
    const Image page = c.page();
    const std::string pdf = home.file("out.pdf");
    imaging::writePage(page, pdf, imaging::formatForWrite(pdf, false), false);

    EXPECT_NE(output("qpdf --check '" + pdf + "'").find("No syntax or stream encoding errors"), std::string::npos);
    EXPECT_EQ(pdfinfoValue(pdf, "Pages"), "1");
    const std::string images = output("pdfimages -list '" + pdf + "'");
    EXPECT_NE(images.find(c.encoding), std::string::npos) << images;
    // Page size in points is the image's size at its resolution.
    double wPt = 0, hPt = 0;
    const std::string size = pdfinfoValue(pdf, "Page size");
    EXPECT_EQ(std::sscanf(size.c_str(), "%lf x %lf pts", &wPt, &hPt), 2) << size;
    // For example, 300 pixels at 300 dpi have to make a page 72 points wide. The tolerance is
    // wider than the 0.0001 points taken off the exact size.
    EXPECT_NEAR(wPt, page.width() * 72.0 / page.xres(), 0.001);
    EXPECT_NEAR(hPt, page.height() * 72.0 / page.yres(), 0.001);

    const Image back = readPage(pdf);
    // A PDF page stores no resolution; it has to follow from the pixels and the size in points, so
    // this also checks that the size was written precisely enough.
    EXPECT_EQ(back.xres(), page.xres());
    EXPECT_EQ(back.yres(), page.yres());
    EXPECT_EQ(back.depth(), page.depth() == 32 ? 24 : page.depth());
    // A bilevel page with a palette needs the colour drawing too; in grey its two colours would be
    // lost.
    const Image drawn = popplerPage(pdf, 1, page.xres(), page.yres(), page.depth() > 1 || pixGetColormap(page.get()));
    std::string why;
    if (c.lossless) {
        EXPECT_TRUE(fixtures::samePixels(back, page, &why)) << why;
        EXPECT_TRUE(fixtures::samePixels(page, drawn, &why)) << "pdftoppm: " << why;
    } else {
        EXPECT_EQ(drawn.width(), page.width());
        EXPECT_EQ(drawn.height(), page.height());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PdfWrite, testing::ValuesIn(kWriteCases));

TEST(PdfAppend, AddsPagesAtTheEndOfOwnAndForeignFiles)
{
    fixtures::TempHome home;
    const std::string own = home.file("own.pdf"), foreign = home.file("foreign.pdf");
    const Image a = fixtures::textPage(200, 150, 1, 200, 200), b = fixtures::textPage(160, 120, 8, 100, 100);
    // The last argument asks for appending. The three calls put a, b and a into one file, in an
    // order the checks below can tell apart.
    imaging::writePage(a, own, Format::Pdf, true); // a missing file is made
    imaging::writePage(b, own, Format::Pdf, true);
    imaging::writePage(a, own, Format::Pdf, true);
    writeDrawnPdf(foreign, 2, false);
    imaging::writePage(b, foreign, Format::Pdf, true);

    // Both files end with three pages: one grew from nothing by three appends, the other had two
    // drawn pages and got one more.
    for (const auto &[path, pages] : {std::pair{own, 3}, std::pair{foreign, 3}}) {
        SCOPED_TRACE(path);
        EXPECT_NE(output("qpdf --check '" + path + "'").find("No syntax or stream encoding errors"), std::string::npos);
        EXPECT_EQ(pdfinfoValue(path, "Pages"), std::to_string(pages));
    }
    auto doc = imaging::openDocument(own);
    std::string why;
    // The order a, b, a shows that new pages go to the end and that earlier ones keep their pixels
    // through later appends.
    EXPECT_TRUE(fixtures::samePixels(doc->readPage(0), a, &why)) << why;
    EXPECT_TRUE(fixtures::samePixels(doc->readPage(1), b, &why)) << why;
    EXPECT_TRUE(fixtures::samePixels(doc->readPage(2), a, &why)) << why;
    auto f = imaging::openDocument(foreign);
    EXPECT_EQ(f->readPage(0).xres(), imaging::kDefaultPdfRenderDpi); // still drawn as before
    EXPECT_TRUE(fixtures::samePixels(f->readPage(2), b, &why)) << why;
}

TEST(PdfAppend, RefusedAppendLeavesTheFileAsItWas)
{
    fixtures::TempHome home;
    const Image a = fixtures::textPage(100, 80, 1, 100, 100);
    const std::string notPdf = home.file("notes.pdf"), locked = home.file("locked.pdf"), plain = home.file("p.pdf");
    fixtures::writeFile(QString::fromStdString(notPdf), "just some notes\n");
    imaging::writePage(a, plain, Format::Pdf, false);
    output("qpdf --encrypt secret boss 256 -- '" + plain + "' '" + locked + "'");
    // Taken before the attempt, so the comparison at the end shows whether a single byte changed.
    const std::string lockedBytes = fixtures::readBytes(locked);

    try {
        imaging::writePage(a, locked, Format::Pdf, true);
        ADD_FAILURE() << "appended to a locked file";
    } catch (const Error &e) {
        EXPECT_STREQ(e.what(), ("cannot append to " + locked + ": the PDF file is protected by a password").c_str());
    }
    try {
        imaging::writePage(a, notPdf, Format::Pdf, true);
        ADD_FAILURE() << "appended to a text file";
    } catch (const Error &e) {
        // rfind with position 0 only looks at the start of the message; whatever follows the fixed
        // words is left open.
        EXPECT_EQ(std::string(e.what()).rfind("cannot append to " + notPdf + ": the existing file is not a PDF", 0), 0u)
            << e.what();
    }
    EXPECT_EQ(fixtures::readBytes(locked), lockedBytes);
    EXPECT_EQ(fixtures::readBytes(notPdf), "just some notes\n");
    // Counts the names that begin with a dot in the test's folder. The files made here have no
    // such names, so even one counts as a leftover.
    std::size_t others = 0;
    for (const auto &e : std::filesystem::directory_iterator(home.path().toStdString()))
        others += e.path().filename().string()[0] == '.';
    EXPECT_EQ(others, 0u) << "a temporary file was left behind";
}

} // namespace
