#pragma once
// Automatic page display: the pages of the active image window (or the
// entries of the query image list) turn by themselves every few seconds
// until the first or last is reached or the user pauses. The loop lets
// pending events run while it waits, so the program stays live and a new
// Forward or Backward, Pause or another interval take effect inside it.
#include <QDialog>
#include <QtGlobal>

class QComboBox;

namespace navigation {

enum AutoDirection : short { AutoBackward = 1, AutoForward = 2 };

// Time and event processing for the display's waits. The time is a
// monotonic count of milliseconds, unaffected by the time of day.
class AutoDisplayClock {
public:
    virtual ~AutoDisplayClock() = default;
    virtual qint64 nowMs() = 0;
    // Lets pending events run, waiting up to maxWaitMs for more. False when
    // the program is ending, which ends the display.
    virtual bool letEventsRun(int maxWaitMs) = 0;
};
// Installs a clock (not owned); nullptr goes back to the steady clock.
void setAutoDisplayClock(AutoDisplayClock *clock);

// Starts the display in a direction, or takes over one that runs or is
// paused; returns when this display ends or a newer one took over.
void RunAutoDisplay(short direction);
// The display stops stepping once the current wait is over.
void pauseAutoDisplay();

// The Automatic Page Viewer: a drop-down list of 0 to 15 seconds.
class AutoViewerDialog : public QDialog {
    Q_OBJECT
public:
    explicit AutoViewerDialog(QWidget *parent = nullptr);
    QComboBox *intervalCombo = nullptr;
    // The user chose entry i: it becomes the interval and the dialog hides.
    void choose(int i);
};

// The dialog, created hidden on first use (which selects 1 second).
AutoViewerDialog &autoViewerDialog();
// Shows it without blocking.
void showAutoViewer();

} // namespace navigation
