// The settings file as the program reads it: at start-up, in the Open
// dialog, the thumbnail window and the image windows.
#include <cstdint>
#include <cstdlib>

#include <QCoreApplication>

#include "fuzz_support.h"
#include "shell/app_state.h"
#include "shell/settings.h"

namespace {
// Built once by LLVMFuzzerInitialize and only copied after that, so settings read from one input
// cannot carry over into the next. It is a pointer because the state has to wait until the
// application exists and LUMENO_HOME is set.
const shell::AppState *freshState = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    static char dir[] = "/tmp/lumeno-fuzz-settings-XXXXXX";
    if (!mkdtemp(dir))
        std::abort();
    qputenv("LUMENO_HOME", dir);
    freshState = new shell::AppState;
    std::atexit([] { rmdir(dir); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    shell::AppState s = *freshState;
    // The path is the same for each input: inputAsFile keeps one descriptor and replaces its
    // contents. ReadSettings must therefore run before inputAsFile is called again.
    s.program.IniFilePath = QString::fromStdString(fuzz::inputAsFile(data, size));
    shell::ReadSettings(s);
    shell::applyOptionWords(s);
    shell::readMagnificationSetting(s);
    shell::readExtensionSetting(s);
    shell::readInitDirSetting(s);
    shell::readThumbnailFramesSetting(s);
    shell::readAnnotationFontSettings(s);
    const platform::ScreenMetrics screen{15.0, 15.0, 19200, 15360, 24};
    shell::ResolveImageWindowSize(s, screen);
    shell::masterWindowPlacement(s, screen);
    return 0;
}
