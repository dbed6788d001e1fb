#include "markup/mouse_tools.h"

#include <QAction>
#include <QCoreApplication>
#include <QRect>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "imaging/error.h"
#include "imaging/pageops.h"
#include "markup/clipboard_undo.h"
#include "platform/screen.h"
#include "platform/steps.h"
#include "shell/app_state.h"
#include "viewer/app_services.h"
#include "viewer/image_window.h"
#include "viewer/image_windows.h"
#include "viewer/imaging_control.h"
#include "viewer/page_navigation.h"
#include "viewer/view_keys.h"

namespace markup {

using platform::tryStep;
using shell::appState;

namespace {

// The selection in whole image pixels, as the view's CopySelection takes it.
QRect selectionRect(float left, float top, float right, float bottom)
{
    const double l = std::min(left, right), r = std::max(left, right);
    const double t = std::min(top, bottom), b = std::max(top, bottom);
    return QRect(QPoint(int(std::floor(l)), int(std::floor(t))), QPoint(int(std::ceil(r)) - 1, int(std::ceil(b)) - 1));
}

} // namespace

bool isUsableRegion(float left, float top, float right, float bottom)
{
    return !(right - left < 10 && bottom - top < 10);
}

bool isPaintModeOn(const ImageWindow *w)
{
    if (!w)
        return false;
    for (ImageCommand c :
         {ImageCommand::Annotate, ImageCommand::BlackFill, ImageCommand::WhiteFill, ImageCommand::Highlight})
        if (w->command(c)->isChecked())
            return true;
    return false;
}

double magnifierZoom(imaging::FitMode fitMode, int resolutionX, double twipsPerPixelX)
{
    const auto &s = appState();
    const double magnification = s.view.Magnification;
    const double zoomFactor = s.view.ZoomFactor;
    // A page fitted to the width is no more at Magnification than one
    // fitted to the window.
    if (fitMode != imaging::FitMode::Window && fitMode != imaging::FitMode::Width)
        return 1.5 * magnification * zoomFactor;
    // Fitted: from the percentage at which the page shows at its physical
    // size, when the file records a resolution.
    const double base = resolutionX < 2 ? magnification * 1.5 : 1440.0 / twipsPerPixelX / resolutionX * 100.0;
    return zoomFactor * base * 1.25;
}

void ClearMouseTool()
{
    appState().view.MouseTool = shell::MouseTool::Off;
    if (ImageWindow *w = viewer::activeWindow()) {
        w->view()->setRubberBand(false);
        w->view()->setSelectMode(viewer::SelectMode::Off);
    }
}

void ShowMagnifier(ImageWindow *w, float left, float top, float right, float bottom)
{
    if (!w)
        throw imaging::Error("there is no image window to show the region in");
    ImagingControl *v = w->view();
    ImagingControl *m = w->magnifier();
    // The region goes straight to the magnifier, not through the clipboard:
    // zooming must not replace what the user (or another program) put there.
    if (!v->hasPicture())
        throw imaging::Error("cannot show the region: no image is shown");
    const imaging::Image region = imaging::crop(v->fullPage(), selectionRect(left, top, right, bottom));
    m->setImageHandle(&region);
    const int width = platform::twipsToPixelsX(platform::pixelsToTwipsX(v->width()) - 400);
    const int height = platform::twipsToPixelsY(platform::pixelsToTwipsY(v->height()) - 400);
    m->resize(std::max(1, width), std::max(1, height));
    m->setZoom(magnifierZoom(v->FitMode(), v->ResolutionX(), platform::screenMetrics().twipsPerPixelX));
    m->setDisplayFlag(true);
    m->Display();
    m->show();
    m->raise();
    v->setRubberBand(false);
    v->setSelectMode(viewer::SelectMode::Off);
    QCoreApplication::processEvents();
    // The view is only redrawn, not read from its file again: that would throw
    // away rotations and unsaved paint, the aspect correction and the scroll
    // position, and empty a view that shows a pasted picture without a file.
    v->Display();
}

void RegionDone(ImageWindow *window, float left, float top, float right, float bottom)
{
    if (isPaintModeOn(window)) {
        viewer::appServices().paintSelection(window, left, top, right, bottom);
        return;
    }
    if (!isUsableRegion(left, top, right, bottom))
        return; // too small: the tool stays armed
    platform::runOrReport(
        [&] {
            ImageWindow *w = viewer::activeWindow() ? viewer::activeWindow() : window;
            if (!w)
                throw imaging::Error("there is no image window");
            ImagingControl *v = w->view();
            v->setSelectMode(viewer::SelectMode::FromSelRect);
            v->setSelLeft(left);
            v->setSelTop(top);
            v->setSelRight(right);
            v->setSelBottom(bottom);
            const shell::MouseTool tool = appState().view.MouseTool;
            if (tool == shell::MouseTool::Zoom) {
                ShowMagnifier(w, left, top, right, bottom);
                return;
            }
            if (tool == shell::MouseTool::Copy) {
                v->CopySelection();
                addSelectionText(w, selectionRect(left, top, right, bottom));
            }
            ClearMouseTool();
        },
        QStringLiteral(" (Select Sub)"));
}

void ViewKeyDown(ImageWindow *window, int keyCode, int)
{
    if (!window)
        return;
    ImagingControl *v = window->view();
    if (v->RubberBand()) {
        // While a tool or paint mode is armed only the annotation keys act.
        switch (keyCode) {
        case vk::Insert: tryStep([window] { viewer::appServices().confirmAnnotation(window); }); break;
        case vk::Delete:
        case vk::Escape: tryStep([window] { viewer::appServices().cancelAnnotation(window); }); break;
        default: break;
        }
        return;
    }
    viewer::viewKeyDown(window, keyCode);
}

void ViewWheelPastEnd(ImageWindow *window, int direction)
{
    // Only the active window turns its pages: the wheel may pass over
    // another one.
    if (!window || window != viewer::activeWindow())
        return;
    ImagingControl *v = window->view();
    const auto &s = appState();
    if (v->RubberBand() || s.view.MouseTool != shell::MouseTool::Off || isPaintModeOn(window) || s.query.QueryBrowsing)
        return;
    const int before = v->CurrentPage();
    const int target = before + direction;
    if (v->PageCount() < 2 || target < 0 || target >= v->PageCount())
        return;
    if (!(direction < 0 ? viewer::StepPrevious(window) : viewer::StepNext(window)))
        return; // the paint question kept the page
    viewer::finishPageCommand(window);
    // Read on where the wheel left off: the top of the next page, the
    // bottom of the previous one.
    tryStep([&] { v->setScrollY(direction > 0 ? 0 : v->verticalScrollBar()->maximum()); });
}

void armCopyTool(ImageWindow *w)
{
    appState().view.MouseTool = shell::MouseTool::Copy;
    if (w) {
        w->view()->setRubberBand(true);
        w->view()->setSelectMode(viewer::SelectMode::Drag);
    }
}

void toggleZoomBoxTool(ImageWindow *w)
{
    if (!w)
        return;
    ImagingControl *v = w->view();
    if (w->isMagnifierVisible()) {
        ClearMouseTool();
        w->hideMagnifier();
    } else if (v->SelectMode() == viewer::SelectMode::Drag) {
        ClearMouseTool();
    } else if (v->ImageKind() != imaging::ImageKind::Vector) {
        appState().view.MouseTool = shell::MouseTool::Zoom;
        v->setRubberBand(true);
        v->setSelectMode(viewer::SelectMode::Drag);
    }
}

} // namespace markup
