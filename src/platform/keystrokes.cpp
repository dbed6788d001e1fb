#include "platform/keystrokes.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QProcess>
#include <QThread>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// Xlib names event types as macros that clash with Qt's.
#undef KeyPress
#undef KeyRelease

#include <algorithm>
#include <optional>

namespace platform {

namespace {

struct NamedKey {
    const char *name;
    std::uint32_t keysym;
};

// Several spellings may share a keysym, as BS and BKSP do. Names must be in upper case, because
// namedKeysym() upper-cases the wanted text and then compares exactly.
constexpr NamedKey kNamedKeys[] = {
    {"BACKSPACE", XK_BackSpace},
    {"BS", XK_BackSpace},
    {"BKSP", XK_BackSpace},
    {"BREAK", XK_Break},
    {"CAPSLOCK", XK_Caps_Lock},
    {"DELETE", XK_Delete},
    {"DEL", XK_Delete},
    {"DOWN", XK_Down},
    {"END", XK_End},
    {"ENTER", XK_Return},
    {"ESC", XK_Escape},
    {"HELP", XK_Help},
    {"HOME", XK_Home},
    {"INSERT", XK_Insert},
    {"INS", XK_Insert},
    {"LEFT", XK_Left},
    {"NUMLOCK", XK_Num_Lock},
    {"PGDN", XK_Page_Down},
    {"PGUP", XK_Page_Up},
    {"PRTSC", XK_Print},
    {"RIGHT", XK_Right},
    {"SCROLLLOCK", XK_Scroll_Lock},
    {"TAB", XK_Tab},
    {"UP", XK_Up},
    {"ADD", XK_KP_Add},
    {"SUBTRACT", XK_KP_Subtract},
    {"MULTIPLY", XK_KP_Multiply},
    {"DIVIDE", XK_KP_Divide},
};

// The limit holds for one pair of braces, not for a whole text: "{a 1000}{b 1000}" is accepted and
// gives 2000 strokes.
constexpr int kMaxRepeat = 1000;

// Tries the table first and the function keys second; nullopt lets parseBraces() report the name
// as unknown.
std::optional<std::uint32_t> namedKeysym(const QString &name)
{
    const QString upper = name.toUpper();
    for (const NamedKey &k : kNamedKeys)
        if (upper == QLatin1String(k.name))
            return k.keysym;
    // F1 to F16.
    if (upper.size() >= 2 && upper.front() == u'F') {
        bool ok = false;
        const int n = upper.mid(1).toInt(&ok);
        // Comparing with the number written back refuses other spellings that toInt() accepts,
        // such as "F01" or "F+1". "F5" gives XK_F1 + 4, which works because these keysyms are
        // consecutive.
        if (ok && n >= 1 && n <= 16 && upper.mid(1) == QString::number(n))
            return std::uint32_t(XK_F1 + n - 1);
    }
    return std::nullopt;
}

// NoModifier is zero, so parseSequence() can use the result itself as the test for a modifier
// character.
std::uint8_t modifierOf(QChar c)
{
    switch (c.unicode()) {
    case u'+': return ShiftModifier;
    case u'^': return ControlModifier;
    case u'%': return AltModifier;
    default: return NoModifier;
    }
}

// Recursive descent over the text: parseSequence() and parseBraces() share the cursor pos_ and
// append to out_. The text is only viewed and must outlive the parser. A parser serves one run,
// since run() moves the result out.
class Parser {
public:
    explicit Parser(QStringView text) : text_(text) {}

    std::vector<KeyStroke> run()
    {
        parseSequence(NoModifier, false);
        return std::move(out_);
    }

private:
    [[noreturn]] void fail(const QString &why) const
    {
        // Both values go into one arg() call, which fills the places in a single pass. With
        // chained calls, a text containing "%2" (Alt with the key 2) would itself be taken for a
        // place to fill.
        throw KeystrokeError(QStringLiteral("Invalid keystrokes \"%1\": %2").arg(text_.toString(), why).toStdString());
    }

    // Reads keys until the end, or until the ")" closing a group.
    void parseSequence(std::uint8_t outer, bool inGroup)
    {
        // Modifiers read since the last key. They add up: "+^a" gives one stroke with 1 | 2 = 3,
        // Shift and Ctrl together.
        std::uint8_t pending = NoModifier;
        while (pos_ < text_.size()) {
            const QChar c = text_[pos_];
            if (const std::uint8_t m = modifierOf(c)) {
                pending |= m;
                ++pos_;
                continue;
            }
            if (c == u')') {
                if (!inGroup)
                    fail(QStringLiteral("\")\" without \"(\""));
                if (pending)
                    fail(QStringLiteral("a modifier before \")\""));
                ++pos_;
                return;
            }
            // A modifier covers just the next item, so pending is cleared before that item is
            // read. In "+(a^b)c" the group runs with outer = Shift: a gets Shift, b gets Shift and
            // Ctrl, c gets nothing.
            const std::uint8_t mods = outer | pending;
            pending = NoModifier;
            if (c == u'(') {
                ++pos_;
                parseSequence(mods, true);
                continue;
            }
            if (c == u'{') {
                parseBraces(mods);
                continue;
            }
            if (c == u'}')
                fail(QStringLiteral("\"}\" without \"{\""));
            ++pos_;
            if (c == u'~')
                out_.push_back({XK_Return, QChar(), mods});
            else
                out_.push_back({0, c, mods});
        }
        // Reached only when the text has run out, because a properly closed group returns at its
        // ")" above.
        if (pending)
            fail(QStringLiteral("a modifier without a key"));
        if (inGroup)
            fail(QStringLiteral("\"(\" without \")\""));
    }

    // Expects pos_ on the "{" and leaves it just after the closing brace. A repeat count of 0 is
    // valid and adds no stroke.
    void parseBraces(std::uint8_t mods)
    {
        const qsizetype open = pos_;
        // "{}}" quotes the closing brace itself; so does "{} 3}".
        qsizetype close = text_.indexOf(u'}', open + (open + 1 < text_.size() && text_[open + 1] == u'}' ? 2 : 1));
        if (close < 0)
            fail(QStringLiteral("\"{\" without \"}\""));
        QString inner = text_.mid(open + 1, close - open - 1).toString();
        pos_ = close + 1;
        int count = 1;
        // The last blank separates the count: in "TAB 3" it is at index 3, which gives the count 3
        // and the name "TAB". A blank at index 0 is no separator, so "{ }" remains a single space
        // character.
        const qsizetype blank = inner.lastIndexOf(u' ');
        if (blank > 0) {
            bool ok = false;
            const int n = inner.mid(blank + 1).toInt(&ok);
            // Nobody means a key a thousand times; a huge count would hang the
            // hand-off and fill the memory.
            if (!ok || n < 0 || n > kMaxRepeat)
                fail(QStringLiteral("bad repeat count in {%1}").arg(inner));
            count = n;
            inner.truncate(blank);
        }
        KeyStroke k;
        k.modifiers = mods;
        // A single character is taken literally, which is how "{+}" and "{~}" lose their special
        // meaning. The name cannot be empty here: the search skips a "}" directly after "{", and
        // truncation needs a blank beyond index 0.
        if (inner.size() == 1) {
            k.character = inner.front();
        } else if (const auto sym = namedKeysym(inner)) {
            k.keysym = *sym;
        } else {
            fail(QStringLiteral("unknown key {%1}").arg(inner));
        }
        for (int i = 0; i < count; ++i)
            out_.push_back(k);
    }

    QStringView text_;
    qsizetype pos_ = 0;
    std::vector<KeyStroke> out_;
};

// Qt key of a stroke, for keys the program sends to itself.
Qt::Key qtKey(const KeyStroke &k)
{
    if (!k.keysym) {
        const QChar c = k.character;
        if (c == u'\n' || c == u'\r')
            return Qt::Key_Return;
        if (c == u'\t')
            return Qt::Key_Tab;
        // Qt numbers the Latin letter keys by their capitals, so "a" becomes 0x41, Qt::Key_A. The
        // original case travels in the event's text.
        return Qt::Key(c.toUpper().unicode());
    }
    // Function keys are consecutive in both numberings, so the offset carries over: XK_F1 + 4
    // becomes Qt::Key_F5.
    if (k.keysym >= XK_F1 && k.keysym <= XK_F35)
        return Qt::Key(Qt::Key_F1 + int(k.keysym - XK_F1));
    switch (k.keysym) {
    case XK_BackSpace: return Qt::Key_Backspace;
    case XK_Break: return Qt::Key_Pause;
    case XK_Caps_Lock: return Qt::Key_CapsLock;
    case XK_Delete: return Qt::Key_Delete;
    case XK_Down: return Qt::Key_Down;
    case XK_End: return Qt::Key_End;
    case XK_Return: return Qt::Key_Return;
    case XK_Escape: return Qt::Key_Escape;
    case XK_Help: return Qt::Key_Help;
    case XK_Home: return Qt::Key_Home;
    case XK_Insert: return Qt::Key_Insert;
    case XK_Left: return Qt::Key_Left;
    case XK_Num_Lock: return Qt::Key_NumLock;
    case XK_Page_Down: return Qt::Key_PageDown;
    case XK_Page_Up: return Qt::Key_PageUp;
    case XK_Print: return Qt::Key_Print;
    case XK_Right: return Qt::Key_Right;
    case XK_Scroll_Lock: return Qt::Key_ScrollLock;
    case XK_Tab: return Qt::Key_Tab;
    case XK_Up: return Qt::Key_Up;
    case XK_KP_Add: return Qt::Key_Plus;
    case XK_KP_Subtract: return Qt::Key_Minus;
    case XK_KP_Multiply: return Qt::Key_Asterisk;
    case XK_KP_Divide: return Qt::Key_Slash;
    default: return Qt::Key_unknown;
    }
}

Qt::KeyboardModifiers qtModifiers(const KeyStroke &k)
{
    Qt::KeyboardModifiers m;
    if (k.modifiers & ShiftModifier)
        m |= Qt::ShiftModifier;
    if (k.modifiers & ControlModifier)
        m |= Qt::ControlModifier;
    if (k.modifiers & AltModifier)
        m |= Qt::AltModifier;
    return m;
}

// The override set by setDesktop(), not owned; null makes desktop() use the X11 one.
Desktop *g_desktop = nullptr;

} // namespace

std::vector<KeyStroke> parseKeystrokes(QStringView notation)
{
    return Parser(notation).run();
}

// A null target returns before the text is parsed, so even a bad notation does not throw then.
// Otherwise parsing finishes before the first event is posted, and a bad text posts nothing. The
// event queue owns the posted events, and the target sees them only when its event loop runs.
void postKeystrokes(QObject *target, QStringView notation)
{
    if (!target)
        return;
    for (const KeyStroke &k : parseKeystrokes(notation)) {
        const QString text = k.keysym ? QString() : QString(k.character);
        QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, qtKey(k), qtModifiers(k), text));
        QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, qtKey(k), qtModifiers(k), text));
    }
}

// ---------------------------------------------------------------------------
// X11

namespace {

// Windows may vanish while they are looked at; such errors are expected and
// must not end the program, as Xlib's default handler would.
int ignoreXError(Display *, XErrorEvent *)
{
    return 0;
}

// Silences X errors for one scope and puts the previous handler back. Xlib keeps one handler for
// the whole process, so guards must end in reverse order of creation; copying is off because a
// copy would restore the handler a second time.
class ErrorGuard {
public:
    ErrorGuard() : old_(XSetErrorHandler(ignoreXError)) {}
    ~ErrorGuard() { XSetErrorHandler(old_); }
    ErrorGuard(const ErrorGuard &) = delete;
    ErrorGuard &operator=(const ErrorGuard &) = delete;

private:
    int (*old_)(Display *, XErrorEvent *);
};

} // namespace

struct X11Desktop::Impl {
    QString displayName;
    int startTimeoutMs;
    Display *dpy = nullptr;
    // Remembers a failed attempt as well: once opening has failed, display() keeps returning null
    // without trying again.
    bool triedOpen = false;
    qint64 startedPid = 0;

    Display *display()
    {
        if (!triedOpen) {
            triedOpen = true;
            const QByteArray name = displayName.toLocal8Bit();
            dpy = XOpenDisplay(displayName.isEmpty() ? nullptr : name.constData());
        }
        return dpy;
    }

    // False lets the server create an unknown atom, so a property nobody has set reads as empty
    // instead of causing an error for an invalid atom.
    Atom atom(const char *name) { return XInternAtom(dpy, name, False); }

    // The window's property as 32-bit items (longs in Xlib's format).
    std::vector<unsigned long> cardinals(Window w, Atom prop, Atom type)
    {
        // Xlib hands out 32-bit items as longs, which take 8 bytes each on 64-bit Linux, so the
        // data must be read as unsigned long. The length limit counts 32-bit units, here 65536
        // items. A missing property or one of another type yields an empty vector.
        std::vector<unsigned long> out;
        Atom actual = None;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(dpy, w, prop, 0, 1L << 16, False, type, &actual, &format, &n, &after, &data) == Success
            && data && format == 32) {
            const auto *items = reinterpret_cast<const unsigned long *>(data);
            out.assign(items, items + n);
        }
        if (data)
            XFree(data);
        return out;
    }

    // Prefers the UTF-8 title and falls back to the older WM_NAME, decoded in the local encoding.
    // The limit of 1 << 14 counts 4-byte units, so up to 65536 bytes are read. A window with
    // neither gives an empty string.
    QString title(Window w)
    {
        Atom actual = None;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char *data = nullptr;
        QString t;
        if (XGetWindowProperty(dpy, w, atom("_NET_WM_NAME"), 0, 1L << 14, False, atom("UTF8_STRING"), &actual, &format,
                               &n, &after, &data)
                == Success
            && data && format == 8) {
            t = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(n));
            XFree(data);
            return t;
        }
        if (data)
            XFree(data);
        char *name = nullptr;
        if (XFetchName(dpy, w, &name) && name) {
            t = QString::fromLocal8Bit(name);
            XFree(name);
        }
        return t;
    }

    // The top-level windows: the window manager's clients, or the mapped
    // children of the root when no window manager keeps a list.
    std::vector<Window> topLevels()
    {
        const Window root = DefaultRootWindow(dpy);
        std::vector<Window> out;
        for (unsigned long w : cardinals(root, atom("_NET_CLIENT_LIST"), XA_WINDOW))
            out.push_back(Window(w));
        // An empty list is treated like a missing one, so the root's children are searched as
        // well.
        if (!out.empty())
            return out;
        Window r = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (XQueryTree(dpy, root, &r, &parent, &children, &n)) {
            for (unsigned int i = 0; i < n; ++i) {
                XWindowAttributes a;
                // A window may be gone by now; the attributes are filled in only if the call
                // succeeds, hence the test order. Override-redirect windows, such as menus and
                // tooltips, are left out because window managers do not manage them.
                if (XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable && !a.override_redirect)
                    out.push_back(children[i]);
            }
        }
        if (children)
            XFree(children);
        return out;
    }

    // An exact title first; otherwise the first window whose title begins
    // with the text, as the classic activation by title does.
    Window findByTitle(const QString &wanted)
    {
        // Every title starts with the empty text, so without this test an empty request would pick
        // the first window.
        if (wanted.isEmpty())
            return 0;
        Window prefix = 0;
        for (Window w : topLevels()) {
            const QString t = title(w);
            if (t == wanted)
                return w;
            // Keeps the first prefix match but goes on looking: for "Note", a window "Notes"
            // listed first still loses to a later "Note". The comparison is case-sensitive.
            if (!prefix && t.startsWith(wanted))
                prefix = w;
        }
        return prefix;
    }

    // Relies on the process id that a client writes on its own window; windows without it are
    // passed over. The test for pid <= 0 also covers the state before any program was started.
    Window findByPid(qint64 pid)
    {
        if (pid <= 0)
            return 0;
        for (Window w : topLevels()) {
            const auto p = cardinals(w, atom("_NET_WM_PID"), XA_CARDINAL);
            if (!p.empty() && qint64(p.front()) == pid)
                return w;
        }
        return 0;
    }

    bool wmSupports(const char *name)
    {
        const Atom wanted = atom(name);
        for (unsigned long a : cardinals(DefaultRootWindow(dpy), atom("_NET_SUPPORTED"), XA_ATOM))
            if (Atom(a) == wanted)
                return true;
        return false;
    }

    // Asks the window manager first, because the X input focus may lie on a child or helper window
    // and then would not equal the top-level window that activate() waits for. The focus is the
    // fallback when no active window is published.
    Window focused()
    {
        const auto active = cardinals(DefaultRootWindow(dpy), atom("_NET_ACTIVE_WINDOW"), XA_WINDOW);
        if (!active.empty() && active.front())
            return Window(active.front());
        Window w = 0;
        int revert = 0;
        XGetInputFocus(dpy, &w, &revert);
        return w;
    }

    // Call it under an ErrorGuard: the window can vanish at any step, and setting the focus to a
    // window that is not viewable is an X error. The wait is bounded to about a second and reports
    // nothing, so returning does not prove that the window got the focus.
    void activate(Window w)
    {
        const Window root = DefaultRootWindow(dpy);
        if (wmSupports("_NET_ACTIVE_WINDOW")) {
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = w;
            e.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
            e.xclient.format = 32;
            e.xclient.data.l[0] = 2; // a pager's request: window managers honour it
            e.xclient.data.l[1] = CurrentTime;
            // The request goes to the root window with the substructure masks because that is
            // where the window manager listens for it.
            XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        } else {
            XMapRaised(dpy, w);
            XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
        }
        XSync(dpy, False);
        // Keys typed next must reach that window, so wait briefly until it
        // has the focus.
        const QDeadlineTimer deadline(1000);
        while (focused() != w && !deadline.hasExpired())
            QThread::msleep(20);
    }

    // Finds the key that produces sym. shift tells whether Shift is needed for it; remapped is set
    // only if a spare keycode was borrowed, and the caller must then clear that mapping. Returns 0
    // if the keysym is not mapped and no keycode is free.
    KeyCode keycodeOf(KeySym sym, bool &shift, KeySym &remapped)
    {
        shift = false;
        KeyCode kc = XKeysymToKeycode(dpy, sym);
        if (!kc) {
            // Not on the keyboard: borrow a keycode that has no symbols.
            int minKc = 0, maxKc = 0, per = 0;
            XDisplayKeycodes(dpy, &minKc, &maxKc);
            KeySym *map = XGetKeyboardMapping(dpy, KeyCode(minKc), maxKc - minKc + 1, &per);
            if (!map)
                return 0;
            for (int c = maxKc; c >= minKc && !kc; --c) {
                bool empty = true;
                // The map is one flat array with per entries for each keycode, starting at minKc.
                // A keycode is free only if its whole row is NoSymbol.
                for (int j = 0; j < per; ++j)
                    empty = empty && map[(c - minKc) * per + j] == NoSymbol;
                if (empty)
                    kc = KeyCode(c);
            }
            XFree(map);
            if (!kc)
                return 0;
            // Both levels get the symbol, so the key gives the same result with or without Shift
            // held.
            KeySym syms[2] = {sym, sym};
            XChangeKeyboardMapping(dpy, kc, 2, syms, 1);
            XSync(dpy, False);
            remapped = kc;
            return kc;
        }
        // Shift is added only if the symbol sits on the second level alone: "A" on a key with "a"
        // and "A" needs it, "a" does not.
        if (XkbKeycodeToKeysym(dpy, kc, 0, 0) != sym && XkbKeycodeToKeysym(dpy, kc, 0, 1) == sym)
            shift = true;
        return kc;
    }

    // Sends one half of a key press; a full stroke takes a call with true and one with false, or
    // the key stays down.
    void tap(KeyCode kc, bool down) { XTestFakeKeyEvent(dpy, kc, down ? True : False, CurrentTime); }
};

// Does not connect to the display; that waits for the first method that needs it, so
// startProgram() also works without one.
X11Desktop::X11Desktop(QString displayName, int startTimeoutMs) : d_(new Impl)
{
    d_->displayName = std::move(displayName);
    d_->startTimeoutMs = startTimeoutMs;
}

X11Desktop::~X11Desktop()
{
    if (d_->dpy)
        XCloseDisplay(d_->dpy);
    delete d_;
}

bool X11Desktop::activateWindow(const QString &title)
{
    if (!d_->display())
        return false;
    ErrorGuard guard;
    const Window w = d_->findByTitle(title);
    if (!w)
        return false;
    d_->activate(w);
    return true;
}

// splitCommand() breaks the text at spaces and keeps double-quoted parts together, so a path with
// blanks must be quoted. The program runs detached and outlives this process. A failed start
// leaves the previous startedPid in place.
bool X11Desktop::startProgram(const QString &command)
{
    QStringList args = QProcess::splitCommand(command);
    if (args.isEmpty())
        return false;
    const QString program = args.takeFirst();
    qint64 pid = 0;
    if (!QProcess::startDetached(program, args, QString(), &pid))
        return false;
    d_->startedPid = pid;
    return true;
}

qint64 X11Desktop::startedPid() const
{
    return d_->startedPid;
}

bool X11Desktop::activateProcessWindow(qint64 pid, int waitMs)
{
    if (!d_->display())
        return false;
    ErrorGuard guard;
    // A program that has just started may not have its window up yet.
    const QDeadlineTimer deadline(waitMs);
    Window w = d_->findByPid(pid);
    while (!w && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
        w = d_->findByPid(pid);
    }
    if (!w)
        return false;
    d_->activate(w);
    return true;
}

// Looks by process id first and by title second, since the window may belong to another process
// than the one started. It looks at least once, even with a timeout of 0. Pending events are
// processed between looks, so the program's own handlers can run before this returns.
bool X11Desktop::waitForStartedWindow(const QString &title)
{
    if (!d_->display())
        return false;
    ErrorGuard guard;
    const QDeadlineTimer deadline(d_->startTimeoutMs);
    do {
        Window w = d_->findByPid(d_->startedPid);
        if (!w)
            w = d_->findByTitle(title);
        if (w) {
            d_->activate(w);
            return true;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
    } while (!deadline.hasExpired());
    return false;
}

bool X11Desktop::sendKeys(const QString &notation)
{
    // Parsing comes first, so a bad text throws before any key is typed, even when there is no
    // display.
    const std::vector<KeyStroke> strokes = parseKeystrokes(notation);
    if (!d_->display())
        return false;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(d_->dpy, &event, &error, &major, &minor))
        return false;
    ErrorGuard guard;
    const KeyCode shiftKc = XKeysymToKeycode(d_->dpy, XK_Shift_L);
    const KeyCode ctrlKc = XKeysymToKeycode(d_->dpy, XK_Control_L);
    const KeyCode altKc = XKeysymToKeycode(d_->dpy, XK_Alt_L);
    for (const KeyStroke &k : strokes) {
        KeySym sym = k.keysym;
        // Latin-1 characters have keysyms equal to their code; others use the Unicode range, so
        // the euro sign U+20AC becomes 0x010020AC.
        if (!sym) {
            const char16_t c = k.character.unicode();
            if (c == u'\n' || c == u'\r')
                sym = XK_Return;
            else if (c == u'\t')
                sym = XK_Tab;
            else if (c < 0x100)
                sym = c;
            else
                sym = 0x01000000 | c;
        }
        bool shift = false;
        KeySym remapped = 0;
        const KeyCode kc = d_->keycodeOf(sym, shift, remapped);
        // A stroke without a usable keycode is left out, and the strokes after it are still typed.
        if (!kc)
            continue;
        // Shift may come from the notation or from the key's layout: "+a" and "A" both hold it.
        // Modifiers are released in the reverse order of pressing, and within each stroke, so
        // "+(ab)" presses Shift twice.
        shift = shift || (k.modifiers & ShiftModifier);
        if (k.modifiers & ControlModifier)
            d_->tap(ctrlKc, true);
        if (k.modifiers & AltModifier)
            d_->tap(altKc, true);
        if (shift)
            d_->tap(shiftKc, true);
        d_->tap(kc, true);
        d_->tap(kc, false);
        if (shift)
            d_->tap(shiftKc, false);
        if (k.modifiers & AltModifier)
            d_->tap(altKc, false);
        if (k.modifiers & ControlModifier)
            d_->tap(ctrlKc, false);
        XSync(d_->dpy, False);
        if (remapped) {
            // Give the borrowed keycode back once the key went through.
            KeySym none[2] = {NoSymbol, NoSymbol};
            XChangeKeyboardMapping(d_->dpy, KeyCode(remapped), 2, none, 1);
        }
    }
    // Flushes the last mapping change and collects outstanding errors while the guard is still in
    // place.
    XSync(d_->dpy, False);
    return true;
}

// The X11 desktop is built on the first call, even if another one is installed; that is cheap, as
// its display opens later.
Desktop &desktop()
{
    static X11Desktop real;
    return g_desktop ? *g_desktop : real;
}

// The installed object must stay alive until it is replaced. References already obtained from
// desktop() are not redirected.
void setDesktop(Desktop *d)
{
    g_desktop = d;
}

} // namespace platform
