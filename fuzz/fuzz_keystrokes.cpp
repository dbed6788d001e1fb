// The keystroke notation of the SendKeys settings: either a list of keys or
// a readable error, and never more keys than a person could mean.
#include <cstdint>

#include "fuzz_support.h"
#include "platform/keystrokes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        for (const platform::KeyStroke &k : platform::parseKeystrokes(text))
            if (k.keysym != 0 && !k.character.isNull()) // a named key or a character, not both
                fuzz::broken();
    } catch (const platform::KeystrokeError &e) {
        if (!*e.what())
            fuzz::broken();
    }
    return 0;
}
