// One of the GIF, JPEG, BMP and PNG decoders (LUMENO_FUZZ_FORMAT names it),
// straight from memory.
#include <cstdint>
#include <cstring>

#include <leptonica/allheaders.h>

#include "fuzz_support.h"
#include "imaging/codecs/codecs.h"
#include "imaging/error.h"

namespace {

imaging::Format fuzzedFormat()
{
    for (imaging::Format f : {imaging::Format::Gif, imaging::Format::Jpeg, imaging::Format::Bmp, imaging::Format::Png})
        if (std::strcmp(imaging::formatName(f), LUMENO_FUZZ_FORMAT) == 0)
            return f;
    std::abort();
}

const imaging::Format format = fuzzedFormat();

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setMsgSeverity(L_SEVERITY_NONE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    try {
        const imaging::Image page = imaging::codecs::decodeRaster(data, size, format, "input");
        // A page that decodes is a page the viewer can show.
        if (!page || page.width() < 1 || page.height() < 1)
            fuzz::broken();
    } catch (const imaging::Error &) {}
    return 0;
}
