/*
 * Presses the buttons of the dialog that reorders and removes pages, then checks the grid, the
 * messages and the file left on disk. Before each test a three-page TIFF is written, opened and
 * listed in the grid. Its pages are 60, 61 and 62 rows high, so a list of heights tells which page
 * stands where after a rewrite. The row buttons change the grid alone; OK carries the order to the
 * file, passing through work files in the home folder. Questions and errors are recorded in
 * dialogs, and an answer has to be set before the click that raises the question.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <cstdio>

#include <utility>
#include <vector>

#include "output/page_arrangement.h"
#include "window_test.h"

using fixtures::pageHeights;
using shell::appState;

namespace {

using Rows = std::vector<std::pair<QString, QString>>;

struct Arrange : fixtures::WindowTest {
    QString file;

    void SetUp() override
    {
        WindowTest::SetUp();
        // The dialog lists the pages of the file shown, so the file has to be written and opened
        // before showArrangePages is called.
        file = writeTiff(inHome("scans/doc.tif"), 3);
        open(file);
        output::showArrangePages(viewer::activeWindow());
    }
    // Dereferences the pointer unchecked, so it may be called only while the dialog exists. A test
    // that expects the dialog gone compares output::arrangePagesDialog() with nullptr instead.
    output::ArrangePagesDialog &dlg() { return *output::arrangePagesDialog(); }
    output::PageGrid &grid() { return *dlg().pageGrid; }
    // Row 0 holds the headings, so reading starts at row 1, and an untouched grid of four rows
    // gives three pairs of sequence and page number.
    Rows rows()
    {
        Rows r;
        for (int i = 1; i < grid().Rows(); ++i)
            r.push_back({grid().TextMatrix(i, 0), grid().TextMatrix(i, 1)});
        return r;
    }
    // The row buttons act on the grid's current row, so the cell is set before the click. A click
    // runs its handler before it returns, so the grid can be read straight afterwards.
    void press(int button, int onRow)
    {
        grid().setCell(onRow, 1);
        dlg().rowButtons[button]->click();
    }
    // These values index rowButtons and have to stay in the order of that array.
    enum { Up, Down, Remove, Refresh };
};

} // namespace

TEST_F(Arrange, OpensWithEveryPageInFileOrder)
{
    EXPECT_EQ(dlg().windowTitle(), "Renumber/Delete Pages");
    EXPECT_EQ(
        dlg().textLabel->text(),
        "Select the page that you want to move or delete.  To move the the page, press the Up or Down button.  "
        "To remove a page, press the Remove button.  To re-start choose repaint.  Press OK to confirm and execute. ");
    EXPECT_EQ(grid().TextMatrix(0, 0), "Sequence");
    EXPECT_EQ(grid().TextMatrix(0, 1), "Page");
    EXPECT_EQ(grid().Rows(), 4);
    EXPECT_EQ(rows(), (Rows{{"1", "1"}, {"2", "2"}, {"3", "3"}}));
    EXPECT_EQ(grid().Row(), 1);
    // The highlight lies on one cell in the Page column, not across the whole row.
    const auto selected = grid().selectedItems();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0]->column(), 1);
}

// The sequence column counts from 1 again after a change, while the page column carries the
// original page numbers. Down on row 1 swaps pages 1 and 2. Down and then Remove on row 1 turns 1,
// 2, 3 into 2, 1, 3 and drops page 2, which leaves 1, 3.
TEST_F(Arrange, ButtonsMoveAndDropPagesInTheGridOnly)
{
    const struct {
        const char *name;
        std::vector<std::pair<int, int>> presses; // button, row
        Rows expected;
        // The row selected after the last press: the selection follows a moved page, and after a
        // removal it stays on its row, or goes to the new last row when the last one went.
        int currentRow;
    } cases[] = {
        {"down on 1", {{Down, 1}}, {{"1", "2"}, {"2", "1"}, {"3", "3"}}, 2},
        {"up on 3", {{Up, 3}}, {{"1", "1"}, {"2", "3"}, {"3", "2"}}, 2},
        {"up on the first", {{Up, 1}}, {{"1", "1"}, {"2", "2"}, {"3", "3"}}, 1},
        {"down on the last", {{Down, 3}}, {{"1", "1"}, {"2", "2"}, {"3", "3"}}, 3},
        {"remove the last", {{Remove, 3}}, {{"1", "1"}, {"2", "2"}}, 2},
        {"remove the first", {{Remove, 1}}, {{"1", "2"}, {"2", "3"}}, 1},
        {"move then remove", {{Down, 1}, {Remove, 1}}, {{"1", "1"}, {"2", "3"}}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Refresh lists the file's pages afresh, so no case starts from what the case before it
        // left.
        press(Refresh, 1);
        for (auto [button, row] : c.presses)
            press(button, row);
        EXPECT_EQ(rows(), c.expected);
        EXPECT_EQ(grid().Row(), c.currentRow);
        ASSERT_EQ(grid().selectedItems().size(), 1);
        EXPECT_EQ(grid().selectedItems()[0]->column(), 1);
    }
    EXPECT_TRUE(dialogs.boxes.empty());
    // OK was not pressed, so the file still has its three pages in the old order.
    EXPECT_EQ(pageHeights(file), (std::vector<int>{60, 61, 62}));
}

// Two removals on row 1 take pages 1 and 2 without a message. The third meets a grid with one page
// left and is refused, so page 3 stays listed as number 1.
TEST_F(Arrange, TheLastPageCannotBeRemoved)
{
    press(Remove, 1);
    press(Remove, 1);
    ASSERT_TRUE(dialogs.boxes.empty());
    press(Remove, 1);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "Last page cannot be removed.  Use File Manager to delete file.");
    EXPECT_EQ(dialogs.boxes[0].icon, platform::Icon::None);
    EXPECT_EQ(rows(), (Rows{{"1", "3"}}));
}

TEST_F(Arrange, OkRewritesTheFileInTheNewOrder)
{
    // Pages 1 and 2 change places, so the heights in the file go from 60, 61, 62 to 61, 60, 62.
    press(Down, 1);
    dlg().okButton->click();
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(pageHeights(file), (std::vector<int>{61, 60, 62}));
    EXPECT_FALSE(QFile::exists(inHome("saveimg.tif"))); // reordering alone keeps no copy
    EXPECT_FALSE(QFile::exists(inHome("tempimg.tif"))); // no second copy of the document stays
    // A deferred delete waits for an event loop, and none runs between these lines, so it is
    // delivered by hand before asking whether the dialog is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(output::arrangePagesDialog(), nullptr); // closed
    // The window shows the file as it is now.
    EXPECT_EQ(view()->PageCount(), 3);
    // Page 1 is now the former page 2, so a height of 61 shows that the window loaded the
    // rewritten file.
    EXPECT_EQ(view()->ImageHandle()->height(), 61);
    EXPECT_EQ(w()->caption(), file + " Page 1 of 3");
    EXPECT_FALSE(dialogs.busy);
}

TEST_F(Arrange, UnsavedPaintOnTheShownPageIsAskedAboutFirst)
{
    const QByteArray before = fixtures::readFile(file);
    // Blackens a corner of the page in the window; the file on disk keeps its old content until
    // the paint is saved.
    view()->DeviceContext().BitBlt(0, 0, 10, 10, rop::Blackness);
    press(Down, 1);
    // Cancel ends the OK press before anything is written, and the dialog keeps its order for the
    // second try.
    dialogs.answer(platform::Button::Cancel);
    dlg().okButton->click();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].buttons, platform::Buttons::YesNoCancel);
    EXPECT_EQ(fixtures::readFile(file), before);

    // No gives up the paint and lets the rewrite go on with the order chosen earlier.
    dialogs.answer(platform::Button::No);
    dlg().okButton->click();
    EXPECT_EQ(pageHeights(file), (std::vector<int>{61, 60, 62}));
}

// A removal loses pages, so the old file is kept byte for byte in saveimg.tif, which a plain
// reordering does not do. Removing row 2 leaves the heights 60 and 62.
TEST_F(Arrange, DroppingPagesKeepsACopyOfTheOldFile)
{
    const QByteArray before = fixtures::readFile(file);
    press(Remove, 2);
    dlg().okButton->click();
    EXPECT_EQ(pageHeights(file), (std::vector<int>{60, 62}));
    EXPECT_EQ(fixtures::readFile(inHome("saveimg.tif")), before);
    EXPECT_EQ(view()->PageCount(), 2);
    EXPECT_EQ(w()->caption(), file + " Page 1 of 2");

    // Refresh after a removal brings every page back, and OK keeps no copy.
    QFile::remove(inHome("saveimg.tif"));
    // The file now has two pages, 60 and 62 rows high, which the grid numbers 1 and 2.
    output::showArrangePages(viewer::activeWindow());
    press(Remove, 1);
    press(Refresh, 1);
    EXPECT_EQ(rows(), (Rows{{"1", "1"}, {"2", "2"}}));
    // The count has to return to zero along with the pages, since the OK below must leave no copy.
    EXPECT_EQ(dlg().PagesRemoved, 0);
    press(Down, 1);
    dlg().okButton->click();
    EXPECT_EQ(pageHeights(file), (std::vector<int>{62, 60}));
    EXPECT_FALSE(QFile::exists(inHome("saveimg.tif")));
}

TEST_F(Arrange, WorkFilesFollowTheKindOfTheFile)
{
    // A DCX file keeps its format; a TIFF file in a folder named "dcx" too.
    const QString dcx = inHome("scans/fax.dcx");
    for (int i = 0; i < 3; ++i)
        imaging::writePage(fixtures::textPage(100, 60 + i, 1), dcx.toStdString(), imaging::Format::Dcx, true);
    const QString tifInDcxFolder = writeTiff(inHome("dcx/doc.tif"), 3);
    // The name of the copy follows the format of the file, so the second path, which has dcx only
    // as a folder name, still gets saveimg.tif.
    const struct {
        QString path;
        imaging::Format format;
        QString backup;
    } cases[] = {{dcx, imaging::Format::Dcx, "saveimg.dcx"}, {tifInDcxFolder, imaging::Format::Tiff, "saveimg.tif"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        open(c.path);
        // Makes the grid list the file just opened; in the first pass it still holds the pages of
        // doc.tif from SetUp.
        output::showArrangePages(viewer::activeWindow());
        press(Remove, 1);
        dlg().okButton->click();
        EXPECT_TRUE(dialogs.boxes.empty());
        EXPECT_EQ(imaging::openDocument(c.path.toStdString())->format(), c.format);
        EXPECT_EQ(pageHeights(c.path), (std::vector<int>{61, 62}));
        EXPECT_EQ(pageHeights(inHome(c.backup)), (std::vector<int>{60, 61, 62}));
    }
}

TEST_F(Arrange, AFailedRewriteLeavesTheFileAsItWas)
{
    const QByteArray before = fixtures::readFile(file);
    // No place for the work files.
    appState().program.AppDirectory = inHome("missing/");
    press(Remove, 1);
    dlg().okButton->click();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].icon, platform::Icon::Exclamation);
    EXPECT_EQ(fixtures::readFile(file), before);
    // The dialog stays open after a failure, so the user can try again.
    EXPECT_NE(output::arrangePagesDialog(), nullptr);
    EXPECT_FALSE(dialogs.busy);

    // A grid that no longer lists the shown file writes nothing.
    appState().program.AppDirectory = home.path() + "/";
    // Emptied so that the size check below counts the second attempt alone.
    dialogs.boxes.clear();
    // The grid still lists the two pages left of doc.tif while the window shows a file of four, so
    // OK has to refuse and leave both files alone.
    open(writeTiff(inHome("other.tif"), 4));
    dlg().okButton->click();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text,
              "The page list no longer matches the file shown. Press Refresh to list its pages again.");
    EXPECT_EQ(fixtures::readFile(file), before);
    EXPECT_EQ(pageHeights(inHome("other.tif")).size(), 4u);
}

TEST_F(Arrange, CancellingTheRewriteLeavesTheFileAndTheDialog)
{
    const QByteArray before = fixtures::readFile(file);
    // Removing page 1 leaves 2, 3 and Down turns that into 3, 2, which gives the heights 62, 61
    // once it is written.
    press(Remove, 1);
    press(Down, 1);
    const Rows listed = rows();
    for (int at : {0, 1}) {
        SCOPED_TRACE(at);
        dialogs.progressLabels.clear();
        dialogs.cancelProgressAt = at; // before the first page, and after it
        dlg().okButton->click();
        ASSERT_EQ(dialogs.progressLabels.size(), 1u);
        EXPECT_EQ(dialogs.progressLabels[0], "Writing the pages of " + file + " in their new order...");
        EXPECT_TRUE(dialogs.boxes.empty());
        EXPECT_EQ(fixtures::readFile(file), before);
        // A cancelled run leaves no work files behind, even when a page had already been written.
        EXPECT_FALSE(QFile::exists(inHome("tempimg.tif")));
        EXPECT_FALSE(QFile::exists(inHome("saveimg.tif")));
        ASSERT_NE(output::arrangePagesDialog(), nullptr); // still open, with the user's order
        EXPECT_EQ(rows(), listed);
        EXPECT_FALSE(dialogs.busy);
    }
    // Without cancelling, the same dialog writes the new order.
    dialogs.cancelProgressAt = -1;
    dlg().okButton->click();
    EXPECT_EQ(pageHeights(file), (std::vector<int>{62, 61}));
}

// The new order is written to tempimg.tif before it is copied over the file. When that copy fails,
// tempimg.tif keeps the result and saveimg.tif the old pages, so neither order is lost.
TEST_F(Arrange, AFailedFinalCopyKeepsTheNewOrderInTheWorkFile)
{
    const QByteArray before = fixtures::readFile(file);
    // A file without write permission is refused even to root.
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    press(Remove, 1);
    press(Down, 1);
    dlg().okButton->click();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_TRUE(dialogs.boxes[0].text.contains(file)) << dialogs.boxes[0].text.toStdString();
    EXPECT_EQ(fixtures::readFile(file), before);
    EXPECT_EQ(pageHeights(inHome("tempimg.tif")), (std::vector<int>{62, 61}));
    EXPECT_EQ(fixtures::readFile(inHome("saveimg.tif")), before);
    EXPECT_NE(output::arrangePagesDialog(), nullptr);
}

TEST_F(Arrange, CancelClosesAndChangesNothing)
{
    const QByteArray before = fixtures::readFile(file);
    ASSERT_EQ(dlg().cancelButton->text(), "Cancel");
    EXPECT_EQ(dlg().cancelButton->objectName(), "CancelButton");
    press(Remove, 1);
    press(Down, 1);
    dlg().cancelButton->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(output::arrangePagesDialog(), nullptr);
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(fixtures::readFile(file), before);
    EXPECT_FALSE(QFile::exists(inHome("tempimg.tif")));
    EXPECT_FALSE(QFile::exists(inHome("saveimg.tif")));
    EXPECT_EQ(w()->caption(), file + " Page 1 of 3");
    // Opened again, the grid starts from the file's own order.
    output::showArrangePages(viewer::activeWindow());
    EXPECT_EQ(rows(), (Rows{{"1", "1"}, {"2", "2"}, {"3", "3"}}));
}

TEST_F(Arrange, AFileChangedSinceItWasOpenedIsNotRewritten)
{
    // Another program puts a new file in its place while the dialog is open.
    const QString other = writeTiff(inHome("other.tif"), 3, 100, 90);
    // std::rename replaces an existing file, which QFile::rename refuses to do. The new file has
    // three pages as well, so comparing page counts alone would not notice the change.
    ASSERT_EQ(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(file).constData()), 0);
    // Read after the swap, because it is the new file that has to stay untouched.
    const QByteArray now = fixtures::readFile(file);
    press(Down, 1);
    dlg().okButton->click();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, file
                                         + " has changed since it was opened, so its pages are not rewritten. Show a "
                                           "page of it again, then press Refresh to list its pages.");
    EXPECT_EQ(fixtures::readFile(file), now);
    EXPECT_FALSE(QFile::exists(inHome("tempimg.tif")));
}
