#pragma once
// The text of a document's pages: from the disk cache where it is there,
// from the file where it carries text (PDF), else recognised by the engine
// in helper processes (lumeno-ocr), several pages side by side. A helper
// that crashes, hangs past the page time limit or runs out of its memory
// costs that page its text, never the caller; the other pages go on.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "text/cache.h"
#include "text/page_text.h"
#include "text/settings.h"

namespace text {

struct PageOutcome {
    int page = 0; // counted from 0
    std::optional<PageText> text;
    std::string error; // why there is no text, when there is none
    bool fromCache = false;
};

class TextEngine {
public:
    explicit TextEngine(TextSettings settings, std::string cacheDir = {});

    // The texts of `pages` of `path`, in the order asked for; `onPage` sees
    // each as soon as it is ready (from the calling thread, in any order).
    // Setting `*cancel` stops recognition: the pages not done yet come back
    // with the error "cancelled". Throws imaging::Error before any page when
    // the file cannot be read or the languages are not installed.
    std::vector<PageOutcome> pageTexts(const std::string &path, const std::vector<int> &pages,
                                       const std::function<void(const PageOutcome &)> &onPage = {},
                                       const std::atomic<bool> *cancel = nullptr);

private:
    TextSettings settings_;
    std::string cacheDir_;
};

// A page without text and why: "the text of page 3 of PATH cannot be read: WHY".
PageOutcome pageFailure(const std::string &path, int page, const std::string &why);

// Whether the file's pages may carry their own text (a PDF): the only text
// there is while recognition is off, beside what the cache holds.
bool mayCarryText(const std::string &path);

// Why a page has no text when its file was changed under the work.
inline constexpr char kChangedSinceOpened[] = "the file changed since it was opened";

// The pages of one file, a page a call, through one helper kept from call to
// call (a worker thread's own): the helper's start (the engine's data, the
// file opened) is paid once for the file, not once a page, and so is the
// hash of its bytes (`file`, from identifyFile; `recipe` from
// recognitionRecipe). The cache comes first; what is recognised is stored
// there. A page whose file is no longer `file` before or after its
// recognition has no text (kChangedSinceOpened) and nothing is stored.
class FileRecogniser {
public:
    FileRecogniser(std::string path, FileIdentity file, std::string recipe, TextSettings settings,
                   std::string cacheDir = {});
    // Ends the helper.
    ~FileRecogniser();
    FileRecogniser(const FileRecogniser &) = delete;
    FileRecogniser &operator=(const FileRecogniser &) = delete;

    bool serves(const std::string &path, const FileIdentity &file) const;
    // Setting `*cancel` ends the helper; the page comes back "cancelled".
    PageOutcome page(int page, const std::atomic<bool> *cancel = nullptr);

private:
    struct Kept;
    std::string path_;
    FileIdentity file_;
    std::string recipe_;
    TextSettings settings_;
    TextCache cache_;
    bool pdf_;
    std::unique_ptr<Kept> kept_;
};

// The recognition helpers this process runs now: all, or those at work on
// `path` (for diagnostics and the tests).
int runningHelpers(const std::string &path = {});

// The helper program: $LUMENO_OCR_HELPER, else lumeno-ocr in the first of
// the module directories (imaging/modules.h) that has it; empty when none does.
std::string helperProgram();

} // namespace text
