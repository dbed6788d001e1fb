#pragma once
// The invisible text layer of a searchable PDF page: text drawn in render
// mode 3 (neither filled nor stroked) over the page's image, word by word
// in the words' boxes, in a font without glyphs whose ToUnicode map gives
// the words' text back to text extraction and search.
//
// A writer adds it to a page as follows: the `content` operators go at the
// end of the page's content stream (after the image is drawn), the page's
// resources get /Font << /NAME F 0 R >> with NAME the `fontResource` asked
// for and F the first of the objects, and the `objects` are written as the
// objects F, F+1, ... in that order ("F 0 obj BODY endobj"). A page without
// words gets no content and no objects.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "text/page_text.h"

namespace text {

struct PdfPageGeometry {
    double widthPt = 0, heightPt = 0; // the page's media box, from its lower left corner
    int pixelWidth = 0, pixelHeight = 0; // the image the word boxes are in (0: the PageText's size)
};

struct PdfTextLayer {
    std::string content; // content-stream operators, in a q ... Q of their own
    std::vector<std::string> objects; // object bodies; the first is the font
};

// A page with a font of its own. The ligatures U+FB00..U+FB06 are written
// as their letters. `firstObject` is the number the writer gives
// objects[0]; the objects refer to each other from it.
PdfTextLayer pdfTextLayer(const PageText &page, const PdfPageGeometry &geometry, int firstObject,
                          const std::string &fontResource = "FText");

// One font for the text layers of every page of a document, so that the
// file carries it once (about a kilobyte): the writer reserves the font's
// objectCount() object numbers at the start, refers every page's /Font
// resource to the first, and writes the objects when the last page is
// added, since their ToUnicode map holds the characters of every page.
class PdfTextFont {
public:
    // A font for any text (two-byte codes).
    PdfTextFont() = default;
    // A font for the text of these pages: one-byte codes when their
    // characters fit (a page left out may still be drawn, its characters
    // past what fits sharing a code).
    explicit PdfTextFont(const std::vector<const PageText *> &pages);

    // The content operators of `page`'s layer (as PdfTextLayer::content).
    std::string pageContent(const PageText &page, const PdfPageGeometry &geometry,
                            const std::string &fontResource = "FText");
    // Whether any page drew a word: without, the font need not be written.
    bool used() const { return used_; }
    int objectCount() const { return single_ ? 4 : 5; }
    // The objectCount() object bodies, numbered from `firstObject`; the first is the font.
    std::vector<std::string> objects(int firstObject) const;

private:
    unsigned codeOf(char32_t c);
    void appendCode(std::string &out, unsigned code) const;
    std::string toUnicodeCMap() const;

    bool single_ = false; // one-byte codes
    bool used_ = false;
    unsigned maxCode_ = 0; // the highest code drawn
    std::set<unsigned> rows_; // two-byte codes: the rows of 256 of the characters of the plane drawn
    std::map<char32_t, unsigned> others_; // the codes given to characters in the order met
};

} // namespace text
