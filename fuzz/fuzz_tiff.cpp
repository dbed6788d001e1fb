// The TIFF reader: the list of pages, then a few pages spread over it, and
// the stored data of those pages that writers copy without decoding.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <leptonica/allheaders.h>
#include <tiffio.h>

#include "fuzz_support.h"
#include "imaging/codecs/codecs.h"
#include "imaging/error.h"
#include "imaging/render.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setMsgSeverity(L_SEVERITY_NONE);
    return 0;
}

namespace {

// The input as a file libtiff reads from memory.
struct MemoryFile {
    const std::uint8_t *data;
    toff_t size, pos = 0;
};

tsize_t readMemory(thandle_t h, tdata_t buf, tsize_t n)
{
    auto *f = static_cast<MemoryFile *>(h);
    const toff_t count = std::min<toff_t>(toff_t(n), f->pos < f->size ? f->size - f->pos : 0);
    std::memcpy(buf, f->data + f->pos, count);
    f->pos += count;
    return tsize_t(count);
}
tsize_t writeNothing(thandle_t, tdata_t, tsize_t)
{
    return 0;
}
toff_t seekMemory(thandle_t h, toff_t off, int whence)
{
    auto *f = static_cast<MemoryFile *>(h);
    const toff_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->size : 0;
    f->pos = base + off;
    return f->pos;
}
int closeNothing(thandle_t)
{
    return 0;
}
toff_t sizeOf(thandle_t h)
{
    return static_cast<MemoryFile *>(h)->size;
}
int mapNothing(thandle_t, tdata_t *, toff_t *)
{
    return 0;
}
void unmapNothing(thandle_t, tdata_t, toff_t) {}
int silent(TIFF *, void *, const char *, const char *, va_list)
{
    return 1;
}

// For the first `count` directories: whether the page is worth decoding
// (fuzz::worthDecoding), as libtiff reads its size. A directory libtiff
// cannot read counts as worth it: the reader's error is the code to reach.
std::vector<bool> pagesWorthDecoding(const std::uint8_t *data, std::size_t size, int count)
{
    std::vector<bool> worth(std::size_t(std::max(count, 0)), true);
    MemoryFile file{data, toff_t(size)};
    TIFFOpenOptions *opts = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(opts, silent, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, silent, nullptr);
    TIFF *tif = TIFFClientOpenExt("input.tif", "rm", &file, readMemory, writeNothing, seekMemory, closeNothing, sizeOf,
                                  mapNothing, unmapNothing, opts);
    TIFFOpenOptionsFree(opts);
    if (!tif)
        return worth;
    for (int k = 0; k < count; ++k) {
        std::uint32_t w = 0, h = 0;
        std::uint16_t spp = 1, bps = 1;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
        // The reader keeps bilevel pages at 1 bit, grey at 8 and colour at 32.
        const std::int64_t bits = std::int64_t(spp) * bps;
        worth[std::size_t(k)] = fuzz::worthDecoding(w, h, bits == 1 ? 1 : bits <= 8 ? 8 : 32);
        if (k + 1 < count && !TIFFReadDirectory(tif))
            break;
    }
    TIFFClose(tif);
    return worth;
}

// The first page read and scaled as it decodes (from the decoder's runs
// where it has them) must be the page read whole, and show as it renders.
void showInOnePass(imaging::Document &doc, const imaging::Image &whole)
{
    imaging::ViewParams view;
    view.fitMode = imaging::FitMode::Window;
    // A small window: the work of rendering grows with it, the ways through do not.
    view.viewport = QSize(150, 100);
    const imaging::ShownPage one = imaging::readAndShow(doc, 0, view, imaging::kScaleBest);
    l_int32 same = 0;
    if (!one.page || pixEqual(one.page.get(), whole.get(), &same) || !same || one.page.damaged() != whole.damaged())
        fuzz::broken();
    if (one.shown != imaging::renderRegion(whole, one.scale, one.region, imaging::kScaleBest))
        fuzz::broken();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    try {
        // From memory, through the same reads and decoding as a file.
        auto doc = imaging::codecs::openTiff(std::vector<std::uint8_t>(data, data + size), "input.tif");
        const int n = doc->pageCount();
        if (n < 1)
            fuzz::broken();
        const std::vector<bool> worth = pagesWorthDecoding(data, size, std::min(n, 1 << 12));
        // Each page once, and the first twice (a page read again is a way
        // of its own through the reader).
        std::vector<int> pages{0};
        for (int k : {1, n / 2, n - 1, 0})
            if (k < n && (k == 0 || k > pages.back()))
                pages.push_back(k);
        for (int k : pages) {
            if (k < int(worth.size()) && !worth[std::size_t(k)])
                continue;
            try {
                const imaging::Image page = doc->readPage(k);
                if (!page || page.width() < 1 || page.height() < 1)
                    fuzz::broken();
                // Pages of a size fuzzing reaches in numbers: scaling a
                // bigger one down to the window would be most of the work.
                if (k == 0 && std::int64_t(page.width()) * page.height() <= (1 << 18))
                    showInOnePass(*doc, page);
                // The stored data writers copy is that of the same page.
                if (const auto stored = imaging::codecs::storedPage(*doc, k))
                    if (stored->width != page.width() || stored->height != page.height() || stored->strips.empty())
                        fuzz::broken();
            } catch (const imaging::Error &) {}
        }
    } catch (const imaging::Error &) {}
    return 0;
}
