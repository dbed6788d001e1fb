/*
 * Opens the same print dialog from the image window's Print entry and from toolbar button 8, for
 * the window active at that moment.
 */
#include "app/wiring_print.h"
#include "app/wiring_util.h"

#include "output/printing.h"
#include "shell/master_window.h"
#include "viewer/image_window.h"
#include "viewer/image_windows.h"

void wirePrintCommands(ImageWindow *w)
{
    wiring::onCommand(w, ImageCommand::Print, [] { output::openPrintDialog(viewer::activeWindow()); });
}

void wirePrintToolbar(MasterWindow &master)
{
    // Every other index falls through to the handlers connected elsewhere.
    QObject::connect(&master, &MasterWindow::buttonClicked, &master, [](int index) {
        switch (index) {
        case 8: output::openPrintDialog(viewer::activeWindow()); break;
        default: break; // the other buttons belong to other subsystems
        }
    });
}
