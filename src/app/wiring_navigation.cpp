#include "app/wiring_navigation.h"
#include "app/wiring_util.h"

#include <QCoreApplication>

#include "integration/command_link.h"
#include "integration/handoff.h"
#include "markup/mouse_tools.h"
#include "navigation/auto_display.h"
#include "navigation/browsing.h"
#include "navigation/open_dialog.h"
#include "navigation/thumbnails.h"
#include "platform/steps.h"
#include "shell/app_state.h"
#include "shell/master_window.h"
#include "viewer/frm_image.h"
#include "viewer/image_windows.h"
#include "viewer/page_navigation.h"

using platform::tryStep;

namespace {

// The Open dialog, then the chosen file into the active window; Cancel
// leaves the window as it was.
void openAndLoad()
{
    bool chosen = false;
    tryStep([&] { chosen = navigation::ShowOpenDialog(); });
    if (chosen)
        tryStep([] { LoadPendingFile(); });
}

} // namespace

void WireNavigationCommands(frmImage *w)
{
    wiring::onCommand(w, ImageCommand::Open, [] {
        openAndLoad();
        // The hand-off list's next entry no longer follows from this file.
        if (MDIForm1 *host = ImageWindowHost())
            host->setButtonVisible(7, false);
    });
    wiring::onCommand(w, ImageCommand::BrowseNext, [] { navigation::BrowseNextFile(); });
    wiring::onCommand(w, ImageCommand::BrowsePrior, [] { navigation::BrowsePriorFile(); });
    wiring::onCommand(w, ImageCommand::Thumbnails, [] { navigation::ShowThumbnails(); });
    wiring::onCommand(w, ImageCommand::AutoForward, [] { navigation::RunAutoDisplay(navigation::AutoForward); });
    wiring::onCommand(w, ImageCommand::AutoBackward, [] { navigation::RunAutoDisplay(navigation::AutoBackward); });
    wiring::onCommand(w, ImageCommand::AutoPause, [] { navigation::PauseAutoDisplay(); });
    wiring::onCommand(w, ImageCommand::AutoInterval, [] { navigation::ShowAutoviewer(); });
}

void WireNavigationToolbar(MDIForm1 &master)
{
    QObject::connect(&master, &MDIForm1::buttonClicked, &master, [](int index) {
        switch (index) {
        case 4: openAndLoad(); break;
        case 5: navigation::BrowsePriorFile(); break;
        case 6: navigation::BrowseNextFile(); break;
        case 14: navigation::RunAutoDisplay(navigation::AutoBackward); break;
        case 15:
            tryStep([] { RestoreOriginMemo(); });
            navigation::PauseAutoDisplay();
            break;
        case 16:
            tryStep([] { RestoreOriginMemo(); });
            navigation::RunAutoDisplay(navigation::AutoForward);
            break;
        case 19: navigation::ShowAutoviewer(); break;
        default: break; // the other buttons belong to other subsystems
        }
    });

    wiring::onCommand(master, MasterCommand::Imaging, [] {
        tryStep([] { integration::TakeImagingHandOff(); });
        QCoreApplication::processEvents();
        if (shell::appState().NoOpen == 1)
            return;
        openAndLoad();
    });

    // After every link command and after the command line, browsing starts
    // again from the file the command showed.
    integration::SetLinkOpenedHook([] { navigation::ClearOpenDialogSelection(); });
    // The command line (integration::ProcessCommandLine, set in main) clears
    // the selection through the same hook.

    // Page Up and Page Down on a one-page file step through the directory.
    SetFileBrowseHooks([] { navigation::BrowsePriorFile(); }, [] { navigation::BrowseNextFile(); });
}
