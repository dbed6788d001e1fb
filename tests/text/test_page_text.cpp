// The page-text type: its plain text, the text of an area, and the cache form.
#include <gtest/gtest.h>

#include "text/page_text.h"

namespace {

text::Word word(int x, int y, const std::string &t, float conf = 90)
{
    return text::Word{text::Box{x, y, 40, 20}, conf, t};
}

// Two blocks: two lines of two words, then one line of one word.
text::PageText sample()
{
    text::PageText p;
    p.width = 1000;
    p.height = 800;
    p.blocks.push_back(text::Block{{0, 0, 200, 60},
                                   {text::Line{{0, 0, 200, 20}, {word(0, 0, "Dear"), word(60, 0, "colleagues,")}},
                                    text::Line{{0, 30, 200, 20}, {word(0, 30, "please"), word(60, 30, "find")}}}});
    p.blocks.push_back(
        text::Block{{0, 200, 100, 20}, {text::Line{{0, 200, 100, 20}, {word(0, 200, "Regards", 55.5f)}}}});
    return p;
}

TEST(PageText, PlainTextKeepsReadingOrderLinesAndBlocks)
{
    EXPECT_EQ(sample().plainText(), "Dear colleagues,\nplease find\n\nRegards");
    EXPECT_EQ(text::PageText{}.plainText(), "");
}

TEST(PageText, TextInAnAreaTakesTheWordsWhoseCentreLiesInside)
{
    const text::PageText p = sample();
    struct Case {
        text::Box area;
        const char *expected;
    } cases[] = {
        {{0, 0, 1000, 800}, "Dear colleagues,\nplease find\n\nRegards"},
        // The right-hand words of both lines: still two lines.
        {{70, 0, 100, 60}, "colleagues,\nfind"},
        // A box that reaches only the top-left corner of "find" misses it.
        {{50, 25, 25, 10}, ""},
        // From the second line of the first block into the second block.
        {{0, 25, 1000, 200}, "please find\n\nRegards"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(p.textIn(c.area), c.expected);
    }

    // "pay" hangs below the line (its descenders), "Please" and "the" do
    // not: an area whose edge crosses the line takes its words together.
    text::PageText line;
    text::Word pay{{50, 106, 40, 20}, 90, "pay"};
    line.blocks.push_back(text::Block{
        {0, 100, 140, 26}, {text::Line{{0, 100, 140, 26}, {word(0, 100, "Please"), pay, word(100, 100, "the")}}}});
    EXPECT_EQ(line.textIn({0, 0, 1000, 114}), "Please pay the");
    EXPECT_EQ(line.textIn({0, 114, 1000, 100}), "");
    EXPECT_EQ(line.textIn({40, 0, 60, 114}), "pay");
}

TEST(PageText, CacheFormGivesBackThePageItWasMadeOf)
{
    text::PageText p = sample();
    p.origin = text::TextOrigin::FileText;
    // Characters the form itself uses, and text beyond ASCII.
    p.blocks[1].lines[0].words.push_back(word(50, 200, "a\tb\\n\nc"));
    p.blocks[1].lines[0].words.push_back(word(90, 200, "Größe–€", 87.654321f));
    const std::optional<text::PageText> back = text::parse(text::serialize(p));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, p);
    EXPECT_EQ(back->wordCount(), 7u);
}

TEST(PageText, DamagedCacheFormIsRefused)
{
    const std::string good = text::serialize(sample());
    ASSERT_TRUE(text::parse(good));
    struct Case {
        const char *what;
        std::string data;
    } cases[] = {
        {"empty", ""},
        {"cut short within a line", good.substr(0, good.size() - 3)},
        {"another version", "lumeno-page-text 2" + good.substr(good.find('\n'))},
        {"a word before any line", "lumeno-page-text 1\np\t10\t10\tocr\nb\t0\t0\t1\t1\nw\t0\t0\t1\t1\t9.0\tx\n"},
        {"a negative size", "lumeno-page-text 1\np\t10\t10\tocr\nb\t0\t0\t-1\t1\n"},
        {"a bad escape", "lumeno-page-text 1\np\t10\t10\tocr\nb\t0\t0\t1\t1\nl\t0\t0\t1\t1\nw\t0\t0\t1\t1\t9\ta\\q\n"},
        {"an unknown origin", "lumeno-page-text 1\np\t10\t10\tscan\n"},
        {"a number with junk", "lumeno-page-text 1\np\t10x\t10\tocr\n"},
        {"a box beyond any page", "lumeno-page-text 1\np\t10\t10\tocr\nb\t2147483000\t0\t1000\t1\n"},
        {"a confidence that is no number",
         "lumeno-page-text 1\np\t10\t10\tocr\nb\t0\t0\t1\t1\nl\t0\t0\t1\t1\nw\t0\t0\t1\t1\tnan\tx\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(text::parse(c.data));
    }
}

} // namespace
