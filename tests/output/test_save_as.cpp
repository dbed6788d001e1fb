/*
 * Drives the Save As dialog against real files and checks the names it proposes and refuses, its
 * questions before replacing a file, and what image windows know afterwards. The fixture opens a
 * three-page TIFF and shows the dialog; a test sets a name, clicks a button by index and reads the
 * result back from disk. Message boxes are scripted: answers are queued before the click, and the
 * boxes raised collect in a list that tests clear between steps. A successful save hides the
 * dialog, so tests show it again before the next one, which also renews its view of the active
 * window.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "fake_services.h"
#include "output/save_as.h"
#include "viewer/page_navigation.h"
#include "viewer/unsaved_paint.h"
#include "window_test.h"

using output::saveAsDialog;
using shell::appState;

namespace {

// Judges a file by its first 64 bytes and not by its name, so a wrong format behind a right
// extension is noticed. A shorter file just yields fewer bytes, hence the size is taken from the
// array.
imaging::Format formatOf(const QString &path)
{
    const QByteArray head = fixtures::readFile(path).left(64);
    return imaging::sniffFormat(reinterpret_cast<const unsigned char *>(head.constData()), std::size_t(head.size()));
}

int pagesOf(const QString &path)
{
    return imaging::openDocument(path.toStdString())->pageCount();
}

// Pages count from zero here but from one in captions and messages: index 2 is the page shown as
// Page 3.
imaging::Image pageOf(const QString &path, int page)
{
    return imaging::openDocument(path.toStdString())->readPage(page);
}

// Starts with the dialog open on the first page of the TIFF. Its pages are 60, 61 and 62 rows
// tall, so a height is enough to tell which page was written or is shown.
struct SaveAs : fixtures::WindowTest {
    QString out; // the directory the dialog writes to

    void SetUp() override
    {
        WindowTest::SetUp();
        out = inHome("out");
        QDir().mkpath(out);
        source = writeTiff(inHome("scans/doc.tif"), 3);
        open(source);
        // Changing the directory strips the directory from the name box, so this comes before the
        // dialog is shown and fills in its full-path proposal.
        dlg().dirList->setPath(out);
        output::showSaveAsDialog(viewer::activeWindow());
    }
    output::SaveAsDialog &dlg() { return saveAsDialog(); }
    // A bare name lands in the directory list's current path, a full path goes where it says.
    // Button 0 is OK, 1 is Append and 2 is Cancel. Success is not checked here; callers look at
    // the boxes and the disk.
    void save(const QString &name, int button = 0)
    {
        dlg().fileNameEdit->setText(name);
        dlg().buttons[button]->click();
    }
    // isHidden() tells whether the button itself was hidden, so the answer holds even while the
    // whole dialog is off screen, when isVisible() would be false anyway.
    bool appendShown() { return !dlg().buttons[1]->isHidden(); }
    QString source;
};

} // namespace

TEST_F(SaveAs, ProposesTheShownFileFromTheCaption)
{
    EXPECT_EQ(dlg().windowTitle(), "Save As");
    EXPECT_EQ(w()->caption(), source + " Page 1 of 3");
    EXPECT_EQ(dlg().fileNameEdit->text(), source);
    EXPECT_EQ(dlg().dirLabel->text(), "");

    // In the first row the leading blanks must go before the cut, or the first blank would leave
    // nothing. The cut then falls at the blank inside "a b", giving /scans/a.
    const struct {
        QString caption;
        QString proposed;
    } cases[] = {
        {"  /scans/a b/doc.tif Page 2 of 5 ", "/scans/a"}, // only the text before the first blank
        {"Invoice 17", ""}, // a title without a dot
        {"/scans/x.pcx", "/scans/x.pcx"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        w()->setCaption(c.caption);
        dlg().activated(viewer::activeWindow());
        EXPECT_EQ(dlg().fileNameEdit->text(), c.proposed);
    }
    // A window without a file proposes nothing, whatever its caption.
    view()->setImageFile(QString());
    w()->setCaption("/scans/x.tif");
    dlg().activated(viewer::activeWindow());
    EXPECT_EQ(dlg().fileNameEdit->text(), "");
}

TEST_F(SaveAs, TypeListSetsTheExtensionAndTheFilePattern)
{
    for (const char *f : {"a.tif", "b.gif", "C.GIF", "d.jpg"})
        fixtures::writeFile(out + "/" + f, "x");
    // The extension is swapped for the pattern's: doc.tif with *.gif becomes doc.gif. A name
    // without one gains it, and an empty name takes the whole pattern.
    const struct {
        QString name;
        QString type;
        QString expected;
    } cases[] = {
        {"doc.tif", "*.gif", "doc.gif"},
        {"", "*.gif", "*.gif"},
        {"doc", "*.jpg", "doc.jpg"},
        {"doc.tif", "*.*", "doc.*"},
        {"/home/j.smith/doc.tif", "*.dcx", "/home/j.smith/doc.dcx"}, // the directory's dot is no extension
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        dlg().fileNameEdit->setText(c.name);
        dlg().chooseType(dlg().typeCombo->findText(c.type));
        EXPECT_EQ(dlg().fileNameEdit->text(), c.expected);
    }
    dlg().chooseType(dlg().typeCombo->findText("*.gif"));
    QStringList listed;
    for (int i = 0; i < dlg().fileList->count(); ++i)
        listed << dlg().fileList->item(i)->text();
    // The filter ignores case, and so does the order: by plain character codes C.GIF would come
    // before b.gif.
    EXPECT_EQ(listed, QStringList({"b.gif", "C.GIF"}));
    // Opening a listed file takes its name, without directory.
    dlg().fileActivated(1);
    EXPECT_EQ(dlg().fileNameEdit->text(), "C.GIF");
}

TEST_F(SaveAs, AppendShowsForMultiPageNames)
{
    // Extensions on this list count as TIFF names, so scan.abc offers Append. Digits, as in 123 or
    // scan.001, qualify without being listed; case and a trailing blank make no difference.
    appState().settings.ExtensionList = {"tif", "abc"};
    const struct {
        const char *name;
        bool shown;
    } cases[] = {{"scan.tif", true},  {"scan.gif", false}, {"scan.DCX", true},  {"scan.001", true}, {"scan.abc ", true},
                 {"scan.jpg", false}, {"123", true},       {"scan.pcx", false}, {"scan.pdf", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        dlg().fileNameEdit->setText(c.name);
        EXPECT_EQ(appendShown(), c.shown);
    }
}

TEST_F(SaveAs, WritesTheShownPageInTheFormatOfTheName)
{
    // The second page, so that writing the file's first page by mistake would fail the pixel
    // comparison.
    view()->setCurrentPage(1);
    const struct {
        const char *name;
        imaging::Format format;
        bool comparePixels = true;
    } cases[] = {
        {"scan.001", imaging::Format::Tiff}, {"123", imaging::Format::Tiff},
        {"page.gif", imaging::Format::Gif}, // not TIFF, though the view was told so for scan.001
        {"page.pcx", imaging::Format::Pcx},  {"page.BMP", imaging::Format::Bmp},
        {"page.dcx", imaging::Format::Dcx},  {"page.pdf", imaging::Format::Pdf},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The page was turned after SetUp showed the dialog, and each save hides it. Showing it
        // again lets it take in the present page, so OK does not stop to ask about a changed
        // window.
        output::showSaveAsDialog(viewer::activeWindow());
        save(c.name);
        const QString path = out + "/" + c.name;
        EXPECT_TRUE(dialogs.boxes.empty());
        EXPECT_EQ(formatOf(path), c.format);
        EXPECT_EQ(pagesOf(path), 1);
        std::string why;
        if (c.comparePixels) {
            EXPECT_TRUE(fixtures::samePixels(pageOf(path, 0), *view()->ImageHandle(), &why)) << why;
        }
        EXPECT_EQ(w()->caption(), path);
        EXPECT_FALSE(dlg().isVisible());
        EXPECT_EQ(view()->ImageFile(), source); // the view keeps its file
    }
    // These values are still in place after the GIF, PCX, BMP, DCX and PDF rows, so they cannot be
    // what decides the format of a save.
    EXPECT_EQ(view()->SaveOptions(), "EXTENSION = TIF");
    EXPECT_EQ(view()->SaveMode(), 2);
    EXPECT_EQ(view()->SaveType(), 5);
}

TEST_F(SaveAs, RefusedNamesKeepTheDialogOpen)
{
    // A second dot is refused even before a good extension, as in my.scan.tif. A name that ends in
    // its dot or is all blanks gets the other message. A name without a dot is refused too, unless
    // it is made of digits like 123 in the test above.
    const struct {
        const char *name;
        const char *message;
    } cases[] = {
        {"scan.eps", "Invalid extension name."},          {"scan.tiff", "Invalid extension name."},
        {"my.scan.tif", "Invalid extension name."},       {"scan", "Invalid extension name."},
        {"scan.", "Please enter a file extension name."}, {"  ", "Please enter a file extension name."},
    };
    const QString caption = w()->caption();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.boxes.clear();
        save(c.name);
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].text, c.message);
        EXPECT_EQ(dialogs.boxes[0].icon, platform::Icon::Exclamation);
        EXPECT_TRUE(dlg().isVisible());
        EXPECT_EQ(dlg().fileNameEdit->text(), c.name); // left for correction
        EXPECT_EQ(w()->caption(), caption);
    }
    EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty());
    // Listed, eps names a TIFF file.
    appState().settings.ExtensionList = {"tif", "eps"};
    dialogs.boxes.clear();
    save("scan.eps");
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(formatOf(out + "/scan.eps"), imaging::Format::Tiff);
}

TEST_F(SaveAs, AppendAddsThePaintedPageAtTheEnd)
{
    const QString target = writeTiff(out + "/multi.tif", 2, 100, 80);
    // Paint changes the image in memory, not the source file. Comparing the appended page with
    // that image shows that the screen was written and not a fresh read of the file.
    view()->DeviceContext().BitBlt(10, 10, 30, 20, rop::Blackness);
    save("multi.tif", 1);
    ASSERT_EQ(pagesOf(target), 3);
    std::string why;
    EXPECT_TRUE(fixtures::samePixels(pageOf(target, 2), *view()->ImageHandle(), &why)) << why;
    EXPECT_EQ(pageOf(target, 0).height(), 80);
    // Append to a file that does not exist yet starts it.
    output::showSaveAsDialog(viewer::activeWindow());
    save("fresh.001", 1);
    EXPECT_EQ(pagesOf(out + "/fresh.001"), 1);
    // The same for PDF: the painted page goes to the end as one image.
    output::showSaveAsDialog(viewer::activeWindow());
    save("multi.pdf", 1);
    output::showSaveAsDialog(viewer::activeWindow());
    save("multi.pdf", 1);
    ASSERT_EQ(pagesOf(out + "/multi.pdf"), 2);
    EXPECT_TRUE(fixtures::samePixels(pageOf(out + "/multi.pdf", 1), *view()->ImageHandle(), &why)) << why;
}

TEST_F(SaveAs, ReplacingTheShownFileAsksAndSaysHowManyPagesItLoses)
{
    // The proposal is a full path, so the directory lists do not matter.
    view()->setCurrentPage(2);
    output::showSaveAsDialog(viewer::activeWindow()); // back to the dialog after turning the page
    dialogs.answer(platform::Button::No);
    dlg().buttons[0]->click();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    // Three pages in the file less the one written gives the 2 that are lost.
    EXPECT_EQ(dialogs.boxes[0].text.toStdString(),
              (source
               + " already exists.\nIt holds 3 pages; replacing it with the page shown leaves one page, "
                 "so 2 pages will be lost.\nAppend adds the page at the end of the file and keeps them.\n"
                 "Do you want to replace it?")
                  .toStdString());
    EXPECT_EQ(dialogs.boxes[0].buttons, platform::Buttons::YesNoDefaultNo); // Enter keeps the file
    EXPECT_EQ(pagesOf(source), 3);
    EXPECT_TRUE(dlg().isVisible());

    dialogs.answer(platform::Button::Yes);
    // No left the dialog open with its name in place, so a second click is enough.
    dlg().buttons[0]->click();
    ASSERT_EQ(pagesOf(source), 1);
    EXPECT_EQ(pageOf(source, 0).height(), 62);
    EXPECT_EQ(w()->caption(), source);
    // The window knows the file has one page now: no page left to step to.
    EXPECT_EQ(view()->PageCount(), 1);
    // Makes the view act on its page count. A stale count of 3 would show up as a page suffix in
    // the caption, which a one-page file does not get.
    viewer::pageCommand(viewer::activeWindow(), viewer::PageCommandKind::First);
    EXPECT_EQ(view()->ImageHandle()->height(), 62);
    EXPECT_EQ(w()->caption(), source);
}

TEST_F(SaveAs, AppendToTheShownFileCountsTheNewPage)
{
    view()->setCurrentPage(1);
    output::showSaveAsDialog(viewer::activeWindow());
    dlg().buttons[1]->click();
    EXPECT_TRUE(dialogs.boxes.empty()); // nothing is replaced
    ASSERT_EQ(pagesOf(source), 4);
    EXPECT_EQ(view()->PageCount(), 4);
    // The view stays on its page and the total grows from 3 to 4. Saving to another file instead
    // turns the caption into the written path.
    EXPECT_EQ(w()->caption(), source + " Page 2 of 4");
    viewer::pageCommand(viewer::activeWindow(), viewer::PageCommandKind::Last);
    EXPECT_EQ(view()->ImageHandle()->height(), 61); // the appended copy of page 2
}

TEST_F(SaveAs, ReplacingAnyExistingFileAsksFirst)
{
    // A single-page picture, a two-page TIFF and a file that is no picture at all. Replacing loses
    // pages in the TIFF alone, 2 - 1 = 1, so the other two get the short question.
    const QString one = out + "/one.gif", two = writeTiff(out + "/two.tif", 2), text = out + "/notes.pcx";
    imaging::writePage(fixtures::textPage(40, 30, 1, 300, 300), one.toStdString(), imaging::Format::Gif, false);
    fixtures::writeFile(text, "not a picture");
    const struct {
        QString path;
        QString question;
    } cases[] = {
        {one, one + " already exists.\nDo you want to replace it?"},
        {two, two
                  + " already exists.\nIt holds 2 pages; replacing it with the page shown leaves one page, so 1 page "
                    "will be lost.\nAppend adds the page at the end of the file and keeps them.\nDo you want to "
                    "replace it?"},
        {text, text + " already exists.\nDo you want to replace it?"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const QByteArray before = fixtures::readFile(c.path);
        dialogs.boxes.clear();
        dialogs.answer(platform::Button::No);
        save(QFileInfo(c.path).fileName());
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].text.toStdString(), c.question.toStdString());
        EXPECT_EQ(fixtures::readFile(c.path), before);

        dialogs.answer(platform::Button::Yes);
        save(QFileInfo(c.path).fileName());
        EXPECT_EQ(pagesOf(c.path), 1);
        EXPECT_EQ(w()->caption(), c.path);
        output::showSaveAsDialog(viewer::activeWindow());
    }
    // The shown file is untouched by all this: it still has its three pages.
    EXPECT_EQ(view()->PageCount(), 3);
}

TEST_F(SaveAs, EveryOfferedTypeWritesAFileThatReadsBack)
{
    for (int i = 0; i < dlg().typeCombo->count(); ++i) {
        const QString pattern = dlg().typeCombo->itemText(i);
        if (pattern == "*.*")
            continue;
        SCOPED_TRACE(pattern.toStdString());
        output::showSaveAsDialog(viewer::activeWindow());
        dlg().fileNameEdit->setText("every");
        dlg().chooseType(i);
        // Read after chooseType(), which has added the extension: with *.gif the box holds
        // every.gif.
        const QString path = out + "/" + dlg().fileNameEdit->text();
        dlg().buttons[0]->click();
        EXPECT_TRUE(dialogs.boxes.empty()) << (dialogs.boxes.empty() ? "" : dialogs.boxes[0].text.toStdString());
        dialogs.boxes.clear();
        EXPECT_EQ(pagesOf(path), 1);
    }
}

TEST_F(SaveAs, EnterInTheNameBoxPressesOk)
{
    dlg().fileNameEdit->setText("entered.tif");
    dlg().fileNameEdit->setFocus();
    // The key goes to the name box itself, so this covers the dialog's own handling of Return,
    // which the click() calls elsewhere bypass.
    QTest::keyClick(dlg().fileNameEdit, Qt::Key_Return);
    EXPECT_EQ(pagesOf(out + "/entered.tif"), 1);
    EXPECT_FALSE(dlg().isVisible());
}

TEST_F(SaveAs, AFailedWriteIsReportedAndChangesNothing)
{
    const QString caption = w()->caption();
    // The name passes the extension check; what fails is the write, because missing/dir has not
    // been created.
    save(inHome("missing/dir/x.tif"));
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].icon, platform::Icon::Exclamation);
    EXPECT_TRUE(dialogs.boxes[0].text.contains("x.tif")) << dialogs.boxes[0].text.toStdString();
    // The next proposal is taken from the caption, so it must not name a file that was never
    // written.
    EXPECT_EQ(w()->caption(), caption);
    EXPECT_TRUE(dlg().isVisible());
}

TEST_F(SaveAs, DirectoryAndDriveLists)
{
    const QString sub = out + "/sub";
    QDir().mkpath(sub);
    fixtures::writeFile(sub + "/in-sub.tif", "x");
    dlg().fileNameEdit->setText("/elsewhere/doc.tif");
    dlg().dirList->setPath(sub);
    EXPECT_EQ(dlg().fileNameEdit->text(), "doc.tif"); // now relative to the new directory
    EXPECT_EQ(dlg().dirLabel->text(), sub);
    ASSERT_EQ(dlg().fileList->count(), 1);
    EXPECT_EQ(dlg().fileList->item(0)->text(), "in-sub.tif");
    save("doc.tif");
    EXPECT_EQ(pagesOf(sub + "/doc.tif"), 1);

    // Opening ".." goes up; a name ending in the separator is left alone.
    output::showSaveAsDialog(viewer::activeWindow());
    dlg().fileNameEdit->setText("/tmp/");
    auto items = dlg().dirList->findItems("..", Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1);
    // Emitted by hand in place of a user opening the item. The path is read right after, so the
    // list has to react within the signal.
    emit dlg().dirList->itemActivated(items[0]);
    EXPECT_EQ(dlg().dirList->path(), out);
    EXPECT_EQ(dlg().fileNameEdit->text(), "/tmp/");

    // A drive that cannot be read keeps the lists; the root can.
    dlg().chooseDrive(inHome("no-such-volume"));
    EXPECT_EQ(dlg().dirList->path(), out);
    dlg().chooseDrive("/");
    EXPECT_EQ(dlg().dirList->path(), "/");
    EXPECT_EQ(dlg().driveCombo->currentData().toString(), "/");
}

TEST_F(SaveAs, YesToUnsavedPaintSavesThePageBeforeItIsLeft)
{
    fixtures::FakeServices app;
    // Ties the viewer's question about unsaved paint to Save As: after Yes, the outcome of this
    // save decides whether the page is left.
    app.onSavePaint = output::saveBeforeLeaving;
    // SetUp left the dialog open. Hiding it makes the save bring it up itself, this time as a
    // modal dialog.
    dlg().hide();
    view()->DeviceContext().BitBlt(0, 0, 20, 10, rop::Blackness);
    const imaging::Image painted = view()->ImageHandle()->copy();

    // Cancel in Save As: the page stays, paint and all.
    dialogs.answer(platform::Button::Yes);
    // pageCommand() below does not return until Save As is closed, so the click is queued
    // beforehand and runs from the modal dialog's event loop.
    QTimer::singleShot(0, [this] {
        EXPECT_TRUE(dlg().isModal());
        dlg().buttons[2]->click();
    });
    viewer::pageCommand(viewer::activeWindow(), viewer::PageCommandKind::Next);
    EXPECT_EQ(w()->caption(), source + " Page 1 of 3");
    std::string why;
    EXPECT_TRUE(fixtures::samePixels(*view()->ImageHandle(), painted, &why)) << why;

    // OK in Save As writes the painted page, then the next page shows.
    dialogs.answer(platform::Button::Yes);
    QTimer::singleShot(0, [this] { save("kept.tif"); });
    viewer::pageCommand(viewer::activeWindow(), viewer::PageCommandKind::Next);
    EXPECT_TRUE(fixtures::samePixels(pageOf(out + "/kept.tif", 0), painted, &why)) << why;
    EXPECT_EQ(view()->CurrentPage(), 1);
    EXPECT_EQ(dialogs.boxes.size(), 2u); // the question, twice; no other box
}

TEST_F(SaveAs, OtherWindowsOnTheRewrittenFileLearnItsPagesToo)
{
    ImageWindow *first = w();
    viewer::newImageWindow();
    viewer::OpenImageInWindow(source, source, 2);
    ImageWindow *second = w();
    ASSERT_NE(first, second);
    EXPECT_EQ(second->caption(), source + " Page 3 of 3");

    // A save acts on the active window, so that is switched first. The dialog is shown after the
    // switch; otherwise it would ask about the changed window and use up the Yes meant for the
    // replace question.
    appState().windows.ActiveImageWindow = first;
    output::showSaveAsDialog(viewer::activeWindow());
    dialogs.answer(platform::Button::Yes);
    save(source);
    ASSERT_EQ(pagesOf(source), 1);
    // This window was on index 2, which the file no longer has, so it falls back to the one page
    // left.
    EXPECT_EQ(second->view()->PageCount(), 1);
    EXPECT_EQ(second->caption(), source);
    EXPECT_EQ(second->view()->ImageHandle()->height(), 60); // the file's one page now

    // Paint on a page the file no longer has stays, to be asked about.
    writeTiff(source, 2);
    open(source); // back to three pages: the replaced page and two more
    ImageWindow *painter = w();
    viewer::OpenImageInWindow(source, source, 2);
    painter->view()->DeviceContext().BitBlt(0, 0, 10, 10, rop::Blackness);
    const imaging::Image painted = painter->view()->ImageHandle()->copy();
    appState().windows.ActiveImageWindow = second;
    output::showSaveAsDialog(viewer::activeWindow());
    dialogs.answer(platform::Button::Yes);
    save(source);
    ASSERT_EQ(pagesOf(source), 1);
    std::string why;
    // Unlike the unpainted window earlier, this one is not moved to a page that still exists,
    // since reloading would throw the paint away.
    EXPECT_TRUE(fixtures::samePixels(*painter->view()->ImageHandle(), painted, &why)) << why;
    appState().windows.ActiveImageWindow = painter;
    dialogs.boxes.clear();
    // Answers the question about unsaved paint. The list was cleared just before, so the count of
    // one below is that question alone.
    dialogs.answer(platform::Button::Cancel);
    viewer::closeImage(painter);
    EXPECT_EQ(dialogs.boxes.size(), 1u); // asked, and the window stays
    EXPECT_EQ(w(), painter);
}
