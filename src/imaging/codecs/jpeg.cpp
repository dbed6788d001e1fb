// JPEG data through libjpeg. Its errors jump back here with their text, and
// its warnings are counted, never printed: a damaged file says why in the
// error the user sees, and the terminal stays quiet.
#include "imaging/codecs/jpeg.h"

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <vector>

namespace imaging::codecs {

namespace {

struct Failure {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = "";
    char firstWarning[JMSG_LENGTH_MAX] = "";
};

void onError(j_common_ptr c)
{
    auto *f = reinterpret_cast<Failure *>(c->err);
    (*c->err->format_message)(c, f->message);
    std::longjmp(f->jump, 1);
}

// Warnings are counted, not printed, and the first one kept: a header cut
// short warns "Premature end of JPEG file" before it fails for want of an
// image. Trace messages are dropped.
void onMessage(j_common_ptr c, int level)
{
    if (level >= 0)
        return;
    auto *f = reinterpret_cast<Failure *>(c->err);
    if (c->err->num_warnings++ == 0)
        (*c->err->format_message)(c, f->firstWarning);
}

void printNothing(j_common_ptr) {}

void quiet(jpeg_decompress_struct &c, Failure &f)
{
    c.err = jpeg_std_error(&f.mgr);
    f.mgr.error_exit = onError;
    f.mgr.emit_message = onMessage;
    f.mgr.output_message = printNothing;
}

} // namespace

bool readJpegHeader(const std::uint8_t *data, std::size_t size, JpegHeader &header, std::string &why)
{
    jpeg_decompress_struct c{};
    Failure failure;
    quiet(c, failure);
    if (setjmp(failure.jump)) {
        why = failure.firstWarning[0] ? failure.firstWarning : failure.message;
        jpeg_destroy_decompress(&c);
        return false;
    }
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, data, static_cast<unsigned long>(size));
    jpeg_read_header(&c, TRUE);
    header.width = int(c.image_width);
    header.height = int(c.image_height);
    header.components = c.num_components;
    jpeg_destroy_decompress(&c);
    return true;
}

PIX *decodeJpeg(const std::uint8_t *data, std::size_t size, int reduction, std::string &why)
{
    jpeg_decompress_struct c{};
    Failure failure;
    quiet(c, failure);
    PIX *volatile pix = nullptr;
    // Declared before the jump point: a jump back skips no destructor.
    std::vector<JSAMPLE> cmyk;
    if (setjmp(failure.jump)) {
        PIX *p = pix;
        pixDestroy(&p);
        jpeg_destroy_decompress(&c);
        why = failure.message;
        return nullptr;
    }
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, data, static_cast<unsigned long>(size));
    jpeg_read_header(&c, TRUE);
    if (c.num_components != 1 && c.num_components != 3 && c.num_components != 4) {
        std::snprintf(failure.message, sizeof failure.message, "the image has %d colour components", c.num_components);
        std::longjmp(failure.jump, 1);
    }
    const bool grey = c.num_components == 1, inks = c.num_components == 4;
    // Four components are CMYK (libjpeg turns YCCK into it); the others
    // decode straight into the page's rows.
    c.out_color_space = grey   ? JCS_GRAYSCALE
                        : inks ? JCS_CMYK
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
                               : JCS_EXT_RGBX;
#else
                               : JCS_EXT_XBGR; // one little-endian word: R << 24 | G << 16 | B << 8 | X
#endif
    c.scale_num = 1;
    c.scale_denom = unsigned(reduction);
    jpeg_start_decompress(&c);
    pix = zeroedPix(int(c.output_width), int(c.output_height), grey ? 8 : 32);
    if (!pix) {
        std::snprintf(failure.message, sizeof failure.message, "not enough memory");
        std::longjmp(failure.jump, 1);
    }
    PIX *page = pix;
    const int wpl = pixGetWpl(page);
    if (inks)
        cmyk.resize(std::size_t(c.output_width) * 4);
    // Adobe's writers store the inks inverted, and say so in their marker.
    const bool inverted = c.saw_Adobe_marker;
    // Damaged data stops the page at once (libjpeg would make up the rest),
    // so the memory it costs is what the data filled.
    while (c.output_scanline < c.output_height && failure.mgr.num_warnings == 0) {
        l_uint32 *line = pixGetData(page) + std::size_t(c.output_scanline) * std::size_t(wpl);
        JSAMPROW row = inks ? cmyk.data() : reinterpret_cast<JSAMPROW>(line);
        jpeg_read_scanlines(&c, &row, 1);
        if (inks) {
            for (JDIMENSION x = 0; x < c.output_width; ++x) {
                const JSAMPLE *ink = &cmyk[std::size_t(x) * 4];
                const int k = ink[3];
                const auto channel = [&](int v) { return std::clamp(k * (inverted ? v : 255 - v) / 255, 0, 255); };
                composeRGBPixel(channel(ink[0]), channel(ink[1]), channel(ink[2]), line + x);
            }
        } else if (!grey) {
            for (JDIMENSION x = 0; x < c.output_width; ++x)
                line[x] &= 0xFFFFFF00u; // the filler byte is no alpha
        }
    }
    if (failure.mgr.num_warnings > 0) {
        std::snprintf(failure.message, sizeof failure.message, "the data is incomplete");
        std::longjmp(failure.jump, 1);
    }
    // JFIF density: 1 dots per inch, 2 dots per cm, 0 only an aspect ratio.
    int xres = 0, yres = 0;
    if (c.saw_JFIF_marker && c.density_unit == 1) {
        xres = c.X_density;
        yres = c.Y_density;
    } else if (c.saw_JFIF_marker && c.density_unit == 2) {
        xres = int(std::lround(c.X_density * 2.54));
        yres = int(std::lround(c.Y_density * 2.54));
    }
    pixSetResolution(page, xres / reduction, yres / reduction);
    jpeg_finish_decompress(&c);
    const bool damagedEnd = failure.mgr.num_warnings > 0;
    jpeg_destroy_decompress(&c);
    if (damagedEnd) {
        pixDestroy(&page);
        why = "the data is incomplete";
        return nullptr;
    }
    if (grey)
        pixEndianByteSwap(page); // rows hold the bytes in file order
    else
        pixSetSpp(page, 3);
    // Writers that can keep a JPEG's own coding (PDF) look for this.
    pixSetInputFormat(page, IFF_JFIF_JPEG);
    return page;
}

} // namespace imaging::codecs
