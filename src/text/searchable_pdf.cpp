#include "text/searchable_pdf.h"

#include "text/pdf_text_layer.h"

namespace text {

namespace {

class TextOverlay final : public imaging::PdfPageOverlay {
public:
    explicit TextOverlay(std::vector<std::optional<PageText>> texts) : texts_(std::move(texts)) {}

    Page page(const Geometry &g, int firstObject) override
    {
        Page out;
        const auto at = std::size_t(g.ordinal);
        if (at >= texts_.size() || !texts_[at])
            return out;
        const PdfPageGeometry geometry{g.widthPt, g.heightPt, g.pixelWidth, g.pixelHeight};
        out.content = font_.pageContent(*texts_[at], geometry, "FText");
        // The page's text is in the layer now; the writer keeps no page.
        texts_[at].reset();
        if (!out.content.empty())
            out.resources = "/Font << /FText " + std::to_string(firstObject) + " 0 R >>";
        return out;
    }
    int objectCount() const override { return kFontObjects; }
    std::vector<std::string> objects(int firstObject) override { return font_.objects(firstObject); }

private:
    static constexpr int kFontObjects = 6; // PdfTextFont::objects
    std::vector<std::optional<PageText>> texts_;
    PdfTextFont font_;
};

} // namespace

std::shared_ptr<imaging::PdfPageOverlay> searchableOverlay(std::vector<std::optional<PageText>> texts)
{
    return std::make_shared<TextOverlay>(std::move(texts));
}

} // namespace text
