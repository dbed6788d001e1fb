// The entry of lumeno-vector.so: EPS and WMF, whose libraries (libspectre
// with Ghostscript, libwmf) are loaded only with this module.
#include <cstring>

#include "imaging/codecs/codecs.h"
#include "imaging/error.h"

extern "C" __attribute__((visibility("default"))) imaging::Document *lumeno_format_open(const char *format,
                                                                                        const char *path)
{
    if (std::strcmp(format, imaging::formatName(imaging::Format::Eps)) == 0)
        return imaging::codecs::openEps(path).release();
    if (std::strcmp(format, imaging::formatName(imaging::Format::Wmf)) == 0)
        return imaging::codecs::openWmf(path).release();
    throw imaging::Error(std::string("cannot open ") + path + ": this module does not read " + format + " files");
}
