/*
 * Steps forward and back through the Open dialog's filtered file list and checks which document,
 * caption and message box result. Each test builds its folder, mostly picks the TIFF type first so
 * the list holds just the .tif names, then opens a window and steps. The position is the dialog's
 * selection; without one, the step starts from the file the window shows. PendingFile in the
 * shared application state records the file last stepped to, even if it could not be loaded.
 */
#include <QLineEdit>

#include "nav_fixture.h"
#include "navigation/browsing.h"
#include "navigation/open_dialog.h"

using navigation::openDialog;
using shell::appState;

namespace {

// As the menu and the toolbar browse: from the active window.
void BrowseNextFile()
{
    // The namespace must be spelt out: plain lookup would find this wrapper first, and it takes no
    // argument.
    navigation::BrowseNextFile(viewer::activeWindow());
}
void BrowsePriorFile()
{
    navigation::BrowsePriorFile(viewer::activeWindow());
}

struct BrowsingTest : NavFixture {
    QString dir;
    void SetUp() override
    {
        NavFixture::SetUp();
        dir = folder("scans");
        tiff(dir + "/a.tif");
        // Three pages, so that the caption's page count also shows a real load: "Page 1 of 3".
        tiff(dir + "/b.tif", 3);
        tiff(dir + "/c.tif");
        tiff(dir + "/other.dat"); // a TIFF under a name the TIFF filter leaves out
        touch(dir + "/notes.txt");
        setInitDir(dir);
    }
    // Without an active window this gives an empty string, so a comparison fails instead of the
    // test crashing on a null pointer.
    QString shown() { return viewer::activeWindow() ? viewer::activeWindow()->view()->ImageFile() : QString(); }
    QString caption() { return viewer::activeWindow() ? viewer::activeWindow()->caption() : QString(); }
    std::vector<QString> messages() { return dialogs.messages(); }
};

TEST_F(BrowsingTest, StepsThroughTheListAndStopsAtBothEnds)
{
    openDialog().chooseType(3); // TIFF(*.tif)
    openWindowWith(dir + "/a.tif");
    BrowseNextFile();
    EXPECT_EQ(shown(), dir + "/b.tif");
    EXPECT_EQ(caption(), dir + "/b.tif Page 1 of 3");
    EXPECT_EQ(appState().scratch.PendingFile, dir + "/b.tif");
    BrowseNextFile();
    EXPECT_EQ(shown(), dir + "/c.tif");
    EXPECT_TRUE(messages().empty());

    BrowseNextFile(); // from the last entry
    EXPECT_EQ(messages(), std::vector<QString>{"End of File."});
    EXPECT_EQ(dialogs.boxes.back().icon, platform::Icon::Exclamation);
    EXPECT_EQ(shown(), dir + "/c.tif");
    EXPECT_EQ(appState().scratch.PendingFile, dir + "/c.tif");

    // Two steps lead from c.tif over b.tif to a.tif, which also shows that the refused step past
    // the end did not move the position.
    BrowsePriorFile();
    BrowsePriorFile();
    EXPECT_EQ(shown(), dir + "/a.tif");
    BrowsePriorFile(); // from the first entry
    EXPECT_EQ(messages().back(), "Beginning of File.");
    EXPECT_EQ(shown(), dir + "/a.tif");
}

TEST_F(BrowsingTest, FileOutsideTheListStartsFromNoSelection)
{
    openDialog().chooseType(3);
    openWindowWith(dir + "/other.dat");
    // The filtered list has no entry for other.dat, so there is nothing before the position, and
    // one step forward gives entry 0.
    BrowsePriorFile();
    EXPECT_EQ(messages(), std::vector<QString>{"Beginning of File."});
    EXPECT_EQ(shown(), dir + "/other.dat");
    BrowseNextFile();
    EXPECT_EQ(shown(), dir + "/a.tif"); // the first entry of the list
}

TEST_F(BrowsingTest, WithoutSelectionOrShownFileNothingHappens)
{
    viewer::CreateImageWindow();
    // A marker value: it survives only if neither refused step writes PendingFile.
    appState().scratch.PendingFile = "kept";
    BrowseNextFile();
    BrowsePriorFile();
    EXPECT_EQ(messages(), (std::vector<QString>{"No initial file selected.", "No initial file selected."}));
    EXPECT_EQ(appState().scratch.PendingFile, "kept");
}

TEST_F(BrowsingTest, EmptyListReportsBothEnds)
{
    const QString empty = folder("nothing-here");
    tiff(empty + "/only.dat");
    openDialog().chooseType(3);
    // A file is shown here, so the messages name the ends of the list rather than a missing
    // initial file.
    openWindowWith(empty + "/only.dat");
    BrowseNextFile();
    BrowsePriorFile();
    EXPECT_EQ(messages(), (std::vector<QString>{"End of File.", "Beginning of File."}));
    EXPECT_EQ(shown(), empty + "/only.dat");
}

TEST_F(BrowsingTest, LocatingIgnoresLetterCaseAndMovesTheDialog)
{
    const QString elsewhere = folder("elsewhere");
    tiff(elsewhere + "/x.tif");
    // The blanks around the path and the capitals must not matter; the list still answers with the
    // name as stored, b.tif.
    navigation::LocateInOpenLists("  " + dir + "/B.TIF ");
    EXPECT_EQ(openDialog().dirList->path(), dir);
    EXPECT_EQ(openDialog().fileList->entry(openDialog().fileList->listIndex()), "b.tif");
    EXPECT_EQ(openDialog().fileNameEdit->text(), "b.tif");
    // The folder exists but the file does not: the dialog moves there all the same, with index -1
    // for no selection.
    navigation::LocateInOpenLists(elsewhere + "/missing.tif");
    EXPECT_EQ(openDialog().dirList->path(), elsewhere);
    EXPECT_EQ(appState().scratch.InitialDirectory, elsewhere);
    EXPECT_EQ(openDialog().fileList->listIndex(), -1);
}

TEST_F(BrowsingTest, RelativeFileNameIsFoundInTheWorkingDirectory)
{
    // As after "lumeno b.tif" typed in the folder of the scans.
    setInitDir(folder("elsewhere"));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir));
    openDialog().chooseType(3);
    openWindowWith("b.tif");
    BrowseNextFile();
    // The working directory belongs to the whole process, so it is put back before the checks and
    // later tests do not inherit it.
    QDir::setCurrent(before);
    EXPECT_EQ(shown(), dir + "/c.tif");
    EXPECT_EQ(openDialog().dirList->path(), dir);
    EXPECT_TRUE(messages().empty());
}

TEST_F(BrowsingTest, SelectionIsThePositionUntilALinkCommandClearsIt)
{
    const QString other = folder("other");
    tiff(other + "/p.tif");
    tiff(other + "/q.tif");
    openDialog().chooseType(3);
    openWindowWith(dir + "/a.tif");
    BrowseNextFile(); // b.tif selected in scans/

    // A file opened meanwhile does not move the position...
    viewer::OpenImageInWindow(other + "/p.tif", "p", 0);
    BrowseNextFile();
    EXPECT_EQ(shown(), dir + "/c.tif");

    // ...until the selection is cleared, as after a link command: then the
    // step starts from the shown file, in its own directory.
    viewer::OpenImageInWindow(other + "/p.tif", "p", 0);
    // With the selection gone, the step starts at p.tif in its own folder and reaches q.tif; c.tif
    // no longer counts.
    navigation::clearOpenDialogSelection();
    BrowseNextFile();
    EXPECT_EQ(shown(), other + "/q.tif");
    EXPECT_EQ(openDialog().dirList->path(), other);
}

TEST_F(BrowsingTest, FileThatCannotBeLoadedSaysWhyAndKeepsWhatIsShown)
{
    // An empty file that sorts between b.tif and c.tif, so the second step meets it.
    touch(dir + "/broken.tif");
    openDialog().chooseType(3);
    openWindowWith(dir + "/a.tif");
    BrowseNextFile(); // b.tif
    BrowseNextFile(); // broken.tif
    // PendingFile moves on while the window keeps b.tif; that is why the next step reaches c.tif
    // instead of trying broken.tif again.
    EXPECT_EQ(appState().scratch.PendingFile, dir + "/broken.tif");
    EXPECT_EQ(shown(), dir + "/b.tif");
    EXPECT_EQ(caption(), dir + "/b.tif Page 1 of 3");
    // Stops the test here if no message came, since the next line reads the first one.
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_TRUE(messages()[0].startsWith("cannot open " + dir + "/broken.tif: ")) << messages()[0].toStdString();
    BrowseNextFile(); // and on to the next one
    EXPECT_EQ(shown(), dir + "/c.tif");
}

} // namespace
