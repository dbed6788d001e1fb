#include "viewer/view_settings.h"

#include "imaging/render.h"
#include "platform/steps.h"
#include "shell/app_state.h"
#include "viewer/imaging_control.h"

namespace viewer {

using platform::tryStep;
using shell::appState;

void ApplyViewSettings(ImagingControl *v)
{
    const auto &s = appState();
    const float zoom = float(s.view.Magnification) * s.view.ZoomFactor;
    tryStep([&] { v->setZoom(double(zoom)); });
    tryStep([&] { v->setScaleMethod(s.settings.ScaleMethod); });
}

void ApplyUnsquash(ImagingControl *v, bool skipPcx)
{
    const auto &s = appState();
    if (skipPcx && v->ImageFile().right(3).toUpper() == QLatin1String("PCX"))
        return;
    if (s.view.UnsquashSetting != 0)
        return;
    const short rx = short(v->ResolutionX()), ry = short(v->ResolutionY());
    // A page that gives the shape of its pixels but no resolution is
    // corrected as one that gives both would be.
    const double unitless = rx == 0 && ry == 0 ? v->unitlessRatio() : 0.0;
    if (rx == ry && (unitless <= 0 || unitless == 1))
        return;
    const float ratio = unitless > 0 ? float(unitless) : float(rx) / float(ry);
    // Divides the neutral aspect, not the current one: a step that changed
    // no zoom or page (a refused zoom, the magnifier's zoom) must not squash
    // the page once more. A zero resolution gives a ratio the control
    // refuses; that step is skipped.
    const int aspect = int(imaging::kNeutralAspect);
    tryStep([&] { v->setAspectRatio(double(aspect) / double(ratio)); });
}

void ZoomStep(ImagingControl *v, double factor)
{
    if (v->ImageFile().isEmpty())
        return;
    const int z = v->Zoom();
    tryStep([&] { v->setZoom(double(z) * factor); });
    tryStep([&] { v->setScaleMethod(appState().settings.ScaleMethod); });
    ApplyUnsquash(v);
    v->Display();
}

} // namespace viewer
