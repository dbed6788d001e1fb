/*
 * Draws pages, writes them to TIFF, raw fax and PDF files for tests to open, and reads files and
 * program output back in forms a test can compare. The damaged fax passes through most of the TIFF
 * code: libtiff compresses a drawn page, the raw strip is read back, cut short and written again
 * under tags that still claim the full height. Functions using ASSERT_ macros return void, as
 * GoogleTest requires, and a failure there leaves only that function, so its caller runs on.
 * Functions that return a value can only record a failure and must still return something.
 */
#include "fixtures.h"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QFile>
#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>

#include "imaging/document.h"
#include "imaging/error.h"

namespace fixtures {

// The variable belongs to the whole process, so this must run before any code that reads
// LUMENO_HOME; with two objects alive, the later one decides.
TempHome::TempHome()
{
    qputenv("LUMENO_HOME", dir_.path().toLocal8Bit());
}

std::string TempHome::file(const std::string &name) const
{
    return (dir_.path() + "/" + QString::fromStdString(name)).toStdString();
}

imaging::Image textPage(int w, int h, int depth, int xres, int yres)
{
    // Every depth starts from the same 1-bit drawing, so pages of equal size carry the same
    // pattern.
    imaging::Image p = imaging::Image::create(w, h, 1);
    PIX *px = p.get();
    {
        // The frame sits one pixel in, so the outermost ring of pixels stays white.
        BOX *b = boxCreate(1, 1, w - 2, h - 2);
        pixRenderBox(px, b, 1, L_SET_PIXELS);
        boxDestroy(&b);
    } // border
    // The pitch is a thirtieth of the height, but at least 3 so that the loop moves on for tiny
    // pages. With h = 300 it is 10, and each line of words is 5 rows tall.
    const int lineH = std::max(3, h / 30);
    for (int y = lineH; y + lineH / 2 < h - 2; y += lineH) {
        // Indents and word widths come from the position alone, so the same size gives the same
        // page each time. At y = 10 the line starts at x = 8 with a word 4 wide, and the next
        // starts at 15.
        int x = 4 + (y * 7) % 11;
        while (x < w - 8) {
            const int word = 3 + ((x * 13 + y * 5) % 17);
            // The last word is cut at w - 4 to keep clear of the border; as x is below w - 8, at
            // least 5 pixels remain.
            pixRasterop(px, x, y, std::min(word, w - 4 - x), std::max(1, lineH / 2), PIX_SET, nullptr, 0, 0);
            x += word + 3;
        }
    }
    pixSetResolution(px, xres, yres);
    if (depth == 1)
        return p;
    PIX *c = depth == 8 ? pixConvertTo8(px, 0) : pixConvertTo32(px);
    // Red follows the column, green the row, and blue is constant: pixel (30, 10) becomes 150, 30,
    // 128.
    if (depth == 32) {
        // Give the colour page some colour so channel mix-ups show.
        for (int y = 0; y < h; y += 2)
            for (int x = 0; x < w; x += 3)
                pixSetRGBPixel(c, x, y, (x * 5) & 255, (y * 3) & 255, 128);
    }
    pixSetResolution(c, xres, yres);
    return imaging::Image(c);
}

// pixConvertTo32 ignores the palette of a 1-bit page; take palettes through
// their colours first.
static PIX *toRgb(PIX *p)
{
    // Either way the result is a PIX that the caller must destroy; the page passed in keeps its
    // own.
    if (pixGetColormap(p))
        return pixRemoveColormap(p, REMOVE_CMAP_TO_FULL_COLOR);
    return pixConvertTo32(p);
}

::testing::AssertionResult pixelsMatch(const imaging::Image &a, const imaging::Image &b)
{
    std::string why;
    if (samePixels(a, b, &why))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << why;
}

// Depth and resolution do not count: textPage at depth 1 and at depth 8 with the same size compare
// equal. The size check comes before the conversions, so its early return has nothing to free and
// one pair of bounds serves both images.
bool samePixels(const imaging::Image &a, const imaging::Image &b, std::string *why)
{
    if (a.width() != b.width() || a.height() != b.height()) {
        if (why)
            *why = "size " + std::to_string(a.width()) + "x" + std::to_string(a.height()) + " vs "
                   + std::to_string(b.width()) + "x" + std::to_string(b.height());
        return false;
    }
    PIX *ca = toRgb(a.get());
    PIX *cb = toRgb(b.get());
    bool same = true;
    // The break leaves only the row; the test of `same` ends the outer loop. Control then still
    // reaches the pixDestroy calls, and `why` keeps the first difference in row order.
    for (int y = 0; y < a.height() && same; ++y)
        for (int x = 0; x < a.width(); ++x) {
            l_int32 r1, g1, b1, r2, g2, b2;
            pixGetRGBPixel(ca, x, y, &r1, &g1, &b1);
            pixGetRGBPixel(cb, x, y, &r2, &g2, &b2);
            if (r1 != r2 || g1 != g2 || b1 != b2) {
                if (why)
                    *why = "pixel " + std::to_string(x) + "," + std::to_string(y) + " differs";
                same = false;
                break;
            }
        }
    pixDestroy(&ca);
    pixDestroy(&cb);
    return same;
}

std::string sample(const std::string &name)
{
    return std::string(LUMENO_SOURCE_DIR) + "/samples/" + name;
}

std::string firstPageError(const std::string &path)
{
    // Only imaging::Error becomes a message; another exception passes through to the test.
    try {
        imaging::openDocument(path)->readPage(0);
    } catch (const imaging::Error &e) {
        return e.what();
    }
    return "(no error)";
}

std::vector<char> codedFaxStrip(const std::string &scratch, int w, int h, unsigned compression)
{
    // With h rows per strip the whole page lands in strip 0, the only one read below.
    writeBilevelTiff(scratch, textPage(w, h, 1), compression, PHOTOMETRIC_MINISWHITE, unsigned(h));
    TIFF *in = TIFFOpen(scratch.c_str(), "r");
    EXPECT_TRUE(in);
    std::vector<char> coded;
    if (in) {
        coded.resize(std::size_t(TIFFRawStripSize(in, 0)));
        const tmsize_t n = TIFFReadRawStrip(in, 0, coded.data(), tmsize_t(coded.size()));
        // A failed read gives -1, which as a size would be enormous; it is taken as 0, so the
        // result is empty.
        coded.resize(std::size_t(std::max<tmsize_t>(n, 0)));
        TIFFClose(in);
    }
    std::remove(scratch.c_str());
    return coded;
}

// The raw write bypasses libtiff's encoder, so the tags must describe how `coded` was made.
// MINISWHITE matches what codedFaxStrip uses.
void writeRawFax(const std::string &path, int w, int h, unsigned compression, const std::vector<char> &coded,
                 bool append)
{
    TIFF *out = TIFFOpen(path.c_str(), append ? "a" : "w");
    ASSERT_TRUE(out);
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(out, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, h);
    ASSERT_EQ(TIFFWriteRawStrip(out, 0, const_cast<char *>(coded.data()), tmsize_t(coded.size())),
              tmsize_t(coded.size()));
    ASSERT_TRUE(TIFFWriteDirectory(out));
    TIFFClose(out);
}

void writeDamagedFax(const std::string &path, int w, int h, bool append)
{
    std::vector<char> coded = codedFaxStrip(path + ".whole.tif", w, h, COMPRESSION_CCITTFAX4);
    // Also stops here when codedFaxStrip came back empty. Above 16 bytes, at least 8 remain after
    // halving. The cut is by bytes, so the row where decoding ends depends on the content.
    ASSERT_GT(coded.size(), 16u);
    coded.resize(coded.size() / 2);
    writeRawFax(path, w, h, COMPRESSION_CCITTFAX4, coded, append);
}

long statusKb(const char *field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    // The colon makes the whole field name match, not just its beginning. For "VmRSS:   5120 kB",
    // stol skips the blanks, stops at the unit and gives 5120. A field whose value is not a number
    // makes stol throw.
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(key.size()));
    return -1;
}

// `page` must be 1 bit deep, because its rows are copied as packed bits without conversion.
void writeBilevelTiff(const std::string &path, const imaging::Image &page, unsigned compression, unsigned photometric,
                      unsigned rowsPerStrip, unsigned g3options, bool append)
{
    TIFF *t = TIFFOpen(path.c_str(), append ? "a" : "w");
    ASSERT_NE(t, nullptr);
    const int w = page.width(), h = page.height();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, std::uint32_t(w));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, std::uint32_t(h));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, std::uint16_t(compression));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, std::uint16_t(photometric));
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, std::uint32_t(rowsPerStrip));
    // libtiff knows this tag only once the G3 codec is chosen, so the compression has to be set
    // first.
    if (compression == COMPRESSION_CCITTFAX3)
        TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, std::uint32_t(g3options));
    if (page.xres() > 0 && page.yres() > 0) {
        TIFFSetField(t, TIFFTAG_XRESOLUTION, float(page.xres()));
        TIFFSetField(t, TIFFTAG_YRESOLUTION, float(page.yres()));
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    // In a 1-bit leptonica page a set bit is black, which is what MINISWHITE stores; for
    // MINISBLACK each byte is flipped.
    const std::uint8_t invert = photometric == PHOTOMETRIC_MINISBLACK ? 0xff : 0;
    // Rounded up to whole bytes: a width of 100 takes 13, whose last 4 bits are padding outside
    // the image.
    std::vector<std::uint8_t> row(std::size_t((w + 7) / 8));
    for (int y = 0; y < h; ++y) {
        // Leptonica rows are arrays of 32-bit words, wpl words apart. GET_DATA_BYTE picks bytes in
        // image order on any host, where a plain memory copy would swap them on little-endian
        // machines.
        const l_uint32 *line = pixGetData(page.get()) + std::size_t(y) * pixGetWpl(page.get());
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = std::uint8_t(GET_DATA_BYTE(line, int(i)) ^ invert);
        ASSERT_EQ(TIFFWriteScanline(t, row.data(), std::uint32_t(y), 0), 1);
    }
    TIFFClose(t);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size()) << path.toStdString();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

std::string readBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    // A stream that did not open yields the end iterator at once, hence the empty result.
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string commandOutput(const std::string &command)
{
    std::string out;
    FILE *p = popen((command + " 2>&1").c_str(), "r");
    if (!p) {
        ADD_FAILURE() << "cannot run " << command;
        return out;
    }
    char buf[4096];
    // Reading to the end before pclose keeps a command with much output from blocking on a full
    // pipe.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << command << "\n" << out;
    return out;
}

std::vector<int> pageHeights(const QString &path)
{
    auto doc = imaging::openDocument(path.toStdString());
    std::vector<int> h;
    h.reserve(std::size_t(doc->pageCount()));
    // Decodes each page in full. A file from WindowTest::writeTiff with three pages and height 60
    // gives 60, 61, 62.
    for (int i = 0; i < doc->pageCount(); ++i)
        h.push_back(doc->readPage(i).height());
    return h;
}

void writeWordsPdf(const QString &path, const QStringList &words)
{
    QPdfWriter pdf(path);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    // At 72 dots per inch one painter unit is one point. Page size and resolution are set before
    // the painter begins, so they hold for the first page.
    pdf.setResolution(72);
    QPainter p(&pdf);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(24);
    p.setFont(font);
    for (qsizetype i = 0; i < words.size(); ++i) {
        // The writer opens its first page itself, so newPage is called only between words; an
        // empty list leaves one blank page.
        if (i)
            pdf.newPage();
        p.drawText(QPointF(72, 144), words[i]);
    }
}

std::vector<std::string> pdfPageTexts(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    EXPECT_TRUE(p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\f'));
    // pdftotext ends each page with a form feed, so "a\fb\f" splits into "a", "b" and an empty
    // rest. Only that one piece is dropped, so a blank last page still counts.
    if (!pages.isEmpty() && pages.back().trimmed().isEmpty())
        pages.removeLast();
    std::vector<std::string> out;
    for (const QString &page : pages)
        out.push_back(page.simplified().toStdString());
    return out;
}

std::vector<std::vector<PdfWord>> pdfPageWords(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    static const QRegularExpression item(QStringLiteral(
        R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    std::vector<std::vector<PdfWord>> pages;
    for (auto it = item.globalMatch(QString::fromUtf8(p.readAllStandardOutput())); it.hasNext();) {
        const auto m = it.next();
        // The "<page " alternative has no groups, so null captures mark the start of a page; the
        // words that follow go into the newest entry.
        if (m.captured(5).isNull() && m.captured(1).isNull()) {
            pages.emplace_back();
            continue;
        }
        if (pages.empty())
            pages.emplace_back();
        const double x0 = m.captured(1).toDouble(), y0 = m.captured(2).toDouble();
        // pdftotext escapes markup in the words it gives.
        QString word = m.captured(5);
        // The ampersand comes last: "&amp;lt;" stands for the text "&lt;", and undoing it first
        // would turn it into "<".
        word.replace(QLatin1String("&lt;"), QLatin1String("<"))
            .replace(QLatin1String("&gt;"), QLatin1String(">"))
            .replace(QLatin1String("&quot;"), QLatin1String("\""))
            .replace(QLatin1String("&amp;"), QLatin1String("&"));
        // QRectF takes a width and height, so the maxima become differences: xMin 72 and xMax 100
        // give a width of 28.
        pages.back().push_back(
            {QRectF(x0, y0, m.captured(3).toDouble() - x0, m.captured(4).toDouble() - y0), word.toStdString()});
    }
    return pages;
}

ProgramRun runLumenoPage(const QStringList &args, const QByteArray &input, const QProcessEnvironment &env,
                         int timeoutMs)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(LUMENO_BINARY_DIR "/src/tools/lumeno-page"), args);
    p.write(input);
    // The channel closes once the queued input is written, so a program reading to the end of its
    // input can finish.
    p.closeWriteChannel();
    ProgramRun r;
    // On a failed start, a timeout or a crash, the untouched result goes back: exit code -1 and no
    // output. No test failure is recorded, so the caller must check. A program still running is
    // killed when p is destroyed.
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace fixtures
