#pragma once
// Pages as a scanner delivers them, for measuring recognition: the office
// text set in lines (and columns), then squeezed to a fax resolution, turned
// on the platen, on uneven grey paper or under a coloured stamp. Each word's
// box on the scanned page and the text in reading order come with the page.
// Needs a QGuiApplication for the fonts.
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <string>
#include <vector>

#include "imaging/image.h"

namespace tools {

struct ScanLayout {
    QSizeF paperInch{8.27, 11.69};
    double marginInch = 0.8;
    int xres = 300, yres = 300; // a fax page has fewer rows per inch
    double pointSize = 11;
    int columns = 1;
    int maxLines = 0; // 0: as many as fit
    double degrees = 0; // turned clockwise on the platen
    // Bilevel (written as G4 TIFF), grey paper darkening to the right, or a
    // colour page with a translucent red stamp over the text (both JPEG).
    enum class Paper { Bilevel, UnevenGrey, Stamped } paper = Paper::Bilevel;
};

struct DrawnWord {
    QString text;
    QRectF box; // on the page as scanned
};

struct ScannedPage {
    imaging::Image page;
    std::vector<DrawnWord> words; // in reading order
    std::string text; // the words in reading order, apart by single spaces
    // The writer for the page: G4 TIFF when bilevel, JPEG otherwise.
    const char *extension() const;
};

ScannedPage drawScan(const ScanLayout &layout);

// Edits (insertions, deletions, substitutions of bytes) between the two texts
// once runs of white space are single spaces, and the character error rate:
// edits over the reference's length.
std::size_t editDistance(const std::string &reference, const std::string &recognised);
std::size_t comparedLength(const std::string &reference);
double characterErrorRate(const std::string &reference, const std::string &recognised);

} // namespace tools
