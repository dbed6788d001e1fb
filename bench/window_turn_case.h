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

// The same turn (no read-ahead) in the same window, with the text of its
// file being recognised as the viewer does it (the program's text jobs,
// every worker busy), "window_turn_recognising", or with nothing else
// running, "window_turn_idle". Recognition starts afresh on an empty cache
// before each repetition of the one and is stopped before each of the other.
Case windowTurnTextCase(const std::string &g4Path300, bool recognising);

// The viewer's resident memory while it recognises every page of `path` in
// a window of its own (the helpers' memory is theirs, not counted here).
struct TextMemory {
    int pages = 0;
    double idleMb = 0; // the file shown, no recognition
    double peakMb = 0; // the highest while recognising
    double tenPagesMb = 0, allPagesMb = 0; // resident when 10 and when all pages had their text
    double seconds = 0;
};
TextMemory measureTextMemory(const std::string &g4Path300, const std::string &path);

} // namespace bench
