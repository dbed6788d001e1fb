#include "app/wiring_markup.h"

#include <QAction>
#include <functional>

#include "markup/annotation.h"
#include "markup/clipboard_undo.h"
#include "markup/mouse_tools.h"
#include "shell/master_window.h"
#include "viewer/frm_image.h"
#include "viewer/image_windows.h"

namespace {

// A checkable entry ticks itself when chosen; the command decides its mark,
// so that automatic toggle is undone first.
void onMarkupEntry(frmImage *w, const char *name, std::function<void()> f)
{
    QAction *a = w->action(QLatin1String(name));
    if (!a)
        return;
    QObject::connect(a, &QAction::triggered, w, [a, f = std::move(f)] {
        if (a->isCheckable())
            a->setChecked(!a->isChecked());
        f();
    });
}

} // namespace

void WireMarkupCommands(frmImage *w)
{
    if (!w)
        return;
    onMarkupEntry(w, "mnuUndoPaint", [w] { RestoreUndoSnapshot(w); });
    onMarkupEntry(w, "mnuConfirmAnnotate", [w] { ConfirmAnnotation(w); });
    onMarkupEntry(w, "mnuCancelAnnotate", [w] { CancelAnnotation(w); });
    onMarkupEntry(w, "mnuAnnotate", [w] { ChooseAnnotateMode(w); });
    onMarkupEntry(w, "mnuBlackFill", [w] { ChooseFillMode(w, PaintEntry::BlackFill); });
    onMarkupEntry(w, "mnuWhiteFill", [w] { ChooseFillMode(w, PaintEntry::WhiteFill); });
    onMarkupEntry(w, "mnuHighlight", [w] { ChooseFillMode(w, PaintEntry::Highlight); });
    onMarkupEntry(w, "mnuFonts", [w] { ChooseAnnotationFont(w); });
    onMarkupEntry(w, "mnuUndo", [w] { UndoLastChange(w); });
    onMarkupEntry(w, "mnuPaste", [w] { PasteClipboardImage(w); });
    InstallAnnotationBoxKeys(w);
}

void WireMarkupToolbar(MDIForm1 &)
{
    SetPaintSelectionHook([](float l, float t, float r, float b) { PaintSelection(ActiveWindow(), l, t, r, b); });
    SetConfirmAnnotationHook([] { ConfirmAnnotation(ActiveWindow()); });
    SetCancelAnnotationHook([] { CancelAnnotation(ActiveWindow()); });
}
