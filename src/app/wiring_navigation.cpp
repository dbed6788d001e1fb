/*
 * Connects opening, browsing, thumbnails and automatic display to the image window's menu and the
 * master's toolbar. Both routes end in the same navigation functions, and those that need a window
 * look up the active one when the command runs. The Open entry, toolbar button 4 and the master's
 * Imaging entry share openAndLoad, which shows the dialog and then loads the choice.
 */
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
#include "viewer/image_window.h"
#include "viewer/image_windows.h"
#include "viewer/page_navigation.h"

using platform::tryStep;

namespace {

// The Open dialog, then the chosen file into the active window; Cancel
// leaves the window as it was.
void openAndLoad()
{
    // Stays false when the dialog step fails before assigning it, so a failed dialog loads
    // nothing, just as Cancel does.
    bool chosen = false;
    tryStep([&] { chosen = navigation::showOpenDialog(); });
    if (chosen)
        tryStep([] { viewer::LoadPendingFile(viewer::activeWindow()); });
}

} // namespace

void wireNavigationCommands(ImageWindow *w)
{
    wiring::onCommand(w, ImageCommand::Open, [] {
        openAndLoad();
        // The hand-off list's next entry no longer follows from this file.
        if (MasterWindow *host = viewer::imageWindowHost())
            host->setButtonVisible(7, false);
    });
    wiring::onCommand(w, ImageCommand::BrowseNext, [] { navigation::BrowseNextFile(viewer::activeWindow()); });
    wiring::onCommand(w, ImageCommand::BrowsePrior, [] { navigation::BrowsePriorFile(viewer::activeWindow()); });
    wiring::onCommand(w, ImageCommand::Thumbnails, [] { navigation::showThumbnails(viewer::activeWindow()); });
    wiring::onCommand(w, ImageCommand::AutoForward, [] { navigation::RunAutoDisplay(navigation::AutoForward); });
    wiring::onCommand(w, ImageCommand::AutoBackward, [] { navigation::RunAutoDisplay(navigation::AutoBackward); });
    wiring::onCommand(w, ImageCommand::AutoPause, [] { navigation::pauseAutoDisplay(); });
    wiring::onCommand(w, ImageCommand::AutoInterval, [] { navigation::showAutoViewer(); });
}

void wireNavigationToolbar(MasterWindow &master)
{
    // Buttons missing here, such as 3 and 7, are handled by other connections to the same signal.
    QObject::connect(&master, &MasterWindow::buttonClicked, &master, [](int index) {
        switch (index) {
        case 4: openAndLoad(); break;
        case 5: navigation::BrowsePriorFile(viewer::activeWindow()); break;
        case 6: navigation::BrowseNextFile(viewer::activeWindow()); break;
        case 14: navigation::RunAutoDisplay(navigation::AutoBackward); break;
        case 15:
            // Restoring is a step of its own: if it fails, the display is still paused, and under
            // button 16 still started.
            tryStep([] { viewer::RestoreOriginMemo(viewer::activeWindow()); });
            navigation::pauseAutoDisplay();
            break;
        case 16:
            tryStep([] { viewer::RestoreOriginMemo(viewer::activeWindow()); });
            navigation::RunAutoDisplay(navigation::AutoForward);
            break;
        case 19: navigation::showAutoViewer(); break;
        default: break; // the other buttons belong to other subsystems
        }
    });

    wiring::onCommand(master, MasterCommand::Imaging, [] {
        // The hand-off is tried first, and its failure does not keep the Open dialog from
        // following. Pending events are handled in between, before the dialog takes over. With
        // NoOpen set, the command ends after the hand-off.
        tryStep([] { integration::TakeImagingHandOff(); });
        QCoreApplication::processEvents();
        if (shell::settings().NoOpen)
            return;
        openAndLoad();
    });
}
