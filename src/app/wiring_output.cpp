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

// Yes to the question about unsaved paint reaches Save As through
// ApplicationServices.
void WireOutputToolbar(MDIForm1 &) {}
