#pragma once
// Renderers that run foreign code on outside input (Ghostscript for
// PostScript, libwmf for metafiles, Poppler for PDF) draw in a child process
// with a time limit, a memory limit and the walls of sandbox.h: a crash, an
// endless drawing or a runaway allocation there becomes an Error here, and
// the program goes on; whatever the drawing writes is gone with the child.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "imaging/image.h"

namespace imaging {

// The kinds of work a child process does, each under its own time limit:
// drawing a page, reading a page's text, reading facts about a file (a page
// count, a page's size).
enum class ChildJobKind { Render, Text, Info };

// How long a drawing may take by default (the limit of ChildJobKind::Render).
constexpr int kForeignRenderSeconds = 5;

// The time limit of a kind: Render 5 s, Text 60 s, Info 5 s unless set.
std::chrono::milliseconds childTimeLimit(ChildJobKind kind);
// Sets a kind's limit for the whole program (a setting, a test); zero or
// less gives the kind its default again.
void setChildTimeLimit(ChildJobKind kind, std::chrono::milliseconds limit);

// What a child sends back, tagged with the kind of work that made it: a
// page for Render, text for Text, numbers for Info (any of them may carry
// the others too).
struct ChildResult {
    ChildJobKind kind = ChildJobKind::Render;
    Image image;
    std::string text;
    std::vector<std::int64_t> numbers;
};

// Called every few hundredths of a second on the thread that waits for a
// child renderer, so that a program with windows can let its events run
// meanwhile. The hook may start another drawing (nested); it must not throw.
// An empty hook (the default) waits quietly.
using RenderWaitHook = std::function<void()>;
void setRenderWaitHook(RenderWaitHook hook);

// Runs work() in a child process and returns the record it made. The child
// may read `input` (the file worked on), gets a private temporary
// directory, removed afterwards, and may take at most 2 GiB of memory beyond
// what it inherits until the work knows its page (limitChildMemoryToPage).
// Messages start with `what` ("cannot open /x/a.eps") and name `subject`
// ("the PostScript page"): an Error thrown by work() comes back as it was;
// work that does not finish within its kind's limit gives "WHAT: SUBJECT
// took longer than 5 seconds to draw" (Render; Text and Info say "to
// read", and the limit is written as it is set: "0.2 seconds"); work that
// reaches its memory limit gives "WHAT: drawing SUBJECT needs more memory
// than a page may use"; a child that dies gives "WHAT: drawing SUBJECT
// failed". Nothing is worked on in this process, even when no child can be
// started. In sanitizer builds the child's standard error stays open, and a
// finding in the child aborts this process with its report, so the test
// that caused it fails.
ChildResult runInChild(ChildJobKind kind, const std::function<ChildResult()> &work, const std::string &what,
                       const std::string &subject, const std::string &input);

// runInChild for a drawing (ChildJobKind::Render): the page draw() made.
Image renderInChild(const std::function<Image()> &draw, const std::string &what, const std::string &subject,
                    const std::string &input);

// In a child: runs fn() and returns what the libraries it calls wrote to
// standard error meanwhile (libspectre tells Ghostscript's errors there),
// at most 64 KiB of it. In sanitizer builds what was written is also passed
// on to the real standard error, also when a finding ends the child.
// Outside a child it only runs fn().
std::string childErrorOutput(const std::function<void()> &fn);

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

// Called by draw() in a child renderer once it knows the size of its page:
// lowers the child's memory limit to what drawing such a page may take (a
// floor for the renderer itself and a few copies of the page's pixels,
// within the 2 GiB above). Does nothing outside a child renderer.
void limitChildMemoryToPage(std::int64_t width, std::int64_t height);

} // namespace imaging
