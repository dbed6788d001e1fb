// The PostScript reader's header checks and page count (no rendering).
#include <cstdint>

#include "fuzz_support.h"
#include "imaging/codecs/codecs.h"
#include "imaging/error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    try {
        auto doc = imaging::codecs::openEps(fuzz::inputAsFile(data, size));
        if (doc->pageCount() < 1)
            fuzz::broken();
    } catch (const imaging::Error &) {}
    return 0;
}
