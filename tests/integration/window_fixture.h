#pragma once
// A master window with its image windows on a fresh program state, scripted
// message boxes and a temporary program directory holding small TIFF files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <memory>

#include "fixtures.h"
#include "imaging/document.h"
#include "platform/dialogs.h"
#include "platform/screen.h"
#include "shell/app_state.h"
#include "shell/master_window.h"
#include "viewer/frm_image.h"
#include "viewer/image_windows.h"
#include "viewer/imaging_control.h"

struct WindowFixture : ::testing::Test {
    fixtures::TempHome home;
    platform::ScopedScriptedDialogs dialogs;
    std::unique_ptr<MDIForm1> master;
    int ends = 0; // how often the program was ended

    void SetUp() override
    {
        platform::ScreenMetrics m;
        m.widthTwips = 1920 * 15;
        m.heightTwips = 1080 * 15;
        m.depth = 24;
        platform::setScreenMetricsOverride(m);
        shell::resetAppState();
        shell::appState().ImageWindowWidth = 6960;
        shell::appState().ImageWindowHeight = 6000;
        master = std::make_unique<MDIForm1>();
        master->resize(1200, 900);
        master->show();
        SetImageWindowHost(master.get());
        SetProgramEndHook([this] { ++ends; });
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override
    {
        SetProgramEndHook(nullptr);
        SetImageWindowHost(nullptr);
        master.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        platform::setScreenMetricsOverride(std::nullopt);
        shell::resetAppState();
    }

    // A TIFF file of `pages` pages in the program directory.
    QString tiff(const std::string &name, int pages)
    {
        const std::string path = home.file(name);
        for (int i = 0; i < pages; ++i)
            imaging::writePage(fixtures::textPage(80, 50 + i, 1), path, imaging::Format::Tiff, true);
        return QString::fromStdString(path);
    }
    void writeText(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    frmImage *active() { return ActiveWindow(); }
    QString caption()
    {
        frmImage *w = active();
        return w ? w->caption() : QStringLiteral("<no window>");
    }
    QString shownFile()
    {
        frmImage *w = active();
        return w ? w->ImageMan1->ImageFile() : QString();
    }
    int shownPage()
    {
        frmImage *w = active();
        return w ? w->ImageMan1->CurrentPage() : -1;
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
