#pragma once
// Renderers that run foreign code on outside input (Ghostscript for
// PostScript, libwmf for metafiles, Poppler for PDF) draw in a child process
// with a time limit, a memory limit and the walls of sandbox.h: a crash, an
// endless drawing or a runaway allocation there becomes an Error here, and
// the program goes on; whatever the drawing writes is gone with the child.
#include <cstdint>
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

// Runs draw() in a child process and returns the page it drew. The child
// may read `input` (the file being drawn), gets a private temporary
// directory, removed afterwards, and may take at most 2 GiB of memory beyond
// what it inherits until draw() knows its page (limitChildMemoryToPage).
// Messages start with `what` ("cannot open /x/a.eps") and name `subject`
// ("the PostScript page"): an Error thrown by draw() comes back as it was; a
// drawing that does not finish in kForeignRenderSeconds gives "WHAT: SUBJECT
// took longer than 5 seconds to draw"; one that reaches its memory limit
// gives "WHAT: drawing SUBJECT needs more memory than a page may use"; a
// child that dies gives "WHAT: drawing SUBJECT failed". Nothing is drawn in
// this process, even when no child can be started. In sanitizer builds the
// child's standard error stays open, and a finding in the child aborts this
// process with its report, so the test that caused it fails.
// Page work on a thread of this program (the model's jobs, the first-page
// preload) runs inside one of these. In sanitizer builds a child renderer is
// forked only while no such work runs: the sanitizers' allocators do not
// ready their locks for a fork, so a child forked while another thread
// allocates can wait for ever on a lock that thread held. Elsewhere it does
// nothing.
class ThreadPageWork {
public:
    ThreadPageWork();
    ~ThreadPageWork();
    ThreadPageWork(const ThreadPageWork &) = delete;
    ThreadPageWork &operator=(const ThreadPageWork &) = delete;
};

Image renderInChild(const std::function<Image()> &draw, const std::string &what, const std::string &subject,
                    const std::string &input);

// Called by draw() in a child renderer once it knows the size of its page:
// lowers the child's memory limit to what drawing such a page may take (a
// floor for the renderer itself and a few copies of the page's pixels,
// within the 2 GiB above). Does nothing outside a child renderer.
void limitChildMemoryToPage(std::int64_t width, std::int64_t height);

} // namespace imaging
