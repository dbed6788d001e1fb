/*
 * Drives the Open dialog through its widgets and checks the file list, the File Name box, the
 * messages and the path left in PendingFile. A table of names and patterns covers the matching
 * rules by themselves; the other tests work on a small docs folder, set as the start directory
 * before the dialog is first requested. openDialog() creates the dialog on first use and returns
 * the same one afterwards, so filter, directory and selection carry over from step to step, and
 * the looping tests reset what they depend on. Modal runs are steered by a zero timer that fires
 * inside the dialog's own event loop.
 */
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "nav_fixture.h"
#include "navigation/open_dialog.h"

using navigation::openDialog;
using navigation::OpenDialog;
using shell::appState;

namespace {

struct PatternCase {
    const char *name;
    QString pattern;
    bool matches;
};

class PatternTest : public ::testing::TestWithParam<PatternCase> {};

TEST_P(PatternTest, MatchesLikeTheFileList)
{
    const PatternCase &c = GetParam();
    EXPECT_EQ(navigation::matchesPattern(QString::fromLatin1(c.name), c.pattern), c.matches)
        << c.name << " against \"" << c.pattern.toStdString() << "\"";
}

// Semicolons separate the patterns, and letter case and the blanks around a pattern do not count.
// A wholly empty pattern matches everything, but the empty part behind a trailing semicolon adds
// nothing, so "*.tif;" rejects "anything". The ending ".*" also accepts names without a dot, as
// README and ABC show. A question mark takes one character: "a?.tif" fits a1.tif but not a12.tif.
INSTANTIATE_TEST_SUITE_P(
    Patterns, PatternTest,
    ::testing::Values(PatternCase{"scan.TIF", "*.tif", true}, PatternCase{"scan.tiff", "*.tif", false},
                      // the blank after the jpg pattern does not hide JPEG files
                      PatternCase{"photo.jpg", navigation::kGraphicsPattern, true},
                      PatternCase{"fax.DCX", navigation::kGraphicsPattern, true},
                      PatternCase{"scan.PDF", navigation::kGraphicsPattern, false},
                      PatternCase{"scan.PDF", "*.pdf", true},
                      PatternCase{"notes.txt", navigation::kGraphicsPattern, false}, PatternCase{"README", "*.*", true},
                      PatternCase{"ABC", "ABC*.*", true}, PatternCase{"abc17.tif", "ABC*.*", true},
                      PatternCase{"xabc.tif", "ABC*.*", false}, PatternCase{"a1.tif", "a?.tif", true},
                      PatternCase{"a12.tif", "a?.tif", false}, PatternCase{"b.pcx", " *.tif ; *.pcx ", true},
                      PatternCase{"anything", "", true}, PatternCase{"anything", "*.tif;", false}));

struct OpenDialogTest : NavFixture {
    QString dir;
    void SetUp() override
    {
        NavFixture::SetUp();
        dir = folder("docs");
        // Mixed letter case and a name without an extension exercise sorting and filtering. The
        // files are empty because no test here loads one.
        for (const char *n : {"a.tif", "b.PCX", "c.jpg", "notes.txt", "ABC1.tif", "ABCfoo"})
            touch(dir + "/" + n);
        QDir().mkpath(dir + "/sub");
        setInitDir(dir);
    }
    // The entries in the order displayed, under the filter now in force.
    QStringList listed()
    {
        QStringList names;
        for (int i = 0; i < openDialog().fileList->listCount(); ++i)
            names << openDialog().fileList->entry(i);
        return names;
    }
    // Gives -1 for a name the current filter hides, so the filter has to be set before an entry is
    // looked up.
    int indexOf(const QString &name) { return int(listed().indexOf(name)); }
};

TEST_F(OpenDialogTest, CreationShowsTheStartDirectoryWithAllFiles)
{
    OpenDialog &d = openDialog();
    EXPECT_EQ(d.windowTitle(), "Open");
    QStringList entries;
    for (int i = 0; i < d.typeCombo->count(); ++i)
        entries << d.typeCombo->itemText(i);
    EXPECT_EQ(entries, navigation::kTypeEntries);
    EXPECT_EQ(d.typeCombo->currentIndex(), 1);
    EXPECT_EQ(d.fileNameEdit->text(), "*.*");
    EXPECT_EQ(d.dirList->path(), dir);
    EXPECT_EQ(d.dirLabel->text(), dir);
    EXPECT_EQ(appState().scratch.InitialDirectory, dir);
    // Sorted without regard to case: by character code ABC1.tif would come before a.tif. The
    // subdirectory is not among the files.
    EXPECT_EQ(listed(), (QStringList{"a.tif", "ABC1.tif", "ABCfoo", "b.PCX", "c.jpg", "notes.txt"}));
    EXPECT_EQ(d.fileList->listIndex(), -1);
}

TEST_F(OpenDialogTest, StartDirectoryThatDoesNotExistStillOpensTheDialog)
{
    setInitDir(dir + "/gone");
    OpenDialog &d = openDialog();
    EXPECT_EQ(d.typeCombo->currentIndex(), 1);
    // The missing directory is kept as it was set, not replaced by another.
    EXPECT_EQ(appState().scratch.InitialDirectory, dir + "/gone");
}

TEST_F(OpenDialogTest, TypeChoiceSetsPatternAndFileNameBox)
{
    // Index 2 is left out because it asks the user for a pattern; the next test covers it.
    const struct {
        int index;
        QString pattern;
        QStringList files;
    } cases[] = {
        {0, "*.tif;*.gif;*.jpg ;*.bmp;*.pcx;*.dcx;*.wmf;*.eps", {"a.tif", "ABC1.tif", "b.PCX", "c.jpg"}},
        {1, "*.*", {"a.tif", "ABC1.tif", "ABCfoo", "b.PCX", "c.jpg", "notes.txt"}},
        {3, "*.tif", {"a.tif", "ABC1.tif"}},
        {4, "*.gif", {}},
        {5, "*.jpg", {"c.jpg"}},
        {6, "*.bmp", {}},
        {7, "*.pcx", {"b.PCX"}},
        {8, "*.dcx", {}},
        {9, "*.wmf", {}},
        {10, "*.eps", {}},
        {11, "*.pdf", {}},
    };
    OpenDialog &d = openDialog();
    for (const auto &c : cases) {
        d.chooseType(c.index);
        EXPECT_EQ(d.fileList->pattern(), c.pattern) << c.index;
        EXPECT_EQ(d.fileNameEdit->text(), c.pattern) << c.index;
        EXPECT_EQ(listed(), c.files) << c.index;
    }
    // None of these types asks or reports anything.
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(OpenDialogTest, CustomPatternIsAskedAndCompleted)
{
    // A text without a wildcard gets "*.*" appended, so ABC becomes "ABC*.*"; one with a star is
    // used as typed, less the blanks around it. A blank answer and a cancelled box both give the
    // empty pattern, which lists all six files.
    const struct {
        std::optional<QString> answer;
        QString pattern;
        QStringList files;
    } cases[] = {
        {QString("ABC"), "ABC*.*", {"ABC1.tif", "ABCfoo"}},
        {QString("  ABC*.tif "), "ABC*.tif", {"ABC1.tif"}},
        {QString("   "), "", {"a.tif", "ABC1.tif", "ABCfoo", "b.PCX", "c.jpg", "notes.txt"}},
        {std::nullopt, "", {"a.tif", "ABC1.tif", "ABCfoo", "b.PCX", "c.jpg", "notes.txt"}},
    };
    OpenDialog &d = openDialog();
    for (const auto &c : cases) {
        // The answer has to be queued first, since chooseType() asks for it before it returns.
        if (c.answer)
            dialogs.answerInput(*c.answer);
        else
            dialogs.cancelInput();
        // Filled so that the empty box expected below must be the work of chooseType().
        d.fileNameEdit->setText("typed");
        dialogs.boxes.clear();
        d.chooseType(2);
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].kind, platform::ScriptedDialogs::Box::Input);
        EXPECT_EQ(dialogs.boxes[0].text, "Please enter the pattern, e.g. ABC*.tif or ABC");
        EXPECT_EQ(d.fileList->pattern(), c.pattern);
        EXPECT_EQ(d.fileNameEdit->text(), "");
        EXPECT_EQ(listed(), c.files);
    }
}

TEST_F(OpenDialogTest, OkRules)
{
    // A plain name is refused while nothing is selected, whereas a typed pattern becomes the
    // filter. With a.tif selected the text in the box decides: b.tif is not in docs, so the last
    // row also shows that an edited name need not be in the list.
    const struct {
        const char *select; // entry to select first, or nullptr
        QString typed; // File Name box afterwards (null: leave it)
        QString message; // message shown, if any
        QString pending; // PendingFile afterwards
        bool staysOpen;
    } cases[] = {
        {nullptr, "b.tif", "Please select a file.", "before", true},
        {nullptr, "*.pcx", "", "before", true},
        {"a.tif", QString(), "", "docs/a.tif", false},
        {"a.tif", "b.tif", "", "docs/b.tif", false}, // an edited name wins
    };
    for (const auto &c : cases) {
        OpenDialog &d = openDialog();
        // Back to all files: the second row leaves the filter at "*.pcx", under which the next row
        // could not find a.tif.
        d.chooseType(1);
        d.show();
        appState().scratch.PendingFile = "before";
        dialogs.boxes.clear();
        if (c.select) {
            d.fileList->setListIndex(indexOf(c.select));
            EXPECT_EQ(d.fileNameEdit->text(), c.select);
        }
        // Null and empty differ here: a null text leaves the name that the selection put into the
        // box.
        if (!c.typed.isNull())
            d.fileNameEdit->setText(c.typed);
        d.ok();
        // The table gives paths relative to the program directory, except for the marker "before",
        // which means unchanged.
        const QString expectPending = c.pending == "before" ? c.pending : home.path() + "/" + c.pending;
        EXPECT_EQ(appState().scratch.PendingFile, expectPending) << c.typed.toStdString();
        EXPECT_EQ(d.isVisible(), c.staysOpen);
        if (c.message.isEmpty())
            EXPECT_TRUE(dialogs.messages().empty());
        else
            EXPECT_EQ(dialogs.messages(), std::vector<QString>{c.message});
        if (c.typed == "*.pcx") {
            EXPECT_EQ(d.fileList->pattern(), "*.pcx");
            EXPECT_EQ(listed(), QStringList{"b.PCX"});
        }
        if (c.message == "Please select a file.") {
            EXPECT_EQ(dialogs.boxes[0].icon, platform::Icon::Exclamation);
        }
        // Rows that end in a refusal leave the dialog open, so it is closed here for the next one.
        d.hide();
    }
}

TEST_F(OpenDialogTest, AFullPathTypedInFileNameGoesToItsFolderOrOpensItsFile)
{
    const QString elsewhere = folder("elsewhere");
    touch(elsewhere + "/far.tif");
    // A path to a folder moves the list there and keeps the dialog open; a path to an existing
    // file moves there and accepts it. A path to a missing file changes nothing but the message,
    // and a selected a.tif is not taken in its place.
    const struct {
        const char *select; // entry selected first, or nullptr
        QString typed;
        QString directory; // Dir1 afterwards
        QString pending; // PendingFile afterwards
        QString message;
        bool staysOpen;
    } cases[] = {
        {nullptr, dir + "/sub", dir + "/sub", "before", "", true},
        {nullptr, "sub/", dir + "/sub", "before", "", true}, // relative to the folder shown
        {nullptr, elsewhere + "/far.tif", elsewhere, elsewhere + "/far.tif", "", false},
        {"a.tif", elsewhere + "/far.tif", elsewhere, elsewhere + "/far.tif", "", false},
        {nullptr, elsewhere + "/gone.tif", dir, "before", "Please select a file.", true},
        {"a.tif", elsewhere + "/gone.tif", dir, "before", "Please select a file.", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        OpenDialog &d = openDialog();
        // Earlier rows move to other folders, and both "sub/" and the lookup of a.tif depend on
        // starting from docs.
        d.dirList->setPath(dir);
        d.chooseType(1);
        d.show();
        appState().scratch.PendingFile = "before";
        dialogs.boxes.clear();
        if (c.select)
            d.fileList->setListIndex(indexOf(c.select));
        d.fileNameEdit->setText(c.typed);
        QTest::keyClick(d.fileNameEdit, Qt::Key_Return); // Enter is OK
        EXPECT_EQ(d.dirList->path(), c.directory);
        EXPECT_EQ(appState().scratch.PendingFile, c.pending);
        EXPECT_EQ(d.isVisible(), c.staysOpen);
        EXPECT_EQ(dialogs.messages(), c.message.isEmpty() ? std::vector<QString>{} : std::vector<QString>{c.message});
        if (!c.staysOpen) { // browsing goes on from the file opened
            EXPECT_EQ(d.fileList->entry(d.fileList->listIndex()), "far.tif");
        } else if (c.message.isEmpty()) {
            // After a move the box shows the filter again in place of the typed path.
            EXPECT_EQ(d.fileNameEdit->text(), "*.*");
        }
        d.hide();
    }
}

TEST_F(OpenDialogTest, TabbingIntoTheFileListSelectsNothing)
{
    OpenDialog &d = openDialog();
    d.show();
    appState().scratch.PendingFile = "before";
    d.fileNameEdit->setText("b.tif");
    // Focus from the keyboard makes the first entry current, not selected.
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    // Sent directly, so the test controls the focus reason and does not depend on the window
    // system activating the dialog.
    QCoreApplication::sendEvent(d.fileList, &in);
    EXPECT_EQ(d.fileNameEdit->text(), "b.tif");
    EXPECT_EQ(d.fileList->listIndex(), -1);
    // Reveals a hidden selection: had the focus selected the first entry, OK would have accepted
    // b.tif instead of asking for a file.
    d.ok();
    EXPECT_EQ(dialogs.messages(), std::vector<QString>{"Please select a file."});
    EXPECT_EQ(appState().scratch.PendingFile, "before");
    // The arrow keys still select.
    QTest::keyClick(d.fileList, Qt::Key_Down);
    // Stops here without a selection, since the next line uses the index to read an entry.
    ASSERT_GE(d.fileList->listIndex(), 0);
    EXPECT_EQ(d.fileNameEdit->text(), d.fileList->entry(d.fileList->listIndex()));
    d.hide();
}

// Joining a folder and a name puts a separator between them, except after "/", which already ends
// in one: "/" and x.tif give "/x.tif", not "//x.tif".
TEST_F(OpenDialogTest, RootDirectoryGetsNoDoubledSeparator)
{
    OpenDialog &d = openDialog();
    d.dirList->setPath("/");
    EXPECT_EQ(d.dirLabel->text(), "/");
    EXPECT_EQ(appState().scratch.InitialDirectory, "/");
    d.fileNameEdit->setText("x.tif");
    EXPECT_EQ(d.chosenPath(), "/x.tif");
    EXPECT_EQ(navigation::joinPath(dir, "x.tif"), dir + "/x.tif");
}

TEST_F(OpenDialogTest, DirectoryListMovesIntoSubdirectoriesAndBack)
{
    OpenDialog &d = openDialog();
    const auto activate = [&](const QString &text) {
        const auto items = d.dirList->findItems(text, Qt::MatchExactly);
        // A failed ASSERT leaves only this lambda, not the test; it keeps items[0] from being read
        // on an empty result.
        ASSERT_EQ(items.size(), 1) << text.toStdString();
        emit d.dirList->itemActivated(items[0]);
    };
    activate("sub");
    EXPECT_EQ(d.dirList->path(), dir + "/sub");
    EXPECT_EQ(appState().scratch.InitialDirectory, dir + "/sub");
    // The new folder is empty, so entries still listed would be left over from docs.
    EXPECT_TRUE(listed().isEmpty());
    activate("..");
    EXPECT_EQ(d.dirList->path(), dir);
    EXPECT_EQ(listed().size(), 6);
}

TEST_F(OpenDialogTest, EnterInAListActsOnItsEntryOnly)
{
    OpenDialog &d = openDialog();
    d.show();
    // A name without a selection makes a stray OK visible: it would bring up "Please select a
    // file."
    d.fileNameEdit->setText("b.tif");
    // Into a directory from the keyboard: no OK pressed behind it.
    d.dirList->setCurrentItem(d.dirList->findItems("sub", Qt::MatchExactly).value(0));
    QTest::keyClick(d.dirList, Qt::Key_Return);
    EXPECT_EQ(d.dirList->path(), dir + "/sub");
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(dialogs.messages().empty());
    d.dirList->setCurrentItem(d.dirList->findItems("..", Qt::MatchExactly).value(0));
    // Key_Enter is the key on the number pad, which Qt reports separately from Key_Return.
    QTest::keyClick(d.dirList, Qt::Key_Enter);
    EXPECT_EQ(d.dirList->path(), dir);
    // Nothing selected in the file list: Enter is OK, one message.
    QTest::keyClick(d.fileList, Qt::Key_Return);
    // Compares the whole list of messages, so the key must not be handled once by the list and
    // again by the dialog.
    EXPECT_EQ(dialogs.messages(), std::vector<QString>{"Please select a file."});
    EXPECT_TRUE(d.isVisible());
    d.fileList->setListIndex(indexOf("c.jpg"));
    QTest::keyClick(d.fileList, Qt::Key_Return);
    EXPECT_EQ(appState().scratch.PendingFile, dir + "/c.jpg");
    EXPECT_FALSE(d.isVisible());
}

TEST_F(OpenDialogTest, ModalDialogKeepsItsStateAndCancelKeepsThePendingFile)
{
    appState().scratch.PendingFile = "before";
    // Queued beforehand because showOpenDialog() does not return until the dialog closes; the
    // timer fires once its event loop runs.
    QTimer::singleShot(0, [] {
        OpenDialog &d = openDialog();
        d.chooseType(3);
        d.cancel();
    });
    EXPECT_FALSE(navigation::showOpenDialog()); // the caller has nothing to load
    EXPECT_EQ(appState().scratch.PendingFile, "before");
    EXPECT_FALSE(openDialog().isVisible());
    EXPECT_EQ(openDialog().fileList->pattern(), "*.tif"); // hidden, not destroyed

    // A double-click on a file is OK.
    QTimer::singleShot(0, [this] {
        OpenDialog &d = openDialog();
        QListWidgetItem *it = d.fileList->item(indexOf("ABC1.tif"));
        // Brings the entry into view, as its rectangle could otherwise lie outside the viewport
        // and the clicks would miss it.
        d.fileList->scrollToItem(it);
        const QPoint at = d.fileList->visualItemRect(it).center();
        QTest::mouseClick(d.fileList->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(d.fileList->viewport(), Qt::LeftButton, {}, at);
    });
    EXPECT_TRUE(navigation::showOpenDialog());
    EXPECT_EQ(appState().scratch.PendingFile, dir + "/ABC1.tif");
    EXPECT_FALSE(openDialog().isVisible());
}

TEST_F(OpenDialogTest, ShownAgainItListsTheFolderAsItIsNowAndKeepsTheSelection)
{
    QTimer::singleShot(0, [this] {
        OpenDialog &d = openDialog();
        // The graphics filter lets through c.jpg, a.tif and the new-scan.tif written later, so all
        // three can be followed.
        d.chooseType(0);
        d.fileList->setListIndex(indexOf("c.jpg"));
        d.cancel();
    });
    navigation::showOpenDialog();
    const QString typed = openDialog().fileNameEdit->text();

    // Meanwhile the scanner writes a file and another is removed.
    touch(dir + "/new-scan.tif");
    QFile::remove(dir + "/a.tif");
    // Filled in while the dialog is open and compared after it has closed.
    QStringList seen;
    QString selected, name;
    QTimer::singleShot(0, [&] {
        OpenDialog &d = openDialog();
        seen = listed();
        selected = d.fileList->entry(d.fileList->listIndex());
        name = d.fileNameEdit->text();
        d.cancel();
    });
    navigation::showOpenDialog();
    EXPECT_TRUE(seen.contains("new-scan.tif")) << seen.join(' ').toStdString();
    EXPECT_FALSE(seen.contains("a.tif")) << seen.join(' ').toStdString();
    // The selection is kept by name, not by position: with a.tif gone, c.jpg moves from position 3
    // to 2, where position 3 is now new-scan.tif.
    EXPECT_EQ(selected, "c.jpg");
    EXPECT_EQ(name, typed);
}

TEST_F(OpenDialogTest, ClearingTheSelectionLeavesNoneAndDoesNotCreateTheDialog)
{
    navigation::clearOpenDialogSelection();
    // Has to be checked before openDialog() is called, because that call creates the dialog.
    EXPECT_FALSE(navigation::openDialogExists());
    OpenDialog &d = openDialog();
    // Position 2 of the unfiltered list, after a.tif and ABC1.tif, is ABCfoo.
    d.fileList->setListIndex(2);
    navigation::clearOpenDialogSelection();
    EXPECT_EQ(d.fileList->listIndex(), -1);
    EXPECT_EQ(d.fileNameEdit->text(), "ABCfoo"); // the name box keeps the last click
}

} // namespace
