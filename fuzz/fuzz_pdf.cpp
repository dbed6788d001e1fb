// The PDF reader: qpdf's parse, the search for a scanned page's own image
// and the engine's decoding of it (fax data, JPEG, Flate and palettes), and
// for other pages Poppler in its bounded child, drawn at a low resolution so
// that each input stays cheap. Whatever reads must write as PDF and read
// back with the same size and depth.
#include <cstdint>
#include <string>

#include <leptonica/allheaders.h>
#include <unistd.h>

#include "fuzz_support.h"
#include "imaging/codecs/codecs.h"
#include "imaging/document.h"
#include "imaging/error.h"

namespace {

// The page written as the engine writes a PDF, into a file in memory.
std::string writtenAsPdf(const imaging::Image &page)
{
    static const int fd = memfd_create("lumeno-fuzz-pdf-output", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0)
        std::abort();
    off_t at = 0;
    imaging::codecs::PdfOutput pdf(
        [&](const void *data, std::size_t n) {
            if (pwrite(fd, data, n, at) != ssize_t(n))
                std::abort();
            at += off_t(n);
        },
        "cannot write the output");
    pdf.write(page);
    pdf.close();
    return "/proc/self/fd/" + std::to_string(fd);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setMsgSeverity(L_SEVERITY_NONE);
    imaging::setPdfRenderDpi(imaging::kMinPdfRenderDpi);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::unique_ptr<imaging::Document> doc;
    try {
        doc = imaging::codecs::openPdf(fuzz::inputAsFile(data, size));
    } catch (const imaging::Error &) {
        return 0;
    }
    const int n = doc->pageCount();
    if (n < 1)
        fuzz::broken();
    for (int k : {0, n - 1}) {
        imaging::Image page;
        try {
            page = doc->readPage(k);
        } catch (const imaging::Error &) {
            continue;
        }
        if (!page)
            fuzz::broken();
        try {
            const imaging::Image back = imaging::codecs::openPdf(writtenAsPdf(page))->readPage(0);
            if (back.width() != page.width() || back.height() != page.height()
                || (back.depth() == 1) != (page.depth() == 1))
                fuzz::broken();
        } catch (const imaging::Error &) {
            fuzz::broken(); // a page read must be writable
        }
        if (n == 1)
            break;
    }
    return 0;
}
