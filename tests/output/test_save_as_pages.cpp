/*
 * Tests Save As for whole files and for a window that changes behind the open dialog. The fixture
 * shows the second page of a three-page TIFF; a test sets a name, may tick All pages, queues
 * answers and clicks. The heights of the written pages, read back as a list, then tell which pages
 * arrived and in what order. The dialog remembers what the window showed when it was last looked
 * at, so showing it again separates a change already seen from one it must ask about.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <functional>
#include <vector>

#include "output/save_as.h"
#include "viewer/page_navigation.h"
#include "window_test.h"

using fixtures::pageHeights;
using output::saveAsDialog;
using shell::appState;

namespace {

// A three-page file shown at its second page, and Save As open on it.
struct SavePages : fixtures::WindowTest {
    QString out, source, picture;

    void SetUp() override
    {
        WindowTest::SetUp();
        out = inHome("out");
        QDir().mkpath(out);
        source = writeTiff(inHome("scans/fax.tif"), 3); // pages 60, 61 and 62 rows tall
        picture = inHome("scans/picture.png");
        imaging::writePage(fixtures::textPage(80, 50, 32), picture.toStdString(), imaging::Format::Png, false);
        viewer::OpenImageInWindow(source, source, 1);
        // Done before the dialog is shown, since a change of directory would cut the proposed full
        // path down to its file name.
        dlg().dirList->setPath(out);
        output::showSaveAsDialog(viewer::activeWindow());
    }
    output::SaveAsDialog &dlg() { return saveAsDialog(); }
    void press(const QString &name, int button = 0)
    {
        dlg().fileNameEdit->setText(name);
        dlg().buttons[button]->click();
    }
    // The name comes first because its type decides whether the box is enabled. A failing ASSERT
    // leaves just this helper, and the calling test runs on.
    void tickAllPages(const QString &name)
    {
        dlg().fileNameEdit->setText(name);
        ASSERT_TRUE(dlg().allPagesCheck->isEnabled());
        dlg().allPagesCheck->setChecked(true);
    }
    // A difference is reported from here, so the SCOPED_TRACE of the calling loop is what tells
    // which row it belongs to.
    bool samePixels(const imaging::Image &a, const imaging::Image &b)
    {
        std::string why;
        const bool same = fixtures::samePixels(a, b, &why);
        EXPECT_TRUE(same) << why;
        return same;
    }
};

} // namespace

TEST_F(SavePages, AButtonAsksBeforeWritingWhatTheUserHasNotSeen)
{
    const QString wasShown = "page 2 of 3 in " + source;
    const struct {
        const char *name;
        std::function<void()> change;
        QString nowShown;
    } cases[] = {
        {"a link command loads a picture into the window", [&] { load(picture); }, picture},
        {"the page turns", [] { viewer::pageCommand(viewer::activeWindow(), viewer::PageCommandKind::Next); },
         "page 3 of 3 in " + source},
        {"another window becomes active",
         [&] {
             viewer::newImageWindow();
             open(picture);
         },
         picture},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        viewer::OpenImageInWindow(source, source, 1);
        output::showSaveAsDialog(viewer::activeWindow());
        // Delivered now, before the change. Arriving later, it would count as a fresh look at the
        // dialog and the question would not come.
        QCoreApplication::processEvents(); // the dialog's activation arrives
        // The row's index makes the name, 0.tif to 2.tif, so the target does not exist yet and no
        // replace question mixes into the count.
        const QString target = out + "/" + QString::number(&c - cases) + ".tif";
        dlg().fileNameEdit->setText(target);
        c.change();
        dialogs.boxes.clear();
        dialogs.answer(platform::Button::No);
        dlg().buttons[0]->click();
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].text, "The image window has changed since you last looked at Save As: it showed "
                                             + wasShown + ", and now shows " + c.nowShown + ".\nWrite " + c.nowShown
                                             + " to " + target + "?");
        EXPECT_EQ(dialogs.boxes[0].buttons, platform::Buttons::YesNoDefaultNo);
        EXPECT_FALSE(QFile::exists(target));
        EXPECT_TRUE(dlg().isVisible());

        // Yes writes what the window shows now.
        dialogs.answer(platform::Button::Yes);
        dlg().buttons[0]->click();
        ASSERT_TRUE(QFile::exists(target));
        samePixels(imaging::openDocument(target.toStdString())->readPage(0), *view()->ImageHandle());
    }
    // Back at the dialog after the change, the user has seen it: no question.
    load(source);
    output::showSaveAsDialog(viewer::activeWindow());
    dialogs.boxes.clear();
    press(out + "/seen.tif");
    EXPECT_TRUE(dialogs.boxes.empty());
    // load() starts at the first page, hence 60 rows and not the 61 of the page SetUp opened.
    EXPECT_EQ(pageHeights(out + "/seen.tif"), std::vector<int>{60});
}

TEST_F(SavePages, AChangeWhileTheReplaceQuestionIsOpenIsAskedAboutToo)
{
    const QString target = writeTiff(out + "/old.tif", 1);
    // Changes the window while the replace question is on screen, after the dialog has been
    // clicked. The check of the text keeps the load from running again at the second question.
    dialogs.whileOpen = [&](const platform::ScriptedDialogs::Box &box) {
        if (box.text.endsWith("Do you want to replace it?"))
            load(picture);
    };
    // Answers are used in order: Yes to replacing, then No to the changed window.
    dialogs.answer(platform::Button::Yes);
    dialogs.answer(platform::Button::No);
    press("old.tif");
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_TRUE(dialogs.boxes[1].text.contains("and now shows " + picture)) << dialogs.boxes[1].text.toStdString();
    // 60 rows is the target's own page; writing the page open at the start would have left 61.
    EXPECT_EQ(pageHeights(target), std::vector<int>{60});
    dialogs.whileOpen = nullptr;
}

TEST_F(SavePages, AllPagesIsOfferedForTypesThatHoldSeveralPages)
{
    EXPECT_EQ(dlg().allPagesCheck->text(), "All pages");
    EXPECT_EQ(dlg().allPagesCheck->objectName(), "Allpages");
    EXPECT_FALSE(dlg().allPagesCheck->isChecked());
    const struct {
        const char *name;
        bool offered;
    } cases[] = {{"a.tif", true},  {"a.dcx", true},  {"a.pdf", true},  {"a.001", true},
                 {"a.gif", false}, {"a.jpg", false}, {"a.bmp", false}, {"a.pcx", false}};
    for (const auto &c : cases) {
        dlg().fileNameEdit->setText(c.name);
        EXPECT_EQ(dlg().allPagesCheck->isEnabled(), c.offered) << c.name;
    }
    // Ticked but not offered, the page shown is written alone.
    dlg().allPagesCheck->setChecked(true);
    // Code can tick a disabled box, so the tick really is in place during this save.
    press("one.gif");
    EXPECT_EQ(pageHeights(out + "/one.gif"), std::vector<int>{61});
}

TEST_F(SavePages, AllPagesWritesEveryPageOfTheShownFileWithThePaintOnScreen)
{
    view()->DeviceContext().BitBlt(5, 5, 20, 10, rop::Blackness);
    const imaging::Image painted = view()->ImageHandle()->copy();
    const struct {
        const char *name;
        imaging::Format format;
    } cases[] = {{"all.tif", imaging::Format::Tiff},
                 {"all.dcx", imaging::Format::Dcx},
                 {"all.pdf", imaging::Format::Pdf},
                 {"all.002", imaging::Format::Tiff}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        output::showSaveAsDialog(viewer::activeWindow());
        tickAllPages(c.name);
        dlg().buttons[0]->click();
        EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.boxes[0].text.toStdString();
        const QString path = out + "/" + c.name;
        auto doc = imaging::openDocument(path.toStdString());
        EXPECT_EQ(doc->format(), c.format);
        EXPECT_EQ(pageHeights(path), (std::vector<int>{60, 61, 62}));
        // Index 1 is the page on screen and carries the paint; the other two are taken from the
        // file.
        samePixels(doc->readPage(1), painted);
        EXPECT_EQ(w()->caption(), path);
    }
    // The paint went out with the rest, so leaving the page no longer has to ask about it.
    EXPECT_FALSE(view()->UnsavedPaint());
    EXPECT_EQ(pageHeights(source), (std::vector<int>{60, 61, 62})); // the shown file is as it was

    // Append adds every page at the end.
    const QString two = writeTiff(out + "/two.tif", 2, 100, 90);
    output::showSaveAsDialog(viewer::activeWindow());
    tickAllPages("two.tif");
    dlg().buttons[1]->click();
    EXPECT_EQ(pageHeights(two), (std::vector<int>{90, 91, 60, 61, 62}));
}

TEST_F(SavePages, TheReplaceQuestionCountsThePagesAllPagesKeeps)
{
    const QString five = writeTiff(out + "/five.tif", 5);
    // The pages lost are those in the target less those written. For the shown file that is 3 - 3
    // = 0, which gives the short question; for five.tif it is 5 - 3 = 2.
    const struct {
        QString path;
        QString question;
    } cases[] = {
        {source, source + " already exists.\nDo you want to replace it?"},
        {five, five
                   + " already exists.\nIt holds 5 pages; replacing it with the 3 pages of the file shown leaves 3 "
                     "pages, so 2 pages will be lost.\nAppend adds the pages at the end of the file and keeps them.\n"
                     "Do you want to replace it?"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        output::showSaveAsDialog(viewer::activeWindow());
        tickAllPages(c.path);
        dialogs.boxes.clear();
        dialogs.answer(platform::Button::Yes);
        dlg().buttons[0]->click();
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].text.toStdString(), c.question.toStdString());
        EXPECT_EQ(pageHeights(c.path), (std::vector<int>{60, 61, 62}));
    }
    // The shown file rewritten whole: the window goes on showing its page.
    EXPECT_EQ(view()->PageCount(), 3);
    EXPECT_EQ(view()->CurrentPage(), 1);
}

TEST_F(SavePages, CancellingAllPagesLeavesTheTargetAsItWas)
{
    const QString target = writeTiff(out + "/kept.tif", 2, 100, 90);
    const QByteArray before = fixtures::readFile(target);
    for (int button : {0, 1}) {
        SCOPED_TRACE(button);
        tickAllPages("kept.tif");
        // By then two pages are done, so writing straight into the target would have altered it.
        // Equal bytes show that neither a replace nor an append leaves a partial result behind.
        dialogs.cancelProgressAt = 2; // after two of the three pages
        // Meant for the replace question of button 0; Append replaces nothing and does not ask.
        dialogs.answer(platform::Button::Yes);
        dlg().buttons[button]->click();
        EXPECT_EQ(fixtures::readFile(target), before);
        EXPECT_TRUE(dlg().isVisible());
    }
    EXPECT_EQ(dialogs.progressLabels.back(), "Writing the pages of " + source + " to " + target + "...");
}

TEST_F(SavePages, ReplacingAProtectedPdfAsksForNoPassword)
{
    const QString locked = out + "/locked.pdf";
    QProcess qpdf;
    qpdf.start("qpdf", {"--encrypt", "pw", "boss", "256", "--",
                        QStringLiteral(LUMENO_SOURCE_DIR) + "/samples/letter.pdf", locked});
    // Needs the qpdf tool on the machine. If it is missing or fails, the test stops here and not
    // later at a puzzling question text.
    ASSERT_TRUE(qpdf.waitForFinished(30000));
    ASSERT_EQ(qpdf.exitCode(), 0) << qpdf.readAllStandardError().toStdString();
    dialogs.boxes.clear();
    dialogs.answer(platform::Button::Yes);
    press(locked);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    // The page count cannot be read without the password, so the question leaves it out, as it
    // does for a file that is no picture.
    EXPECT_EQ(dialogs.boxes[0].text, locked + " already exists.\nDo you want to replace it?");
    // The heights are read without a password, so the new file has not taken over the old one's
    // protection.
    EXPECT_EQ(pageHeights(locked), (std::vector<int>{61}));
}
