#pragma once
// The page turn as the viewer does it in an image window: StepNext (or back),
// RefreshPageStatus, ApplyViewSettings, Display, and the paint of the fitted
// page into the window's 1280 x 1024 view.
#include <string>

#include "bench_cases.h"

namespace bench {

// Needs a QApplication (widgets; the offscreen platform will do) that lives
// longer than the case, and the libraries lumeno_markup's link line brings:
// lumeno_viewer, lumeno_shell, lumeno_platform, lumeno_imaging. Shows the
// multi-page G4 file in one image window (shared by both kinds of case) and
// steps through its pages, forwards to the last and back to the first.
// With `ready`, "window_turn_ready_300": each step finds its page read ahead
// (the wait for it is not timed). Without, "window_turn_300": read-ahead is
// off and every step decodes.
Case windowTurnCase(const std::string &g4Path300, bool ready);
// The same step on the pages of another G4 file, shown in that window
// (loaded before the measured step when another case showed its own file).
Case windowTurnCase(const std::string &g4Path300, const std::string &g4Path, bool ready);

} // namespace bench
