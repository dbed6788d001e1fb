#include "app/wiring.h"
#include "app/wiring_handoff.h"
#include "app/wiring_markup.h"
#include "app/wiring_navigation.h"
#include "app/wiring_output.h"
#include "app/wiring_print.h"
#include "app/wiring_util.h"
#include "app/wiring_viewing.h"

#include <QCoreApplication>

#include "integration/handoff.h"
#include "integration/query_list.h"
#include "platform/steps.h"
#include "shell/app_state.h"
#include "shell/master_window.h"
#include "shell/settings.h"
#include "shell/setup_dialog.h"
#include "viewer/frm_image.h"
#include "viewer/image_windows.h"
#include "viewer/imaging_control.h"

namespace {

void showSetupDialog()
{
    shell::ShowSetupDialog(shell::appState(), ImageWindowHost());
}

} // namespace

void WireMasterWindow(MDIForm1 &master)
{
    QObject::connect(&master, &MDIForm1::buttonClicked, &master, [](int index) {
        switch (index) {
        case 3: integration::TakeImagingHandOff(); break;
        case 7: integration::StepHandOffFile(+1); break;
        default: break; // the other buttons' commands come with their subsystems
        }
    });
    WireViewingToolbar(master);
    WireNavigationToolbar(master);
    WireMarkupToolbar(master);
    WireOutputToolbar(master);
    WirePrintToolbar(master);
    WireHandoffToolbar(master);
    // mnuImaging (hand-off, then the Open dialog) is wired with navigation.
    // The master's Exit closes the master window, whose closing ends the
    // program: one exit sequence, not one per path.
    wiring::onCommand(master, MasterCommand::SystemSetup, [] { showSetupDialog(); });
    QObject::connect(&master, &MDIForm1::closing, &master, [] { ExitProgram(); });
}

void WireImageWindow(frmImage *w)
{
    wiring::onCommand(w, ImageCommand::Imaging, [] { integration::TakeImagingHandOff(); });
    wiring::onCommand(w, ImageCommand::OpenNextQuery, [] { integration::StepHandOffFile(+1); });
    wiring::onCommand(w, ImageCommand::OpenPriorQuery, [] { integration::StepHandOffFile(-1); });
    wiring::onCommand(w, ImageCommand::SystemSetup, [] { showSetupDialog(); });
    WireViewingCommands(w);
    WireNavigationCommands(w);
    WireMarkupCommands(w);
    WireOutputCommands(w);
    WirePrintCommands(w);
    WireHandoffCommands(w);
}
