// Online help by F1 and from the menus, the TechInfo and Interface Debug
// boxes, and the Technical Support dialog.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>

#include "help/help.h"
#include "help/support.h"
#include "integration/command_link.h"
#include "platform/app_directory.h"
#include "platform/keystrokes.h"
#include "platform/screen.h"
#include "window_test.h"

using shell::appState;

namespace {

// Adds to the window fixture a help file on demand and an F1 press. The help window and the
// program's command line live outside the fixture, so TearDown clears both before the base class
// takes its windows down; otherwise the next test would find them still set.
struct Help : fixtures::WindowTest {
    void TearDown() override
    {
        if (QTextBrowser *h = help::helpWindow())
            delete h;
        viewer::setProgramCommandLine(QString());
        WindowTest::TearDown();
    }
    // A help file of the program's own name in the program directory.
    QString writeOwnHelp(const QString &title)
    {
        // The file takes the program's name in AppDirectory, which is where the help is looked up.
        // The 200 filler paragraphs make the page taller than the window, so that a test can
        // scroll away from the contents. The open is checked with EXPECT because ASSERT cannot be
        // used in a function that returns a value.
        QString path = appState().program.AppDirectory + platform::programName() + ".html";
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("<html><head><title>" + title
                 + "</title></head><body><a name=\"contents\"></a>"
                   "<h1>Contents</h1>"
                 + QString("<p>filler</p>").repeated(200) + "</body></html>")
                    .toUtf8());
        return path;
    }
    // Runs the event loop after posting the key, so the caller can look at the help window at
    // once.
    static void pressF1(QObject *target)
    {
        platform::postKeystrokes(target, u"{f1}");
        QCoreApplication::processEvents();
    }
};

// The box is caught in dialogs.boxes, and its text is compared whole, including the three blanks
// before the date. The size is asserted first because the next lines read element 0.
TEST_F(Help, TechInfoShowsTitleAndDateWithABlankOfItsOwn)
{
    help::showTechInfo();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    const auto &box = dialogs.boxes[0];
    EXPECT_EQ(box.text, "Application: Carvel Lumeno v5.2   (17-Apr-97)");
    EXPECT_EQ(box.title, "TechInfo");
    EXPECT_EQ(box.icon, platform::Icon::Information);
    EXPECT_EQ(box.buttons, platform::Buttons::Ok);
}

// Called twice: first with nothing delivered and no command line, where both labels stand with
// nothing after them, then with a text for each. The two parts are joined by a carriage return and
// line feed.
TEST_F(Help, InterfaceDebugShowsTheLastLinkTextAndTheCommandLine)
{
    help::showInterfaceDebug();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "The DDE Linkbox has the following data: \r\n"
                                     "The EXE COMMAND has the following parameter string: ");
    EXPECT_EQ(dialogs.boxes[0].title, platform::kProgramTitle);
    EXPECT_EQ(dialogs.boxes[0].icon, platform::Icon::None);
    EXPECT_EQ(dialogs.boxes[0].buttons, platform::Buttons::Ok);

    // A text delivered over the link is kept after the box is emptied.
    integration::bindLinkHandler(master->linkbox());
    // The link box is already empty when the second report is made, so the "cmd=new" in it must
    // come from a copy kept when the text arrived.
    integration::pokeLinkbox(master->linkbox(), "cmd=new");
    QCoreApplication::processEvents();
    EXPECT_TRUE(master->linkbox()->text().isEmpty());
    viewer::setProgramCommandLine("/scans/a.tif page=2,Claim");
    // Emptied so that the second report is again the one box at index 0.
    dialogs.boxes.clear();
    help::showInterfaceDebug();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "The DDE Linkbox has the following data: cmd=new\r\n"
                                     "The EXE COMMAND has the following parameter string: /scans/a.tif page=2,Claim");
}

// Follows one dialog through its life: made and centred, moved and minimised, shown again, closed,
// and made anew. The position after the second call tells a reused dialog from a fresh one.
TEST_F(Help, SupportDialogIsCentredOnceAndBroughtForwardAfterwards)
{
    const auto screen = platform::screenMetrics();
    // The centre is worked out in twips and converted last. On a screen 23040 twips wide, 23040 -
    // 5055 leaves 17985, half of it on either side. At 12 twips a pixel the dialog itself comes to
    // 421 x 205 pixels.
    const QPoint centre(platform::twipsToPixelsX((screen.widthTwips - 5055) / 2),
                        platform::twipsToPixelsY((screen.heightTwips - 2460) / 2));
    help::SupportDialog *first = help::showSupportDialog(master.get());
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(first->isModal());
    EXPECT_EQ(first->windowTitle(), "Technical Support");
    EXPECT_EQ(first->pos(), centre);
    EXPECT_EQ(first->size(), QSize(platform::twipsToPixelsX(5055), platform::twipsToPixelsY(2460)));
    EXPECT_EQ(first->minimumSize(), first->maximumSize()); // a fixed border

    const QString label = first->textLabel->text();
    EXPECT_TRUE(label.startsWith("For technical support.....\n\n"));
    // Checks the shape of the contact lines, not their wording: two lines after the heading, the
    // first with an @ sign and the second with three digits in a row.
    const QStringList contact = label.mid(QString("For technical support.....\n\n").size()).split('\n');
    ASSERT_EQ(contact.size(), 2);
    EXPECT_TRUE(contact[0].contains('@'));
    EXPECT_TRUE(contact[1].contains(QRegularExpression("[0-9]{3}")));
    EXPECT_TRUE(first->textLabel->font().bold());
    EXPECT_EQ(first->textLabel->font().pointSize(), 12);
    EXPECT_EQ(first->closeButton->text(), "&Close");

    // Opened again: the same dialog where the user left it, back in normal state.
    first->move(10, 20);
    first->setWindowState(Qt::WindowMinimized);
    help::SupportDialog *again = help::showSupportDialog(master.get());
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->pos(), QPoint(10, 20));
    EXPECT_FALSE(again->windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(again->isVisible());

    // Closed, it is made and centred afresh.
    QPointer<help::SupportDialog> closed = first;
    first->closeButton->click();
    // Closing leaves a deferred delete in the queue. processEvents() does not carry those out, so
    // they are sent by name; without this the dialog would still exist at the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull());
    help::SupportDialog *fresh = help::showSupportDialog(master.get());
    EXPECT_EQ(fresh->pos(), centre);
    fresh->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The key goes to the view inside the image window, while the help window must belong to the
// top-level window around it. The second half sends the key through the master window and expects
// the same help window, not another one.
TEST_F(Help, F1InAnyWindowOpensTheHelpAtItsContentsOwnedByThatWindow)
{
    help::installHelpKey();
    writeOwnHelp("Own Help");
    viewer::showPrimaryImageWindow();
    ImageWindow *image = viewer::activeWindow();
    ASSERT_NE(image, nullptr);

    pressF1(image->view());
    QTextBrowser *h = help::helpWindow();
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(h->isVisible());
    EXPECT_EQ(h->windowTitle(), "Own Help");
    EXPECT_EQ(h->parentWidget(), image->window());
    EXPECT_TRUE(h->toPlainText().startsWith("Contents"));

    // Scrolled down, then the master window's Online Help: the program sends
    // itself F1, and the same help window starts again at its contents.
    h->verticalScrollBar()->setValue(h->verticalScrollBar()->maximum());
    QApplication::setActiveWindow(master.get());
    master->setFocus();
    help::sendHelpKey(master.get());
    QCoreApplication::processEvents();
    EXPECT_EQ(help::helpWindow(), h);
    EXPECT_TRUE(h->isVisible());
    EXPECT_EQ(h->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(Help, HelpWindowLiesWhollyOnTheScreenAndEscapeClosesIt)
{
    writeOwnHelp("Own Help");
    QTextBrowser *h = help::showHelpContents(master.get());
    ASSERT_NE(h, nullptr);
    // Measured on the screen the help window is on. Its bottom edge is stretched by 32 pixels
    // before the test, so a window reaching to the last row of the available area would fail.
    const QRect avail = h->screen()->availableGeometry();
    // Room is left below for the window manager's frame.
    EXPECT_TRUE(avail.contains(h->geometry().adjusted(0, 0, 0, 32))) << avail.height() << " " << h->geometry().bottom();
    EXPECT_GE(h->height(), 200);

    QApplication::setActiveWindow(h);
    QTest::keyClick(h, Qt::Key_Escape);
    // Carries out the deferred delete that Escape causes; after it helpWindow() must give null,
    // not a dangling pointer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(help::helpWindow(), nullptr);
}

// A path that does not exist and an empty path both give a null window, and no message box tells
// the user.
TEST_F(Help, UnreadableHelpFileShowsNothing)
{
    EXPECT_EQ(help::showHelpFile(inHome("missing.html"), master.get()), nullptr);
    EXPECT_EQ(help::showHelpFile(QString(), master.get()), nullptr);
    EXPECT_EQ(help::helpWindow(), nullptr);
    EXPECT_TRUE(dialogs.boxes.empty());
}

// The help file that comes with the program is found from a build tree and
// names every command of the image window and the master window.
TEST_F(Help, ShippedHelpFileDocumentsEveryMenuCommand)
{
    // No help file of the program's own name is written in this test, so the lookup must end at
    // the one that is shipped.
    const QString path = help::helpFilePath();
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(path.endsWith("help/lumeno.html")) << path.toStdString();
    QTextBrowser *h = help::showHelpContents(master.get());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->windowTitle(), "Lumeno Help");
    const QString text = h->toPlainText();

    // The image window has to be shown before activeWindow() is asked for its actions.
    viewer::showPrimaryImageWindow();
    std::vector<QAction *> entries;
    for (QAction *a : viewer::activeWindow()->findChildren<QAction *>())
        entries.push_back(a);
    for (QAction *a : master->findChildren<QAction *>())
        entries.push_back(a);
    for (QAction *a : entries) {
        // Separators and entries that open a submenu carry out no command, and actions whose names
        // lack "mnu" are not menu entries of the program.
        if (!a->objectName().startsWith("mnu") || a->isSeparator() || a->menu())
            continue;
        // The ampersand marks the access key in a caption and does not appear in the help text:
        // "&Close" is looked up as "Close".
        const QString caption = a->text().remove('&').trimmed();
        EXPECT_TRUE(text.contains(caption)) << a->objectName().toStdString() << ": " << caption.toStdString();
    }
    for (const char *key : {"F11", "F8", "F12", "#E#", "#F#", "cmd=new", "cmd=close", "imagefile2", "{TAB 3}"})
        EXPECT_TRUE(text.contains(key)) << key;
    // Every kind of file the viewer opens is named, so a user knows it can.
    for (const char *format : {"TIFF", "DCX", "PCX", "GIF", "JPEG", "BMP", "PNG", "EPS", "WMF", "PDF"})
        EXPECT_TRUE(text.contains(format)) << format;
}

} // namespace
