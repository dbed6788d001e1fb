#pragma once
#include "viewer/app_services.h"

// The application's side of viewer::AppServices: each request goes to the
// folder that carries it out. main() installs one; the wiring tests install
// one too and replace endProgram().
class ApplicationServices : public viewer::AppServices {
public:
    void imageWindowCreated(ImageWindow *window) override;
    void endProgram() override;
    bool savePaint(ImageWindow *window) override;
    void paintSelection(ImageWindow *window, float left, float top, float right, float bottom) override;
    void confirmAnnotation(ImageWindow *window) override;
    void cancelAnnotation(ImageWindow *window) override;
    void browsePriorFile(ImageWindow *window) override;
    void browseNextFile(ImageWindow *window) override;
    void linkOpened() override;
};
