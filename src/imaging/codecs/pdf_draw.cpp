// The entry of lumeno-pdf-draw.so: PDF pages drawn by Poppler (pdf_draw.h).
// Poppler runs only in a child renderer; this process only loads it.
#include "imaging/codecs/pdf_draw.h"

#include <leptonica/allheaders.h>
#include <poppler/qt6/poppler-qt6.h>

#include <QImage>

#include <cmath>
#include <memory>
#include <mutex>
#include <optional>

#include "imaging/error.h"
#include "imaging/foreign_render.h"
#include "imaging/image.h"

namespace imaging::codecs {

namespace {

void quietPoppler()
{
    static std::once_flag once;
    std::call_once(once, [] { Poppler::setDebugErrorFunction([](const QString &, const QVariant &) {}, QVariant()); });
}

// `password`: the one that opened the file (either of its two), or empty.
std::unique_ptr<Poppler::Document> loadPoppler(const std::string &path, const std::string &lead,
                                               const std::string &password)
{
    quietPoppler();
    const QByteArray key = QByteArray::fromStdString(password);
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(QString::fromStdString(path), key, key);
    if (!doc)
        throw Error(lead + ": the PDF file is damaged beyond reading");
    if (doc->isLocked())
        throw Error(pdfPasswordMessage(lead));
    return doc;
}

// Poppler's ARGB page as an engine page: grey when every pixel is grey,
// bilevel when asked (a scan whose image is bilevel), colour otherwise.
Image fromRendered(const QImage &rendered, int xres, int yres, bool bilevel, const std::string &lead)
{
    // Drawn on white paper, so every pixel is opaque.
    const QImage src = rendered.format() == QImage::Format_ARGB32_Premultiplied
                               || rendered.format() == QImage::Format_ARGB32
                               || rendered.format() == QImage::Format_RGB32
                           ? rendered
                           : rendered.convertToFormat(QImage::Format_RGB32);
    const int w = src.width(), h = src.height();
    bool grey = true;
    for (int y = 0; y < h && grey; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(src.constScanLine(y));
        for (int x = 0; x < w; ++x)
            if (qRed(line[x]) != qGreen(line[x]) || qGreen(line[x]) != qBlue(line[x])) {
                grey = false;
                break;
            }
    }
    Image img = Image::create(w, h, bilevel ? 1 : grey ? 8 : 32, lead);
    PIX *pix = img.get();
    for (int y = 0; y < h; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(src.constScanLine(y));
        l_uint32 *out = pixGetData(pix) + std::size_t(y) * std::size_t(pixGetWpl(pix));
        for (int x = 0; x < w; ++x) {
            const QRgb c = line[x];
            if (bilevel) {
                if (qGray(c) < 128)
                    SET_DATA_BIT(out, x);
            } else if (grey) {
                SET_DATA_BYTE(out, x, qRed(c));
            } else {
                composeRGBPixel(qRed(c), qGreen(c), qBlue(c), out + x);
            }
        }
    }
    if (!bilevel && !grey)
        pixSetSpp(pix, 3);
    img.setResolution(xres, yres);
    return img;
}

// Draws page `index` with Poppler at xres x yres dots per inch, in a child
// process under the time and memory limits of foreign renderers. With a
// `size`, the picture has exactly that size (a page drawn for a view: the
// resolutions are then those that scale the page to it).
struct DrawnSize {
    int width = 0, height = 0;
};
Image renderPage(const std::string &path, int index, double xres, double yres, bool bilevel, const std::string &lead,
                 const std::string &password, std::optional<DrawnSize> size = std::nullopt)
{
    return renderInChild(
        [&] {
            auto doc = loadPoppler(path, lead, password);
            if (index >= doc->numPages())
                throw Error(lead + ": the PDF file is damaged (the page cannot be found)");
            std::unique_ptr<Poppler::Page> page = doc->page(index);
            if (!page)
                throw Error(lead + ": the PDF file is damaged (the page cannot be read)");
            const QSizeF pt = page->pageSizeF();
            const double wPx = size ? size->width : std::ceil(pt.width() * xres / 72.0),
                         hPx = size ? size->height : std::ceil(pt.height() * yres / 72.0);
            if (!(wPx < 2e6 && hPx < 2e6))
                checkPageSize(2'000'000, 2'000'000, 32, lead);
            checkPageSize(std::int64_t(wPx), std::int64_t(hPx), 32, lead);
            limitChildMemoryToPage(std::int64_t(wPx), std::int64_t(hPx));
            doc->setRenderHint(Poppler::Document::Antialiasing, true);
            doc->setRenderHint(Poppler::Document::TextAntialiasing, true);
            doc->setPaperColor(Qt::white);
            const QImage rendered = size ? page->renderToImage(xres, yres, 0, 0, size->width, size->height)
                                         : page->renderToImage(xres, yres);
            if (rendered.isNull())
                throw Error(lead + ": the PDF page cannot be drawn");
            return fromRendered(rendered, int(std::lround(xres)), int(std::lround(yres)), bilevel, lead);
        },
        lead, "the PDF page", path);
}

// The page count as Poppler reads the file, asked in a child process like
// any drawing: its answer is a picture one pixel wide per page.
int popplerPageCount(const std::string &path, const std::string &lead, const std::string &password)
{
    const Image answer = renderInChild(
        [&] {
            const int n = loadPoppler(path, lead, password)->numPages();
            if (n <= 0)
                throw Error(lead + ": the PDF file has no pages");
            return Image::create(n, 1, 1, lead);
        },
        lead, "the PDF file", path);
    return answer.width();
}

} // namespace

} // namespace imaging::codecs

extern "C" __attribute__((visibility("default"))) void lumeno_pdf_draw(const imaging::codecs::PdfDrawRequest *request,
                                                                       imaging::Image *out)
{
    const imaging::codecs::PdfDrawRequest &r = *request;
    std::optional<imaging::codecs::DrawnSize> size;
    if (r.width > 0 && r.height > 0)
        size = imaging::codecs::DrawnSize{r.width, r.height};
    *out = imaging::codecs::renderPage(r.path, r.index, r.xres, r.yres, r.bilevel, r.lead, r.password, size);
}

extern "C" __attribute__((visibility("default"))) int lumeno_pdf_page_count(const char *path, const char *lead,
                                                                            const char *password)
{
    return imaging::codecs::popplerPageCount(path, lead, password);
}
