// The start-up sequence of the master window. No step reports anything: a
// step that fails is skipped and the next one runs.
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QMenu>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <memory>

#include "platform/app_directory.h"
#include "platform/screen.h"
#include "platform/steps.h"
#include "shell/app_state.h"
#include "shell/master_window.h"
#include "shell/numbers.h"
#include "shell/settings.h"

namespace {

// A twips position on the screen: each value is converted on its own, to the
// nearest pixel. It is the outer position, frame included; kept so that
// applyMasterFrame can put the frame there once it is known.
void placeMaster(MasterWindow &master, double left, double top)
{
    const QPoint outer(platform::twipsToPixelsX(left), platform::twipsToPixelsY(top));
    master.setProperty("outerPos", outer);
    master.move(outer);
}

// The sizes the settings give are the window's outer size, frame included;
// kept so that applyMasterFrame can take the frame off once it is known.
void sizeMaster(MasterWindow &master, double width, double height)
{
    const QSize outer(platform::twipsToPixelsX(width), platform::twipsToPixelsY(height));
    master.setProperty("outerSize", outer);
    master.resize(outer);
}

void hideAction(MasterWindow &master, MasterCommand c)
{
    master.command(c)->setVisible(false);
}

} // namespace

void runStartupSequence(MasterWindow &master)
{
    using platform::tryStep;
    shell::AppState &s = shell::appState();
    const platform::ScreenMetrics screen = platform::screenMetrics();
    shell::MasterPlacement placement;

    // The master window is created maximized; the state code changes that.
    master.setWindowState(Qt::WindowMaximized);

    tryStep([&] {
        placeMaster(master, 0, 0);
        sizeMaster(master, screen.widthTwips - 720, screen.heightTwips - 360);
    });

    tryStep([&] {
        s.program.AppTitle = QStringLiteral("Carvel Lumeno v5.2 ");
        s.program.AppVersionDate = QStringLiteral(" (17-Apr-97)");
        s.view.UnsquashSetting = 0;
    });

    tryStep([&] {
        s.program.AppDirectory = shell::ProgramInfo::defaultAppDirectory();
        if (!s.program.AppDirectory.endsWith(QDir::separator()))
            s.program.AppDirectory += QDir::separator();
        s.program.IniFilePath = shell::ProgramInfo::defaultIniFilePath(s.program.AppDirectory);
        // A user's first start reads the settings the program ships.
        platform::copySettingsTemplate(platform::settingsTemplatePath(), s.program.IniFilePath);
        // The help is an HTML file here, named like the program.
        master.setProperty("helpFile", s.program.AppDirectory + platform::programName() + QStringLiteral(".html"));
    });

    tryStep([&] {
        s.windows.clearSlots();
        s.view.ZoomFactor = 1;
    });

    tryStep([&] { s.view.Magnification = shell::readMagnificationSetting(s); });
    tryStep([&] { shell::readExtensionSetting(s); });
    tryStep([&] { shell::ReadSettings(s); });

    tryStep([&] {
        if (shell::trimBlanks(s.settings.OptionsString).isEmpty())
            return;
        shell::applyOptionWords(s);
        if (shell::hasOptionWord(s, u"noopen"))
            for (int i : {4, 5, 6})
                master.disableButton(i);
        if (shell::hasOptionWord(s, u"nosetup"))
            master.command(MasterCommand::SetupMenu)->setVisible(false);
        if (shell::hasOptionWord(s, u"noprint"))
            master.disableButton(8);
    });

    tryStep([&] { shell::ResolveImageWindowSize(s, screen); });

    tryStep([&] {
        placement = shell::masterWindowPlacement(s, screen);
        placeMaster(master, placement.left, placement.top);
    });

    tryStep([&] {
        const bool noEdit = s.settings.EditTopic.isEmpty();
        const bool noQuery = s.settings.QueryTopic.isEmpty();
        if (noEdit && noQuery) {
            for (int i : {1, 2, 3})
                master.setButtonVisible(i, false);
            hideAction(master, MasterCommand::Edit);
            hideAction(master, MasterCommand::Query);
            s.link.NoDatabaseLink = true;
        } else if (noEdit) {
            master.setButtonVisible(1, false);
            hideAction(master, MasterCommand::Edit);
        } else if (noQuery) {
            master.setButtonVisible(2, false);
            hideAction(master, MasterCommand::Query);
        }
    });

    QCoreApplication::processEvents();

    tryStep([&] {
        // Without database programs the row starts with the Open button;
        // otherwise gaps set off the zoom group and the page group.
        int first = 2;
        if (s.link.NoDatabaseLink) {
            master.setButtonLeft(4, 19);
            first = 5;
        } else {
            master.setButtonLeft(1, 60);
        }
        for (int i = first; i <= 19; ++i) {
            double left = master.buttonLeft(i - 1) + master.buttonWidth(i - 1);
            if (!s.link.NoDatabaseLink && (i == 9 || i == 12))
                left += 360;
            master.setButtonLeft(i, left);
        }
    });

    tryStep([&] {
        master.setStripHeight(master.buttonHeight(4) + 60);
        master.setHelpboxLeft(master.buttonLeft(11) + 460);
    });

    tryStep([&] {
        switch (placement.stateCode) {
        case 0: master.setWindowState(Qt::WindowNoState); break;
        case 1: master.setWindowState(Qt::WindowMinimized); break;
        case 2: master.setWindowState(Qt::WindowMaximized); break;
        case 3:
            master.setWindowState(Qt::WindowNoState);
            sizeMaster(master, s.settings.ImageWindowWidth + 360.0, s.settings.ImageWindowHeight + 1320.0);
            break;
        default: break; // stays maximized
        }
    });

    master.setProperty("normalAtStart", placement.stateCode == 0 || placement.stateCode == 3);
    master.setWindowTitle(s.program.AppTitle);

    QCoreApplication::processEvents();

    // The name under which a database program reaches the command link.
    master.setProperty("linkTopic", QStringLiteral("Linkform"));
}

void applyMasterFrame(MasterWindow &master)
{
    if (!master.property("normalAtStart").toBool() || !master.isVisible())
        return;
    const QSize outer = master.property("outerSize").toSize();
    const QPoint outerPos = master.property("outerPos").toPoint();
    if (!outer.isValid())
        return;
    // Lets the window manager act, for a second or so at each step: start-up
    // must not wait long, and without a window manager no frame comes.
    auto waitFor = [&](auto done) {
        for (int i = 0; i < 100 && !done(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
        }
    };
    auto frameOf = [&] { return master.frameGeometry().size() - master.size(); };
    // The frame is known once the window is mapped, and it differs between a
    // maximized window and a normal one; it is read once it has stopped changing.
    auto settledFrame = [&] {
        QSize last = frameOf();
        int same = 0;
        waitFor([&] {
            const QSize now = frameOf();
            same = now == last ? same + 1 : 0;
            last = now;
            return same >= 5;
        });
        return last;
    };
    waitFor([&] { return master.windowHandle() && master.windowHandle()->isExposed(); });
    // A window manager maximizes a window that would not fit with its frame.
    if (master.windowState() & Qt::WindowMaximized) {
        master.setWindowState(Qt::WindowNoState);
        waitFor([&] { return master.frameGeometry().size() != master.screen()->size(); });
    }
    auto fit = [&master, outer, outerPos](QSize frame) {
        const QSize inner(std::max(1, outer.width() - frame.width()), std::max(1, outer.height() - frame.height()));
        if (master.size() == inner && master.frameGeometry().topLeft() == outerPos)
            return false;
        master.resize(inner);
        master.move(outerPos);
        return true;
    };
    fit(settledFrame());
    // The first page waits for this: a frame that changes after the resize
    // (or, on a loaded machine, comes later still) is taken off from the
    // event loop instead, unless the window was moved or resized meanwhile.
    struct Placed {
        QRect geometry;
        QSize frame;
    };
    auto placed = std::make_shared<Placed>(Placed{master.geometry(), frameOf()});
    for (int ms : {30, 100, 300, 1000})
        QTimer::singleShot(ms, &master, [&master, fit, placed] {
            const QSize frame = master.frameGeometry().size() - master.size();
            if (master.geometry() != placed->geometry || frame == placed->frame
                || master.windowState() != Qt::WindowNoState)
                return;
            fit(frame);
            *placed = Placed{master.geometry(), frame};
        });
}
