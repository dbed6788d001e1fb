/*
 * Connects saving and page arrangement to an image window's menu; Save As and Arrange Pages act on
 * the window active when chosen, Save Text on the window wired here.
 */
#include "app/wiring_output.h"
#include "app/wiring_util.h"

#include "output/page_arrangement.h"
#include "output/save_as.h"
#include "output/save_text.h"
#include "viewer/image_window.h"
#include "viewer/image_windows.h"
#include "viewer/unsaved_paint.h"

void wireOutputCommands(ImageWindow *w)
{
    wiring::onCommand(w, ImageCommand::SaveAs, [] { output::showSaveAsDialog(viewer::activeWindow()); });
    wiring::onCommand(w, ImageCommand::SaveText, [w] { output::showSaveTextDialog(w); });
    output::followSaveTextEntry(w, w->command(ImageCommand::SaveText));
    wiring::onCommand(w, ImageCommand::ArrangePages, [] { output::showArrangePages(viewer::activeWindow()); });
}
