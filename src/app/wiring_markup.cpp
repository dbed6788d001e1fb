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
    using wiring::onCommandEntry;
    if (!w)
        return;
    onCommandEntry(w, "mnuUndoPaint", [w] { RestoreUndoSnapshot(w); });
    onCommandEntry(w, "mnuConfirmAnnotate", [w] { ConfirmAnnotation(w); });
    onCommandEntry(w, "mnuCancelAnnotate", [w] { CancelAnnotation(w); });
    onCommandEntry(w, "mnuAnnotate", [w] { ChooseAnnotateMode(w); });
    onCommandEntry(w, "mnuBlackFill", [w] { ChooseFillMode(w, PaintEntry::BlackFill); });
    onCommandEntry(w, "mnuWhiteFill", [w] { ChooseFillMode(w, PaintEntry::WhiteFill); });
    onCommandEntry(w, "mnuHighlight", [w] { ChooseFillMode(w, PaintEntry::Highlight); });
    onCommandEntry(w, "mnuFonts", [w] { ChooseAnnotationFont(w); });
    onCommandEntry(w, "mnuUndo", [w] { UndoLastChange(w); });
    onCommandEntry(w, "mnuPaste", [w] { PasteClipboardImage(w); });
    InstallAnnotationBoxKeys(w);
}

// The rectangle and the annotation keys of the view reach the markup
// through ApplicationServices.
void WireMarkupToolbar(MDIForm1 &) {}
