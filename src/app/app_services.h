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
    void paintSelection(float left, float top, float right, float bottom) override;
    void confirmAnnotation() override;
    void cancelAnnotation() override;
    void browsePriorFile() override;
    void browseNextFile() override;
    void linkOpened() override;
};
