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
// file carries it once (about 1.7 KB): the writer reserves the font's six
// object numbers at the start, refers every page's /Font resource to the
// first, and writes the objects when the last page is added, since their
// ToUnicode map holds the characters of every page.
class PdfTextFont {
public:
    // The content operators of `page`'s layer (as PdfTextLayer::content).
    std::string pageContent(const PageText &page, const PdfPageGeometry &geometry,
                            const std::string &fontResource = "FText");
    // Whether any page drew a word: without, the font need not be written.
    bool used() const { return !codes_.empty(); }
    // The six object bodies, numbered from `firstObject`; the first is the font.
    std::vector<std::string> objects(int firstObject) const;

private:
    std::map<char32_t, unsigned> codes_; // code of each character, from 1
};

} // namespace text
