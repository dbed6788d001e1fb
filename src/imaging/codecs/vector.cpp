#include "imaging/codecs/codecs.h"
#include "imaging/error.h"
// placeholder until the codec lands

namespace imaging::codecs {
std::unique_ptr<Document> openEps(const std::string &path) { throw Error("cannot open " + path + ": EPS support is missing"); }
std::unique_ptr<Document> openWmf(const std::string &path) { throw Error("cannot open " + path + ": WMF support is missing"); }
}
