#pragma once
// Recognition of a 300-dpi A4 text page: the helper against the tesseract
// command on the same prepared page with the same settings, and what the
// preparation (square pixels, orientation, deskew, threshold) costs.
#include <cstddef>
#include <string>
#include <vector>

namespace bench {

struct RecognitionFigures {
    double childMs = 0; // a page's text through the helper: start, decode, prepare, recognise
    double prepareMs = 0; // the preparation alone, in this process, with loading the orientation engine
    double commandMs = 0; // `tesseract PREPARED.png stdout` on the prepared page, one thread
    double helperPeakMb = 0; // the helper's peak resident memory after the page
    // A page of a file whose helper is already at work on it (the viewer's
    // way: one helper a worker, kept from page to page), preparation included.
    double keptMs = 0;
    double prepareWarmMs = 0; // the preparation again, the orientation engine loaded
    // The helper's recognition beside the command's (the preparation taken out).
    double ratio() const { return (childMs - prepareMs) / commandMs; }
};

// The character error rate of one class of scanned page (tools/scan_page.h).
struct ErrorRate {
    std::string name; // cer_NAME
    double rate = 0, limit = 0;
    std::size_t edits = 0, length = 0;
    std::string failure; // set when the page got no text
};

// A whole A4 page of each class (clean, fax fine and normal, two columns of
// 8 pt, grey JPEG on uneven paper, a stamp, 4 degrees of skew, turned by 90
// and 180 degrees), recognised side by side; written to `dir`.
std::vector<ErrorRate> measureErrorRates(const std::string &dir);

// Medians of `runs` interleaved repetitions; the page and its prepared form
// are written to `dir`. Throws imaging::Error when a step fails.
RecognitionFigures measureRecognition(const std::string &dir, int runs);

} // namespace bench
