#include "app/wiring.h"
#include "app/wiring_handoff.h"
#include "app/wiring_markup.h"
#include "app/wiring_navigation.h"
#include "app/wiring_output.h"
#include "app/wiring_print.h"
#include "app/wiring_search.h"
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
#include "viewer/image_window.h"
#include "viewer/image_windows.h"
#include "viewer/imaging_control.h"

namespace {

void showSetupDialog()
{
    shell::showSetupDialog(shell::appState(), viewer::imageWindowHost());
}

} // namespace

void wireMasterWindow(MasterWindow &master)
{
    QObject::connect(&master, &MasterWindow::buttonClicked, &master, [](int index) {
        switch (index) {
        case 3: integration::TakeImagingHandOff(); break;
        case 7: integration::StepHandOffFile(+1); break;
        default: break; // the other buttons' commands come with their subsystems
        }
    });
    wireViewingToolbar(master);
    wireNavigationToolbar(master);
    // Markup and output have no toolbar button; the view reaches the markup
    // and Save As through ApplicationServices.
    wirePrintToolbar(master);
    wireHandoffToolbar(master);
    // mnuImaging (hand-off, then the Open dialog) is wired with navigation.
    // The master's Exit closes the master window, whose closing ends the
    // program: one exit sequence, not one per path.
    wiring::onCommand(master, MasterCommand::SystemSetup, [] { showSetupDialog(); });
    QObject::connect(&master, &MasterWindow::closing, &master, [] { viewer::exitProgram(); });
}

void wireImageWindow(ImageWindow *w)
{
    wiring::onCommand(w, ImageCommand::Imaging, [] { integration::TakeImagingHandOff(); });
    wiring::onCommand(w, ImageCommand::OpenNextQuery, [] { integration::StepHandOffFile(+1); });
    wiring::onCommand(w, ImageCommand::OpenPriorQuery, [] { integration::StepHandOffFile(-1); });
    wiring::onCommand(w, ImageCommand::SystemSetup, [] { showSetupDialog(); });
    wireViewingCommands(w);
    wireNavigationCommands(w);
    wireMarkupCommands(w);
    wireOutputCommands(w);
    wirePrintCommands(w);
    wireHandoffCommands(w);
    wireSearchCommands(w);
}
