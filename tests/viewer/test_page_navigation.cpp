/*
 * Walks a viewer window through pages and files by every route these tests know: page commands,
 * the page list, single steps, the query list, toolbar buttons and keys. A test writes small TIFFs
 * into its home directory, opens one, runs a command and then compares the control's page number,
 * the caption and often the pixels. The page number in the control counts from 0 while captions
 * and list rows count from 1, so expectations shift by one. Rotating or flipping leaves an origin
 * memo on the window, and later steps start from the file and page it names. Query browsing and
 * pending files travel through the shared appState().
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QMdiArea>
#include <functional>

#include "viewer/page_navigation.h"
#include "viewer/transforms.h"
#include "viewer/view_keys.h"
#include "window_test.h"

using namespace viewer;

using shell::appState;

namespace {

// Gives the tests one image window and files whose pages can be told apart by height. The base
// fixture is set up first and the window is created on top of it.
struct PageNavigation : fixtures::WindowTest {
    void SetUp() override
    {
        WindowTest::SetUp();
        CreateImageWindow();
    }
    // Pages differ in height (60 + index), so the shown page can be told.
    QString tiff(const QString &path, int pages) { return writeTiff(path, pages, 100, 60); }
    // The path is fixed, so a second call within one test would write to the same doc.tif as the
    // first.
    QString tiff(int pages) { return tiff(home.path() + "/doc.tif", pages); }
    // Compares the shown picture with a fresh decode of page index (from 0) of the file, so
    // leftovers of a rotation or flip show up as a difference. It records the failure itself with
    // the reason, which is why callers may ignore the result.
    bool unchangedPage(int index, const QString &file)
    {
        auto doc = imaging::openDocument(file.toStdString());
        std::string why;
        const bool same = fixtures::samePixels(*view()->ImageHandle(), doc->readPage(index), &why);
        EXPECT_TRUE(same) << why;
        return same;
    }
};

} // namespace

TEST_F(PageNavigation, PageCommandsKeepOneBlankBeforePageInTheCaption)
{
    // Paths that themselves hold "Page", with and without a blank before it.
    for (const QString &file :
         {home.path() + "/doc.tif", home.path() + "/Pages/a.tif", home.path() + "/My Page scans/a.tif"}) {
        SCOPED_TRACE(file.toStdString());
        open(tiff(file, 3));
        ASSERT_EQ(w()->caption(), file + " Page 1 of 3");
        // The steps run on from one another and include both ends: Next on page 3 stays on 3,
        // Previous on page 1 stays on 1.
        const struct {
            PageCommandKind kind;
            int page;
        } steps[] = {{PageCommandKind::Next, 2},     {PageCommandKind::Next, 3},  {PageCommandKind::Next, 3},
                     {PageCommandKind::Previous, 2}, {PageCommandKind::First, 1}, {PageCommandKind::Previous, 1},
                     {PageCommandKind::Last, 3}};
        for (const auto &s : steps) {
            pageCommand(viewer::activeWindow(), s.kind);
            EXPECT_EQ(view()->CurrentPage(), s.page - 1);
            EXPECT_EQ(w()->caption(), file + QString(" Page %1 of 3").arg(s.page));
        }
        // The last step was Last, so page 3, index 2, must be the picture on view and not just the
        // number in the caption.
        unchangedPage(2, file);
    }
}

// A status counts only when it ends the caption: "/s/Page 1 of 2.tif" holds the same words but
// goes on with ".tif", so it is left alone. With an empty suffix the old status is cut off and
// nothing takes its place.
TEST_F(PageNavigation, RebuildPageCaptionReplacesOnlyTheLastPageStatus)
{
    const struct {
        const char *caption, *suffix, *expected;
    } cases[] = {
        {"/s/a.tif Page 1 of 3", " Page 2 of 3", "/s/a.tif Page 2 of 3"},
        {"Invoice 17 Page 3 of 5", " Page 4 of 5", "Invoice 17 Page 4 of 5"},
        {"/s/My Page/a.tif Page 1 of 3", " Page 3 of 3", "/s/My Page/a.tif Page 3 of 3"},
        {"/s/a.tif Page 2 of 3", "", "/s/a.tif"},
        {"/s/saved.tif", " Page 2 of 3", "/s/saved.tif"}, // no page status: unchanged
        {"/s/Pages/a.tif", " Page 2 of 3", "/s/Pages/a.tif"},
        {"/s/My Pages/saved.tif", " Page 2 of 3", "/s/My Pages/saved.tif"},
        {"/s/Page 1 of 2.tif", " Page 2 of 3", "/s/Page 1 of 2.tif"},
        {"/s/My Pages/one.tif", "", "/s/My Pages/one.tif"},
    };
    for (const auto &c : cases) {
        // No file is opened here: the rebuild works from the caption text and CaptionSuffix, so
        // both are set by hand.
        w()->setCaption(c.caption);
        appState().view.CaptionSuffix = c.suffix;
        RebuildPageCaption(viewer::activeWindow());
        EXPECT_EQ(w()->caption(), QString(c.expected)) << c.caption;
    }
}

TEST_F(PageNavigation, ViewMenuEnablesPageEntriesByPosition)
{
    const QString file = tiff(3);
    open(file);
    // Returns one digit per entry in the order first, previous, next, last, select. The menu has
    // to be updated before the entries are read, because their state depends on the page shown at
    // that moment.
    auto enabled = [&] {
        w()->updateViewMenu();
        QString s;
        for (const char *n : {"mnufirstpg", "mnuprevpg", "mnunextpg", "mnulastpg", "mnuSelectPg"})
            s += w()->action(n)->isEnabled() ? '1' : '0';
        return s;
    };
    // On page 1 of 3 there is nothing before, so first and previous are off: "00111". A file of
    // one page switches off even the selection.
    EXPECT_EQ(enabled(), "00111");
    pageCommand(viewer::activeWindow(), PageCommandKind::Next);
    EXPECT_EQ(enabled(), "11111");
    pageCommand(viewer::activeWindow(), PageCommandKind::Last);
    EXPECT_EQ(enabled(), "11001");
    open(tiff(home.path() + "/one.tif", 1));
    EXPECT_EQ(enabled(), "00000");
}

TEST_F(PageNavigation, SelectPageListsUpTo24PagesAndAsksAbove)
{
    const QString file24 = tiff(home.path() + "/p24.tif", 24);
    open(file24);
    selectPage(viewer::activeWindow());
    QListWidget *list = w()->pageList();
    // 24 pages plus the "(none)" row make 25 rows. Row 0 is "(none)", so row n stands for page n.
    ASSERT_EQ(list->count(), 25);
    EXPECT_EQ(list->item(0)->text(), "(none)");
    EXPECT_EQ(list->item(1)->text(), "Page 1");
    EXPECT_EQ(list->item(24)->text(), "Page 24");
    EXPECT_FALSE(list->isHidden());
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(view()->CurrentPage(), 0);

    // "(none)" only hides the list.
    pagelistClicked(viewer::activeWindow(), 0);
    EXPECT_TRUE(list->isHidden());
    EXPECT_EQ(view()->CurrentPage(), 0);
    EXPECT_EQ(w()->caption(), file24 + " Page 1 of 24");

    selectPage(viewer::activeWindow());
    // Row 7 is page 7, which the control counts as 6.
    pagelistClicked(viewer::activeWindow(), 7);
    EXPECT_TRUE(list->isHidden());
    EXPECT_EQ(view()->CurrentPage(), 6);
    EXPECT_EQ(w()->caption(), file24 + " Page 7 of 24");
    unchangedPage(6, file24);
}

TEST_F(PageNavigation, EveryPageCommandCorrectsAFaxPageOnce)
{
    // At 204 by 98 dots per inch the aspect is 100 / 2.08, about 48. Correcting an already
    // corrected page again would give about 23, so a repeated correction can't pass unseen.
    const QString fax = writeTiff(inHome("fax.tif"), 4, 172, 110, 1, 204, 98);
    load(fax);
    ASSERT_EQ(view()->AspectRatio(), 48); // 100 / (204 / 98)
    const std::function<void()> commands[] = {
        [] { pageCommand(viewer::activeWindow(), PageCommandKind::Next); },
        [] { pageCommand(viewer::activeWindow(), PageCommandKind::Last); },
        [] { pageCommand(viewer::activeWindow(), PageCommandKind::Previous); },
        [] { pageCommand(viewer::activeWindow(), PageCommandKind::First); },
        [] {
            selectPage(viewer::activeWindow());
            pagelistClicked(viewer::activeWindow(), 3);
        },
        [] {
            selectPage(viewer::activeWindow());
            pagelistClicked(viewer::activeWindow(), 2);
        },
    };
    for (const auto &command : commands) {
        command();
        EXPECT_EQ(view()->AspectRatio(), 48) << "on page " << view()->CurrentPage() + 1;
    }
    // The commands visit indexes 1, 3, 2, 0, then list rows 3 and 2, which are indexes 2 and 1.
    // Ending on 1 shows that they really moved.
    EXPECT_EQ(view()->CurrentPage(), 1);
}

TEST_F(PageNavigation, SelectPageAnswersOnALongDocument)
{
    // One page more than the list takes, so the page is asked for in an input box.
    const QString file = tiff(home.path() + "/p25.tif", 25);
    const struct {
        const char *answer; // nullptr: Cancel
        int page; // 0-based page afterwards (from page 3)
    } cases[] = {{"7", 6}, {" 25 ", 24}, {"1", 0}, {"", 2}, {nullptr, 2}, {"abc", 2}, {"26", 2}, {"0", 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer ? c.answer : "(cancel)");
        open(file);
        // Starting from page 3 tells a refused answer, which stays at index 2, from the answer "1"
        // and from a freshly opened file.
        view()->setCurrentPage(2);
        w()->setCaption(file + " Page 3 of 25");
        dialogs.boxes.clear();
        if (c.answer)
            dialogs.answerInput(c.answer);
        else
            dialogs.cancelInput();
        selectPage(viewer::activeWindow());
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].kind, platform::ScriptedDialogs::Box::Input);
        // The two blanks before 25 belong to the expected text.
        EXPECT_EQ(dialogs.boxes[0].text, "Enter page number 1 to  25");
        EXPECT_EQ(dialogs.boxes[0].defaultText, "");
        EXPECT_TRUE(w()->pageList()->isHidden());
        EXPECT_EQ(view()->CurrentPage(), c.page);
        // The caption is refreshed either way.
        EXPECT_EQ(w()->caption(), file + QString(" Page %1 of 25").arg(c.page + 1));
    }
}

// A step after a rotation first goes back to the file and page in the memo, then moves. The
// rotated picture is dropped, and the memo must not be used a second time.
TEST_F(PageNavigation, StepsAfterARotationStartFromTheUnchangedFile)
{
    const QString file = tiff(5);
    open(file);
    view()->setCurrentPage(2);
    rotateImage(w(), 90);
    ASSERT_EQ(w()->OriginMemo(), file + "page2");
    // The page at index 2 is 60 + 2 = 62 high, and a quarter turn makes that its width.
    ASSERT_EQ(view()->ImageWidth(), 62); // rotated: height and width swapped

    StepNext(viewer::activeWindow());
    EXPECT_EQ(view()->CurrentPage(), 3);
    unchangedPage(3, file);
    // Had the memo of page index 2 survived the first step, this one would land on 3 again instead
    // of 4.
    StepNext(viewer::activeWindow()); // goes on from page 4, not again from the memo's page
    EXPECT_EQ(view()->CurrentPage(), 4);

    rotateImage(w(), 180);
    StepPrevious(viewer::activeWindow());
    EXPECT_EQ(view()->CurrentPage(), 3);
    unchangedPage(3, file);

    // Past the ends the control refuses and the page stays.
    view()->setCurrentPage(0);
    StepPrevious(viewer::activeWindow());
    EXPECT_EQ(view()->CurrentPage(), 0);
    view()->setCurrentPage(4);
    StepNext(viewer::activeWindow());
    EXPECT_EQ(view()->CurrentPage(), 4);
}

// A memo is the file path, the word "page" and the page index from 0, with blanks around it
// ignored. A blank memo means there is nothing to restore, and the picture stays as it is.
TEST_F(PageNavigation, RestoreOriginMemo)
{
    const QString file = tiff(3);
    const QString other = tiff(home.path() + "/other page.tif", 2);
    const struct {
        QString memo;
        QString file;
        int page;
    } cases[] = {
        {file + "page2", file, 2},
        {"  " + file + "page1  ", file, 1},
        {other + "page1", other, 1}, // "page" in the path: split at the last one
        {"", file, 0},
        {"   ", file, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.memo.toStdString());
        view()->setImageFile(file);
        rotateImage(w(), 270);
        // The rotation writes a memo of its own, so the memo under test has to be set after it.
        w()->setOriginMemo(c.memo);
        RestoreOriginMemo(viewer::activeWindow());
        EXPECT_EQ(view()->ImageFile(), c.file);
        EXPECT_EQ(view()->CurrentPage(), c.page);
        if (!c.memo.trimmed().isEmpty())
            unchangedPage(c.page, c.file);
        else
            EXPECT_EQ(view()->ImageWidth(), 60); // still rotated: nothing was reloaded
    }
}

TEST_F(PageNavigation, QueryListStepsBeepAtTheEndsAndEmptyTheViewOnAFailedLoad)
{
    auto &s = appState();
    const QString a = tiff(home.path() + "/a.tif", 1), b = tiff(home.path() + "/b.tif", 2);
    s.query.QueryImageList = {a, b, home.path() + "/missing.tif"};
    // This is the index of the last entry, not the number of entries: 2 for a list of three.
    s.query.QueryImageLast = 2;
    s.query.QueryImageIndex = 0;
    s.query.QueryBrowsing = true;
    StepPrevious(viewer::activeWindow());
    EXPECT_EQ(dialogs.beeps, 1);
    EXPECT_EQ(s.query.QueryImageIndex, 0);
    // Nothing was opened before, so the refused step back has still loaded the entry the index
    // stands on.
    EXPECT_EQ(view()->ImageFile(), a);
    StepNext(viewer::activeWindow());
    EXPECT_EQ(view()->ImageFile(), b);
    EXPECT_EQ(view()->CurrentPage(), 0);
    // While browsing, a step moves by file: b.tif has a second page, yet the next stop is the
    // missing file.
    StepNext(viewer::activeWindow());
    // The index moves on although the load fails, and the view is left without file or picture
    // rather than still showing b.tif.
    EXPECT_EQ(s.query.QueryImageIndex, 2);
    EXPECT_EQ(view()->ImageFile(), "");
    EXPECT_EQ(view()->ImageHandle(), nullptr);
    StepNext(viewer::activeWindow());
    EXPECT_EQ(dialogs.beeps, 2);
    EXPECT_EQ(s.query.QueryImageIndex, 2);
}

TEST_F(PageNavigation, ToolbarPageButtonsFinishWithStatusAndCaption)
{
    auto &s = appState();
    std::vector<QString> entries;
    entries.reserve(5);
    for (int i = 0; i < 5; ++i)
        entries.push_back(tiff(home.path() + QString("/q%1.tif").arg(i), 1));
    s.query.QueryImageList = entries;
    s.query.QueryImageLast = 4;
    s.query.QueryBrowsing = true;
    pageButton(viewer::activeWindow(), PageCommandKind::Last);
    EXPECT_EQ(view()->ImageFile(), entries[4]);
    // The caption shows the index plus one and the number of entries, so index 4 reads "(5 of 5)".
    EXPECT_EQ(w()->caption(), entries[4] + "   (5 of 5)");
    pageButton(viewer::activeWindow(), PageCommandKind::Next);
    EXPECT_EQ(w()->caption(), entries[4] + "   (5 of 5)");
    pageButton(viewer::activeWindow(), PageCommandKind::Previous);
    EXPECT_EQ(w()->caption(), entries[3] + "   (4 of 5)");
    pageButton(viewer::activeWindow(), PageCommandKind::First);
    EXPECT_EQ(w()->caption(), entries[0] + "   (1 of 5)");
    EXPECT_TRUE(master->isButtonVisible(12));

    // Outside the query list: First and Last start from the memo's file.
    s.query.QueryBrowsing = false;
    const QString file = tiff(4);
    open(file);
    view()->setCurrentPage(1);
    // The flip leaves a memo, so Last has to reload the file before it goes to page 4. The checks
    // below expect an unflipped page and an empty memo.
    flipImageVertical(w());
    pageButton(viewer::activeWindow(), PageCommandKind::Last);
    EXPECT_EQ(view()->CurrentPage(), 3);
    unchangedPage(3, file);
    EXPECT_EQ(w()->caption(), file + " Page 4 of 4");
    EXPECT_EQ(w()->OriginMemo(), "");
    flipImageHorizontal(w());
    pageButton(viewer::activeWindow(), PageCommandKind::First);
    EXPECT_EQ(view()->CurrentPage(), 0);
    unchangedPage(0, file);
    EXPECT_EQ(w()->caption(), file + " Page 1 of 4");
}

// A command acts on the window it is given, even while another one is
// active: that one keeps its file, page and caption.
TEST_F(PageNavigation, CommandsActOnTheWindowTheyAreGivenNotTheActiveOne)
{
    // The files differ in page count, 3, 4 and 2, so a caption also tells which file a window
    // shows.
    const QString a = tiff(home.path() + "/a.tif", 3), b = tiff(home.path() + "/b.tif", 4);
    const QString c = tiff(home.path() + "/c.tif", 2);
    open(a);
    // Kept before the second window is made, because that one becomes the active window.
    ImageWindow *first = w();
    ImageWindow *second = newImageWindow();
    open(b);
    ASSERT_EQ(activeWindow(), second);
    ASSERT_EQ(second->caption(), b + " Page 1 of 4");
    // The order of the cases matters: each starts on the page the one before left, so the first
    // window goes through pages 2, 3, 2, 1 and 3 before c.tif replaces its file.
    const struct {
        const char *name;
        std::function<void()> command;
        QString caption; // of the first window afterwards
    } cases[] = {
        {"Next Page", [&] { pageCommand(first, PageCommandKind::Next); }, a + " Page 2 of 3"},
        {"the toolbar's Last Page", [&] { pageButton(first, PageCommandKind::Last); }, a + " Page 3 of 3"},
        {"a step back",
         [&] {
             StepPrevious(first);
             finishPageCommand(first);
         },
         a + " Page 2 of 3"},
        {"Home", [&] { viewKeyDown(first, vk::Home); }, a + " Page 1 of 3"},
        {"the page list",
         [&] {
             selectPage(first);
             pagelistClicked(first, 3);
         },
         a + " Page 3 of 3"},
        {"a file loaded",
         [&] {
             // The path is handed over through the shared state, and only the window is passed as
             // an argument.
             appState().scratch.PendingFile = c;
             LoadPendingFile(first);
         },
         c + " Page 1 of 2"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        k.command();
        EXPECT_EQ(first->caption(), k.caption);
        EXPECT_EQ(second->caption(), b + " Page 1 of 4");
        // The page is checked besides the caption, since a command could turn the active window's
        // page and leave its caption as it was.
        EXPECT_EQ(second->view()->CurrentPage(), 0);
        EXPECT_EQ(activeWindow(), second);
    }
    EXPECT_TRUE(dialogs.boxes.empty());
}
