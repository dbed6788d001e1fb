/*
 * Lays page texts over the pages of a PDF as they are written. knownTextOverlay looks the texts up
 * with recognition off, filters them and hands them to searchableOverlay, which wraps them in a
 * TextOverlay. Each page call then finds its text by ordinal, so the list must keep an entry for
 * every page written, empty or not.
 */
#include "text/searchable_pdf.h"

#include "imaging/error.h"
#include "text/pdf_text_layer.h"
#include "text/recognizer.h"

namespace text {

namespace {

class TextOverlay final : public imaging::PdfPageOverlay {
public:
    // texts_ is declared before font_ because the font is built from pointers into it; the other
    // order would read a vector not yet constructed.
    explicit TextOverlay(std::vector<std::optional<PageText>> texts) : texts_(std::move(texts)), font_(pointers(texts_))
    {}

    Page page(const Geometry &g, int firstObject) override
    {
        Page out;
        const auto at = std::size_t(g.ordinal);
        if (at >= texts_.size() || !texts_[at])
            return out;
        const PageText &text = *texts_[at];
        // Boxes are in the pixels of the page the text was read from; an
        // image of another shape (turned) is not that page.
        if (text.width > 0 && text.height > 0) {
            // Compares the two shapes by cross-multiplying: an image of 2000x4000 against text
            // from 1000x2000 gives 1.0, the same image turned to 4000x2000 gives 4.
            const double ratio = double(g.pixelWidth) * text.height / (double(g.pixelHeight) * text.width);
            if (ratio < 0.99 || ratio > 1.01)
                return out;
        }
        const PdfPageGeometry geometry{g.widthPt, g.heightPt, text.width > 0 ? 0 : g.pixelWidth,
                                       text.height > 0 ? 0 : g.pixelHeight};
        out.content = font_.pageContent(text, geometry, "FText");
        // The page's text is in the layer now; the writer keeps no page.
        texts_[at].reset();
        if (!out.content.empty())
            out.resources = "/Font << /FText " + std::to_string(firstObject) + " 0 R >>";
        return out;
    }
    int objectCount() const override { return font_.objectCount(); }
    std::vector<std::string> objects(int firstObject) override { return font_.objects(firstObject); }

private:
    // A page without text becomes a null pointer, so that positions still match the ordinals.
    static std::vector<const PageText *> pointers(const std::vector<std::optional<PageText>> &texts)
    {
        std::vector<const PageText *> out;
        out.reserve(texts.size());
        for (const auto &t : texts)
            out.push_back(t ? &*t : nullptr);
        return out;
    }
    std::vector<std::optional<PageText>> texts_;
    PdfTextFont font_;
};

} // namespace

std::shared_ptr<imaging::PdfPageOverlay> searchableOverlay(std::vector<std::optional<PageText>> texts)
{
    return std::make_shared<TextOverlay>(std::move(texts));
}

std::shared_ptr<imaging::PdfPageOverlay> knownTextOverlay(const std::string &path, const std::vector<int> &pages,
                                                          const PageTextFilter &filter)
{
    std::vector<int> wanted;
    for (int p : pages)
        if (p >= 0)
            wanted.push_back(p);
    if (wanted.empty())
        return nullptr;
    TextSettings settings;
    settings.recognition = false;
    std::vector<PageOutcome> known;
    try {
        known = TextEngine(settings).pageTexts(path, wanted);
    } catch (const imaging::Error &) {
        // A file whose text cannot be looked up is saved without it.
        return nullptr;
    }
    std::vector<std::optional<PageText>> texts;
    bool any = false;
    std::size_t next = 0;
    // Steps through `known` only for pages that were asked for: pages {3, -1, 5} look up {3, 5},
    // and known[1] lands in texts[2]. The ordinal given to the filter is that position in `pages`,
    // not the page number.
    for (int p : pages) {
        texts.emplace_back();
        if (p < 0 || next >= known.size())
            continue;
        texts.back() = std::move(known[next++].text);
        if (texts.back() && filter)
            texts.back() = filter(texts.size() - 1, std::move(*texts.back()));
        any = any || texts.back();
    }
    return any ? searchableOverlay(std::move(texts)) : nullptr;
}

} // namespace text
