#include "navigation/auto_display.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "imaging/error.h"
#include "platform/form.h"
#include "platform/steps.h"
#include "shell/app_state.h"
#include "shell/master_window.h"
#include "viewer/image_window.h"
#include "viewer/image_windows.h"
#include "viewer/imaging_control.h"
#include "viewer/page_navigation.h"
#include "viewer/unsaved_paint.h"
#include "viewer/view_settings.h"

using shell::appState;

namespace navigation {

namespace {

// QElapsedTimer is monotonic. Each slice of waiting runs a local event
// loop, which sleeps until an event or the slice's end instead of spinning,
// and which refuses to run once the application has been told to quit.
class SteadyClock : public AutoDisplayClock {
public:
    SteadyClock() { timer_.start(); }
    qint64 nowMs() override { return timer_.elapsed(); }
    bool letEventsRun(int maxWaitMs) override
    {
        QEventLoop loop;
        QTimer::singleShot(std::max(0, maxWaitMs), &loop, &QEventLoop::quit);
        return loop.exec() != -1;
    }

private:
    QElapsedTimer timer_;
};

AutoDisplayClock *g_clock = nullptr;
quint64 g_display = 0; // the number of the newest display; older ones end

AutoDisplayClock &clock()
{
    if (g_clock)
        return *g_clock;
    static SteadyClock steady;
    return steady;
}

// Slices of a wait and of the paused state: short enough that a pause, a new
// interval or the end of the program is noticed at once.
constexpr int kWaitSliceMs = 50;
constexpr int kPausedSliceMs = 100;

// One step in `direction`; true when the end is reached, with nothing
// changed. Throws on a failure.
bool step(short direction)
{
    auto &s = appState();
    QPointer<ImageWindow> w = viewer::activeWindow();
    if (!w)
        throw imaging::Error("no image window is active");
    ImagingControl *v = w->view();
    const bool query = s.query.QueryBrowsing;
    // Staying with unsaved paint ends the display as its end would.
    if (!viewer::mayLeavePage(w))
        return true;
    if (query) {
        if (direction == AutoBackward) {
            if (s.query.QueryImageIndex == 0)
                return true;
            --s.query.QueryImageIndex;
        } else {
            if (s.query.QueryImageIndex == s.query.QueryImageLast)
                return true;
            ++s.query.QueryImageIndex;
        }
        const int i = s.query.QueryImageIndex;
        if (i < 0 || i >= int(s.query.QueryImageList.size()))
            throw imaging::Error("the query image list has no entry " + std::to_string(i + 1));
        v->setImageFile(s.query.QueryImageList[std::size_t(i)]);
    } else if (direction == AutoBackward) {
        if (v->CurrentPage() == 0)
            return true;
        v->setCurrentPage(v->CurrentPage() - 1);
    } else {
        if (v->PageCount() == v->CurrentPage() + 1)
            return true;
        v->setCurrentPage(v->CurrentPage() + 1);
    }
    viewer::RefreshPageStatus(w);
    viewer::ApplyViewSettings(v);
    v->Display();
    if (!clock().letEventsRun(0))
        throw imaging::Error("the program is ending");
    if (!w)
        throw imaging::Error("the image window has closed");
    if (query)
        w->setCaption(w->view()->ImageFile() + QStringLiteral("  (") + QString::number(s.query.QueryImageIndex + 1)
                      + QStringLiteral(" of ") + QString::number(s.query.QueryImageLast + 1) + QStringLiteral(")"));
    else
        viewer::RebuildPageCaption(w);
    return false;
}

} // namespace

void setAutoDisplayClock(AutoDisplayClock *c)
{
    g_clock = c;
}

void RunAutoDisplay(short direction)
{
    auto &s = appState();
    const quint64 me = ++g_display;
    const auto overtaken = [me] { return me != g_display; };
    s.scratch.AutoDisplayActive = true;
    platform::tryStep([&] { s.scratch.AutoDisplayInterval = short(autoViewerDialog().intervalCombo->currentIndex()); });
    for (;;) {
        // Paused: wait, live, without stepping.
        for (int slice = 0;; slice = kPausedSliceMs) {
            if (!clock().letEventsRun(slice) || overtaken())
                return;
            if (s.scratch.AutoDisplayActive)
                break;
        }
        bool end = false;
        const bool ok = platform::tryStep([&] { end = step(direction); });
        if (overtaken())
            return;
        if (!ok || end) {
            s.scratch.AutoDisplayActive = false;
            return;
        }
        // The interval is read on every slice, so a new choice shortens or
        // lengthens the wait under way.
        const qint64 from = clock().nowMs();
        for (;;) {
            const qint64 left =
                from + qint64(std::max<short>(0, s.scratch.AutoDisplayInterval)) * 1000 - clock().nowMs();
            if (left <= 0)
                break;
            if (!clock().letEventsRun(int(std::min<qint64>(left, kWaitSliceMs)))) {
                s.scratch.AutoDisplayActive = false;
                return;
            }
            if (overtaken())
                return;
        }
    }
}

void pauseAutoDisplay()
{
    appState().scratch.AutoDisplayActive = false;
}

// ------------------------------------------------------------ the dialog

AutoViewerDialog::AutoViewerDialog(QWidget *parent) : QDialog(parent, platform::kFixedDialogFlags)
{
    platform::setUpDialog(this, "Autoviewer", "Automatic Page Viewer");
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Interval Between Page Display (Seconds)"), this));
    intervalCombo = platform::named<QComboBox>(this, "Timelist");
    for (int i = 0; i <= 15; ++i)
        intervalCombo->addItem(QString::number(i));
    layout->addWidget(intervalCombo);
    intervalCombo->setCurrentIndex(1);
    appState().scratch.AutoDisplayInterval = 1;
    connect(intervalCombo, &QComboBox::activated, this, [this](int i) { choose(i); });
    setFixedSize(sizeHint());
}

void AutoViewerDialog::choose(int i)
{
    if (i < 0 || i >= intervalCombo->count())
        return;
    intervalCombo->setCurrentIndex(i);
    appState().scratch.AutoDisplayInterval = short(intervalCombo->itemText(i).toInt());
    hide();
}

namespace {
QPointer<AutoViewerDialog> g_viewer;
}

AutoViewerDialog &autoViewerDialog()
{
    if (!g_viewer) {
        MasterWindow *host = viewer::imageWindowHost();
        g_viewer = new AutoViewerDialog(host);
        if (!host && QCoreApplication::instance())
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, g_viewer.data(),
                             &QObject::deleteLater);
    }
    return *g_viewer;
}

void showAutoViewer()
{
    AutoViewerDialog &d = autoViewerDialog();
    d.show();
    d.raise();
    d.activateWindow();
}

} // namespace navigation
