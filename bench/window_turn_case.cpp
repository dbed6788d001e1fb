#include "window_turn_case.h"

#include <QApplication>
#include <QImage>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <memory>

#include "imaging/document.h"
#include "imaging/error.h"
#include "shell/app_state.h"
#include "shell/master_window.h"
#include "viewer/frm_image.h"
#include "viewer/image_windows.h"
#include "viewer/imaging_control.h"
#include "viewer/page_navigation.h"
#include "viewer/view_settings.h"

namespace bench {

namespace {

const QSize kView(1280, 1024);

struct WindowTurn {
    QTemporaryDir dir;
    std::unique_ptr<MDIForm1> master;
    frmImage *window = nullptr;
    QImage surface; // stands for the window's backing store
    ~WindowTurn()
    {
        SetImageWindowHost(nullptr);
        master.reset();
    }
};

} // namespace

Case windowTurnCase(const std::string &g4Path300)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        throw imaging::Error("the window page turn needs a QApplication");
    auto state = std::make_shared<WindowTurn>();
    // The program directory of this run is the temporary one.
    qputenv("LUMENO_HOME", state->dir.path().toLocal8Bit());
    shell::resetAppState();
    auto &s = shell::appState();
    s.FitOption = 1; // pages fitted into the view, as a viewer shows a scan

    // Two pages, so every run turns to the other one.
    const std::string twoPages = (state->dir.path() + "/turn.tif").toStdString();
    {
        auto doc = imaging::openDocument(g4Path300);
        const imaging::Image page = doc->readPage(0);
        imaging::writePage(page, twoPages, imaging::Format::Tiff, false);
        imaging::writePage(page, twoPages, imaging::Format::Tiff, true);
    }

    state->master = std::make_unique<MDIForm1>();
    state->master->resize(kView + QSize(200, 300));
    state->master->show();
    SetImageWindowHost(state->master.get());
    const QString file = QString::fromStdString(twoPages);
    OpenImageInWindow(file, file, 0);
    state->window = ActiveWindow();
    if (!state->window || state->window->ImageMan1->PageCount() != 2)
        throw imaging::Error("cannot show " + twoPages + " in an image window");
    ImagingControl *view = state->window->ImageMan1;
    if (QMdiSubWindow *sub = state->window->subWindow())
        sub->resize(sub->size() + (kView - view->viewport()->size()));
    QCoreApplication::processEvents();
    state->surface = QImage(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);

    Case c;
    c.name = "window_turn_300";
    c.what = "Lumeno image window: StepNext/StepPrevious + status + view settings + paint of the fitted page "
             "(1280x1024, 300 dpi)";
    c.run = [state] {
        ImagingControl *v = state->window->ImageMan1;
        if (v->CurrentPage() == 0)
            StepNext();
        else
            StepPrevious();
        RefreshPageStatus();
        ApplyViewSettings(v);
        v->Display();
        v->viewport()->render(&state->surface);
    };
    return c;
}

} // namespace bench
