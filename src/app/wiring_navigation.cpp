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
    wiring::onTriggered(w->action("mnuOpen"), w, [] {
        openAndLoad();
        // The hand-off list's next entry no longer follows from this file.
        if (MDIForm1 *host = ImageWindowHost())
            host->setButtonVisible(7, false);
    });
    wiring::onTriggered(w->action("mnuBrowseNext"), w, [] { navigation::BrowseNextFile(); });
    wiring::onTriggered(w->action("mnuBorowsePrior"), w, [] { navigation::BrowsePriorFile(); });
    wiring::onTriggered(w->action("mnuThumbnail"), w, [] { navigation::ShowThumbnails(); });
    wiring::onTriggered(w->action("mnuForward"), w, [] { navigation::RunAutoDisplay(navigation::AutoForward); });
    wiring::onTriggered(w->action("mnuBackward"), w, [] { navigation::RunAutoDisplay(navigation::AutoBackward); });
    wiring::onTriggered(w->action("mnuPause"), w, [] { navigation::PauseAutoDisplay(); });
    wiring::onTriggered(w->action("mnuInterval"), w, [] { navigation::ShowAutoviewer(); });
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

    wiring::onTriggered(master.action("mnuImaging"), &master, [] {
        tryStep([] { integration::TakeImagingHandOff(); });
        QCoreApplication::processEvents();
        if (shell::appState().settings.NoOpen == 1)
            return;
        openAndLoad();
    });
}
