#pragma once
// A shown master window that image windows open in, on a fresh program state,
// a fixed screen, scripted message boxes and a temporary program directory.
// Header-only: the support library links only the imaging code; the programs
// that include this link the viewer and shell themselves.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <memory>

#include "fixed_screen.h"
#include "fixtures.h"
#include "imaging/document.h"
#include "platform/dialogs.h"
#include "shell/app_state.h"
#include "shell/master_window.h"
#include "viewer/image_window.h"
#include "viewer/image_windows.h"
#include "viewer/imaging_control.h"

namespace fixtures {

class WindowTest : public ::testing::Test {
protected:
    explicit WindowTest(int screenWidth = 1920, int screenHeight = 1080) : screen(screenWidth, screenHeight) {}

    // First: the settings file path follows LUMENO_HOME, which resetAppState() reads.
    TempHome home;
    FixedScreen screen;
    platform::ScopedScriptedDialogs dialogs;
    std::unique_ptr<MasterWindow> master;

    void SetUp() override
    {
        shell::resetAppState();
        shell::appState().settings.ImageWindowWidth = 6960;
        shell::appState().settings.ImageWindowHeight = 6000;
        master = std::make_unique<MasterWindow>();
        master->resize(1200, 900);
        master->show();
        viewer::setImageWindowHost(master.get());
    }
    void TearDown() override
    {
        viewer::setImageWindowHost(nullptr);
        master.reset();
        // Windows closed during the test are deleted later; do it now, while
        // this test's state is still there.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        shell::resetAppState();
    }

    QString inHome(const QString &name) const { return home.path() + "/" + name; }

    // `pages` text pages in one TIFF at `path` (its folder made if missing).
    // Page i is `height + i` rows tall, so the page on screen tells which it is.
    static QString writeTiff(const QString &path, int pages, int width = 100, int height = 60, int depth = 1,
                             int xres = 300, int yres = 300)
    {
        QDir().mkpath(QFileInfo(path).path());
        for (int i = 0; i < pages; ++i)
            imaging::writePage(textPage(width, height + i, depth, xres, yres), path.toStdString(),
                               imaging::Format::Tiff, true);
        return path;
    }

    ImageWindow *w() { return viewer::activeWindow(); }
    ImagingControl *view() { return w()->view(); }
    // As the Open dialog opens a file: into a window, at its first page.
    void open(const QString &file) { viewer::OpenImageInWindow(file, file, 0); }
    // As a file handed over on the command line is loaded.
    void load(const QString &file)
    {
        shell::appState().scratch.PendingFile = file;
        viewer::LoadPendingFile(viewer::activeWindow());
    }
    int visibleImageWindows()
    {
        int n = 0;
        for (QMdiSubWindow *sub : master->mdiArea()->subWindowList())
            if (sub->isVisible())
                ++n;
        return n;
    }
};

} // namespace fixtures
