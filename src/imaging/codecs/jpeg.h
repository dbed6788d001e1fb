#pragma once
// JPEG data through libjpeg (jpeg.cpp), for the raster reader (raster.cpp)
// and lumeno-page's reduced decoding. libjpeg's complaints become the reason
// given in error texts; nothing is printed.
#include <leptonica/allheaders.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace imaging::codecs {

struct JpegHeader {
    int width = 0, height = 0;
    int components = 0; // 1 grey, 3 colour, 4 CMYK or YCCK
};

// Reads the header of JPEG data up to its first frame. False with `why`
// set (libjpeg's message, such as "Not a JPEG file: starts with 0x89 0x50")
// when the data does not get there.
bool readJpegHeader(const std::uint8_t *data, std::size_t size, JpegHeader &header, std::string &why);

// Decodes JPEG data at 1 / `reduction` of its size (1, 2, 4 or 8: libjpeg's
// own reduced decoding): an 8-bit page for grey data, a colour page for
// colour, CMYK and YCCK. Null with `why` set when the data is damaged ("the
// data is incomplete" when it stops short), or when there is no memory.
PIX *decodeJpeg(const std::uint8_t *data, std::size_t size, int reduction, std::string &why);

// A cleared page whose memory the system supplies as it is first written
// (raster.cpp). Null when there is no memory.
PIX *zeroedPix(int w, int h, int depth);

} // namespace imaging::codecs
