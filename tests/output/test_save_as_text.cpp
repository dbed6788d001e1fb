// A PDF saved from a file whose text is known is searchable: Save As lays
// the cached text of each page written over it ("All pages" or the shown page
// alone), the shown page's as it is shown: without the words paint burnt out
// of it.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>

#include "imaging/codecs/codecs.h"
#include "output/pdf_text.h"
#include "output/save_as.h"
#include "text/cache.h"
#include "text/searchable_pdf.h"
#include "viewer/page_navigation.h"
#include "viewer/unsaved_paint.h"
#include "window_test.h"

namespace {

// Words 100 pixels apart on one line, 40 wide and 30 tall.
text::PageText oneLine(const std::vector<std::string> &words, int height)
{
    // For three words the line box is 240 wide (100 * 3 - 60), from x 20 to 260, which is where
    // the last word ends (220 + 40). The box has to follow the number of words, or it would not
    // enclose them.
    text::PageText t;
    t.width = 400;
    t.height = height;
    text::Line line{{20, 40, 100 * int(words.size()) - 60, 30}, {}};
    for (std::size_t i = 0; i < words.size(); ++i)
        line.words.push_back(text::Word{{20 + 100 * int(i), 40, 40, 30}, 90, words[i]});
    t.blocks.push_back(text::Block{line.box, {line}});
    return t;
}

// Each page's words where the text has them, to 2 % of the page (300 dpi:
// 0.24 pt a pixel); heights[p] is page p's in pixels, 400 wide.
void expectWordsAt(const std::vector<std::vector<fixtures::PdfWord>> &pages,
                   const std::vector<std::vector<text::Word>> &want, const std::vector<int> &heights)
{
    // The counts are checked first, here and for each page, because the loops index both sides in
    // step. A page that should have no text is given as an empty list, so a stray word on it
    // fails. A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(pages.size(), want.size());
    for (std::size_t p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE(p);
        ASSERT_EQ(pages[p].size(), want[p].size());
        // On a page 120 rows tall this allows 1.92 pt (8 pixels) sideways and 0.576 pt (2.4
        // pixels) up and down. The second word, 120 to 160 pixels, is therefore looked for at 28.8
        // to 38.4 pt, and a word laid in its neighbour's place, 24 pt away, fails.
        const double pt = 72.0 / 300, tolX = 0.02 * 400 * pt, tolY = 0.02 * heights[p] * pt;
        for (std::size_t i = 0; i < want[p].size(); ++i) {
            const text::Box &b = want[p][i].box;
            EXPECT_EQ(pages[p][i].text, want[p][i].text);
            EXPECT_NEAR(pages[p][i].box.left(), b.x * pt, tolX);
            EXPECT_NEAR(pages[p][i].box.right(), (b.x + b.w) * pt, tolX);
            EXPECT_NEAR(pages[p][i].box.top(), b.y * pt, tolY);
            EXPECT_NEAR(pages[p][i].box.bottom(), (b.y + b.h) * pt, tolY);
        }
    }
}

// Passes only on exit code 0, so a file that qpdf merely warns about fails as well.
void expectQpdfClean(const QString &pdf)
{
    QProcess check;
    check.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf});
    // This is also false when qpdf could not be started, so a machine without it fails the test
    // instead of skipping the check.
    ASSERT_TRUE(check.waitForFinished(60000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
}

// The stored fax data of a page of a file.
std::string faxStrip(const QString &file, int page)
{
    // Pages count from 0 here. The data is taken as stored, without decoding, so a test can look
    // for exactly these bytes in a PDF.
    const auto doc = imaging::openDocument(file.toStdString());
    const auto stored = imaging::codecs::storedPage(*doc, page);
    // An EXPECT, since an ASSERT cannot be used in a function that returns a value; a page without
    // stored data gives an empty string.
    EXPECT_TRUE(stored && stored->strips.size() == 1);
    return stored ? std::string(stored->strips[0].begin(), stored->strips[0].end()) : std::string();
}

void cacheTexts(const QString &file, const std::vector<text::PageText> &texts)
{
    // A text is stored under the file's identity, the page and the recipe. The file must already
    // be written when this is called, since its identity is taken from it.
    const text::TextCache cache(text::defaultCacheDir(), 1 << 20);
    const text::FileIdentity id = text::identifyFile(file.toStdString());
    const std::string recipe = text::recognitionRecipe("eng");
    // The index is the page, counted from 0. Pages past the end of the list get no entry, which is
    // how a page that was never read is set up.
    for (std::size_t i = 0; i < texts.size(); ++i)
        cache.store(id, int(i), recipe, texts[i]);
}

// Keeps a three-page fax with texts cached for its first two pages and drives the real Save As
// dialog on it. The expected words come from the same cached texts, so the tests compare the PDF
// with what was put in.
struct SaveText : fixtures::WindowTest {
    QString out, source;
    std::vector<text::PageText> cached;

    void SetUp() override
    {
        WindowTest::SetUp();
        // The text source is set for the whole program, not for one window, so TearDown has to
        // take it away again for the tests that follow.
        output::setPdfTextSource(text::knownTextOverlay);
        out = inHome("out");
        QDir().mkpath(out);
        source = writeTiff(inHome("scans/fax.tif"), 3, 400, 120); // pages 120, 121 and 122 rows tall
        // Pages 1 and 2 were read before; page 3 never was.
        cached = {oneLine({"Account", "4711", "closed"}, 120), oneLine({"Invoice", "17", "paid"}, 121)};
        cacheTexts(source, cached);
        viewer::OpenImageInWindow(source, source, 1); // page 2 shown
    }
    void TearDown() override
    {
        output::setPdfTextSource({});
        WindowTest::TearDown();
    }
    // Button 0 is OK, 1 Append.
    QString save(const QString &name, bool allPages, int button = 0)
    {
        // The dialog is one shared object, so the folder, name and check box are set on every call
        // and nothing carries over from an earlier save. The path returned is put together from
        // the folder and the name; whether the file is right is for the caller to check.
        output::saveAsDialog().dirList->setPath(out);
        output::showSaveAsDialog(viewer::activeWindow());
        auto &d = output::saveAsDialog();
        d.fileNameEdit->setText(name);
        d.allPagesCheck->setChecked(allPages);
        d.buttons[button]->click();
        return out + QLatin1Char('/') + name;
    }
    QString saveAll(const QString &name) { return save(name, true); }
    std::string strip(int page) { return faxStrip(source, page); }
};

} // namespace

TEST_F(SaveText, APaintedPageIsSavedSearchableWithoutTheWordsBurntOutOfIt)
{
    // Black-fill over "17" (centre 140, 55): its pixels and its word go.
    const QRect overNumber(125, 35, 30, 40);
    // This changes pixels only. The word goes because the same rectangle is reported in the next
    // step; paint without that report leaves the text whole, as the highlight case of the next
    // test shows.
    view()->DeviceContext().BitBlt(overNumber.x(), overNumber.y(), overNumber.width(), overNumber.height(),
                                   rop::Blackness);
    viewer::noteBurntArea(w(), overNumber);
    ASSERT_TRUE(view()->UnsavedPaint());
    const QString pdf = saveAll(QStringLiteral("painted.pdf"));

    // Page 3 has no cached text, so it yields an empty string, but it must still be there as a
    // page.
    EXPECT_EQ(fixtures::pdfPageTexts(pdf), (std::vector<std::string>{"Account 4711 closed", "Invoice paid", ""}));
    expectQpdfClean(pdf);
    // "paid" is expected where it stood, from pixel 220 (52.8 pt), and must not move up into the
    // gap left by "17".
    expectWordsAt(fixtures::pdfPageWords(pdf),
                  {
                      cached[0].blocks[0].lines[0].words,
                      {cached[1].blocks[0].lines[0].words[0], cached[1].blocks[0].lines[0].words[2]},
                      {},
                  },
                  {120, 121, 122});

    // The unpainted pages' fax data went in as stored; the painted one is new.
    const std::string bytes = fixtures::readBytes(pdf.toStdString());
    // The line breaks and keywords around the strip make this match a whole stream, not a stretch
    // inside a longer one.
    for (int p : {0, 2})
        EXPECT_NE(bytes.find("stream\n" + strip(p) + "\nendstream"), std::string::npos) << "page " << p + 1;
    // If the old strip were still in the file, the number under the black could be read from it.
    EXPECT_EQ(bytes.find("stream\n" + strip(1) + "\nendstream"), std::string::npos);
}

TEST_F(SaveText, TheShownPageGetsItsTextOnlyWhileItRunsTheFilesWay)
{
    // Only the shown page's text depends on the change made in the window. Page 1 keeps its words
    // in each case, and page 3 stays empty.
    const struct {
        const char *name;
        std::function<void(ImagingControl *)> change;
        std::vector<std::string> want;
    } cases[] = {
        {"as read", [](ImagingControl *) {}, {"Account 4711 closed", "Invoice 17 paid", ""}},
        // Highlight burns nothing.
        {"painted, nothing burnt",
         [](ImagingControl *v) { v->DeviceContext().BitBlt(125, 35, 30, 40, rop::DstInvert); },
         {"Account 4711 closed", "Invoice 17 paid", ""}},
        // Upside down, the words would be laid where they are not.
        {"flipped", [](ImagingControl *v) { v->FlipVertical(); }, {"Account 4711 closed", "", ""}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Opening the file afresh brings back the stored page, so the paint or flip of one case
        // does not reach the next.
        viewer::OpenImageInWindow(source, source, 1);
        c.change(view());
        EXPECT_EQ(fixtures::pdfPageTexts(saveAll(QString::fromLatin1(c.name) + QStringLiteral(".pdf"))), c.want);
        // Drops the unsaved mark, so that the next case does not open its file over paint that
        // still counts as unsaved.
        view()->setUnsavedPaint(false);
    }
}

TEST_F(SaveText, TheShownPageSavedAloneIsSearchable)
{
    const QString single = writeTiff(inHome("scans/letter.tif"), 1, 400, 120);
    const text::PageText letter = oneLine({"Dear", "Sir", "thanks"}, 120);
    cacheTexts(single, {letter});
    const std::vector<text::Word> &words = letter.blocks[0].lines[0].words;
    const std::vector<text::Word> &invoice = cached[1].blocks[0].lines[0].words;
    // The height is needed for the vertical tolerance and differs between the files: page 2 of the
    // fax is 121 rows tall, the letter 120.
    const struct {
        const char *name;
        QString file;
        int page;
        std::function<void(ImageWindow *)> change;
        std::vector<text::Word> want;
        int height;
        bool stripKept; // the page's fax data goes in as it is stored
    } cases[] = {
        {"one-page file", single, 0, [](ImageWindow *) {}, words, 120, true},
        // Black-fill over "Sir" (centre 140, 55): the word goes, its neighbours stay.
        {"one-page file, a word blackened",
         single,
         0,
         [](ImageWindow *w) {
             w->view()->DeviceContext().BitBlt(125, 35, 30, 40, rop::Blackness);
             viewer::noteBurntArea(w, QRect(125, 35, 30, 40));
         },
         {words[0], words[2]},
         120,
         false},
        {"page 2 of 3", source, 1, [](ImageWindow *) {}, invoice, 121, true},
        // Upside down, the words would be laid where they are not.
        {"one-page file, flipped", single, 0, [](ImageWindow *w) { w->view()->FlipVertical(); }, {}, 120, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        viewer::OpenImageInWindow(c.file, c.file, c.page);
        c.change(w());
        // Each case writes a file of its own, named after it with underscores for spaces, so no
        // save meets the file of an earlier one.
        const QString pdf =
            save(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_')) + ".pdf", false);
        view()->setUnsavedPaint(false);

        expectQpdfClean(pdf);
        // One list of words means one page: the check also fails if the save brought the file's
        // other pages along.
        expectWordsAt(fixtures::pdfPageWords(pdf), {c.want}, {c.height});
        const std::string bytes = fixtures::readBytes(pdf.toStdString());
        // Checked both ways: an untouched page must carry its stored strip, and a blackened or
        // flipped one must not.
        EXPECT_EQ(bytes.find("stream\n" + faxStrip(c.file, c.page) + "\nendstream") != std::string::npos, c.stripKept);
    }
}

TEST_F(SaveText, APageOfASearchablePdfSavedAloneKeepsOneLayer)
{
    const QString first = save(QStringLiteral("first.pdf"), false);
    ASSERT_EQ(fixtures::pdfPageTexts(first), std::vector<std::string>{"Invoice 17 paid"});
    // The window now shows a PDF that already has a text layer, and its page is saved once more.
    open(first);
    const QString again = save(QStringLiteral("again.pdf"), false);
    // A second layer over the first would make each word turn up twice here.
    EXPECT_EQ(fixtures::pdfPageTexts(again), std::vector<std::string>{"Invoice 17 paid"});
    expectWordsAt(fixtures::pdfPageWords(again), {cached[1].blocks[0].lines[0].words}, {121});
}

TEST_F(SaveText, AShownPageAppendedToASearchablePdfBringsItsOwnLayer)
{
    const QString pdf = save(QStringLiteral("ledger.pdf"), false);
    const QString single = writeTiff(inHome("scans/letter.tif"), 1, 400, 120);
    const text::PageText letter = oneLine({"Dear", "Sir", "thanks"}, 120);
    cacheTexts(single, {letter});
    open(single);
    // Button 1 appends, so the file keeps its first page and the letter becomes the second.
    ASSERT_EQ(save(QStringLiteral("ledger.pdf"), false, 1), pdf);

    EXPECT_EQ(fixtures::pdfPageTexts(pdf), (std::vector<std::string>{"Invoice 17 paid", "Dear Sir thanks"}));
    expectQpdfClean(pdf);
    // Each page is measured with its own height, and the appended one must carry the letter's
    // words, not those of the page before it.
    expectWordsAt(fixtures::pdfPageWords(pdf), {cached[1].blocks[0].lines[0].words, letter.blocks[0].lines[0].words},
                  {121, 120});
}
