#include "text/helper/pdf_text.h"

#include <poppler/qt6/poppler-qt6.h>

#include <QByteArray>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "imaging/error.h"

namespace text {

namespace {

Box toBox(const QRectF &r, double kx, double ky)
{
    const int x0 = int(std::floor(r.left() * kx)), y0 = int(std::floor(r.top() * ky));
    const int x1 = int(std::ceil(r.right() * kx)), y1 = int(std::ceil(r.bottom() * ky));
    return Box{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

Box unite(const Box &a, const Box &b)
{
    if (a.w == 0 && a.h == 0)
        return b;
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return Box{x0, y0, x1 - x0, y1 - y0};
}

} // namespace

PdfText::PdfText(std::string path, std::string password) : path_(std::move(path)), password_(std::move(password)) {}

PdfText::~PdfText()
{
    ::explicit_bzero(password_.data(), password_.size());
}

std::optional<PageText> PdfText::page(int page, int pixelW, int pixelH)
{
    if (!doc_) {
        QByteArray key = QByteArray::fromStdString(password_);
        doc_ = Poppler::Document::load(QString::fromStdString(path_), key, key);
        ::explicit_bzero(key.data(), std::size_t(key.size()));
        ::explicit_bzero(password_.data(), password_.size());
        password_.clear();
        if (!doc_ || doc_->isLocked()) {
            doc_.reset();
            throw imaging::Error("cannot read the text of " + path_ + ": not a readable PDF file");
        }
    }
    std::unique_ptr<Poppler::Page> p = doc_->page(page);
    if (!p)
        throw imaging::Error("cannot read the text of page " + std::to_string(page + 1) + " of " + path_);
    // Lines are found on the page upright, as it was set; the boxes then go
    // to the page as it is shown, turned by its /Rotate.
    int turns = 0; // clockwise quarter turns from upright to shown
    switch (p->orientation()) {
    case Poppler::Page::Landscape: turns = 1; break;
    case Poppler::Page::UpsideDown: turns = 2; break;
    case Poppler::Page::Seascape: turns = 3; break;
    case Poppler::Page::Portrait: break;
    }
    const QSizeF shown = p->pageSizeF();
    if (!(shown.width() > 0 && shown.height() > 0))
        return std::nullopt;
    const QSizeF upright = turns % 2 ? shown.transposed() : shown;
    const Poppler::Page::Rotation undo[] = {Poppler::Page::Rotate0, Poppler::Page::Rotate270, Poppler::Page::Rotate180,
                                            Poppler::Page::Rotate90};
    const std::vector<std::unique_ptr<Poppler::TextBox>> boxes = p->textList(undo[turns]);
    const double kx = pixelW / shown.width(), ky = pixelH / shown.height();
    auto toShown = [&](QRectF r) {
        double h = upright.height();
        for (int t = 0; t < turns; ++t) {
            // A clockwise turn sends (x, y) on a page h high to (h - y, x).
            r = QRectF(h - r.bottom(), r.left(), r.height(), r.width());
            h = t % 2 ? upright.height() : upright.width();
        }
        return toBox(r, kx, ky);
    };

    PageText out;
    out.width = pixelW;
    out.height = pixelH;
    out.origin = TextOrigin::FileText;
    // Poppler gives words in reading order; a word that does not sit on the
    // line of the one before starts a line, and a gap of more than two
    // lines' height starts a block.
    const Poppler::TextBox *prev = nullptr;
    for (const auto &tb : boxes) {
        const std::string word =
            tb->text().normalized(QString::NormalizationForm_KC).simplified().remove(QLatin1Char(' ')).toStdString();
        if (word.empty())
            continue;
        const QRectF r = tb->boundingBox();
        bool newLine = !prev, newBlock = !prev;
        if (prev) {
            const QRectF q = prev->boundingBox();
            const double mid = r.center().y();
            newLine = mid < q.top() || mid > q.bottom() || r.left() < q.left();
            newBlock = newLine && r.top() - q.bottom() > 2 * std::max(q.height(), 1.0);
        }
        if (newBlock)
            out.blocks.push_back(Block{});
        if (newLine)
            out.blocks.back().lines.push_back(Line{});
        Word w;
        w.box = toShown(r);
        w.confidence = 100;
        w.text = word;
        Line &line = out.blocks.back().lines.back();
        line.box = unite(line.box, w.box);
        out.blocks.back().box = unite(out.blocks.back().box, w.box);
        line.words.push_back(std::move(w));
        prev = tb.get();
    }
    if (out.blocks.empty())
        return std::nullopt;
    return out;
}

} // namespace text
