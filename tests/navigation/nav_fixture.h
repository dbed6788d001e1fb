#pragma once
// A master window on a fresh program state, scripted message boxes, and a
// temporary program directory where the tests make small documents.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <memory>

#include "fixtures.h"
#include "imaging/document.h"
#include "platform/dialogs.h"
#include "platform/screen.h"
#include "shell/app_state.h"
#include "shell/master_window.h"
#include "shell/settings.h"
#include "viewer/frm_image.h"
#include "viewer/image_windows.h"
#include "viewer/imaging_control.h"

struct NavFixture : ::testing::Test {
    fixtures::TempHome home;
    platform::ScopedScriptedDialogs dialogs;
    std::unique_ptr<MDIForm1> master;

    void SetUp() override
    {
        platform::ScreenMetrics m;
        m.widthTwips = 1600 * 15;
        m.heightTwips = 1000 * 15;
        m.depth = 24;
        platform::setScreenMetricsOverride(m);
        shell::resetAppState();
        shell::appState().ImageWindowWidth = 6960;
        shell::appState().ImageWindowHeight = 6000;
        master = std::make_unique<MDIForm1>();
        master->resize(1200, 900);
        master->show();
        SetImageWindowHost(master.get());
        SetProgramCommandLine(QString());
    }
    void TearDown() override
    {
        SetImageWindowHost(nullptr);
        master.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        platform::setScreenMetricsOverride(std::nullopt);
        shell::resetAppState();
    }

    // A folder below the program directory, created on first use.
    QString folder(const QString &name)
    {
        const QString p = home.path() + "/" + name;
        QDir().mkpath(p);
        return p;
    }
    // A TIFF of `pages` small text pages (each a little taller than the one
    // before, so pages can be told apart by their height).
    QString tiff(const QString &path, int pages = 1)
    {
        for (int i = 0; i < pages; ++i)
            imaging::writePage(fixtures::textPage(90, 60 + i, 1), path.toStdString(), imaging::Format::Tiff, true);
        return path;
    }
    void touch(const QString &path)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The directory the Open dialog starts in.
    void setInitDir(const QString &dir)
    {
        ASSERT_TRUE(shell::writeSetting(shell::appState(), shell::keys::InitDir, dir));
    }
    frmImage *openWindowWith(const QString &file, short page = 0)
    {
        OpenImageInWindow(file, file, page);
        return ActiveWindow();
    }
};
