// The "#F#" hand-off text a database program leaves on the clipboard: the
// split into hand-off lines and each line's file command, with the path
// prefix and substitution. Input: prefix NUL substitution NUL text.
#include <cstdint>
#include <cstdlib>

#include <QCoreApplication>

#include "fuzz_support.h"
#include "integration/command_link.h"
#include "integration/handoff.h"
#include "shell/app_state.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    static char dir[] = "/tmp/lumeno-fuzz-handoff-XXXXXX";
    if (!mkdtemp(dir))
        std::abort();
    qputenv("LUMENO_HOME", dir);
    shell::resetAppState();
    std::atexit([] { rmdir(dir); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto f = fuzz::splitFields<3>(data, size);
    auto &s = shell::appState();
    integration::SplitHandOffText(f.at[2]);
    // Stepping walks exactly this many lines.
    if (s.handOff.HandOffFiles.size() != std::size_t(integration::kHandOffLines))
        fuzz::broken();
    for (const QString &line : s.handOff.HandOffFiles) {
        const integration::FileCommand c = integration::parseFileCommand(line);
        const QString path = integration::rewritePathForHandOff(c.path, f.at[0], f.at[1]);
        integration::titleOrPath(c.title, path);
    }
    return 0;
}
