#pragma once
// Renderers that run foreign code on outside input (Ghostscript for
// PostScript, libwmf for metafiles) draw in a child process with a time
// limit: a crash, an endless drawing or a runaway allocation there becomes
// an Error here, and the program goes on.
#include <functional>
#include <string>

#include "imaging/image.h"

namespace imaging {

// How long such a renderer may take to draw one page.
constexpr int kForeignRenderSeconds = 5;

// Called every few hundredths of a second on the thread that waits for a
// child renderer, so that a program with windows can let its events run
// meanwhile. The hook may start another drawing (nested); it must not throw.
// An empty hook (the default) waits quietly.
using RenderWaitHook = std::function<void()>;
void setRenderWaitHook(RenderWaitHook hook);

// Runs draw() in a child process and returns the page it drew. Messages
// start with `what` ("cannot open /x/a.eps") and name `subject` ("the
// PostScript page"): an Error thrown by draw() comes back as it was; a
// drawing that does not finish in kForeignRenderSeconds gives "WHAT: SUBJECT
// took longer than 5 seconds to draw"; a child that dies gives "WHAT: drawing
// SUBJECT failed". Nothing is drawn in this process, even when no child can
// be started.
Image renderInChild(const std::function<Image()> &draw, const std::string &what, const std::string &subject);

} // namespace imaging
