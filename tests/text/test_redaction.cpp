// Redacting a page's text: the words under burnt areas go, the rest stays
// as it was, in its order.
#include <gtest/gtest.h>

#include "text/redaction.h"

namespace {

text::Word word(int x, int y, const std::string &t)
{
    return text::Word{text::Box{x, y, 40, 20}, 90, t}; // centre at x + 20, y + 10
}

// Two blocks: two lines of two words, then one line of one word.
text::PageText sample()
{
    text::PageText p;
    p.width = 1000;
    p.height = 800;
    p.origin = text::TextOrigin::FileText;
    p.blocks.push_back(text::Block{{0, 0, 200, 60},
                                   {text::Line{{0, 0, 200, 20}, {word(0, 0, "Dear"), word(60, 0, "colleagues,")}},
                                    text::Line{{0, 30, 200, 20}, {word(0, 30, "please"), word(60, 30, "find")}}}});
    p.blocks.push_back(text::Block{{0, 200, 100, 20}, {text::Line{{0, 200, 100, 20}, {word(0, 200, "Regards")}}}});
    return p;
}

} // namespace

TEST(Redaction, RemovesTheWordsWhoseCentreLiesInsideABurntBox)
{
    const struct {
        const char *name;
        std::vector<text::Box> burnt;
        const char *left;
    } cases[] = {
        {"nothing burnt", {}, "Dear colleagues,\nplease find\n\nRegards"},
        {"a box over one word", {{55, 25, 50, 30}}, "Dear colleagues,\nplease\n\nRegards"},
        {"a box over the centre only", {{79, 39, 2, 2}}, "Dear colleagues,\nplease\n\nRegards"},
        {"a box over most of a word but not its centre",
         {{60, 30, 19, 20}},
         "Dear colleagues,\nplease find\n\nRegards"},
        // The centre on the box's left or top edge is inside; on its right or
        // bottom edge (one past the box) it is not.
        {"the centre on the left edge", {{80, 40, 10, 10}}, "Dear colleagues,\nplease\n\nRegards"},
        {"the centre on the top edge", {{75, 40, 10, 10}}, "Dear colleagues,\nplease\n\nRegards"},
        {"the centre just past the right edge", {{70, 35, 10, 10}}, "Dear colleagues,\nplease find\n\nRegards"},
        {"the centre just past the bottom edge", {{75, 30, 10, 10}}, "Dear colleagues,\nplease find\n\nRegards"},
        {"a whole line goes, its block stays", {{0, 0, 200, 20}}, "please find\n\nRegards"},
        {"several boxes: a first block emptied and a lone word", {{0, 0, 30, 50}, {70, 0, 20, 50}}, "Regards"},
        {"the only word of a block", {{0, 190, 100, 40}}, "Dear colleagues,\nplease find"},
        {"a box over the whole page", {{0, 0, 1000, 800}}, ""},
        {"an empty box", {{70, 30, 0, 0}}, "Dear colleagues,\nplease find\n\nRegards"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const text::PageText out = text::redact(sample(), c.burnt);
        EXPECT_EQ(out.plainText(), c.left);
        // What is left keeps the page, its origin and the boxes it had.
        EXPECT_EQ(out.width, 1000);
        EXPECT_EQ(out.height, 800);
        EXPECT_EQ(out.origin, text::TextOrigin::FileText);
        for (const text::Block &b : out.blocks) {
            EXPECT_FALSE(b.lines.empty());
            for (const text::Line &l : b.lines)
                EXPECT_FALSE(l.words.empty());
        }
    }
    // A kept word is the word as it was, box and confidence too.
    const text::PageText out = text::redact(sample(), {{55, 25, 50, 30}});
    EXPECT_EQ(out.blocks[0].lines[1].words, std::vector<text::Word>{word(0, 30, "please")});
    EXPECT_EQ(out.blocks[0].box, sample().blocks[0].box);
}
