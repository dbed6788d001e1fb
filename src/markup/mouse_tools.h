#pragma once
// The rubber-band tools (Zoom, Copy) and the keys of an armed tool. MouseTool in
// AppState names what the next completed rectangle serves when no paint mode
// is on; RubberBand and SelectMode belong to each view.
#include <QString>

#include "imaging/render.h"

class ImageWindow;

namespace markup {

// A completed rectangle on `window`'s view, in image pixels. Paint modes take
// it first; otherwise the Zoom or Copy tool acts on the active window.
// A failure shows its description followed by " (Select Sub)".
void RegionDone(ImageWindow *window, float left, float top, float right, float bottom);
// The dragged region (image pixels) of `w`'s view, enlarged in its
// magnifier; the view itself stays as it was.
void ShowMagnifier(ImageWindow *w, float left, float top, float right, float bottom);
// A key the view reported (virtual-key code; the shift state is not used).
// While a tool or paint mode is armed only the annotation keys act (Insert
// confirms, Delete and Esc cancel); otherwise the view's own keys do.
void ViewKeyDown(ImageWindow *window, int keyCode, int shift);
// The wheel turned past an end of the view's scroll range (+1 down, -1 up):
// the next page, shown from its top, or the previous one, shown from its
// bottom, of a file of two or more pages, asking first about unsaved paint
// as Page Down does. Nothing while a tool or paint mode is armed, while
// query browsing, or at the file's first or last page: the wheel never
// opens another file.
void ViewWheelPastEnd(ImageWindow *window, int direction);
// MouseTool empty; on the active view RubberBand off and SelectMode 0.
void ClearMouseTool();
// Edit > Copy: the next rectangle on `w`'s view goes to the clipboard.
void armCopyTool(ImageWindow *w);
// Toolbar button "Zoom In": switches the zoom box tool of `w` on or off.
void toggleZoomBoxTool(ImageWindow *w);

// Whether a rectangle of this size is used by the Zoom and Copy tools: one
// side of 10 pixels or more is enough.
bool isUsableRegion(float left, float top, float right, float bottom);
// Whether one of the window's four paint entries is ticked.
bool isPaintModeOn(const ImageWindow *window);
// The magnifier zoom for the active settings: physical size x 1.25 when the
// view is fitted, 1.5 x Magnification otherwise (both times ZoomFactor).
double magnifierZoom(imaging::FitMode fitMode, int resolutionX, double twipsPerPixelX);

} // namespace markup
