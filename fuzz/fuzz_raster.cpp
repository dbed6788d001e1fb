// One of the GIF, JPEG, BMP and PNG decoders (LUMENO_FUZZ_FORMAT names it),
// straight from memory.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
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

struct QuietJpegErrors {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// Whether the JPEG is worth decoding (fuzz::worthDecoding), by the size its
// header gives as libjpeg reads it. A header libjpeg refuses is: the
// decoder's error is the code to reach.
bool jpegWorthDecoding(const std::uint8_t *data, std::size_t size)
{
    jpeg_decompress_struct c{};
    QuietJpegErrors errors;
    c.err = jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = [](j_common_ptr j) { std::longjmp(reinterpret_cast<QuietJpegErrors *>(j->err)->jump, 1); };
    errors.mgr.emit_message = [](j_common_ptr, int) {};
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&c);
        return true;
    }
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, data, static_cast<unsigned long>(size));
    jpeg_read_header(&c, TRUE);
    // The decoder makes grey pages of 8 bits a pixel, others of 32.
    const bool worth = fuzz::worthDecoding(c.image_width, c.image_height, c.num_components == 1 ? 8 : 32);
    jpeg_destroy_decompress(&c);
    return worth;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setMsgSeverity(L_SEVERITY_NONE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (format == imaging::Format::Jpeg && !jpegWorthDecoding(data, size))
        return 0;
    try {
        const imaging::Image page = imaging::codecs::decodeRaster(data, size, format, "input");
        // A page that decodes is a page the viewer can show.
        if (!page || page.width() < 1 || page.height() < 1)
            fuzz::broken();
    } catch (const imaging::Error &) {}
    return 0;
}
