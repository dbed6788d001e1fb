/*
 * Keeps the program's single pointer to the application's services and falls back on a built-in
 * object while none is installed, so callers need no null test.
 */
#include "viewer/app_services.h"

#include <QCoreApplication>

namespace viewer {

namespace {

// A viewer without an application above it: windows stay unwired.
class Unwired final : public AppServices {
public:
    void imageWindowCreated(ImageWindow *) override {}
    void endProgram() override { QCoreApplication::exit(0); }
    bool savePaint(ImageWindow *) override { return false; }
    void paintSelection(ImageWindow *, float, float, float, float) override {}
    void confirmAnnotation(ImageWindow *) override {}
    void cancelAnnotation(ImageWindow *) override {}
    void browsePriorFile(ImageWindow *) override {}
    void browseNextFile(ImageWindow *) override {}
    void linkOpened() override {}
};

AppServices *g_installed = nullptr;

} // namespace

AppServices &appServices()
{
    static Unwired unwired;
    // Chosen anew at each call; a reference kept from before an install still names the earlier
    // object.
    return g_installed ? *g_installed : unwired;
}

void installAppServices(AppServices *services)
{
    g_installed = services;
}

} // namespace viewer
