#include "imaging/codecs/format_modules.h"

#include <cctype>

#include "imaging/codecs/codecs.h"
#include "imaging/error.h"
#include "imaging/modules.h"

namespace imaging::codecs {

std::unique_ptr<Document> openWithModule(const char *module, Format format, const std::string &path)
{
    using OpenFn = Document *(*)(const char *format, const char *path);
    std::string why;
    const auto open = reinterpret_cast<OpenFn>(loadModuleSymbol(module, "lumeno_format_open", &why));
    if (!open) {
        std::string name = formatName(format);
        for (char &c : name)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        throw Error("cannot open " + path + ": the " + name + " support cannot be loaded: " + why);
    }
    return std::unique_ptr<Document>(open(formatName(format), path.c_str()));
}

std::unique_ptr<Document> openEps(const std::string &path) { return openWithModule("vector", Format::Eps, path); }
std::unique_ptr<Document> openWmf(const std::string &path) { return openWithModule("vector", Format::Wmf, path); }

} // namespace imaging::codecs
