#include "app/wiring_handoff.h"
#include "app/wiring_util.h"

#include <functional>

#include "help/help.h"
#include "help/support.h"
#include "integration/edit_query.h"
#include "platform/steps.h"
#include "shell/master_window.h"
#include "viewer/frm_image.h"
#include "viewer/image_windows.h"

using platform::tryStep;

namespace {

// A failure of these commands is swallowed: they report nothing themselves.
void connectEntry(QAction *a, QObject *context, std::function<void()> f)
{
    wiring::onTriggered(a, context, [f = std::move(f)] { tryStep(f); });
}

} // namespace

void WireHandoffCommands(frmImage *w)
{
    connectEntry(w->action("mnuIndexForm"), w, [] { integration::HandOffToEdit(); });
    connectEntry(w->action("mnuQuerySub"), w, [] { integration::HandOffToQuery(); });
    connectEntry(w->action("mnuAbout"), w, [w] { help::ShowHelpContents(w); });
    connectEntry(w->action("mnuTechinfo"), w, [] { help::ShowTechInfo(); });
    connectEntry(w->action("mnuSupport"), w, [] { help::ShowSupportDialog(ImageWindowHost()); });
    connectEntry(w->action("mnuDebug"), w, [] { help::ShowInterfaceDebug(); });
}

void WireHandoffToolbar(MDIForm1 &master)
{
    help::InstallHelpKey();
    QObject::connect(&master, &MDIForm1::buttonClicked, &master, [](int index) {
        switch (index) {
        case 1: tryStep([] { integration::HandOffToEdit(); }); break;
        case 2: tryStep([] { integration::HandOffToQuery(); }); break;
        default: break; // the other buttons belong to other subsystems
        }
    });
    MDIForm1 *m = &master;
    connectEntry(master.action("mnuonlineHelp"), &master, [m] { help::SendHelpKey(m); });
    connectEntry(master.action("mnuTechInfo"), &master, [] { help::ShowTechInfo(); });
    connectEntry(master.action("mnuSupport"), &master, [m] { help::ShowSupportDialog(m); });
    connectEntry(master.action("mnuDebug"), &master, [] { help::ShowInterfaceDebug(); });
}
