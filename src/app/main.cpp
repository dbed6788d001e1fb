// The viewer: the master window, its start-up, the command link, and the
// imaging hand-off that shows the first image window.
#include <QApplication>
#include <QIcon>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "app/app_services.h"
#include "app/wiring.h"
#include "app/wiring_search.h"
#include "imaging/document.h"
#include "integration/command_link.h"
#include "integration/handoff.h"
#include "output/pdf_text.h"
#include "platform/link_server.h"
#include "shell/app_state.h"
#include "shell/master_window.h"
#include "text/searchable_pdf.h"
#include "viewer/image_windows.h"

namespace {

const char kHelp[] = "usage: lumeno [COMMAND]\n"
                     "       lumeno FILE...\n"
                     "       lumeno --files FILE...\n"
                     "       lumeno --new-instance [COMMAND | FILE... | --files FILE...]\n"
                     "\n"
                     "Lumeno shows scanned document images: TIFF (also multi-page and fax), DCX,\n"
                     "PCX, GIF, JPEG, BMP, PNG, EPS and WMF files.\n"
                     "\n"
                     "COMMAND is a command text as a database sends it over the link, for example\n"
                     "  lumeno \"/scans/claim 17.tif page=3,Claim 17\"\n"
                     "Several files (as a file manager passes them) open each in its own window.\n"
                     "  --files         every further argument is a file to open in a window of\n"
                     "                  its own (what the desktop entry passes)\n"
                     "\n"
                     "One viewer serves a desktop: while one runs, a further start hands its\n"
                     "command or files to it, brings it to the front and ends.\n"
                     "  --new-instance  start a viewer of its own even when one runs; it takes\n"
                     "                  over the link when the other one ends\n"
                     "  --help          show this text\n"
                     "  --version       show the version\n";

} // namespace

int main(int argc, char **argv)
{
    // Only as the whole command line: anything else is a command text.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("lumeno %s\n", LUMENO_VERSION);
        return 0;
    }
    // Past the file size limit a write fails (and is reported) instead of
    // the signal ending the viewer with its windows.
    std::signal(SIGXFSZ, SIG_IGN);

    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("lumeno"));
    // The desktop entry and icon of an installed viewer (Wayland and task bars match them by this name).
    app.setDesktopFileName(QStringLiteral("org.lumeno.lumeno"));
    app.setWindowIcon(QIcon::fromTheme(QStringLiteral("org.lumeno.lumeno")));
    // The program's state, installed while main runs; made after the
    // application, which tells it the program's directory.
    shell::ScopedAppState state;
    // What the viewer asks of the application; wires each new image window.
    ApplicationServices services;
    viewer::installAppServices(&services);
    // A PDF saved from a file whose text is known is searchable.
    output::setPdfTextSource(text::knownTextOverlay);

    QStringList args = app.arguments().mid(1);
    const bool newInstance = !args.isEmpty() && args.front() == QLatin1String("--new-instance");
    if (newInstance)
        args.removeFirst();
    const QStringList files = integration::filesFromArguments(args);
    if (!args.isEmpty() && args.front() == QLatin1String("--files"))
        args.removeFirst();
    // The command line is one command text, as the link receives it.
    const QString commandText = args.join(QLatin1Char(' '));
    if (!newInstance && integration::handToRunningViewer(commandText, files))
        return 0;

    viewer::setProgramCommandLine(commandText);
    if (files.isEmpty())
        viewer::setCommandLineHandler([](const QString &text) { integration::processCommandLine(text); });
    else
        viewer::setCommandLineHandler([files](const QString &) { integration::openFilesFromCommandLine(files); });

    MasterWindow master;
    viewer::setImageWindowHost(&master);
    wireMasterWindow(master);
    // Placed and sized by the start-up before it is first shown, so the
    // window manager takes the geometry the settings give.
    runStartupSequence(master);
    // The page shown first is decoded (and the library of a PDF, EPS or WMF
    // file loaded) while the window manager frames the master window. Not
    // sooner: the dynamic loader takes one library at a time, and Qt loads
    // its plugins while the master window is made.
    imaging::FirstPagePreload preload(
        (files.isEmpty() ? integration::parseFileCommand(commandText).path : files.front()).toStdString());
    master.show();
    applyMasterFrame(master);
    // Without a session bus the viewer still works; only the link is missing.
    auto link = integration::connectCommandLink(master);
    wireLinkFind(*link);
    integration::TakeImagingHandOff();
    preload.drop(); // the first window has its page, or shows another file
    const int rc = app.exec();
    viewer::setImageWindowHost(nullptr);
    viewer::installAppServices(nullptr);
    return rc;
}
