#include "app/wiring_navigation.h"

#include <QAction>
#include <QCoreApplication>

#include <functional>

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

void connectEntry(QAction *a, QObject *context, std::function<void()> f)
{
    if (a)
        QObject::connect(a, &QAction::triggered, context, [f = std::move(f)] { f(); });
}

// The Open dialog, then the chosen (or the still pending) file into the
// active window, however the dialog was closed.
void openAndLoad()
{
    tryStep([] { navigation::ShowOpenDialog(); });
    tryStep([] { LoadPendingFile(); });
}

} // namespace

void WireNavigationCommands(frmImage *w)
{
    connectEntry(w->action("mnuOpen"), w, [] {
        openAndLoad();
        // The hand-off list's next entry no longer follows from this file.
        if (MDIForm1 *host = ImageWindowHost())
            host->setButtonVisible(7, false);
    });
    connectEntry(w->action("mnuBrowseNext"), w, [] { navigation::BrowseNextFile(); });
    connectEntry(w->action("mnuBorowsePrior"), w, [] { navigation::BrowsePriorFile(); });
    connectEntry(w->action("mnuThumbnail"), w, [] { navigation::ShowThumbnails(); });
    connectEntry(w->action("mnuForward"), w, [] { navigation::RunAutoDisplay(navigation::AutoForward); });
    connectEntry(w->action("mnuBackward"), w, [] { navigation::RunAutoDisplay(navigation::AutoBackward); });
    connectEntry(w->action("mnuPause"), w, [] { navigation::PauseAutoDisplay(); });
    connectEntry(w->action("mnuInterval"), w, [] { navigation::ShowAutoviewer(); });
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

    connectEntry(master.action("mnuImaging"), &master, [] {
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
