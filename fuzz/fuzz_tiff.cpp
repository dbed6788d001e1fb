// The TIFF reader: the list of pages, then a few pages spread over it.
#include <cstdint>
#include <vector>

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
            } catch (const imaging::Error &) {}
        }
    } catch (const imaging::Error &) {}
    return 0;
}
