// Save As with "All pages" from a painted page of a multi-page file: the
// painted page is replaced, the others come through as they were, and
// writing over the file shown leaves the window on the same page of it.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <cstring>
#include <functional>
#include <leptonica/allheaders.h>
#include <tiffio.h>

#include "imaging/render.h"
#include "output/save_as.h"
#include "window_test.h"

using output::saveAsDialog;

namespace {

// Each page's coded image data: the strips of a TIFF directory, the stretch
// a DCX page table gives each page, the image streams a PDF page draws.
std::vector<QByteArray> codedPages(const QString &path, imaging::Format format)
{
    std::vector<QByteArray> pages;
    if (format == imaging::Format::Tiff) {
        TIFF *t = TIFFOpen(QFile::encodeName(path).constData(), "r");
        if (!t)
            return pages;
        do {
            QByteArray data;
            for (tstrip_t s = 0; s < TIFFNumberOfStrips(t); ++s) {
                const tmsize_t size = TIFFRawStripSize(t, s);
                QByteArray strip(qsizetype(size), '\0');
                TIFFReadRawStrip(t, s, strip.data(), size);
                data += strip;
            }
            pages.push_back(data);
        } while (TIFFReadDirectory(t));
        TIFFClose(t);
    } else if (format == imaging::Format::Pdf) {
        // The writer puts one image per page, in page order; its stream
        // runs from the line after "stream" to "endstream".
        const QByteArray file = fixtures::readFile(path);
        for (qsizetype at = 0; (at = file.indexOf("/Subtype /Image", at)) >= 0;) {
            qsizetype start = file.indexOf("stream", at);
            const qsizetype end = start < 0 ? -1 : file.indexOf("endstream", start);
            if (end < 0)
                break;
            start += 6;
            if (file.mid(start, 2) == "\r\n")
                start += 2;
            else if (file.at(start) == '\n')
                ++start;
            pages.push_back(file.mid(start, end - start));
            at = end;
        }
    } else if (format == imaging::Format::Dcx) {
        const QByteArray file = fixtures::readFile(path);
        std::vector<quint32> offsets;
        for (qsizetype at = 4; at + 4 <= file.size(); at += 4) {
            quint32 o = 0;
            std::memcpy(&o, file.constData() + at, 4); // little-endian on this machine, as the file
            if (o == 0)
                break;
            offsets.push_back(o);
        }
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            const quint32 end = i + 1 < offsets.size() ? offsets[i + 1] : quint32(file.size());
            pages.push_back(file.mid(offsets[i], end - offsets[i]));
        }
    }
    return pages;
}

// A small bilevel page with one line of words, `label` among them.
imaging::Image wordsPage(const QString &label)
{
    QImage q(900, 160, QImage::Format_Grayscale8);
    q.fill(Qt::white);
    QPainter p(&q);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(48);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QPointF(40, 100), QStringLiteral("ACCOUNT %1 CLOSED").arg(label));
    p.end();
    imaging::Image page = imaging::fromQImage(q.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither));
    pixSetResolution(page.get(), 300, 300);
    return page;
}

// The words lumeno-page recognises on a page (counted from 1), with their
// boxes: "left top width height word" per line.
QStringList recognisedWords(const QString &path, int page)
{
    QProcess p;
    p.start(QStringLiteral(LUMENO_BINARY_DIR "/src/tools/lumeno-page"),
            {QStringLiteral("text"), QStringLiteral("--format"), QStringLiteral("tsv"), QStringLiteral("--page"),
             QString::number(page), path});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return {QStringLiteral("lumeno-page failed: ") + QString::fromUtf8(p.readAllStandardError())};
    QStringList words;
    for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() == 12 && f[0] == QLatin1String("5"))
            words << QStringList{f[6], f[7], f[8], f[9], f[11]}.join(QLatin1Char(' '));
    }
    return words;
}

QString wordsOnly(const QStringList &recognised)
{
    QStringList out;
    for (const QString &r : recognised)
        out << r.section(QLatin1Char(' '), 4);
    return out.join(QLatin1Char(' '));
}

struct SavePaintedPages : fixtures::WindowTest {
    std::vector<imaging::Image> pagesOf(const QString &path)
    {
        std::vector<imaging::Image> pages;
        const auto doc = imaging::openDocument(path.toStdString());
        pages.reserve(std::size_t(doc->pageCount()));
        for (int i = 0; i < doc->pageCount(); ++i)
            pages.push_back(doc->readPage(i));
        return pages;
    }
    void saveAllPagesAs(const QString &path)
    {
        output::showSaveAsDialog(viewer::activeWindow());
        saveAsDialog().dirList->setPath(QFileInfo(path).path());
        saveAsDialog().fileNameEdit->setText(QFileInfo(path).fileName());
        ASSERT_TRUE(saveAsDialog().allPagesCheck->isEnabled());
        saveAsDialog().allPagesCheck->setChecked(true);
        dialogs.answer(platform::Button::Yes); // replace, when asked
        saveAsDialog().buttons[0]->click();
    }
};

} // namespace

TEST_F(SavePaintedPages, EveryPageIsWrittenWithThePaintedOneReplaced)
{
    using Maker = std::function<void(const std::string &path, const imaging::Image &page)>;
    const auto ours = [](imaging::Format format) -> Maker {
        return [format](const std::string &path, const imaging::Image &page) {
            imaging::writePage(page, path, format, true);
        };
    };
    const struct {
        const char *name, *ext;
        imaging::Format format;
        Maker make;
    } formats[] = {
        {"G4 TIFF", "tif", imaging::Format::Tiff, ours(imaging::Format::Tiff)},
        // Pages our writer would code otherwise: copied as they are stored.
        {"LZW TIFF in strips", "tif", imaging::Format::Tiff,
         [](const std::string &path, const imaging::Image &page) {
             fixtures::writeBilevelTiff(path, page, COMPRESSION_LZW, PHOTOMETRIC_MINISWHITE, 16, 0, true);
         }},
        {"DCX", "dcx", imaging::Format::Dcx, ours(imaging::Format::Dcx)},
        {"PDF", "pdf", imaging::Format::Pdf, ours(imaging::Format::Pdf)},
    };
    for (const auto &f : formats) {
        for (const bool overShown : {false, true}) {
            SCOPED_TRACE(std::string(f.name) + (overShown ? " over the file shown" : " to another file"));
            dialogs.boxes.clear();
            const QString source =
                inHome(QString("scans/%1-%2.%3").arg(QString(f.name).remove(' ')).arg(int(overShown)).arg(f.ext));
            QDir().mkpath(inHome("scans"));
            for (int i = 0; i < 3; ++i)
                f.make(source.toStdString(), fixtures::textPage(120, 60 + i, 1));
            const std::vector<imaging::Image> before = pagesOf(source);
            const std::vector<QByteArray> codedBefore = codedPages(source, f.format);
            viewer::OpenImageInWindow(source, source, 1);
            view()->DeviceContext().BitBlt(10, 10, 50, 20, rop::Blackness);
            const imaging::Image painted = view()->ImageHandle()->copy();
            ASSERT_FALSE(fixtures::samePixels(painted, before[1]));

            const QString target =
                overShown ? source : inHome(QString("out/%1.%2").arg(QString(f.name).remove(' ')).arg(f.ext));
            QDir().mkpath(inHome("out"));
            saveAllPagesAs(target);
            for (const auto &box : dialogs.boxes)
                EXPECT_TRUE(box.text.endsWith("Do you want to replace it?")) << box.text.toStdString();

            const std::vector<imaging::Image> after = pagesOf(target);
            ASSERT_EQ(after.size(), 3u);
            EXPECT_TRUE(fixtures::pixelsMatch(after[0], before[0]));
            EXPECT_TRUE(fixtures::pixelsMatch(after[1], painted));
            EXPECT_TRUE(fixtures::pixelsMatch(after[2], before[2]));
            const std::vector<QByteArray> coded = codedPages(target, f.format);
            ASSERT_EQ(coded.size(), 3u);
            EXPECT_FALSE(coded[0].isEmpty());
            EXPECT_EQ(coded[0], codedBefore[0]);
            EXPECT_NE(coded[1], codedBefore[1]);
            EXPECT_EQ(coded[2], codedBefore[2]);

            // Nothing is left unsaved; the window goes on showing the page
            // painted, of the file written when that is the file shown.
            EXPECT_FALSE(view()->UnsavedPaint());
            EXPECT_EQ(view()->ImageFile(), source);
            EXPECT_EQ(view()->CurrentPage(), 1);
            EXPECT_EQ(view()->PageCount(), 3);
            EXPECT_TRUE(fixtures::pixelsMatch(view()->ImageHandle()->copy(), painted));
            EXPECT_EQ(w()->caption(), overShown ? source + " Page 2 of 3" : target);
            EXPECT_FALSE(view()->fileChanged());
        }
    }
}

TEST_F(SavePaintedPages, ABlackenedWordIsGoneFromTheSavedPagesPixelsAndText)
{
    const QString source = inHome("scans/accounts.tif");
    QDir().mkpath(inHome("scans"));
    for (const char *label : {"1111", "4711", "2222"})
        imaging::writePage(wordsPage(QString::fromLatin1(label)), source.toStdString(), imaging::Format::Tiff, true);
    const QStringList before = recognisedWords(source, 2);
    ASSERT_EQ(wordsOnly(before).toStdString(), "ACCOUNT 4711 CLOSED");
    const QStringList box = before[1].split(QLatin1Char(' '));
    const QRect number(box[0].toInt(), box[1].toInt(), box[2].toInt(), box[3].toInt());

    viewer::OpenImageInWindow(source, source, 1);
    view()->DeviceContext().BitBlt(number.x() - 4, number.y() - 4, number.width() + 8, number.height() + 8,
                                   rop::Blackness);
    const QString saved = inHome("out/redacted.tif");
    QDir().mkpath(inHome("out"));
    saveAllPagesAs(saved);
    ASSERT_TRUE(dialogs.boxes.empty()) << dialogs.boxes[0].text.toStdString();

    // Every pixel where the number was is black now.
    const QImage page = imaging::toQImage(imaging::openDocument(saved.toStdString())->readPage(1))
                            .convertToFormat(QImage::Format_Grayscale8);
    int light = 0;
    for (int y = number.top(); y <= number.bottom(); ++y)
        for (int x = number.left(); x <= number.right(); ++x)
            light += qGray(page.pixel(x, y)) >= 128;
    EXPECT_EQ(light, 0);
    // Read again from the saved pixels, the page has lost the number only;
    // the other pages keep theirs.
    // (The black bar itself may read as a stray letter or two.)
    const std::string after = wordsOnly(recognisedWords(saved, 2)).toStdString();
    EXPECT_EQ(after.find("4711"), std::string::npos) << after;
    EXPECT_EQ(after.find_first_of("0123456789"), std::string::npos) << after;
    EXPECT_EQ(after.rfind("ACCOUNT ", 0), 0u) << after;
    EXPECT_TRUE(QString::fromStdString(after).endsWith(" CLOSED")) << after;
    EXPECT_EQ(wordsOnly(recognisedWords(saved, 3)).toStdString(), "ACCOUNT 2222 CLOSED");
}
