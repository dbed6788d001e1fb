// The PCX decoder on the raw input, then the same bytes as a DCX file: the
// page table parse and the decoding of every page it names (bounded).
#include <cstdint>
#include <string>

#include <leptonica/allheaders.h>

#include "fuzz_support.h"
#include "imaging/codecs/codecs.h"
#include "imaging/error.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setMsgSeverity(L_SEVERITY_NONE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    try {
        imaging::Image img = imaging::codecs::decodePcx(data, size, "input");
        if (img) {
            // Whatever decodes must encode and decode again to the same size.
            const std::vector<std::uint8_t> again = imaging::codecs::encodePcx(img);
            imaging::Image back = imaging::codecs::decodePcx(again.data(), again.size(), "again");
            if (back.width() != img.width() || back.height() != img.height())
                fuzz::broken();
        }
    } catch (const imaging::Error &) {}

    try {
        auto doc = imaging::codecs::openDcx(fuzz::inputAsFile(data, size));
        const int n = doc->pageCount();
        if (n < 1 || n > 1024)
            fuzz::broken();
        // Pages can share data; a few spread over the table cover the paths.
        for (int k : {0, 1, n / 2, n - 1}) {
            if (k >= n)
                continue;
            try {
                doc->readPage(k);
            } catch (const imaging::Error &) {}
        }
    } catch (const imaging::Error &) {}
    return 0;
}
