#pragma once
// Redaction of a page's text: what paint has burnt out of the pixels (a
// black or white fill, a blank annotation box) must not survive in the text
// that is found, copied or written beside the page.
#include <vector>

#include "text/page_text.h"

namespace text {

// `page` without the words whose box centre lies inside any of `burnt`
// (page pixels, as the words' boxes; the centre as PageText::textIn takes
// it). Lines left without words and blocks left without lines are dropped;
// the rest keep their boxes and order.
PageText redact(const PageText &page, const std::vector<Box> &burnt);

} // namespace text
