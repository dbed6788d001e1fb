#pragma once
// Benchmark cases of the Thumbnails window and the Open dialog. They build
// widgets, so the harness must run a QApplication (not a QGuiApplication)
// and link lumeno_navigation (with lumeno_viewer, lumeno_shell,
// lumeno_platform and lumeno_imaging). Call them after the application
// object exists; each case owns what it builds.
#include <string>
#include <vector>

#include "bench_cases.h"

namespace bench {

// "thumbnails15": fills the 15 frames (3 x 5) of a Thumbnails window with
// pages 1 to 15 of `document` (a G4 TIFF of 15 or more A4 pages at 300 dpi),
// fitted with scale-to-grey, as scrolling to the first rows does.
Case thumbnailFillCase(const std::string &document);
// "thumbnails15_serial": the same pictures made on one thread (for the table).
Case thumbnailSerialCase(const std::string &document);
// "thumbnails_vector20": the thumbnails of a 20-page vector PDF (written to
// `pdf`) made on one thread at the frame size of that window;
// "thumbnails_vector20_scaled": the same pages read whole (at the PDF
// drawing resolution) and scaled to that size, as they were made before.
std::vector<Case> vectorThumbnailCases(const std::string &pdf);
// "decodes15": 15 plain readPage calls of the same pages on an open document.
Case fifteenDecodesCase(const std::string &document);
// ui_stall_max_ms: the longest interval, in ms, between two ticks of a timer
// on the interface thread while a Thumbnails window of 15 frames shows every
// page of `document` (200 pages at 300 dpi), screen after screen.
double uiStallMaxMs(const std::string &document);
// "list10000": the Open dialog's file list re-reading a directory of 10 000
// files under the graphics pattern (the files are made in `directory`).
Case openListingCase(const std::string &directory);

} // namespace bench
