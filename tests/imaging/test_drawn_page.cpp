// Drawn pages (PDF, EPS, WMF) drawn again at the size a view shows them,
// against the full page scaled down; scans are never drawn again.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "fixtures.h"
#include "imaging/document.h"
#include "imaging/error.h"
#include "imaging/render.h"

using imaging::Image;

namespace {

struct DrawnSpec {
    const char *name;
    double wPt, hPt;
    int rotate;
    const char *cropBox; // PDF array text, or null
};

// One page of filled shapes: a black bar along the top, a red square at the
// lower left, grey stripes; no two quarters alike, so a turned or shifted
// picture shows.
void writeShapes(const std::string &path, const DrawnSpec &s)
{
    const auto num = [](double v) { return std::to_string(v); };
    std::string content =
        "0 g 10 " + num(s.hPt - 30) + " " + num(s.wPt - 20) + " 18 re f\n" + "0.8 0.1 0.1 rg 20 20 60 60 re f\n0.5 g\n";
    for (int k = 0; k < 8; ++k)
        content += num(100 + k * 12) + " 100 5 " + num(s.hPt / 2) + " re f\n";
    std::string page = "<< /Type /Page /Parent 2 0 R /Resources << >> /Contents 4 0 R /MediaBox [0 0 " + num(s.wPt)
                       + " " + num(s.hPt) + "]";
    if (s.cropBox)
        page += std::string(" /CropBox ") + s.cropBox;
    if (s.rotate)
        page += " /Rotate " + std::to_string(s.rotate);
    page += " >>";
    const std::string objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        page,
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t k = 0; k < std::size(objects); ++k) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(k + 1) + " 0 obj\n" + objects[k] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t at : offsets) {
        char line[21];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", at);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + std::to_string(xref) + "\n%%EOF\n";
    fixtures::writeFile(QString::fromStdString(path), QByteArray::fromStdString(pdf));
}

QImage asRgb(const QImage &img)
{
    return img.convertToFormat(QImage::Format_RGB32);
}

// Mean difference of the channels, and the share of pixels that differ by
// more than a quarter of the range in some channel.
void compare(const QImage &a, const QImage &b, double *mean, double *farShare)
{
    const QImage x = asRgb(a), y = asRgb(b);
    double sum = 0;
    long far = 0;
    for (int r = 0; r < x.height(); ++r) {
        const QRgb *p = reinterpret_cast<const QRgb *>(x.constScanLine(r));
        const QRgb *o = reinterpret_cast<const QRgb *>(y.constScanLine(r));
        for (int c = 0; c < x.width(); ++c) {
            const int dr = std::abs(qRed(p[c]) - qRed(o[c])), dg = std::abs(qGreen(p[c]) - qGreen(o[c])),
                      db = std::abs(qBlue(p[c]) - qBlue(o[c]));
            sum += dr + dg + db;
            far += std::max({dr, dg, db}) > 64;
        }
    }
    const double n = double(x.width()) * x.height();
    *mean = sum / (3 * n);
    *farShare = double(far) / n;
}

// The same comparison of the two pictures' channels each averaged over 3 x 3
// pixels: a line drawn one pixel wide where the scaled page has it a
// lighter pixel and a half weighs as little as it looks.
void compareSoftened(const QImage &a, const QImage &b, double *mean, double *farShare)
{
    const auto soften = [](const QImage &img) {
        const QImage x = asRgb(img);
        QImage out(x.size(), QImage::Format_RGB32);
        for (int r = 0; r < x.height(); ++r)
            for (int c = 0; c < x.width(); ++c) {
                int sum[3] = {0, 0, 0}, n = 0;
                for (int dr = -1; dr <= 1; ++dr)
                    for (int dc = -1; dc <= 1; ++dc) {
                        const int rr = r + dr, cc = c + dc;
                        if (rr < 0 || cc < 0 || rr >= x.height() || cc >= x.width())
                            continue;
                        const QRgb p = x.pixel(cc, rr);
                        sum[0] += qRed(p);
                        sum[1] += qGreen(p);
                        sum[2] += qBlue(p);
                        ++n;
                    }
                out.setPixel(c, r, qRgb(sum[0] / n, sum[1] / n, sum[2] / n));
            }
        return out;
    };
    compare(soften(a), soften(b), mean, farShare);
}

imaging::ViewParams fitTo(int w, int h)
{
    imaging::ViewParams v;
    v.fitMode = imaging::FitMode::Window;
    v.viewport = QSize(w, h);
    return v;
}

} // namespace

TEST(DrawnPage, AFittedPictureIsTheFullPageScaledDown)
{
    fixtures::TempHome home;
    const DrawnSpec specs[] = {
        {"A6 upright", 298, 420, 0, nullptr},
        {"turned a quarter", 298, 420, 90, nullptr},
        {"turned half", 298, 420, 180, nullptr},
        {"cropped", 400, 500, 0, "[30 40 330 460]"},
        {"cropped and turned", 400, 500, 270, "[30 40 330 460]"},
    };
    imaging::setPdfRenderDpi(150);
    for (const DrawnSpec &s : specs) {
        SCOPED_TRACE(s.name);
        const std::string path = home.file("shapes.pdf");
        writeShapes(path, s);
        auto doc = imaging::openDocument(path);
        const Image full = doc->readPage(0);
        const auto size = doc->drawnPageSize(0);
        ASSERT_TRUE(size);
        EXPECT_EQ(size->width, full.width());
        EXPECT_EQ(size->height, full.height());
        for (const imaging::ViewParams &view : {fitTo(200, 240), fitTo(300, 120)}) {
            const auto drawn = imaging::drawForView(*doc, 0, view);
            ASSERT_TRUE(drawn);
            const imaging::Scale sc = imaging::computeScale(full.width(), full.height(), view);
            const QSize want = imaging::scaledSize(full.width(), full.height(), sc);
            EXPECT_EQ(drawn->picture.width(), want.width());
            EXPECT_EQ(drawn->picture.height(), want.height());
            EXPECT_EQ(drawn->region, QRect(QPoint(0, 0), want));
            const QImage scaled = imaging::renderRegion(full, sc, drawn->region, imaging::kScaleArea);
            double mean = 0, far = 0;
            compare(drawn->shown, scaled, &mean, &far);
            EXPECT_LT(mean, 6.0);
            EXPECT_LT(far, 0.03);
            // A turn that needs only the picture gets the drawn one, and no page.
            const imaging::ShownPage shown = imaging::readShown(*doc, 0, view, imaging::kDefaultScaleMethod);
            EXPECT_FALSE(shown.page);
            EXPECT_EQ(shown.pageSize, QSize(full.width(), full.height()));
            EXPECT_EQ(shown.shown, drawn->shown);
        }
    }
    imaging::setPdfRenderDpi(0);
}

TEST(DrawnPage, OnlyADrawnPageShownSmallerIsDrawnAgain)
{
    fixtures::TempHome home;
    const std::string vector = home.file("shapes.pdf"), scan = home.file("scan.pdf");
    writeShapes(vector, {"A6", 298, 420, 0, nullptr});
    const Image page = fixtures::textPage(600, 800, 1, 200, 200);
    imaging::writePage(page, scan, imaging::Format::Pdf, false);

    auto drawn = imaging::openDocument(vector);
    imaging::ViewParams zoomed;
    zoomed.zoom = 100;
    EXPECT_FALSE(imaging::drawForView(*drawn, 0, zoomed)) << "at full size the full page shows";
    zoomed.zoom = 25;
    EXPECT_TRUE(imaging::drawForView(*drawn, 0, zoomed));

    // A scan keeps its own pixels: what the view shows is its image scaled.
    auto scanned = imaging::openDocument(scan);
    EXPECT_FALSE(scanned->drawnPageSize(0));
    EXPECT_FALSE(imaging::drawForView(*scanned, 0, fitTo(200, 200)));
    std::string why;
    EXPECT_TRUE(fixtures::samePixels(scanned->readPage(0), page, &why)) << why;
    try {
        scanned->drawPageAt(0, 100, 100);
        ADD_FAILURE() << "a scan was drawn again";
    } catch (const imaging::Error &e) {
        EXPECT_EQ(std::string(e.what()), "page 1 of " + scan + " cannot be drawn at another size");
    }
    // Other formats keep their pixels too.
    const std::string tif = home.file("page.tif");
    imaging::writePage(page, tif, imaging::Format::Tiff, false);
    EXPECT_FALSE(imaging::openDocument(tif)->drawnPageSize(0));
}

// EPS (libspectre at a scale) and WMF (libwmf onto a smaller picture) are
// drawn at the view's size too. Neither renderer thins its lines below a
// pixel as area scaling of the full page does (libwmf does not smooth at
// all), so the pictures are compared softened over 3 x 3 pixels: the sample
// drawings then differ by at most 6.5 on average and 2.8 % of pixels, while
// the scaled page shifted by two pixels gives 7.1 and 4.1 %, and made 3 %
// narrower 12.8 and 7.2 %.
TEST(DrawnPage, FittedEpsAndWmfAreTheFullPageScaledDown)
{
    for (const char *sample : {"drawing.eps", "drawing.wmf"}) {
        SCOPED_TRACE(sample);
        auto doc = imaging::openDocument(fixtures::sample(sample));
        const auto size = doc->drawnPageSize(0);
        ASSERT_TRUE(size);
        for (const imaging::ViewParams &view : {fitTo(200, 240), fitTo(300, 120), fitTo(450, 450)}) {
            const auto drawn = imaging::drawForView(*doc, 0, view);
            ASSERT_TRUE(drawn);
            const imaging::Scale sc = imaging::computeScale(size->width, size->height, view);
            const QSize want = imaging::scaledSize(size->width, size->height, sc);
            EXPECT_EQ(QSize(drawn->picture.width(), drawn->picture.height()), want);
            EXPECT_EQ(drawn->picture.xres(), int(std::lround(imaging::kVectorRenderDpi * sc.sx)));
            // The full page is what Save As, Print and Copy take: its size
            // and resolution stay those of kVectorRenderDpi.
            const Image full = doc->readPage(0);
            ASSERT_EQ(QSize(full.width(), full.height()), QSize(size->width, size->height));
            EXPECT_EQ(full.xres(), imaging::kVectorRenderDpi);
            const QImage scaled = imaging::renderRegion(full, sc, drawn->region, imaging::kScaleArea);
            double mean = 0, far = 0;
            compareSoftened(drawn->shown, scaled, &mean, &far);
            EXPECT_LT(mean, 7.0);
            EXPECT_LT(far, 0.035);
        }
    }
}
