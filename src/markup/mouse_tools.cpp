#include "markup/mouse_tools.h"

#include <QAction>
#include <QCoreApplication>
#include <QRect>
#include <algorithm>
#include <cmath>

#include "imaging/error.h"
#include "imaging/pageops.h"
#include "platform/screen.h"
#include "platform/steps.h"
#include "shell/app_state.h"
#include "viewer/frm_image.h"
#include "viewer/image_windows.h"
#include "viewer/imaging_control.h"
#include "viewer/page_navigation.h"

using platform::tryStep;
using shell::appState;

namespace {

std::function<void(float, float, float, float)> g_paintSelection;
std::function<void()> g_confirmAnnotation;
std::function<void()> g_cancelAnnotation;
std::function<void()> g_browsePrior;
std::function<void()> g_browseNext;

constexpr int kScrollStep = 50;

// The selection in whole image pixels, as the view's CopySelection takes it.
QRect selectionRect(float left, float top, float right, float bottom)
{
    const double l = std::min(left, right), r = std::max(left, right);
    const double t = std::min(top, bottom), b = std::max(top, bottom);
    return QRect(QPoint(int(std::floor(l)), int(std::floor(t))), QPoint(int(std::ceil(r)) - 1, int(std::ceil(b)) - 1));
}

// Home and End on the view: the first or last page (or query entry), as the
// toolbar's buttons go there; nothing where the view is there already, so a
// one-page file keeps any paint not yet written.
void toEndByKey(PageCommandKind kind)
{
    frmImage *w = ActiveWindow();
    if (!w)
        return;
    const ImagingControl *v = w->ImageMan1;
    const auto &s = appState();
    const bool first = kind == PageCommandKind::First;
    if (s.QueryBrowsing == 1) {
        if (s.QueryImageIndex == (first ? 0 : s.QueryImageLast))
            return;
    } else if (v->PageCount() < 2 || v->CurrentPage() == (first ? 0 : v->PageCount() - 1)) {
        return;
    }
    PageButton(kind);
}

// Page Up (-1) and Page Down (+1) on the view.
void stepByKey(int direction)
{
    frmImage *w = ActiveWindow();
    if (!w)
        return;
    ImagingControl *v = w->ImageMan1;
    const auto &s = appState();
    if (s.QueryBrowsing == 1) {
        // Finished as the toolbar's page buttons are.
        direction < 0 ? StepPrevious() : StepNext();
        FinishPageButton(w);
        return;
    }
    if (v->PageCount() == 1) {
        // A one-page file: the neighbouring file of the directory instead.
        const auto &browse = direction < 0 ? g_browsePrior : g_browseNext;
        if (s.NoOpen != 1 && browse)
            tryStep([&] { browse(); });
        return;
    }
    direction < 0 ? StepPrevious() : StepNext();
    // Finished as Next Page is: the new zoom returned the aspect to neutral,
    // and without the correction a fax page would show squashed after Page
    // Down but not after Next Page.
    FinishPageCommand(w);
}

} // namespace

void SetPaintSelectionHook(std::function<void(float, float, float, float)> hook)
{
    g_paintSelection = std::move(hook);
}
void SetConfirmAnnotationHook(std::function<void()> hook) { g_confirmAnnotation = std::move(hook); }
void SetCancelAnnotationHook(std::function<void()> hook) { g_cancelAnnotation = std::move(hook); }
void SetFileBrowseHooks(std::function<void()> prior, std::function<void()> next)
{
    g_browsePrior = std::move(prior);
    g_browseNext = std::move(next);
}

void RunPaintSelection(float left, float top, float right, float bottom)
{
    if (g_paintSelection)
        g_paintSelection(left, top, right, bottom);
}
void RunConfirmAnnotation()
{
    if (g_confirmAnnotation)
        g_confirmAnnotation();
}
void RunCancelAnnotation()
{
    if (g_cancelAnnotation)
        g_cancelAnnotation();
}

bool isUsableRegion(float left, float top, float right, float bottom)
{
    return !(right - left < 10 && bottom - top < 10);
}

bool isPaintModeOn(const frmImage *w)
{
    if (!w)
        return false;
    for (ImageCommand c : {ImageCommand::Annotate, ImageCommand::BlackFill, ImageCommand::WhiteFill,
                           ImageCommand::Highlight})
        if (w->command(c)->isChecked())
            return true;
    return false;
}

double magnifierZoom(int fitMode, int resolutionX, double twipsPerPixelX)
{
    const auto &s = appState();
    const double magnification = s.Magnification;
    const double zoomFactor = s.ZoomFactor;
    if (fitMode != 1)
        return 1.5 * magnification * zoomFactor;
    // Fitted: from the percentage at which the page shows at its physical
    // size, when the file records a resolution.
    const double base = resolutionX < 2 ? magnification * 1.5 : 1440.0 / twipsPerPixelX / resolutionX * 100.0;
    return zoomFactor * base * 1.25;
}

void ClearMouseTool()
{
    appState().MouseTool.clear();
    if (frmImage *w = ActiveWindow()) {
        w->ImageMan1->setRubberBand(false);
        w->ImageMan1->setSelectMode(0);
    }
}

void ShowMagnifier(float left, float top, float right, float bottom)
{
    frmImage *w = ActiveWindow();
    if (!w)
        throw imaging::Error("there is no image window to show the region in");
    ImagingControl *v = w->ImageMan1;
    ImagingControl *m = w->ImageMan2;
    // The region goes straight to the magnifier, not through the clipboard:
    // zooming must not replace what the user (or another program) put there.
    const imaging::Image *page = v->ImageHandle();
    if (!page)
        throw imaging::Error("cannot show the region: no image is shown");
    const imaging::Image region = imaging::crop(*page, selectionRect(left, top, right, bottom));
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
    v->setSelectMode(0);
    QCoreApplication::processEvents();
    // The view is only redrawn, not read from its file again: that would throw
    // away rotations and unsaved paint, the aspect correction and the scroll
    // position, and empty a view that shows a pasted picture without a file.
    v->Display();
}

void RegionDone(frmImage *window, float left, float top, float right, float bottom)
{
    if (isPaintModeOn(window)) {
        RunPaintSelection(left, top, right, bottom);
        return;
    }
    if (!isUsableRegion(left, top, right, bottom))
        return; // too small: the tool stays armed
    platform::runOrReport(
        [&] {
            frmImage *w = ActiveWindow() ? ActiveWindow() : window;
            if (!w)
                throw imaging::Error("there is no image window");
            ImagingControl *v = w->ImageMan1;
            v->setSelectMode(11);
            v->setSelLeft(left);
            v->setSelTop(top);
            v->setSelRight(right);
            v->setSelBottom(bottom);
            const QString tool = appState().MouseTool;
            if (tool == QLatin1String("zoom")) {
                ShowMagnifier(left, top, right, bottom);
                return;
            }
            if (tool == QLatin1String("copy"))
                v->CopySelection();
            ClearMouseTool();
        },
        QStringLiteral(" (Select Sub)"));
}

void ViewKeyDown(frmImage *window, int keyCode, int)
{
    if (!window)
        return;
    ImagingControl *v = window->ImageMan1;
    if (v->RubberBand()) {
        // While a tool or paint mode is armed only the annotation keys act.
        switch (keyCode) {
        case vk::Insert: tryStep([] { RunConfirmAnnotation(); }); break;
        case vk::Delete:
        case vk::Escape: tryStep([] { RunCancelAnnotation(); }); break;
        default: break;
        }
        return;
    }
    const int x = v->ScrollX(), y = v->ScrollY();
    switch (keyCode) {
    case vk::Left:
        if (x > 0) {
            tryStep([&] { v->setScrollX(x - kScrollStep); });
            v->Display();
        }
        break;
    case vk::Right:
        tryStep([&] { v->setScrollX(x + kScrollStep); });
        v->Display();
        break;
    case vk::Up:
        if (y > 0) {
            tryStep([&] { v->setScrollY(y - kScrollStep); });
            v->Display();
        }
        break;
    case vk::Down:
        tryStep([&] { v->setScrollY(y + kScrollStep); });
        v->Display();
        break;
    case vk::PageUp: stepByKey(-1); break;
    case vk::PageDown: stepByKey(+1); break;
    case vk::Home: toEndByKey(PageCommandKind::First); break;
    case vk::End: toEndByKey(PageCommandKind::Last); break;
    default: break;
    }
}

void ArmCopyTool()
{
    appState().MouseTool = QStringLiteral("copy");
    if (frmImage *w = ActiveWindow()) {
        w->ImageMan1->setRubberBand(true);
        w->ImageMan1->setSelectMode(2);
    }
}

void ToggleZoomBoxTool()
{
    frmImage *w = ActiveWindow();
    if (!w)
        return;
    ImagingControl *v = w->ImageMan1;
    if (w->isMagnifierVisible()) {
        ClearMouseTool();
        w->hideMagnifier();
    } else if (v->SelectMode() == 2) {
        ClearMouseTool();
    } else if (v->ImageKind() != 1) {
        appState().MouseTool = QStringLiteral("zoom");
        v->setRubberBand(true);
        v->setSelectMode(2);
    }
}
