#pragma once
// What a scanned page needs before recognition: square pixels (a fax page
// of 204 x 98 dpi is stretched to 204 x 204), grey, upright (the turn comes
// from the engine's orientation detection), skew removed, and a bilevel page
// from an adaptive threshold where the page was grey or colour. The boxes
// the engine finds on the prepared page map back to the page as decoded.
#include <functional>

#include "imaging/image.h"
#include "text/page_text.h"

namespace text {

struct PageGeometry {
    int pageW = 0, pageH = 0; // the page as decoded
    double sx = 1, sy = 1; // stretch to square pixels
    int quarterTurns = 0; // clockwise turns after the stretch
    double skewDegrees = 0; // rotation (clockwise positive) about the centre after the turn
    int preparedW = 0, preparedH = 0;

    // A box on the prepared page as a box on the decoded page: the smallest
    // box holding its four corners, clipped to the page.
    Box toPage(const Box &prepared) const;
};

struct PreparedPage {
    imaging::Image pixels; // 1 bit per pixel
    int dpi = 300; // of the prepared page, both ways
    PageGeometry geometry;
};

// Decides how many clockwise quarter turns make the (bilevel) page upright;
// 0 when unsure.
using OrientationFinder = std::function<int(PIX *bilevel, int dpi)>;

// Throws imaging::Error for a page Leptonica cannot take.
PreparedPage preparePage(const imaging::Image &page, const OrientationFinder &orientation);

} // namespace text
