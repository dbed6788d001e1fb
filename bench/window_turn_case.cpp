/*
 * Measures page turns in a real image window, alone or during text recognition, and the memory
 * that recognising a file takes. One scene of master window, image window and paint surface is
 * built on first use and shared by the cases, which keep it alive. A turn case first prepares
 * (right file, read-ahead state), then steps, refreshes and paints offscreen. The text cases wrap
 * that preparation to start or stop recognition around it. The memory measurement opens a second
 * window beside the shared one and closes it at the end.
 */
#include "window_turn_case.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "imaging/document.h"
#include "imaging/error.h"
#include "shell/app_state.h"
#include "shell/master_window.h"
#include "text/cache.h"
#include "text/recognizer.h"
#include "text/settings.h"
#include "viewer/image_window.h"
#include "viewer/image_windows.h"
#include "viewer/imaging_control.h"
#include "viewer/page_navigation.h"
#include "viewer/page_texts.h"
#include "viewer/view_settings.h"

namespace bench {

namespace {

const QSize kView(1280, 1024);

struct WindowTurn {
    // Declared first, so it is destroyed last: the directory is removed only after the windows
    // that may use it are gone.
    QTemporaryDir dir;
    std::unique_ptr<MasterWindow> master;
    ImageWindow *window = nullptr;
    QImage surface; // stands for the window's backing store
    int direction = 1;
    ~WindowTurn()
    {
        // Clears the viewer's pointer to the master before the master is deleted, so it never
        // points to a dead window.
        viewer::setImageWindowHost(nullptr);
        master.reset();
    }
};

// One window for both kinds of turn: the image windows hang off one master.
std::shared_ptr<WindowTurn> showWindow(const std::string &g4Path300)
{
    // A weak pointer, so the scene goes when the last case holding it goes, and a later call
    // builds a new one. While it lives, the path argument is ignored and the window keeps whatever
    // file it shows.
    static std::weak_ptr<WindowTurn> shared;
    if (auto existing = shared.lock())
        return existing;
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        throw imaging::Error("the window page turn needs a QApplication");
    auto state = std::make_shared<WindowTurn>();
    // The program directory of this run is the temporary one.
    qputenv("LUMENO_HOME", state->dir.path().toLocal8Bit());
    // Must come before the settings are changed, as a reset afterwards could undo them.
    shell::resetAppState();
    auto &s = shell::appState();
    s.settings.FitOption = imaging::FitMode::Window; // pages fitted into the view, as a viewer shows a scan

    state->master = std::make_unique<MasterWindow>();
    state->master->resize(kView + QSize(200, 300));
    state->master->show();
    // The host has to be set before an image is opened, as image windows are placed on it.
    viewer::setImageWindowHost(state->master.get());
    const QString file = QString::fromStdString(g4Path300);
    viewer::OpenImageInWindow(file, file, 0);
    state->window = viewer::activeWindow();
    // A turn needs a second page: with only one, the direction would flip and the target would be
    // page -1.
    if (!state->window || state->window->view()->PageCount() < 2)
        throw imaging::Error("cannot show the pages of " + g4Path300 + " in an image window");
    ImagingControl *view = state->window->view();
    // Grows the subwindow by what the viewport lacks: a viewport of 1200x900 adds 80x124, whatever
    // the borders and bars take.
    if (QMdiSubWindow *sub = state->window->subWindow())
        sub->resize(sub->size() + (kView - view->viewport()->size()));
    QCoreApplication::processEvents();
    state->surface = QImage(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    // Published only once the setup has succeeded, so a failed attempt is never handed to the next
    // caller.
    shared = state;
    return state;
}

// A line of /proc/self/status, in MB.
double statusMb(const char *field)
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // A line such as "VmRSS: 123456 kB" loses its label and unit and gives 120.56. A missing field
    // or file gives 0.
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(std::strlen(field))).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

void waitUntil(const std::function<bool()> &done, int ms, const std::string &what)
{
    QDeadlineTimer deadline(ms);
    // The condition is tested before the deadline, and events run in between, since the awaited
    // state may depend on them.
    while (!done()) {
        if (deadline.hasExpired())
            throw imaging::Error(what + " did not happen in " + std::to_string(ms / 1000) + " s");
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// Recognition as the viewer runs it: on, the program's default workers.
text::TextSettings recognitionOn()
{
    text::TextSettings s;
    s.recognition = true;
    return s;
}

// Texts of the window's file made afresh: an empty cache, new page texts.
viewer::PageTexts *recogniseAfresh(ImageWindow *window)
{
    // Order matters: the old texts go first, then the cache, so the new ones must recognise each
    // page instead of loading stored results. Deleting null is harmless when there are no texts
    // yet.
    delete viewer::PageTexts::of(window);
    QDir(QString::fromStdString(text::defaultCacheDir())).removeRecursively();
    return viewer::PageTexts::attach(window, viewer::makeEngineJobs(recognitionOn()));
}

} // namespace

Case windowTurnCase(const std::string &g4Path300, bool ready)
{
    Case c = windowTurnCase(g4Path300, g4Path300, ready);
    c.name = ready ? "window_turn_ready_300" : "window_turn_300";
    c.what = ready ? "  the same step when its page was read ahead"
                   : "Lumeno image window: StepNext/StepPrevious + status + view settings + paint of the fitted "
                     "page (1280x1024, 300 dpi)";
    return c;
}

Case windowTurnCase(const std::string &g4Path300, const std::string &g4Path, bool ready)
{
    auto state = showWindow(g4Path300);
    const QString file = QString::fromStdString(g4Path);
    Case c;
    c.name = "window_turn";
    c.what = "Lumeno image window: page turn of " + g4Path;
    // Forwards to the last page, then back to the first.
    auto target = [state] {
        ImagingControl *v = state->window->view();
        const int page = v->CurrentPage();
        // On the last of 3 pages, 2 + 1 is out of range, so the direction turns and the target is
        // page 1. Asking again before the step gives the same answer, which lets the preparation
        // and the run both call it.
        if (page + state->direction < 0 || page + state->direction >= v->PageCount())
            state->direction = -state->direction;
        return page + state->direction;
    };
    c.prepare = [state, ready, target, file] {
        ImagingControl *v = state->window->view();
        if (v->ImageFile() != file) {
            // Cases on other files share the window: this one's file comes back.
            v->setImageFile(file);
            viewer::ApplyViewSettings(v);
            v->Display();
            QCoreApplication::processEvents();
        }
        // Zero keeps the next page from being read early, so the plain case includes its decoding.
        v->setReadAheadPages(ready ? 2 : 0);
        if (!ready)
            return;
        // Waits for the very page the run will step to, so no reading is left to be timed.
        const int page = target();
        QDeadlineTimer deadline(10000);
        while (!v->pageReadAhead(page)) {
            if (deadline.hasExpired())
                throw imaging::Error("page " + std::to_string(page + 1) + " was not read ahead in 10 s");
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    };
    c.run = [state, target] {
        ImagingControl *v = state->window->view();
        // The steps act on the active window while the target comes from the shared one, so the
        // shared window must be the active one when this runs.
        if (target() > v->CurrentPage())
            viewer::StepNext(viewer::activeWindow());
        else
            viewer::StepPrevious(viewer::activeWindow());
        viewer::RefreshPageStatus(viewer::activeWindow());
        viewer::ApplyViewSettings(v);
        v->Display();
        // Paints into an image of the viewport's size, so the painting is timed without waiting
        // for a screen.
        v->viewport()->render(&state->surface);
    };
    return c;
}

Case windowTurnTextCase(const std::string &g4Path300, bool recognising)
{
    Case c = windowTurnCase(g4Path300, false);
    auto state = showWindow(g4Path300);
    c.name = recognising ? "window_turn_recognising" : "window_turn_idle";
    c.what = recognising ? "  the same step while the window's pages are recognised (every worker busy)"
                         : "  the same step with no recognition running";
    // Copied out because c.prepare is replaced below; calling it through the case would make it
    // call itself.
    const auto turnPrepare = c.prepare;
    // Recognition runs only for the repetitions of the one case.
    auto stop = [state] {
        // Deleting the texts is followed by a wait, since helpers still running would slow the
        // next measurement.
        delete viewer::PageTexts::of(state->window);
        waitUntil([] { return text::runningHelpers() == 0; }, 10000, "the end of the recognition helpers");
    };
    if (recognising)
        c.after = stop;
    c.prepare = [state, recognising, turnPrepare, stop] {
        turnPrepare();
        // The idle case also stops what an earlier case may have left running.
        if (!recognising)
            return stop();
        // Started anew before each repetition, so that the step does not meet a file already
        // finished.
        recogniseAfresh(state->window);
        const int workers = text::effectiveWorkers(recognitionOn());
        const int pages = state->window->view()->PageCount();
        // Fewer pages than workers cannot keep them all busy: 8 workers on 5 pages are waited for
        // as 5.
        waitUntil([&] { return text::runningHelpers() >= std::min(workers, pages); }, 20000,
                  "the start of the recognition helpers");
        // Past the engine's start, into the pages themselves.
        QElapsedTimer t;
        t.start();
        waitUntil([&] { return t.elapsed() >= 500; }, 5000, "a pause");
    };
    return c;
}

TextMemory measureTextMemory(const std::string &g4Path300, const std::string &path)
{
    auto state = showWindow(g4Path300);
    const QString file = QString::fromStdString(path);
    // A new window keeps the file out of the shared one; the check below confirms that this
    // happened.
    viewer::CreateImageWindow();
    viewer::OpenImageInWindow(file, file, 0);
    ImageWindow *window = viewer::activeWindow();
    if (!window || window == state->window || window->view()->ImageFile() != file)
        throw imaging::Error("cannot show " + path + " in an image window of its own");
    TextMemory m;
    m.pages = window->view()->PageCount();
    QElapsedTimer settle;
    settle.start();
    waitUntil([&] { return settle.elapsed() >= 500; }, 5000, "a pause");
    m.idleMb = statusMb("VmRSS:");
    // The peak from here on (Linux: 5 resets VmHWM to what is resident now).
    if (QFile clear("/proc/self/clear_refs"); clear.open(QIODevice::WriteOnly))
        clear.write("5");
    QElapsedTimer t;
    t.start();
    viewer::PageTexts *texts = recogniseAfresh(window);
    waitUntil(
        [&] {
            // Records the first reading at which ten pages are done, or the whole file if shorter;
            // zero marks it as not yet taken.
            if (texts->pagesDone() >= std::min(10, m.pages) && m.tenPagesMb == 0)
                m.tenPagesMb = statusMb("VmRSS:");
            return texts->finished();
        },
        30 * 60 * 1000, "the recognition of every page of " + path);
    m.seconds = double(t.elapsed()) / 1000;
    // Finished does not mean successful, so a page without text ends the measurement with its own
    // error.
    for (int p = 0; p < m.pages; ++p)
        if (!texts->text(p))
            throw imaging::Error("page " + std::to_string(p + 1) + " got no text: " + texts->error(p).toStdString());
    m.allPagesMb = statusMb("VmRSS:");
    m.peakMb = statusMb("VmHWM:");
    window->close();
    // Closing may only post the deletion; delivering it here frees the window before the caller
    // goes on.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return m;
}

} // namespace bench
