#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFontDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <leptonica/allheaders.h>

#include "imaging/pageops.h"
#include "imaging/render.h"
#include "markup/annotation.h"
#include "window_test.h"

using namespace markup;

using shell::appState;

namespace {

struct Annotation : fixtures::WindowTest {
    void SetUp() override
    {
        WindowTest::SetUp();
        resetAnnotationRecord();
        viewer::CreateImageWindow();
    }
    void TearDown() override
    {
        setFontChooser(nullptr);
        WindowTest::TearDown();
    }
    // A one-page file shown at `zoom` %, not fitted. Black pages show whitening.
    void show(int depth = 1, bool black = false, int zoom = 100)
    {
        imaging::Image page = black ? imaging::Image::create(300, 200, depth) : fixtures::textPage(300, 200, depth);
        if (black)
            imaging::fillRect(page, QRect(0, 0, 300, 200), imaging::Fill::Black);
        pixSetResolution(page.get(), 300, 300);
        const QString path = inHome(QString("p%1%2.tif").arg(depth).arg(black ? "b" : ""));
        QFile::remove(path);
        imaging::writePage(page, path.toStdString(), imaging::Format::Tiff, false);
        open(path);
        view()->setFitMode(imaging::FitMode::Off);
        view()->setZoom(zoom);
    }
    imaging::Image shown() { return view()->ImageHandle()->copy(); }
    QPlainTextEdit *box() { return w()->annotationBox(); }
    bool ticked(PaintEntry e) { return w()->command(paintEntryCommand(e))->isChecked(); }
    // Dark pixels of the shown page inside r.
    int ink(const QRect &r)
    {
        const QImage q = imaging::toQImage(*view()->ImageHandle()).convertToFormat(QImage::Format_Grayscale8);
        int n = 0;
        const QRect c = r.intersected(q.rect());
        for (int y = c.top(); y <= c.bottom(); ++y)
            for (int x = c.left(); x <= c.right(); ++x)
                n += qGray(q.pixel(x, y)) < 128;
        return n;
    }
    void expectShown(const imaging::Image &expected)
    {
        std::string why;
        EXPECT_TRUE(fixtures::samePixels(*view()->ImageHandle(), expected, &why)) << why;
    }
    // Annotate mode on, a rectangle taken, `text` typed into the box.
    void annotate(float l, float t, float r, float b, const QString &text)
    {
        if (!ticked(PaintEntry::Annotate))
            chooseAnnotateMode(w());
        PaintSelection(w(), l, t, r, b);
        box()->setPlainText(text);
    }
};

} // namespace

TEST_F(Annotation, FillsChangeExactlyTheRectangleAndStayOn)
{
    const struct {
        PaintEntry entry;
        imaging::Fill fill;
    } cases[] = {
        {PaintEntry::BlackFill, imaging::Fill::Black},
        {PaintEntry::WhiteFill, imaging::Fill::White},
        {PaintEntry::Highlight, imaging::Fill::Invert},
    };
    for (int depth : {1, 8, 32}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << "fill " << int(c.fill) << " depth " << depth);
            show(depth);
            chooseFillMode(w(), c.entry);
            ASSERT_TRUE(ticked(c.entry));
            EXPECT_TRUE(view()->RubberBand());
            imaging::Image expected = shown();
            // Too narrow: nothing changes and no snapshot is taken.
            const bool hadSnapshot = w()->undoCopy()->ImageHandle() != nullptr;
            const imaging::Image snapshot = hadSnapshot ? w()->undoCopy()->ImageHandle()->copy() : imaging::Image();
            // This is 3 by 200 pixels: one side below 4 is enough to have the rectangle ignored.
            PaintSelection(w(), 10, 10, 13, 210);
            expectShown(expected);
            if (hadSnapshot)
                EXPECT_TRUE(fixtures::samePixels(*w()->undoCopy()->ImageHandle(), snapshot));
            else
                EXPECT_EQ(w()->undoCopy()->ImageHandle(), nullptr);
            // 4 x 4 is enough; fractional edges round to whole pixels, halves to even.
            PaintSelection(w(), 20.4f, 31.5f, 24.4f, 35.5f);
            // 20.4 and 24.4 give 20 and 24, 31.5 and 35.5 give 32 and 36, so exactly 4 by 4 pixels
            // change.
            imaging::fillRect(expected, QRect(20, 32, 4, 4), c.fill);
            expectShown(expected);
            PaintSelection(w(), 50, 60, 130, 100);
            imaging::fillRect(expected, QRect(50, 60, 80, 40), c.fill);
            expectShown(expected);
            EXPECT_TRUE(ticked(c.entry));
            chooseFillMode(w(), c.entry); // off again
            EXPECT_FALSE(ticked(c.entry));
            EXPECT_FALSE(view()->RubberBand());
        }
    }
}

TEST_F(Annotation, PaintInAnEmptyViewChangesNothing)
{
    for (PaintEntry e : {PaintEntry::BlackFill, PaintEntry::WhiteFill, PaintEntry::Highlight, PaintEntry::Annotate}) {
        SCOPED_TRACE(int(e));
        if (e == PaintEntry::Annotate)
            chooseAnnotateMode(w());
        else
            chooseFillMode(w(), e);
        PaintSelection(w(), 10, 10, 60, 40);
        if (e == PaintEntry::Annotate)
            ConfirmAnnotation(w());
        EXPECT_FALSE(view()->hasPicture());
        EXPECT_EQ(view()->ImageHandle(), nullptr);
        CancelAnnotation(w());
    }
}

TEST_F(Annotation, HighlightTwiceGivesThePageBack)
{
    show(8);
    const imaging::Image before = shown();
    chooseFillMode(w(), PaintEntry::Highlight);
    PaintSelection(w(), 15, 25, 115, 95);
    // The inverted area has 7000 pixels of a mostly white page, so well over 3000 turn dark.
    // Without this check a highlight that did nothing would pass the test too.
    EXPECT_GT(ink(QRect(15, 25, 100, 70)), 3000);
    PaintSelection(w(), 15, 25, 115, 95);
    expectShown(before);
}

TEST_F(Annotation, PaintEntriesExcludeEachOther)
{
    show();
    box()->setPlainText("kept");
    box()->show();
    chooseFillMode(w(), PaintEntry::BlackFill);
    EXPECT_TRUE(box()->isHidden());
    EXPECT_EQ(box()->toPlainText(), "kept");
    chooseFillMode(w(), PaintEntry::WhiteFill);
    EXPECT_FALSE(ticked(PaintEntry::BlackFill));
    EXPECT_TRUE(ticked(PaintEntry::WhiteFill));
    EXPECT_TRUE(view()->RubberBand());
    chooseAnnotateMode(w());
    EXPECT_FALSE(ticked(PaintEntry::WhiteFill));
    EXPECT_TRUE(ticked(PaintEntry::Annotate));
    EXPECT_TRUE(view()->RubberBand());
    chooseFillMode(w(), PaintEntry::Highlight);
    EXPECT_FALSE(ticked(PaintEntry::Annotate));
    EXPECT_TRUE(ticked(PaintEntry::Highlight));
    chooseAnnotateMode(w());
    chooseAnnotateMode(w()); // toggles off, the rubber band with it
    for (PaintEntry e : {PaintEntry::Annotate, PaintEntry::BlackFill, PaintEntry::WhiteFill, PaintEntry::Highlight})
        EXPECT_FALSE(ticked(e));
    EXPECT_FALSE(view()->RubberBand());
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(Annotation, AnnotateIsRefusedInFitInWindowWhileFillsStillWork)
{
    show();
    view()->setFitMode(imaging::FitMode::Window);
    chooseFillMode(w(), PaintEntry::BlackFill);
    chooseAnnotateMode(w());
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "This function is not available if the image scale is set to 'Fit-in-Window.  "
                                     "Please select a magnification scale in the View menu.");
    EXPECT_EQ(dialogs.boxes[0].icon, platform::Icon::Exclamation);
    EXPECT_TRUE(ticked(PaintEntry::BlackFill));
    EXPECT_FALSE(ticked(PaintEntry::Annotate));
    PaintSelection(w(), 10, 10, 30, 30);
    EXPECT_EQ(ink(QRect(10, 10, 20, 20)), 400);
}

TEST_F(Annotation, FontHeightFollowsResolutionAndZoom)
{
    // The height is points times resolution divided by zoom: 12 * 200 / 100 = 24, and twice that
    // at 50 %. A resolution of 0 still gives a usable height, 22 for 12 points, but a zoom of 0
    // cannot be divided by and gives the fallback, the last argument.
    const struct {
        double points;
        int resolution, zoom, height;
    } cases[] = {
        {12, 200, 100, 24}, {12, 200, 50, 48},  {12, 0, 100, 22}, {12, 200, 0, 17}, // 17: the fallback
        {12, 300, 200, 18}, {10, 204, 100, 20}, // 20.4
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.points << " pt, " << c.resolution << " dpi, " << c.zoom << " %");
        EXPECT_EQ(annotationFontHeight(c.points, c.resolution, c.zoom, 17), c.height);
    }
}

TEST_F(Annotation, LinesArePaddedAndSpacedBelowTheCorner)
{
    // Blanks are added behind the text, two for the short lines and four for 24 characters, and a
    // carriage return left at the end of the line is dropped.
    EXPECT_EQ(paddedAnnotationLine("Hello"), "Hello  ");
    EXPECT_EQ(paddedAnnotationLine(QString(24, 'x')), QString(24, 'x') + "    ");
    EXPECT_EQ(paddedAnnotationLine("ab\r"), "ab  ");

    const auto one = placeAnnotationLines({"only"}, 24, 3000, 10.5f, 20.5f);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].x, 10); // halves go to the even neighbour
    EXPECT_EQ(one[0].y, 20);
    EXPECT_EQ(one[0].text, "only  ");

    // Lines are set 3 pixels closer than their height: 24 - 3 = 21, so they start at 40, 61 and
    // 82.
    const auto three = placeAnnotationLines({"a", "b", "c"}, 24, 3000, 7, 40);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[0].y, 40);
    EXPECT_EQ(three[1].y, 61);
    EXPECT_EQ(three[2].y, 82);
    // A very short box caps the pitch at its height in twips per line.
    const auto squeezed = placeAnnotationLines({"a", "b"}, 24, 30, 0, 0);
    // Two lines share 30 twips, 15 each, which is less than the height of 24 and takes its place:
    // 15 - 3 = 12.
    EXPECT_EQ(squeezed[1].y, 12);
    EXPECT_TRUE(placeAnnotationLines({}, 24, 3000, 0, 0).empty());
}

TEST_F(Annotation, ARectangleOpensTheBoxOverIt)
{
    show(1, false, 50);
    chooseAnnotateMode(w());
    box()->setPlainText("old");
    PaintSelection(w(), 40, 60, 240, 140);
    // The rectangle is split between two places: left and top go to the application state, right
    // and bottom to the annotation record. All four are in page pixels, whatever the zoom.
    EXPECT_EQ(appState().scratch.AnnotationLeft, 40.f);
    EXPECT_EQ(appState().scratch.AnnotationTop, 60.f);
    EXPECT_EQ(annotationRecord().AnnotationRight, 240.f);
    EXPECT_EQ(annotationRecord().AnnotationBottom, 140.f);
    EXPECT_FALSE(box()->isHidden());
    EXPECT_TRUE(box()->toPlainText().isEmpty());
    EXPECT_EQ(w()->focusWidget(), box());
    // At 50 % the 200 by 80 page pixels cover 100 by 40 on the screen, and the corner at 40, 60
    // lies 20, 30 from the page's corner.
    EXPECT_EQ(box()->size(), QSize(100, 40));
    // Its corner is where the rectangle's corner shows on screen.
    const QPoint corner = view()->viewport()->mapTo(w(), view()->pageRect().topLeft() + QPoint(20, 30));
    EXPECT_EQ(box()->pos(), corner);
    // A rectangle below 4 pixels is ignored.
    box()->hide();
    PaintSelection(w(), 40, 60, 43, 140);
    EXPECT_TRUE(box()->isHidden());
}

TEST_F(Annotation, BoxLinesFollowItsWrapping)
{
    show();
    chooseAnnotateMode(w());
    PaintSelection(w(), 0, 0, 120, 150);
    box()->setPlainText("one two three four five six seven eight nine ten\nlast\n");
    // The blank at which a line wraps is dropped, so joining with blanks gives the text back. The
    // line feed at the end makes a last, empty line, hence the blank after "last" below.
    const QStringList lines = wrappedBoxLines(box());
    ASSERT_GT(lines.size(), 3); // the first paragraph wrapped
    EXPECT_EQ(lines.join(" "), "one two three four five six seven eight nine ten last ");
    for (const QString &l : lines)
        EXPECT_FALSE(l.endsWith(' ')) << l.toStdString();
    EXPECT_EQ(lines.back(), "");
    // A word wider than the box is broken without losing a letter.
    box()->setPlainText(QString(60, 'w'));
    EXPECT_EQ(wrappedBoxLines(box()).join(""), QString(60, 'w'));
}

TEST_F(Annotation, ConfirmBurnsTheTextIntoThePage)
{
    show(1); // a text page: ink outside the annotation must stay as it is
    const imaging::Image before = shown();
    annotate(20, 30, 280, 190, "Hello\nWorld\nAgain");
    ConfirmAnnotation(w());
    EXPECT_TRUE(box()->isHidden());
    // The text stays in the hidden box; the second confirm below relies on it.
    EXPECT_EQ(box()->toPlainText(), "Hello\nWorld\nAgain");
    EXPECT_TRUE(ticked(PaintEntry::Annotate));
    EXPECT_TRUE(view()->RubberBand());
    // 12 pt at 300 dpi and 100 %: 36-pixel lines at a pitch of 33.
    const imaging::Image after = shown();
    imaging::Image outside = after.copy();
    imaging::Image original = before.copy();
    // Both copies are whitened over the area of the text, from x 20 to the right edge and 102 rows
    // down, so the comparison covers only what must stay untouched.
    for (imaging::Image *p : {&outside, &original})
        imaging::fillRect(*p, QRect(20, 30, 280, 2 * 33 + 36), imaging::Fill::White);
    std::string why;
    EXPECT_TRUE(fixtures::samePixels(outside, original, &why)) << why;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Each line's text shows in its own band; the opaque cells cleared
        // the page's own ink there.
        EXPECT_GT(ink(QRect(20, 30 + i * 33 + 8, 100, 20)), 20);
    }
    // Undo gives back the page as it was before the text.
    RestoreUndoSnapshot(w());
    expectShown(before);

    // Insert with the box hidden draws the last text again at the same corner.
    ConfirmAnnotation(w());
    expectShown(after);
}

TEST_F(Annotation, ABlankTextWhitensExactlyTheDraggedRectangle)
{
    const struct {
        int zoom;
        QRect whitened;
    } cases[] = {
        {50, QRect(10, 20, 40, 30)},
        {100, QRect(10, 20, 40, 30)},
        {200, QRect(10, 20, 40, 30)}, // not the box's size on screen
        {300, QRect(10, 20, 40, 30)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.zoom);
        // The page is black so that each whitened pixel shows. The rectangle is in page pixels, 10
        // to 50 across and 20 to 50 down, so 40 by 30 are cleared at each zoom.
        show(1, true, c.zoom);
        imaging::Image expected = shown();
        annotate(10, 20, 50, 50, "   ");
        ConfirmAnnotation(w());
        imaging::fillRect(expected, c.whitened, imaging::Fill::White);
        expectShown(expected);
        CancelAnnotation(w());
    }
}

TEST_F(Annotation, BoxKeysConfirmOrCancel)
{
    show(1, true);
    installAnnotationBoxKeys(w());
    const imaging::Image before = shown();
    chooseAnnotateMode(w());
    PaintSelection(w(), 10, 10, 200, 100);
    QTest::keyClicks(box(), "ab");
    EXPECT_EQ(box()->toPlainText(), "ab");
    QTest::keyClick(box(), Qt::Key_Left);
    QTest::keyClick(box(), Qt::Key_Delete); // never deletes a character
    EXPECT_TRUE(box()->isHidden());
    EXPECT_TRUE(box()->toPlainText().isEmpty());
    EXPECT_FALSE(view()->RubberBand());
    EXPECT_FALSE(ticked(PaintEntry::Annotate));
    expectShown(before);

    chooseAnnotateMode(w());
    PaintSelection(w(), 10, 10, 200, 100);
    QTest::keyClicks(box(), "x");
    QTest::keyClick(box(), Qt::Key_Escape);
    EXPECT_TRUE(box()->isHidden());
    EXPECT_FALSE(ticked(PaintEntry::Annotate));

    appState().view.MouseTool = shell::MouseTool::Zoom;
    chooseAnnotateMode(w());
    PaintSelection(w(), 10, 10, 200, 100);
    QTest::keyClicks(box(), "ab");
    QTest::keyClick(box(), Qt::Key_Insert);
    EXPECT_TRUE(box()->isHidden());
    EXPECT_EQ(box()->toPlainText(), "ab");
    EXPECT_TRUE(ticked(PaintEntry::Annotate));
    EXPECT_EQ(appState().view.MouseTool, shell::MouseTool::Zoom);
    EXPECT_LT(ink(QRect(10, 10, 40, 36)), 40 * 36); // the text cell went white around the letters
}

TEST_F(Annotation, ConfirmBeforeAnyAnnotationLeavesThePageAlone)
{
    show(1, true);
    const imaging::Image before = shown();
    chooseFillMode(w(), PaintEntry::BlackFill);
    // No rectangle has been taken since the record was reset, so there is nothing to draw, and no
    // undo copy may be made either.
    ConfirmAnnotation(w()); // Insert in the armed view
    expectShown(before);
    EXPECT_EQ(w()->undoCopy()->ImageHandle(), nullptr);
}

TEST_F(Annotation, TheRealFontDialogOffersColourAndCancelChangesNothing)
{
    show();
    const QFont before = box()->font();
    bool sawColour = false;
    // The dialog is modal and ChooseAnnotationFont() returns only after it has closed. The timer
    // is therefore set first and fires in the dialog's own event loop, where it looks at the
    // buttons and rejects the dialog.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFontDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            sawColour = sawColour || b->text() == "&Colour...";
        dialog->reject();
    });
    ChooseAnnotationFont(w());
    EXPECT_TRUE(sawColour);
    EXPECT_EQ(box()->font(), before);
    EXPECT_EQ(appState().settings.AnnotationFontName, "MS Sans Serif");
}

TEST_F(Annotation, CancelLeavesTheToolAlone)
{
    show();
    appState().view.MouseTool = shell::MouseTool::Copy;
    view()->setSelectMode(viewer::SelectMode::Drag);
    annotate(10, 10, 100, 100, "typed");
    CancelAnnotation(w());
    EXPECT_TRUE(box()->isHidden());
    EXPECT_TRUE(box()->toPlainText().isEmpty());
    EXPECT_FALSE(view()->RubberBand());
    EXPECT_FALSE(ticked(PaintEntry::Annotate));
    EXPECT_EQ(appState().view.MouseTool, shell::MouseTool::Copy);
    EXPECT_EQ(view()->SelectMode(), viewer::SelectMode::Drag);
}

TEST_F(Annotation, FontDialogStartsFromItsLastChoice)
{
    show();
    chooseAnnotateMode(w());
    PaintSelection(w(), 10, 10, 200, 100); // the box is open
    std::vector<FontChoice> starts;
    std::optional<FontChoice> answer;
    // Takes the place of the dialog. It notes what it is started with and gives back the answer as
    // it is at the time of the call; an empty one means cancelled.
    setFontChooser([&](QWidget *, const FontChoice &start) {
        starts.push_back(start);
        return answer;
    });
    const QFont original = box()->font();
    ChooseAnnotationFont(w()); // cancelled
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].font.family(), original.family());
    EXPECT_EQ(box()->font(), original);
    EXPECT_EQ(appState().settings.AnnotationFontName, "MS Sans Serif");

    QFont chosen("DejaVu Serif");
    chosen.setPointSizeF(20);
    chosen.setBold(true);
    chosen.setItalic(true);
    chosen.setUnderline(true);
    answer = FontChoice{chosen, QColor(200, 0, 0)};
    ChooseAnnotationFont(w());
    EXPECT_EQ(appState().settings.AnnotationFontName, chosen.family());
    EXPECT_EQ(appState().settings.AnnotationFontSize, 20.f);
    EXPECT_TRUE(appState().settings.AnnotationFontBold);
    EXPECT_TRUE(appState().settings.AnnotationFontItalic);
    EXPECT_EQ(annotationRecord().AnnotationColor, QColor(200, 0, 0).rgba());
    EXPECT_EQ(box()->font().family(), chosen.family());
    EXPECT_EQ(box()->font().pointSizeF(), 20.0);
    EXPECT_TRUE(box()->font().bold());
    EXPECT_FALSE(box()->font().underline()); // not taken over
    EXPECT_EQ(box()->palette().color(QPalette::Text), QColor(200, 0, 0));
    EXPECT_EQ(w()->focusWidget(), box());

    answer.reset();
    ChooseAnnotationFont(w());
    ASSERT_EQ(starts.size(), 3u);
    // The remembered choice keeps the underline that the box left out, so the start of the dialog
    // must not be rebuilt from the box's font.
    EXPECT_TRUE(starts[2].font.underline()); // the dialog remembers what it was given
    EXPECT_EQ(starts[2].color, QColor(200, 0, 0));
    // The choice has reached the settings in memory, but not the settings file.
    EXPECT_FALSE(fixtures::readFile(appState().program.IniFilePath).contains("DejaVu"));
}

TEST_F(Annotation, UndoGivesBackThePageBeforeTheLastChangeOnly)
{
    show(8);
    const imaging::Image start = shown();
    RestoreUndoSnapshot(w()); // nothing taken yet
    expectShown(start);
    chooseFillMode(w(), PaintEntry::BlackFill);
    PaintSelection(w(), 10, 10, 60, 60);
    const imaging::Image afterFirst = shown();
    PaintSelection(w(), 100, 100, 160, 160);
    // Each change replaces the snapshot, so undo goes back one step. A second undo puts back the
    // same page again: it neither goes further nor brings the change back.
    RestoreUndoSnapshot(w());
    expectShown(afterFirst);
    RestoreUndoSnapshot(w());
    expectShown(afterFirst);
    EXPECT_EQ(view()->Zoom(), int(appState().view.Magnification)); // view settings applied again

    // The snapshot belongs to its page: after another file is shown it stays out.
    show(1);
    const imaging::Image other = shown();
    RestoreUndoSnapshot(w());
    expectShown(other);
}

TEST_F(Annotation, PaintAndTextAreAskedAboutUntilUndoneOrSaved)
{
    const QString other = writeTiff(inHome("other.tif"), 1);
    auto leaveAndCount = [&] {
        dialogs.boxes.clear();
        dialogs.answer(platform::Button::Cancel);
        appState().scratch.PendingFile = other;
        viewer::LoadPendingFile(viewer::activeWindow());
        return dialogs.boxes.size();
    };
    show();
    EXPECT_EQ(leaveAndCount(), 0u); // but it loads: start again
    show();
    chooseFillMode(w(), PaintEntry::Highlight);
    PaintSelection(w(), 10, 10, 50, 50);
    EXPECT_EQ(leaveAndCount(), 1u);
    RestoreUndoSnapshot(w()); // the only change undone: nothing to save
    EXPECT_EQ(leaveAndCount(), 0u);

    show();
    annotate(10, 10, 120, 40, "Paid");
    ConfirmAnnotation(w());
    PaintSelection(w(), 10, 60, 50, 100); // a second rectangle, same mode: the box opens again
    CancelAnnotation(w());
    RestoreUndoSnapshot(w()); // back to the page with the text on it
    EXPECT_EQ(leaveAndCount(), 1u);
    EXPECT_GT(ink(QRect(10, 10, 110, 30)), 0);
}
