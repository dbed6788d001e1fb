/*
 * Exercises the setup dialog from opening to closing: what its boxes show, what OK writes to the
 * settings file, and which settings of the running program change at once. Each test gets a
 * temporary home, a fixed screen and a fresh AppState, may write a settings file, and then builds
 * a SetupDialog on that state. Opening the dialog reads the file into the state; OK carries the
 * boxes back to the file, while closing by another way leaves it alone. Controls are looked up by
 * object name, so renaming one in the dialog breaks these tests.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "fixed_screen.h"
#include "fixtures.h"
#include "platform/dialogs.h"
#include "shell/settings.h"
#include "shell/setup_dialog.h"

using fixtures::readFile;
using fixtures::writeFile;
using namespace shell;

namespace {

class SetupDialogTest : public ::testing::Test {
protected:
    // The number is part of the object name, so 6 looks up "Entry(6)". The result is null when the
    // dialog has no such box, and most callers use it without a check.
    static QLineEdit *entry(SetupDialog &f, int i)
    {
        return f.findChild<QLineEdit *>(QStringLiteral("Entry(%1)").arg(i));
    }
    // Button 0 is OK, 1 is Cancel and 2 is Advanced.
    static QPushButton *button(SetupDialog &f, int i)
    {
        return f.findChild<QPushButton *>(QStringLiteral("OKButton(%1)").arg(i));
    }

    // Must stay above the AppState: members are constructed in the order they are declared, and
    // the state already has its IniFilePath when a test body starts, so the temporary home has to
    // be in place by then.
    fixtures::TempHome home;
    // At 15 twips to the pixel, the window sizes expected below follow from this screen; another
    // size here would change them.
    fixtures::FixedScreen screen{1280, 960}; // 19200 x 14400 twips
    AppState s;
    // Stands in for real message boxes and records each one, so OK can be clicked without a user
    // and the text checked afterwards.
    platform::ScopedScriptedDialogs boxes;
};

// Holds all sixteen keys the dialog handles. Width=50 is a percentage while Height=7200 is plain
// twips, so both ways of giving a size are covered. The cancel test compares the file with this
// text byte for byte, and another test replaces "FixedPath=/mnt" in it, so edits here must keep
// that piece.
const QByteArray kStored = "[Edit]\r\nTopic=/db/edit\r\nItem=Edit Program\r\nSendKeys=%e\r\n"
                           "[Query]\r\nTopic=/db/query\r\nItem=Query Program\r\nSendKeys={F2}\r\n"
                           "[Path]\r\nFixedPath=/mnt\r\nSubstitution=X:\r\n"
                           "[Window]\r\nWidth=50\r\nHeight=7200\r\nPosition=X=RIGHT\r\n"
                           "[Options]\r\nOptions=NoPrint\r\n[Magnification List]\r\nItems=50,75\r\n"
                           "[Print]\r\nLeftOffset=0.5\r\nTopOffset=-1\r\nScaleToFit=1\r\n";

} // namespace

TEST_F(SetupDialogTest, WithoutAFileShowsEmptyBoxesAndZeros)
{
    SetupDialog form(s);
    EXPECT_EQ(form.windowTitle(), "Setup");
    EXPECT_EQ(form.findChild<QLabel *>("Label1")->text(),
              "For instructions, please read the Online Help and the INTEGR.TXT file.");
    EXPECT_EQ(form.pos(), QPoint(0, 0));
    // The box numbers have a gap: 13 to 20 do not exist, which the second loop checks.
    const int used[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 21, 22};
    for (int i : used) {
        // Stops the test at a missing box, since the next check would otherwise go through a null
        // pointer.
        ASSERT_NE(entry(form, i), nullptr) << i;
        // The numeric boxes are width (7), height (8) and the two print offsets (21 and 22);
        // without a file they show 0 where the text boxes stay empty.
        const bool zero = i == 7 || i == 8 || i == 21 || i == 22;
        EXPECT_EQ(entry(form, i)->text(), zero ? "0" : "") << "Entry(" << i << ")";
    }
    for (int i = 13; i <= 20; ++i)
        EXPECT_EQ(entry(form, i), nullptr) << i;
    EXPECT_FALSE(form.findChild<QCheckBox *>("Scaletofit")->isChecked());
    // Opening resolves the window sizes for image windows opened meanwhile.
    EXPECT_EQ(s.settings.ImageWindowWidth, 6960);
    // The default height is the screen height less 1800 twips, here 12600.
    EXPECT_EQ(s.settings.ImageWindowHeight, 14400 - 1800);
    // Opening the dialog only reads; it must not create the settings file.
    EXPECT_FALSE(QFile::exists(s.program.IniFilePath));
}

TEST_F(SetupDialogTest, ShowsTheStoredValues)
{
    writeFile(s.program.IniFilePath, kStored);
    SetupDialog form(s);
    struct Case {
        int entry;
        const char *text;
    };
    // Listed in the order of the keys in the file, not by box number. The option words are the one
    // value shown differently from how it is stored: NoPrint comes back in lower case.
    const Case cases[] = {
        {0, "/db/edit"}, {1, "Edit Program"}, {2, "%e"},       {3, "/db/query"}, {4, "Query Program"},
        {5, "{F2}"},     {6, "/mnt"},         {11, "X:"},      {9, "X=RIGHT"},   {7, "50"},
        {8, "7200"},     {12, "50,75"},       {10, "noprint"}, {21, "0.5"},      {22, "-1"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(entry(form, c.entry)->text(), c.text) << "Entry(" << c.entry << ")";
    EXPECT_TRUE(form.findChild<QCheckBox *>("Scaletofit")->isChecked());
    // Half of 19200 is 9600, less 60 twips gives 9540, while the box still shows 50.
    EXPECT_EQ(s.settings.ImageWindowWidth, 9540); // shown as stored, kept resolved
}

TEST_F(SetupDialogTest, AdvancedTogglesTheDatabaseFrames)
{
    SetupDialog form(s);
    // The form has to be shown first, because isVisible() is false for every child of a hidden
    // window.
    form.show();
    auto *editFrame = form.findChild<QGroupBox *>("EditFrame");
    auto *queryFrame = form.findChild<QGroupBox *>("QueryFrame");
    ASSERT_TRUE(editFrame && queryFrame);
    EXPECT_EQ(editFrame->title(), "Database EDIT System");
    EXPECT_EQ(queryFrame->title(), "Database QUERY System");
    EXPECT_EQ(form.heightTwips(), 3960);
    EXPECT_FALSE(editFrame->isVisible());
    // Remembered so that the second click can be checked to restore the exact pixel height.
    const int smallHeight = form.height();

    button(form, 2)->click();
    EXPECT_EQ(form.heightTwips(), 6330);
    EXPECT_TRUE(editFrame->isVisible());
    EXPECT_TRUE(queryFrame->isVisible());
    EXPECT_TRUE(entry(form, 3)->isVisible());
    // Compares the growth and not the height itself, so anything the window adds to both heights
    // cancels out. At 15 twips to the pixel it is 422 - 264 = 158 pixels.
    EXPECT_EQ(form.height() - smallHeight, platform::twipsToPixelsY(6330) - platform::twipsToPixelsY(3960));

    button(form, 2)->click();
    EXPECT_EQ(form.heightTwips(), 3960);
    EXPECT_FALSE(editFrame->isVisible());
    EXPECT_FALSE(queryFrame->isVisible());
    EXPECT_EQ(form.height(), smallHeight);
}

TEST_F(SetupDialogTest, OkWithoutAFileCreatesItWithAllSixteenKeys)
{
    SetupDialog form(s);
    form.show();
    button(form, 0)->click();
    // Empty boxes still produce their keys, and the numeric ones are written as 0. The section
    // order and the CRLF line ends are part of what is checked.
    EXPECT_EQ(readFile(s.program.IniFilePath), "[Edit]\r\nTopic=\r\nItem=\r\nSendKeys=\r\n"
                                               "[Query]\r\nTopic=\r\nItem=\r\nSendKeys=\r\n"
                                               "[Path]\r\nFixedPath=\r\nSubstitution=\r\n"
                                               "[Window]\r\nWidth=0\r\nHeight=0\r\nPosition=\r\n"
                                               "[Options]\r\nOptions=\r\n"
                                               "[Magnification List]\r\nItems=\r\n"
                                               "[Print]\r\nLeftOffset=0\r\nTopOffset=0\r\nScaleToFit=0\r\n");
    // The size is asserted before boxes[0] is read, so a missing message ends the test instead of
    // reading past the end.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "To make the changes effective you may need to restart Lumeno.");
    EXPECT_EQ(boxes.boxes[0].icon, platform::Icon::Exclamation);
    EXPECT_EQ(boxes.boxes[0].buttons, platform::Buttons::Ok);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(SetupDialogTest, OkWritesWhatWasTypedAndUpdatesOnlyItsFields)
{
    // The comment line and ScaleMethod are not the dialog's own, so they must survive. Options is
    // replaced where it stands, and the sections the file lacks are added after it.
    writeFile(s.program.IniFilePath, "; kept\r\n[Options]\r\nScaleMethod=1\r\nOptions=old\r\n");
    SetupDialog form(s);
    // The blanks around the values show which boxes are trimmed: both SendKeys and the height are
    // written as typed, the others without their outer blanks. The "abc" in box 22 shows that text
    // which is no number still reaches the file.
    const struct {
        int entry;
        const char *typed;
    } typed[] = {
        {0, " /db/edit "}, {1, "Editor "},      {2, "%e{ENTER} "}, {3, " /db/q"}, {4, "Q"},
        {5, " {F2}"},      {6, " /mnt/scans "}, {11, " X: "},      {9, " 2 "},    {7, " 50 "},
        {8, " 7200 "},     {12, " 25,50,75 "},  {10, " NoSave "},  {21, " 0.5 "}, {22, "abc"},
    };
    for (const auto &t : typed)
        entry(form, t.entry)->setText(t.typed);
    form.findChild<QCheckBox *>("Scaletofit")->setChecked(true);
    button(form, 0)->click();

    EXPECT_EQ(readFile(s.program.IniFilePath), "; kept\r\n[Options]\r\nScaleMethod=1\r\nOptions=NoSave\r\n"
                                               "[Edit]\r\nTopic=/db/edit\r\nItem=Editor\r\nSendKeys=%e{ENTER} \r\n"
                                               "[Query]\r\nTopic=/db/q\r\nItem=Q\r\nSendKeys= {F2}\r\n"
                                               "[Path]\r\nFixedPath=/mnt/scans\r\nSubstitution=X:\r\n"
                                               "[Window]\r\nWidth=50\r\nHeight= 7200 \r\nPosition=2\r\n"
                                               "[Magnification List]\r\nItems=25,50,75\r\n"
                                               "[Print]\r\nLeftOffset=0.5\r\nTopOffset=abc\r\nScaleToFit=1\r\n");

    // Taking effect at once: only the fields the dialog updates.
    EXPECT_EQ(s.settings.PathPrefix, "/mnt/scans");
    // Path settings, window sizes, the magnification text and the print values follow the boxes at
    // once; the option words, the edit topic and the window position keep what the opening read.
    EXPECT_EQ(s.settings.PathSubstitution, "X:");
    EXPECT_EQ(s.settings.ImageWindowWidth, 9540); // 50 % of the screen, resolved again
    // The blanks written around 7200 do not disturb the number.
    EXPECT_EQ(s.settings.ImageWindowHeight, 7200);
    EXPECT_EQ(s.settings.MagnificationListText, "25,50,75");
    EXPECT_EQ(s.settings.MagnificationList, AppSettings::defaultMagnificationList()); // not rebuilt
    // 0.5 is exact in binary, so comparing floats for equality is sound here.
    EXPECT_EQ(s.settings.PrintLeftOffset, 0.5f);
    // "abc" is written to the file unchanged but counts as 0 in the settings.
    EXPECT_EQ(s.settings.PrintTopOffset, 0.0f);
    EXPECT_TRUE(s.settings.PrintScaleToFit);
    EXPECT_EQ(s.settings.OptionsString, "old");
    EXPECT_EQ(s.settings.EditTopic, "");
    EXPECT_EQ(s.settings.WindowPosition, "");

    // The next reading takes the rest; keystrokes come back without their blank.
    AppState next;
    // A fresh state finds the same file and stands for the next start of the program.
    ReadSettings(next);
    EXPECT_EQ(next.settings.EditSendKeys, "%e{ENTER}");
    EXPECT_EQ(next.settings.QuerySendKeys, "{F2}");
    EXPECT_EQ(next.settings.OptionsString, "nosave");
    EXPECT_EQ(next.settings.ImageWindowHeight, 7200);

    // Option flags come from the start-up alone: opening the dialog again
    // reads the new words but leaves NoSave as it was.
    SetupDialog again(s);
    EXPECT_EQ(s.settings.OptionsString, "nosave");
    EXPECT_FALSE(s.settings.NoSave);
}

TEST_F(SetupDialogTest, CancelAndExitWriteNothing)
{
    writeFile(s.program.IniFilePath, kStored);
    // All three rounds share one AppState and one file, so a change leaking out of one way of
    // closing would also show up in the next.
    for (const char *how : {"cancel", "exit", "escape"}) {
        SetupDialog form(s);
        form.show();
        entry(form, 6)->setText("/changed");
        entry(form, 7)->setText("3000");
        // The comparison goes through std::string because two char pointers would be compared by
        // address, not by text.
        if (how == std::string("cancel"))
            button(form, 1)->click();
        else if (how == std::string("exit"))
            form.findChild<QAction *>("mnuExit")->trigger();
        else
            form.reject();
        EXPECT_FALSE(form.isVisible()) << how;
        EXPECT_EQ(readFile(s.program.IniFilePath), kStored) << how;
        // "/mnt" was read when the dialog opened; the typed "/changed" must not have reached the
        // settings.
        EXPECT_EQ(s.settings.PathPrefix, "/mnt") << how;
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(SetupDialogTest, EachOpeningAfterACloseReadsTheFileAgain)
{
    writeFile(s.program.IniFilePath, kStored);
    SetupDialog *first = showSetupDialog(s);
    ASSERT_NE(first, nullptr);
    entry(*first, 6)->setText("/typed but cancelled");
    // Leaves the first dialog enlarged, so that the second can be checked to open at its small
    // size again.
    button(*first, 2)->click(); // Advanced
    button(*first, 1)->click(); // Cancel

    // Someone else changed the file meanwhile: the next opening shows that.
    writeFile(s.program.IniFilePath, QByteArray(kStored).replace("FixedPath=/mnt", "FixedPath=/srv"));
    SetupDialog *second = showSetupDialog(s);
    EXPECT_EQ(entry(*second, 6)->text(), "/srv");
    EXPECT_EQ(second->heightTwips(), SetupDialog::kSmallHeight);
    EXPECT_FALSE(second->findChild<QGroupBox *>("EditFrame")->isVisible());

    // While it is open, opening it again keeps what is being typed.
    entry(*second, 6)->setText("/being typed");
    // The same pointer comes back, so a second request neither builds another dialog nor reads the
    // file over the typed text.
    EXPECT_EQ(showSetupDialog(s), second);
    EXPECT_EQ(entry(*second, 6)->text(), "/being typed");
    button(*second, 0)->click(); // OK
    // After OK the dialog is closed, so this call opens it again, and the text now comes from the
    // file.
    EXPECT_EQ(showSetupDialog(s)->findChild<QLineEdit *>("Entry(6)")->text(), "/being typed");
    // The dialog from the previous check is still open; this call returns it so that it can be
    // closed before the test ends.
    showSetupDialog(s)->reject();
}

TEST_F(SetupDialogTest, EveryLabelShowsItsWholeText)
{
    // The labels are not cut and do not run into the boxes they name; with a
    // larger font the column of labels beside the boxes widens with it.
    const QFont before = QApplication::font();
    // 0 stands for the font as it is; 12 sets that point size for the whole application.
    for (int points : {0, 12}) {
        SCOPED_TRACE(points);
        if (points) {
            QFont f = before;
            f.setPointSize(points);
            QApplication::setFont(f);
        }
        SetupDialog form(s);
        form.show();
        const auto labels = form.findChildren<QLabel *>();
        ASSERT_GE(labels.size(), 10);
        for (QLabel *l : labels) {
            SCOPED_TRACE(l->text().toStdString());
            // A buddy is the box a label names. Right-aligned labels with a buddy sit beside it,
            // other labels with a buddy sit above it, and the two layouts are checked differently
            // below.
            const bool inColumn = l->buddy() && (l->alignment() & Qt::AlignRight);
            // A single ampersand marks the shortcut key and is not drawn, so it must not count
            // towards the width. remove() changes the string in place, hence the copy.
            const QString shown = QString(l->text()).remove(u'&');
            EXPECT_LE(l->fontMetrics().horizontalAdvance(shown), l->contentsRect().width());
            EXPECT_LE(l->fontMetrics().height(), l->contentsRect().height());
            // Within what holds it: the dialog, or its frame.
            EXPECT_TRUE(l->parentWidget()->rect().contains(l->geometry()))
                << l->parentWidget()->objectName().toStdString();
            if (inColumn) {
                // QRect::right() is the last pixel column inside the label, so a strict comparison
                // means that label and box share no column.
                EXPECT_LT(l->geometry().right(), l->buddy()->geometry().left());
            } else if (l->buddy()) {
                EXPECT_LT(l->geometry().bottom(), l->buddy()->geometry().top()); // a caption above its box
            }
            if (l->buddy()) {
                EXPECT_LE(l->buddy()->geometry().right(), l->parentWidget()->width());
            }
        }
        for (int i : {0, 1, 2}) {
            QPushButton *b = button(form, i);
            SCOPED_TRACE(b->text().toStdString());
            EXPECT_LE(b->geometry().right(), form.width());
            // The caption and a little room either side of it.
            EXPECT_LE(b->fontMetrics().horizontalAdvance(QString(b->text()).remove(u'&')) + 8, b->width());
        }
    }
    // The font belongs to the whole application, so it is put back for the tests that run
    // afterwards.
    QApplication::setFont(before);
}
