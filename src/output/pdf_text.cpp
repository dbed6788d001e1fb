#include "output/pdf_text.h"

#include <QTransform>

#include <filesystem>

#include "viewer/image_window.h"
#include "viewer/imaging_control.h"
#include "viewer/page_texts.h"
#include "viewer/unsaved_paint.h"

namespace output {

namespace {

PdfTextSource &installed()
{
    static PdfTextSource source;
    return source;
}

// A PDF of the one page a view shows: the page of the file as shown, with
// its known text as shown; anything else (a paste, a file changed since it
// was read) gets no text.
imaging::WriteOptions shownPageWriteOptions(const ImagingControl &view, bool append)
{
    const auto *w = qobject_cast<const ImageWindow *>(view.parentWidget());
    const std::string file = view.ImageFile().trimmed().toStdString();
    const bool filePage = w && w->view() == &view && !file.empty() && view.hasPicture() && !view.fileChanged();
    return pdfWriteOptions(file, {filePage ? view.CurrentPage() : -1}, append,
                           [w](std::size_t, const text::PageText &known) { return shownPageTextForLayer(w, known); });
}

} // namespace

void setPdfTextSource(PdfTextSource source)
{
    // Whatever writes a PDF of the shown page takes the same text.
    ImagingControl::setPdfPageOptions(source ? ImagingControl::PdfPageOptions(shownPageWriteOptions)
                                             : ImagingControl::PdfPageOptions());
    installed() = std::move(source);
}

imaging::WriteOptions pdfWriteOptions(const std::string &file, const std::vector<int> &pages, bool append,
                                      const text::PageTextFilter &filter)
{
    imaging::WriteOptions options(append);
    options.title = std::filesystem::path(file).filename().string();
    options.producer = "Lumeno " LUMENO_VERSION;
    if (installed())
        options.overlay = installed()(file, pages, filter);
    return options;
}

std::optional<text::PageText> shownPageTextForLayer(const ImageWindow *window, const text::PageText &known)
{
    const ImagingControl *v = window->view();
    QTransform toImage;
    if (!viewer::textToImage(*v, known, &toImage))
        return std::nullopt;
    if (toImage.type() > QTransform::TxScale || toImage.m11() <= 0 || toImage.m22() <= 0)
        return std::nullopt;
    text::PageText shown = viewer::pageTextAsShown(window, v->CurrentPage(), known);
    const auto map = [&toImage](text::Box &b) {
        const QRect r = toImage.mapRect(QRectF(b.x, b.y, b.w, b.h)).toRect();
        b = text::Box{r.x(), r.y(), r.width(), r.height()};
    };
    for (text::Block &block : shown.blocks) {
        map(block.box);
        for (text::Line &line : block.lines) {
            map(line.box);
            for (text::Word &word : line.words)
                map(word.box);
        }
    }
    shown.width = v->ImageWidth();
    shown.height = v->ImageHeight();
    return shown;
}

} // namespace output
