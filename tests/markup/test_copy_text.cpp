/*
 * Checks that copying from the page view puts recognised words on the clipboard. The fixture opens
 * a two-page image and attaches a scripted job source, so a test decides when the text of a page
 * arrives or fails. Two routes are driven: the copy tool, which takes a rectangle and leaves its
 * pixels plus the words inside it, and copyPageText, which copies the text of the shown page or
 * throws an imaging::Error with the reason. Results are read back from the application's one
 * clipboard, so it is cleared before and after each test.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

#include "fake_page_texts.h"
#include "imaging/error.h"
#include "markup/clipboard_undo.h"
#include "markup/mouse_tools.h"
#include "viewer/transforms.h"
#include "window_test.h"

using namespace markup;

namespace {

struct CopyText : fixtures::WindowTest {
    // Not owned: SetUp hands the object over to PageTexts, and the pointer is taken before that
    // move because the unique_ptr is empty afterwards.
    fixtures::ScriptedJobs *jobs = nullptr;

    void SetUp() override
    {
        WindowTest::SetUp();
        QGuiApplication::clipboard()->clear();
        viewer::CreateImageWindow();
        open(writeTiff(inHome("a.tif"), 2, 300, 200));
        auto owned = std::make_unique<fixtures::ScriptedJobs>(std::make_shared<fixtures::JobLog>());
        jobs = owned.get();
        viewer::PageTexts::attach(w(), std::move(owned));
    }
    void TearDown() override
    {
        QGuiApplication::clipboard()->clear();
        WindowTest::TearDown();
    }
    // Words: "Invoice" 20..90, "17" 100..120, "of" 130..150, "March" 160..210
    // on y 20..40; "paid" 20..60, "in" 70..90, "full" 100..140 on y 60..80.
    void deliverPage() { jobs->deliver(0, fixtures::pageOfLines("Invoice 17 of March\npaid in full", 300, 200)); }
    void copyRect(float l, float t, float r, float b)
    {
        armCopyTool(w());
        RegionDone(w(), l, t, r, b);
    }
    const QMimeData *clip() { return QGuiApplication::clipboard()->mimeData(); }
};

} // namespace

TEST_F(CopyText, TheCopyToolPutsTheWordsInsideBesideThePixels)
{
    deliverPage();
    struct Case {
        const char *name;
        std::function<void()> arrange;
        float l, t, r, b;
        const char *text;
    };
    // A word counts when its middle lies in the rectangle. For x 95..155 that takes "17" (middle
    // 110), "of" (140) and "full" (120) but not "March" (185) or "in" (80). In the second case
    // "Invoice" has its middle at 55, past the right edge at 50.
    const Case cases[] = {{"two lines, parts of each", [] {}, 95, 15, 155, 85, "17 of\nfull"},
                          {"a word whose middle is outside is left out", [] {}, 20, 15, 50, 45, ""},
                          // Turned 90 degrees clockwise, the same words lie at (200 - y, x).
                          {"turned", [&] { viewer::rotateImage(w(), 90); }, 115, 95, 185, 155, "17 of\nfull"},
                          {"turned back and flipped",
                           [&] {
                               // The cases share one window, so this adds to the 90 degrees of the
                               // case before and makes a full turn. The flip then maps x to 300 -
                               // x, which moves 95..155 to 145..205.
                               viewer::rotateImage(w(), 270);
                               viewer::flipImageHorizontal(w());
                           },
                           300 - 155, 15, 300 - 95, 85, "17 of\nfull"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        QGuiApplication::clipboard()->clear();
        copyRect(c.l, c.t, c.r, c.b);
        ASSERT_NE(clip(), nullptr);
        EXPECT_TRUE(clip()->hasImage()) << "the pixels stay on the clipboard";
        EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(int(c.r - c.l), int(c.b - c.t)));
        EXPECT_EQ(clip()->text().toStdString(), c.text);
    }
}

TEST_F(CopyText, WithoutTextReadyTheCopyToolCopiesThePixelsAlone)
{
    copyRect(95, 15, 155, 85);
    ASSERT_NE(clip(), nullptr);
    EXPECT_TRUE(clip()->hasImage());
    EXPECT_FALSE(clip()->hasText());
    // A picture pasted over the page is not the page the text belongs to.
    deliverPage();
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::white);
    // The picture has the same size as the page, so its dimensions cannot tell the two apart.
    QGuiApplication::clipboard()->setImage(picture);
    pasteClipboardImage(w());
    copyRect(95, 15, 155, 85);
    EXPECT_TRUE(clip()->hasImage());
    EXPECT_FALSE(clip()->hasText());
}

TEST_F(CopyText, CopyPageTextCopiesTheShownPageOrSaysWhyItCannot)
{
    // Folds both outcomes into one string: the reason if the copy throws, otherwise the text that
    // reached the clipboard.
    auto message = [&] {
        try {
            copyPageText(w());
        } catch (const imaging::Error &e) {
            return std::string(e.what());
        }
        return QGuiApplication::clipboard()->text().toStdString();
    };
    EXPECT_EQ(message(), "cannot copy the text of the page: it is still being recognised");
    deliverPage();
    EXPECT_EQ(message(), "Invoice 17 of March\npaid in full");
    view()->setCurrentPage(1);
    jobs->fail(1, "the text of page 2 of a.tif cannot be read: the recognition helper stopped (Segmentation fault)");
    EXPECT_EQ(message(), "cannot copy the text of the page: the text of page 2 of a.tif cannot be read: the "
                         "recognition helper stopped (Segmentation fault)");
    jobs->deliver(1, fixtures::pageOfLines("", 300, 201));
    EXPECT_EQ(message(), "cannot copy the text of the page: the text of page 2 of a.tif cannot be read: the "
                         "recognition helper stopped (Segmentation fault)")
        << "the first outcome of a page holds";
}

TEST_F(CopyText, CopyPageTextOfAPageWithoutWordsSaysSo)
{
    jobs->deliver(0, fixtures::pageOfLines("", 300, 200));
    EXPECT_THROW(
        {
            try {
                copyPageText(w());
            } catch (const imaging::Error &e) {
                EXPECT_STREQ(e.what(), "cannot copy the text of the page: no words were found on it");
                // Thrown again so that EXPECT_THROW still sees it; swallowed here, the right
                // message would count as a failure.
                throw;
            }
        },
        imaging::Error);
}
