/*
 * Draws office text as a made-up scan and measures how far a recognised text departs from a
 * reference. drawScan sets the words on an upright sheet with square pixels and notes a box for
 * each, then sends sheet and boxes through the same transform so that they stay aligned, and last
 * converts the result to the chosen kind of paper. The error rate collapses white space in the
 * same way for its edits and its length, so both count the same bytes.
 */
#include "tools/scan_page.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <cmath>

#include "imaging/render.h"
#include "tools/text_page.h"

namespace tools {

namespace {

std::string collapseSpaces(const std::string &s)
{
    std::string out;
    bool space = false;
    for (const char c : s) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\f' || c == '\r') {
            // A run is only noted here and written before the next other byte, so white space at
            // both ends vanishes: " a \n b " gives "a b".
            space = !out.empty();
            continue;
        }
        if (space)
            out += ' ';
        space = false;
        out += c;
    }
    return out;
}

} // namespace

const char *ScannedPage::extension() const
{
    return page.depth() == 1 ? ".tif" : ".jpg";
}

ScannedPage drawScan(const ScanLayout &layout)
{
    const double dpi = layout.xres;
    QImage sheet(int(layout.paperInch.width() * dpi), int(layout.paperInch.height() * dpi), QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QFont font(QStringLiteral("DejaVu Serif"));
    // 11 points at 300 dots per inch are 45.83, so 46 pixels; Qt needs a size above 0.
    font.setPixelSize(std::max(1, int(std::lround(layout.pointSize * dpi / 72))));
    const QFontMetricsF fm(font);
    const double margin = layout.marginInch * dpi, gap = 0.3 * dpi;
    // Margins and gaps come off before the division: a sheet 2400 wide with margins of 240, a gap
    // of 90 and two columns leaves 915 for each.
    const double columnWidth = (sheet.width() - 2 * margin - (layout.columns - 1) * gap) / layout.columns;
    const double step = fm.lineSpacing() * 1.15, bottom = sheet.height() - margin;

    ScannedPage out;
    std::vector<DrawnWord> words;
    {
        QPainter p(&sheet);
        p.setFont(font);
        p.setPen(layout.paper == ScanLayout::Paper::UnevenGrey ? QColor(40, 40, 40) : QColor(Qt::black));
        int column = 0, lines = 0;
        double y = margin + fm.ascent();
        const QStringList paragraphs = officeParagraphs();
        // Paragraphs start over when they run out, until the last column is full.
        for (int k = 0; column < layout.columns; ++k) {
            QString line;
            double x = 0;
            const QStringList paragraphWords = paragraphs[k % paragraphs.size()].split(QLatin1Char(' '));
            // The index runs one past the last word; that extra pass closes the paragraph's line
            // and adds half a step of space.
            for (int i = 0; i <= paragraphWords.size() && column < layout.columns; ++i) {
                const bool end = i == paragraphWords.size();
                const QString w = end ? QString() : paragraphWords[i];
                // A word wider than the column stands alone on its line.
                if (!end && (x == 0 || x + fm.horizontalAdvance(w) <= columnWidth)) {
                    const double left = margin + column * (columnWidth + gap) + x;
                    p.drawText(QPointF(left, y), w);
                    words.push_back({w, fm.tightBoundingRect(w).translated(left, y)});
                    // x includes the space after the word, while the test above adds only the next
                    // word's own width, so a word may end right at the column's edge.
                    x += fm.horizontalAdvance(w + QLatin1Char(' '));
                    continue;
                }
                // The line is full (or the paragraph over): the next line, or column.
                y += end ? step * 1.5 : step;
                x = 0;
                ++lines;
                if (y + fm.descent() > bottom || (layout.maxLines > 0 && lines >= layout.maxLines)) {
                    ++column;
                    y = margin + fm.ascent();
                    lines = 0;
                }
                // The loop's ++i brings the same word back with x at 0, where it is taken whatever
                // its width, so the loop cannot hang on it. If the last column is full, the word
                // is neither drawn nor listed.
                if (!end)
                    --i; // the word starts the new line
            }
        }
        if (layout.paper == ScanLayout::Paper::Stamped) {
            // A received stamp in translucent red over the text.
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(QColor(200, 30, 30, 160), dpi / 40));
            p.setBrush(QColor(230, 60, 60, 70));
            const QRectF stamp(sheet.width() * 0.45, margin + step * 2, 2.2 * dpi, 1.0 * dpi);
            p.drawRoundedRect(stamp, dpi / 10, dpi / 10);
        }
    }

    // The platen: squeezed to the rows per inch, turned, corners as paper.
    QTransform t;
    t.rotate(layout.degrees);
    // In Qt the left factor acts first, so the rows are squeezed before the page is turned. With
    // 98 rows to 204 dots per inch, a sheet 2244 high becomes 1078.
    t = QTransform::fromScale(1, double(layout.yres) / layout.xres) * t;
    // trueMatrix adds the shift that brings the turned page back to the origin; without it,
    // corners would fall at negative coordinates and be cut off.
    const QTransform used = QImage::trueMatrix(t, sheet.width(), sheet.height());
    QImage scanned(used.mapRect(QRectF(sheet.rect())).toAlignedRect().size(), QImage::Format_RGB32);
    scanned.fill(Qt::white);
    {
        QPainter p(&scanned);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setTransform(used);
        p.drawImage(0, 0, sheet);
    }
    // For a turned page mapRect gives the upright rectangle around the turned box, so boxes grow
    // with the angle.
    for (DrawnWord &w : words)
        w.box = used.mapRect(w.box);

    switch (layout.paper) {
    case ScanLayout::Paper::Bilevel:
        out.page = toBilevel(scanned.convertToFormat(QImage::Format_Grayscale8), layout.xres, layout.yres);
        break;
    case ScanLayout::Paper::UnevenGrey: {
        QImage grey = scanned.convertToFormat(QImage::Format_Grayscale8);
        // Paper from white at the left to mid grey at the right; ink stays dark.
        for (int y = 0; y < grey.height(); ++y) {
            uchar *row = grey.scanLine(y);
            // Only pixels above 128 darken: white in the middle of the row loses 55 and becomes
            // 200.
            for (int x = 0; x < grey.width(); ++x)
                if (row[x] > 128)
                    row[x] = uchar(std::max(0, row[x] - x * 110 / grey.width()));
        }
        out.page = imaging::fromQImage(grey);
        break;
    }
    case ScanLayout::Paper::Stamped: out.page = imaging::fromQImage(scanned); break;
    }
    out.page.setResolution(layout.xres, layout.yres);
    for (const DrawnWord &w : words)
        out.text += (out.text.empty() ? "" : " ") + w.text.toStdString();
    // Comes after the text is built, because the move gives the list away.
    out.words = std::move(words);
    return out;
}

std::size_t editDistance(const std::string &reference, const std::string &recognised)
{
    const std::string a = collapseSpaces(reference), b = collapseSpaces(recognised);
    // One row of the edit distance table is enough: row[j] is the distance from the first i bytes
    // of a to the first j bytes of b. It starts at i = 0, where j insertions are needed.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diag = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Still the value of the row before; it is saved because the next column needs it as
            // its diagonal.
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diag = up;
        }
    }
    return row[b.size()];
}

std::size_t comparedLength(const std::string &reference)
{
    return collapseSpaces(reference).size();
}

double characterErrorRate(const std::string &reference, const std::string &recognised)
{
    const std::size_t n = comparedLength(reference);
    // An empty reference gives 0 whatever was recognised. The rate can pass 1: "ab" read as
    // "abcde" is 3 edits over 2 bytes, or 1.5.
    return n == 0 ? 0.0 : double(editDistance(reference, recognised)) / double(n);
}

} // namespace tools
