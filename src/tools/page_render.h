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
    // Set by the render: null for a whole page; for a damaged one, why
    // (empty when the decoder said nothing), valid until the next call.
    const char *damage;
};

// Renders as the control shows the page and writes it as PNG, of what could
// be read when the page is damaged. Returns null, or the message of the
// failure (valid until the next call).
typedef const char *(*LumenoPageRenderFn)(LumenoPageRender *request);
}
