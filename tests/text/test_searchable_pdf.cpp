// Searchable PDF out: the text of each page laid invisibly over its image,
// checked as a reader of the file sees it (Poppler's pdftotext and pdfinfo,
// qpdf), against the text the engine holds for the page.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <cmath>

#include "fixtures.h"
#include "imaging/codecs/codecs.h"
#include "imaging/document.h"
#include "imaging/page_writer.h"
#include "text/recognizer.h"
#include "text/searchable_pdf.h"
#include "tools/scan_page.h"

namespace {

// The exit code stays -1 when the program did not start, hung or crashed, so a comparison with a
// real exit code fails then too.
struct ToolRun {
    int exitCode = -1;
    std::string out, err;
};

// Runs a program to its end and collects both output streams. The default environment is evaluated
// at each call, so variables set earlier in this process reach the child.
ToolRun run(const QString &program, const QStringList &args,
            const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    ToolRun r;
    // A failed start and a run of more than 120 seconds both make waitForFinished false. A program
    // ended by a signal is told by its exit status. In these cases the result stays at -1 with no
    // output.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

ToolRun lumenoPage(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    // LUMENO_BINARY_DIR is a string literal joined to the path at compile time, so the tool run is
    // the one in that build tree.
    return run(QStringLiteral(LUMENO_BINARY_DIR "/src/tools/lumeno-page"), args, env);
}

std::vector<std::string> pageTexts(const std::string &pdf)
{
    return fixtures::pdfPageTexts(QString::fromStdString(pdf));
}

// qpdf ends with a nonzero status on warnings as well as errors. Standard error must be empty too,
// so a complaint that leaves the status at 0 still fails the test.
void expectQpdfClean(const std::string &pdf)
{
    const ToolRun r = run(QStringLiteral("qpdf"), {QStringLiteral("--check"), QString::fromStdString(pdf)});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
}

// The words of every page, in order.
std::vector<fixtures::PdfWord> pdfWords(const std::string &pdf)
{
    std::vector<fixtures::PdfWord> out;
    // Joining the pages loses where one ends and the next begins, so this suits a file of one
    // page; the test with several pages asks for the words page by page.
    for (const auto &page : fixtures::pdfPageWords(QString::fromStdString(pdf)))
        out.insert(out.end(), page.begin(), page.end());
    return out;
}

// gtest builds a new fixture for each test, so each has its own TempHome for the files it writes.
class SearchablePdf : public ::testing::Test {
protected:
    fixtures::TempHome home;
};

TEST_F(SearchablePdf, ConvertLaysTheEngineTextOverTheUnchangedFaxImage)
{
    // Three lines of a clean 300-dpi page, as a G4 TIFF.
    tools::ScanLayout layout;
    layout.paperInch = QSizeF(7.5, 1.6);
    layout.marginInch = 0.3;
    layout.maxLines = 3;
    const tools::ScannedPage scan = tools::drawScan(layout);
    const std::string tif = home.file("letter.tif"), pdf = home.file("letter.pdf");
    imaging::writePage(scan.page, tif, imaging::Format::Tiff, false);

    // This run or the conversion after it leaves the recognised text in the cache. The fromCache
    // check further down depends on that.
    const ToolRun text = lumenoPage({QStringLiteral("text"), QString::fromStdString(tif)});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    const ToolRun convert = lumenoPage(
        {QStringLiteral("convert"), QString::fromStdString(tif), QString::fromStdString(pdf), QStringLiteral("--ocr")});
    ASSERT_EQ(convert.exitCode, 0) << convert.err;
    expectQpdfClean(pdf);

    // The words in reading order, apart, as the engine has them.
    const std::vector<std::string> got = pageTexts(pdf);
    ASSERT_EQ(got.size(), 1u);
    // Line breaks and runs of blanks become single spaces, so the tool's lines compare with the
    // PDF's words and not with its layout.
    const std::string want = QString::fromStdString(text.out).simplified().toStdString();
    ASSERT_FALSE(want.empty());
    // The rate is edits over the engine's text: with 500 characters, 6 edits would still pass.
    EXPECT_LE(tools::characterErrorRate(want, got[0]), 0.012) << "engine: " << want << "\npdf:    " << got[0];

    // Each word where the engine found it, within 2 % of the page: across as
    // its box, up and down as its line (a line's words share its height).
    const auto outcome = text::TextEngine(text::TextSettings{}).pageTexts(tif, {0});
    ASSERT_TRUE(outcome[0].text) << outcome[0].error;
    EXPECT_TRUE(outcome[0].fromCache);
    std::vector<text::Word> engineWords;
    // Runs parallel to engineWords: entry i is the box of the line that holds word i.
    std::vector<text::Box> lineOf;
    for (const text::Block &b : outcome[0].text->blocks)
        for (const text::Line &l : b.lines)
            for (const text::Word &w : l.words) {
                engineWords.push_back(w);
                lineOf.push_back(l.box);
            }
    const std::vector<fixtures::PdfWord> words = pdfWords(pdf);
    // The loop below indexes both lists with the same i, so unequal sizes must end the test here.
    ASSERT_EQ(words.size(), engineWords.size());
    // One pixel at 300 dpi is 72 / 300 = 0.24 points, so a word at pixel 300 is expected at 72
    // points.
    const double pt = 72.0 / 300, pageW = scan.page.width() * pt, pageH = scan.page.height() * pt;
    for (std::size_t i = 0; i < words.size(); ++i) {
        SCOPED_TRACE(engineWords[i].text);
        const text::Box &e = engineWords[i].box;
        EXPECT_EQ(words[i].text, engineWords[i].text);
        // On a page 540 points wide the tolerance is 10.8 points to either side.
        EXPECT_NEAR(words[i].box.left(), e.x * pt, 0.02 * pageW);
        EXPECT_NEAR(words[i].box.right(), (e.x + e.w) * pt, 0.02 * pageW);
        const text::Box &line = lineOf[i];
        // Both boxes count downwards from the top of the page, so no flip of the y axis is needed
        // here.
        EXPECT_NEAR(words[i].box.top(), line.y * pt, 0.02 * pageH);
        EXPECT_NEAR(words[i].box.bottom(), (line.y + line.h) * pt, 0.02 * pageH);
    }

    // The fax data went in as it was stored.
    auto doc = imaging::openDocument(tif);
    const auto stored = imaging::codecs::storedPage(*doc, 0);
    ASSERT_TRUE(stored);
    // 4 is the TIFF compression value for CCITT Group 4, so the strip holds fax data.
    ASSERT_EQ(stored->compression, 4);
    const std::string strip(stored->strips[0].begin(), stored->strips[0].end());
    // The strip must fill a whole stream: with the keywords directly around it, data decoded and
    // encoded anew to other bytes, or with anything added before or after, would not be found.
    EXPECT_NE(fixtures::readBytes(pdf).find("stream\n" + strip + "\nendstream"), std::string::npos);

    const ToolRun info = run(QStringLiteral("pdfinfo"), {QString::fromStdString(pdf)});
    // The newline after the name makes sure the title ends there, and the label before it that no
    // directory precedes it. The creation date changes from run to run, so only its presence is
    // checked.
    EXPECT_NE(info.out.find("Title:           letter.tif\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Producer:        Lumeno " LUMENO_VERSION "\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("CreationDate:"), std::string::npos) << info.out;
}

TEST_F(SearchablePdf, APdfThatCarriesTextGetsNoSecondLayer)
{
    const std::string in = home.file("three.pdf"), out = home.file("out.pdf");
    fixtures::writeWordsPdf(QString::fromStdString(in),
                            {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
    const ToolRun convert = lumenoPage(
        {QStringLiteral("convert"), QString::fromStdString(in), QString::fromStdString(out), QStringLiteral("--ocr")});
    ASSERT_EQ(convert.exitCode, 0) << convert.err;
    expectQpdfClean(out);
    // A second layer would show as extra words on a page, for instance "one one" in place of
    // "one".
    EXPECT_EQ(pageTexts(out), (std::vector<std::string>{"one", "two", "three"}));
}

TEST_F(SearchablePdf, ConvertWithoutTextForAPageWritesNothing)
{
    const std::string tif = home.file("page.tif"), pdf = home.file("page.pdf");
    imaging::writePage(fixtures::textPage(200, 100, 1), tif, imaging::Format::Tiff, false);
    QProcessEnvironment crash = QProcessEnvironment::systemEnvironment();
    // The fault is set only in the environment handed to the child, so this process and the other
    // cases do not see it.
    crash.insert(QStringLiteral("LUMENO_OCR_TEST_FAULT"), QStringLiteral("crash"));
    const struct {
        const char *name;
        QString out;
        QProcessEnvironment env;
        int exitCode;
        std::string message;
    } cases[] = {
        {"not a PDF", QString::fromStdString(home.file("page.png")), QProcessEnvironment::systemEnvironment(), 2,
         "lumeno-page: --ocr writes a PDF: name OUT .pdf\n"},
        {"the page cannot be recognised", QString::fromStdString(pdf), crash, 1,
         "lumeno-page: cannot convert " + tif + ": the text of page 1 cannot be read: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun r =
            lumenoPage({QStringLiteral("convert"), QString::fromStdString(tif), c.out, QStringLiteral("--ocr")}, c.env);
        EXPECT_EQ(r.exitCode, c.exitCode);
        // Only the start is compared, since the reason that follows in the second case is not
        // fixed here. substr from 0 also accepts an error text shorter than the message, which
        // then simply differs.
        EXPECT_EQ(r.err.substr(0, c.message.size()), c.message) << r.err;
        // Neither a refused call nor a failed page may leave an output file, not even a partial
        // one.
        EXPECT_FALSE(QFile::exists(c.out));
    }
}

text::PageText oneWord(const std::string &word, int w, int h)
{
    text::PageText t;
    t.width = w;
    t.height = h;
    // Word, line and block share one box, so a check against the line's height and one against the
    // word's come to the same.
    text::Line line{text::Box{20, 20, 120, 30}, {text::Word{text::Box{20, 20, 120, 30}, 90, word}}};
    t.blocks.push_back(text::Block{line.box, {line}});
    return t;
}

TEST_F(SearchablePdf, PagesWithoutTextAndAppendedPagesStayReadable)
{
    const imaging::Image page = fixtures::textPage(400, 300, 1);
    enum class Before { Nothing, OnePage, OneTurnedPage };
    struct Case {
        const char *name;
        Before before; // the pages of the file these are added to
        std::vector<std::optional<text::PageText>> texts;
        std::vector<std::string> want;
    } cases[] = {
        {"no text anywhere", Before::Nothing, {std::nullopt, std::nullopt}, {"", ""}},
        {"middle page without",
         Before::Nothing,
         {oneWord("alpha", 400, 300), std::nullopt, oneWord("gamma", 400, 300)},
         {"alpha", "", "gamma"}},
        {"appended", Before::OnePage, {oneWord("beta", 400, 300)}, {"", "beta"}},
        // A page added under a page tree turned by /Rotate is not turned with it.
        {"appended under a turned tree", Before::OneTurnedPage, {oneWord("beta", 400, 300)}, {"", "beta"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = home.file(std::string(c.name) + ".pdf");
        if (c.before != Before::Nothing) {
            // This first page is written without an overlay, which is why the expected texts of
            // the appended cases begin with an empty string.
            auto w = imaging::beginWrite(path, imaging::Format::Pdf);
            w->addPage(page);
            w->commit();
        }
        if (c.before == Before::OneTurnedPage) {
            const std::string qdf = home.file("turned.qdf");
            // The QDF form puts each dictionary key on a line of its own, and without object
            // streams the page tree is plain text, so sed can find it. fix-qdf then repairs the
            // offsets that the added line has shifted.
            fixtures::commandOutput("qpdf --qdf --object-streams=disable '" + path + "' '" + qdf + "'");
            fixtures::commandOutput("sed -i 's|^  /Type /Pages|  /Rotate 90\\n  /Type /Pages|' '" + qdf
                                    + "' && fix-qdf '" + qdf + "' > '" + path + "'");
            // If the sed pattern matched nothing, the case would quietly test an unturned file, so
            // the rotation is confirmed first.
            ASSERT_NE(fixtures::commandOutput("pdfinfo '" + path + "'").find("rot:        90"), std::string::npos);
        }
        const bool append = c.before != Before::Nothing;
        imaging::WriteOptions options(append);
        // The texts are counted from the first page added in this write, not from the first page
        // of the file: "beta" is entry 0 although it lands on page 2.
        options.overlay = text::searchableOverlay(c.texts);
        auto w = imaging::beginWrite(path, imaging::Format::Pdf, options);
        for (std::size_t i = 0; i < c.texts.size(); ++i)
            w->addPage(page);
        w->commit();
        expectQpdfClean(path);
        EXPECT_EQ(pageTexts(path), c.want);
        // Each word in its box, to 2 % of the page (at 300 dpi).
        const std::vector<std::vector<fixtures::PdfWord>> words = fixtures::pdfPageWords(QString::fromStdString(path));
        ASSERT_EQ(words.size(), c.want.size());
        // The number of pages that were there before: in the appended cases 2 wanted texts less 1
        // new one gives 1, so words[1] belongs to texts[0].
        const std::size_t first = c.want.size() - c.texts.size();
        const double pt = 72.0 / 300;
        for (std::size_t i = 0; i < c.texts.size(); ++i) {
            if (!c.texts[i])
                continue;
            const text::Word &w = c.texts[i]->blocks[0].lines[0].words[0];
            ASSERT_EQ(words[first + i].size(), 1u);
            // With w.box at 20, 20, 120 x 30, the word runs from 4.8 to 33.6 points across and
            // from 4.8 to 12 down. The tolerances are 1.92 and 1.44 points.
            EXPECT_NEAR(words[first + i][0].box.left(), w.box.x * pt, 0.02 * 400 * pt);
            EXPECT_NEAR(words[first + i][0].box.right(), (w.box.x + w.box.w) * pt, 0.02 * 400 * pt);
            EXPECT_NEAR(words[first + i][0].box.top(), w.box.y * pt, 0.02 * 300 * pt);
            EXPECT_NEAR(words[first + i][0].box.bottom(), (w.box.y + w.box.h) * pt, 0.02 * 300 * pt);
        }
        // A file without words carries no font.
        const bool anyText = std::any_of(c.texts.begin(), c.texts.end(), [](const auto &t) { return bool(t); });
        // The name is searched in the raw bytes, so this holds only while the font's dictionary is
        // written outside compressed streams.
        EXPECT_EQ(fixtures::readBytes(path).find("/GlyphLessFont") != std::string::npos, anyText);
    }
}

} // namespace
