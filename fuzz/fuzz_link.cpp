// The command link's grammar: a poked text (or the command line) with the
// path prefix and substitution of the settings file. Input: prefix NUL
// substitution NUL text (missing fields are empty).
#include <cstdint>

#include "fuzz_support.h"
#include "integration/command_link.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto f = fuzz::splitFields<3>(data, size);
    const QString &prefix = f.at[0], &substitution = f.at[1], &text = f.at[2];
    const integration::LinkCommand c = integration::parseLinkCommand(text, prefix, substitution);
    if (c.lines.size() > std::size_t(integration::kHandOffLines))
        fuzz::broken();
    for (const QString &line : integration::splitCommandLines(text)) {
        const integration::FileCommand fc = integration::parseFileCommand(line);
        integration::rewritePathForHandOff(fc.path, prefix, substitution);
        integration::titleOrPath(fc.title, fc.path);
    }
    integration::pageClauseNumber(text);
    return 0;
}
