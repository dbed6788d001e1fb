#pragma once
// The shared window fixture on a 1600 x 1000 screen with no command line, and
// folders of small documents in the temporary program directory.
#include <QDir>

#include "shell/settings.h"
#include "window_test.h"

struct NavFixture : fixtures::WindowTest {
    NavFixture() : WindowTest(1600, 1000) {}

    void SetUp() override
    {
        WindowTest::SetUp();
        viewer::setProgramCommandLine(QString());
    }

    // A folder below the program directory, created on first use.
    QString folder(const QString &name)
    {
        QString p = inHome(name);
        QDir().mkpath(p);
        return p;
    }
    // A TIFF of `pages` small text pages (each a little taller than the one
    // before, so pages can be told apart by their height).
    QString tiff(const QString &path, int pages = 1) { return writeTiff(path, pages, 90, 60); }
    void touch(const QString &path) { fixtures::writeFile(path, {}); }
    // The directory the Open dialog starts in.
    void setInitDir(const QString &dir)
    {
        ASSERT_TRUE(shell::writeSetting(shell::appState(), shell::keys::InitDir, dir));
    }
    ImageWindow *openWindowWith(const QString &file, short page = 0)
    {
        viewer::OpenImageInWindow(file, file, page);
        return viewer::activeWindow();
    }
};
