#pragma once
// Benchmark cases of EPS and WMF pages, each an A4 page of shapes, rules and
// lines of text: fitted to 500 x 700 by `lumeno-page render --fit` in a
// fresh process, and, in this process, the page drawn for the fitted view
// against the full page drawn at 150 dpi and scaled down (what the view did
// before).
#include <string>
#include <vector>

#include "bench_cases.h"
#include "vector_pdf_case.h"

namespace bench {

// The drawings written to DIR/drawing.eps and DIR/drawing.wmf, and their cases.
std::vector<Case> vectorDrawingCases(const std::string &dir, const std::string &pageTool, const RunProcess &run);

} // namespace bench
