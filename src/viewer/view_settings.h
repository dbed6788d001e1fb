#pragma once
// The shared display steps: zoom and scale method from the settings, the
// aspect correction of non-square pixels, and a zoom step by a factor.
class ImagingControl;

namespace viewer {

// Zoom = Magnification x ZoomFactor (single precision), then the scale method.
void ApplyViewSettings(ImagingControl *view);
// Sets the view's AspectRatio to the neutral one divided by ResolutionX /
// ResolutionY when the correction is on and the resolutions differ, so it is
// never compounded. With skipPcx, files whose
// path ends in "PCX" (any case) are left alone. No redraw.
void ApplyUnsquash(ImagingControl *view, bool skipPcx = true);
// Zoom times factor (1.25 or 0.8) from the whole-number zoom, scale method,
// aspect correction, redraw.
void ZoomStep(ImagingControl *view, double factor);

} // namespace viewer
