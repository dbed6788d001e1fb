#pragma once
// Searchable PDF: a G4 page written to PDF with its invisible text layer
// beside the same page without (300 and 600 dpi), the files' sizes, and
// lumeno-page text of a 100-page file whose text is all in the cache.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bench_cases.h"
#include "writer_case.h"

namespace bench {

struct SearchableSizes {
    std::map<int, std::pair<std::uintmax_t, std::uintmax_t>> bytes; // dpi: (with text, without)
    // The same for ten such pages in one file, which carries the font once.
    std::map<int, std::pair<std::uintmax_t, std::uintmax_t>> tenPages;
};

// Cases pdf_plain_DPI, pdf_text_DPI and text_cached_100; the files go to `dir`.
std::vector<Case> searchableCases(const std::string &dir, const std::string &pageTool, const Runner &run,
                                  SearchableSizes &sizes);

} // namespace bench
