// Keystroke texts taken apart, typed into the program itself, and typed
// into another program's window on a private X display.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <csignal>

// Xlib names event types as macros that clash with Qt's.
constexpr int kXKeyPress = KeyPress;
#undef KeyPress
#undef KeyRelease

#include "platform/keystrokes.h"
#include "shell/app_state.h"

using platform::AltModifier;
using platform::ControlModifier;
using platform::KeyStroke;
using platform::NoModifier;
using platform::parseKeystrokes;
using platform::ShiftModifier;

namespace {

// A stroke holds either a character with key symbol 0 or a key symbol with a null character. These
// two helpers build the two kinds, and the comparisons below include the unused half.
KeyStroke ch(char c, std::uint8_t m = NoModifier)
{
    return {0, QChar(c), m};
}
KeyStroke sym(std::uint32_t s, std::uint8_t m = NoModifier)
{
    return {s, QChar(), m};
}

TEST(Keystrokes, NotationIsTakenApart)
{
    struct Case {
        const char *text;
        std::vector<KeyStroke> keys;
    };
    // A prefix holds for the next key or for a whole bracket, and prefixes add up: "%fx" gives Alt
    // on f alone, "+(ab)c" gives Shift on a and b but not on c, and "%(f^o)" gives o both Alt and
    // Ctrl. A number in braces repeats the key, with 0 typing nothing, and braces around a sign
    // make it a plain character.
    const std::vector<Case> cases = {
        {"ab", {ch('a'), ch('b')}},
        {"{f1}", {sym(XK_F1)}},
        {"{F12}{f16}", {sym(XK_F12), sym(XK_F16)}},
        {"~{ENTER}{enter}", {sym(XK_Return), sym(XK_Return), sym(XK_Return)}},
        {"{TAB 3}", {sym(XK_Tab), sym(XK_Tab), sym(XK_Tab)}},
        {"{x 2}", {ch('x'), ch('x')}},
        {"{TAB 0}a", {ch('a')}},
        {"%fx", {ch('f', AltModifier), ch('x')}},
        {"+(ab)c", {ch('a', ShiftModifier), ch('b', ShiftModifier), ch('c')}},
        {"^+{END}", {sym(XK_End, ControlModifier | ShiftModifier)}},
        {"%(f^o)", {ch('f', AltModifier), ch('o', AltModifier | ControlModifier)}},
        {"{+}{^}{%}{~}{(}{)}{{}{}}", {ch('+'), ch('^'), ch('%'), ch('~'), ch('('), ch(')'), ch('{'), ch('}')}},
        {"{BS}{BKSP}{BACKSPACE}{DEL}{INS}{PGDN}{PGUP}{ESC}",
         {sym(XK_BackSpace), sym(XK_BackSpace), sym(XK_BackSpace), sym(XK_Delete), sym(XK_Insert), sym(XK_Page_Down),
          sym(XK_Page_Up), sym(XK_Escape)}},
        {"A ", {ch('A'), ch(' ')}},
        {"", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseKeystrokes(QString::fromLatin1(c.text)), c.keys) << c.text;
}

TEST(Keystrokes, MalformedTextsAreRefusedWithTheirText)
{
    // The texts fail for different reasons: braces or brackets without their partner, a prefix
    // with no key after it (also just before a closing bracket), unknown names, function keys
    // outside 1 to 16, a count that is not a number, and counts above 1000.
    for (const char *text : {"{TAB", "}", "(ab", "ab)", "+", "a^", "{NOSUCHKEY}", "{F17}", "{F0}", "{TAB x}", "+(a+)",
                             "{a 999999999}", "{TAB 1001}"}) {
        try {
            parseKeystrokes(QString::fromLatin1(text));
            ADD_FAILURE() << "accepted " << text;
        } catch (const platform::KeystrokeError &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromLatin1(text))) << e.what();
        }
    }
    EXPECT_EQ(parseKeystrokes(u"{x 1000}").size(), 1000u); // the largest count still types
}

// What a widget receives when the program types into itself.
struct KeyRecorder : QWidget {
    QStringList seen;
    // Keys are taken in event() and not in keyPressEvent(), so they are recorded before QWidget
    // can use some itself, such as Tab for moving the focus.
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::KeyPress) {
            const auto *k = static_cast<QKeyEvent *>(e);
            seen << QKeySequence(k->key() | k->modifiers()).toString() + "|" + k->text();
            return true;
        }
        return QWidget::event(e);
    }
};

TEST(Keystrokes, PostedToTheProgramItself)
{
    KeyRecorder w;
    platform::postKeystrokes(&w, u"{f1}^s+(x)~");
    QCoreApplication::processEvents();
    EXPECT_EQ(w.seen, (QStringList{"F1|", "Ctrl+S|s", "Shift+X|x", "Return|"}));
}

// ---------------------------------------------------------------------------
// A private X server (no window manager) with a window of our own that
// records the keys it gets.

class XServer {
public:
    // When no server can be had the display stays null, so a test has to ask display() before it
    // uses anything else here.
    XServer()
    {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty())
            return;
        for (int attempt = 0; attempt < 5 && !dpy_; ++attempt) {
            // Spreads parallel runs over the display numbers 300 to 899. With process id 1000 the
            // first try is 300 + 1000 % 600 = 700, and the second, 37 further on, is 737.
            name_ = QStringLiteral(":%1").arg(300 + (QCoreApplication::applicationPid() + attempt * 37) % 600);
            server_.start("Xvfb", {name_, "-screen", "0", "640x480x24", "-nolisten", "tcp"});
            if (!server_.waitForStarted(5000))
                return;
            QDeadlineTimer deadline(5000);
            // The process runs before it accepts connections, so opening is retried every 50 ms.
            // The loop also ends when the server has quit, as it does if the display number is
            // taken, and then the next number is tried.
            while (!dpy_ && !deadline.hasExpired() && server_.state() == QProcess::Running) {
                dpy_ = XOpenDisplay(name_.toLatin1().constData());
                if (!dpy_)
                    QThread::msleep(50);
            }
            if (!dpy_) {
                server_.kill();
                server_.waitForFinished(2000);
            }
        }
    }
    ~XServer()
    {
        // The connection is closed while the server still runs: Xlib ends the whole process when
        // it finds its connection broken.
        if (dpy_)
            XCloseDisplay(dpy_);
        if (server_.state() != QProcess::NotRunning) {
            server_.terminate();
            if (!server_.waitForFinished(3000))
                server_.kill();
            server_.waitForFinished(2000);
        }
    }
    Display *display() const { return dpy_; }
    QString name() const { return name_; }

    // `pid` > 0: the window says it belongs to that process, as toolkits do.
    Window makeWindow(const char *title, long pid = 0)
    {
        const Window w = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 200, 100, 0, 0, 0);
        XStoreName(dpy_, w, title);
        if (pid > 0)
            XChangeProperty(dpy_, w, XInternAtom(dpy_, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(&pid), 1);
        XSelectInput(dpy_, w, KeyPressMask | StructureNotifyMask);
        XMapWindow(dpy_, w);
        XEvent e;
        do
            XNextEvent(dpy_, &e);
        while (e.type != MapNotify);
        return w;
    }

    // The key presses that arrived, as the keysym typed and its modifiers,
    // one text separated by blanks.
    std::string presses(int expected, int timeoutMs = 3000)
    {
        QStringList out;
        QDeadlineTimer deadline(timeoutMs);
        // Ends as soon as the expected number has come, or with fewer when the time is up. To show
        // that nothing arrives, a caller asks for one key with a short timeout, which is then
        // waited out in full.
        while (out.size() < expected && !deadline.hasExpired()) {
            XSync(dpy_, False);
            while (XPending(dpy_)) {
                XEvent e;
                XNextEvent(dpy_, &e);
                if (e.type != kXKeyPress)
                    continue;
                char buf[8];
                KeySym s = NoSymbol;
                // The lookup applies Shift, so a shifted b is reported as "B"; that is why only
                // Ctrl and Alt are written out as modifiers.
                XLookupString(&e.xkey, buf, sizeof buf, &s, nullptr);
                if (IsModifierKey(s))
                    continue; // the Shift, Ctrl and Alt presses around a key
                QString m;
                if (e.xkey.state & ControlMask)
                    m += "Ctrl+";
                if (e.xkey.state & Mod1Mask)
                    m += "Alt+";
                out << m + QString::fromLatin1(XKeysymToString(s));
            }
            QThread::msleep(10);
        }
        return out.join(' ').toStdString();
    }

private:
    QProcess server_;
    QString name_;
    Display *dpy_ = nullptr;
};

TEST(X11Desktop, WindowsFoundByTitleGetTheFocusAndTheKeys)
{
    XServer x;
    if (!x.display())
        GTEST_SKIP() << "no Xvfb to run a private X server";
    const Window target = x.makeWindow("Database Edit - main");
    x.makeWindow("Other Program");
    platform::X11Desktop desk(x.name());

    EXPECT_FALSE(desk.activateWindow("No Such Program"));
    // An empty title must match nothing, although it is the beginning of each title.
    EXPECT_FALSE(desk.activateWindow(""));
    // An exact title, or else the beginning of one.
    ASSERT_TRUE(desk.activateWindow("Other Program"));
    ASSERT_TRUE(desk.activateWindow("Database Edit"));
    // The focus is read back through the test's own connection. "Other Program" was activated just
    // before, so the focus has to have moved for this to hold.
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(x.display(), &focus, &revert);
    EXPECT_EQ(focus, target);

    ASSERT_TRUE(desk.sendKeys("a+b^c%{f4}#{TAB 2}~"));
    EXPECT_EQ(x.presses(8), "a B Ctrl+c Alt+F4 numbersign Tab Tab Return");

    EXPECT_THROW(desk.sendKeys("{nope}"), platform::KeystrokeError);
    EXPECT_EQ(x.presses(1, 300), ""); // nothing of a bad text is typed
}

// A second start brings the running viewer to the front also when that
// viewer, just started itself, shows its window only after the hand-over.
TEST(X11Desktop, AProcessWindowThatComesLateIsWaitedForAndGetsTheFocus)
{
    XServer x;
    if (!x.display())
        GTEST_SKIP() << "no Xvfb to run a private X server";
    x.makeWindow("Other Program", 4241);
    platform::X11Desktop desk(x.name());
    EXPECT_FALSE(desk.activateProcessWindow(4242, 200));

    Window late = 0;
    QTimer::singleShot(300, [&] { late = x.makeWindow("Viewer", 4242); });
    ASSERT_TRUE(desk.activateProcessWindow(4242, 10000));
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(x.display(), &focus, &revert);
    EXPECT_NE(late, Window(0));
    EXPECT_EQ(focus, late);
}

TEST(X11Desktop, WithoutADisplayEverythingFails)
{
    platform::X11Desktop desk(":9999.9");
    EXPECT_FALSE(desk.activateWindow("Anything"));
    EXPECT_FALSE(desk.waitForStartedWindow("Anything"));
    EXPECT_FALSE(desk.sendKeys("abc"));
    EXPECT_FALSE(desk.startProgram(""));
    EXPECT_FALSE(desk.startProgram("/no/such/program --flag"));
}

TEST(X11Desktop, StartedProgramIsWaitedForUntilItsWindowIsUp)
{
    XServer x;
    if (!x.display())
        GTEST_SKIP() << "no Xvfb to run a private X server";
    if (QStandardPaths::findExecutable("xmessage").isEmpty())
        GTEST_SKIP() << "no xmessage to start";
    platform::X11Desktop desk(x.name(), 10000);
    // Arguments are split as a shell would, but no shell runs: the quotes
    // keep the title together and the ";" is just text.
    ASSERT_TRUE(desk.startProgram(QStringLiteral("xmessage -display %1 -title \"Started Program\" hi;").arg(x.name())));
    EXPECT_TRUE(desk.waitForStartedWindow("Started Program"));
    EXPECT_TRUE(desk.activateWindow("Started Program"));
    // A process id of 0 would make kill() signal the test's own process group.
    if (desk.startedPid() > 0)
        ::kill(pid_t(desk.startedPid()), SIGTERM);
}

} // namespace
