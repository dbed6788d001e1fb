#include "app/wiring_markup.h"
#include "app/wiring_util.h"

#include "markup/annotation.h"
#include "markup/clipboard_undo.h"
#include "markup/mouse_tools.h"
#include "shell/master_window.h"
#include "viewer/frm_image.h"
#include "viewer/image_windows.h"

void WireMarkupCommands(frmImage *w)
{
    using wiring::onCommand;
    if (!w)
        return;
    onCommand(w, ImageCommand::UndoPaint, [w] { RestoreUndoSnapshot(w); });
    onCommand(w, ImageCommand::ConfirmAnnotation, [w] { ConfirmAnnotation(w); });
    onCommand(w, ImageCommand::CancelAnnotation, [w] { CancelAnnotation(w); });
    onCommand(w, ImageCommand::Annotate, [w] { ChooseAnnotateMode(w); });
    onCommand(w, ImageCommand::BlackFill, [w] { ChooseFillMode(w, PaintEntry::BlackFill); });
    onCommand(w, ImageCommand::WhiteFill, [w] { ChooseFillMode(w, PaintEntry::WhiteFill); });
    onCommand(w, ImageCommand::Highlight, [w] { ChooseFillMode(w, PaintEntry::Highlight); });
    onCommand(w, ImageCommand::Fonts, [w] { ChooseAnnotationFont(w); });
    onCommand(w, ImageCommand::Undo, [w] { UndoLastChange(w); });
    onCommand(w, ImageCommand::Paste, [w] { PasteClipboardImage(w); });
    InstallAnnotationBoxKeys(w);
}

void WireMarkupToolbar(MDIForm1 &)
{
    SetPaintSelectionHook([](float l, float t, float r, float b) { PaintSelection(ActiveWindow(), l, t, r, b); });
    SetConfirmAnnotationHook([] { ConfirmAnnotation(ActiveWindow()); });
    SetCancelAnnotationHook([] { CancelAnnotation(ActiveWindow()); });
}
