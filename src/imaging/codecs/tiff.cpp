#include "imaging/codecs/codecs.h"
#include "imaging/error.h"
// placeholder until the codec lands

namespace imaging::codecs {
std::unique_ptr<Document> openTiff(const std::string &path) { throw Error("cannot open " + path + ": TIFF support is missing"); }
void writeTiff(const Image &, const std::string &path, bool) { throw Error("cannot write " + path + ": TIFF support is missing"); }
}
