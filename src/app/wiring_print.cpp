#include "app/wiring_print.h"
#include "app/wiring_util.h"

#include "output/printing.h"
#include "shell/master_window.h"
#include "viewer/frm_image.h"

void WirePrintCommands(frmImage *w)
{
    wiring::onCommand(w, ImageCommand::Print, [] { output::OpenPrintDialog(); });
}

void WirePrintToolbar(MDIForm1 &master)
{
    QObject::connect(&master, &MDIForm1::buttonClicked, &master, [](int index) {
        switch (index) {
        case 8: output::OpenPrintDialog(); break;
        default: break; // the other buttons belong to other subsystems
        }
    });
}
