// The PCX decoder on the raw input, then the same bytes as a DCX file: the
// page table parse and the decoding of every page it names (bounded).
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include <leptonica/allheaders.h>

#include "imaging/codecs/codecs.h"
#include "imaging/error.h"

namespace {

// An anonymous in-memory file, reached by path like any other file.
int memoryFile()
{
    static const int fd = memfd_create("fuzz_pcx.dcx", 0);
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setMsgSeverity(L_SEVERITY_NONE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    try {
        imaging::Image img = imaging::codecs::decodePcx(data, size, "input");
        if (img) {
            // Whatever decodes must encode and decode again to the same size.
            const std::vector<std::uint8_t> again = imaging::codecs::encodePcx(img);
            imaging::Image back = imaging::codecs::decodePcx(again.data(), again.size(), "again");
            if (back.width() != img.width() || back.height() != img.height())
                __builtin_trap();
        }
    } catch (const imaging::Error &) {
    }

    const int fd = memoryFile();
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size))
        return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    try {
        auto doc = imaging::codecs::openDcx(path);
        const int n = doc->pageCount();
        if (n < 1 || n > 1024)
            __builtin_trap();
        // Pages can share data; a few spread over the table cover the paths.
        for (int k : {0, 1, n / 2, n - 1}) {
            if (k >= n)
                continue;
            try {
                doc->readPage(k);
            } catch (const imaging::Error &) {
            }
        }
    } catch (const imaging::Error &) {
    }
    return 0;
}
