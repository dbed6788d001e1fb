// The invisible text layer of a searchable PDF page, put on a page of its
// own over an image and read back by Poppler's and qpdf's tools.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <cmath>

#include "fixtures.h"
#include "text/pdf_text_layer.h"
#include "text/recognizer.h"

namespace {

// The outcome of one external tool. The exit code stays -1, with both outputs empty, when the tool
// could not start, ran out of time or crashed, so a comparison with 0 fails in those cases too.
struct ToolRun {
    int exitCode = -1;
    QByteArray out, err;
};

// Blocks until the program ends, for at most 60 seconds. Standard output and standard error are
// kept apart because the tests check them separately: a tool can exit with 0 and still have
// written warnings.
ToolRun run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    ToolRun r;
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// A PDF whose pages are a white grey image over the whole page and then
// the text layer content, as a writer would make it: the font's objects
// from object 4, each page and its content after them.
constexpr int kFontObject = 4;

// Entry i of the object list becomes PDF object i + 1. The order is catalog, page tree, image, the
// font objects, then a page and its content for each layer. The caller must have had the font
// objects numbered from kFontObject, since references between them are already written into their
// text.
std::string pdfOf(const std::vector<std::string> &layers, const std::vector<std::string> &fontObjects,
                  const text::PdfPageGeometry &g)
{
    const std::string w = std::to_string(g.widthPt), h = std::to_string(g.heightPt);
    // These three entries are what makes the font start at object 4. Adding or removing one means
    // changing kFontObject as well.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "",
        "<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 "
        "/Length 64 >>\nstream\n"
            + std::string(64, '\xFF') + "\nendstream",
    };
    objects.insert(objects.end(), fontObjects.begin(), fontObjects.end());
    std::string kids;
    for (const std::string &layer : layers) {
        // The number the next entry will get; its content stream follows directly as pageObject +
        // 1. With five font objects the list holds eight entries, so the first page is object 9
        // and its content object 10.
        const std::size_t pageObject = objects.size() + 1;
        kids += std::to_string(pageObject) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + ' ' + h
                          + "] /Resources << /XObject << /Im0 3 0 R >> /Font << /FText " + std::to_string(kFontObject)
                          + " 0 R >> >> /Contents " + std::to_string(pageObject + 1) + " 0 R >>");
        // An image fills the unit square, so the matrix scales it to the page. The q and Q around
        // it undo that scaling before the layer starts, which would otherwise be drawn hundreds of
        // times too large.
        const std::string content = "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q\n" + layer;
        // The length counts the content's bytes alone, without the line break before endstream.
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    // The page tree's place was reserved with an empty string, because the page numbers are known
    // only after the loop.
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(layers.size()) + " >>";
    std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so that it is the byte position of its "N 0 obj"
        // line, which the cross-reference table has to give.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // One more than the objects, for the free entry 0 that heads the table.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t o : offsets) {
        char line[24];
        // An entry must be exactly 20 bytes: ten digits, a space, five digits, a space, the
        // letter, a space and the line break. Readers find entries by multiplying, so a shorter or
        // longer line would shift those after it.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// Lines of words laid out as a scan of `charW` by `lineH` pixels a letter
// shows them; the words touch in the last line.
text::PageText page(int width, int height, int charW, int lineH)
{
    // The words bring in what needs special care on the way: parentheses and a backslash, which
    // PDF strings escape; angle brackets and an ampersand, which pdftotext escapes in its box
    // output; ligatures; and characters outside ASCII.
    const std::vector<std::vector<std::string>> lines = {
        {"Invoice", "17", "for", "Smith&Sons", "(Ltd.)"},
        {"The", "ﬁnal", "amount", "is", "€12,50", "–", "Straße", "7"},
        {"Please", "refer", "to", "\\back", "<pages>", "of", "the", "ﬂyer,", "efﬁcient."},
        {"last", "line"},
        {"run", "together"},
    };
    text::PageText p;
    p.width = width;
    p.height = height;
    int y = lineH * 3;
    for (std::size_t l = 0; l < lines.size(); ++l) {
        text::Line line;
        int x = charW * 6;
        for (const std::string &t : lines[l]) {
            // Counts UTF-16 units, not the bytes of the UTF-8 string: "€12,50" is 6 letters wide,
            // though it takes 8 bytes.
            const int n = int(QString::fromStdString(t).size());
            line.words.push_back(text::Word{text::Box{x, y, n * charW, lineH}, 90, t});
            // With letters 25 pixels wide, "run" covers 150 to 225 and "together" starts at 225.
            // Only the division into words says that they are two.
            x += n * charW + (l == lines.size() - 1 ? 0 : charW);
        }
        // Except in the last line, x already includes the gap after the final word, so the box
        // reaches one letter past it.
        line.box = text::Box{charW * 6, y, x - charW * 6, lineH};
        // Two blocks: the first three lines, then the rest.
        if (l == 0 || l == 3)
            p.blocks.emplace_back();
        p.blocks.back().lines.push_back(line);
        p.blocks.back().box = line.box;
        // The wider step after the third line sets the two blocks apart. The lines start at 3, 5,
        // 7, 11 and 13 line heights.
        y += lineH * (l == 2 ? 4 : 2);
    }
    return p;
}

// Applied to the expected text only. A ligature that came back from a tool unexpanded would
// therefore still count as a difference.
QString expanded(QString s)
{
    return s.replace(QChar(0xFB01), QLatin1String("fi")).replace(QChar(0xFB02), QLatin1String("fl"));
}

// Edit distance divided by the length of the wanted text, kept in two rows: prev belongs to the
// first i - 1 wanted characters, cur to the first i. Reading "fnd" for "find" takes one edit,
// which gives 0.25. An empty wanted text divides by 1 instead of 0.
double characterErrorRate(const QString &got, const QString &want)
{
    std::vector<int> prev(std::size_t(got.size()) + 1), cur(prev.size());
    // With nothing wanted, each character read is one edit too many.
    for (std::size_t j = 0; j < prev.size(); ++j)
        prev[j] = int(j);
    for (qsizetype i = 1; i <= want.size(); ++i) {
        cur[0] = int(i);
        // The three candidates are a wanted character that is missing, a surplus one that was
        // read, and a match or replacement. The columns must run upwards, as the second candidate
        // uses the value just written.
        for (qsizetype j = 1; j <= got.size(); ++j)
            cur[std::size_t(j)] = std::min({prev[std::size_t(j)] + 1, cur[std::size_t(j - 1)] + 1,
                                            prev[std::size_t(j - 1)] + (want[i - 1] == got[j - 1] ? 0 : 1)});
        // The finished row moves to prev, which is why the result is read from there after the
        // loop.
        std::swap(prev, cur);
    }
    return double(prev.back()) / double(std::max<qsizetype>(1, want.size()));
}

// Line breaks, blank lines and the form feed after a page all become single spaces or vanish at
// the ends. What is compared is the words and their order, not the line layout.
QString spaced(const QString &s)
{
    return s.simplified();
}

// Each case is turned into a one-page PDF and then judged from four sides: its structure, its
// text, the box of each word and its drawn pixels.
TEST(PdfTextLayer, PopplerReadsTheWordsInOrderInTheirBoxesAndNothingShows)
{
    for (const QString tool : {"pdftotext", "pdftoppm", "qpdf"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << tool.toStdString() << " is not installed";
    // A page of a real letter: headings, paragraphs, punctuation.
    fixtures::TempHome engineHome;
    const std::vector<text::PageOutcome> letter =
        text::TextEngine(text::TextSettings{}).pageTexts(fixtures::sample("letter.pdf"), {1});
    ASSERT_EQ(letter.size(), 1u);
    ASSERT_TRUE(letter[0].text) << letter[0].error;
    // Without a lower limit, a page with hardly any text could pass the comparisons below while
    // proving very little.
    ASSERT_GT(letter[0].text->wordCount(), 300u);
    struct Case {
        const char *what;
        text::PageText page;
        // The page's size in points, then in pixels. For the fax, 1728 pixels at 204 dpi are
        // 609.88 points and 1143 at 98 dpi are 839.76, so the two axes have different scales.
        text::PdfPageGeometry geometry;
    } cases[] = {
        {"A4 at 300 dpi", page(2480, 3508, 25, 50), {595.28, 841.89, 2480, 3508}},
        {"a letter's page", *letter[0].text, {595.28, 841.89, letter[0].text->width, letter[0].text->height}},
        // Fax normal: 204 by 98 dpi, so a letter is taller than wide in pixels turned around.
        {"fax at 204x98 dpi", page(1728, 1143, 17, 16), {609.88, 839.76, 1728, 1143}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The object number given here must be the one pdfOf uses in the page's font resource.
        const text::PdfTextLayer layer = text::pdfTextLayer(c.page, c.geometry, kFontObject);
        fixtures::TempHome home;
        const QString pdf = QString::fromStdString(home.file("page.pdf"));
        fixtures::writeFile(pdf, QByteArray::fromStdString(pdfOf({layer.content}, layer.objects, c.geometry)));

        // qpdf also exits with a non-zero code for mere warnings, so a file it could repair, such
        // as one with a wrong offset, fails here.
        const ToolRun check = run(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf});
        EXPECT_EQ(check.exitCode, 0) << check.out.toStdString() << check.err.toStdString();

        // The text, against the page's as the viewer holds it.
        const ToolRun plain = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        ASSERT_EQ(plain.exitCode, 0) << plain.err.toStdString();
        // Poppler can report a damaged font or stream and still exit with 0, so its silence is
        // checked as well.
        EXPECT_EQ(plain.err, "");
        const QString got = spaced(QString::fromUtf8(plain.out));
        // Ligatures are written as their letters.
        const QString want = expanded(spaced(QString::fromStdString(c.page.plainText())));
        EXPECT_LE(characterErrorRate(got, want), 0.012) << got.toStdString();
        // Word for word, in reading order, none run together.
        EXPECT_EQ(got.toStdString(), want.toStdString());

        // Each word in its box, to 2 % of the page.
        const ToolRun boxes = run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
        ASSERT_EQ(boxes.exitCode, 0);
        // Captures left, top, right, bottom and the text. The number pattern takes no minus sign,
        // so a word placed beyond the left or top edge would not match and would upset the pairing
        // or the count below.
        const QRegularExpression wordRe(QStringLiteral(
            "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
        // Flattened in reading order, so that the nth word pdftotext reports is paired with the
        // nth word of the page. The pointers refer to the case's own page, which outlives them.
        std::vector<const text::Word *> words;
        for (const text::Block &b : c.page.blocks)
            for (const text::Line &l : b.lines)
                for (const text::Word &w : l.words)
                    words.push_back(&w);
        // Points per pixel on each axis. On the A4 page both are about 0.24, so a word at pixel
        // 150 is expected at 36 points. The box output measures y from the top, as the page does,
        // so nothing is flipped.
        const double sx = c.geometry.widthPt / c.geometry.pixelWidth, sy = c.geometry.heightPt / c.geometry.pixelHeight;
        std::size_t n = 0;
        for (auto it = wordRe.globalMatch(QString::fromUtf8(boxes.out)); it.hasNext(); ++n) {
            const auto m = it.next();
            // Stops before the index runs past the list; too few words are caught by the count
            // after the loop.
            ASSERT_LT(n, words.size()) << "more words than the page has: " << m.captured(5).toStdString();
            const text::Word &w = *words[n];
            SCOPED_TRACE(w.text);
            // pdftotext -bbox escapes markup in the words it gives.
            QString shown = m.captured(5);
            // The ampersand has to come last. Done first, it would turn "&amp;lt;", which stands
            // for the literal text "&lt;", into "<" by the end.
            shown.replace(QLatin1String("&lt;"), QLatin1String("<"))
                .replace(QLatin1String("&gt;"), QLatin1String(">"))
                .replace(QLatin1String("&amp;"), QLatin1String("&"));
            EXPECT_EQ(shown.toStdString(), expanded(QString::fromStdString(w.text)).toStdString());
            // On the A4 page this allows 11.9 points across and 16.8 down.
            const double tolX = 0.02 * c.geometry.widthPt, tolY = 0.02 * c.geometry.heightPt;
            EXPECT_NEAR(m.captured(1).toDouble(), w.box.x * sx, tolX);
            EXPECT_NEAR(m.captured(3).toDouble(), (w.box.x + w.box.w) * sx, tolX);
            EXPECT_NEAR(m.captured(2).toDouble(), w.box.y * sy, tolY);
            EXPECT_NEAR(m.captured(4).toDouble(), (w.box.y + w.box.h) * sy, tolY);
        }
        EXPECT_EQ(n, words.size());

        // Drawn, the page is its image alone: every pixel white, and the
        // font loads without a complaint.
        const QString png = QString::fromStdString(home.file("page"));
        // With -singlefile no page number is added to the name, and -gray makes the output a PGM
        // file, so the result is the given name with ".pgm" after it.
        const ToolRun draw =
            run(QStringLiteral("pdftoppm"), {QStringLiteral("-gray"), QStringLiteral("-r"), QStringLiteral("36"),
                                             QStringLiteral("-singlefile"), pdf, png});
        ASSERT_EQ(draw.exitCode, 0) << draw.err.toStdString();
        EXPECT_EQ(draw.err, "");
        const QByteArray pgm = fixtures::readFile(png + QStringLiteral(".pgm"));
        // P5 header: magic, size, maximum, then the pixels.
        const QList<QByteArray> header = pgm.left(64).split('\n');
        ASSERT_GE(header.size(), 3);
        // The three header lines and their three line breaks. For "P5", "298 421" and "255" the
        // pixels begin at byte 15.
        const qsizetype pixelsAt = header[0].size() + header[1].size() + header[2].size() + 3;
        const QByteArray pixels = pgm.mid(pixelsAt);
        // An empty picture would otherwise pass the next check with zero equal to zero.
        ASSERT_FALSE(pixels.isEmpty());
        EXPECT_EQ(pixels.count('\xFF'), pixels.size()) << "the text layer shows";
    }
}

// Pages that share one font, each with characters the others lack.
TEST(PdfTextLayer, OneFontServesEveryPageOfADocument)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    // Puts the words on one line, 150 pixels wide with 30 between them.
    auto onePage = [](const std::vector<std::string> &words) {
        text::PageText p;
        p.width = 1000;
        p.height = 1400;
        text::Line line;
        int x = 100;
        for (const std::string &w : words) {
            line.words.push_back(text::Word{text::Box{x, 100, 150, 40}, 90, w});
            x += 180;
        }
        line.box = text::Box{100, 100, x - 100, 40};
        p.blocks.push_back(text::Block{line.box, {line}});
        return p;
    };
    const text::PdfPageGeometry g{300, 420, 1000, 1400};
    // Shared by all pages, so its objects are asked for only after the last page's content has
    // been made. The braces below evaluate their entries from left to right, so the pages reach
    // the font in document order.
    text::PdfTextFont font;
    const std::vector<std::string> layers = {
        font.pageContent(onePage({"alpha", "beta"}), g),
        font.pageContent(onePage({"Ωμέγα", "𝄞clef"}), g),
        font.pageContent(text::PageText{}, g),
        font.pageContent(onePage({"zeta", "beta"}), g),
    };
    // The wordless page adds no content of its own, yet pdfOf still gives it a page, which keeps
    // the later pages in their places.
    EXPECT_EQ(layers[2], "");
    ASSERT_TRUE(font.used());
    fixtures::TempHome home;
    const QString pdf = QString::fromStdString(home.file("pages.pdf"));
    fixtures::writeFile(pdf, QByteArray::fromStdString(pdfOf(layers, font.objects(kFontObject), g)));
    const ToolRun check = run(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf});
    EXPECT_EQ(check.exitCode, 0) << check.out.toStdString();
    const ToolRun plain = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_EQ(plain.exitCode, 0);
    // pdftotext ends each page with a form feed, so four pages split into five parts. The third is
    // the wordless page, the fifth what follows the last form feed.
    QStringList pages = QString::fromUtf8(plain.out).split(QLatin1Char('\f'));
    for (QString &p : pages)
        p = p.simplified();
    EXPECT_EQ(pages, (QStringList{"alpha beta", "Ωμέγα 𝄞clef", "", "zeta beta", ""}));
}

// The page does have a block and a line, so it is the lack of words that decides. A document of
// such pages needs no font either.
TEST(PdfTextLayer, APageWithoutWordsGetsNothing)
{
    text::PageText empty;
    empty.width = 100;
    empty.height = 100;
    empty.blocks.push_back(text::Block{{0, 0, 10, 10}, {text::Line{{0, 0, 10, 10}, {}}}});
    const text::PdfTextLayer layer = text::pdfTextLayer(empty, {72, 72, 100, 100}, 6);
    EXPECT_EQ(layer.content, "");
    EXPECT_TRUE(layer.objects.empty());
}

} // namespace

namespace {

text::Word wordAt(int x, int y, int w, int h, const std::string &t)
{
    return text::Word{text::Box{x, y, w, h}, 90, t};
}

// One block over the whole page, whatever the lines' own boxes say, so that a case can give a line
// an empty or misplaced box.
text::PageText onePage(std::vector<text::Line> lines)
{
    text::PageText p;
    p.width = 1000;
    p.height = 1400;
    p.blocks.push_back(text::Block{{0, 0, 1000, 1400}, std::move(lines)});
    return p;
}

// Words of two hundred characters that no one-byte code holds.
std::vector<text::Word> manyCharacters()
{
    std::vector<text::Word> words;
    // Ten words of 20 consecutive characters with none repeated: word 3 runs from 0x4E3C to
    // 0x4E4F. A step of 98 pixels leaves 8 between the words, and the last one ends at 992, still
    // within the page's 1000.
    for (int w = 0; w < 10; ++w) {
        QString t;
        for (int c = 0; c < 20; ++c)
            t += QChar(0x4E00 + 20 * w + c);
        words.push_back(wordAt(20 + 98 * w, 400, 90, 40, t.toStdString()));
    }
    return words;
}

} // namespace

// Text as engines and files give it, at its edges: each page is read back
// word for word, every word in its box, the file sound and the font loaded.
TEST(PdfTextLayer, UnusualWordsAndLinesAreReadBackInTheirBoxes)
{
    for (const QString tool : {"pdftotext", "pdftoppm", "qpdf"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << tool.toStdString() << " is not installed";
    const std::vector<text::Word> many = manyCharacters();
    const struct {
        const char *name;
        text::PageText page;
    } cases[] = {
        {"characters past the plane",
         onePage({{{100, 100, 500, 40}, {wordAt(100, 100, 200, 40, "𝄞clef"), wordAt(400, 100, 200, 40, "𠀋x")}}})},
        {"an empty line and an empty word", onePage({{{100, 100, 500, 40}, {}},
                                                     {{100, 200, 500, 40},
                                                      {wordAt(100, 200, 150, 40, "alpha"), wordAt(300, 200, 50, 40, ""),
                                                       wordAt(400, 200, 150, 40, "beta")}}})},
        {"a zero-width word",
         onePage({{{100, 100, 500, 40}, {wordAt(100, 100, 150, 40, "wide"), wordAt(300, 100, 0, 40, "thin")}}})},
        {"a line without a box",
         onePage({{{0, 0, 0, 0}, {wordAt(100, 700, 150, 40, "boxless"), wordAt(300, 700, 150, 40, "line")}}})},
        {"overlapping words",
         onePage({{{100, 100, 390, 40}, {wordAt(100, 100, 200, 40, "over"), wordAt(290, 100, 200, 40, "lapping")}}})},
        {"a gap across the page",
         onePage({{{100, 100, 800, 40}, {wordAt(100, 100, 100, 40, "left"), wordAt(800, 100, 100, 40, "right")}}})},
        {"more characters than one byte holds", onePage({{{20, 400, 970, 40}, many}})},
    };
    // 0.3 points per pixel on both axes for the size onePage gives. The factor 0.3 in the box
    // checks below depends on these numbers.
    const text::PdfPageGeometry g{300, 420, 1000, 1400};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const text::PdfTextLayer layer = text::pdfTextLayer(c.page, g, kFontObject);
        fixtures::TempHome home;
        const QString pdf = QString::fromStdString(home.file("page.pdf"));
        fixtures::writeFile(pdf, QByteArray::fromStdString(pdfOf({layer.content}, layer.objects, g)));
        const ToolRun check = run(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf});
        EXPECT_EQ(check.exitCode, 0) << check.out.toStdString() << check.err.toStdString();
        // The picture itself is not examined, only whether drawing succeeds without a message, so
        // a very coarse resolution is enough.
        const ToolRun draw = run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("9"), pdf,
                                                              QString::fromStdString(home.file("page"))});
        EXPECT_EQ(draw.exitCode, 0);
        EXPECT_EQ(draw.err, "");

        // Empty words are left out, as no reader can report them: "alpha", "" and "beta" leave
        // two. The zero-width word stays, because its text must still be found. One block is
        // enough to look at, since onePage makes just one.
        std::vector<text::Word> want;
        for (const text::Line &l : c.page.blocks[0].lines)
            for (const text::Word &w : l.words)
                if (!w.text.empty())
                    want.push_back(w);
        // MuPDF reads the same words, where it is installed.
        if (!QStandardPaths::findExecutable(QStringLiteral("mutool")).isEmpty()) {
            // The tool's exit code is not looked at; the comparison of the text it wrote decides.
            const QString txt = QString::fromStdString(home.file("page.txt"));
            run(QStringLiteral("mutool"), {QStringLiteral("convert"), QStringLiteral("-F"), QStringLiteral("text"),
                                           QStringLiteral("-o"), txt, pdf});
            QStringList words;
            for (const text::Word &w : want)
                words << QString::fromStdString(w.text);
            EXPECT_EQ(QString::fromUtf8(fixtures::readFile(txt)).simplified().toStdString(),
                      words.join(QLatin1Char(' ')).toStdString());
        }
        const std::vector<std::vector<fixtures::PdfWord>> pages = fixtures::pdfPageWords(pdf);
        ASSERT_EQ(pages.size(), 1u);
        // Must hold before the loop, which uses the same index for both lists.
        ASSERT_EQ(pages[0].size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(want[i].text);
            const QRectF &got = pages[0][i].box;
            // Compared without expanding ligatures, since these cases contain none.
            EXPECT_EQ(pages[0][i].text, want[i].text);
            // The word "right" at pixel 800, 100 wide, is expected from 240 to 270 points. The
            // tolerance is 6 points across and 8.4 down, or 20 and 28 pixels.
            EXPECT_NEAR(got.left(), want[i].box.x * 0.3, 0.02 * g.widthPt);
            EXPECT_NEAR(got.right(), (want[i].box.x + want[i].box.w) * 0.3, 0.02 * g.widthPt);
            EXPECT_NEAR(got.top(), want[i].box.y * 0.3, 0.02 * g.heightPt);
            EXPECT_NEAR(got.bottom(), (want[i].box.y + want[i].box.h) * 0.3, 0.02 * g.heightPt);
        }
    }
}
