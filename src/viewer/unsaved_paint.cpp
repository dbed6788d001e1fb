/*
 * Asks about unsaved paint before a page is left, and saves or discards it by the answer. Page
 * commands ask for one window; mayLeaveAllPages goes through the open image windows and stops at
 * the first refusal. The view's unsaved-paint flag decides whether there is anything to ask.
 */
#include "viewer/unsaved_paint.h"

#include <QMdiArea>
#include <QMdiSubWindow>

#include "platform/dialogs.h"
#include "shell/app_state.h"
#include "shell/master_window.h"
#include "viewer/app_services.h"
#include "viewer/image_window.h"
#include "viewer/image_windows.h"
#include "viewer/imaging_control.h"

namespace viewer {

namespace {

// A window marked as closed counts as having no paint, so it raises no question.
bool holdsUnsavedPaint(const ImageWindow *w)
{
    return w && !w->property("lumenoClosed").toBool() && w->view()->UnsavedPaint();
}

} // namespace

QString unsavedPaintQuestion(const ImageWindow *w)
{
    const QString where = w->caption().trimmed();
    return QStringLiteral("The page shown%1 has paint that has not been saved.\nDo you want to save it?")
        .arg(where.isEmpty() ? QString() : QStringLiteral(" in ") + where);
}

bool mayLeavePage(ImageWindow *w, LeaveQuestion question, bool *discarded, bool *notSaved)
{
    // Cleared before the early returns, so the caller never reads a stale value when no question
    // is asked.
    if (discarded)
        *discarded = false;
    if (notSaved)
        *notSaved = false;
    if (!holdsUnsavedPaint(w) || !shell::appState().settings.AskToSavePaint)
        return true;
    const bool mayStay = question == LeaveQuestion::YesNoCancel;
    const platform::Button answer =
        platform::dialogs().message(unsavedPaintQuestion(w), platform::kProgramTitle, platform::Icon::Question,
                                    mayStay ? platform::Buttons::YesNoCancel : platform::Buttons::YesNo);
    switch (answer) {
    case platform::Button::Yes: {
        const bool saved = viewer::appServices().savePaint(w);
        if (saved)
            return true;
        // After a failed save, a question with Cancel keeps the page and its paint. Without Cancel
        // the page must go: notSaved is set and the paint is discarded below, so both flags end up
        // true.
        if (mayStay)
            return false;
        if (notSaved)
            *notSaved = true;
        break;
    }
    case platform::Button::No: break;
    // Cancel, or another answer than Yes and No, keeps the page if staying is possible and
    // otherwise counts as No.
    default:
        if (mayStay)
            return false;
        break;
    }
    // Discarded: the pixels go with the page, and a second command on the
    // way out does not ask again.
    w->view()->setUnsavedPaint(false);
    if (discarded)
        *discarded = true;
    return true;
}

bool mayLeaveAllPages(LeaveQuestion question)
{
    // Gathered before the first question, so activating windows below does not disturb the walk.
    std::vector<ImageWindow *> windows;
    if (MasterWindow *host = imageWindowHost())
        for (QMdiSubWindow *sub : host->mdiArea()->subWindowList())
            if (auto *w = qobject_cast<ImageWindow *>(sub->widget()))
                windows.push_back(w);
    for (ImageWindow *w : windows) {
        if (!holdsUnsavedPaint(w))
            continue;
        // The window in question is shown, so the user sees what is meant.
        if (QMdiSubWindow *sub = w->subWindow())
            imageWindowHost()->mdiArea()->setActiveSubWindow(sub);
        shell::appState().windows.ActiveImageWindow = w;
        // Paint already saved or discarded in earlier windows stays so after a refusal. With the
        // Yes/No question there is no refusal, and the result is true.
        if (!mayLeavePage(w, question))
            return false;
    }
    return true;
}

} // namespace viewer
