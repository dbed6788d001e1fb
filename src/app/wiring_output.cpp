#include "app/wiring_output.h"
#include "app/wiring_util.h"

#include "output/page_arrangement.h"
#include "output/save_as.h"
#include "viewer/image_window.h"
#include "viewer/image_windows.h"
#include "viewer/unsaved_paint.h"

void wireOutputCommands(ImageWindow *w)
{
    wiring::onCommand(w, ImageCommand::SaveAs, [] { output::showSaveAsDialog(viewer::activeWindow()); });
    wiring::onCommand(w, ImageCommand::ArrangePages, [] { output::showArrangePages(viewer::activeWindow()); });
}
