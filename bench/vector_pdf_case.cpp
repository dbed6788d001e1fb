/*
 * Writes a text PDF with Qt and compares ways of rendering its page, in time and in peak memory.
 * The cases run separate render processes, draw or scale a page of one open document, and, where
 * widgets are possible, repaint an image control. The peak measurement can run alone or after the
 * cases, since it writes the PDF only when it is missing. The PDF writer and the fitted view are
 * also offered to other benchmarks.
 */
#include "vector_pdf_case.h"

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QStandardPaths>
#include <QString>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "imaging/document.h"
#include "imaging/error.h"
#include "imaging/render.h"
#include "tools/text_page.h"
#include "viewer/imaging_control.h"

namespace fs = std::filesystem;

namespace bench {

// `pages` A4 pages of about 60 lines of 11-point text with a heading and a
// rule: a letter as an office program writes it.
void writeVectorPdf(const std::string &path, int pages)
{
    QPdfWriter w(QString::fromStdString(path));
    w.setPageSize(QPageSize(QPageSize::A4));
    w.setPageMargins(QMarginsF(0, 0, 0, 0));
    // At 72 dots per inch one painter unit is one point, so the coordinates below are plain A4
    // points on a page of about 595 x 842.
    w.setResolution(72);
    QPainter p(&w);
    if (!p.isActive())
        throw imaging::Error("cannot write " + path);
    const QStringList paragraphs = tools::officeParagraphs();
    for (int page = 0; page < pages; ++page) {
        // The writer starts with its first page open, so a new page is asked for only from the
        // second on.
        if (page > 0 && !w.newPage())
            throw imaging::Error("cannot write " + path);
        p.setFont(QFont(QStringLiteral("DejaVu Serif"), 16));
        QString heading = QStringLiteral("Records office: monthly report");
        if (page > 0)
            heading += QStringLiteral(", page %1").arg(page + 1);
        p.drawText(QPointF(50, 60), heading);
        p.fillRect(QRectF(50, 70, 495, 1.5), Qt::black);
        p.setFont(QFont(QStringLiteral("DejaVu Sans"), 11));
        QRectF box(50, 90, 495, 700);
        int line = 0;
        // Each page starts at another paragraph, so no two pages are alike.
        for (qsizetype k = 0; k < paragraphs.size(); ++k) {
            // Rotates the starting point: with five paragraphs, page index 3 takes them as 3, 4,
            // 0, 1, 2. An empty list skips the loop, so the remainder by zero is never reached.
            const QString &para = paragraphs[(k + page) % paragraphs.size()];
            // Measured with the same box and flags as the drawing below, so a paragraph that would
            // end below 800 is left out whole, not cut.
            const QRectF used = p.boundingRect(box, Qt::TextWordWrap, para);
            if (used.bottom() > 800 || line > 60)
                break;
            p.drawText(box, Qt::TextWordWrap, para);
            // Moves only the upper edge; the lower one stays at 790 while the room for the next
            // paragraph shrinks.
            box.setTop(used.bottom() + 6);
            // An estimate at 13 units a line, rounded down: a paragraph 40 units high counts as 3
            // lines.
            line += int(used.height() / 13);
        }
    }
}

namespace {

volatile std::size_t gKept = 0;

imaging::ViewParams fitted()
{
    return fittedView(QSize(1000, 1400));
}

} // namespace

imaging::ViewParams fittedView(QSize viewport)
{
    imaging::ViewParams view;
    view.fitMode = imaging::FitMode::Window;
    view.viewport = viewport;
    return view;
}

std::vector<Case> vectorPdfCases(const std::string &dir, const std::string &pageTool, const RunProcess &run,
                                 bool withMutool)
{
    const std::string pdf = (fs::path(dir) / "vector.pdf").string();
    writeVectorPdf(pdf);
    std::shared_ptr<imaging::Document> doc = imaging::openDocument(pdf);
    // The drawn case dereferences what drawForView returns, so a PDF not recognised as drawn must
    // stop the setup.
    if (!doc->drawnPageSize(0))
        throw imaging::Error(pdf + ": the page does not read as a drawn page");
    const std::string fitPng = (fs::path(dir) / "vector-fit.png").string(),
                      fullPng = (fs::path(dir) / "vector-300.png").string();
    std::vector<Case> cases = {
        {"vector_fit", "process: lumeno-page render of an A4 vector PDF page to fit 1000x1400, PNG",
         [=] {
             run({pageTool, "render", pdf, fitPng, "--fit", "1000x1400"});
         }},
        {"vector_300", "process: lumeno-page render of the vector page at 300 dpi, PNG",
         [=] {
             run({pageTool, "render", pdf, fullPng});
         }},
        {"vector_fit_drawn", "  open document: the vector page drawn for a view fitted to 1000x1400",
         [doc] { gKept = gKept + std::size_t(imaging::drawForView(*doc, 0, fitted())->shown.width()); }},
        {"vector_fit_scaled", "  open document: the vector page read at 300 dpi and scaled to fit 1000x1400",
         [doc] {
             gKept = gKept
                     + std::size_t(imaging::readAndShow(*doc, 0, fitted(), imaging::kDefaultScaleMethod).shown.width());
         }},
    };
    // Widgets need a QApplication; with a plainer application object, or none, this case is
    // silently left out of the list.
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        // The window: a view of 1000 x 1400 fitting the page shows it anew
        // (as a turn to it does) and paints it.
        struct Window {
            ImagingControl view;
            QImage surface;
        };
        // Held by pointer because a widget cannot be copied, while the case's stored function must
        // be copyable.
        auto w = std::make_shared<Window>();
        w->view.resize(1000, 1400);
        w->view.show();
        w->view.setFitMode(imaging::FitMode::Window);
        w->view.setImageFile(QString::fromStdString(pdf));
        // Lets pending layout and show events finish before the viewport's size is read for the
        // surface.
        QCoreApplication::processEvents();
        w->surface = QImage(w->view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        cases.push_back(
            {"window_vector_fit", "  image window: the vector page shown fitted to 1000x1400 and painted", [w] {
                 // Reopening makes the control show the page again; without it a repetition might
                 // time only the painting of a picture already made.
                 w->view.reopenFile(0);
                 w->view.viewport()->render(&w->surface);
             }});
    }
    if (withMutool) {
        cases.push_back({"mutool_vector_fit", "process: mutool draw -w 1000 -h 1400 of the vector page, PNG", [=] {
                             run({"mutool", "draw", "-q", "-w", "1000", "-h", "1400", "-o", fitPng, pdf, "1"});
                         }});
        cases.push_back({"mutool_vector_300", "process: mutool draw -r 300 of the vector page, PNG", [=] {
                             run({"mutool", "draw", "-q", "-r", "300", "-o", fullPng, pdf, "1"});
                         }});
    }
    return cases;
}

std::vector<VectorPeak> vectorPdfPeaks(const std::string &dir, const std::string &pageTool, const PeakRss &peakRssMb)
{
    const std::string pdf = (fs::path(dir) / "vector.pdf").string(), png = (fs::path(dir) / "vector-rss.png").string();
    if (!fs::exists(pdf))
        writeVectorPdf(pdf);
    // Gives the highest of three measurements, so 41, 43.5 and 42 yield 43.5. One failed run drops
    // the whole figure.
    auto worst = [&](const std::vector<std::string> &command) -> std::optional<double> {
        std::optional<double> most;
        for (int i = 0; i < 3; ++i) {
            const auto one = peakRssMb(command);
            if (!one)
                return std::nullopt;
            most = std::max(most.value_or(0.0), *one);
        }
        return most;
    };
    std::vector<VectorPeak> out;
    // The peak is measured on a program named by its path.
    const std::string mutoolPath = QStandardPaths::findExecutable(QStringLiteral("mutool")).toStdString();
    // The results are pairs, so without mutool there is nothing to compare and the list stays
    // empty.
    if (mutoolPath.empty())
        return out;
    const std::vector<std::string> fit = {"--fit", "1000x1400"};
    for (const bool fitting : {false, true}) {
        std::vector<std::string> lumeno = {pageTool, "render", pdf, png};
        std::vector<std::string> mutool = {mutoolPath, "draw", "-q"};
        if (fitting) {
            lumeno.insert(lumeno.end(), fit.begin(), fit.end());
            mutool.insert(mutool.end(), {"-w", "1000", "-h", "1400"});
        } else {
            mutool.insert(mutool.end(), {"-r", "300"});
        }
        // The output, file and page number come after the size options, so they are added once
        // both branches have put theirs in.
        mutool.insert(mutool.end(), {"-o", png, pdf, "1"});
        const auto l = worst(lumeno), m = worst(mutool);
        // Kept only when both programs were measured; a failure of one drops this pair and leaves
        // the other size unaffected.
        if (l && m)
            out.push_back({fitting ? "vector_fit" : "vector_300", *l, *m});
    }
    return out;
}

} // namespace bench
