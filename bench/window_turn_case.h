#pragma once
// The page turn as the viewer does it in an image window: StepNext (or back),
// RefreshPageStatus, ApplyViewSettings, Display, and the paint of the fitted
// page into the window's 1280 x 1024 view.
#include <string>

#include "bench_cases.h"

namespace bench {

// Needs a QApplication (widgets; the offscreen platform will do) that lives
// longer than the case, and the libraries lumeno_markup's link line brings:
// lumeno_viewer, lumeno_shell, lumeno_platform, lumeno_imaging. Makes a
// two-page copy of the G4 file beside nothing the caller owns (a temporary
// directory held by the case) and turns between its pages.
Case windowTurnCase(const std::string &g4Path300);

} // namespace bench
