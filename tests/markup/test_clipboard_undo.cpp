/*
 * Checks how a clipboard picture replaces the shown page and how Undo brings back earlier pixels.
 * Each test starts from an opened one-page file, changes it by pasting, filling or typing, and
 * compares the view with a copy taken beforehand. A fill first saves the page in the window's undo
 * copy, while a paste saves nothing, so Undo after a paste returns to the state before the last
 * fill. Keyboard focus decides whether Undo reaches the annotation box or the page.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QTest>

#include "imaging/pageops.h"
#include "imaging/render.h"
#include "markup/annotation.h"
#include "markup/clipboard_undo.h"
#include "window_test.h"

using namespace markup;

using shell::appState;

namespace {

struct ClipboardUndo : fixtures::WindowTest {
    QString file;
    void SetUp() override
    {
        WindowTest::SetUp();
        QGuiApplication::clipboard()->clear();
        viewer::CreateImageWindow();
        file = writeTiff(inHome("a.tif"), 1, 200, 120, 8);
        open(file);
        w()->setCaption("Invoice 17");
    }
    void TearDown() override
    {
        QGuiApplication::clipboard()->clear();
        WindowTest::TearDown();
    }
    // Returns a copy, so later painting in the view cannot change the picture a test compares
    // against.
    imaging::Image shown() { return view()->ImageHandle()->copy(); }
    void expectShown(const imaging::Image &expected)
    {
        std::string why;
        EXPECT_TRUE(fixtures::samePixels(*view()->ImageHandle(), expected, &why)) << why;
    }
    void blacken(int x, int y)
    {
        // The mode is chosen only while its menu entry is unchecked, so repeated calls in one test
        // keep painting with the same fill.
        if (!w()->command(paintEntryCommand(PaintEntry::BlackFill))->isChecked())
            chooseFillMode(w(), PaintEntry::BlackFill);
        PaintSelection(w(), x, y, x + 20, y + 20);
    }
};

} // namespace

TEST_F(ClipboardUndo, PasteShowsTheClipboardImageUnderItsOwnCaption)
{
    QImage picture(64, 48, QImage::Format_RGB32);
    // A black 30 x 10 block off centre on white makes a shifted or flipped paste show up in the
    // comparison.
    picture.fill(Qt::white);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 30; ++x)
            picture.setPixel(x + 5, y + 7, qRgb(0, 0, 0));
    QGuiApplication::clipboard()->setImage(picture);
    appState().view.Magnification = 150;
    pasteClipboardImage(w());
    expectShown(imaging::fromQImage(picture));
    EXPECT_EQ(w()->caption(), "Clipboard");
    EXPECT_EQ(view()->ImageFile(), file);
    EXPECT_EQ(view()->Zoom(), 150);
    EXPECT_EQ(w()->undoCopy()->ImageHandle(), nullptr); // no snapshot
}

TEST_F(ClipboardUndo, PasteWithoutAnImageChangesNothingButTheViewSettings)
{
    const imaging::Image before = shown();
    QGuiApplication::clipboard()->setText("not a picture");
    appState().view.Magnification = 75;
    pasteClipboardImage(w());
    expectShown(before);
    EXPECT_EQ(w()->caption(), "Invoice 17");
    EXPECT_EQ(view()->Zoom(), 75);
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(ClipboardUndo, UndoInTheBoxUndoesTypingNotTheFill)
{
    blacken(10, 10);
    const imaging::Image filled = shown();
    chooseAnnotateMode(w());
    PaintSelection(w(), 40, 40, 190, 110);
    // Undo follows the focus, so the rest of the test means nothing unless the box holds it here.
    ASSERT_EQ(w()->focusWidget(), w()->annotationBox());
    QTest::keyClicks(w()->annotationBox(), "abc");
    undoLastChange(w());
    // How much typing one Undo takes back is left open; only the full "abc" must be gone.
    EXPECT_NE(w()->annotationBox()->toPlainText(), "abc");
    expectShown(filled);
    // With the focus back on the view Undo goes to the page, whose snapshot
    // the annotation rectangle took after the fill.
    const QString typed = w()->annotationBox()->toPlainText();
    w()->annotationBox()->hide();
    view()->setFocus();
    undoLastChange(w());
    EXPECT_EQ(w()->annotationBox()->toPlainText(), typed);
    expectShown(filled);
    blacken(100, 50);
    undoLastChange(w());
    expectShown(filled);
}

TEST_F(ClipboardUndo, UndoAfterPasteGivesBackTheLastSnapshot)
{
    const imaging::Image original = shown();
    undoLastChange(w()); // never painted: nothing happens
    expectShown(original);

    blacken(10, 10);
    blacken(50, 50);
    // The second fill's snapshot holds the first square but not the second.
    const imaging::Image beforeSecond = w()->undoCopy()->ImageHandle()->copy();
    QImage picture(30, 30, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    QGuiApplication::clipboard()->setImage(picture);
    // The painted page is left for the clipboard's picture: asked first.
    dialogs.answer(platform::Button::Cancel);
    pasteClipboardImage(w());
    EXPECT_NE(w()->caption(), "Clipboard");
    dialogs.answer(platform::Button::No);
    pasteClipboardImage(w());
    EXPECT_EQ(w()->caption(), "Clipboard");
    EXPECT_EQ(dialogs.boxes.size(), 2u);
    view()->setFocus();
    undoLastChange(w());
    expectShown(beforeSecond);
    // Rebuilds the expected page without the snapshot: blacken(10, 10) covers 10 to 30 on both
    // axes, hence a 20 x 20 rectangle.
    imaging::Image expected = original.copy();
    imaging::fillRect(expected, QRect(10, 10, 20, 20), imaging::Fill::Black);
    expectShown(expected);
}

TEST_F(ClipboardUndo, UndoOnAFaxPageKeepsItsProportions)
{
    const QString fax = writeTiff(inHome("fax.tif"), 1, 400, 200, 1, 204, 98);
    load(fax);
    // The page is written with resolutions 204 and 98, and 98 / 204 is about 48 percent.
    ASSERT_EQ(view()->AspectRatio(), 48);
    blacken(10, 10);
    undoLastChange(w());
    EXPECT_EQ(view()->AspectRatio(), 48);
}
