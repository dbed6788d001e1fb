#include "app/wiring.h"
#include "app/wiring_handoff.h"
#include "app/wiring_markup.h"
#include "app/wiring_navigation.h"
#include "app/wiring_output.h"
#include "app/wiring_print.h"
#include "app/wiring_viewing.h"

#include <QAction>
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

void connectAction(QAction *a, QObject *context, std::function<void()> f)
{
    if (a)
        QObject::connect(a, &QAction::triggered, context, [f = std::move(f)] { f(); });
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
    connectAction(master.action("mnuExit"), &master, [] { ExitProgram(); });
    connectAction(master.action("mnuSystemSetup"), &master, [] { showSetupDialog(); });
    QObject::connect(&master, &MDIForm1::closing, &master, [] { ExitProgram(); });
}

void WireImageWindow(frmImage *w)
{
    connectAction(w->action("mnuImaging"), w, [] { integration::TakeImagingHandOff(); });
    connectAction(w->action("mnuOpenNextQ"), w, [] { integration::StepHandOffFile(+1); });
    connectAction(w->action("mnuOpenPriorQ"), w, [] { integration::StepHandOffFile(-1); });
    connectAction(w->action("mnuSystemsetup"), w, [] { showSetupDialog(); });
    WireViewingCommands(w);
    WireNavigationCommands(w);
    WireMarkupCommands(w);
    WireOutputCommands(w);
    WirePrintCommands(w);
    WireHandoffCommands(w);
}
