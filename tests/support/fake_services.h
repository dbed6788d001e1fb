#pragma once
#include <array>
#include <functional>
#include <vector>

#include "viewer/app_services.h"

namespace fixtures {

// Stands in for the application above the viewer while it lives: counts
// what was asked of it. savePaint runs onSavePaint (none: nothing saved).
struct FakeServices : viewer::AppServices {
    int created = 0, ends = 0, confirms = 0, cancels = 0, priors = 0, nexts = 0, opened = 0;
    std::vector<std::array<float, 4>> painted;
    std::function<bool(ImageWindow *)> onSavePaint;

    FakeServices() { viewer::installAppServices(this); }
    ~FakeServices() override { viewer::installAppServices(nullptr); }
    FakeServices(const FakeServices &) = delete;
    FakeServices &operator=(const FakeServices &) = delete;

    void imageWindowCreated(ImageWindow *) override { ++created; }
    void endProgram() override { ++ends; }
    bool savePaint(ImageWindow *w) override { return onSavePaint && onSavePaint(w); }
    void paintSelection(ImageWindow *, float l, float t, float r, float b) override { painted.push_back({l, t, r, b}); }
    void confirmAnnotation(ImageWindow *) override { ++confirms; }
    void cancelAnnotation(ImageWindow *) override { ++cancels; }
    void browsePriorFile(ImageWindow *) override { ++priors; }
    void browseNextFile(ImageWindow *) override { ++nexts; }
    void linkOpened() override { ++opened; }
};

} // namespace fixtures
