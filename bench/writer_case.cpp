/*
 * Builds the list of benchmark cases for writing many pages. The conversion cases start a whole
 * process through the caller's runner, while the append cases call the imaging library in this
 * process. Building the list already does real work: the base PDFs are written to the directory
 * then, so the source TIFF must be readable before any case runs.
 */
#include "writer_case.h"

#include "imaging/document.h"
#include "imaging/error.h"
#include "imaging/page_writer.h"
#include <filesystem>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace bench {

namespace {

// A PDF of the first `pages` pages of `tiff`, as convert writes it.
void makePdf(const std::string &tiff, const std::string &pdf, int pages)
{
    auto doc = imaging::openDocument(tiff);
    auto writer = imaging::beginWrite(pdf, imaging::Format::Pdf);
    for (int k = 0; k < pages; ++k)
        writer->addPage(*doc, k);
    writer->commit();
}

// A copy already on the disk: the append should not pay for writing out
// what the untimed copy left in the cache.
void freshCopy(const std::string &from, const std::string &to)
{
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    const int fd = ::open(to.c_str(), O_RDONLY | O_CLOEXEC);
    // A failed open skips fsync and leaves this false, so one check below covers both failures,
    // after the descriptor is closed.
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!synced)
        throw imaging::Error("cannot copy " + from + " to " + to);
}

} // namespace

// The closures capture by value because they run after this function has returned, when its locals
// and perhaps the caller's arguments are gone. An error while a base PDF is made leaves here as an
// exception, and no list is returned.
std::vector<Case> writerCases(const std::string &dirIn, const std::string &many, const std::string &pageTool,
                              const imaging::Image &page, const Runner &run,
                              const std::function<bool(const char *)> &installed)
{
    const fs::path dir(dirIn);
    const std::string pdf = (dir / "convert-1000.pdf").string(), tif = (dir / "convert-1000.tif").string();
    std::vector<Case> cases = {
        {"convert_1000", "process: lumeno-page convert of the 1000-page G4 file to PDF",
         [=] {
             run({pageTool, "convert", many, pdf});
         }},
        {"convert_tiff_1000", "process: lumeno-page convert of the 1000-page G4 file to TIFF",
         [=] {
             run({pageTool, "convert", many, tif});
         }},
    };
    if (installed("tiff2pdf"))
        cases.push_back({"tiff2pdf_1000", "process: tiff2pdf of the 1000-page G4 file", [=] {
                             run({"tiff2pdf", "-o", (dir / "tiff2pdf-1000.pdf").string(), many});
                         }});
    if (installed("tiffcp"))
        cases.push_back({"tiffcp_1000", "process: tiffcp of the 1000-page G4 file", [=] {
                             run({"tiffcp", many, (dir / "tiffcp-1000.tif").string()});
                         }});

    // Each repetition appends to a fresh copy of the file, made untimed.
    auto page1 = std::make_shared<imaging::Image>(page.copy());
    // For 1000, append-base-1000.pdf is written once and never appended to; append-1000.pdf is
    // overwritten from it before the append, so the page count does not grow from one repetition
    // to the next.
    for (const int pages : {1000, 1}) {
        const std::string base = (dir / ("append-base-" + std::to_string(pages) + ".pdf")).string();
        const std::string work = (dir / ("append-" + std::to_string(pages) + ".pdf")).string();
        makePdf(many, base, pages);
        cases.push_back({"pdf_append_to_" + std::to_string(pages),
                         "writePage: one 300 dpi page appended to a PDF of " + std::to_string(pages)
                             + (pages == 1 ? " page" : " pages"),
                         [=] { imaging::writePage(*page1, work, imaging::Format::Pdf, true); }, 15,
                         [=] { freshCopy(base, work); }});
    }
    return cases;
}

} // namespace bench
