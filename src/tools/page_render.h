#pragma once
// The render command of lumeno-page, in its own module (lumeno-page-render.so)
// so that info and convert start without Qt's GUI libraries: only a render
// loads them. Plain types only across the boundary.

extern "C" {

struct LumenoPageRender {
    const char *in; // document
    int page; // from 0
    const char *out; // PNG file
    int fitMode; // imaging::FitMode
    double zoom; // percent, for FitMode::Off
    int viewportWidth, viewportHeight;
    int scaleMethod; // imaging::ScaleMethodCode
};

// Renders as the control shows the page and writes it as PNG. Returns null,
// or the message of the failure (valid until the next call).
typedef const char *(*LumenoPageRenderFn)(const LumenoPageRender *request);
}
