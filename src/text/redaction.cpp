/*
 * Rebuilds a page's text word by word, leaving out the words that burnt boxes cover and then the
 * lines and blocks this empties.
 */
#include "text/redaction.h"

#include <algorithm>

namespace text {

namespace {

bool burntAway(const Word &w, const std::vector<Box> &burnt)
{
    // Whole-number halves: a box at x 10 with width 5 has its centre at 12. A word partly covered
    // stays while its centre is outside.
    const int cx = w.box.x + w.box.w / 2, cy = w.box.y + w.box.h / 2;
    return std::any_of(burnt.begin(), burnt.end(), [&](const Box &b) { return b.contains(cx, cy); });
}

} // namespace

PageText redact(const PageText &page, const std::vector<Box> &burnt)
{
    if (burnt.empty())
        return page;
    PageText out;
    out.width = page.width;
    out.height = page.height;
    out.origin = page.origin;
    for (const Block &block : page.blocks) {
        Block kept{block.box, {}};
        for (const Line &line : block.lines) {
            Line left{line.box, {}};
            for (const Word &w : line.words)
                if (!burntAway(w, burnt))
                    left.words.push_back(w);
            if (!left.words.empty())
                kept.lines.push_back(std::move(left));
        }
        if (!kept.lines.empty())
            out.blocks.push_back(std::move(kept));
    }
    return out;
}

} // namespace text
