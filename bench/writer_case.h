#pragma once
// Output of many pages: lumeno-page convert of a 1000-page G4 file to PDF and
// to TIFF beside tiff2pdf and tiffcp of the same file, and one page appended
// to a PDF of 1000 pages and to one of a single page.
#include <functional>
#include <string>
#include <vector>

#include "bench_cases.h"
#include "imaging/image.h"

namespace bench {

// `many` is the 1000-page TIFF, `pageTool` lumeno-page; the files made go to
// `dir`. `page` is the page appended. `run` runs a program and throws when it
// fails; cases whose peer is not `installed` are left out.
using Runner = std::function<void(const std::vector<std::string> &command)>;
std::vector<Case> writerCases(const std::string &dir, const std::string &many, const std::string &pageTool,
                              const imaging::Image &page, const Runner &run,
                              const std::function<bool(const char *)> &installed);

} // namespace bench
