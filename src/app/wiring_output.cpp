#include "app/wiring_output.h"
#include "app/wiring_util.h"

#include "output/page_arrangement.h"
#include "output/save_as.h"
#include "shell/master_window.h"
#include "viewer/frm_image.h"
#include "viewer/unsaved_paint.h"

void WireOutputCommands(frmImage *w)
{
    wiring::onCommand(w, ImageCommand::SaveAs, [] { output::ShowSaveAsDialog(); });
    wiring::onCommand(w, ImageCommand::ArrangePages, [] { output::ShowArrangePages(); });
}

void WireOutputToolbar(MDIForm1 &)
{
    // Yes to the question about unsaved paint is Save As for that page.
    SetPaintSaveHook([](frmImage *w) { return output::SaveBeforeLeaving(w); });
}
