#pragma once
// Magnification, fitting and display modes of the View menu, the view's and
// the magnifier's mouse events, and the toolbar's zoom steps. The settings
// live in AppState and are shared by every image window.
#include <QPointF>

class ImageWindow;

namespace viewer {

// Entry magmenu(i) chosen: that magnification, not fitted.
void chooseMagnification(ImageWindow *window, int i);
// Asks for a magnification ("Customize"); a non-numeric answer changes nothing.
void customize(ImageWindow *window);
void fitInWindow(ImageWindow *window);
// The page as wide as the window, scrolled down; new files and pages too.
void fitWidth(ImageWindow *window);
void stretchToWindow(ImageWindow *window);
// Ctrl+0: Magnification 100, not fitted.
void actualSize(ImageWindow *window);
// View > Zoom: the magnifier hidden, or the zoom box tool off or on.
void toggleZoomMenu(ImageWindow *window);
// The page as a dithered black-and-white image, until it is loaded again.
void ditherBlackWhite(ImageWindow *window);
// Asks for the aspect correction setting ("Unsquash Method").
void chooseUnsquash();
// File > Refresh: redraws at about the same zoom, the magnifier hidden.
void refreshView(ImageWindow *window);

// Events of the view control: a plain click, a double-click, a mouse button
// (1 left, 2 right, 4 middle) with the shift state.
void viewClicked(ImageWindow *window);
void viewDoubleClicked(ImageWindow *window);
void viewMouseEvent(ImageWindow *window, int button, int shift, float x, float y);
// A mouse event of the magnifier: zooms it out by 0.8 for any button or
// shift state, in by 1.25 without.
void magnifierMouseEvent(ImageWindow *window, int button, int shift, float x, float y);

// Ctrl + wheel over the view: the view's zoom step (1.25 a notch away from
// the user, 0.8 towards), with the pixel under the pointer kept there; a
// fitted page leaves fitting first, as with the zoom keys.
void viewWheelZoom(ImageWindow *window, int notches, QPointF viewportPoint);

// Toolbar "Zoom + 25%" (1.25) and "Zoom - 25%" (0.8), also Ctrl+plus and
// Ctrl+minus: the magnifier while it shows, else the view; Magnification
// stays. A fitted view first leaves fitting at the size it shows, so the
// step is seen.
void zoomByFactor(ImageWindow *window, double factor);

} // namespace viewer
