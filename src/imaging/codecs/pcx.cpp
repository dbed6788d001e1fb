#include "imaging/codecs/codecs.h"
#include "imaging/error.h"
// placeholder until the codec lands

namespace imaging::codecs {
std::unique_ptr<Document> openPcx(const std::string &path) { throw Error("cannot open " + path + ": PCX support is missing"); }
std::unique_ptr<Document> openDcx(const std::string &path) { throw Error("cannot open " + path + ": DCX support is missing"); }
Image decodePcx(const std::uint8_t *, std::size_t, const std::string &what) { throw Error(what + ": PCX support is missing"); }
std::vector<std::uint8_t> encodePcx(const Image &) { throw Error("PCX support is missing"); }
void writePcx(const Image &, const std::string &path) { throw Error("cannot write " + path + ": PCX support is missing"); }
void writeDcx(const Image &, const std::string &path, bool) { throw Error("cannot write " + path + ": DCX support is missing"); }
}
