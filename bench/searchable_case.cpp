/*
 * Prepares files and cases that show what a text layer adds to a PDF in time and size, and what
 * reading already cached text costs. For each resolution a scan is drawn, its known words are
 * turned into page text without any recognition, and PDFs with and without that text are written
 * at once to fill in the sizes. The cases handed back write the one-page PDFs again when they run.
 * The last case depends on a 100-page file and a cache filled here beforehand from the 300 dpi
 * scan.
 */
#include "searchable_case.h"

#include <filesystem>
#include <memory>

#include "imaging/document.h"
#include "imaging/page_writer.h"
#include "text/cache.h"
#include "text/searchable_pdf.h"
#include "tools/scan_page.h"

namespace fs = std::filesystem;

namespace bench {

namespace {

// The drawn words of a scan as the engine would give them: a new line where
// a word starts left of the one before or below the line's foot (a line of
// one word may end left of where the next starts).
text::PageText pageTextOf(const tools::ScannedPage &scan)
{
    text::PageText t;
    t.width = scan.page.width();
    t.height = scan.page.height();
    t.blocks.emplace_back();
    // Larger than any position on a page, so the first word counts as lying left of its
    // predecessor and opens the first line.
    double lastX = 1e9;
    for (const tools::DrawnWord &d : scan.words) {
        const text::Box box{int(d.box.x()), int(d.box.y()), int(d.box.width()), int(d.box.height())};
        // The empty test comes before the last line is looked at. After a one-word line at x 100,
        // y 200, height 40, a word at x 150, y 250 is not further left, but 250 >= 240 still
        // starts a new line.
        if (d.box.x() < lastX || t.blocks.back().lines.empty()
            || box.y >= t.blocks.back().lines.back().box.y + t.blocks.back().lines.back().box.h)
            t.blocks.back().lines.emplace_back();
        text::Line &line = t.blocks.back().lines.back();
        line.words.push_back(text::Word{box, 90, d.text.toStdString()});
        // The box grows to the right and downwards only. Its left edge holds for the whole line,
        // since a word further left would have opened a new one; its top stays that of the first
        // word.
        const int right = std::max(line.box.x + line.box.w, box.x + box.w);
        const int bottom = std::max(line.box.y + line.box.h, box.y + box.h);
        if (line.words.size() == 1)
            line.box = box;
        line.box.w = right - line.box.x;
        line.box.h = bottom - line.box.y;
        lastX = d.box.x();
    }
    return t;
}

// Every page of `tif`, `copies` times over, each with `pageText` when given.
void writePdf(const std::string &tif, const std::string &pdf, const std::optional<text::PageText> &pageText,
              int copies = 1)
{
    // The overlay needs one entry for each page of the output, not of the source: ten copies of a
    // one-page file take ten entries, all with the same text. It has to be in the options before
    // the writer is made.
    auto doc = imaging::openDocument(tif);
    imaging::WriteOptions options;
    if (pageText)
        options.overlay = text::searchableOverlay(
            std::vector<std::optional<text::PageText>>(std::size_t(copies * doc->pageCount()), pageText));
    auto writer = imaging::beginWrite(pdf, imaging::Format::Pdf, options);
    for (int c = 0; c < copies; ++c)
        for (int k = 0; k < doc->pageCount(); ++k)
            writer->addPage(*doc, k);
    writer->commit();
}

} // namespace

std::vector<Case> searchableCases(const std::string &dirIn, const std::string &pageTool, const Runner &run,
                                  SearchableSizes &sizes)
{
    const fs::path dir(dirIn);
    std::vector<Case> cases;
    std::optional<text::PageText> text300;
    for (const int dpi : {300, 600}) {
        tools::ScanLayout layout;
        layout.xres = layout.yres = dpi;
        const tools::ScannedPage scan = tools::drawScan(layout);
        const std::string tif = (dir / ("scan-" + std::to_string(dpi) + ".tif")).string();
        imaging::writePage(scan.page, tif, imaging::Format::Tiff, false);
        // The cases capture by value, so a shared pointer lets them keep the text alive after this
        // loop without each copying it.
        const auto pageText = std::make_shared<std::optional<text::PageText>>(pageTextOf(scan));
        // Kept for the cache below, whose 100 pages are all copies of the 300 dpi scan.
        if (dpi == 300)
            text300 = **pageText;
        const std::string plain = (dir / ("plain-" + std::to_string(dpi) + ".pdf")).string();
        const std::string searchable = (dir / ("searchable-" + std::to_string(dpi) + ".pdf")).string();
        writePdf(tif, plain, std::nullopt);
        writePdf(tif, searchable, *pageText);
        // The pair holds the size with text first and without second; both files are complete by
        // now, as writePdf commits before it returns.
        sizes.bytes[dpi] = {fs::file_size(searchable), fs::file_size(plain)};
        const std::string plain10 = (dir / ("plain-10-" + std::to_string(dpi) + ".pdf")).string();
        const std::string searchable10 = (dir / ("searchable-10-" + std::to_string(dpi) + ".pdf")).string();
        writePdf(tif, plain10, std::nullopt, 10);
        writePdf(tif, searchable10, *pageText, 10);
        sizes.tenPages[dpi] = {fs::file_size(searchable10), fs::file_size(plain10)};
        const std::string d = std::to_string(dpi);
        cases.push_back({"pdf_plain_" + d,
                         "beginWrite: a " + d + " dpi G4 page (" + std::to_string(scan.words.size())
                             + " words) to PDF, its image only",
                         [=] { writePdf(tif, plain, std::nullopt); }});
        cases.push_back({"pdf_text_" + d, "beginWrite: the same page to PDF with its invisible text layer",
                         [=] { writePdf(tif, searchable, *pageText); }});
    }

    // A 100-page file whose every page's text the cache holds, as after a
    // recognition: what lumeno-page text costs then.
    const std::string home = (dir / "text-home").string();
    fs::create_directories(home);
    const std::string hundred = (dir / "scan-100.tif").string();
    {
        // The block closes the writer and the source before the new file is identified. One open
        // document supplies its page 0 a hundred times.
        auto one = imaging::openDocument((dir / "scan-300.tif").string());
        auto writer = imaging::beginWrite(hundred, imaging::Format::Tiff);
        for (int k = 0; k < 100; ++k)
            writer->addPage(*one, 0);
        writer->commit();
    }
    // The cache lies under the same home that the timed command is given, and the entries are
    // stored under the file's identity, page number and recipe. These must match what the tool
    // looks up, or the case would time a recognition instead.
    const text::TextCache cache(home + "/cache", std::uint64_t(1) << 30);
    const text::FileIdentity identity = text::identifyFile(hundred);
    const std::string recipe = text::recognitionRecipe("eng");
    for (int k = 0; k < 100; ++k)
        cache.store(identity, k, recipe, *text300);
    const std::string out = (dir / "text-100.txt").string();
    cases.push_back({"text_cached_100", "process: lumeno-page text of a 100-page file whose text is cached",
                     [=] {
                         // Going through env sets the home for the child process alone and leaves
                         // the benchmark's own environment as it was.
                         run({"env", "LUMENO_HOME=" + home, pageTool, "text", hundred, "-o", out});
                     },
                     5});
    return cases;
}

} // namespace bench
