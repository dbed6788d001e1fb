// The imaging hand-off from the clipboard, the hand-off lines stepped with
// beeps, and the query list file.
#include "integration/command_link.h"
#include "integration/handoff.h"
#include "integration/query_list.h"
#include "window_fixture.h"

using namespace integration;
using shell::appState;

namespace {

using HandOff = WindowFixture;

// Only a text with the exact marker "#F#" is a hand-off. An empty clipboard, a bare path, a
// lower-case marker and another letter all end in the primary window being shown, without a
// message.
TEST_F(HandOff, WithoutMarkerThePrimaryWindowIsShown)
{
    for (const QString &text :
         {QString(), QStringLiteral("/a.tif"), QStringLiteral("#f#/a.tif"), QStringLiteral("#E#/a.tif")}) {
        viewer::clearScreen();
        QCoreApplication::processEvents();
        QGuiApplication::clipboard()->setText(text);
        TakeImagingHandOff();
        ImageWindow *primary = viewer::primaryImageWindow();
        ASSERT_NE(primary, nullptr) << text.toStdString();
        EXPECT_TRUE(primary->isVisible()) << text.toStdString();
    }
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(HandOff, SingleLineOpensThePageAndEmptiesTheLines)
{
    const QString file = tiff("a.tif", 5);
    auto &s = appState();
    // A line, an index and a visible step button are set as if left by an earlier hand-off, so the
    // checks below can tell a real reset from values that were empty all along.
    s.handOff.HandOffFiles[1] = "/old.tif";
    s.handOff.HandOffIndex = 4;
    master->setButtonVisible(7, true);
    QGuiApplication::clipboard()->setText("  #F#" + file + " page=4,Claim 12  ");
    // Leading blanks are trimmed before the marker is looked for.
    TakeImagingHandOff();
    EXPECT_EQ(shownFile(), file);
    // Pages are counted from 0 in the view and from 1 in the text and the caption, so "page=4" is
    // page 3 here.
    EXPECT_EQ(shownPage(), 3);
    EXPECT_EQ(caption(), "Claim 12 Page 4 of 5");
    EXPECT_FALSE(master->isButtonVisible(7));
    EXPECT_EQ(s.handOff.HandOffFiles, std::vector<QString>(31));
    // The index keeps its 4: a single line empties all 31 entries but does not rewind the
    // position.
    EXPECT_EQ(s.handOff.HandOffIndex, 4);
    // The text stays for the next time.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "  #F#" + file + " page=4,Claim 12  ");

    // Stepping now only beeps.
    StepHandOffFile(+1);
    EXPECT_EQ(dialogs.beeps, 1);
}

TEST_F(HandOff, APageTheFileDoesNotHaveShowsTheFileAndSaysSo)
{
    // Both bad pages leave the file open on page 1, but they fail differently: 9 is held against
    // the 4 pages of the file, while 99999 is refused as a number and its message names no page
    // count.
    const QString file = tiff("a.tif", 4);
    const struct {
        const char *page;
        const char *message;
    } cases[] = {
        {"9", ": page 9 does not exist: the file has 4 pages"},
        {"99999", ": Page number 99999 is out of range"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.page);
        // As at start-up: no image window yet.
        viewer::clearScreen();
        if (ImageWindow *w = viewer::activeWindow())
            w->close();
        QCoreApplication::processEvents();
        dialogs.boxes.clear();
        QGuiApplication::clipboard()->setText("#F#" + file + " page=" + c.page + ",Claim 12");
        TakeImagingHandOff();
        ASSERT_NE(viewer::activeWindow(), nullptr);
        EXPECT_TRUE(viewer::activeWindow()->isVisible());
        EXPECT_EQ(caption(), "Claim 12 Page 1 of 4");
        EXPECT_EQ(dialogs.messages(), std::vector<QString>{file + c.message});
    }
    // A page the file has: no message.
    dialogs.boxes.clear();
    QGuiApplication::clipboard()->setText("#F#" + file + " page=4,Claim 12");
    TakeImagingHandOff();
    EXPECT_EQ(caption(), "Claim 12 Page 4 of 4");
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(HandOff, SingleLineWithoutCommaTakesTheWholeTextAsThePath)
{
    // The comma is what separates the path and page from the title. Without one, " page=4" stays
    // part of the file name, no such file exists, and the queued Cancel answers the message about
    // it.
    const QString file = tiff("a.tif", 5);
    dialogs.answer(platform::Button::Cancel);
    QGuiApplication::clipboard()->setText("#F#" + file + " page=4");
    TakeImagingHandOff();
    EXPECT_EQ(dialogs.messages(), std::vector<QString>{file + " page=4 file not found"});
}

// Lines end with a carriage return and a line feed, or with a line feed
// alone when the text was written on Linux.
class HandOffLines : public HandOff, public ::testing::WithParamInterface<const char *> {};

TEST_P(HandOffLines, MultiLineShowsTheStepButtonAndStepsThroughTheLinesWithBeepsAtTheEnds)
{
    const QString a = tiff("a.tif", 2), b = tiff("b.tif", 3), c = tiff("c.tif", 1);
    const QString end = QString::fromLatin1(GetParam());
    auto &s = appState();
    s.query.QueryBrowsing = false;
    QGuiApplication::clipboard()->setText("#F#" + a + ",Alpha" + end + b + " page=2,Case 7" + end + c + end);
    TakeImagingHandOff();
    EXPECT_TRUE(master->isButtonVisible(7));
    EXPECT_EQ(caption(), "Alpha Page 1 of 2");
    // The entries hold the raw lines with page and title still in them, so a line has yet to be
    // taken apart when it is stepped to.
    EXPECT_EQ(s.handOff.HandOffFiles[0], a + ",Alpha"); // the marker is dropped
    EXPECT_EQ(s.handOff.HandOffFiles[2], c);
    EXPECT_EQ(s.handOff.HandOffIndex, 0);

    StepHandOffFile(-1); // before line 0
    EXPECT_EQ(dialogs.beeps, 1);
    EXPECT_EQ(s.handOff.HandOffIndex, 0);

    StepHandOffFile(+1);
    EXPECT_EQ(shownFile(), b);
    EXPECT_EQ(shownPage(), 1);
    EXPECT_EQ(caption(), "Case 7 Page 2 of 3");
    StepHandOffFile(+1);
    EXPECT_EQ(caption(), c); // no title: the path
    EXPECT_EQ(s.handOff.HandOffIndex, 2);

    StepHandOffFile(+1); // line 3 is empty: the list has ended
    EXPECT_EQ(dialogs.beeps, 2);
    EXPECT_EQ(s.handOff.HandOffIndex, 2);
    EXPECT_EQ(shownFile(), c);

    StepHandOffFile(-1);
    EXPECT_EQ(shownFile(), b);
    EXPECT_EQ(s.handOff.HandOffIndex, 1);
    EXPECT_TRUE(dialogs.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(LineEnds, HandOffLines, ::testing::Values("\r\n", "\n"));

// The line feed ends the first line but starts no second one, so the text is handled as a single
// line: the step button goes and the entries are emptied.
TEST_F(HandOff, ALineFeedAtTheEndOfOneLineLeavesItOneLine)
{
    const QString file = tiff("a.tif", 2);
    master->setButtonVisible(7, true);
    QGuiApplication::clipboard()->setText("#F#" + file + " page=2,Claim 12\n");
    TakeImagingHandOff();
    EXPECT_EQ(caption(), "Claim 12 Page 2 of 2");
    EXPECT_FALSE(master->isButtonVisible(7));
    EXPECT_EQ(appState().handOff.HandOffFiles, std::vector<QString>(31));
}

TEST_F(HandOff, StepBeyondTheLastOfThirtyOneLinesBeeps)
{
    const QString a = tiff("a.tif", 1);
    auto &s = appState();
    // With all 31 entries filled no empty one marks the end, so the step from 30 has to be stopped
    // by the size of the list itself. From 29 to 30 is still a valid step.
    s.handOff.HandOffFiles.assign(31, a);
    s.handOff.HandOffIndex = 29;
    StepHandOffFile(+1);
    EXPECT_EQ(s.handOff.HandOffIndex, 30);
    EXPECT_EQ(dialogs.beeps, 0);
    StepHandOffFile(+1);
    EXPECT_EQ(dialogs.beeps, 1);
    EXPECT_EQ(s.handOff.HandOffIndex, 30);
}

// The missing file's message shows which path was looked for.
TEST_F(HandOff, LinesAreRewrittenSubstitutionFirstButTheLinkRewritesPrefixFirst)
{
    // The substitution overwrites as many leading characters as it has, here two, so the order
    // matters. The link makes "/abc.tif" into "/P/abc.tif" and then "/S/abc.tif". A step makes
    // "/xyz.tif" into "/Syz.tif" and then "/P/Syz.tif", and the clipboard line goes the same way
    // to "/P/Sbc.tif".
    auto &s = appState();
    s.settings.PathPrefix = "/P";
    s.settings.PathSubstitution = "/S";
    for (int i = 0; i < 3; ++i)
        dialogs.answer(platform::Button::Cancel);

    ProcessLinkCommand("/abc.tif\r\n/xyz.tif");
    StepHandOffFile(+1);
    QGuiApplication::clipboard()->setText("#F#/abc.tif");
    TakeImagingHandOff();
    EXPECT_EQ(dialogs.messages(), (std::vector<QString>{"/S/abc.tif file not found", "/P/Syz.tif file not found",
                                                        "/P/Sbc.tif file not found"}));
    EXPECT_EQ(s.handOff.HandOffIndex, 1);
}

TEST_F(HandOff, MissingListFileIsReportedAndKeepsTheBrowsingState)
{
    auto &s = appState();
    s.query.QueryBrowsing = false;
    // Last and index get values that a reset would change, so the checks show that a failed load
    // leaves them alone.
    s.query.QueryImageLast = 3;
    s.query.QueryImageIndex = 2;
    LoadQueryImageList(true);
    EXPECT_EQ(dialogs.messages(), std::vector<QString>{"IMGFILE.TXT does not exist."});
    EXPECT_EQ(dialogs.boxes[0].icon, platform::Icon::Exclamation);
    EXPECT_TRUE(s.query.QueryImageList.empty());
    EXPECT_FALSE(s.query.QueryBrowsing);
    EXPECT_EQ(s.query.QueryImageLast, 3);
    EXPECT_EQ(s.query.QueryImageIndex, 2);

    // An empty file is a list of no entries that is browsed all the same.
    fixtures::writeFile(s.program.AppDirectory + "imgfile.txt", "");
    LoadQueryImageList(true);
    EXPECT_EQ(dialogs.boxes.size(), 1u);
    // The last index of an empty list is -1. The box count is still 1 from the missing file above,
    // and the index goes from 2 back to 0.
    EXPECT_EQ(s.query.QueryImageLast, -1);
    EXPECT_TRUE(s.query.QueryBrowsing);
    EXPECT_EQ(s.query.QueryImageIndex, 0);
}

} // namespace
