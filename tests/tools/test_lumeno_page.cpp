// lumeno-page run as a separate program, the way scripts and users run it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include <sys/resource.h>
#include <tiffio.h>

#include "fixtures.h"
#include "imaging/document.h"
#include "imaging/render.h"

namespace {

using Outcome = fixtures::ProgramRun;

// The arguments begin with the subcommand, which lets the usage tests leave it out or give a wrong
// one.
Outcome lumenoPage(const QStringList &args)
{
    return fixtures::runLumenoPage(args);
}

// Splits at the first "=", so a value may hold more of them. Lines without "=" or with nothing
// before it are dropped, and the later of two equal keys wins. Looking up an absent key with []
// gives an empty string, which fails a comparison instead of ending the test run.
std::map<QString, QString> keyValues(const QString &out)
{
    std::map<QString, QString> kv;
    for (const QString &line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            kv[line.left(eq)] = line.mid(eq + 1);
    }
    return kv;
}

QString q(const std::string &s)
{
    return QString::fromStdString(s);
}

// The index counts from 0 while --page counts from 1: readPage(path, 3) is what the command calls
// page 4.
imaging::Image readPage(const std::string &path, int index)
{
    return imaging::openDocument(path)->readPage(index);
}

// Four bilevel pages of 2480 x 3508 pixels at 300 dpi. The sizes, page counts and page numbers
// expected below are worked out from these, so another sample here would change many of them.
const QString kText = q(fixtures::sample("text-g4-300dpi.tif"));

} // namespace

TEST(LumenoPageInfo, MultiPageG4Sample)
{
    const Outcome r = lumenoPage({QStringLiteral("info"), kText, QStringLiteral("--page"), QStringLiteral("3")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    auto kv = keyValues(r.out);
    EXPECT_EQ(kv["format"], "tiff");
    EXPECT_EQ(kv["pages"], "4");
    EXPECT_EQ(kv["page"], "3");
    EXPECT_EQ(kv["width"], "2480");
    EXPECT_EQ(kv["height"], "3508");
    EXPECT_EQ(kv["resolution_x"], "300");
    EXPECT_EQ(kv["resolution_y"], "300");
    EXPECT_EQ(kv["colors"], "2");
    EXPECT_EQ(kv["bits"], "1");
    EXPECT_EQ(kv["kind"], "0");
    // Without --page the first page is described.
    EXPECT_EQ(keyValues(lumenoPage({QStringLiteral("info"), kText}).out)["page"], "1");
}

// Every bundled sample opens and reports what it was made as.
TEST(LumenoPageInfo, BundledSamples)
{
    // A null xres skips the resolution checks: a GIF has no field for dots per inch, so there is
    // no recorded value to compare with.
    struct Case {
        const char *file, *format, *pages, *bits, *xres, *yres;
    } cases[] = {
        {"fax-204x98.tif", "tiff", "1", "1", "204", "98"}, {"document.dcx", "dcx", "3", "1", "200", "200"},
        {"page-1bit.pcx", "pcx", "1", "1", "150", "150"},  {"page-8bit.pcx", "pcx", "1", "8", "100", "100"},
        {"photo-24bit.pcx", "pcx", "1", "24", "96", "96"}, {"picture.gif", "gif", "1", "8", nullptr, nullptr},
        {"picture.jpg", "jpeg", "1", "24", "96", "96"},    {"picture.bmp", "bmp", "1", "24", "96", "96"},
        {"picture.png", "png", "1", "24", "96", "96"},     {"letter.pdf", "pdf", "2", "24", "300", "300"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const Outcome r = lumenoPage({QStringLiteral("info"), q(fixtures::sample(c.file))});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        auto kv = keyValues(r.out);
        EXPECT_EQ(kv["format"], c.format);
        EXPECT_EQ(kv["pages"], c.pages);
        EXPECT_EQ(kv["bits"], c.bits);
        if (c.xres) {
            EXPECT_EQ(kv["resolution_x"], c.xres);
            EXPECT_EQ(kv["resolution_y"], c.yres);
        }
    }
    // These two maps are const, so they are read with at(). It throws on a missing key, which
    // GoogleTest reports as a failure of this test.
    const auto fax = keyValues(lumenoPage({QStringLiteral("info"), q(fixtures::sample("fax-204x98.tif"))}).out);
    EXPECT_EQ(fax.at("width"), "1728");
    // The PDF's second page is a scan: shown from its own bilevel image.
    const auto scan = keyValues(
        lumenoPage({QStringLiteral("info"), q(fixtures::sample("letter.pdf")), QStringLiteral("--page=2")}).out);
    // The first page of the same PDF is reported as 24 bits at 300 dpi in the table above. Here
    // 1654 pixels at 200 dpi make 8.27 inches, the width of A4, so the scan's own pixels are
    // described and not a drawing of the page at 300 dpi.
    EXPECT_EQ(scan.at("bits"), "1");
    EXPECT_EQ(scan.at("resolution_x"), "200");
    EXPECT_EQ(scan.at("width"), "1654");
}

TEST(LumenoPageInfo, DamagedPageIsDescribedAndMarked)
{
    fixtures::TempHome home;
    const std::string fax = home.file("cut-fax.tif");
    fixtures::writeDamagedFax(fax, 400, 300);
    const Outcome r = lumenoPage({QStringLiteral("info"), q(fax)});
    // Damage does not make info fail. A script has to look at the damaged key, since the exit code
    // is 0 as for a whole page.
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    auto kv = keyValues(r.out);
    EXPECT_EQ(kv["width"], "400");
    EXPECT_EQ(kv["height"], "300");
    EXPECT_EQ(kv["damaged"], "1");
    // Standard error says why, in the words the other commands use.
    const std::string err = r.err.toStdString();
    // Searching backwards from position 0 can match there alone, so this asks whether the message
    // starts with the text. The two checks fix the start and the end; the cause named between them
    // may be worded freely.
    EXPECT_EQ(err.rfind("lumeno-page: page 1 of " + fax + " is damaged: ", 0), 0u) << err;
    EXPECT_TRUE(err.ends_with("; its description is of what could be read\n")) << err;
    // The key is printed for a whole page too, as 0, so its absence need not be read as "not
    // damaged".
    const Outcome whole = lumenoPage({QStringLiteral("info"), kText});
    EXPECT_EQ(keyValues(whole.out)["damaged"], "0");
    EXPECT_EQ(whole.err.toStdString(), "");
}

TEST(LumenoPageRender, SizeFollowsZoomFitAndStretch)
{
    fixtures::TempHome home;
    const QString out = q(home.file("shown.png"));
    // The smaller ratio decides a fit. For 1280x1024 the height does: 1024 / 3508 = 0.2919, and
    // 2480 times that is 723.9, so 724 wide. For 1000x5000 the width does: 3508 * 1000 / 2480 =
    // 1414.5, so 1415 high. Stretch takes both sides as given. At 12.5 percent 3508 becomes 438.5
    // and is rounded up to 439.
    struct Case {
        QStringList options;
        QSize expected;
    } cases[] = {
        {{QStringLiteral("--fit"), QStringLiteral("1280x1024")}, QSize(724, 1024)},
        {{QStringLiteral("--fit=1000x5000")}, QSize(1000, 1415)},
        {{QStringLiteral("--stretch"), QStringLiteral("300x200")}, QSize(300, 200)},
        {{QStringLiteral("--zoom"), QStringLiteral("50")}, QSize(1240, 1754)},
        {{QStringLiteral("--zoom"), QStringLiteral("12.5"), QStringLiteral("--page"), QStringLiteral("4")},
         QSize(310, 439)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options.join(QLatin1Char(' ')).toStdString());
        // The cases share one output name. With the old picture gone, load() below can succeed
        // only on what this run wrote.
        QFile::remove(out);
        const Outcome r = lumenoPage(QStringList{QStringLiteral("render"), kText, out} + c.options);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        QImage shown;
        ASSERT_TRUE(shown.load(out, "PNG"));
        EXPECT_EQ(shown.size(), c.expected);
    }
}

// At full size the PNG is the page: black where the page is black.
TEST(LumenoPageRender, FullSizeKeepsThePixels)
{
    fixtures::TempHome home;
    // A width of 203 is 25 bytes and 3 bits in a bilevel row, so an error in handling the last,
    // partly used byte shows up as wrong pixels at the right edge.
    const imaging::Image page = fixtures::textPage(203, 151, 1);
    imaging::writePage(page, home.file("page.tif"), imaging::Format::Tiff, false);
    const Outcome r = lumenoPage({QStringLiteral("render"), q(home.file("page.tif")), q(home.file("page.png"))});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QImage shown;
    ASSERT_TRUE(shown.load(q(home.file("page.png")), "PNG"));
    ASSERT_EQ(shown.size(), QSize(203, 151));
    std::string why;
    // The PNG may come back in another pixel format than the page has. Turning it into 8-bit grey
    // first keeps black and white exact and gives the comparison a known form.
    EXPECT_TRUE(fixtures::samePixels(imaging::fromQImage(shown.convertToFormat(QImage::Format_Grayscale8)), page, &why))
        << why;
}

// A bilevel page shrunk for the screen is drawn in grey so small type stays
// legible; sampling (method 0) keeps only black and white.
TEST(LumenoPageRender, ReductionOfBilevelPageGivesGrey)
{
    fixtures::TempHome home;
    // Renders the first page with the extra options and collects the grey values that occur. Since
    // the lambda returns a value it cannot use ASSERT, which needs a void function. If the picture
    // does not load it returns an empty set, and the checks on the set fail.
    auto levels = [&](const QStringList &extra) {
        std::set<int> seen;
        const Outcome r = lumenoPage(QStringList{QStringLiteral("render"), kText, q(home.file("r.png")),
                                                 QStringLiteral("--fit"), QStringLiteral("640x480")}
                                     + extra);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        QImage img;
        if (!img.load(q(home.file("r.png")), "PNG"))
            return seen;
        img = img.convertToFormat(QImage::Format_Grayscale8);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                seen.insert(img.constScanLine(y)[x]);
        return seen;
    };
    const std::set<int> best = levels({});
    // Fitting 3508 rows into 480 puts about 7.3 x 7.3 page pixels, some 53, under one shown pixel.
    // Averaging these can give far more than 16 levels, while taking one of them gives two. White
    // paper must still come out as pure 255.
    EXPECT_GT(best.size(), 16u);
    EXPECT_TRUE(best.count(255));
    const std::set<int> sampled = levels({QStringLiteral("--scale-method"), QStringLiteral("0")});
    // Equality of the sets asks for both values to occur, so an all-white picture would fail too.
    EXPECT_EQ(sampled, (std::set<int>{0, 255}));
}

// A large JPEG shown much smaller is decoded at a fraction of its size; the
// picture has the size and, within the blur of the two scalings, the colours
// of the picture made from the whole decode.
TEST(LumenoPageRender, ReducedJpegLooksLikeTheWholeDecode)
{
    fixtures::TempHome home;
    const std::string jpg = home.file("photo.jpg");
    {
        // A photo-like picture: smooth colour, a few sharp-edged shapes.
        QImage photo(1603, 1201, QImage::Format_RGB32);
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x) {
                const bool disc = (x - 1100) * (x - 1100) + (y - 300) * (y - 300) < 150 * 150;
                const bool block = x > 200 && x < 640 && y > 600 && y < 1000;
                photo.setPixel(x, y,
                               disc    ? qRgb(250, 210, 40)
                               : block ? qRgb(120, 40, 30)
                                       : qRgb(x * 255 / 1603, 90, y * 255 / 1201));
            }
        imaging::writePage(imaging::fromQImage(photo), jpg, imaging::Format::Jpeg, false);
    }
    // JPEG loses detail when written, so the comparison starts from the file decoded again at full
    // size and not from photo. What remains is the difference between the two ways of shrinking.
    const imaging::Image whole = readPage(jpg, 0);
    // The options and the view state one request twice and must be changed together. The scales
    // lie around the usual decoding fractions: 400 / 1603 is just under 1/4, 190 / 1603 is 0.119
    // and so below 1/8, 30 percent is between 1/4 and 1/2, and 80 percent is above 1/2. The
    // stretch shrinks its two sides by different amounts, 0.21 and 0.08.
    struct Case {
        QStringList options;
        imaging::ViewParams view;
    } cases[] = {
        {{QStringLiteral("--fit"), QStringLiteral("400x300")}, {imaging::FitMode::Window, 100, 100, QSize(400, 300)}},
        {{QStringLiteral("--fit"), QStringLiteral("190x190")}, {imaging::FitMode::Window, 100, 100, QSize(190, 190)}},
        {{QStringLiteral("--stretch"), QStringLiteral("333x97")},
         {imaging::FitMode::Stretch, 100, 100, QSize(333, 97)}},
        {{QStringLiteral("--zoom"), QStringLiteral("30")}, {imaging::FitMode::Off, 30, 100, QSize()}},
        {{QStringLiteral("--zoom"), QStringLiteral("80")}, {imaging::FitMode::Off, 80, 100, QSize()}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options.join(QLatin1Char(' ')).toStdString());
        const QString out = q(home.file("photo.png"));
        QFile::remove(out);
        const Outcome r = lumenoPage(QStringList{QStringLiteral("render"), q(jpg), out} + c.options);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        QImage shown;
        ASSERT_TRUE(shown.load(out, "PNG"));
        // The expected picture goes through the same library steps by hand: the scale from the
        // view, the size from the scale, then the whole area drawn. The commands give no
        // --scale-method, hence the default method here.
        const imaging::Scale s = imaging::computeScale(whole.width(), whole.height(), c.view);
        const QSize size = imaging::scaledSize(whole.width(), whole.height(), s);
        const QImage expected = imaging::renderRegion(whole, s, QRect(QPoint(0, 0), size), imaging::kDefaultScaleMethod)
                                    .convertToFormat(QImage::Format_RGB32);
        // The loop below reads both pictures at the same coordinates, so a difference in size has
        // to stop the test before it.
        ASSERT_EQ(shown.size(), expected.size());
        shown = shown.convertToFormat(QImage::Format_RGB32);
        // Sums the differences in grey over the picture. At 400 x 300 there are 120000 pixels, so
        // a mean below 2 lets the sum reach just under 240000: blurred edges of the disc and the
        // block may differ strongly, a shift in colour over the whole area may not.
        double diff = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                diff += std::abs(qGray(shown.pixel(x, y)) - qGray(expected.pixel(x, y)));
        EXPECT_LT(diff / (size.width() * size.height()), 2.0);
    }
}

// A drawn page (PDF, EPS, WMF) shown smaller is drawn at that size, not
// scaled down from the full page: the picture is the page drawn for that view.
TEST(LumenoPageRender, DrawnPageIsDrawnAtTheSizeShown)
{
    fixtures::TempHome home;
    for (const char *sample : {"letter.pdf", "drawing.eps", "drawing.wmf"}) {
        SCOPED_TRACE(sample);
        const std::string file = fixtures::sample(sample);
        auto doc = imaging::openDocument(file);
        // The comparison below makes sense for a page that is drawn. A sample whose first page
        // turned out to be a stored picture stops here with that reason.
        ASSERT_TRUE(doc->drawnPageSize(0)) << "page 1 is drawn";
        const struct {
            QStringList options;
            imaging::ViewParams view;
        } cases[] = {
            {{QStringLiteral("--fit"), QStringLiteral("300x300")},
             {imaging::FitMode::Window, 100, 100, QSize(300, 300)}},
            {{QStringLiteral("--zoom"), QStringLiteral("20")}, {imaging::FitMode::Off, 20, 100, QSize()}},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.options.join(QLatin1Char(' ')).toStdString());
            const QString out = q(home.file("drawn.png"));
            const Outcome r = lumenoPage(QStringList{QStringLiteral("render"), q(file), out} + c.options);
            ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
            // Asks the library for the page drawn for the same view as the command's options. A
            // picture scaled down from the full page would differ in its edges, so the match is
            // exact, with no tolerance as in the JPEG test.
            const auto drawn = imaging::drawForView(*doc, 0, c.view);
            ASSERT_TRUE(drawn);
            const QImage shown(out, "PNG");
            const QImage expected = imaging::toQImage(drawn->picture);
            // QImage counts pictures of different formats as unequal even if they look alike, so
            // both are brought to RGB32 first.
            EXPECT_EQ(shown.convertToFormat(QImage::Format_RGB32), expected.convertToFormat(QImage::Format_RGB32));
        }
    }
}

TEST(LumenoPageConvert, TiffToPcxAndBackKeepsPixels)
{
    fixtures::TempHome home;
    // An odd width leaves padding bits at the end of a bilevel row, which must not turn into
    // pixels on the way through PCX. The resolutions differ, 200 across and 100 down, so
    // exchanging them would be noticed at the end.
    const imaging::Image page = fixtures::textPage(301, 217, 1, 200, 100);
    imaging::writePage(page, home.file("in.tif"), imaging::Format::Tiff, false);

    // No option names a format: the ending of the output name selects it.
    Outcome r = lumenoPage({QStringLiteral("convert"), q(home.file("in.tif")), q(home.file("mid.pcx"))});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(keyValues(lumenoPage({QStringLiteral("info"), q(home.file("mid.pcx"))}).out)["format"], "pcx");
    r = lumenoPage({QStringLiteral("convert"), q(home.file("mid.pcx")), q(home.file("out.tif"))});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    const imaging::Image back = readPage(home.file("out.tif"), 0);
    std::string why;
    EXPECT_TRUE(fixtures::samePixels(back, page, &why)) << why;
    EXPECT_EQ(back.depth(), 1);
    EXPECT_EQ(back.xres(), 200);
    EXPECT_EQ(back.yres(), 100);
}

// PDF in and out on the command line: a scanned page of a PDF becomes a
// bilevel TIFF page, and TIFF pages go into a PDF one after the other.
TEST(LumenoPageConvert, PdfInAndOut)
{
    fixtures::TempHome home;
    const QString letter = q(fixtures::sample("letter.pdf"));
    Outcome r = lumenoPage({QStringLiteral("convert"), letter, q(home.file("scan.tif")), QStringLiteral("--page=2")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    auto kv = keyValues(lumenoPage({QStringLiteral("info"), q(home.file("scan.tif"))}).out);
    // One bit at 200 dpi is the scan as stored. A page drawn afresh would come out like the first
    // one, with 24 bits at 300 dpi.
    EXPECT_EQ(kv["bits"], "1");
    EXPECT_EQ(kv["resolution_x"], "200");

    const std::string pdf = home.file("out.pdf");
    // The first round appends to a file that does not exist yet, which must create it. The second
    // adds page 4 of the input, which becomes page 2 of the PDF.
    for (const char *page : {"1", "4"}) {
        r = lumenoPage({QStringLiteral("convert"), kText, q(pdf), QStringLiteral("--page"), QString::fromLatin1(page),
                        QStringLiteral("--append")});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    }
    kv = keyValues(lumenoPage({QStringLiteral("info"), q(pdf), QStringLiteral("--page=2")}).out);
    EXPECT_EQ(kv["format"], "pdf");
    EXPECT_EQ(kv["pages"], "2");
    std::string why;
    // Indexes count from 0: the PDF's second page is compared with the fourth of the TIFF. Bilevel
    // pages must pass through without loss, so the pixels have to be identical.
    EXPECT_TRUE(fixtures::samePixels(readPage(pdf, 1), readPage(kText.toStdString(), 3), &why)) << why;

    r = lumenoPage({QStringLiteral("render"), letter, q(home.file("letter.png")), QStringLiteral("--fit=300x300")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(QImage(q(home.file("letter.png"))).height(), 300);
}

// The resolution a TIFF records, with each of its units or none at all,
// as info reports it and as the size of the PDF page convert writes: pixels
// whose shape is known but not their size keep their shape on a page as
// large as one without any resolution. Fax pages are copied into the PDF as
// they are coded, others decoded first: both ways give the same page.
TEST(LumenoPageConvert, TiffResolutionSetsInfoAndPdfPageSize)
{
    fixtures::TempHome home;
    // With a unit the size is pixels / dpi * 72: 408 / 204 * 72 = 144. A centimetre value is
    // multiplied by 2.54 first, so 100 becomes 254. Without a unit the axis with more dots gets
    // one point per pixel and the other is enlarged by the ratio: 204 x 98 keeps 408 wide and
    // makes 196 rows 196 * 204 / 98 = 408 high.
    const struct Case {
        const char *what;
        float x, y;
        int unit; // 0: no resolution tags
        const char *infoX, *infoY;
        double widthPt, heightPt; // of the 408 x 196 page
    } cases[] = {
        {"inch", 204, 98, RESUNIT_INCH, "204", "98", 144, 144},
        {"centimetre", 100, 50, RESUNIT_CENTIMETER, "254", "127", 408 * 72 / 254.0, 196 * 72 / 127.0},
        {"no unit, square", 300, 300, RESUNIT_NONE, "0", "0", 408, 196},
        {"no unit, fax", 204, 98, RESUNIT_NONE, "0", "0", 408, 408},
        {"no unit, wide pixels", 98, 204, RESUNIT_NONE, "0", "0", 408 * 204 / 98.0, 196},
        {"no resolution", 0, 0, 0, "0", "0", 408, 196},
    };
    for (const Case &c : cases)
        for (const unsigned compression : {unsigned(COMPRESSION_CCITTFAX4), unsigned(COMPRESSION_PACKBITS)}) {
            SCOPED_TRACE(std::string(c.what) + (compression == COMPRESSION_PACKBITS ? ", PackBits" : ", G4"));
            const std::string tif = home.file("r.tif"), pdf = home.file("r.pdf");
            // The name is used again in the next round, so the old PDF goes first and pdfinfo
            // cannot report on the page of another case.
            std::filesystem::remove(pdf);
            fixtures::writeBilevelTiff(tif, fixtures::textPage(408, 196, 1, 0, 0), compression, PHOTOMETRIC_MINISWHITE,
                                       196);
            // The file is first written with a resolution of 0 and gets its tags here.
            // RESUNIT_NONE is 1, not 0, so the cases without a unit still store their two numbers;
            // the last case alone skips this block.
            if (c.unit) {
                TIFF *t = TIFFOpen(tif.c_str(), "r+");
                ASSERT_TRUE(t);
                TIFFSetField(t, TIFFTAG_XRESOLUTION, c.x);
                TIFFSetField(t, TIFFTAG_YRESOLUTION, c.y);
                TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, std::uint16_t(c.unit));
                // The changed tags reach the file with the rewritten directory. Closing comes
                // before the command runs, so that it reads a finished file.
                ASSERT_TRUE(TIFFRewriteDirectory(t));
                TIFFClose(t);
            }
            const Outcome info = lumenoPage({QStringLiteral("info"), q(tif)});
            ASSERT_EQ(info.exitCode, 0) << info.err.toStdString();
            auto kv = keyValues(info.out);
            EXPECT_EQ(kv["resolution_x"], c.infoX);
            EXPECT_EQ(kv["resolution_y"], c.infoY);

            const Outcome r = lumenoPage({QStringLiteral("convert"), q(tif), q(pdf)});
            ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
            // A separate program measures the page, so an error shared by this library's PDF
            // writer and reader would not hide. It prints rounded decimals, such as 115.654 for
            // 408 * 72 / 254, hence the tolerance of 0.01.
            const std::string facts = fixtures::commandOutput("pdfinfo '" + pdf + "'");
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("Page size: +([0-9.]+) x ([0-9.]+) pts")).match(q(facts));
            ASSERT_TRUE(m.hasMatch()) << facts;
            EXPECT_NEAR(m.captured(1).toDouble(), c.widthPt, 0.01) << facts;
            EXPECT_NEAR(m.captured(2).toDouble(), c.heightPt, 0.01) << facts;
        }
}

TEST(LumenoPageConvert, ChosenPageAndAppend)
{
    fixtures::TempHome home;
    const std::string out = home.file("two.tif");
    Outcome r = lumenoPage({QStringLiteral("convert"), kText, q(out), QStringLiteral("--page"), QStringLiteral("2")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(keyValues(lumenoPage({QStringLiteral("info"), q(out)}).out)["pages"], "1");

    // The added page has another width and another resolution than the one already there. The
    // checks below ask for page 2 to keep its own values and not take over those of page 1.
    r = lumenoPage(
        {QStringLiteral("convert"), q(fixtures::sample("fax-204x98.tif")), q(out), QStringLiteral("--append")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    auto kv = keyValues(lumenoPage({QStringLiteral("info"), q(out), QStringLiteral("--page=2")}).out);
    EXPECT_EQ(kv["pages"], "2");
    EXPECT_EQ(kv["width"], "1728");
    EXPECT_EQ(kv["resolution_y"], "98");

    std::string why;
    // Appending must leave the earlier page as it was, so both pages are compared with their
    // sources: index 1 of the text sample is the page chosen by --page 2.
    EXPECT_TRUE(fixtures::samePixels(readPage(out, 0), readPage(kText.toStdString(), 1), &why)) << why;
    EXPECT_TRUE(fixtures::samePixels(readPage(out, 1), readPage(fixtures::sample("fax-204x98.tif"), 0), &why)) << why;

    // Without --append the file is replaced by every page of the input.
    r = lumenoPage({QStringLiteral("convert"), kText, q(out)});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(keyValues(lumenoPage({QStringLiteral("info"), q(out)}).out)["pages"], "4");
}

TEST(LumenoPageConvert, EveryPageOrTheChosenRange)
{
    fixtures::TempHome home;
    auto text = imaging::openDocument(kText.toStdString());
    // With no range the whole input goes over, and "3-" runs to the last page. A PNG holds one
    // page, so it can be written here because the range picks just page 4; the same output without
    // a range is among the refused cases below.
    const struct {
        QStringList options;
        const char *out;
        std::vector<int> pages; // of the input, from 1
    } cases[] = {
        {{}, "all.pdf", {1, 2, 3, 4}},
        {{}, "all.dcx", {1, 2, 3, 4}},
        {{QStringLiteral("--pages"), QStringLiteral("2-3")}, "middle.tif", {2, 3}},
        {{QStringLiteral("--pages=3-")}, "end.pdf", {3, 4}},
        {{QStringLiteral("--pages"), QStringLiteral("4")}, "last.png", {4}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.out + (" " + c.options.join(QLatin1Char(' ')).toStdString()));
        const std::string out = home.file(c.out);
        const Outcome r = lumenoPage(QStringList{QStringLiteral("convert"), kText, q(out)} + c.options);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        auto doc = imaging::openDocument(out);
        // The count has to match before the loop, which asks the output for as many pages as the
        // case lists. The list counts from 1, so 1 is taken off for the input's index.
        ASSERT_EQ(doc->pageCount(), int(c.pages.size()));
        for (std::size_t k = 0; k < c.pages.size(); ++k) {
            std::string why;
            EXPECT_TRUE(fixtures::samePixels(doc->readPage(int(k)), text->readPage(c.pages[k] - 1), &why))
                << "page " << k + 1 << ": " << why;
        }
    }
}

TEST(LumenoPageErrors, RefusedWorkExitsWithOneAndTheReason)
{
    fixtures::TempHome home;
    const QString missing = q(home.file("nothing.tif"));
    // These commands are well formed; it is the files that make them fail, so they end with 1 and
    // print no usage. In 3-9 page 3 exists, yet the message names page 9 and no part of the range
    // is written. The BMP is refused for --append even though there is no such file yet.
    struct Case {
        QStringList args;
        QString message;
    } cases[] = {
        {{QStringLiteral("info"), missing},
         QStringLiteral("lumeno-page: cannot open %1: No such file or directory\n").arg(missing)},
        {{QStringLiteral("info"), kText, QStringLiteral("--page"), QStringLiteral("7")},
         QStringLiteral("lumeno-page: page 7 does not exist: the file has 4 pages\n")},
        {{QStringLiteral("render"), kText, q(home.file("x.png")), QStringLiteral("--page"), QStringLiteral("5")},
         QStringLiteral("lumeno-page: page 5 does not exist: the file has 4 pages\n")},
        {{QStringLiteral("convert"), missing, q(home.file("x.pcx"))},
         QStringLiteral("lumeno-page: cannot open %1: No such file or directory\n").arg(missing)},
        {{QStringLiteral("convert"), q(fixtures::sample("picture.gif")), q(home.file("x.bmp")),
          QStringLiteral("--append")},
         QStringLiteral("lumeno-page: cannot append a page to %1: only TIFF, DCX and PDF files hold several pages\n")
             .arg(q(home.file("x.bmp")))},
        {{QStringLiteral("convert"), kText, q(home.file("x.pdf")), QStringLiteral("--pages"), QStringLiteral("3-9")},
         QStringLiteral("lumeno-page: cannot convert %1: page 9 does not exist: the file has 4 pages\n").arg(kText)},
        {{QStringLiteral("convert"), kText, q(home.file("x.pdf")), QStringLiteral("--pages"), QStringLiteral("5-")},
         QStringLiteral("lumeno-page: cannot convert %1: page 5 does not exist: the file has 4 pages\n").arg(kText)},
        {{QStringLiteral("convert"), kText, q(home.file("x.png"))},
         QStringLiteral("lumeno-page: cannot write %1: a PNG file holds one page\n").arg(q(home.file("x.png")))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const Outcome r = lumenoPage(c.args);
        EXPECT_EQ(r.exitCode, 1);
        // The whole of standard error is compared, down to the final newline, so an extra warning
        // or a usage text would fail the case.
        EXPECT_EQ(r.err, c.message);
        EXPECT_TRUE(r.out.isEmpty());
    }
    EXPECT_FALSE(QFile::exists(q(home.file("x.png"))));
    EXPECT_FALSE(QFile::exists(q(home.file("x.pcx"))));
    EXPECT_FALSE(QFile::exists(q(home.file("x.pdf"))));
    // Hidden files are listed too, so a temporary file with a leading dot would be found. This
    // also covers x.bmp, which has no check of its own above.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden), QStringList()) << "a file was left behind";
}

TEST(LumenoPageErrors, UnknownOutputTypeIsRefusedAndNothingIsWritten)
{
    fixtures::TempHome home;
    const QString out = q(home.file("page.xyz"));
    const Outcome r = lumenoPage({QStringLiteral("convert"), kText, out});
    EXPECT_EQ(r.exitCode, 1);
    // The start of the message is fixed, and below it that .tif is named among its words. The rest
    // stays open, so further file types can be added without changing this test.
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("lumeno-page: cannot write %1: unknown file type").arg(out)))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral(".tif"))) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(out));
}

TEST(LumenoPageErrors, BadUsageExitsWithTwoAndTheUsage)
{
    const QString png = QStringLiteral("/tmp/never-written.png");
    // What is wrong here can be told from the arguments alone: a missing name or value, a number
    // out of range, an option of another subcommand, or two options that exclude each other. So
    // 5-2 ends with 2, while 3-9 above needs the file's page count to be refused and ends with 1.
    const QStringList cases[] = {
        {},
        {QStringLiteral("show"), kText},
        {QStringLiteral("info")},
        {QStringLiteral("info"), kText, kText},
        {QStringLiteral("render"), kText},
        {QStringLiteral("info"), kText, QStringLiteral("--page")},
        {QStringLiteral("info"), kText, QStringLiteral("--page"), QStringLiteral("0")},
        {QStringLiteral("info"), kText, QStringLiteral("--page"), QStringLiteral("two")},
        {QStringLiteral("info"), kText, QStringLiteral("--zoom"), QStringLiteral("50")},
        {QStringLiteral("render"), kText, png, QStringLiteral("--zoom"), QStringLiteral("-5")},
        {QStringLiteral("render"), kText, png, QStringLiteral("--fit"), QStringLiteral("1280")},
        {QStringLiteral("render"), kText, png, QStringLiteral("--stretch"), QStringLiteral("0x10")},
        {QStringLiteral("render"), kText, png, QStringLiteral("--zoom"), QStringLiteral("50"), QStringLiteral("--fit"),
         QStringLiteral("10x10")},
        {QStringLiteral("render"), kText, png, QStringLiteral("--scale-method"), QStringLiteral("4")},
        {QStringLiteral("render"), kText, png, QStringLiteral("--append")},
        {QStringLiteral("convert"), kText, QStringLiteral("/tmp/x.tif"), QStringLiteral("--colour")},
        {QStringLiteral("convert"), kText, QStringLiteral("/tmp/x.tif"), QStringLiteral("--pages"),
         QStringLiteral("5-2")},
        {QStringLiteral("convert"), kText, QStringLiteral("/tmp/x.tif"), QStringLiteral("--pages"),
         QStringLiteral("two")},
        {QStringLiteral("convert"), kText, QStringLiteral("/tmp/x.tif"), QStringLiteral("--pages"),
         QStringLiteral("0-3")},
        {QStringLiteral("convert"), kText, QStringLiteral("/tmp/x.tif"), QStringLiteral("--pages"), QStringLiteral("2"),
         QStringLiteral("--page"), QStringLiteral("3")},
        {QStringLiteral("info"), kText, QStringLiteral("--pages"), QStringLiteral("2")},
    };
    for (const QStringList &args : cases) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        const Outcome r = lumenoPage(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("lumeno-page: "))) << r.err.toStdString();
        // The usage comes together with the reason, both on standard error. Standard output stays
        // empty, so a script reading it gets no usage text as data.
        EXPECT_TRUE(r.err.contains(QStringLiteral("usage: lumeno-page info FILE"))) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
    // This is a fixed path outside a temporary home, so it must not exist before the test either.
    EXPECT_FALSE(QFile::exists(png));
}

TEST(LumenoPageOptions, HelpAndVersionAnswerOnStandardOutput)
{
    // Help that was asked for is a success: the same usage text as after a mistake, but on
    // standard output and with exit code 0. In the last case it also wins over the missing file
    // names of convert.
    for (const QStringList &args : {QStringList{QStringLiteral("--help")}, QStringList{QStringLiteral("-h")},
                                    QStringList{QStringLiteral("convert"), QStringLiteral("--help")}}) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        const Outcome r = lumenoPage(args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(r.out.contains(QStringLiteral("usage: lumeno-page info FILE"))) << r.out.toStdString();
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    }
    const Outcome v = lumenoPage({QStringLiteral("--version")});
    EXPECT_EQ(v.exitCode, 0);
    // The pattern is tied to both ends: the name, two numbers with a point between them and a
    // newline. "lumeno-page 1.12" fits, a third number or a second line does not.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^lumeno-page \\d+\\.\\d+\n$")).match(v.out).hasMatch())
        << v.out.toStdString();
}

// Under `ulimit -f` a write fails with a message instead of the program
// dying on the limit's signal, and nothing is left in the folder.
TEST(LumenoPageErrors, FileSizeLimitIsReportedAndLeavesNothingBehind)
{
    fixtures::TempHome home;
    const QString old = q(home.file("old.tif"));
    // This file is an unrelated bystander in two cases and the target in the second. Its text must
    // survive in both roles.
    fixtures::writeFile(old, "an older file");
    struct Case {
        QStringList args;
        QString target;
    };
    const Case cases[] = {
        {{QStringLiteral("convert"), kText, q(home.file("new.tif"))}, q(home.file("new.tif"))},
        {{QStringLiteral("convert"), kText, old}, old},
        {{QStringLiteral("render"), kText, q(home.file("shown.png"))}, q(home.file("shown.png"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        QProcess p;
        // The modifier runs in the child between fork and exec. The limit thus holds for
        // lumeno-page, which keeps it across exec, and not for the test program, which still has
        // files to write.
        p.setChildProcessModifier([] {
            // Both the soft and the hard limit are 4096 bytes, so the program cannot raise it
            // again. The outputs must be larger than this for the cases to mean anything.
            rlimit r{4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &r);
        });
        p.start(QStringLiteral(LUMENO_BINARY_DIR "/src/tools/lumeno-page"), c.args);
        ASSERT_TRUE(p.waitForFinished(60000));
        // By default the signal SIGXFSZ ends a process that writes past the limit, and Qt would
        // report a crash. A normal exit shows that the write itself returned the error, whose text
        // "File too large" the message carries.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 1);
        EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()),
                  QStringLiteral("lumeno-page: cannot write %1: File too large\n").arg(c.target));
        // Neither a cut-off target nor a temporary file may remain, hidden ones included. The
        // check runs after each case, so a leftover is reported with the command that made it.
        EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"old.tif"});
        // In the second case this file is the target, so it must not be emptied or overwritten
        // before the new content is known to be complete.
        EXPECT_EQ(fixtures::readFile(old), "an older file");
    }
}
