#include "viewer/view_keys.h"

#include "platform/steps.h"
#include "shell/app_state.h"
#include "viewer/app_services.h"
#include "viewer/image_window.h"
#include "viewer/image_windows.h"
#include "viewer/imaging_control.h"
#include "viewer/page_navigation.h"

namespace viewer {

using platform::tryStep;

namespace {

constexpr int kScrollStep = 50;

// Home and End on the view: the first or last page (or query entry), as the
// toolbar's buttons go there; nothing where the view is there already, so a
// one-page file keeps any paint not yet written. Where it is is counted in
// the file as it is now: one written over since it was opened may have
// grown.
void toEndByKey(ImageWindow *w, PageCommandKind kind)
{
    const ImagingControl *v = w->view();
    const shell::QueryState &query = shell::queryState();
    const bool first = kind == PageCommandKind::First;
    if (query.QueryBrowsing) {
        if (query.QueryImageIndex == (first ? 0 : query.QueryImageLast))
            return;
    } else if (!v->fileChanged() && (v->PageCount() < 2 || v->CurrentPage() == (first ? 0 : v->PageCount() - 1))) {
        return;
    }
    pageButton(w, kind);
}

void browseNeighbour(ImageWindow *w, int direction)
{
    if (shell::settings().NoOpen)
        return;
    tryStep([&] {
        auto &app = appServices();
        direction < 0 ? app.browsePriorFile(w) : app.browseNextFile(w);
    });
}

// Page Up (-1) and Page Down (+1) on the view.
void stepByKey(ImageWindow *w, int direction)
{
    ImagingControl *v = w->view();
    if (shell::queryBrowsing()) {
        // Finished as the toolbar's page buttons are.
        direction < 0 ? StepPrevious(w) : StepNext(w);
        finishPageButton(w);
        return;
    }
    if (v->PageCount() == 1) {
        // A one-page file: the neighbouring file of the directory instead.
        // The file may have been written over since it was opened, so its
        // page count as it is now decides.
        switch (followChangedFile(w, v->CurrentPage() + direction)) {
        case FileCheck::Stay: return;
        case FileCheck::Unchanged: browseNeighbour(w, direction); return;
        case FileCheck::Reopened:
            // The file as it is now shows the step's page, when it has one.
            finishPageCommand(w);
            if (v->PageCount() == 1)
                browseNeighbour(w, direction);
            return;
        }
        return;
    }
    direction < 0 ? StepPrevious(w) : StepNext(w);
    // Finished as Next Page is: the new zoom returned the aspect to neutral,
    // and without the correction a fax page would show squashed after Page
    // Down but not after Next Page.
    finishPageCommand(w);
}

void scrollBy(ImagingControl *v, int dx, int dy)
{
    tryStep([&] {
        if (dx != 0)
            v->setScrollX(v->ScrollX() + dx);
        if (dy != 0)
            v->setScrollY(v->ScrollY() + dy);
    });
    v->Display();
}

} // namespace

bool viewKeyDown(ImageWindow *window, int keyCode)
{
    if (!window)
        return false;
    ImagingControl *v = window->view();
    switch (keyCode) {
    // Left and Up do nothing at the start; Right and Down leave the end to
    // the control.
    case vk::Left:
        if (v->ScrollX() > 0)
            scrollBy(v, -kScrollStep, 0);
        return true;
    case vk::Right: scrollBy(v, kScrollStep, 0); return true;
    case vk::Up:
        if (v->ScrollY() > 0)
            scrollBy(v, 0, -kScrollStep);
        return true;
    case vk::Down: scrollBy(v, 0, kScrollStep); return true;
    case vk::PageUp: stepByKey(window, -1); return true;
    case vk::PageDown: stepByKey(window, +1); return true;
    case vk::Home: toEndByKey(window, PageCommandKind::First); return true;
    case vk::End: toEndByKey(window, PageCommandKind::Last); return true;
    default: return false;
    }
}

} // namespace viewer
