#include "markup/clipboard_undo.h"

#include <QCoreApplication>
#include <QPlainTextEdit>

#include "markup/annotation.h"
#include "platform/steps.h"
#include "viewer/frm_image.h"
#include "viewer/imaging_control.h"
#include "viewer/unsaved_paint.h"
#include "viewer/view_settings.h"

using platform::tryStep;

void PasteClipboardImage(frmImage *w)
{
    // The clipboard's picture takes the place of the page shown.
    if (!w || !MayLeavePage(w))
        return;
    ImagingControl *v = w->ImageMan1;
    bool ok = tryStep([&] { v->Paste(); });
    ok = tryStep([&] { ApplyViewSettings(v); }) && ok;
    ok = tryStep([&] { v->Display(); }) && ok;
    QCoreApplication::processEvents();
    if (ok)
        w->setCaption(QStringLiteral("Clipboard"));
}

void UndoLastChange(frmImage *w)
{
    if (!w)
        return;
    if (w->focusWidget() == w->Annotate && w->Annotate->isVisible()) {
        w->Annotate->undo();
        return;
    }
    RestoreUndoSnapshot(w);
}
