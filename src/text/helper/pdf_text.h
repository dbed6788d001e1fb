#pragma once
#include <optional>
#include <string>

#include "text/page_text.h"

namespace text {

// The text a PDF page carries (Poppler's text boxes), on a page of pixelW x
// pixelH pixels as the engine decodes it; nothing when the page has none.
// Throws imaging::Error when the file cannot be read as a PDF.
std::optional<PageText> pdfPageText(const std::string &path, int page, int pixelW, int pixelH);

} // namespace text
