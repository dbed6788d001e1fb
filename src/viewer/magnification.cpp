#include "viewer/magnification.h"

#include <QAction>
#include <cmath>
#include <optional>

#include "platform/dialogs.h"
#include "platform/steps.h"
#include "shell/app_state.h"
#include "shell/numbers.h"
#include "viewer/frm_image.h"
#include "viewer/imaging_control.h"
#include "viewer/view_settings.h"

using platform::tryStep;
using shell::appState;

namespace {

std::function<void()> g_cancelAnnotation;

constexpr int kMagEntries = 10;

QAction *magEntry(frmImage *w, int i) { return w->magnificationEntries().value(i); }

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

} // namespace

void SetFitCancelAnnotationHook(std::function<void()> hook) { g_cancelAnnotation = std::move(hook); }

void ChooseMagnification(frmImage *w, int i)
{
    if (!w)
        return;
    auto &s = appState();
    for (int k = 0; k < kMagEntries; ++k)
        setChecked(magEntry(w, k), k == i);
    setChecked(w->command(ImageCommand::Customize), false);
    setChecked(w->command(ImageCommand::Fit), false);
    ImagingControl *v = w->ImageMan1;
    s.FitOption = 0;
    tryStep([&] { v->setFitMode(0); });
    // The value the entry shows: the list may have been read again (the
    // Setup dialog does) since this window built its entries.
    if (QAction *entry = magEntry(w, i))
        s.Magnification = shell::roundToInt16(shell::leadingNumber(entry->text()));
    ApplyViewSettings(v);
    ApplyUnsquash(v);
    v->Display();
}

void Customize(frmImage *w)
{
    if (!w)
        return;
    auto &s = appState();
    ImagingControl *v = w->ImageMan1;
    const QString current = shell::decimal(double(v->Zoom()) / double(s.ZoomFactor));
    const std::optional<double> answer = numericAnswer(
        platform::dialogs().input(QStringLiteral("Enter magnification."), QStringLiteral("Customize"), current));
    // A zoom the view cannot show changes nothing either: it would only be
    // stored as the magnification of every later file and written to the
    // settings on exit. Nor does an answer below a half: stored whole it
    // would be 0, the "not set" value, and the zoom steps could not leave it.
    if (!answer || !(double(s.ZoomFactor) * *answer > 0) || double(s.ZoomFactor) * *answer > ImagingControl::kMaxZoom
        || shell::roundToInt16(*answer) < 1)
        return;
    s.FitOption = 0;
    setChecked(w->command(ImageCommand::Fit), false);
    setChecked(w->command(ImageCommand::Customize), true);
    tryStep([&] { v->setFitMode(0); });
    // The fraction is kept for the view; only the stored setting is whole.
    tryStep([&] { v->setZoom(double(s.ZoomFactor) * *answer); });
    tryStep([&] { v->setScaleMethod(s.ScaleMethod); });
    s.Magnification = shell::roundToInt16(*answer);
    ApplyUnsquash(v);
    v->Display();
}

void FitInWindow(frmImage *w)
{
    if (!w)
        return;
    for (int k = 0; k < kMagEntries; ++k)
        setChecked(magEntry(w, k), false);
    setChecked(w->command(ImageCommand::Customize), false);
    setChecked(w->command(ImageCommand::Fit), true);
    appState().FitOption = 1;
    if (g_cancelAnnotation)
        tryStep([] { g_cancelAnnotation(); });
    tryStep([&] { w->ImageMan1->setFitMode(1); });
    w->ImageMan1->Display();
}

void StretchToWindow(frmImage *w)
{
    if (!w)
        return;
    tryStep([&] { w->ImageMan1->setFitMode(2); });
    w->ImageMan1->Display();
}

void ToggleZoomMenu(frmImage *w)
{
    if (!w)
        return;
    auto &s = appState();
    ImagingControl *v = w->ImageMan1;
    QAction *entry = w->command(ImageCommand::Zoom);
    if (w->isMagnifierVisible() || v->RubberBand()) {
        s.MouseTool.clear();
        v->setRubberBand(false);
        v->setSelectMode(0);
        w->hideMagnifier();
        setChecked(entry, false);
        return;
    }
    s.MouseTool = QStringLiteral("zoom");
    v->setRubberBand(true);
    v->setSelectMode(2);
    setChecked(entry, true);
}

void DitherBlackWhite(frmImage *w)
{
    if (!w)
        return;
    const auto &s = appState();
    ImagingControl *v = w->ImageMan1;
    tryStep([&] { v->ReduceColors(true, false, 2); });
    tryStep([&] { v->setZoom(double(float(s.Magnification) * s.ZoomFactor)); });
    ApplyUnsquash(v);
    v->Display();
}

void ChooseUnsquash()
{
    auto &s = appState();
    const std::optional<QString> answer = platform::dialogs().input(
        QStringLiteral("Enter Unsquash Code 0 or 1"), QStringLiteral("Unsquash Method"),
        shell::decimal(s.UnsquashSetting));
    // Cancel and an empty answer both turn the correction on.
    s.UnsquashSetting = answer ? shell::wholeNumber(*answer) : 0;
}

void RefreshView(frmImage *w)
{
    if (!w)
        return;
    ImagingControl *v = w->ImageMan1;
    // The zoom step out does nothing without a file; zooming back in then
    // would make every Refresh of a pasted picture 25 % larger.
    const bool stepped = !v->ImageFile().isEmpty();
    ViewMouseEvent(w, 0, shiftstate::Shift, 0, 0);
    ViewClicked(w);
    if (stepped) {
        const int z = v->Zoom();
        tryStep([&] { v->setZoom(double(z) * 1.25); });
        // The zoom back returned the aspect to neutral; a fax page keeps its
        // correction through a refresh.
        ApplyUnsquash(v);
    }
    v->Display();
}

void ViewClicked(frmImage *w)
{
    if (w)
        w->hideMagnifier();
}

void ViewDoubleClicked(frmImage *w)
{
    if (w)
        ZoomStep(w->ImageMan1, 1.25);
}

void ViewMouseEvent(frmImage *w, int button, int shift, float, float)
{
    if (!w)
        return;
    if (button == mousebutton::Right)
        FitInWindow(w);
    else if (shift != 0)
        ZoomStep(w->ImageMan1, 0.8);
}

void MagnifierMouseEvent(frmImage *w, int button, int shift, float, float)
{
    if (!w)
        return;
    ImagingControl *m = w->ImageMan2;
    const double factor = button != 0 || shift != 0 ? 0.8 : 1.25;
    const int z = m->Zoom();
    tryStep([&] { m->setZoom(double(z) * factor); });
    m->Display();
}

void ViewWheelZoom(frmImage *w, int notches, QPointF at)
{
    if (!w || notches == 0)
        return;
    ImagingControl *v = w->ImageMan1;
    const QPointF anchor = v->toImage(at);
    for (int i = 0; i < std::abs(notches); ++i)
        ZoomStep(v, notches > 0 ? 1.25 : 0.8);
    v->scrollImagePointTo(anchor, at);
}

void ZoomByFactor(frmImage *w, double factor)
{
    if (!w)
        return;
    ImagingControl *v = w->ImageMan1;
    if (w->isMagnifierVisible()) {
        ImagingControl *m = w->ImageMan2;
        const int z = m->Zoom();
        tryStep([&] { m->setZoom(double(z) * factor); });
        tryStep([&] { v->setScaleMethod(appState().ScaleMethod); });
        ApplyUnsquash(v);
        m->Display();
        return;
    }
    // The same as the view's own zoom step; nothing without a file.
    ZoomStep(v, factor);
}
