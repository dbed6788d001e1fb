/*
 * Drives a live MasterWindow through Qt events and checks what it shows and which signals it
 * emits. The fixture gives each test a freshly built, shown window; mouse() and hover() deliver
 * events synchronously, so a check can follow the event directly. The outcome is read back through
 * the help label, the button pictures and QSignalSpy counts. Pictures share one numbering: i is
 * what button i shows now, i + 20 its normal look and i + 40 its pressed look.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTimer>
#include <QToolTip>

#include <memory>

#include "fixed_screen.h"
#include "fixtures.h"
#include "shell/app_state.h"
#include "shell/master_window.h"
#include "shell/toolbar_pictures.h"

namespace {

// The window is built in SetUp and not as a plain member, because the state has to be reset before
// its constructor runs.
class Master : public ::testing::Test {
protected:
    fixtures::TempHome home;
    fixtures::FixedScreen screen;
    std::unique_ptr<MasterWindow> master;

    void SetUp() override
    {
        shell::resetAppState();
        master = std::make_unique<MasterWindow>();
        master->resize(800, 600);
        master->show();
        // Showing a window queues events. Handling them here lets the tests check geometry and
        // visibility without an event loop of their own.
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // The window goes first, so the state is not reset under a living window.
        master.reset();
        shell::resetAppState();
    }
};

// Delivered the way the application delivers real mouse input, so that a
// disabled button passes the event on to the strip.
void mouse(QWidget *w, QEvent::Type type, QPoint at = QPoint(5, 5), Qt::MouseButton button = Qt::NoButton)
{
    // Qt reports the buttons held after the event: a press includes the button just pressed, a
    // release no longer includes the one let go, and a move here holds none.
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The default point (5, 5) lies inside a button, which measures 24 by 22 pixels.
void hover(QWidget *w, QPoint at = QPoint(5, 5))
{
    mouse(w, QEvent::MouseMove, at);
}

// The picture button i shows at the moment, as a QImage because that type compares by content.
QImage shown(const MasterWindow &m, int i)
{
    return m.picture(i).toImage();
}

} // namespace

TEST_F(Master, ControlsCarryTheirNames)
{
    EXPECT_EQ(master->property("tag").toString(), "Master");
    EXPECT_EQ(qobject_cast<QMdiArea *>(master->centralWidget()), master->mdiArea());
    EXPECT_EQ(master->findChild<QWidget *>("Imagetoolbar"), master->toolbarStrip());
    EXPECT_EQ(master->findChild<QLabel *>("helpbox"), master->helpbox());
    EXPECT_EQ(master->findChild<QWidget *>("Thebutton(12)"), master->button(12));
    EXPECT_EQ(master->findChild<QLineEdit *>("Linkbox"), master->linkbox());
    EXPECT_EQ(master->findChild<QLineEdit *>("Linkbox2"), master->linkbox2());
    EXPECT_FALSE(master->linkbox()->isVisible());
    EXPECT_FALSE(master->linkbox2()->isVisible());
    EXPECT_TRUE(master->helpTimer()->isActive());
    EXPECT_EQ(master->helpTimer()->interval(), 720);

    // Buttons 4 to 8 and 12 to 19 start hidden, yet they exist and already carry their name and
    // size.
    for (int i = 1; i <= 19; ++i) {
        const bool visible = i <= 3 || (i >= 9 && i <= 11);
        EXPECT_EQ(master->isButtonVisible(i), visible) << i;
        EXPECT_EQ(master->button(i)->accessibleName(), shell::toolbarHelpText(i)) << i;
        EXPECT_EQ(master->button(i)->size(), QSize(24, 22)) << i;
    }
    // The loop compares with the same function that supplies the texts, so it can't notice a wrong
    // text. Two of them are therefore spelled out.
    EXPECT_EQ(shell::toolbarHelpText(11), "Zoom - 25%");
    EXPECT_EQ(shell::toolbarHelpText(14), "Auto Display Backward");
}

TEST_F(Master, MenusAndShortcuts)
{
    struct Entry {
        const char *menu, *name, *caption;
        QKeySequence key;
    };
    // An empty QKeySequence is a check too: that entry must have no shortcut.
    const Entry entries[] = {
        {"mnu", "mnuEdit", "&Data Edit and Indexing", QKeySequence(Qt::Key_F11)},
        {"mnu", "mnuQuery", "&Query", QKeySequence(Qt::Key_F8)},
        {"mnu", "mnuImaging", "&Imaging/Open", QKeySequence(Qt::Key_F12)},
        {"mnu", "mnuExit", "E&xit", QKeySequence()},
        {"mnuSetup", "mnuSystemSetup", "&Setup, Preferences", QKeySequence()},
        {"mnuHelp", "mnuonlineHelp", "Online &Help", QKeySequence()},
        {"mnuHelp", "mnuTechInfo", "&TechInfo", QKeySequence()},
        {"mnuHelp", "mnuSupport", "Technical &Support", QKeySequence()},
        {"mnuHelp", "mnuDebug", "Interface &Debug", QKeySequence()},
    };
    for (const Entry &e : entries) {
        SCOPED_TRACE(e.name);
        QAction *a = master->action(e.name);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(), e.caption);
        EXPECT_EQ(a->shortcut(), e.key);
        EXPECT_TRUE(master->menu(e.menu)->actions().contains(a));
    }
    // The separator stands before Exit.
    const auto file = master->menu("mnu")->actions();
    // The size must hold before file[3] is read. Four entries and the separator make 5, with index
    // 3 between mnuImaging and mnuExit.
    ASSERT_EQ(file.size(), 5);
    EXPECT_TRUE(file[3]->isSeparator());

    auto titles = [this] {
        QStringList t;
        for (QAction *a : master->menuBar()->actions())
            t << a->text();
        return t;
    };
    EXPECT_EQ(titles(), (QStringList{"&File", "&Setup", "&Help"}));

    // An image window's menus take the bar; the master's come back after.
    QMenu other("&View");
    // The passed list replaces the titles and is not added to them: one title is expected, not
    // four.
    master->showMenus({&other});
    EXPECT_EQ(titles(), QStringList{"&View"});
    master->showOwnMenus();
    EXPECT_EQ(titles(), (QStringList{"&File", "&Setup", "&Help"}));
}

TEST_F(Master, StripIsLightGreyAcrossTheTop)
{
    QWidget *strip = master->toolbarStrip();
    EXPECT_EQ(strip->geometry(), QRect(0, 0, master->mdiArea()->width(), 26));
    // Image windows live below the strip.
    EXPECT_GE(master->mdiArea()->viewport()->y(), 26);
    const QImage shot = strip->grab().toImage();
    // The sample point is 3 pixels from the right edge and about halfway down, where the strip
    // shows its background and no button.
    EXPECT_EQ(QColor(shot.pixel(shot.width() - 3, 12)), QColor(192, 192, 192));
    // A shown button displays its picture.
    const QImage button = master->button(10)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Both sides get the same format first, since QImages of different formats compare unequal
    // even when they look alike. Picture 30 is the normal look of button 10.
    EXPECT_EQ(button, master->picture(30).toImage().convertToFormat(QImage::Format_RGB32));
}

TEST_F(Master, PicturesAreDistinctAndPressedDiffersFromNormal)
{
    for (int i = 1; i <= 19; ++i) {
        const QImage normal = master->picture(i + 20).toImage();
        const QImage pressed = master->picture(i + 40).toImage();
        ASSERT_FALSE(normal.isNull()) << i;
        EXPECT_NE(normal, pressed) << i;
        EXPECT_EQ(shown(*master, i), normal) << i;
        // Comparing only with smaller numbers covers each pair once, 19 * 18 / 2 = 171 in all.
        for (int j = 1; j < i; ++j)
            EXPECT_NE(normal, master->picture(j + 20).toImage()) << i << " and " << j;
    }
    // 20 and 40 stand just before the ranges that begin at 21 and 41. They belong to no button and
    // give a null picture.
    EXPECT_TRUE(master->picture(20).isNull());
    EXPECT_TRUE(master->picture(40).isNull());
}

TEST_F(Master, HelpTextFollowsTheMouseAndTheTimerClearsIt)
{
    QLabel *help = master->helpbox();
    QTimer *timer = master->helpTimer();

    // Stopped by hand, so that finding the timer active below proves that the movement started it.
    timer->stop();
    hover(master->button(10));
    EXPECT_EQ(help->text(), "Zoom + 25%");
    EXPECT_TRUE(timer->isActive()); // restarted by the movement
    hover(master->button(11));
    EXPECT_EQ(help->text(), "Zoom - 25%");

    // Onto the grey strip: empty at once.
    hover(master->toolbarStrip(), QPoint(master->toolbarStrip()->width() - 5, 5));
    EXPECT_EQ(help->text(), "");

    // Resting on the button: the next tick empties it.
    hover(master->button(9));
    EXPECT_EQ(help->text(), "Zoom In");
    // Raises the timer's signal by name, which spares the test the wait of 720 ms.
    QMetaObject::invokeMethod(timer, "timeout");
    EXPECT_EQ(help->text(), "");

    // A disabled button is part of the strip for the mouse.
    master->setButtonVisible(8, true);
    master->disableButton(8);
    // Button 10 puts a text into the label first. Without it the label would be empty already and
    // the check after button 8 would prove nothing.
    hover(master->button(10));
    hover(master->button(8));
    EXPECT_EQ(help->text(), "");
}

// Resting on a button shows its help text as a tool tip too, where the
// pointer is; the text stays the button's accessible name.
TEST_F(Master, ButtonsShowTheirHelpTextAsToolTip)
{
    for (int i = 1; i <= 19; ++i) {
        EXPECT_EQ(master->button(i)->toolTip(), shell::toolbarHelpText(i)) << i;
        EXPECT_EQ(master->button(i)->accessibleName(), shell::toolbarHelpText(i)) << i;
    }
    QWidget *b = master->button(10);
    // The tool tip request is sent directly, so the test doesn't depend on Qt's hover delay.
    QHelpEvent tip(QEvent::ToolTip, QPoint(5, 5), b->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(b, &tip);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), "Zoom + 25%");
    // The tool tip belongs to the whole application and could otherwise stay up into the next
    // test.
    QToolTip::hideText();
}

TEST_F(Master, PressShowsPressedPictureAndClickEmitsIndex)
{
    QSignalSpy clicked(master.get(), &MasterWindow::buttonClicked);
    QWidget *b = master->button(10);

    mouse(b, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
    // 50 is 10 + 40, the pressed look; the release brings back 30, which is 10 + 20.
    EXPECT_EQ(shown(*master, 10), master->picture(50).toImage());
    EXPECT_EQ(clicked.count(), 0);
    mouse(b, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton);
    EXPECT_EQ(shown(*master, 10), master->picture(30).toImage());
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked[0][0].toInt(), 10);

    // Released outside: no click, and the pressed picture stays.
    mouse(b, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
    // x = 200 is far outside the 24 pixel wide button. The release still goes to that button, as
    // Qt does for the widget on which the press began.
    mouse(b, QEvent::MouseButtonRelease, QPoint(200, 5), Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(shown(*master, 10), master->picture(50).toImage());
}

TEST_F(Master, DisabledButtonHasNoPictureAndEmitsNothing)
{
    QSignalSpy clicked(master.get(), &MasterWindow::buttonClicked);
    // Disabled before it is shown: making the button visible must not give it a picture again.
    master->disableButton(4);
    master->setButtonVisible(4, true); // as an image window shows it
    EXPECT_TRUE(master->picture(4).isNull());
    EXPECT_FALSE(master->button(4)->isEnabled());

    mouse(master->button(4), QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
    mouse(master->button(4), QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton);
    // Calling clickButton directly bypasses the mouse, and a disabled button must stay silent on
    // this path as well.
    master->clickButton(4);
    EXPECT_TRUE(master->picture(4).isNull());
    EXPECT_EQ(clicked.count(), 0);

    // Button 5 is hidden but enabled, and its click is emitted. So the silence of button 4 comes
    // from being disabled, not from being hidden.
    master->clickButton(5);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked[0][0].toInt(), 5);
}

TEST_F(Master, EditAndQueryEntriesActAsButtonsOneAndTwo)
{
    QSignalSpy clicked(master.get(), &MasterWindow::buttonClicked);
    // A press without a release leaves button 1 in its pressed look, which gives the menu entry
    // below something to undo.
    mouse(master->button(1), QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
    ASSERT_EQ(shown(*master, 1), master->picture(41).toImage());

    // Triggering the entry emits index 1 and also returns the button from picture 41 to its normal
    // picture 21.
    master->action("mnuEdit")->trigger();
    EXPECT_EQ(shown(*master, 1), master->picture(21).toImage());
    master->action("mnuQuery")->trigger();
    ASSERT_EQ(clicked.count(), 2);
    EXPECT_EQ(clicked[0][0].toInt(), 1);
    EXPECT_EQ(clicked[1][0].toInt(), 2);

    // The imaging entry is wired from above: on its own it is no click.
    master->action("mnuImaging")->trigger();
    EXPECT_EQ(clicked.count(), 2);
}

TEST_F(Master, ExitAndClosingEmitClosing)
{
    QSignalSpy closing(master.get(), &MasterWindow::closing);
    master->action("mnuExit")->trigger();
    EXPECT_EQ(closing.count(), 1);
    EXPECT_FALSE(master->isVisible());

    // Exit only hid the window, so the same object can be shown and closed again. Each closing
    // adds one signal.
    master->show();
    master->close();
    EXPECT_EQ(closing.count(), 2);
}
