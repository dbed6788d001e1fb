/*
 * Builds a benchmark case that looks for a phrase in a hundred generated pages. The pages and
 * their prepared forms are made once, when the case is built, and shared with the closure that is
 * timed. Each repetition takes the next of two queries, walks the pages in order and adds up the
 * hits; the cold variant prepares each page again inside the timed part.
 */
#include "find_case.h"

#include <memory>
#include <vector>

#include "search/matching.h"
#include "tools/text_page.h"

namespace bench {

namespace {

// Pages of words laid out in lines of ten, the running text shifted from
// page to page so that pages differ.
std::vector<text::PageText> officePages(int pages)
{
    QStringList words;
    for (const QString &p : tools::officeParagraphs())
        words += p.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    std::vector<text::PageText> out;
    for (int n = 0; n < pages; ++n) {
        text::PageText t;
        t.width = 2480;
        t.height = 3508;
        t.blocks.emplace_back();
        for (int i = 0; i < 350; ++i) {
            if (i % 10 == 0)
                t.blocks.back().lines.emplace_back();
            const int x = 300 + (i % 10) * 180, y = 300 + (i / 10) * 80;
            t.blocks.back().lines.back().words.push_back(
                {{x, y, 160, 40}, 90, words[(n * 37 + i) % words.size()].toStdString()});
        }
        out.push_back(std::move(t));
    }
    return out;
}

} // namespace

Case findCase(bool cold)
{
    // Held by shared pointers because the closure outlives this function and std::function may
    // copy it.
    auto pages = std::make_shared<std::vector<text::PageText>>(officePages(100));
    auto prepared = std::make_shared<std::vector<search::PreparedPage>>();
    for (const text::PageText &p : *pages)
        prepared->push_back(search::preparePage(p));
    auto hits = std::make_shared<std::size_t>(0);
    // Alternating queries, so that no step reuses the previous result.
    auto turn = std::make_shared<int>(0);
    Case c;
    c.name = cold ? "find100_cold" : "find100";
    c.what = cold ? "find a phrase over 100 pages of text, pages folded first"
                  : "find a phrase over 100 pages of text (a keystroke)";
    c.run = [=] {
        const QString query = (*turn)++ % 2 ? QStringLiteral("the invoice") : QStringLiteral("paymen");
        std::size_t n = 0;
        for (std::size_t i = 0; i < pages->size(); ++i) {
            const search::PreparedPage fresh = cold ? search::preparePage((*pages)[i]) : search::PreparedPage{};
            n += search::findInPage(int(i), cold ? fresh : (*prepared)[i], query, {}).size();
        }
        *hits = n;
    };
    return c;
}

} // namespace bench
