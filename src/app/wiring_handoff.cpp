/*
 * Connects the Edit and Query hand-offs and the help commands to both kinds of window. Menu
 * entries go through connectEntry, which runs each command inside tryStep; toolbar clicks arrive
 * as a button index and wrap their commands the same way. The hand-offs ask for the active window
 * when they run, so they act on the window active at that moment, not the one that was wired.
 */
#include "app/wiring_handoff.h"
#include "app/wiring_util.h"

#include <functional>

#include "help/help.h"
#include "help/support.h"
#include "integration/edit_query.h"
#include "platform/steps.h"
#include "shell/master_window.h"
#include "viewer/image_window.h"
#include "viewer/image_windows.h"

using platform::tryStep;

namespace {

// A failure of these commands is swallowed: they report nothing themselves.
template <class Window, class Command> void connectEntry(Window &&w, Command c, std::function<void()> f)
{
    // The command is moved into the connected lambda, which outlives this call.
    wiring::onCommand(w, c, [f = std::move(f)] { tryStep(f); });
}

} // namespace

void wireHandoffCommands(ImageWindow *w)
{
    connectEntry(w, ImageCommand::IndexForm, [] { integration::HandOffToEdit(viewer::activeWindow()); });
    connectEntry(w, ImageCommand::Query, [] { integration::HandOffToQuery(viewer::activeWindow()); });
    // Help opens for the window whose menu was used, so this one captures w.
    connectEntry(w, ImageCommand::HelpContents, [w] { help::showHelpContents(w); });
    connectEntry(w, ImageCommand::TechInfo, [] { help::showTechInfo(); });
    connectEntry(w, ImageCommand::Support, [] { help::showSupportDialog(viewer::imageWindowHost()); });
    connectEntry(w, ImageCommand::InterfaceDebug, [] { help::showInterfaceDebug(); });
}

void wireHandoffToolbar(MasterWindow &master)
{
    help::installHelpKey();
    // Other wiring functions connect to this same signal, so a click reaches every handler and
    // each must ignore indices it does not own.
    QObject::connect(&master, &MasterWindow::buttonClicked, &master, [](int index) {
        switch (index) {
        case 1: tryStep([] { integration::HandOffToEdit(viewer::activeWindow()); }); break;
        case 2: tryStep([] { integration::HandOffToQuery(viewer::activeWindow()); }); break;
        default: break; // the other buttons belong to other subsystems
        }
    });
    MasterWindow *m = &master;
    connectEntry(master, MasterCommand::HelpContents, [m] { help::sendHelpKey(m); });
    connectEntry(master, MasterCommand::TechInfo, [] { help::showTechInfo(); });
    connectEntry(master, MasterCommand::Support, [m] { help::showSupportDialog(m); });
    connectEntry(master, MasterCommand::InterfaceDebug, [] { help::showInterfaceDebug(); });
}
