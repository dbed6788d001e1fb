// lumeno-make-samples OUTDIR: writes the sample documents that come with the
// program, drawn here and saved through the engine's own writers.
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>

#include "imaging/document.h"
#include "imaging/render.h"
#include "tools/text_page.h"

namespace fs = std::filesystem;

namespace {

// A4 is 210 x 297 mm, and an inch is 25.4 mm.
constexpr double kA4WidthInch = 210 / 25.4, kA4HeightInch = 297 / 25.4;

// Rounds to the nearest pixel: at 300 dpi the page is 2480.3 x 3507.9 and becomes 2480 x 3508. The
// two resolutions are separate, so pixels need not be square.
QSize a4(int xres, int yres)
{
    return QSize(int(std::lround(kA4WidthInch * xres)), int(std::lround(kA4HeightInch * yres)));
}

// file_size throws if the file is not there, so a sample that was not written ends in main's
// handler and is not listed.
void report(const fs::path &file)
{
    std::printf("%-22s %8ju bytes\n", file.filename().c_str(), std::uintmax_t(fs::file_size(file)));
}

// A multi-page bilevel document, one page after the other through append.
void writeTextDocument(const fs::path &file, imaging::Format format, int pages, int xres, int yres,
                       const QString &title)
{
    // Clears the result of an earlier run. A file that does not exist is no error here.
    fs::remove(file);
    for (int k = 1; k <= pages; ++k) {
        tools::TextPageLayout layout;
        layout.pixels = a4(xres, yres);
        layout.xres = xres;
        layout.yres = yres;
        layout.pageNumber = k;
        layout.pageCount = pages;
        // Only the first page carries the title.
        layout.title = k == 1 ? title : QString();
        // Page 1 starts the file and later ones are added to it, so the pages must be written in
        // ascending order. With a count of 1 append is never requested.
        imaging::writePage(tools::toBilevel(tools::drawTextPage(layout), xres, yres), file.string(), format, k > 1);
    }
    report(file);
}

// Writes a page with unequal resolutions: 1728 pixels at 204 dpi are about 8.5 inches across, and
// 1100 rows at 98 dpi about 11.2 inches down. A viewer that ignored the resolution would show it
// squashed to roughly half its height.
void writeFax(const fs::path &file)
{
    tools::TextPageLayout layout;
    layout.pixels = QSize(1728, 1100);
    layout.xres = 204;
    layout.yres = 98;
    layout.marginInch = 0.6;
    layout.title = QStringLiteral("FAX  to: Records office  from: Northern branch");
    imaging::writePage(tools::toBilevel(tools::drawTextPage(layout), layout.xres, layout.yres), file.string(),
                       imaging::Format::Tiff, false);
    report(file);
}

// A grey scan: the page is slightly off-white, the type antialiased, and a
// shaded stamp sits in the corner, so all of the 256 levels are in use.
void writeGreyPage(const fs::path &file)
{
    const int dpi = 100;
    tools::TextPageLayout layout;
    layout.pixels = a4(dpi, dpi);
    layout.xres = layout.yres = dpi;
    layout.pointSize = 12;
    layout.title = QStringLiteral("Delivery note (grey scan)");
    QImage page = tools::drawTextPage(layout);
    {
        // The block ends the painter before the image is converted and written below.
        QPainter p(&page);
        p.setRenderHint(QPainter::Antialiasing, true);
        QLinearGradient shade(0, 0, 0, 140);
        shade.setColorAt(0, QColor(200, 200, 200));
        shade.setColorAt(1, QColor(90, 90, 90));
        p.setPen(QPen(Qt::black, 3));
        p.setBrush(shade);
        // On the 827 x 1169 page the stamp spans 567 to 747 across and 949 to 1089 down, 80 pixels
        // from the right and bottom edges. The text below uses the same rectangle to be centred in
        // it, so change both together.
        p.drawRoundedRect(QRectF(page.width() - 260, page.height() - 220, 180, 140), 18, 18);
        p.setPen(Qt::white);
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setBold(true);
        f.setPixelSize(30);
        p.setFont(f);
        p.drawText(QRectF(page.width() - 260, page.height() - 220, 180, 140), Qt::AlignCenter,
                   QStringLiteral("CHECKED"));
    }
    imaging::writePage(imaging::fromQImage(page), file.string(), imaging::Format::Pcx, false);
    report(file);
}

void writePicture(const fs::path &file, imaging::Format format, QSize size, const QString &caption)
{
    QImage picture = tools::drawPicture(size, caption);
    // QImage keeps its resolution in dots per metre: 96 dpi divided by 0.0254 m gives 3780.
    picture.setDotsPerMeterX(int(std::lround(96 / 0.0254)));
    picture.setDotsPerMeterY(int(std::lround(96 / 0.0254)));
    imaging::writePage(imaging::fromQImage(picture), file.string(), format, false);
    report(file);
}

// A PDF as offices keep them: a cover letter drawn by a word processor
// (shown by rendering), then a scanned bilevel page (shown from its image).
void writePdf(const fs::path &file)
{
    fs::remove(file);
    {
        // The block matters: leaving it destroys the painter first and then the writer, which
        // completes the PDF. The scanned page can be appended only to a finished file.
        QPdfWriter pdf(QString::fromStdString(file.string()));
        pdf.setPageSize(QPageSize(QPageSize::A4));
        // Without margins the origin is the corner of the paper, so the coordinates below measure
        // from its edge.
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        // At 72 dpi one unit is one point and A4 is 595 units wide: a margin of 72 is one inch,
        // and 451 is what remains between two of them. It is set before the painter starts, and
        // the font's pixel size counts in the same units.
        pdf.setResolution(72);
        pdf.setCreator(QStringLiteral("lumeno-make-samples"));
        QPainter p(&pdf);
        QFont f(QStringLiteral("DejaVu Serif"));
        f.setPixelSize(14);
        p.setFont(f);
        p.drawText(QRectF(72, 72, 451, 40), QStringLiteral("Records office, Northern branch"));
        p.drawText(QRectF(72, 140, 451, 400), Qt::TextWordWrap,
                   QStringLiteral("Dear colleagues,\n\nplease find the monthly report enclosed as a scanned page. "
                                  "The original is kept in the archive under the usual reference.\n\n"
                                  "With kind regards,\nthe records office"));
        // A thin rule between the heading, whose box ends at 112, and the letter, which starts at
        // 140.
        p.fillRect(QRectF(72, 120, 451, 1.5), QColor(40, 70, 140));
    }
    tools::TextPageLayout layout;
    layout.pixels = a4(200, 200);
    layout.xres = layout.yres = 200;
    layout.title = QStringLiteral("Monthly report (scanned)");
    // Appends to the letter written above, making this page 2.
    imaging::writePage(tools::toBilevel(tools::drawTextPage(layout), 200, 200), file.string(), imaging::Format::Pdf,
                       true);
    report(file);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: lumeno-make-samples OUTDIR\n");
        return 2;
    }
    // Fonts need a GUI application, but no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt sees just the program name, not OUTDIR. QGuiApplication keeps a reference to this count,
    // so it must live as long as app.
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    try {
        const fs::path out(argv[1]);
        // Creates missing parent folders too, and accepts a folder that already exists.
        fs::create_directories(out);
        using imaging::Format;
        // The samples are written one after the other; the first exception stops the run with
        // status 1 and leaves the files already finished in place.
        writeTextDocument(out / "text-g4-300dpi.tif", Format::Tiff, 4, 300, 300,
                          QStringLiteral("Records office: monthly report"));
        writeFax(out / "fax-204x98.tif");
        writeTextDocument(out / "document.dcx", Format::Dcx, 3, 200, 200,
                          QStringLiteral("Fax server archive: letters"));
        // One page, so this goes through the bilevel text path without appending.
        writeTextDocument(out / "page-1bit.pcx", Format::Pcx, 1, 150, 150, QStringLiteral("Register of deliveries"));
        writeGreyPage(out / "page-8bit.pcx");
        writePicture(out / "photo-24bit.pcx", Format::Pcx, QSize(320, 240), QStringLiteral("PCX 24 bit"));
        writePicture(out / "picture.gif", Format::Gif, QSize(240, 180), QStringLiteral("GIF"));
        writePicture(out / "picture.jpg", Format::Jpeg, QSize(240, 180), QStringLiteral("JPEG"));
        writePicture(out / "picture.bmp", Format::Bmp, QSize(240, 180), QStringLiteral("BMP"));
        writePicture(out / "picture.png", Format::Png, QSize(240, 180), QStringLiteral("PNG"));
        writePdf(out / "letter.pdf");
    } catch (const std::exception &e) {
        std::fprintf(stderr, "lumeno-make-samples: %s\n", e.what());
        return 1;
    }
    return 0;
}
