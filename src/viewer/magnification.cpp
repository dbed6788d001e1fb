#include "viewer/magnification.h"

#include <QAction>
#include <cmath>
#include <optional>

#include "platform/dialogs.h"
#include "platform/steps.h"
#include "shell/app_state.h"
#include "shell/numbers.h"
#include "viewer/app_services.h"
#include "viewer/image_window.h"
#include "viewer/imaging_control.h"
#include "viewer/view_settings.h"

namespace viewer {

using platform::tryStep;
using shell::appState;

namespace {

constexpr int kMagEntries = 10;

QAction *magEntry(ImageWindow *w, int i)
{
    return w->magnificationEntries().value(i);
}

void setChecked(QAction *a, bool on)
{
    if (a)
        a->setChecked(on);
}

// A number as an input box answer may hold it: blanks around it are allowed,
// nothing else.
std::optional<double> numericAnswer(const std::optional<QString> &answer)
{
    if (!answer)
        return std::nullopt;
    bool ok = false;
    const double v = shell::trimBlanks(*answer).toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// The fit entries lose their marks: the page is shown at a magnification.
void uncheckFitEntries(ImageWindow *w)
{
    setChecked(w->command(ImageCommand::Fit), false);
    setChecked(w->command(ImageCommand::FitWidth), false);
}

// Magnification set, fitting off, the page shown at it.
void showAtMagnification(ImageWindow *w, std::int16_t magnification)
{
    auto &s = appState();
    setChecked(w->command(ImageCommand::Customize), false);
    uncheckFitEntries(w);
    ImagingControl *v = w->view();
    s.settings.FitOption = imaging::FitMode::Off;
    tryStep([&] { v->setFitMode(imaging::FitMode::Off); });
    s.view.Magnification = magnification;
    ApplyViewSettings(v);
    ApplyUnsquash(v);
    v->Display();
}

void fitTo(ImageWindow *w, imaging::FitMode mode)
{
    for (int k = 0; k < kMagEntries; ++k)
        setChecked(magEntry(w, k), false);
    setChecked(w->command(ImageCommand::Customize), false);
    setChecked(w->command(ImageCommand::Fit), mode == imaging::FitMode::Window);
    setChecked(w->command(ImageCommand::FitWidth), mode == imaging::FitMode::Width);
    appState().settings.FitOption = mode;
    // Fitting drops an annotation under way, whoever carries it out.
    tryStep([w] { viewer::appServices().cancelAnnotation(w); });
    tryStep([&] { w->view()->setFitMode(mode); });
    w->view()->Display();
}

// A fitted page would change its zoom unseen: it leaves fitting at the size
// it shows, so that a zoom step starts from what the user sees.
void leaveFittingAtShownSize(ImageWindow *w)
{
    ImagingControl *v = w->view();
    if (v->FitMode() == imaging::FitMode::Off || !v->hasPicture())
        return;
    const double shown = v->currentScale().sy * 100.0;
    appState().settings.FitOption = imaging::FitMode::Off;
    uncheckFitEntries(w);
    tryStep([&] { v->setFitMode(imaging::FitMode::Off); });
    tryStep([&] { v->setZoom(shown); });
}

} // namespace

void chooseMagnification(ImageWindow *w, int i)
{
    if (!w)
        return;
    for (int k = 0; k < kMagEntries; ++k)
        setChecked(magEntry(w, k), k == i);
    // The value the entry shows: the list may have been read again (the
    // Setup dialog does) since this window built its entries.
    std::int16_t magnification = shell::viewState().Magnification;
    if (QAction *entry = magEntry(w, i))
        magnification = shell::roundToInt16(shell::leadingNumber(entry->text()));
    showAtMagnification(w, magnification);
}

void actualSize(ImageWindow *w)
{
    if (!w)
        return;
    showAtMagnification(w, 100);
    w->updateViewMenu();
}

void customize(ImageWindow *w)
{
    if (!w)
        return;
    auto &s = appState();
    ImagingControl *v = w->view();
    const QString current = shell::decimal(double(v->Zoom()) / double(s.view.ZoomFactor));
    const std::optional<double> answer = numericAnswer(
        platform::dialogs().input(QStringLiteral("Enter magnification."), QStringLiteral("Customize"), current));
    // A zoom the view cannot show changes nothing either: it would only be
    // stored as the magnification of every later file and written to the
    // settings on exit. Nor does an answer below a half: stored whole it
    // would be 0, the "not set" value, and the zoom steps could not leave it.
    if (!answer || !(double(s.view.ZoomFactor) * *answer > 0)
        || double(s.view.ZoomFactor) * *answer > ImagingControl::kMaxZoom || shell::roundToInt16(*answer) < 1)
        return;
    s.settings.FitOption = imaging::FitMode::Off;
    uncheckFitEntries(w);
    setChecked(w->command(ImageCommand::Customize), true);
    tryStep([&] { v->setFitMode(imaging::FitMode::Off); });
    // The fraction is kept for the view; only the stored setting is whole.
    tryStep([&] { v->setZoom(double(s.view.ZoomFactor) * *answer); });
    tryStep([&] { v->setScaleMethod(s.settings.ScaleMethod); });
    s.view.Magnification = shell::roundToInt16(*answer);
    ApplyUnsquash(v);
    v->Display();
}

void fitInWindow(ImageWindow *w)
{
    if (w)
        fitTo(w, imaging::FitMode::Window);
}

void fitWidth(ImageWindow *w)
{
    if (w)
        fitTo(w, imaging::FitMode::Width);
}

void stretchToWindow(ImageWindow *w)
{
    if (!w)
        return;
    tryStep([&] { w->view()->setFitMode(imaging::FitMode::Stretch); });
    w->view()->Display();
}

void toggleZoomMenu(ImageWindow *w)
{
    if (!w)
        return;
    auto &s = appState();
    ImagingControl *v = w->view();
    QAction *entry = w->command(ImageCommand::Zoom);
    if (w->isMagnifierVisible() || v->RubberBand()) {
        s.view.MouseTool = shell::MouseTool::Off;
        v->setRubberBand(false);
        v->setSelectMode(viewer::SelectMode::Off);
        w->hideMagnifier();
        setChecked(entry, false);
        return;
    }
    s.view.MouseTool = shell::MouseTool::Zoom;
    v->setRubberBand(true);
    v->setSelectMode(viewer::SelectMode::Drag);
    setChecked(entry, true);
}

void ditherBlackWhite(ImageWindow *w)
{
    if (!w)
        return;
    ImagingControl *v = w->view();
    tryStep([&] { v->ReduceColors(true, false, 2); });
    tryStep([&] { v->setZoom(shell::sharedZoom()); });
    ApplyUnsquash(v);
    v->Display();
}

void chooseUnsquash()
{
    auto &s = appState();
    const std::optional<QString> answer =
        platform::dialogs().input(QStringLiteral("Enter Unsquash Code 0 or 1"), QStringLiteral("Unsquash Method"),
                                  shell::decimal(s.view.UnsquashSetting));
    // Cancel and an empty answer both turn the correction on.
    s.view.UnsquashSetting = answer ? shell::wholeNumber(*answer) : 0;
}

void refreshView(ImageWindow *w)
{
    if (!w)
        return;
    ImagingControl *v = w->view();
    // The zoom step out does nothing without a file; zooming back in then
    // would make every Refresh of a pasted picture 25 % larger.
    const bool stepped = !v->ImageFile().isEmpty();
    viewMouseEvent(w, 0, shiftstate::Shift, 0, 0);
    viewClicked(w);
    if (stepped) {
        const int z = v->Zoom();
        tryStep([&] { v->setZoom(double(z) * 1.25); });
        // The zoom back returned the aspect to neutral; a fax page keeps its
        // correction through a refresh.
        ApplyUnsquash(v);
    }
    v->Display();
}

void viewClicked(ImageWindow *w)
{
    if (w)
        w->hideMagnifier();
}

void viewDoubleClicked(ImageWindow *w)
{
    if (w)
        ZoomStep(w->view(), 1.25);
}

void viewMouseEvent(ImageWindow *w, int button, int shift, float, float)
{
    if (!w)
        return;
    if (button == mousebutton::Right)
        fitInWindow(w);
    else if (shift != 0)
        ZoomStep(w->view(), 0.8);
}

void magnifierMouseEvent(ImageWindow *w, int button, int shift, float, float)
{
    if (!w)
        return;
    ImagingControl *m = w->magnifier();
    const double factor = button != 0 || shift != 0 ? 0.8 : 1.25;
    const int z = m->Zoom();
    tryStep([&] { m->setZoom(double(z) * factor); });
    m->Display();
}

void viewWheelZoom(ImageWindow *w, int notches, QPointF at)
{
    if (!w || notches == 0)
        return;
    ImagingControl *v = w->view();
    if (v->ImageFile().isEmpty())
        return;
    const QPointF anchor = v->toImage(at);
    leaveFittingAtShownSize(w);
    for (int i = 0; i < std::abs(notches); ++i)
        ZoomStep(v, notches > 0 ? 1.25 : 0.8);
    v->scrollImagePointTo(anchor, at);
}

void zoomByFactor(ImageWindow *w, double factor)
{
    if (!w)
        return;
    ImagingControl *v = w->view();
    if (w->isMagnifierVisible()) {
        ImagingControl *m = w->magnifier();
        const int z = m->Zoom();
        tryStep([&] { m->setZoom(double(z) * factor); });
        tryStep([&] { v->setScaleMethod(shell::settings().ScaleMethod); });
        ApplyUnsquash(v);
        m->Display();
        return;
    }
    // The same as the view's own zoom step; nothing without a file.
    if (v->ImageFile().isEmpty())
        return;
    leaveFittingAtShownSize(w);
    ZoomStep(v, factor);
}

} // namespace viewer
