// lumeno-page-render.so: the render command of lumeno-page (see page_render.h).
#include "tools/page_render.h"

#include <leptonica/allheaders.h>
#include <png.h>

#include <QImage>
#include <QString>
#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "document/file.h"
#include "imaging/codecs/jpeg.h"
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
    std::vector<std::uint8_t> data(3);
    const bool jpeg = std::fread(data.data(), 1, 3, f) == 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
    if (jpeg) {
        std::uint8_t buf[65536];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            data.insert(data.end(), buf, buf + n);
    }
    const bool read = jpeg && !std::ferror(f);
    std::fclose(f);
    imaging::codecs::JpegHeader header;
    std::string why;
    if (!read || !imaging::codecs::readJpegHeader(data.data(), data.size(), header, why))
        return {};
    const int w = header.width, h = header.height;
    if (w <= 0 || h <= 0)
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
    PIX *pix = imaging::codecs::decodeJpeg(data.data(), data.size(), r, why);
    if (!pix)
        return {};
    *size = target;
    return imaging::Image(pix);
}

thread_local std::string failure, damage;

// At full size the picture is made and written a band of rows at a time, so
// a render holds the page and one band, not a second copy of the page. A
// scaled picture is made whole: parts of it scale from parts of the page
// with their own rounding, and their seams would show.
constexpr int kBandPixels = 1 << 20;

// libpng reports failures by longjmp: these wrappers hold no C++ objects.
struct PngOut {
    imaging::FileReplacement *file;
    std::string error; // the file's failure, set before libpng is stopped
};

void pngWrite(png_structp png, png_bytep data, png_size_t n)
{
    auto *out = static_cast<PngOut *>(png_get_io_ptr(png));
    if (!out->error.empty())
        return;
    try {
        out->file->write(data, n);
    } catch (const std::exception &e) {
        out->error = e.what();
    }
}
void pngFlush(png_structp) {}
void pngFail(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}
void pngQuiet(png_structp, png_const_charp) {}

// `twoTone`: the picture holds black and white only (a bilevel page at full
// size). Each row is then coded against the one above (blank rows and
// vertical strokes become zeros): libpng's trial of every filter on every
// row cost more than the rest of the writing, and gains little on such rows.
bool pngStart(png_structp png, png_infop info, QSize size, bool grey, bool twoTone)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    if (twoTone)
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_IHDR(png, info, png_uint_32(size.width()), png_uint_32(size.height()), 8,
                 grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // zlib's fastest level: the picture is written once and looked at.
    png_set_compression_level(png, 1);
    // One cheap filter for every row: choosing among all five per row costs
    // more than the compression, for files hardly smaller.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_write_info(png, info);
    if (!grey) {
        // Rows are QImage's RGB32 words, 0xffRRGGBB.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        png_set_bgr(png);
        png_set_filler(png, 0, PNG_FILLER_AFTER);
#else
        png_set_filler(png, 0, PNG_FILLER_BEFORE);
#endif
    }
    return true;
}

bool pngRow(png_structp png, const uchar *row)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_write_row(png, row);
    return true;
}

bool pngEnd(png_structp png, png_infop info)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_write_end(png, info);
    return true;
}

// Renders the picture of `page` at scale `s` (`size` pixels) band by band
// into `file` (`outName` to the user) as an 8-bit grey or RGB PNG.
void writePicture(const imaging::Image &page, imaging::Scale s, QSize size, int method, imaging::FileReplacement &file,
                  const std::string &in, const std::string &outName)
{
    PngOut out{&file, {}};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngQuiet);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    struct Release {
        png_structp *png;
        png_infop *info;
        ~Release() { png_destroy_write_struct(png, info); }
    } release{&png, &info};
    if (!info)
        throw imaging::Error("cannot render " + in + ": not enough memory");
    png_set_write_fn(png, &out, pngWrite, pngFlush);
    const bool fullSize = s.sx == 1.0 && s.sy == 1.0;
    const int band = fullSize ? std::max(1, kBandPixels / std::max(1, size.width())) : size.height();
    bool started = false, grey = false;
    for (int y = 0; y < size.height(); y += band) {
        QImage shown =
            imaging::renderRegion(page, s, QRect(0, y, size.width(), std::min(band, size.height() - y)), method);
        if (shown.isNull())
            throw imaging::Error("cannot render " + in + ": the page gave no picture");
        if (!started) {
            grey = shown.format() == QImage::Format_Grayscale8;
            if (!pngStart(png, info, size, grey, grey && fullSize && page.depth() == 1 && !page.hasColormap()))
                break;
            started = true;
        }
        if (shown.format() != (grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32))
            shown.convertTo(grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
        bool ok = true;
        for (int r = 0; r < shown.height() && ok; ++r)
            ok = pngRow(png, shown.constScanLine(r));
        if (!ok)
            break;
    }
    const bool ended = started && out.error.empty() && pngEnd(png, info);
    if (!out.error.empty())
        throw imaging::Error(out.error);
    if (!ended)
        throw imaging::Error("cannot write " + outName + ": the PNG writer failed");
}

} // namespace

extern "C" __attribute__((visibility("default"))) const char *lumeno_page_render(LumenoPageRender *rq)
{
    rq->damage = nullptr;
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
            document::File doc(in);
            // A drawn page the view shows smaller is drawn at that size.
            std::optional<imaging::DrawnPage> drawn =
                doc.withReader([&](imaging::Document &d) { return imaging::drawForView(d, rq->page, view); });
            if (drawn) {
                page = std::move(drawn->picture);
                size = QSize(page.width(), page.height());
            } else {
                page = doc.readPage(rq->page);
                s = imaging::computeScale(page.width(), page.height(), view);
                size = imaging::scaledSize(page.width(), page.height(), s);
            }
        }
        imaging::FileReplacement file(out);
        writePicture(page, s, size, rq->scaleMethod, file, in, out);
        const bool damaged = page.damaged();
        damage = page.damageReason();
        page.reset();
        file.commit();
        rq->damage = damaged ? damage.c_str() : nullptr;
        return nullptr;
    } catch (const std::bad_alloc &) {
        failure = "not enough memory";
    } catch (const std::exception &e) {
        failure = e.what();
    }
    return failure.c_str();
}
