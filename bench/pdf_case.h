#pragma once
// Benchmark cases of PDF: a page turn of a scanned bilevel page held in a
// PDF (to set against the same page in a G4 TIFF), and the size of a
// document written as PDF against the same pages written as TIFF.
#include <functional>
#include <string>

#include "bench_cases.h"
#include "imaging/image.h"

namespace bench {

// "pdf_turn_300": writes every page of `tiffPath` (bilevel scans) to
// `pdfPath` through the engine's PDF writer, opens it, and turns through
// the pages in order on the open document: readPage(k) + `show` (the same
// fitting as the TIFF page turn).
Case pdfTurnCase(const std::string &tiffPath, const std::string &pdfPath,
                 std::function<void(const imaging::Image &)> show);

struct SizeRatio {
    double pdfBytes = 0, tiffBytes = 0;
    double ratio() const { return pdfBytes / tiffBytes; }
};

// The same `pages` copies of `page` written to DIR/pages.pdf and DIR/pages.tif.
SizeRatio pdfToTiffSize(const imaging::Image &page, const std::string &dir, int pages = 20);

} // namespace bench
