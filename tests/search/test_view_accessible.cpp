// What a screen reader reads of the page the view shows: its text through
// Qt's accessible text interface, word by word and line by line, each
// letter where the page shows it, and the text announced when it changes.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QPainter>

#include "fake_page_texts.h"
#include "imaging/pageops.h"
#include "search/view_accessible.h"
#include "viewer/page_navigation.h"
#include "viewer/transforms.h"
#include "viewer/unsaved_paint.h"
#include "window_test.h"

namespace {

text::Word word(int x, int y, int w, const std::string &t)
{
    return {{x, y, w, 24}, 95, t};
}

// Two blocks: "Please pay" / "invoice 4711", then "Thanks".
text::PageText invoicePage()
{
    text::PageText p;
    p.width = 400;
    p.height = 301;
    p.blocks.push_back({{20, 20, 260, 64},
                        {{{20, 20, 200, 24}, {word(20, 20, 120, "Please"), word(160, 20, 60, "pay")}},
                         {{20, 60, 260, 24}, {word(20, 60, 140, "invoice"), word(200, 60, 80, "4711")}}}});
    p.blocks.push_back({{20, 140, 120, 24}, {{{20, 140, 120, 24}, {word(20, 140, 120, "Thanks")}}}});
    return p;
}
const QString kText = QStringLiteral("Please pay\ninvoice 4711\n\nThanks");
const QRect kNumber(200, 60, 80, 24); // "4711", offsets 19 to 23

// White pages, each with a black bar where the text says "4711" is, so that
// the view's own drawing shows where its letters belong.
QString writeMarkedPages(const QString &path, int pages)
{
    for (int i = 0; i < pages; ++i) {
        QImage q(400, 300 + i, QImage::Format_RGB32);
        q.fill(Qt::white);
        QPainter(&q).fillRect(kNumber, Qt::black);
        imaging::writePage(imaging::fromQImage(q), path.toStdString(), imaging::Format::Tiff, true);
    }
    return path;
}

struct ViewAccessible : fixtures::WindowTest {
    fixtures::ScriptedJobs *jobs = nullptr;

    void SetUp() override
    {
        WindowTest::SetUp();
        const QString file = writeMarkedPages(inHome("invoice.tif"), 3);
        viewer::OpenImageInWindow(file, file, 1);
        view()->setFitMode(imaging::FitMode::Off);
        view()->setZoom(100);
        auto owned = std::make_unique<fixtures::ScriptedJobs>(std::make_shared<fixtures::JobLog>());
        jobs = owned.get();
        viewer::PageTexts::attach(w(), std::move(owned));
        search::offerPageText(w());
    }
    QAccessibleInterface *accessible() { return QAccessible::queryAccessibleInterface(view()); }
    QAccessibleTextInterface *text() { return accessible()->textInterface(); }
    std::string description() { return accessible()->text(QAccessible::Description).toStdString(); }
    std::string all() { return text()->text(0, text()->characterCount()).toStdString(); }
    // The letter's rectangle in viewport pixels.
    QRect letter(int offset)
    {
        return text()->characterRect(offset).translated(-view()->viewport()->mapToGlobal(QPoint(0, 0)));
    }
};

} // namespace

TEST_F(ViewAccessible, OffersThePageTextOnceItIsReady)
{
    ASSERT_NE(accessible(), nullptr);
    EXPECT_EQ(accessible()->role(), QAccessible::Document);
    EXPECT_EQ(accessible()->text(QAccessible::Name).toStdString(), "Page");
    EXPECT_TRUE(accessible()->state().readOnly);
    ASSERT_NE(text(), nullptr);
    EXPECT_EQ(text()->characterCount(), 0);
    EXPECT_EQ(description(), "The text of page 2 is not ready yet.");

    jobs->deliver(1, invoicePage());
    EXPECT_EQ(all(), kText.toStdString());
    EXPECT_EQ(description(), "Page 2 of 3, 5 words");

    jobs->fail(0, "the text of page 1 of invoice.tif cannot be read: no language data");
    viewer::turnToPage(w(), 0);
    EXPECT_EQ(text()->characterCount(), 0);
    EXPECT_EQ(description(), "Page 1 has no text: the text of page 1 of invoice.tif cannot be read: no language data");
}

TEST_F(ViewAccessible, ReadsByWordLineAndParagraph)
{
    jobs->deliver(1, invoicePage());
    ASSERT_EQ(all(), kText.toStdString());
    using B = QAccessible::TextBoundaryType;
    enum Where { Before, At, After };
    const struct {
        int offset;
        B boundary;
        Where where;
        const char *text;
        int start, end;
    } cases[] = {
        {2, B::WordBoundary, At, "Please", 0, 6},
        {6, B::WordBoundary, At, " ", 6, 7}, // the space between two words
        {2, B::WordBoundary, After, "pay", 7, 10},
        {8, B::WordBoundary, After, "invoice", 11, 18}, // across the line end
        {11, B::WordBoundary, Before, "pay", 7, 10},
        {24, B::WordBoundary, After, "Thanks", 25, 31}, // across the block end
        {31, B::WordBoundary, At, "Thanks", 25, 31}, // a caret after the last letter
        {0, B::WordBoundary, Before, "", -1, -1},
        {27, B::WordBoundary, After, "", -1, -1},
        {3, B::LineBoundary, At, "Please pay\n", 0, 11},
        {20, B::LineBoundary, At, "invoice 4711\n\n", 11, 25},
        {3, B::LineBoundary, After, "invoice 4711\n\n", 11, 25},
        {27, B::LineBoundary, Before, "invoice 4711\n\n", 11, 25},
        {27, B::LineBoundary, After, "", -1, -1},
        {3, B::ParagraphBoundary, At, "Please pay\ninvoice 4711\n\n", 0, 25},
        {3, B::ParagraphBoundary, After, "Thanks", 25, 31},
        {2, B::SentenceBoundary, At, "Please pay\n", 0, 11},
        {2, B::CharBoundary, At, "e", 2, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + " boundary " + std::to_string(int(c.boundary)) + " where "
                     + std::to_string(int(c.where)));
        int start = -2, end = -2;
        QString got;
        if (c.where == Before)
            got = text()->textBeforeOffset(c.offset, c.boundary, &start, &end);
        else if (c.where == At)
            got = text()->textAtOffset(c.offset, c.boundary, &start, &end);
        else
            got = text()->textAfterOffset(c.offset, c.boundary, &start, &end);
        EXPECT_EQ(got.toStdString(), c.text);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
    }
}

// Each letter of "4711" inside the black bar the view draws for it, the four
// in reading order and covering it, at two zooms and turned; a point on a
// letter gives its offset back.
TEST_F(ViewAccessible, LettersLieWhereTheViewShowsTheirWord)
{
    jobs->deliver(1, invoicePage());
    struct Case {
        const char *name;
        std::function<void()> arrange;
        bool across; // the word runs across the screen, else down it
    };
    const Case cases[] = {
        {"100 %", [&] { view()->setZoom(100); }, true},
        {"250 %", [&] { view()->setZoom(250); }, true},
        {"turned 90 degrees at 150 %",
         [&] {
             view()->setZoom(150);
             viewer::rotateImage(w(), 90);
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        text()->scrollToSubstring(19, 23);
        view()->Display();
        QCoreApplication::processEvents();
        const QImage shot = view()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QRect bar;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (qGray(shot.pixel(x, y)) < 60)
                    bar |= QRect(x, y, 1, 1);
        ASSERT_FALSE(bar.isEmpty());
        ASSERT_TRUE(shot.rect().adjusted(1, 1, -1, -1).contains(bar)) << "the word is scrolled into view";
        QRect letters;
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            const QRect r = letter(19 + k);
            EXPECT_TRUE(bar.adjusted(-1, -1, 1, 1).contains(r))
                << r.x() << "," << r.y() << " " << r.width() << "x" << r.height() << " in " << bar.x() << "," << bar.y()
                << " " << bar.width() << "x" << bar.height();
            EXPECT_GE(r.width() * r.height() * 4, bar.width() * bar.height() * 3 / 4);
            if (k > 0) {
                const QRect before = letter(19 + k - 1);
                if (c.across)
                    EXPECT_GT(r.center().x(), before.center().x());
                else
                    EXPECT_NE(r.center().y(), before.center().y());
            }
            letters |= r;
            EXPECT_EQ(text()->offsetAtPoint(view()->viewport()->mapToGlobal(r.center())), 19 + k);
        }
        EXPECT_TRUE(letters.contains(bar.adjusted(1, 1, -1, -1)));
        EXPECT_EQ(text()->offsetAtPoint(view()->viewport()->mapToGlobal(bar.topLeft() - QPoint(5, 5))), -1);
    }
    EXPECT_TRUE(text()->characterRect(10).isEmpty()); // a line break is nowhere
}

TEST_F(ViewAccessible, TheTextFollowsPaintAndPages)
{
    jobs->deliver(1, invoicePage());
    ASSERT_EQ(all(), kText.toStdString());

    // "4711" blackened: it leaves the text; Undo brings it back.
    view()->DeviceContext().BitBlt(195, 55, 90, 34, rop::Blackness);
    viewer::noteBurntArea(w(), QRect(195, 55, 90, 34));
    EXPECT_EQ(all(), "Please pay\ninvoice\n\nThanks");
    EXPECT_EQ(description(), "Page 2 of 3, 4 words");
    viewer::setBurntAreas(w(), {});
    EXPECT_EQ(all(), kText.toStdString());
    view()->setUnsavedPaint(false); // the page may be left without a question

    // Another page: its text is not there yet; then it comes.
    viewer::turnToPage(w(), 2);
    EXPECT_EQ(all(), "");
    EXPECT_EQ(description(), "The text of page 3 is not ready yet.");
    jobs->deliver(2, fixtures::pageOfLines("Second reminder", 400, 302));
    EXPECT_EQ(all(), "Second reminder");
    EXPECT_EQ(description(), "Page 3 of 3, 2 words");
}
