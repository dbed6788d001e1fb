#pragma once
// The text of a document's pages: from the disk cache where it is there,
// from the file where it carries text (PDF), else recognised by the engine
// in helper processes (lumeno-ocr), several pages side by side. A helper
// that crashes, hangs past the page time limit or runs out of its memory
// costs that page its text, never the caller; the other pages go on.
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

// The helper program: $LUMENO_OCR_HELPER, else lumeno-ocr in the first of
// the module directories (imaging/modules.h) that has it; empty when none does.
std::string helperProgram();

} // namespace text
