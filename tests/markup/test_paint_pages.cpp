// Paint on a page of a multi-page file: it stays with that page (its
// question when the page is left, its undo snapshot, the areas it burnt out
// of the page's text), and the other pages are untouched.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPlainTextEdit>

#include "fake_page_texts.h"

#include "markup/annotation.h"
#include "markup/clipboard_undo.h"
#include "viewer/page_navigation.h"
#include "viewer/transforms.h"
#include "viewer/unsaved_paint.h"
#include "window_test.h"

using namespace markup;
using viewer::burntAreas;

namespace {

text::Word word(int x, int y, const std::string &t)
{
    return text::Word{text::Box{x, y, 40, 20}, 90, t}; // centre at x + 20, y + 10
}

// Three words in a row, as the text engine would give them for a page.
text::PageText threeWords(int width, int height)
{
    text::PageText p;
    p.width = width;
    p.height = height;
    p.blocks.push_back(text::Block{
        {10, 10, 200, 20},
        {text::Line{{10, 10, 200, 20}, {word(10, 10, "Account"), word(70, 10, "4711"), word(130, 10, "closed")}}}});
    return p;
}

struct PaintPages : fixtures::WindowTest {
    QString source;
    void SetUp() override
    {
        WindowTest::SetUp();
        resetAnnotationRecord();
        source = writeTiff(inHome("three.tif"), 3, 200, 60); // pages 60, 61 and 62 rows tall
        viewer::OpenImageInWindow(source, source, 1);
        view()->setFitMode(imaging::FitMode::Off);
        view()->setZoom(100);
    }
    imaging::Image filePage(int page) { return imaging::openDocument(source.toStdString())->readPage(page); }
    imaging::Image shown() { return view()->ImageHandle()->copy(); }
    void fill(PaintEntry mode, const QRect &r)
    {
        chooseFillMode(w(), mode);
        PaintSelection(w(), r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
        chooseFillMode(w(), mode); // off again
    }
    std::string shownText(int page) { return viewer::pageTextAsShown(w(), page, threeWords(200, 61)).plainText(); }
};

} // namespace

TEST_F(PaintPages, BlackAndWhiteFillsTakeTheirWordsOutOfThePageTextUntilUndone)
{
    EXPECT_TRUE(w()->menu("mnuPaint")->menuAction()->isEnabled());
    const struct {
        const char *name;
        PaintEntry mode;
        bool burns;
    } cases[] = {
        {"black", PaintEntry::BlackFill, true},
        {"white", PaintEntry::WhiteFill, true},
        {"highlight", PaintEntry::Highlight, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        viewer::OpenImageInWindow(source, source, 1);
        const QRect overNumber(75, 5, 30, 30); // over the centre of "4711" (90, 20)
        fill(c.mode, overNumber);
        EXPECT_FALSE(fixtures::samePixels(shown(), filePage(1))); // the page shown changed
        EXPECT_EQ(burntAreas(w(), 1), c.burns ? QList<QRect>{overNumber} : QList<QRect>{});
        EXPECT_EQ(shownText(1), c.burns ? "Account closed" : "Account 4711 closed");
        // Only the page painted loses words.
        EXPECT_TRUE(burntAreas(w(), 0).isEmpty());
        EXPECT_TRUE(burntAreas(w(), 2).isEmpty());
        EXPECT_EQ(shownText(2), "Account 4711 closed");

        // Undo brings the words back with the pixels.
        undoLastChange(w());
        EXPECT_TRUE(fixtures::pixelsMatch(shown(), filePage(1)));
        EXPECT_TRUE(burntAreas(w(), 1).isEmpty());
        EXPECT_EQ(shownText(1), "Account 4711 closed");
        EXPECT_FALSE(view()->UnsavedPaint());
        viewer::setBurntAreas(w(), {});
    }
}

TEST_F(PaintPages, UndoGivesBackTheAreasBurntBeforeTheLastChangeOnly)
{
    fill(PaintEntry::BlackFill, QRect(15, 5, 30, 30)); // "Account"
    const imaging::Image afterFirst = shown();
    fill(PaintEntry::WhiteFill, QRect(135, 5, 30, 30)); // "closed"
    EXPECT_EQ(shownText(1), "4711");
    RestoreUndoSnapshot(w());
    EXPECT_TRUE(fixtures::pixelsMatch(shown(), afterFirst));
    EXPECT_EQ(burntAreas(w(), 1), QList<QRect>{QRect(15, 5, 30, 30)});
    EXPECT_EQ(shownText(1), "4711 closed");
    EXPECT_TRUE(view()->UnsavedPaint());
}

TEST_F(PaintPages, ABlankAnnotationBurnsTheAreaItWhitens)
{
    chooseAnnotateMode(w());
    PaintSelection(w(), 70, 5, 110, 35);
    ConfirmAnnotation(w()); // the box left empty
    ASSERT_EQ(burntAreas(w(), 1).size(), 1);
    EXPECT_TRUE(burntAreas(w(), 1)[0].contains(QPoint(90, 20)));
    EXPECT_EQ(shownText(1), "Account closed");
}

TEST_F(PaintPages, TypedTextTakesOutTheWordsUnderTheCellsItDrawsUntilUndone)
{
    // The box reaches over "4711" and "closed"; a one-letter text drawn at
    // its corner covers only the first (12 pt at 300 dpi: a 36-pixel cell).
    chooseAnnotateMode(w());
    PaintSelection(w(), 85, 5, 195, 55);
    w()->annotationBox()->setPlainText("x");
    ConfirmAnnotation(w());
    EXPECT_FALSE(fixtures::samePixels(shown(), filePage(1)));
    EXPECT_EQ(shownText(1), "Account closed");
    EXPECT_EQ(shownText(2), "Account 4711 closed");

    undoLastChange(w());
    EXPECT_TRUE(fixtures::pixelsMatch(shown(), filePage(1)));
    EXPECT_EQ(shownText(1), "Account 4711 closed");
}

TEST_F(PaintPages, LeavingAPaintedPageAsksAndItsSnapshotStaysWithIt)
{
    const QString question = viewer::unsavedPaintQuestion(w());
    fill(PaintEntry::BlackFill, QRect(75, 5, 30, 30));
    const imaging::Image painted = shown();

    // Every way to another page asks; Cancel keeps the painted page.
    const struct {
        const char *name;
        std::function<void()> turn;
    } turns[] = {
        {"next page", [] { viewer::pageCommand(viewer::activeWindow(), viewer::PageCommandKind::Next); }},
        {"first page", [] { viewer::pageCommand(viewer::activeWindow(), viewer::PageCommandKind::First); }},
        {"page list", [] { viewer::pagelistClicked(viewer::activeWindow(), 3); }},
    };
    for (const auto &t : turns) {
        SCOPED_TRACE(t.name);
        dialogs.boxes.clear();
        dialogs.answer(platform::Button::Cancel);
        t.turn();
        ASSERT_EQ(dialogs.messages(), std::vector<QString>{question});
        EXPECT_EQ(view()->CurrentPage(), 1);
        EXPECT_TRUE(fixtures::pixelsMatch(shown(), painted));
        EXPECT_EQ(shownText(1), "Account closed");
    }

    // No: page 3 comes, without paint; Undo there leaves it alone rather
    // than put page 2's snapshot over it.
    dialogs.answer(platform::Button::No);
    viewer::pageCommand(viewer::activeWindow(), viewer::PageCommandKind::Next);
    ASSERT_EQ(view()->CurrentPage(), 2);
    undoLastChange(w());
    EXPECT_TRUE(fixtures::pixelsMatch(shown(), filePage(2)));
    EXPECT_TRUE(burntAreas(w(), 1).isEmpty());
    EXPECT_EQ(shownText(2), "Account 4711 closed");

    // Back on page 2, read from its file: nothing burnt, and Undo gives page
    // 2 as it was before the paint, without asking anything.
    dialogs.boxes.clear();
    viewer::pageCommand(viewer::activeWindow(), viewer::PageCommandKind::Previous);
    ASSERT_EQ(view()->CurrentPage(), 1);
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(shownText(1), "Account 4711 closed");
    undoLastChange(w());
    EXPECT_TRUE(fixtures::pixelsMatch(shown(), filePage(1)));
    EXPECT_FALSE(view()->UnsavedPaint());
}

TEST_F(PaintPages, CopiedTextLacksTheWordsPaintBurntAway)
{
    auto log = std::make_shared<fixtures::JobLog>();
    auto owned = std::make_unique<fixtures::ScriptedJobs>(log);
    fixtures::ScriptedJobs *jobs = owned.get();
    viewer::PageTexts::attach(w(), std::move(owned));
    // "4711" is 100..140 across, 20..40 down: its centre at (120, 30).
    jobs->deliver(1, fixtures::pageOfLines("Account 4711 closed", 200, 61));
    QClipboard *cb = QApplication::clipboard();
    const auto copied = [&] {
        cb->clear();
        copyPageText(w());
        return cb->text().toStdString();
    };
    ASSERT_EQ(copied(), "Account 4711 closed");

    fill(PaintEntry::Highlight, QRect(105, 15, 30, 30));
    EXPECT_EQ(copied(), "Account 4711 closed");
    fill(PaintEntry::BlackFill, QRect(105, 15, 30, 30));
    EXPECT_EQ(copied(), "Account closed");
    undoLastChange(w());
    EXPECT_EQ(copied(), "Account 4711 closed");
}

// The Copy tool's text maps the rectangle through the page's turns: after
// an Undo, on a page turned before the paint, it still finds the word.
TEST_F(PaintPages, TheCopyToolFindsTheWordsAgainAfterUndo)
{
    auto owned = std::make_unique<fixtures::ScriptedJobs>(std::make_shared<fixtures::JobLog>());
    fixtures::ScriptedJobs *jobs = owned.get();
    viewer::PageTexts::attach(w(), std::move(owned));
    jobs->deliver(1, fixtures::pageOfLines("Account 4711 closed", 200, 61)); // "4711": 100..140, 20..40
    viewer::rotateImage(w(), 180); // "4711" now at 60..100, 21..41 of the 200 x 61 picture
    QClipboard *cb = QApplication::clipboard();
    const auto copiedFrom = [&](const QRect &r) {
        cb->clear();
        addSelectionText(w(), r);
        return cb->text().toStdString();
    };
    const QRect overNumber(55, 15, 50, 30);
    ASSERT_EQ(copiedFrom(overNumber), "4711");
    fill(PaintEntry::BlackFill, overNumber);
    EXPECT_EQ(copiedFrom(overNumber), "");
    undoLastChange(w());
    EXPECT_EQ(copiedFrom(overNumber), "4711");
}
