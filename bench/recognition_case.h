#pragma once
// Recognition of a 300-dpi A4 text page: the helper against the tesseract
// command on the same prepared page with the same settings, and what the
// preparation (square pixels, orientation, deskew, threshold) costs.
#include <string>

namespace bench {

struct RecognitionFigures {
    double childMs = 0; // a page's text through the helper: start, decode, prepare, recognise
    double prepareMs = 0; // the preparation alone, in this process, with loading the orientation engine
    double commandMs = 0; // `tesseract PREPARED.png stdout` on the prepared page, one thread
    double helperPeakMb = 0; // the helper's peak resident memory after the page
    // The helper's recognition beside the command's (the preparation taken out).
    double ratio() const { return (childMs - prepareMs) / commandMs; }
};

// Medians of `runs` interleaved repetitions; the page and its prepared form
// are written to `dir`. Throws imaging::Error when a step fails.
RecognitionFigures measureRecognition(const std::string &dir, int runs);

} // namespace bench
