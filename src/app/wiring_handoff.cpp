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
template <class Window, class Command>
void connectEntry(Window &&w, Command c, std::function<void()> f)
{
    wiring::onCommand(w, c, [f = std::move(f)] { tryStep(f); });
}

} // namespace

void WireHandoffCommands(frmImage *w)
{
    connectEntry(w, ImageCommand::IndexForm, [] { integration::HandOffToEdit(); });
    connectEntry(w, ImageCommand::Query, [] { integration::HandOffToQuery(); });
    connectEntry(w, ImageCommand::HelpContents, [w] { help::ShowHelpContents(w); });
    connectEntry(w, ImageCommand::TechInfo, [] { help::ShowTechInfo(); });
    connectEntry(w, ImageCommand::Support, [] { help::ShowSupportDialog(ImageWindowHost()); });
    connectEntry(w, ImageCommand::InterfaceDebug, [] { help::ShowInterfaceDebug(); });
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
    connectEntry(master, MasterCommand::HelpContents, [m] { help::SendHelpKey(m); });
    connectEntry(master, MasterCommand::TechInfo, [] { help::ShowTechInfo(); });
    connectEntry(master, MasterCommand::Support, [m] { help::ShowSupportDialog(m); });
    connectEntry(master, MasterCommand::InterfaceDebug, [] { help::ShowInterfaceDebug(); });
}
