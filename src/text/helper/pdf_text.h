#pragma once
#include <memory>
#include <optional>
#include <string>

#include "text/page_text.h"

namespace Poppler {
class Document;
}

namespace text {

// The text a PDF file's pages carry (Poppler's text boxes). The file is
// loaded once, when a page is first asked for, with `password` when it is
// encrypted (either of its two; empty: none).
class PdfText {
public:
    PdfText(std::string path, std::string password);
    ~PdfText();
    PdfText(const PdfText &) = delete;
    PdfText &operator=(const PdfText &) = delete;

    // The text of `page` (from 0) on a page of pixelW x pixelH pixels as the
    // engine decodes it; nothing when the page has none. Throws
    // imaging::Error when the file cannot be read as a PDF.
    std::optional<PageText> page(int page, int pixelW, int pixelH);

private:
    std::string path_;
    std::string password_; // wiped once the file is loaded
    std::unique_ptr<Poppler::Document> doc_;
};

} // namespace text
