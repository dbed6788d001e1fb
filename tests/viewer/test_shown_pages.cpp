// A page turn shows only the page's picture (a fax page counted into grey
// rows, a drawn PDF page drawn at the view's size); the full page is read
// when a use needs every pixel. Each test sets a control showing a page of
// a file beside one handed the page as readPage decodes it, whose paint
// scales that full page down.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <tiffio.h>

#include "fixtures.h"
#include "imaging/document.h"
#include "imaging/error.h"
#include "imaging/pageops.h"
#include "viewer/imaging_control.h"

using imaging::Image;

namespace {

// The control named file turns to a page by itself, while handed is given the decoded image, so
// each test can set one beside the other. The temporary home is declared first and outlives both
// controls.
struct ShownPages : ::testing::Test {
    fixtures::TempHome home;
    ImagingControl file, handed;

    void SetUp() override
    {
        for (ImagingControl *c : {&file, &handed}) {
            c->resize(320, 260);
            c->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(c));
        }
    }
    void both(const std::function<void(ImagingControl &)> &f)
    {
        f(file);
        f(handed);
    }
    QImage screen(ImagingControl &c)
    {
        // Display comes before the grab so that property changes made since the last paint are in
        // the picture compared.
        c.Display();
        return c.viewport()->grab().toImage();
    }
    // Shows `page` of `path` through the turn in `file`, and the same page
    // as decoded whole in `handed`. Returns that page.
    Image showBoth(const std::string &path, int page)
    {
        file.setImageFile(QString::fromStdString(path));
        if (page == 0)
            file.reopenFile(0); // not the page the open decoded: read as a turn reads it
        else
            file.setCurrentPage(page);
        // Read through a document opened just for this, so the page compared with does not come
        // from the control under test.
        Image full = imaging::openDocument(path)->readPage(page);
        handed.setImageHandle(&full);
        return full;
    }
};

// Two pages of a bilevel TIFF written by libtiff, the second larger.
std::string writeFax(const std::string &path, unsigned compression, unsigned photometric, int xres, int yres)
{
    // Only Group 3 takes this option, so each Group 3 file of these tests is coded in two
    // dimensions; the other compressions get 0.
    const unsigned g3 = compression == COMPRESSION_CCITTFAX3 ? GROUP3OPT_2DENCODING : 0;
    fixtures::writeBilevelTiff(path, fixtures::textPage(600, 500, 1, xres, yres), compression, photometric, 500, g3);
    // At 1700 by 2200 the second page is far larger than the 320 by 260 control. Fitted to the
    // window it shrinks to about 260 / 2200, or 12 %, so the scaling down really is put to work.
    fixtures::writeBilevelTiff(path, fixtures::textPage(1700, 2200, 1, xres, yres), compression, photometric, 2200, g3,
                               true);
    return path;
}

// A page drawn from a description: shapes and words, no scan.
std::string writeDrawnPdf(const std::string &path)
{
    // The painter is declared after the writer and so destroyed before it, which finishes the page
    // before the path is returned.
    QPdfWriter pdf(QString::fromStdString(path));
    pdf.setPageSize(QPageSize(QPageSize::A6));
    // At 72 dots per inch one unit is one point. An A6 page is about 298 by 420 points, so the
    // text at y = 320 lies on it.
    pdf.setResolution(72);
    QPainter p(&pdf);
    p.fillRect(QRect(20, 20, 120, 60), Qt::black);
    p.setBrush(QColor(200, 40, 40));
    p.drawEllipse(QRect(60, 120, 150, 150));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(18);
    p.setFont(font);
    p.drawText(QPointF(30, 320), QStringLiteral("Invoice 17 of March"));
    return path;
}

// Mean grey difference (0..255) and the share of pixels more than 64 apart.
void compare(const QImage &a, const QImage &b, double *mean, double *far)
{
    // A fatal assertion needs a void function, so the results go out through pointers. On a size
    // mismatch they are left untouched: the caller's zeros then pass its limits, but the test has
    // already failed here.
    ASSERT_EQ(a.size(), b.size());
    double sum = 0;
    std::int64_t farCount = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            // Colours are compared by their grey value, so black against white counts 255 and two
            // colours of the same grey count 0.
            const int d = std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
            sum += d;
            farCount += d > 64;
        }
    // Counted in double, so the product of the sides cannot overflow an int and both divisions
    // keep their fractions.
    const double n = double(a.width()) * a.height();
    *mean = sum / n;
    *far = double(farCount) / n;
}

// The zoom counts only where the fit is Off; setView passes over it in the fitted entries.
struct View {
    const char *name;
    imaging::FitMode fit;
    double zoom;
    int scrollY;
};
// The views differ in which side sets the scale. At 10 % the second fax page is 170 by 220 and
// lies wholly inside the control, while at 100 % nothing is scaled down and the full pixels are
// needed.
const View kViews[] = {
    {"fitted", imaging::FitMode::Window, 100, 0},
    {"fitted to the width", imaging::FitMode::Width, 100, 0},
    {"fitted to the width, scrolled", imaging::FitMode::Width, 100, 300},
    {"stretched", imaging::FitMode::Stretch, 100, 0},
    {"at 10 %", imaging::FitMode::Off, 10, 0},
    {"at 100 %", imaging::FitMode::Off, 100, 0},
};

void setView(ImagingControl &c, const View &v)
{
    c.setFitMode(v.fit);
    if (v.fit == imaging::FitMode::Off)
        c.setZoom(v.zoom);
}

} // namespace

TEST_F(ShownPages, AFaxPageShowsAsTheWholePageScaledDownWould)
{
    struct Fax {
        const char *name;
        unsigned compression, photometric;
        int xres, yres;
    };
    // The entries vary what could upset the counting of black: the coding, a resolution that
    // differs between the axes (204 by 98), and which bit value means black.
    const Fax faxes[] = {
        {"G4, 600 dpi", COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 600, 600},
        {"G3 2-D, 300 dpi", COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE, 300, 300},
        {"G3, 204 x 98 dpi", COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE, 204, 98},
        {"G4, black stored as 0", COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISBLACK, 300, 300},
    };
    for (const Fax &f : faxes) {
        SCOPED_TRACE(f.name);
        const std::string path = writeFax(home.file("fax.tif"), f.compression, f.photometric, f.xres, f.yres);
        for (const View &v : kViews) {
            SCOPED_TRACE(v.name);
            // The view is set before the page is turned to, so the turn itself meets the scale it
            // has to make a picture for.
            both([&](ImagingControl &c) { setView(c, v); });
            const Image full = showBoth(path, 1);
            both([&](ImagingControl &c) { c.setScrollY(v.scrollY); });
            // Equality is exact here, unlike for the drawn PDF page, where the picture is rendered
            // anew and may only come close.
            EXPECT_TRUE(screen(file) == screen(handed)) << "the turn shows other pixels than the whole page scaled";
            // What the window says of the page is the full page's.
            EXPECT_EQ(file.ImageWidth(), full.width());
            EXPECT_EQ(file.ImageHeight(), full.height());
            EXPECT_EQ(file.ResolutionX(), f.xres);
            EXPECT_EQ(file.ResolutionY(), f.yres);
            // Two colours are reported even where the picture on screen is made of grey rows,
            // because the answer describes the page and not its picture.
            EXPECT_EQ(file.PaletteKind(), 1);
            EXPECT_EQ(file.ColorCount(), 2);
        }
    }
}

TEST_F(ShownPages, PagesReadAheadShowTheSame)
{
    const std::string path = writeFax(home.file("fax.tif"), COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 600, 600);
    both([&](ImagingControl &c) { c.setFitMode(imaging::FitMode::Window); });
    file.setReadAheadPages(2);
    file.setImageFile(QString::fromStdString(path));
    QTest::qWait(0);
    // Without this wait the turn below could read the page itself and the test would say nothing
    // about pages read ahead.
    ASSERT_TRUE(QTest::qWaitFor([&] { return file.pageReadAhead(1); }, 10000));
    file.setCurrentPage(1);
    const Image full = imaging::openDocument(path)->readPage(1);
    handed.setImageHandle(&full);
    EXPECT_TRUE(screen(file) == screen(handed));
    // And back to the page left, which the window kept as read ahead.
    ASSERT_TRUE(file.pageReadAhead(0));
    file.setCurrentPage(0);
    const Image first = imaging::openDocument(path)->readPage(0);
    handed.setImageHandle(&first);
    EXPECT_TRUE(screen(file) == screen(handed));
}

TEST_F(ShownPages, ADamagedFaxPageShowsWhatWasReadAndSaysSo)
{
    const std::string path = home.file("damaged.tif");
    fixtures::writeDamagedFax(path, 1200, 900);
    both([&](ImagingControl &c) { c.setFitMode(imaging::FitMode::Window); });
    // The spy is attached before the file is opened, or the signal of the first decode would be
    // missed.
    QSignalSpy damaged(&file, &ImagingControl::damagedPageShown);
    const Image full = showBoth(path, 0);
    // Makes sure the fixture really is damaged; a page that decoded cleanly would make the rest
    // meaningless.
    ASSERT_TRUE(full.damaged());
    EXPECT_TRUE(screen(file) == screen(handed));
    // setImageFile decodes page 0 and reopenFile(0) reads it again, which makes two signals. The
    // check is fatal because back() on an empty list is not allowed.
    ASSERT_EQ(damaged.size(), 2) << "once for the open, once for the page read again";
    EXPECT_EQ(damaged.back().at(1).toInt(), 0);
    // ImageHandle asks for every pixel, so this compares the full page, where the check of the
    // screen compared only its picture.
    EXPECT_TRUE(fixtures::pixelsMatch(*file.ImageHandle(), full));
}

TEST_F(ShownPages, ADrawnPageIsDrawnForEachViewScale)
{
    // Set through a free function and not on a control, so the value would outlast this test; the
    // last line puts it back to 0. At 150 dots per inch an A6 page is about 620 by 874 pixels,
    // larger than the control.
    imaging::setPdfRenderDpi(150);
    const std::string path = writeDrawnPdf(home.file("drawn.pdf"));
    // The page must be one that is drawn and not a scan, or the cases below would not reach the
    // drawing at view size.
    ASSERT_TRUE(imaging::openDocument(path)->drawnPageSize(0)) << "the fixture is not a drawn page";
    struct Case {
        const char *name;
        std::function<void(ImagingControl &)> view;
        // Chooses the comparison: close to the scaled page when true, equal to it pixel for pixel
        // when false.
        bool drawnAgain; // else the full page at its own size
    };
    const Case cases[] = {
        {"fitted", [](ImagingControl &c) { c.setFitMode(imaging::FitMode::Window); }, true},
        {"fitted, then a smaller window",
         [](ImagingControl &c) {
             c.setFitMode(imaging::FitMode::Window);
             c.resize(200, 150);
         },
         true},
        {"at 40 %, scrolled",
         [](ImagingControl &c) {
             c.setZoom(40); // while fitted: the fitted picture stays
             c.setFitMode(imaging::FitMode::Off);
             c.setScrollY(60);
         },
         true},
        {"zoomed beyond the picture, to 150 %",
         [](ImagingControl &c) {
             c.setZoom(150);
             c.setFitMode(imaging::FitMode::Off);
             c.setScrollX(40);
         },
         false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // The second case shrinks the controls and later ones turn the fit off, so each round
        // starts again from the same size and fit. The page is then first shown fitted, and the
        // case's change starts from that small picture.
        both([](ImagingControl &c) {
            c.resize(320, 260);
            c.setFitMode(imaging::FitMode::Window);
        });
        const Image full = showBoth(path, 0);
        both(k.view);
        QTest::qWait(0); // a view changed while painting is drawn once the paint is over
        const QImage a = screen(file), b = screen(handed);
        if (k.drawnAgain) {
            // Shapes drawn at the view's size are smoothed differently at their edges than a large
            // page scaled down, so small differences are allowed. On 83200 pixels, 320 by 260,
            // fewer than 2496 may be more than 64 apart.
            double mean = 0, far = 0;
            compare(a, b, &mean, &far);
            EXPECT_LT(mean, 6.0);
            EXPECT_LT(far, 0.03);
        } else {
            EXPECT_TRUE(a == b) << "beyond its picture the page shows at full resolution";
        }
        EXPECT_EQ(file.ImageWidth(), full.width());
        EXPECT_EQ(file.ResolutionX(), full.xres());
        EXPECT_EQ(file.PaletteKind(), handed.PaletteKind());
    }
    imaging::setPdfRenderDpi(0);
}

TEST_F(ShownPages, SaveCopyAndPaintGetTheFullPage)
{
    const std::string path = writeFax(home.file("fax.tif"), COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 600, 600);
    file.setFitMode(imaging::FitMode::Window);
    const Image full = showBoth(path, 1);

    const std::string out = home.file("out.tif");
    file.WriteFile(QString::fromStdString(out));
    // The page was the second of its file but is the first and only one written, hence index 0. It
    // must have the full size, not that of the fitted picture.
    EXPECT_TRUE(fixtures::pixelsMatch(imaging::openDocument(out)->readPage(0), full));

    file.setSelLeft(100);
    // The selection is in pixels of the full page, whatever the fit. Right and bottom are
    // exclusive: 100 to 900 and 200 to 700 give the 800 by 500 crop expected below.
    file.setSelTop(200);
    file.setSelRight(900);
    file.setSelBottom(700);
    file.CopySelection();
    const QImage copied = QGuiApplication::clipboard()->image();
    EXPECT_TRUE(fixtures::pixelsMatch(imaging::fromQImage(copied), imaging::crop(full, QRect(100, 200, 800, 500))));

    file.DeviceContext().BitBlt(0, 0, 50, 40, rop::Blackness);
    // The expected page is painted on a copy, so the pixels of full stay as they were read.
    Image painted = full.copy();
    imaging::fillRect(painted, QRect(0, 0, 50, 40), imaging::Fill::Black);
    // Fatal, because the next line dereferences the handle.
    ASSERT_NE(file.ImageHandle(), nullptr);
    EXPECT_TRUE(fixtures::pixelsMatch(*file.ImageHandle(), painted));
}

TEST_F(ShownPages, AFileChangedSinceItsPageShowedIsNotReadForIt)
{
    const std::string path = writeFax(home.file("fax.tif"), COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 600, 600);
    file.setFitMode(imaging::FitMode::Window);
    showBoth(path, 1);
    // Rewritten with other pages while the picture shows.
    imaging::writePage(fixtures::textPage(900, 700, 1), path, imaging::Format::Tiff, false);
    // Page 2 still exists in the new file, now 800 wide instead of 1700, so reading it again would
    // succeed and give the wrong page.
    imaging::writePage(fixtures::textPage(800, 600, 1), path, imaging::Format::Tiff, true);
    const std::string out = home.file("out.tif");
    // Caught by hand so that the message can be checked too. The message counts pages from 1, so
    // index 1 appears as page 2.
    try {
        file.WriteFile(QString::fromStdString(out));
        ADD_FAILURE() << "the page of the new content was written for the old picture";
    } catch (const imaging::Error &e) {
        EXPECT_EQ(std::string(e.what()),
                  "cannot read the page of " + path + " again: the file changed since page 2 was shown; open it again");
    }
    EXPECT_EQ(file.ErrCode(), ImagingControl::ErrWrite);
    EXPECT_TRUE(fixtures::readBytes(out).empty()) << "something was written";
    // A use that needs the full pixels gets null, neither the small picture nor the page of the
    // new content.
    EXPECT_EQ(file.ImageHandle(), nullptr);
    // Opened again, the page is the new one.
    file.reopenFile(1);
    ASSERT_NE(file.ImageHandle(), nullptr);
    // 800 is the width of the second new page and 900 that of the first, so this also shows that
    // the right page was opened.
    EXPECT_EQ(file.ImageHandle()->width(), 800);
}
