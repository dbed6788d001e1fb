// lumeno-ocr: recognises the pages of one file for the viewer and its tools,
// in a process of its own, so that whatever the engine does on a page cannot
// reach them. Started as
//     lumeno-ocr FILE LANGUAGES RECOGNISE PAGE_SECONDS MEMORY_MB
// it reads page numbers (from 0), one a line, on standard input, and answers
// each on standard output with "ok PAGE LEN", "none PAGE 0" or "error PAGE
// LEN", a line feed and LEN bytes: the page's text (text/page_text.h) or
// the reason there is none. It decodes the pages itself.
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "imaging/document.h"
#include "imaging/error.h"
#include "text/helper/pdf_text.h"
#include "text/page_text.h"
#include "text/preprocess.h"
#include "text/settings.h"

namespace {

// Orientation detection is trusted from this confidence on: a false turn
// spoils a page that was upright.
constexpr float kMinOrientationConfidence = 20.0f;

struct Engine {
    std::string languages;
    std::unique_ptr<tesseract::TessBaseAPI> ocr, osd;
    bool osdMissing = false;

    tesseract::TessBaseAPI &recogniser()
    {
        if (!ocr) {
            text::checkLanguages(languages);
            auto api = std::make_unique<tesseract::TessBaseAPI>();
            if (api->Init(text::languageDataDir().c_str(), languages.c_str(), tesseract::OEM_DEFAULT) != 0)
                throw imaging::Error("the recognition engine cannot load its data for " + languages);
            api->SetPageSegMode(tesseract::PSM_AUTO);
            ocr = std::move(api);
        }
        return *ocr;
    }

    // Clockwise quarter turns that make the page upright; 0 when unsure or
    // when the orientation data (tesseract-ocr-osd) is missing.
    int uprightTurns(PIX *pix, int dpi)
    {
        if (osdMissing)
            return 0;
        if (!osd) {
            auto api = std::make_unique<tesseract::TessBaseAPI>();
            if (api->Init(text::languageDataDir().c_str(), "osd", tesseract::OEM_TESSERACT_ONLY) != 0) {
                osdMissing = true;
                return 0;
            }
            api->SetPageSegMode(tesseract::PSM_OSD_ONLY);
            osd = std::move(api);
        }
        osd->SetImage(pix);
        osd->SetSourceResolution(dpi);
        int degrees = 0;
        float conf = 0, scriptConf = 0;
        const char *script = nullptr;
        const bool found = osd->DetectOrientationScript(&degrees, &conf, &script, &scriptConf);
        osd->Clear();
        if (!found || conf < kMinOrientationConfidence)
            return 0;
        // The engine reports how far the page was turned clockwise; turning
        // it on to a full circle makes it upright.
        return ((360 - degrees) / 90) % 4;
    }
};

text::Box boxAt(const tesseract::PageIterator &it, tesseract::PageIteratorLevel level)
{
    int l = 0, t = 0, r = 0, b = 0;
    if (!it.BoundingBox(level, &l, &t, &r, &b))
        return {};
    return text::Box{l, t, r - l, b - t};
}

text::PageText recognise(Engine &engine, const imaging::Image &page, int seconds)
{
    text::PreparedPage prepared =
        text::preparePage(page, [&](PIX *pix, int dpi) { return engine.uprightTurns(pix, dpi); });
    tesseract::TessBaseAPI &api = engine.recogniser();
    api.SetImage(prepared.pixels.get());
    api.SetSourceResolution(prepared.dpi);
    tesseract::ETEXT_DESC monitor;
    monitor.set_deadline_msecs(seconds * 1000);
    if (api.Recognize(&monitor) != 0) {
        api.Clear();
        throw imaging::Error(monitor.deadline_exceeded()
                                 ? "its recognition took longer than " + std::to_string(seconds) + " seconds"
                                 : std::string("the recognition engine failed on it"));
    }
    text::PageText out;
    out.width = page.width();
    out.height = page.height();
    out.origin = text::TextOrigin::Recognised;
    const text::PageGeometry &g = prepared.geometry;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it) {
        do {
            if (it->Empty(tesseract::RIL_WORD))
                continue;
            std::unique_ptr<char[]> utf8(it->GetUTF8Text(tesseract::RIL_WORD));
            std::string word = utf8 ? utf8.get() : "";
            word.erase(std::remove_if(word.begin(), word.end(),
                                      [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }),
                       word.end());
            if (word.empty())
                continue;
            if (out.blocks.empty() || it->IsAtBeginningOf(tesseract::RIL_BLOCK))
                out.blocks.push_back(text::Block{g.toPage(boxAt(*it, tesseract::RIL_BLOCK)), {}});
            text::Block &block = out.blocks.back();
            if (block.lines.empty() || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE))
                block.lines.push_back(text::Line{g.toPage(boxAt(*it, tesseract::RIL_TEXTLINE)), {}});
            text::Word w;
            w.box = g.toPage(boxAt(*it, tesseract::RIL_WORD));
            w.confidence = it->Confidence(tesseract::RIL_WORD);
            w.text = std::move(word);
            block.lines.back().words.push_back(std::move(w));
        } while (it->Next(tesseract::RIL_WORD));
    }
    api.Clear();
    return out;
}

// The caller's channel; standard output itself goes nowhere, so that what
// the libraries print cannot mix with the replies.
FILE *g_replies = stdout;

void reply(const char *kind, int page, const std::string &body)
{
    std::fprintf(g_replies, "%s %d %zu\n", kind, page, body.size());
    std::fwrite(body.data(), 1, body.size(), g_replies);
    std::fflush(g_replies);
}

#ifdef LUMENO_TEST_HOOKS
// Lets the tests see what the caller does when a helper crashes, hangs or
// takes all the memory it may.
void testFault()
{
    const char *f = std::getenv("LUMENO_OCR_TEST_FAULT");
    if (!f)
        return;
    if (std::strcmp(f, "crash") == 0)
        std::abort();
    if (std::strcmp(f, "hang") == 0)
        std::this_thread::sleep_for(std::chrono::hours(1));
    if (std::strcmp(f, "balloon") == 0) {
        for (;;) {
            char *p = static_cast<char *>(std::malloc(64 << 20));
            if (!p)
                throw std::bad_alloc();
            std::memset(p, 1, 64 << 20);
        }
    }
}
#endif

} // namespace

int main(int argc, char **argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: lumeno-ocr FILE LANGUAGES RECOGNISE PAGE_SECONDS MEMORY_MB\n");
        return 2;
    }
    if (const int fd = ::dup(STDOUT_FILENO); fd >= 0) {
        if (FILE *f = ::fdopen(fd, "w")) {
            g_replies = f;
            if (const int null = ::open("/dev/null", O_WRONLY); null >= 0)
                ::dup2(null, STDOUT_FILENO);
        }
    }
    const std::string path = argv[1];
    Engine engine;
    engine.languages = argv[2];
    const bool recognition = std::strcmp(argv[3], "1") == 0;
    const int seconds = std::max(1, std::atoi(argv[4]));
    // A page that makes the engine balloon fails here, not on the machine.
    const rlim_t bytes = rlim_t(std::max(64, std::atoi(argv[5]))) << 20;
    const rlimit lim{bytes, bytes};
    ::setrlimit(RLIMIT_AS, &lim);

    std::unique_ptr<imaging::Document> doc;
    std::string openError;
    try {
        doc = imaging::openDocument(path);
    } catch (const std::exception &e) {
        openError = e.what();
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        const int page = std::atoi(line.c_str());
        try {
#ifdef LUMENO_TEST_HOOKS
            testFault();
#endif
            if (!doc)
                throw imaging::Error(openError);
            // Text the file carries needs the page's size only, as decoded.
            imaging::Image img = doc->readPage(page);
            if (doc->format() == imaging::Format::Pdf) {
                if (std::optional<text::PageText> t = text::pdfPageText(path, page, img.width(), img.height())) {
                    reply("ok", page, text::serialize(*t));
                    continue;
                }
            }
            if (!recognition) {
                reply("none", page, "");
                continue;
            }
            reply("ok", page, text::serialize(recognise(engine, img, seconds)));
        } catch (const std::bad_alloc &) {
            reply("error", page, "the recognition helper ran out of memory");
        } catch (const std::exception &e) {
            reply("error", page, e.what());
        }
    }
    return 0;
}
