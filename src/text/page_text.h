#pragma once
// The text of one page: words with their boxes and confidences, in lines and
// blocks, in reading order. Boxes are in pixels of the page as the engine
// decodes it (what the viewer shows before any zoom or turn).
#include <optional>
#include <string>
#include <vector>

namespace text {

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
    bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
    bool operator==(const Box &) const = default;
};

struct Word {
    Box box;
    float confidence = 0; // 0..100; 100 for text the file itself carries
    std::string text; // UTF-8, no white space
    bool operator==(const Word &) const = default;
};

struct Line {
    Box box;
    std::vector<Word> words;
    bool operator==(const Line &) const = default;
};

struct Block {
    Box box;
    std::vector<Line> lines;
    bool operator==(const Block &) const = default;
};

enum class TextOrigin { Recognised, FileText };

struct PageText {
    int width = 0, height = 0; // the page the boxes belong to
    TextOrigin origin = TextOrigin::Recognised;
    // Why the page could be decoded only in part (imaging::Image::damageReason,
    // or a reason of its own when the decoder gave none); empty for a
    // whole page. The text is of what could be read.
    std::string damage;
    std::vector<Block> blocks;
    bool operator==(const PageText &) const = default;

    // Words apart by a space, lines by a line feed, blocks by an empty line.
    std::string plainText() const;
    // The words whose box centre lies inside `area`, in reading order, laid
    // out as plainText does (an empty string when there are none); the
    // centre's height is that of the middle of the word's line.
    std::string textIn(const Box &area) const;
    std::size_t wordCount() const;
};

// A compact line-based form for the disk cache. parse returns nothing for
// text that is not such a form (damaged or of another version).
std::string serialize(const PageText &page);
std::optional<PageText> parse(const std::string &data);

} // namespace text
