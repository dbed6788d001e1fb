#pragma once
// Benchmark cases of a drawn (vector) PDF page, an A4 page of office text
// written by Qt's PDF writer: drawn to fit 1000 x 1400 and at 300 dpi to a
// PNG by `lumeno-page render` and by `mutool draw`, the same output size, in
// fresh processes; and, in this process, the page drawn for a fitted view
// against the full page scaled down (what the view did before), and the
// page shown fitted in an image control (with a QApplication).
#include <QSize>

#include <functional>
#include <string>
#include <vector>

#include "bench_cases.h"
#include "imaging/render.h"
#include "peak_memory_case.h"

namespace bench {

using RunProcess = std::function<void(const std::vector<std::string> &)>;

// Writes `pages` A4 pages of office text to `path` with Qt's PDF writer.
void writeVectorPdf(const std::string &path, int pages = 1);

// A view that fits the page into `viewport`.
imaging::ViewParams fittedView(QSize viewport);

// The PDF written to DIR/vector.pdf, and its cases. The mutool ones are
// left out when `withMutool` is false.
std::vector<Case> vectorPdfCases(const std::string &dir, const std::string &pageTool, const RunProcess &run,
                                 bool withMutool);

struct VectorPeak {
    std::string name;
    double lumenoMb = 0, mutoolMb = 0;
};
// Peak memory of the two renderers on the page at 300 dpi and fitted (the
// worst of three runs each); nothing for a run that failed.
std::vector<VectorPeak> vectorPdfPeaks(const std::string &dir, const std::string &pageTool, const PeakRss &peakRssMb);

} // namespace bench
