// The viewer: the master window, its start-up, the command link, and the
// imaging hand-off that shows the first image window.
#include <QApplication>
#include <QIcon>

#include "app/wiring.h"
#include "integration/command_link.h"
#include "integration/handoff.h"
#include "platform/link_server.h"
#include "shell/master_window.h"
#include "viewer/image_windows.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("lumeno"));
    // The desktop entry and icon of an installed viewer (Wayland and task bars match them by this name).
    app.setDesktopFileName(QStringLiteral("org.lumeno.lumeno"));
    app.setWindowIcon(QIcon::fromTheme(QStringLiteral("org.lumeno.lumeno")));

    // The command line is one command text, as the link receives it.
    QStringList args = app.arguments().mid(1);
    SetProgramCommandLine(args.join(QLatin1Char(' ')));
    SetCommandLineHandler([](const QString &text) { integration::ProcessCommandLine(text); });

    MDIForm1 master;
    SetImageWindowHost(&master);
    SetImageWindowCreatedHook([](frmImage *w) { WireImageWindow(w); });
    WireMasterWindow(master);
    // Placed and sized by the start-up before it is first shown, so the
    // window manager takes the geometry the settings give.
    RunStartupSequence(master);
    master.show();
    ApplyMasterFrame(master);
    // Without a session bus the viewer still works; only the link is missing.
    auto link = integration::ConnectCommandLink(master);
    integration::TakeImagingHandOff();
    const int rc = app.exec();
    SetImageWindowHost(nullptr);
    return rc;
}
