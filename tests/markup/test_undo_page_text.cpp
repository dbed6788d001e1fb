// Undo gives back the page as it was before the paint, and the page's text
// still lies where its words are: copied text and find marks need to know
// where the restored pixels stand in the file's page.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "fake_page_texts.h"
#include "markup/annotation.h"
#include "markup/clipboard_undo.h"
#include "markup/mouse_tools.h"
#include "search/hit_boxes.h"
#include "viewer/transforms.h"
#include "window_test.h"

using namespace markup;

namespace {

struct UndoPageText : fixtures::WindowTest {
    void SetUp() override
    {
        WindowTest::SetUp();
        QGuiApplication::clipboard()->clear();
        viewer::CreateImageWindow();
        open(writeTiff(inHome("a.tif"), 1, 300, 200));
        auto jobs = std::make_unique<fixtures::ScriptedJobs>(std::make_shared<fixtures::JobLog>());
        fixtures::ScriptedJobs *scripted = jobs.get();
        viewer::PageTexts::attach(w(), std::move(jobs));
        // "17" 100..120, "of" 130..150 on y 20..40; "full" 100..140 on y 60..80.
        scripted->deliver(0, fixtures::pageOfLines("Invoice 17 of March\npaid in full", 300, 200));
    }
    void TearDown() override
    {
        QGuiApplication::clipboard()->clear();
        WindowTest::TearDown();
    }
    std::string copiedText(float l, float t, float r, float b)
    {
        QGuiApplication::clipboard()->clear();
        armCopyTool(w());
        RegionDone(w(), l, t, r, b);
        const QMimeData *clip = QGuiApplication::clipboard()->mimeData();
        return clip ? clip->text().toStdString() : std::string("(nothing copied)");
    }
};

} // namespace

TEST_F(UndoPageText, CopiedTextIsRightAfterPaintIsUndone)
{
    struct Case {
        const char *name;
        int turn; // degrees clockwise before the paint
        float l, t, r, b; // around "17 of" and "full" on the page as shown
    };
    // Turned 90 degrees clockwise, the words at (x, y) lie at (200 - y, x).
    const Case cases[] = {{"upright", 0, 95, 15, 155, 85}, {"turned", 90, 115, 95, 185, 155}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.turn)
            viewer::rotateImage(w(), c.turn);
        const std::optional<QTransform> before = view()->filePageTransform();
        ASSERT_TRUE(before);
        ASSERT_EQ(copiedText(c.l, c.t, c.r, c.b), "17 of\nfull");
        // Black over a corner without words, then taken back.
        chooseFillMode(w(), PaintEntry::BlackFill);
        PaintSelection(w(), 250, 150, 290, 190);
        chooseFillMode(w(), PaintEntry::BlackFill); // paint off again
        RestoreUndoSnapshot(w());
        EXPECT_FALSE(view()->UnsavedPaint());
        EXPECT_EQ(view()->filePageTransform(), before) << "the restored page lost its place in the file's page";
        EXPECT_EQ(copiedText(c.l, c.t, c.r, c.b), "17 of\nfull");
    }
}
