// Every reader through the engine's front door: the input is written to a
// file under a few names in turn (content decides the format, the name only
// when the content is not recognised) and up to three pages are read.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include <QGuiApplication>
#include <leptonica/allheaders.h>

#include "imaging/document.h"
#include "imaging/error.h"

namespace {

std::string dir;

void writeInput(const std::string &path, const std::uint8_t *data, std::size_t size)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);
}

void removeDir()
{
    for (const char *ext : {"pcx", "dcx", "tif", "gif", "jpg", "bmp", "png", "eps", "wmf", "bin"})
        ::unlink((dir + "/input." + ext).c_str());
    ::rmdir(dir.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    setMsgSeverity(L_SEVERITY_NONE);
    // Vector pages are drawn with Qt; give it a platform that needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    char tmpl[] = "/tmp/lumeno-fuzz-open-XXXXXX";
    if (!mkdtemp(tmpl))
        std::abort();
    dir = tmpl;
    std::atexit(removeDir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The extension matters only for unrecognised content, so one name per
    // format family that has an extension fallback.
    for (const char *ext : {"pcx", "dcx", "tif", "gif", "bmp", "eps", "wmf"}) {
        const std::string path = dir + "/input." + ext;
        writeInput(path, data, size);
        try {
            auto doc = imaging::openDocument(path);
            const int n = doc->pageCount();
            for (int k = 0; k < n && k < 3; ++k) {
                try {
                    doc->readPage(k);
                } catch (const imaging::Error &) {}
            }
        } catch (const imaging::Error &) {}
        ::unlink(path.c_str());
        // Recognised content opens the same way whatever the name.
        if (imaging::sniffFormat(data, size < 16 ? size : 16) != imaging::Format::Unknown)
            break;
    }
    return 0;
}
