#include "imaging/codecs/codecs.h"
#include "imaging/error.h"
// placeholder until the codec lands

namespace imaging::codecs {
std::unique_ptr<Document> openRaster(const std::string &path, Format) { throw Error("cannot open " + path + ": support is missing"); }
void writeRaster(const Image &, const std::string &path, Format) { throw Error("cannot write " + path + ": support is missing"); }
}
