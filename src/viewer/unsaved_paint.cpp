#include "viewer/unsaved_paint.h"

#include <QMdiArea>
#include <QMdiSubWindow>

#include "platform/dialogs.h"
#include "shell/app_state.h"
#include "shell/master_window.h"
#include "viewer/app_services.h"
#include "viewer/frm_image.h"
#include "viewer/image_windows.h"
#include "viewer/imaging_control.h"

namespace {


bool holdsUnsavedPaint(const frmImage *w)
{
    return w && !w->property("lumenoClosed").toBool() && w->ImageMan1->UnsavedPaint();
}

} // namespace


QString UnsavedPaintQuestion(const frmImage *w)
{
    const QString where = w->caption().trimmed();
    return QStringLiteral("The page shown%1 has paint that has not been saved.\nDo you want to save it?")
        .arg(where.isEmpty() ? QString() : QStringLiteral(" in ") + where);
}

bool MayLeavePage(frmImage *w, LeaveQuestion question, bool *discarded)
{
    if (discarded)
        *discarded = false;
    if (!holdsUnsavedPaint(w) || shell::appState().settings.AskToSavePaint == 0)
        return true;
    const bool mayStay = question == LeaveQuestion::YesNoCancel;
    const platform::Button answer =
        platform::dialogs().message(UnsavedPaintQuestion(w), platform::kProgramTitle, platform::Icon::Question,
                                    mayStay ? platform::Buttons::YesNoCancel : platform::Buttons::YesNo);
    switch (answer) {
    case platform::Button::Yes: {
        const bool saved = viewer::appServices().savePaint(w);
        if (saved)
            return true;
        if (mayStay)
            return false;
        break;
    }
    case platform::Button::No: break;
    default:
        if (mayStay)
            return false;
        break;
    }
    // Discarded: the pixels go with the page, and a second command on the
    // way out does not ask again.
    w->ImageMan1->setUnsavedPaint(false);
    if (discarded)
        *discarded = true;
    return true;
}

bool MayLeaveAllPages(LeaveQuestion question)
{
    std::vector<frmImage *> windows;
    if (MDIForm1 *host = ImageWindowHost())
        for (QMdiSubWindow *sub : host->mdiArea()->subWindowList())
            if (auto *w = qobject_cast<frmImage *>(sub->widget()))
                windows.push_back(w);
    for (frmImage *w : windows) {
        if (!holdsUnsavedPaint(w))
            continue;
        // The window in question is shown, so the user sees what is meant.
        if (QMdiSubWindow *sub = w->subWindow())
            ImageWindowHost()->mdiArea()->setActiveSubWindow(sub);
        shell::appState().windows.ActiveImageWindow = w;
        if (!MayLeavePage(w, question))
            return false;
    }
    return true;
}
