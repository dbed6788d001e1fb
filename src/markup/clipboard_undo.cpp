/*
 * Paste puts the clipboard's picture in the view and then brings settings, screen and caption into
 * line with it; undo goes to the annotation box while that is being edited, otherwise to the
 * page's snapshot.
 */
#include "markup/clipboard_undo.h"

#include <QCoreApplication>
#include <QPlainTextEdit>

#include "markup/annotation.h"
#include "platform/steps.h"
#include "viewer/image_window.h"
#include "viewer/imaging_control.h"
#include "viewer/unsaved_paint.h"
#include "viewer/view_settings.h"

namespace markup {

using platform::tryStep;

void pasteClipboardImage(ImageWindow *w)
{
    // The clipboard's picture takes the place of the page shown.
    if (!w || !viewer::mayLeavePage(w))
        return;
    ImagingControl *v = w->view();
    bool ok = tryStep([&] { v->Paste(); });
    // The call stands before "&& ok", so it runs even after a failed paste.
    ok = tryStep([&] { viewer::ApplyViewSettings(v); }) && ok;
    ok = tryStep([&] { v->Display(); }) && ok;
    QCoreApplication::processEvents();
    if (ok)
        w->setCaption(QStringLiteral("Clipboard"));
}

void undoLastChange(ImageWindow *w)
{
    if (!w)
        return;
    if (w->focusWidget() == w->annotationBox() && w->annotationBox()->isVisible()) {
        w->annotationBox()->undo();
        return;
    }
    RestoreUndoSnapshot(w);
}

} // namespace markup
