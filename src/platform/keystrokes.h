#pragma once
// Keystrokes in the classic keystroke notation, and the desktop services a
// hand-off to another program needs: bringing a program's window to the
// front by its title, starting a program, typing keys into it.
//
// Notation: a character types itself ("~" is Enter); "+", "^" and "%" hold
// Shift, Ctrl and Alt for the next key or for a group in parentheses
// ("+(ab)"); braces name a key ("{f1}", "{ENTER}", "{PGDN}") or quote a
// special character ("{+}", "{{}", "{}}"), optionally with a repeat count
// ("{TAB 3}"). Key names are matched without regard to case.
#include <QString>
#include <QStringView>

#include <cstdint>
#include <stdexcept>
#include <vector>

class QObject;

namespace platform {

// A keystroke text that does not follow the notation; what() says where.
class KeystrokeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum KeyModifier : std::uint8_t { NoModifier = 0, ShiftModifier = 1, ControlModifier = 2, AltModifier = 4 };

// One key pressed and released with the modifiers the notation holds down.
// A character key carries the character and keysym 0; a named key carries
// its X keysym and no character.
struct KeyStroke {
    std::uint32_t keysym = 0;
    QChar character;
    std::uint8_t modifiers = NoModifier;
    friend bool operator==(const KeyStroke &, const KeyStroke &) = default;
};

// Takes a keystroke text apart; throws KeystrokeError.
std::vector<KeyStroke> parseKeystrokes(QStringView notation);

// Posts the keys to `target` as key press and release events, as if typed
// into the program itself (the program sends itself "{f1}" this way).
void postKeystrokes(QObject *target, QStringView notation);

// The desktop around the program. The real one works on the X display; tests
// install a recording stand-in.
class Desktop {
public:
    virtual ~Desktop() = default;
    // Brings the top-level window whose title equals `title` to the front.
    // False when there is no such window (or no display).
    virtual bool activateWindow(const QString &title) = 0;
    // Starts `command` (program and arguments, never through a shell) in a
    // normal window. False when it cannot be started.
    virtual bool startProgram(const QString &command) = 0;
    // After a start: waits until the started program shows a window (or one
    // titled `title` appears) and brings it to the front. False on timeout.
    virtual bool waitForStartedWindow(const QString &title) = 0;
    // Types the keys into the window in front and waits until the display
    // has processed them. Throws KeystrokeError for a bad text; false when
    // there is no display to type into.
    virtual bool sendKeys(const QString &notation) = 0;
};

// The X11 desktop: windows found through the window manager's client list
// (or the root's children without one), activated with _NET_ACTIVE_WINDOW,
// keys typed with XTest. `displayName` empty: $DISPLAY.
class X11Desktop : public Desktop {
public:
    explicit X11Desktop(QString displayName = QString(), int startTimeoutMs = 10000);
    ~X11Desktop() override;
    bool activateWindow(const QString &title) override;
    bool startProgram(const QString &command) override;
    bool waitForStartedWindow(const QString &title) override;
    bool sendKeys(const QString &notation) override;
    // The process id of the program started last (0 before any start).
    qint64 startedPid() const;
    // Brings a window of the process `pid` to the front, waiting up to
    // `waitMs` for one to appear. False when it shows none by then (or there
    // is no display).
    bool activateProcessWindow(qint64 pid, int waitMs = 0);

private:
    struct Impl;
    Impl *d_;
};

// The process-wide desktop: the X11 one unless a test installed another.
Desktop &desktop();
// Installs `d` (not owned); nullptr goes back to the real one.
void setDesktop(Desktop *d);

} // namespace platform
