/*
 * Writes pages through the engine's PDF writer, reopens the file to check that they arrived, and
 * yields either a repeatable page-turn step or two file sizes. The writing and checking happen
 * while the case is built, so a step costs one readPage and one show.
 */
#include "pdf_case.h"

#include <filesystem>
#include <memory>
#include <utility>

#include "imaging/document.h"
#include "imaging/error.h"

namespace fs = std::filesystem;

namespace bench {

Case pdfTurnCase(const std::string &tiffPath, const std::string &pdfPath,
                 std::function<void(const imaging::Image &)> show)
{
    const auto tiff = imaging::openDocument(tiffPath);
    const int pages = tiff->pageCount();
    // The last argument is false for page 0, which starts the file, and true for the pages that
    // join it; the page count check below relies on this.
    for (int k = 0; k < pages; ++k)
        imaging::writePage(tiff->readPage(k), pdfPath, imaging::Format::Pdf, k > 0);
    std::shared_ptr<imaging::Document> doc = imaging::openDocument(pdfPath);
    if (doc->pageCount() != pages || doc->readPage(0).depth() != 1)
        throw imaging::Error(pdfPath + ": the scanned pages do not read back as bilevel pages");
    // Copies of the step share this counter: with 3 pages they read 0, 1, 2 and then 0 again.
    auto next = std::make_shared<int>(0);
    return {"pdf_turn_300", "Lumeno page turn, the 300 dpi pages in a PDF: readPage(k) + render to fit",
            [doc, show = std::move(show), next, pages] {
                show(doc->readPage(*next));
                *next = (*next + 1) % pages;
            }};
}

SizeRatio pdfToTiffSize(const imaging::Image &page, const std::string &dir, int pages)
{
    const std::string pdf = (fs::path(dir) / "pages.pdf").string(), tif = (fs::path(dir) / "pages.tif").string();
    for (int k = 0; k < pages; ++k) {
        imaging::writePage(page, pdf, imaging::Format::Pdf, k > 0);
        imaging::writePage(page, tif, imaging::Format::Tiff, k > 0);
    }
    if (imaging::openDocument(pdf)->pageCount() != pages)
        throw imaging::Error(pdf + " does not hold " + std::to_string(pages) + " pages");
    return {double(fs::file_size(pdf)), double(fs::file_size(tif))};
}

} // namespace bench
