#pragma once
// Searchable PDF: the invisible text layer (pdf_text_layer.h) of each page
// as the PDF writer's page overlay, from the texts of the pages in the order
// they are added. A page without text (or without a word) gets no layer,
// and the file carries the font only when some page drew a word.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "imaging/page_writer.h"
#include "text/page_text.h"

namespace text {

// texts[i] is the text of the i-th page added; missing entries and pages
// past the end get no layer.
std::shared_ptr<imaging::PdfPageOverlay> searchableOverlay(std::vector<std::optional<PageText>> texts);

// What the known text of pages[i] becomes before it is laid over the i-th
// page written (the page as it is shown, with the words paint burnt out of
// it, say); nothing: that page gets no layer.
using PageTextFilter = std::function<std::optional<PageText>(std::size_t ordinal, PageText known)>;

// The layers of pages[i] (from 0; -1: none) of `path` from the text already
// known, in the disk cache or carried by the file, through `filter` when
// given; nothing is recognised. Null when the text of no page is known or
// the file cannot be read.
std::shared_ptr<imaging::PdfPageOverlay> knownTextOverlay(const std::string &path, const std::vector<int> &pages,
                                                          const PageTextFilter &filter);

} // namespace text
