#pragma once
// Where a box of a page's text lies on the view: through the turns and
// flips of the shown page, its zoom and aspect correction, and the scroll
// position, in viewport pixels.
#include <QRectF>

#include "text/page_text.h"

class ImagingControl;

namespace search {

// An empty rectangle while the view shows no page of its file (a paste).
QRectF boxOnView(const ImagingControl &view, const text::PageText &page, const text::Box &box);

} // namespace search
