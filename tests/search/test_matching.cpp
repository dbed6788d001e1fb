#include <gtest/gtest.h>

#include "fake_page_texts.h"
#include "search/matching.h"

using namespace search;
using fixtures::pageOfLines;

namespace {

// The hits as the words they span, "a b|c" for two hits.
std::string hitWords(const text::PageText &page, const std::vector<Hit> &hits)
{
    std::string out;
    for (const Hit &h : hits) {
        if (!out.empty())
            out += "|";
        std::string words;
        for (const text::Box &b : h.boxes)
            for (const text::Block &bl : page.blocks)
                for (const text::Line &l : bl.lines)
                    for (const text::Word &w : l.words)
                        if (w.box == b)
                            words += (words.empty() ? "" : " ") + w.text;
        out += words;
    }
    return out;
}

} // namespace

TEST(Matching, CaseAccentsWholeWordsAndPhrasesAcrossLines)
{
    const text::PageText page = pageOfLines("Invoice 17 for Müller,\n"
                                            "the INVOICES were paid\n"
                                            "\n"
                                            "in full. Café crème\n"
                                            "(invoice) ﬁnal");
    struct Case {
        const char *query;
        bool wholeWords;
        const char *expected;
    };
    const Case cases[] = {
        {"invoice", false, "Invoice|INVOICES|(invoice)"},
        {"invoice", true, "Invoice|(invoice)"},
        {"INVOICE", false, "Invoice|INVOICES|(invoice)"},
        {"muller", false, "Müller,"},
        {"müller", true, "Müller,"},
        {"MULLER,", true, "Müller,"},
        {"cafe creme", false, "Café crème"},
        {"voice", false, "Invoice|INVOICES|(invoice)"},
        {"voice", true, ""},
        {"final", false, "ﬁnal"}, // a ligature the engine may give
        // A phrase runs across line and block ends.
        {"muller the invoices", false, "Müller, the INVOICES"},
        {"paid in full", true, "paid in full."},
        {"  paid   in  ", false, "paid in"},
        // At the ends of a phrase a part of a word is enough, unless whole
        // words are asked for; inside it only whole words meet.
        {"ces were pa", false, "INVOICES were paid"},
        {"ces were pa", true, ""},
        {"invoices ere paid", false, ""},
        {"17 for", false, "17 for"},
        {"paid invoice", false, ""}, // not in this order
        {"", false, ""},
        {"   ", false, ""},
        {"absent", false, ""},
    };
    const PreparedPage prepared = preparePage(page);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("\"") + c.query + "\"" + (c.wholeWords ? " whole words" : ""));
        const std::vector<Hit> hits = findInPage(4, prepared, QString::fromUtf8(c.query), {c.wholeWords});
        EXPECT_EQ(hitWords(page, hits), c.expected);
        for (const Hit &h : hits)
            EXPECT_EQ(h.page, 4);
    }
}

TEST(Matching, RepeatedWordsGiveOneHitEachWithoutOverlap)
{
    const text::PageText page = pageOfLines("no no no\nno");
    const PreparedPage prepared = preparePage(page);
    EXPECT_EQ(findInPage(0, prepared, "no", {}).size(), 4u);
    const std::vector<Hit> pairs = findInPage(0, prepared, "no no", {});
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[1].boxes.front(), page.blocks[0].lines[0].words[2].box); // the third word starts the second
    EXPECT_EQ(pairs[1].boxes.back(), page.blocks[0].lines[1].words[0].box);
}
