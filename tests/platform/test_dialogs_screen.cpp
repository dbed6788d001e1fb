/*
 * Checks the platform layer's dialogs, screen metrics and program directory, with both the
 * scripted dialogs and the real Qt ones. A real box blocks its caller, so those tests first queue
 * a zero-delay timer, which fires in the box's own event loop, finds the box among the top-level
 * widgets and answers it. The dialogs instance, the override cursor, the metrics override and the
 * environment are shared by the whole process, so tests that change them put them back or start
 * from a known state.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "fixtures.h"
#include "platform/app_directory.h"
#include "platform/dialogs.h"
#include "platform/screen.h"

using namespace platform;

TEST(ScriptedDialogs, RecordsBoxesAndAnswersFromItsQueues)
{
    ScopedScriptedDialogs fake;
    // Message answers and input answers wait in separate queues: "typed" is still there for the
    // first input box although two message boxes come before it.
    fake.answer(Button::No);
    fake.answerInput("typed");
    EXPECT_EQ(dialogs().message("Delete?", "Lumeno", Icon::Question, Buttons::YesNoCancel), Button::No);
    // Queue used up: the first button of the set, and input boxes are cancelled.
    EXPECT_EQ(dialogs().message("Again?", "T", Icon::Question, Buttons::RetryCancel), Button::Retry);
    EXPECT_EQ(dialogs().input("Zoom", "Magnification", "100"), std::optional<QString>("typed"));
    EXPECT_EQ(dialogs().input("Zoom", "Magnification", "100"), std::nullopt);
    dialogs().beep();
    dialogs().setBusy(true);
    dialogs().setBusy(true);
    dialogs().setBusy(false);

    // Message and input boxes share one list in call order, so the two messages are 0 and 1 and
    // the first input is 2. This is an ASSERT because the lines below index into the list.
    ASSERT_EQ(fake.boxes.size(), 4u);
    EXPECT_EQ(fake.boxes[0].text, "Delete?");
    EXPECT_EQ(fake.boxes[0].title, "Lumeno");
    EXPECT_EQ(fake.boxes[0].icon, Icon::Question);
    EXPECT_EQ(fake.boxes[0].buttons, Buttons::YesNoCancel);
    EXPECT_EQ(fake.boxes[2].kind, ScriptedDialogs::Box::Input);
    EXPECT_EQ(fake.boxes[2].defaultText, "100");
    // Only the message boxes are listed here; the two input boxes are left out.
    EXPECT_EQ(fake.messages(), (std::vector<QString>{"Delete?", "Again?"}));
    EXPECT_EQ(fake.beeps, 1);
    EXPECT_FALSE(fake.busy);
    // Calls that change nothing are not counted: true, true, false gives two changes.
    EXPECT_EQ(fake.busyChanges, 2);
}

TEST(ScriptedDialogs, ScopeRestoresTheRealBoxes)
{
    // Compared by address, so the very same object has to come back, not just another of its type.
    Dialogs *before = &dialogs();
    {
        ScopedScriptedDialogs fake;
        EXPECT_EQ(&dialogs(), &fake);
    }
    EXPECT_EQ(&dialogs(), before);
    EXPECT_NE(dynamic_cast<QtDialogs *>(&dialogs()), nullptr);
}

namespace {
// Presses a button of the message box once it is up.
void pressLater(QMessageBox::StandardButton which, QString *seenText, QString *seenTitle, QMessageBox::Icon *seenIcon)
{
    // Must be called before the box is opened, since the call that opens it does not return until
    // it is answered. The lambda copies the pointers, so what they point to has to live until the
    // timer has fired.
    QTimer::singleShot(0, [=] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
                *seenText = box->text();
                *seenTitle = box->windowTitle();
                *seenIcon = box->icon();
                // The click ends the box, so its text, title and icon are copied out first.
                box->button(which)->click();
                return;
            }
    });
}
} // namespace

TEST(QtDialogs, MessageBoxShowsTextAndReturnsThePressedButton)
{
    QtDialogs real;
    struct Case {
        Buttons set;
        QMessageBox::StandardButton press;
        Button expected;
    };
    // The same set appears with two different presses, which shows that the result follows the
    // button and not the set.
    const Case cases[] = {
        {Buttons::YesNoCancel, QMessageBox::No, Button::No},
        {Buttons::YesNoCancel, QMessageBox::Cancel, Button::Cancel},
        {Buttons::OkCancel, QMessageBox::Ok, Button::Ok},
        {Buttons::AbortRetryIgnore, QMessageBox::Ignore, Button::Ignore},
    };
    for (const Case &c : cases) {
        QString text, title;
        // Starts at a value the check below does not expect, so a callback that found no box makes
        // the test fail.
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        pressLater(c.press, &text, &title, &icon);
        EXPECT_EQ(real.message("File not found", "", Icon::Exclamation, c.set), c.expected);
        EXPECT_EQ(text, "File not found");
        // The title passed in was empty, and the program's title takes its place.
        EXPECT_EQ(title, kProgramTitle);
        EXPECT_EQ(icon, QMessageBox::Warning);
    }
}

TEST(QtDialogs, EnterPressesTheDefaultButtonWhichIsNoForADestructiveYes)
{
    QtDialogs real;
    const struct {
        Buttons set;
        Button expected;
    } cases[] = {{Buttons::YesNo, Button::Yes}, {Buttons::YesNoDefaultNo, Button::No}};
    for (const auto &c : cases) {
        // Return goes to the box itself and not to a chosen button, so the box's default decides
        // the answer.
        QTimer::singleShot(0, [] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
                    QTest::keyClick(box, Qt::Key_Return);
        });
        EXPECT_EQ(real.message("Replace it?", "", Icon::Question, c.set), c.expected);
        ScriptedDialogs fake; // unanswered, a scripted box gets the same button
        EXPECT_EQ(fake.message("Replace it?", "", Icon::Question, c.set), c.expected);
    }
}

TEST(QtDialogs, InputBoxGivesTheTextOrNothing)
{
    QtDialogs real;
    // Arms one answer for one box, so it is called anew before each input().
    auto answerLater = [](bool accept) {
        QTimer::singleShot(0, [accept] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<QInputDialog *>(w); d && d->isVisible()) {
                    if (accept) {
                        // Replaces the offered "100", so the result shows that the edited text is
                        // returned and not the default.
                        d->setTextValue("250");
                        d->accept();
                    } else
                        d->reject();
                }
        });
    };
    answerLater(true);
    EXPECT_EQ(real.input("Magnification", "Zoom", "100"), std::optional<QString>("250"));
    answerLater(false);
    EXPECT_EQ(real.input("Magnification", "Zoom", "100"), std::nullopt);
}

TEST(QtDialogs, PasswordBoxMasksWhatIsTypedAndLiftsTheBusyCursorMeanwhile)
{
    QtDialogs real;
    real.setBusy(true);
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    // A non-null marker that is only compared, never dereferenced. As the expected value is
    // nullptr, it tells "no override cursor" from "the callback never ran".
    const QCursor *cursorWhileOpen = reinterpret_cast<const QCursor *>(1);
    QTimer::singleShot(0, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QInputDialog *>(w); d && d->isVisible()) {
                echo = d->textEchoMode();
                cursorWhileOpen = QApplication::overrideCursor();
                d->setTextValue("s3cret");
                d->accept();
            }
    });
    EXPECT_EQ(real.password("Password:", "Password"), std::optional<QString>("s3cret"));
    EXPECT_EQ(echo, QLineEdit::Password);
    EXPECT_EQ(cursorWhileOpen, nullptr);
    // The busy state outlasts the box: the cursor lifted while it was open is back once password()
    // returns.
    ASSERT_NE(QApplication::overrideCursor(), nullptr) << "the load goes on busy";
    real.setBusy(false);
}

TEST(QtDialogs, BusyCursorIsAStateNotAStack)
{
    QtDialogs real;
    real.setBusy(true);
    // Qt keeps override cursors on a stack, so passing on this second call would leave one behind
    // after the single setBusy(false) below.
    real.setBusy(true);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    real.setBusy(false);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(Screen, MeasuresThePrimaryScreenInTwips)
{
    // Drops any override so that the real screen is measured.
    setScreenMetricsOverride(std::nullopt);
    const QScreen *s = QGuiApplication::primaryScreen();
    ASSERT_NE(s, nullptr);
    const ScreenMetrics m = screenMetrics();
    // An inch has 1440 twips, so at 96 dots per inch a pixel is 15 twips and 1920 pixels are
    // 28800.
    EXPECT_DOUBLE_EQ(m.twipsPerPixelX, 1440.0 / s->logicalDotsPerInchX());
    EXPECT_DOUBLE_EQ(m.widthTwips, s->geometry().width() * m.twipsPerPixelX);
    EXPECT_DOUBLE_EQ(m.heightTwips, s->geometry().height() * m.twipsPerPixelY);
    EXPECT_EQ(m.depth, s->depth());
}

TEST(Screen, OverrideFixesMetricsAndConversions)
{
    ScreenMetrics m;
    // The two axes differ so that a mix-up shows: 8205 / 15 = 547 across, 3960 / 12 = 330 down,
    // and back 100 * 15 = 1500.
    m.twipsPerPixelX = 15;
    m.twipsPerPixelY = 12;
    m.widthTwips = 19200;
    m.heightTwips = 14400;
    m.depth = 8;
    setScreenMetricsOverride(m);
    EXPECT_EQ(screenMetrics().widthTwips, 19200);
    EXPECT_EQ(twipsToPixelsX(8205), 547);
    EXPECT_EQ(twipsToPixelsY(3960), 330);
    EXPECT_EQ(pixelsToTwipsX(100), 1500);
    // Clears the override for whatever runs next; the check after it shows that the real screen is
    // measured again.
    setScreenMetricsOverride(std::nullopt);
    EXPECT_EQ(screenMetrics().widthTwips,
              QGuiApplication::primaryScreen()->geometry().width() * screenMetrics().twipsPerPixelX);
}

TEST(AppDirectory, LumenoHomeOverridesAndIsCreated)
{
    fixtures::TempHome home;
    const QString sub = home.path() + "/nested/home";
    qputenv("LUMENO_HOME", sub.toLocal8Bit());
    // The test creates neither "nested" nor "home"; the call itself has to make both levels, and
    // it adds the closing separator.
    EXPECT_EQ(appDirectory(), sub + "/");
    EXPECT_TRUE(QDir(sub).exists());
    qputenv("LUMENO_HOME", (home.path() + "/").toLocal8Bit());
    EXPECT_EQ(appDirectory(), home.path() + "/"); // never a doubled separator
}

TEST(AppDirectory, WithoutLumenoHomeTheWritableProgramDirectory)
{
    const QByteArray saved = qgetenv("LUMENO_HOME");
    qunsetenv("LUMENO_HOME");
    const QString dir = appDirectory();
    // Put back right after the call, so the checks below run with the environment restored.
    qputenv("LUMENO_HOME", saved);
    // The test program lives in the build tree, which is writable.
    EXPECT_EQ(dir, QCoreApplication::applicationDirPath() + "/");
    EXPECT_EQ(programName(), "test_platform");
}
