#include "platform/dialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QMetaObject>
#include <QProgressDialog>
#include <QPushButton>

#include <algorithm>

namespace platform {

// The order carries meaning beyond the display: the first button is the usual default, and the
// last one is what closing the box means when the set has no Cancel.
std::vector<Button> buttonsOf(Buttons set)
{
    switch (set) {
    case Buttons::Ok: return {Button::Ok};
    case Buttons::OkCancel: return {Button::Ok, Button::Cancel};
    case Buttons::AbortRetryIgnore: return {Button::Abort, Button::Retry, Button::Ignore};
    case Buttons::YesNoCancel: return {Button::Yes, Button::No, Button::Cancel};
    case Buttons::YesNo:
    case Buttons::YesNoDefaultNo: return {Button::Yes, Button::No};
    case Buttons::RetryCancel: return {Button::Retry, Button::Cancel};
    }
    return {Button::Ok};
}

Button defaultButtonOf(Buttons set)
{
    return set == Buttons::YesNoDefaultNo ? Button::No : buttonsOf(set).front();
}

namespace {

QMessageBox::StandardButton standard(Button b)
{
    switch (b) {
    case Button::Ok: return QMessageBox::Ok;
    case Button::Cancel: return QMessageBox::Cancel;
    case Button::Abort: return QMessageBox::Abort;
    case Button::Retry: return QMessageBox::Retry;
    case Button::Ignore: return QMessageBox::Ignore;
    case Button::Yes: return QMessageBox::Yes;
    case Button::No: return QMessageBox::No;
    }
    return QMessageBox::Ok;
}

QMessageBox::Icon qtIcon(Icon i)
{
    switch (i) {
    case Icon::None: return QMessageBox::NoIcon;
    case Icon::Information: return QMessageBox::Information;
    case Icon::Exclamation: return QMessageBox::Warning;
    case Icon::Question: return QMessageBox::Question;
    case Icon::Critical: return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

QtDialogs &realDialogs()
{
    static QtDialogs real;
    return real;
}

Dialogs *installed = nullptr;

QPointer<QWidget> g_owner;
QPointer<QWidget> g_fallbackOwner;

int g_openBoxes = 0;
std::vector<std::function<void()>> g_waiting;

// The list is swapped out before it runs, so a function that queues another one adds to a fresh
// list and does not disturb this loop; the new one waits for a later turn.
void runWaiting()
{
    if (g_openBoxes > 0)
        return; // another box opened meanwhile; its closing runs them
    std::vector<std::function<void()>> ready;
    ready.swap(g_waiting);
    for (auto &f : ready)
        f();
}

// Posted rather than called, since the caller may be the destructor of a box that is just closing.
// A surplus post does no harm: it finds the list empty. Without an application nothing is posted
// and the functions stay queued.
void postWaiting()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &runWaiting, Qt::QueuedConnection);
}

} // namespace

BoxOwner::BoxOwner(QWidget *window) : previous_(g_owner)
{
    g_owner = window;
}

BoxOwner::~BoxOwner()
{
    // Puts back what the constructor found, so nested scopes must end in the reverse order of
    // their start.
    g_owner = previous_;
}

QWidget *boxOwner()
{
    return g_owner;
}

void setFallbackBoxOwner(QWidget *window)
{
    g_fallbackOwner = window;
}

QWidget *boxParent()
{
    // A box over one of the program's modal dialogs (Open, Setup) is that
    // dialog's: the user works there, and it stays while the box is open.
    // Another box is no parent: it may be answered first.
    if (QWidget *modal = QApplication::activeModalWidget(); modal && !qobject_cast<QMessageBox *>(modal)
                                                            && !qobject_cast<QInputDialog *>(modal)
                                                            && !qobject_cast<QProgressDialog *>(modal))
        return modal;
    if (g_owner)
        return g_owner->window();
    if (QWidget *active = QApplication::activeWindow())
        return active;
    return g_fallbackOwner;
}

bool boxOpen()
{
    return g_openBoxes > 0;
}

// Even with no box open, the function does not run inside this call, so the caller can finish its
// own work first.
void whenNoBoxOpen(std::function<void()> f)
{
    g_waiting.push_back(std::move(f));
    if (g_openBoxes == 0)
        postWaiting();
}

OpenBox::OpenBox()
{
    ++g_openBoxes;
}

OpenBox::~OpenBox()
{
    // Boxes nest: with two open, closing one takes the count from 2 to 1 and posts nothing;
    // closing the other reaches 0 and does.
    if (--g_openBoxes == 0 && !g_waiting.empty())
        postWaiting();
}

Button QtDialogs::message(const QString &text, const QString &title, Icon icon, Buttons buttons)
{
    const std::vector<Button> set = buttonsOf(buttons);
    QMessageBox box(qtIcon(icon), title.isEmpty() ? kProgramTitle : title, text, QMessageBox::NoButton, boxParent());
    for (Button b : set)
        box.addButton(standard(b));
    box.setDefaultButton(standard(defaultButtonOf(buttons)));
    // Closing the box with Escape or the title bar picks Cancel (or the only
    // button), as the classic boxes do.
    const bool hasCancel = std::find(set.begin(), set.end(), Button::Cancel) != set.end();
    // OkCancel gives Cancel, YesNo gives No, AbortRetryIgnore gives Ignore, and Ok alone gives Ok.
    box.setEscapeButton(box.button(standard(hasCancel ? Button::Cancel : set.back())));
    const OpenBox open;
    box.exec();
    const QAbstractButton *clicked = box.clickedButton();
    // Translates the clicked Qt button back to ours; if none was clicked, the answer is the same
    // as for Escape.
    for (Button b : set)
        if (clicked && clicked == box.button(standard(b)))
            return b;
    return hasCancel ? Button::Cancel : set.back();
}

std::optional<QString> QtDialogs::input(const QString &prompt, const QString &title, const QString &defaultText)
{
    bool ok = false;
    const OpenBox open;
    const QString text = QInputDialog::getText(boxParent(), title.isEmpty() ? kProgramTitle : title, prompt,
                                               QLineEdit::Normal, defaultText, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

std::optional<QString> QtDialogs::password(const QString &prompt, const QString &title)
{
    // The busy cursor of the load that asks would hide the text cursor.
    const bool wasBusy = busy_;
    setBusy(false);
    bool ok = false;
    QString text;
    {
        const OpenBox open;
        text = QInputDialog::getText(boxParent(), title.isEmpty() ? kProgramTitle : title, prompt, QLineEdit::Password,
                                     QString(), &ok);
    }
    // Restores the state found at the start. If the cursor was not busy, neither this call nor the
    // one before the box changes anything.
    setBusy(wasBusy);
    if (!ok)
        return std::nullopt;
    return text;
}

// Qt keeps override cursors on a stack. Returning early on an unchanged state means at most one is
// pushed here, so a single restore takes it away.
void QtDialogs::setBusy(bool on)
{
    if (on == busy_)
        return;
    busy_ = on;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void QtDialogs::beep()
{
    QApplication::beep();
}

namespace {

class ProgressWindow : public Progress {
public:
    // At least one step, because a range from 0 to 0 makes Qt show a busy indicator instead of a
    // bar.
    ProgressWindow(const QString &label, int steps)
        : dialog_(label, QStringLiteral("Cancel"), 0, std::max(1, steps), boxParent())
    {
        dialog_.setWindowTitle(kProgramTitle);
        // Nothing else may change under the work while the window lets events run.
        dialog_.setWindowModality(Qt::ApplicationModal);
        dialog_.setMinimumDuration(500);
        dialog_.setAutoClose(false);
        dialog_.setAutoReset(false);
        dialog_.setValue(0);
    }
    bool advance(int done) override
    {
        // On a modal progress dialog, setValue also processes events, which is how a click on
        // Cancel gets noticed during the work. Counts out of range are pulled in: 12 of 10 shows
        // as 10.
        dialog_.setValue(std::clamp(done, 0, dialog_.maximum()));
        return !dialog_.wasCanceled();
    }

private:
    // The window lets events run: commands from the link wait until it closes.
    OpenBox open_;
    // Declared after open_ and therefore destroyed first: the window is gone before the box count
    // drops.
    QProgressDialog dialog_;
};

class ScriptedProgress : public Progress {
public:
    explicit ScriptedProgress(int cancelAt) : cancelAt_(cancelAt) {}
    // With cancelAt_ at 3, a report of 2 goes on and a report of 3 cancels; a negative value never
    // cancels.
    bool advance(int done) override { return cancelAt_ < 0 || done < cancelAt_; }

private:
    int cancelAt_;
};

} // namespace

std::unique_ptr<Progress> Dialogs::progress(const QString &label, int steps)
{
    return std::make_unique<ProgressWindow>(label, steps);
}

std::optional<QString> Dialogs::password(const QString &, const QString &)
{
    return std::nullopt;
}

std::unique_ptr<Progress> ScriptedDialogs::progress(const QString &label, int)
{
    progressLabels.push_back(label);
    return std::make_unique<ScriptedProgress>(cancelProgressAt);
}

std::vector<QString> ScriptedDialogs::messages() const
{
    std::vector<QString> out;
    for (const Box &b : boxes)
        if (b.kind == Box::Message)
            out.push_back(b.text);
    return out;
}

Button ScriptedDialogs::message(const QString &text, const QString &title, Icon icon, Buttons buttons)
{
    boxes.push_back({Box::Message, text, title, icon, buttons, QString(), boxOwner()});
    if (whileOpen) {
        const OpenBox open;
        const Box shown = boxes.back(); // the hook may show further boxes
        whileOpen(shown);
    }
    // The queue is read only after the hook has run, so the hook can still add an answer. A box
    // that the hook itself shows takes its answer first.
    if (buttonAnswers_.empty())
        return defaultButtonOf(buttons);
    const Button b = buttonAnswers_.front();
    buttonAnswers_.pop_front();
    return b;
}

std::optional<QString> ScriptedDialogs::input(const QString &prompt, const QString &title, const QString &defaultText)
{
    return answerBox({Box::Input, prompt, title, Icon::None, Buttons::OkCancel, defaultText, boxOwner()});
}

std::optional<QString> ScriptedDialogs::password(const QString &prompt, const QString &title)
{
    return answerBox({Box::Password, prompt, title, Icon::None, Buttons::OkCancel, QString(), boxOwner()});
}

// Serves input and password boxes alike. A queued cancel is used up like an answer, whereas an
// empty queue cancels without using anything.
std::optional<QString> ScriptedDialogs::answerBox(Box box)
{
    boxes.push_back(std::move(box));
    if (whileOpen) {
        const OpenBox open;
        const Box shown = boxes.back(); // the hook may show further boxes
        whileOpen(shown);
    }
    if (inputAnswers_.empty())
        return std::nullopt;
    const InputAnswer a = inputAnswers_.front();
    inputAnswers_.pop_front();
    if (!a.accepted)
        return std::nullopt;
    return a.text;
}

void ScriptedDialogs::setBusy(bool on)
{
    // Counts changes, not calls: on, on, off adds 2.
    if (on != busy)
        ++busyChanges;
    busy = on;
}

// The choice is made at each call, so a facade installed later serves the next call, while a
// reference kept from before still leads to the old one.
Dialogs &dialogs()
{
    return installed ? *installed : realDialogs();
}

void setDialogs(Dialogs *d)
{
    installed = d;
}

} // namespace platform
