// The TIFF reader: the list of pages, then a few pages spread over it, and
// the stored data of those pages that writers copy without decoding.
#include <cstdint>
#include <vector>

#include <leptonica/allheaders.h>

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

// The first page read and scaled as it decodes (from the decoder's runs
// where it has them) must be the page read whole, and show as it renders.
void showInOnePass(imaging::Document &doc, const imaging::Image &whole)
{
    imaging::ViewParams view;
    view.fitMode = imaging::FitMode::Window;
    view.viewport = QSize(300, 200);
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
        for (int k : {0, 1, n / 2, n - 1}) {
            if (k >= n)
                continue;
            try {
                const imaging::Image page = doc->readPage(k);
                if (!page || page.width() < 1 || page.height() < 1)
                    fuzz::broken();
                // Pages of a size fuzzing reaches in numbers; the big ones
                // would only slow it down.
                if (k == 0 && std::int64_t(page.width()) * page.height() <= (1 << 22))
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
