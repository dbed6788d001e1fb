/*
 * Paints made-up office pages and a small landscape with QPainter, and turns grey images into
 * one-bit pages. drawTextPage works in square pixels of the horizontal resolution and leaves it to
 * the painter's scale to squeeze the rows; it wraps the stock paragraphs to the text width and
 * sets them until the height or the line limit is used up. officeParagraphs hands out the same
 * paragraphs for callers with a layout of their own.
 */
#include "tools/text_page.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <cmath>

#include "imaging/render.h"

namespace tools {

namespace {

// Running text of an imaginary records office; enough paragraphs that pages
// of a document do not repeat each other.
// Each paragraph is one literal broken over lines; the parentheses tell the compiler no comma is missing.
const char *const kParagraphs[] = {
    ("The records office received the scanned files of the northern branch on the fourth of the month. "
     "Each box was opened, counted and checked against the delivery list before the pages were fed to "
     "the scanner. Two folders were missing their cover sheets and were put aside for a second look."),
    ("Pages are scanned at three hundred dots per inch in black and white, which keeps a letter page "
     "near forty kilobytes when it is stored with group four compression. Photographs and coloured forms "
     "are scanned separately in colour and kept beside the text pages of the same file."),
    ("Every file keeps the order in which its pages arrived. Where a page was fed upside down, the operator "
     "turns it in the viewer and saves the file again; the original scan is kept until the quality check "
     "of the whole box has been signed."),
    ("The quality check looks at every tenth page at full size and at every page as a thumbnail. Dark "
     "borders, skewed pages and pages cut at the edge are scanned again. Last month eleven pages of four "
     "thousand needed a second scan, fewer than in any month before."),
    ("Requests from the legal department are answered from the scanned copies alone. A request names the "
     "file and the pages; the clerk opens the file, checks the pages on the screen, and sends them as one "
     "document. Paper originals leave the archive only with a signed order."),
    ("Fax pages arrive at two hundred and four by ninety eight dots per inch and look stretched when they "
     "are shown pixel for pixel. The viewer corrects the aspect so that a fax page looks like the letter "
     "that was sent, and prints it at the size of the original paper."),
    ("Old files on the shared drive are still in the DCX format of the first fax server. They open in the "
     "viewer like any other document of several pages and can be saved as TIFF when a page is changed, so "
     "that nothing has to be converted in advance."),
    ("The next delivery is planned for the second week of next month and will hold about sixty boxes of "
     "invoices from the years before the merger. The invoices will be indexed by number and date so that "
     "a clerk can find a page without opening the paper files again."),
    ("Questions about this report go to the head of the records office. Corrections to the delivery lists "
     "are welcome at any time and are entered into the register before the next box is opened."),
};
// Counted from the array, so adding or removing a paragraph also changes where the pages start in
// drawTextPage.
constexpr int kParagraphCount = int(sizeof kParagraphs / sizeof kParagraphs[0]);

// Fills each line with as many words as fit, measuring the joined line with its spaces. Runs of
// spaces count as one, and an empty text gives an empty list.
QStringList wrap(const QString &text, const QFontMetricsF &fm, double width)
{
    QStringList lines;
    QString line;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        // Only a line that already holds a word is closed here, so a word wider than the page gets
        // its own line and no empty line is put out.
        if (!line.isEmpty() && fm.horizontalAdvance(candidate) > width) {
            lines << line;
            line = word;
        } else {
            line = candidate;
        }
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

} // namespace

QImage drawTextPage(const TextPageLayout &layout)
{
    QImage page(layout.pixels, QImage::Format_Grayscale8);
    page.fill(255);
    // QImage keeps its resolution per metre: 300 dots per inch become 11811.
    page.setDotsPerMeterX(int(std::lround(layout.xres / 0.0254)));
    page.setDotsPerMeterY(int(std::lround(layout.yres / 0.0254)));

    QPainter p(&page);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // Lay the page out in square pixels of the horizontal resolution; a page
    // with fewer rows per inch is squeezed vertically, as a fax machine does.
    const double squeeze = double(layout.yres) / layout.xres;
    // From here on positions are in unsqueezed units, and the painter maps them to the real rows.
    p.scale(1.0, squeeze);
    const double dpi = layout.xres;
    const double width = layout.pixels.width();
    // Undoes the squeeze for the layout: 1078 rows at 98 per inch count as 2244 units at 204 per
    // inch, so the text reaches down to the real bottom margin.
    const double height = layout.pixels.height() / squeeze;
    const double margin = layout.marginInch * dpi;

    QFont body(QStringLiteral("DejaVu Serif"));
    // A pixel size ties the type to layout.xres and not to the paint device's own resolution. 11
    // points at 204 dots per inch are 31.17, so 31 pixels; the lower bound is there because Qt
    // needs a size above 0.
    body.setPixelSize(std::max(1, int(std::lround(layout.pointSize * dpi / 72.0))));
    QFont heading(body);
    heading.setBold(true);
    heading.setPixelSize(int(std::lround(body.pixelSize() * 1.35)));
    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(std::max(1, int(std::lround(9 * dpi / 72.0))));
    const QFontMetricsF fmBody(body, &page), fmHeading(heading, &page), fmSmall(small, &page);
    const double step = fmBody.height() * layout.lineSpacing;
    const double textWidth = width - 2 * margin;

    p.setPen(Qt::black);
    // Stays empty for a page number of 0 or less, which drops both numbers and the rule under the
    // upper one.
    const QString number = layout.pageNumber > 0
                               ? QStringLiteral("Page %1 of %2").arg(layout.pageNumber).arg(layout.pageCount)
                               : QString();
    // Page number at the top right and at the bottom centre.
    if (!number.isEmpty()) {
        p.setFont(small);
        // Placed by shares of the margin; the body starts at the full margin whether or not the
        // numbers are drawn.
        p.drawText(QRectF(margin, margin * 0.45, textWidth, fmSmall.height()), Qt::AlignRight, number);
        p.drawText(QRectF(margin, height - margin * 0.6, textWidth, fmSmall.height()), Qt::AlignHCenter,
                   QStringLiteral("- %1 -").arg(layout.pageNumber));
        p.drawLine(QPointF(margin, margin * 0.45 + fmSmall.height() * 1.2),
                   QPointF(width - margin, margin * 0.45 + fmSmall.height() * 1.2));
    }

    double y = margin;
    int lines = 0;
    const double bottom = height - margin;
    // Captures by reference, so each call sees the current y and lines. The title and the section
    // headings count towards maxLines like body lines.
    auto room = [&](double h) { return y + h <= bottom && (layout.maxLines <= 0 || lines < layout.maxLines); };
    if (!layout.title.isEmpty() && room(fmHeading.height())) {
        p.setFont(heading);
        p.drawText(QPointF(margin, y + fmHeading.ascent()), layout.title);
        y += fmHeading.height() * 1.6;
        ++lines;
    }
    p.setFont(body);
    // Each page starts three paragraphs further on: page 1 at index 0, page 2 at 3, page 3 at 6,
    // and page 4 at 0 again. Page number 0 starts like page 1.
    int paragraph = ((std::max(1, layout.pageNumber) - 1) * 3) % kParagraphCount;
    int section = 1;
    bool first = true;
    while (room(step)) {
        // The start index is a multiple of three, so without the test of first the page would open
        // with a section heading. Three steps of height are asked for because the heading takes
        // 1.5 and text should still fit below it.
        if (!first && paragraph % 3 == 0 && room(3 * step)) {
            // A section heading every few paragraphs.
            p.setFont(heading);
            p.drawText(QPointF(margin, y + fmHeading.ascent()),
                       QStringLiteral("%1.%2 Notes").arg(std::max(1, layout.pageNumber)).arg(section++));
            p.setFont(body);
            y += step * 1.5;
            ++lines;
        }
        const QStringList wrapped = wrap(QString::fromLatin1(kParagraphs[paragraph]), fmBody, textWidth);
        for (const QString &line : wrapped) {
            // The page may end inside a paragraph. y only grows after this, so the outer loop
            // stops as well.
            if (!room(step))
                break;
            p.drawText(QPointF(margin, y + fmBody.ascent()), line);
            y += step;
            ++lines;
        }
        y += step * 0.5;
        paragraph = (paragraph + 1) % kParagraphCount;
        first = false;
    }
    // The image is returned while the painter is still in scope, so painting has to be ended by
    // hand first.
    p.end();
    return page;
}

QStringList officeParagraphs()
{
    QStringList out;
    for (const char *p : kParagraphs)
        out << QString::fromLatin1(p);
    return out;
}

imaging::Image toBilevel(const QImage &grey, int xres, int yres)
{
    // With the threshold each pixel is decided alone; Qt's default dithering would spread grey
    // into dot patterns and roughen the edges of letters.
    QImage mono = grey.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither | Qt::MonoOnly);
    imaging::Image page = imaging::fromQImage(mono);
    page.setResolution(xres, yres);
    return page;
}

QImage drawPicture(QSize size, const QString &caption)
{
    QImage img(size, QImage::Format_RGB32);
    const double w = size.width(), h = size.height();
    QPainter p(&img);
    QLinearGradient sky(0, 0, 0, h * 0.65);
    sky.setColorAt(0, QColor(40, 90, 180));
    sky.setColorAt(1, QColor(190, 220, 250));
    // Covers the whole picture, which it must, since a new QImage holds undefined pixels. Below 65
    // percent of the height the gradient goes on in its last colour.
    p.fillRect(QRectF(0, 0, w, h), sky);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 210, 60));
    // Both radii come from the height, so the sun is round whatever the picture's proportions.
    p.drawEllipse(QPointF(w * 0.78, h * 0.22), h * 0.11, h * 0.11);
    QPainterPath hills;
    // Two joined curves make the skyline from left to right; the two bottom corners then close the
    // shape, so the green reaches the lower edge. The house is painted later and covers part of
    // it.
    hills.moveTo(0, h * 0.7);
    hills.cubicTo(w * 0.25, h * 0.5, w * 0.45, h * 0.8, w * 0.7, h * 0.6);
    hills.cubicTo(w * 0.85, h * 0.52, w * 0.95, h * 0.6, w, h * 0.62);
    hills.lineTo(w, h);
    hills.lineTo(0, h);
    hills.closeSubpath();
    p.setBrush(QColor(60, 140, 60));
    p.drawPath(hills);
    // A house: white walls, red roof, dark door and window.
    const QRectF wall(w * 0.18, h * 0.52, w * 0.22, h * 0.2);
    p.setBrush(QColor(245, 240, 225));
    p.drawRect(wall);
    QPolygonF roof;
    // The eaves stand out by 2 percent of the picture's width on each side of the wall.
    roof << QPointF(wall.left() - w * 0.02, wall.top()) << QPointF(wall.center().x(), wall.top() - h * 0.13)
         << QPointF(wall.right() + w * 0.02, wall.top());
    p.setBrush(QColor(190, 40, 30));
    p.drawPolygon(roof);
    p.setBrush(QColor(70, 45, 30));
    // The door starts at 0.35 of the wall's height and is 0.65 high, so it ends at the wall's
    // foot.
    p.drawRect(QRectF(wall.left() + wall.width() * 0.15, wall.top() + wall.height() * 0.35, wall.width() * 0.2,
                      wall.height() * 0.65));
    p.setBrush(QColor(120, 170, 220));
    p.drawRect(QRectF(wall.left() + wall.width() * 0.55, wall.top() + wall.height() * 0.25, wall.width() * 0.3,
                      wall.height() * 0.3));
    if (!caption.isEmpty()) {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setBold(true);
        // A height of 480 gives 40 pixels; below 96 the size stays at 8.
        f.setPixelSize(std::max(8, int(h / 12)));
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(0, h * 0.84, w, h * 0.14), Qt::AlignCenter, caption);
    }
    p.end();
    return img;
}

} // namespace tools
