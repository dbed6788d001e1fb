#pragma once
// The shared window fixture with the program's end (and what else the
// application is asked) counted, an empty
// clipboard, and small TIFF files in the temporary program directory.
#include <QApplication>
#include <QClipboard>

#include "fake_services.h"
#include "window_test.h"

struct WindowFixture : fixtures::WindowTest {
    fixtures::FakeServices app;
    int &ends = app.ends; // how often the program was ended

    void SetUp() override
    {
        WindowTest::SetUp();
        QGuiApplication::clipboard()->clear();
    }

    // A TIFF file of `pages` pages in the program directory.
    QString tiff(const std::string &name, int pages)
    {
        return writeTiff(inHome(QString::fromStdString(name)), pages, 80, 50);
    }
    ImageWindow *active() { return viewer::activeWindow(); }
    QString caption()
    {
        ImageWindow *w = active();
        return w ? w->caption() : QStringLiteral("<no window>");
    }
    QString shownFile()
    {
        ImageWindow *w = active();
        return w ? w->view()->ImageFile() : QString();
    }
    int shownPage()
    {
        ImageWindow *w = active();
        return w ? w->view()->CurrentPage() : -1;
    }
};
