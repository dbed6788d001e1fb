// A page appended to an existing PDF: the file's cross-reference sections,
// trailer and page tree as the update reads them (or qpdf, where the file
// must be written anew). An append that fails leaves the file byte for byte
// as it was; one that succeeds gives a file that opens with the new page last.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <leptonica/allheaders.h>
#include <unistd.h>

#include "fuzz_support.h"
#include "imaging/document.h"
#include "imaging/error.h"
#include "imaging/page_writer.h"

namespace {

std::string gDir;

std::string bytesOf(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setMsgSeverity(L_SEVERITY_NONE);
    // The writer replaces its target through a file beside it: a real folder.
    static char dir[] = "/tmp/lumeno-fuzz-pdf-append-XXXXXX";
    if (!mkdtemp(dir))
        std::abort();
    gDir = dir;
    std::atexit([] {
        std::remove((gDir + "/a.pdf").c_str());
        rmdir(gDir.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string path = gDir + "/a.pdf";
    const std::string before(reinterpret_cast<const char *>(data), size);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(before.data(), std::streamsize(before.size()));
        if (!out)
            std::abort();
    }
    imaging::Image page = imaging::Image::create(24, 16, 1);
    pixSetPixel(page.get(), 3, 3, 1);
    try {
        auto w = imaging::beginWrite(path, imaging::Format::Pdf, imaging::WriteOptions{true});
        w->addPage(page);
        w->commit();
    } catch (const imaging::Error &) {
        if (bytesOf(path) != before)
            fuzz::broken(); // a failed append changed the file
        return 0;
    }
    try {
        auto doc = imaging::openDocument(path);
        const imaging::Image last = doc->readPage(doc->pageCount() - 1);
        if (last.width() != 24 || last.height() != 16)
            fuzz::broken(); // the new page is not the last
    } catch (const imaging::Error &) {
        fuzz::broken(); // the appended file cannot be read back
    }
    return 0;
}
