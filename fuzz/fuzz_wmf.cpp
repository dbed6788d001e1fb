// The metafile reader, as the viewer runs it: the drawing happens in a child
// process with a time limit, so here a finding is a crash, leak or hang of
// the viewer's side, or a limit that does not hold.
#include <cstdint>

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
        auto doc = imaging::codecs::openWmf(fuzz::inputAsFile(data, size));
        const imaging::Image page = doc->readPage(0);
        if (!page || page.width() < 1 || page.height() < 1)
            fuzz::broken();
    } catch (const imaging::Error &) {}
    return 0;
}
