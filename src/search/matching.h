#pragma once
// Finding words in the text of pages: case and accents are ignored, a
// query of several words matches them in reading order across line and
// block ends, and each hit is the boxes of the words it spans.
#include <QString>

#include <vector>

#include "text/page_text.h"

namespace search {

struct FindOptions {
    bool wholeWords = false; // each query word is a word of the page, not a part of one
};

// A page's words prepared for searching, once per page text.
struct PreparedPage {
    std::vector<QString> words; // folded, in reading order
    std::vector<text::Box> boxes;
};

struct Hit {
    int page = 0; // from 0
    std::vector<text::Box> boxes; // one per word the hit spans, in page pixels
    bool operator==(const Hit &) const = default;
};

// Lower case (case-folded), compatibility forms resolved, accents dropped.
QString foldForSearch(const QString &s);
PreparedPage preparePage(const text::PageText &page);

// The hits on one page, in reading order; none for a query of no words.
std::vector<Hit> findInPage(int page, const PreparedPage &prepared, const QString &query, const FindOptions &options);

} // namespace search
