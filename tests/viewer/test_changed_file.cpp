/*
 * Checks what the viewer shows, says and counts once the file on screen has been changed on disk.
 * The tests write a TIFF, open it in the window, alter or replace the file with plain file calls,
 * then give a page command, a toolbar button or a key and look at the page count, caption, picture
 * height and message boxes. The height tells which file and which page is showing, because the
 * opened files and their replacements start from different row counts. Boxes are recorded by
 * scripted dialogs, which have to be cleared or given their answer before the step under test.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <functional>

#include "fake_services.h"
#include "viewer/imaging_control.h"
#include "viewer/page_navigation.h"
#include "viewer/view_keys.h"
#include "window_test.h"

using namespace viewer;

namespace {

struct ChangedFile : fixtures::WindowTest {
    void SetUp() override
    {
        // GoogleTest calls only this override, so the base fixture's set-up has to be run by hand,
        // and before the window is made.
        WindowTest::SetUp();
        CreateImageWindow();
    }
    // Page i of the shown file is 60 + i rows tall; pages of the files that
    // take its place are 100 rows wide and 90 + i tall.
    QString file() { return inHome(QString("doc%1.tif").arg(round)); }
    // Makes the replacement under a name of its own and returns its path; the shown file is
    // untouched until the caller copies the bytes over it or renames it into place. The old file
    // goes first because cases reuse a name with other page counts, as `now.tif` does.
    QString otherTiff(const QString &name, int pages)
    {
        QFile::remove(inHome(name));
        return writeTiff(inHome(name), pages, 100, 90);
    }
    // Part of the name `file()` returns, so raising it changes the path at once: doc0.tif, then
    // doc1.tif. It must be the last step of a case.
    int round = 0; // a file of its own for each case
    // 0 stands for no picture, which is what the tables mean by a height of 0.
    int shownHeight() { return view()->ImageHandle() ? view()->ImageHandle()->height() : 0; }
};

} // namespace

TEST_F(ChangedFile, APageStepReadsTheFileAsItIsNow)
{
    using Change = std::function<void(const QString &)>;
    // Builds the change now and runs it later, inside the loop, so the name and page count are
    // captured by value.
    const auto overwriteWith = [this](const QString &name, int pages) -> Change {
        return [=, this](const QString &path) {
            // In place: the same inode, other bytes.
            fixtures::writeFile(path, fixtures::readFile(otherTiff(name, pages)));
        };
    };
    // Only the beginning of the box's text, which is why the check below uses `startsWith`: the
    // reason may follow.
    const QString gone = "has changed since it was opened and cannot be shown again.";
    // Every case starts on page 3 of 3. Previous asks for page 2, which a one-page file lacks, so
    // a box explains why page 1 is shown. Next on a file cut to two pages settles on page 2, 90 +
    // 1 = 91 rows, without a box, and First asks for a page that any readable file has.
    const struct {
        const char *name;
        Change change;
        PageCommandKind command;
        int page, pages, height; // what shows afterwards (page from 1; no picture: 0)
        QString message; // the box's text after the file's path, or none
    } cases[] = {
        {"overwritten by one page", overwriteWith("one.tif", 1), PageCommandKind::Previous, 1, 1, 90,
         " has changed since it was opened: it now has 1 page, so page 2 cannot be shown."},
        {"overwritten by two pages, next", overwriteWith("two.tif", 2), PageCommandKind::Next, 2, 2, 91, ""},
        {"overwritten by one page, first", overwriteWith("one.tif", 1), PageCommandKind::First, 1, 1, 90, ""},
        {"truncated",
         [](const QString &path) {
             // Eight bytes are the length of a classic TIFF header, so no page is left behind it.
             QFile f(path);
             ASSERT_TRUE(f.resize(8));
         },
         PageCommandKind::Previous, 1, 0, 0, " " + gone},
        {"filled with junk",
         [](const QString &path) { fixtures::writeFile(path, QByteArray(int(QFile(path).size()), 'x')); },
         PageCommandKind::First, 1, 0, 0, " " + gone},
        {"deleted", [](const QString &path) { ASSERT_TRUE(QFile::remove(path)); }, PageCommandKind::Previous, 1, 0, 0,
         " " + gone},
        {"renamed over",
         [this](const QString &path) {
             // Unlike the overwriting cases, this puts another inode under the same path. With two
             // pages in it, Previous from page 3 finds its page 2 and has nothing to report.
             const QString other = otherTiff("new.tif", 2);
             ASSERT_EQ(std::rename(other.toLocal8Bit().constData(), path.toLocal8Bit().constData()), 0);
         },
         PageCommandKind::Previous, 2, 2, 91, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeTiff(file(), 3);
        open(file());
        pageCommand(viewer::activeWindow(), PageCommandKind::Last);
        ASSERT_EQ(w()->caption(), file() + " Page 3 of 3");
        // From here on only boxes raised after the change are counted.
        dialogs.boxes.clear();

        c.change(file());
        pageCommand(viewer::activeWindow(), c.command);
        EXPECT_EQ(view()->PageCount(), c.pages);
        EXPECT_EQ(shownHeight(), c.height);
        // The page part appears only with more than one page, so a single page and an unreadable
        // file both leave the bare path.
        EXPECT_EQ(w()->caption(), c.pages > 1 ? file() + QString(" Page %1 of %2").arg(c.page).arg(c.pages) : file());
        if (c.message.isEmpty()) {
            // The streamed text is evaluated only when the check fails, and then there is a first
            // box to read.
            EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.boxes[0].text.toStdString();
        } else {
            ASSERT_EQ(dialogs.boxes.size(), 1u);
            EXPECT_TRUE(dialogs.boxes[0].text.startsWith(file() + c.message)) << dialogs.boxes[0].text.toStdString();
            EXPECT_EQ(dialogs.boxes[0].icon, platform::Icon::Exclamation);
        }
        // The next step goes on in the file as it is now; one that cannot be
        // read is tried again, and says so again.
        dialogs.boxes.clear();
        pageCommand(viewer::activeWindow(), PageCommandKind::First);
        EXPECT_EQ(shownHeight(), c.height == 0 ? 0 : 90);
        EXPECT_EQ(view()->PageCount(), c.pages);
        // A file that is still unreadable raises its box again on the second step; a file already
        // read in its new state raises none.
        EXPECT_EQ(dialogs.boxes.size(), c.pages == 0 ? 1u : 0u);
        ++round;
    }
}

TEST_F(ChangedFile, WhyAFileCannotBeShownIsSaidAndItIsTriedAgainWhenItIsBack)
{
    // `round` is not raised in this test, so `file()` names the same path when the file is removed
    // and when it comes back.
    writeTiff(file(), 3);
    open(file());
    pageCommand(viewer::activeWindow(), PageCommandKind::Next);
    ASSERT_TRUE(QFile::remove(file()));
    pageButton(viewer::activeWindow(), PageCommandKind::Next);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    // The whole text is compared here, including the second line with the system's reason.
    EXPECT_EQ(dialogs.boxes[0].text, file()
                                         + " has changed since it was opened and cannot be shown again.\ncannot open "
                                         + file() + ": No such file or directory");
    EXPECT_EQ(shownHeight(), 0);
    EXPECT_EQ(w()->caption(), file());

    // Back with four pages: the next access shows the page asked for.
    writeTiff(file(), 4);
    dialogs.boxes.clear();
    pageButton(viewer::activeWindow(), PageCommandKind::Last);
    EXPECT_TRUE(dialogs.boxes.empty());
    // Page 4 has index 3, so 60 + 3 = 63 rows.
    EXPECT_EQ(shownHeight(), 63);
    EXPECT_EQ(w()->caption(), file() + " Page 4 of 4");
}

TEST_F(ChangedFile, UnsavedPaintIsAskedAboutBeforeTheFileIsReadAgain)
{
    writeTiff(file(), 3);
    open(file());
    otherTiff("one.tif", 1);
    fixtures::writeFile(file(), fixtures::readFile(inHome("one.tif")));
    // Painting on the view leaves unsaved paint, while the file on disk has already been replaced.
    view()->DeviceContext().BitBlt(0, 0, 10, 10, rop::Blackness);
    // Answers are set before the command, since the box is raised and closed within it.
    dialogs.answer(platform::Button::Cancel);
    pageCommand(viewer::activeWindow(), PageCommandKind::Next);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].buttons, platform::Buttons::YesNoCancel);
    EXPECT_TRUE(view()->UnsavedPaint());
    // After Cancel the old first page of 60 rows is still showing, though the file now holds one
    // of 90.
    EXPECT_EQ(shownHeight(), 60);

    // No gives up the paint and lets the step go on: the file now has one page, so Next ends on
    // it, 90 rows tall and with no page part in the caption.
    dialogs.answer(platform::Button::No);
    pageCommand(viewer::activeWindow(), PageCommandKind::Next);
    EXPECT_FALSE(view()->UnsavedPaint());
    EXPECT_EQ(shownHeight(), 90);
    EXPECT_EQ(w()->caption(), file());
}

TEST_F(ChangedFile, PageKeysOnAOnePageFileCountThePagesItHasNow)
{
    fixtures::FakeServices app;
    // The key must go by the new count. With three pages it stays inside the file, Page Down
    // reaching page 2; with a single page it browses to a neighbouring file instead, counted in
    // `priors` or `nexts`.
    const struct {
        const char *name;
        int pagesNow, key;
        QString caption; // after the key, with the file's path before it
        int priors, nexts; // neighbouring files browsed
    } cases[] = {
        {"grown to three, Page Down", 3, vk::PageDown, " Page 2 of 3", 0, 0},
        {"grown to three, Page Up", 3, vk::PageUp, " Page 1 of 3", 0, 0},
        {"another single page, Page Down", 1, vk::PageDown, "", 0, 1},
        {"another single page, Page Up", 1, vk::PageUp, "", 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // `app` lives through all the cases, so its counters start afresh for each.
        app.priors = app.nexts = 0;
        writeTiff(file(), 1);
        open(file());
        ASSERT_EQ(view()->PageCount(), 1);
        // In place: the same inode, other bytes.
        fixtures::writeFile(file(), fixtures::readFile(otherTiff("now.tif", c.pagesNow)));

        EXPECT_TRUE(viewKeyDown(w(), c.key));
        EXPECT_EQ(view()->PageCount(), c.pagesNow);
        EXPECT_EQ(w()->caption(), file() + c.caption);
        // Only page 2 has 91 rows. Where the key browsed on, 90 instead of 60 shows that the file
        // was read again all the same.
        EXPECT_EQ(shownHeight(), c.pagesNow > 1 && c.key == vk::PageDown ? 91 : 90);
        EXPECT_EQ(app.priors, c.priors);
        EXPECT_EQ(app.nexts, c.nexts);
        EXPECT_TRUE(dialogs.boxes.empty());
        ++round;
    }
}

TEST_F(ChangedFile, HomeAndEndCountThePagesTheFileHasNow)
{
    // The last case is the telling one: by the old count End has nowhere to go from page 3 of 3,
    // by the new one it reaches page 5, 90 + 4 = 94 rows.
    const struct {
        const char *name;
        int pagesBefore, pagesNow, key;
        QString caption; // after the key, with the file's path before it
        int height;
    } cases[] = {
        {"one page grown to three, End", 1, 3, vk::End, " Page 3 of 3", 92},
        {"one page grown to three, Home", 1, 3, vk::Home, " Page 1 of 3", 90},
        {"at the last of three, grown to five, End", 3, 5, vk::End, " Page 5 of 5", 94},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeTiff(file(), c.pagesBefore);
        open(file());
        pageCommand(w(), PageCommandKind::Last);
        fixtures::writeFile(file(), fixtures::readFile(otherTiff("now.tif", c.pagesNow)));

        EXPECT_TRUE(viewKeyDown(w(), c.key));
        EXPECT_EQ(view()->PageCount(), c.pagesNow);
        EXPECT_EQ(w()->caption(), file() + c.caption);
        EXPECT_EQ(shownHeight(), c.height);
        EXPECT_TRUE(dialogs.boxes.empty());
        ++round;
    }
}

// What the box says is about the file as it is now: the page, its caption
// and its aspect correction (fax pages, 204 x 98 dpi) are there behind it.
TEST_F(ChangedFile, TheBoxAboutAChangedFileShowsOverTheFileAsItIsNow)
{
    // What shows behind each box: caption, page height, aspect.
    std::vector<std::string> seen;
    // One string for each state, so a mismatch prints in readable form.
    const auto shown = [](const QString &caption, int height, int aspect) {
        return QString("%1, %2 rows, aspect %3").arg(caption).arg(height).arg(aspect).toStdString();
    };
    // Runs while a box is open, so it records what is behind the box at that moment and not what
    // is there after the command. It holds `seen` by reference and stays in place for all three
    // cases.
    dialogs.whileOpen = [&](const platform::ScriptedDialogs::Box &) {
        seen.push_back(shown(w()->caption(), shownHeight(), view()->AspectRatio()));
    };
    // Three ways to the same step, from page 3 to page 2, which have to give the same box over the
    // same picture.
    const struct {
        const char *name;
        std::function<void()> command;
    } cases[] = {
        {"Previous Page", [this] { pageCommand(w(), PageCommandKind::Previous); }},
        {"the toolbar's Previous Page", [this] { pageButton(w(), PageCommandKind::Previous); }},
        {"Page Up", [this] { viewKeyDown(w(), vk::PageUp); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeTiff(file(), 3, 100, 60, 1, 204, 98);
        open(file());
        pageCommand(w(), PageCommandKind::Last);
        QFile::remove(inHome("fax.tif"));
        fixtures::writeFile(file(), fixtures::readFile(writeTiff(inHome("fax.tif"), 1, 100, 90, 1, 204, 98)));
        seen.clear();
        dialogs.boxes.clear();

        c.command();
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].text,
                  file() + " has changed since it was opened: it now has 1 page, so page 2 cannot be shown.");
        // Exactly one entry, so one box. The aspect is 98 / 204 = 0.480, as a whole percentage 48.
        EXPECT_EQ(seen, std::vector<std::string>{shown(file(), 90, 48)});
        EXPECT_EQ(dialogs.boxes[0].owner, w());
        ++round;
    }
}
