#pragma once
// The recognition engine (Tesseract) as the helper runs it: one engine for
// the languages and one for orientation detection, made when first needed.
#include <memory>
#include <string>

#include "imaging/image.h"
#include "text/page_text.h"

struct Pix;

namespace tesseract {
class TessBaseAPI;
}

namespace text {

class Engine {
public:
    explicit Engine(std::string languages);
    ~Engine();
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    // The page prepared (text/preprocess.h) and recognised, its boxes on the
    // page as decoded. Throws imaging::Error, also when recognition takes
    // longer than `seconds`.
    PageText recognise(const imaging::Image &page, int seconds);
    // Clockwise quarter turns that make the page upright; 0 when unsure or
    // when the orientation data (tesseract-ocr-osd) is missing.
    int uprightTurns(Pix *bilevel, int dpi);

private:
    tesseract::TessBaseAPI &recogniser();

    std::string languages_;
    std::unique_ptr<tesseract::TessBaseAPI> ocr_, osd_;
    bool osdMissing_ = false;
};

} // namespace text
