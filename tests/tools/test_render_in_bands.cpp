// lumeno-page render makes and writes its picture a band of rows at a time
// (so it never holds a second copy of a large page): the PNG it writes is
// exactly the picture of the whole page, whatever the bands.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QStringList>

#include <cmath>

#include "fixtures.h"
#include "imaging/document.h"
#include "imaging/render.h"

namespace {

// Gives back an empty string for exit code 0, the tool's error output for another code, and a
// fixed text if it crashed or took longer than two minutes. The program's path is joined from
// adjacent literals, so LUMENO_BINARY_DIR must be defined as a quoted string.
QString renderWithTool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(LUMENO_BINARY_DIR "/src/tools/lumeno-page"), args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("(did not finish)");
    return p.exitCode() == 0 ? QString() : QString::fromUtf8(p.readAllStandardError());
}

TEST(RenderInBands, PictureIsThatOfTheWholePage)
{
    fixtures::TempHome home;
    // Over a million pixels at full size: several bands.
    struct Page {
        const char *file;
        imaging::Image page;
        imaging::Format format;
    };
    // One page for each depth. 1203 pixels of one bit fill 150 bytes and three bits, so the rows
    // of that page do not end on a byte boundary.
    const Page pages[] = {
        {"colour.png", fixtures::textPage(700, 2000, 32), imaging::Format::Png},
        {"grey.tif", fixtures::textPage(701, 1999, 8), imaging::Format::Tiff},
        {"bilevel.tif", fixtures::textPage(1203, 1801, 1), imaging::Format::Tiff},
    };
    // `options` is what the tool is told, `zoom` and `method` what the reference picture is made
    // with; the two must say the same, and empty options stand for the tool's defaults.
    struct View {
        QStringList options;
        double zoom;
        int method;
    };
    const View views[] = {
        {{}, 100, imaging::kDefaultScaleMethod},
        {{QStringLiteral("--zoom"), QStringLiteral("137")}, 137, imaging::kDefaultScaleMethod},
        {{QStringLiteral("--zoom"), QStringLiteral("61"), QStringLiteral("--scale-method"), QStringLiteral("2")},
         61,
         imaging::kScaleArea},
        {{QStringLiteral("--zoom"), QStringLiteral("250"), QStringLiteral("--scale-method"), QStringLiteral("1")},
         250,
         imaging::kScaleLinear},
    };
    const QString out = QString::fromStdString(home.file("shown.png"));
    for (const Page &p : pages) {
        const std::string in = home.file(p.file);
        imaging::writePage(p.page, in, p.format, false);
        // Read back from the file instead of taken from `p.page`, so that the tool and the
        // reference start from the same stored page.
        const imaging::Image page = imaging::openDocument(in)->readPage(0);
        for (const View &v : views) {
            SCOPED_TRACE(std::string(p.file) + " " + v.options.join(QLatin1Char(' ')).toStdString());
            const QString err =
                renderWithTool(QStringList{QStringLiteral("render"), QString::fromStdString(in), out} + v.options);
            ASSERT_TRUE(err.isEmpty()) << err.toStdString();
            QImage shown;
            ASSERT_TRUE(shown.load(out, "PNG"));
            imaging::ViewParams view;
            view.zoom = v.zoom;
            const imaging::Scale s = imaging::computeScale(page.width(), page.height(), view);
            const QSize size = imaging::scaledSize(page.width(), page.height(), s);
            // The reference is drawn in one call over the full rectangle, with no band edges in
            // it.
            const QImage whole = imaging::renderRegion(page, s, QRect(QPoint(0, 0), size), v.method);
            ASSERT_EQ(shown.size(), whole.size());
            const bool grey = whole.format() == QImage::Format_Grayscale8;
            // The PNG is to stay 8-bit grey when the picture is grey; any other picture has to
            // load as RGB32, that is, without alpha.
            EXPECT_EQ(shown.format(), grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
            const QImage a = shown.convertToFormat(QImage::Format_RGB32),
                         b = whole.convertToFormat(QImage::Format_RGB32);
            // ADD_FAILURE does not end the test, so the count stops the scan after five wrong
            // pixels in a view. Coordinates are printed before `std::hex` takes effect and stay
            // decimal.
            int wrong = 0;
            for (int y = 0; y < a.height() && wrong < 5; ++y)
                for (int x = 0; x < a.width() && wrong < 5; ++x)
                    if (a.pixel(x, y) != b.pixel(x, y)) {
                        ++wrong;
                        ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << a.pixel(x, y)
                                      << " instead of " << b.pixel(x, y);
                    }
        }
    }
}

} // namespace
