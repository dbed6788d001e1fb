/*
 * Turns a decoded page image into blocks, lines and words with Tesseract. recognise() has the page
 * prepared, handing over uprightTurns() as the callback that judges orientation, then runs the
 * language engine and maps its boxes back through the geometry that preparation returned. The two
 * engines are loaded on first use and kept for later pages, so each run ends with Clear() to drop
 * that page's image and results.
 */
#include "text/helper/engine.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>

#include "imaging/error.h"
#include "text/preprocess.h"
#include "text/settings.h"

namespace text {

namespace {

// Orientation detection is trusted from this confidence on: a false turn
// spoils a page that was upright.
constexpr float kMinOrientationConfidence = 20.0f;

// Converts edges to a corner and size: left 10 and right 50 give x 10 and width 40. A level
// without a box gives an empty Box.
Box boxAt(const tesseract::PageIterator &it, tesseract::PageIteratorLevel level)
{
    int l = 0, t = 0, r = 0, b = 0;
    if (!it.BoundingBox(level, &l, &t, &r, &b))
        return {};
    return Box{l, t, r - l, b - t};
}

} // namespace

Engine::Engine(std::string languages) : languages_(std::move(languages)) {}

// Defined here because the header only declares TessBaseAPI, and unique_ptr needs the complete
// type to delete it.
Engine::~Engine() = default;

tesseract::TessBaseAPI &Engine::recogniser()
{
    if (!ocr_) {
        checkLanguages(languages_);
        auto api = std::make_unique<tesseract::TessBaseAPI>();
        if (api->Init(languageDataDir().c_str(), languages_.c_str(), tesseract::OEM_DEFAULT) != 0)
            throw imaging::Error("the recognition engine cannot load its data for " + languages_);
        api->SetPageSegMode(tesseract::PSM_AUTO);
        // Kept only once Init has succeeded; after a failure ocr_ stays null and the next call
        // tries again.
        ocr_ = std::move(api);
    }
    return *ocr_;
}

// A reported 90 degrees gives 270 / 90 = 3 turns; 0 gives 4, which the remainder brings back to 0.
int Engine::uprightTurns(Pix *pix, int dpi)
{
    if (osdMissing_)
        return 0;
    if (!osd_) {
        auto api = std::make_unique<tesseract::TessBaseAPI>();
        if (api->Init(languageDataDir().c_str(), "osd", tesseract::OEM_TESSERACT_ONLY) != 0) {
            // Remembered, so that later pages do not try the load again; they count as upright.
            osdMissing_ = true;
            return 0;
        }
        api->SetPageSegMode(tesseract::PSM_OSD_ONLY);
        osd_ = std::move(api);
    }
    osd_->SetImage(pix);
    osd_->SetSourceResolution(dpi);
    int degrees = 0;
    float conf = 0, scriptConf = 0;
    const char *script = nullptr;
    const bool found = osd_->DetectOrientationScript(&degrees, &conf, &script, &scriptConf);
    osd_->Clear();
    if (!found || conf < kMinOrientationConfidence)
        return 0;
    // The engine reports how far the page was turned clockwise; turning it
    // on to a full circle makes it upright.
    return ((360 - degrees) / 90) % 4;
}

PageText Engine::recognise(const imaging::Image &page, int seconds)
{
    PreparedPage prepared = preparePage(page, [&](Pix *pix, int dpi) { return uprightTurns(pix, dpi); });
    tesseract::TessBaseAPI &api = recogniser();
    api.SetImage(prepared.pixels.get());
    api.SetSourceResolution(prepared.dpi);
    tesseract::ETEXT_DESC monitor;
    // The limit covers Recognize alone; preparing the page has already happened.
    monitor.set_deadline_msecs(seconds * 1000);
    if (api.Recognize(&monitor) != 0) {
        api.Clear();
        throw imaging::Error(monitor.deadline_exceeded()
                                 ? "its recognition took longer than " + std::to_string(seconds) + " seconds"
                                 : std::string("the recognition engine failed on it"));
    }
    PageText out;
    out.width = page.width();
    out.height = page.height();
    out.origin = TextOrigin::Recognised;
    const PageGeometry &g = prepared.geometry;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it) {
        do {
            // In this do-while, continue still goes through Next(), so skipping a word cannot
            // stall the walk.
            if (it->Empty(tesseract::RIL_WORD))
                continue;
            std::unique_ptr<char[]> utf8(it->GetUTF8Text(tesseract::RIL_WORD));
            std::string word = utf8 ? utf8.get() : "";
            word.erase(std::remove_if(word.begin(), word.end(),
                                      [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }),
                       word.end());
            if (word.empty())
                continue;
            // The empty test opens a block even if the page's first word was skipped, so back() is
            // valid; a new block has no lines, which likewise starts one below.
            if (out.blocks.empty() || it->IsAtBeginningOf(tesseract::RIL_BLOCK))
                out.blocks.push_back(Block{g.toPage(boxAt(*it, tesseract::RIL_BLOCK)), {}});
            Block &block = out.blocks.back();
            if (block.lines.empty() || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE))
                block.lines.push_back(Line{g.toPage(boxAt(*it, tesseract::RIL_TEXTLINE)), {}});
            Word w;
            w.box = g.toPage(boxAt(*it, tesseract::RIL_WORD));
            w.confidence = it->Confidence(tesseract::RIL_WORD);
            w.text = std::move(word);
            block.lines.back().words.push_back(std::move(w));
        } while (it->Next(tesseract::RIL_WORD));
    }
    // The iterator reads results the engine holds, so this must come after the walk.
    api.Clear();
    return out;
}

} // namespace text
