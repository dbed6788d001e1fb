// lumeno-page-render.so: the render command of lumeno-page (see page_render.h).
#include "tools/page_render.h"

#include <leptonica/allheaders.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QString>
#include <memory>
#include <string>

#include "imaging/document.h"
#include "imaging/error.h"
#include "imaging/render.h"
#include "imaging/safe_file.h"

namespace {

// A JPEG page that the view reduces by half or more: libjpeg decodes it at
// 1/2, 1/4 or 1/8 of its size, the largest reduction whose pixels still cover
// every pixel of the picture made. Nothing when that does not apply (or the
// file is damaged: the full decode then says why).
// `size` is set to the size of the picture of the whole page.
imaging::Image reducedJpeg(const std::string &path, const imaging::ViewParams &view, QSize *size)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return {};
    unsigned char head[3] = {};
    const bool jpeg = std::fread(head, 1, 3, f) == 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
    l_int32 w = 0, h = 0, spp = 0, ycck = 0, cmyk = 0;
    std::rewind(f);
    const bool header = jpeg && freadHeaderJpeg(f, &w, &h, &spp, &ycck, &cmyk) == 0;
    std::fclose(f);
    if (!header || cmyk || ycck || w <= 0 || h <= 0)
        return {};
    const QSize target = imaging::scaledSize(w, h, imaging::computeScale(w, h, view));
    int r = 1;
    for (int c : {8, 4, 2})
        if ((w + c - 1) / c >= target.width() && (h + c - 1) / c >= target.height()) {
            r = c;
            break;
        }
    if (r == 1)
        return {};
    try {
        imaging::checkPageSize((w + r - 1) / r, (h + r - 1) / r, 32, path);
    } catch (const imaging::Error &) {
        return {};
    }
    l_int32 nwarn = 0;
    PIX *pix = pixReadJpeg(path.c_str(), 0, r, &nwarn, 0);
    if (!pix || nwarn > 0) {
        pixDestroy(&pix);
        return {};
    }
    *size = target;
    return imaging::Image(pix);
}

thread_local std::string failure;

} // namespace

extern "C" __attribute__((visibility("default"))) const char *lumeno_page_render(const LumenoPageRender *rq)
{
    try {
        imaging::ViewParams view;
        view.fitMode = imaging::FitMode(rq->fitMode);
        view.zoom = rq->zoom;
        view.viewport = QSize(rq->viewportWidth, rq->viewportHeight);
        const std::string in = rq->in, out = rq->out;
        imaging::Image page;
        QSize size;
        imaging::Scale s;
        // The size the picture gets is that of the whole page; only the
        // decoding is smaller.
        if (rq->page == 0)
            page = reducedJpeg(in, view, &size);
        if (page) {
            s = {double(size.width()) / page.width(), double(size.height()) / page.height()};
        } else {
            // Only the page is kept; the reader's buffers go before rendering.
            auto doc = imaging::openDocument(in);
            page = doc->readPage(rq->page);
            s = imaging::computeScale(page.width(), page.height(), view);
            size = imaging::scaledSize(page.width(), page.height(), s);
        }
        const QImage shown = imaging::renderRegion(page, s, QRect(QPoint(0, 0), size), rq->scaleMethod);
        page.reset();
        if (shown.isNull())
            throw imaging::Error("cannot render " + in + ": the page gave no picture");
        // Encoded in memory, so that a failing disk is told once, in our words.
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        QImageWriter writer(&png, "png");
        // zlib's fastest level: the picture is written once and looked at.
        writer.setQuality(85);
        if (!writer.write(shown))
            throw imaging::Error("cannot write " + out + ": " + writer.errorString().toStdString());
        imaging::FileReplacement file(out);
        file.write(png.data().constData(), std::size_t(png.data().size()));
        file.commit();
        return nullptr;
    } catch (const std::bad_alloc &) {
        failure = "not enough memory";
    } catch (const std::exception &e) {
        failure = e.what();
    }
    return failure.c_str();
}
