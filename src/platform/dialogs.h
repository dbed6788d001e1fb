#pragma once
#include <QPointer>
#include <QString>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

// The title the program's message boxes carry when a caller has none of
// its own.
inline const QString kProgramTitle = QStringLiteral("Lumeno");

enum class Icon { None, Information, Exclamation, Question, Critical };

// The button sets of a message box; the first button is the default, but
// for YesNoDefaultNo (a question whose Yes destroys something), No is.
enum class Buttons { Ok, OkCancel, AbortRetryIgnore, YesNoCancel, YesNo, RetryCancel, YesNoDefaultNo };

enum class Button { Ok, Cancel, Abort, Retry, Ignore, Yes, No };

// The buttons of a set, in the order they are shown.
std::vector<Button> buttonsOf(Buttons set);
// The button that Enter presses.
Button defaultButtonOf(Buttons set);

// Long work that can stop between two of its steps without losing anything.
class Progress {
public:
    virtual ~Progress() = default;
    // Reports that `done` of the steps are finished; false once the user
    // cancelled, after which the work stops.
    virtual bool advance(int done) = 0;
};

// Message boxes, input boxes, progress, the busy cursor and the beep:
// everything the program asks of the user goes through here, so tests can
// script it.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Shows a modal message box and returns the button pressed.
    virtual Button message(const QString &text, const QString &title, Icon icon, Buttons buttons) = 0;
    // Shows a modal input box; nothing when the user cancelled.
    virtual std::optional<QString> input(const QString &prompt, const QString &title, const QString &defaultText) = 0;
    // Shows a modal input box whose text is masked as it is typed; nothing
    // when the user cancelled. An implementation without one cancels.
    virtual std::optional<QString> password(const QString &prompt, const QString &title);
    // The busy cursor is a state, not a stack: on twice and off once is off.
    virtual void setBusy(bool on) = 0;
    virtual void beep() = 0;
    // A progress window for `steps` steps with a Cancel button (the
    // platform's progress dialog), shown only when the work lasts longer
    // than about half a second. It closes when the returned object goes.
    virtual std::unique_ptr<Progress> progress(const QString &label, int steps);
};

// The window a command acts on, while the command runs: the boxes shown
// meanwhile belong to it, so they stay over it when the focus goes to another
// program or to another of the program's windows, and never die with a
// dialog that happened to be active. Scopes nest; the innermost one whose
// window still lives wins.
class BoxOwner {
public:
    explicit BoxOwner(QWidget *window);
    ~BoxOwner();
    BoxOwner(const BoxOwner &) = delete;
    BoxOwner &operator=(const BoxOwner &) = delete;

private:
    QPointer<QWidget> previous_;
};
// The window of the innermost BoxOwner, or nothing.
QWidget *boxOwner();
// Where boxes go when no command has named a window and none of the
// program's windows is active (a command from the link while another program
// has the focus): the master window.
void setFallbackBoxOwner(QWidget *window);
// The parent a box shown now gets: an open modal dialog (not a box), else the
// owner's top-level window, else the active window, else the fallback.
QWidget *boxParent();

// Whether a message or input box is open now. A box runs its own event loop,
// in which other work (a command from the link) may arrive.
bool boxOpen();
// Runs `f` from the event loop once no box is open: at the loop's next turn
// when none is, else after the last open box has closed.
void whenNoBoxOpen(std::function<void()> f);

// Marks a box as open for its lifetime; every Dialogs implementation holds
// one while it shows a box.
class OpenBox {
public:
    OpenBox();
    ~OpenBox();
    OpenBox(const OpenBox &) = delete;
    OpenBox &operator=(const OpenBox &) = delete;
};

// The real boxes: QMessageBox, QInputDialog, the override cursor.
class QtDialogs : public Dialogs {
public:
    Button message(const QString &text, const QString &title, Icon icon, Buttons buttons) override;
    std::optional<QString> input(const QString &prompt, const QString &title, const QString &defaultText) override;
    std::optional<QString> password(const QString &prompt, const QString &title) override;
    void setBusy(bool on) override;
    void beep() override;

private:
    bool busy_ = false;
};

// A scripted stand-in for tests: records every box and answers from queues.
// With an empty queue a message box gets its default button and an
// input box is cancelled.
class ScriptedDialogs : public Dialogs {
public:
    struct Box {
        enum Kind { Message, Input, Password } kind;
        QString text; // the message, or the prompt of an input box
        QString title;
        Icon icon = Icon::None;
        Buttons buttons = Buttons::Ok;
        QString defaultText; // input boxes only
        QPointer<QWidget> owner; // the window it belongs to (boxOwner()), if any
    };

    std::vector<Box> boxes; // every box shown, in order
    std::vector<QString> progressLabels; // every progress window asked for
    int cancelProgressAt = -1; // the user cancels once this many steps are done
    int beeps = 0;
    bool busy = false; // the cursor's current state
    int busyChanges = 0; // how often it was switched on or off

    // Runs while a box is shown, before it is answered: what a real box's
    // event loop would let happen then (a poke arriving, a timer firing).
    std::function<void(const Box &)> whileOpen;

    void answer(Button b) { buttonAnswers_.push_back(b); }
    // Input and password boxes take their answers from one queue.
    void answerInput(const QString &text) { inputAnswers_.push_back({true, text}); }
    void cancelInput() { inputAnswers_.push_back({false, QString()}); }

    // The texts of the message boxes shown so far.
    std::vector<QString> messages() const;

    Button message(const QString &text, const QString &title, Icon icon, Buttons buttons) override;
    std::optional<QString> input(const QString &prompt, const QString &title, const QString &defaultText) override;
    std::optional<QString> password(const QString &prompt, const QString &title) override;
    void setBusy(bool on) override;
    void beep() override { ++beeps; }
    std::unique_ptr<Progress> progress(const QString &label, int steps) override;

private:
    std::optional<QString> answerBox(Box box);

    std::deque<Button> buttonAnswers_;
    struct InputAnswer {
        bool accepted;
        QString text;
    };
    std::deque<InputAnswer> inputAnswers_;
};

// The process-wide facade: the real one unless a test installed another.
Dialogs &dialogs();
// Installs `d` (not owned); nullptr goes back to the real one.
void setDialogs(Dialogs *d);

// Installs a ScriptedDialogs for the lifetime of a test.
class ScopedScriptedDialogs : public ScriptedDialogs {
public:
    ScopedScriptedDialogs() { setDialogs(this); }
    ~ScopedScriptedDialogs() override { setDialogs(nullptr); }
    ScopedScriptedDialogs(const ScopedScriptedDialogs &) = delete;
    ScopedScriptedDialogs &operator=(const ScopedScriptedDialogs &) = delete;
};

} // namespace platform
