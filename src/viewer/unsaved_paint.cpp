#include "viewer/unsaved_paint.h"

#include <QDynamicPropertyChangeEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTransform>
#include <cmath>

#include "platform/dialogs.h"
#include "shell/app_state.h"
#include "shell/master_window.h"
#include "text/redaction.h"
#include "viewer/app_services.h"
#include "viewer/image_window.h"
#include "viewer/image_windows.h"
#include "viewer/imaging_control.h"
#include "viewer/page_texts.h"

namespace viewer {

namespace {

// On the view: the burnt areas and the page they belong to.
const char *const kBurnt = "lumenoBurntAreas";
const char *const kBurntOf = "lumenoBurntOf";
const char *const kBurntWatched = "lumenoBurntWatched";

void forgetBurntAreas(ImagingControl *v)
{
    v->setProperty(kBurnt, QVariant());
    v->setProperty(kBurntOf, QVariant());
}

// A new picture in the view drops the areas unless it is the same page
// still holding its paint (an undo sets its own areas right after).
void watchPictures(ImagingControl *v)
{
    if (v->property(kBurntWatched).toBool())
        return;
    v->setProperty(kBurntWatched, true);
    QObject::connect(v, &ImagingControl::pictureChanged, v, [v] {
        if (!v->UnsavedPaint() || v->property(kBurntOf).toString() != shownPageKey(v))
            forgetBurntAreas(v);
    });
}

// A window marked as closed counts as having no paint, so it raises no question.
bool holdsUnsavedPaint(const ImageWindow *w)
{
    return w && !w->property("lumenoClosed").toBool() && w->view()->UnsavedPaint();
}

} // namespace

QString unsavedPaintQuestion(const ImageWindow *w)
{
    const QString where = w->caption().trimmed();
    return QStringLiteral("The page shown%1 has paint that has not been saved.\nDo you want to save it?")
        .arg(where.isEmpty() ? QString() : QStringLiteral(" in ") + where);
}

bool mayLeavePage(ImageWindow *w, LeaveQuestion question, bool *discarded, bool *notSaved)
{
    // Cleared before the early returns, so the caller never reads a stale value when no question
    // is asked.
    if (discarded)
        *discarded = false;
    if (notSaved)
        *notSaved = false;
    if (!holdsUnsavedPaint(w) || !shell::appState().settings.AskToSavePaint)
        return true;
    const bool mayStay = question == LeaveQuestion::YesNoCancel;
    const platform::Button answer =
        platform::dialogs().message(unsavedPaintQuestion(w), platform::kProgramTitle, platform::Icon::Question,
                                    mayStay ? platform::Buttons::YesNoCancel : platform::Buttons::YesNo);
    switch (answer) {
    case platform::Button::Yes: {
        const bool saved = viewer::appServices().savePaint(w);
        if (saved)
            return true;
        // After a failed save, a question with Cancel keeps the page and its paint. Without Cancel
        // the page must go: notSaved is set and the paint is discarded below, so both flags end up
        // true.
        if (mayStay)
            return false;
        if (notSaved)
            *notSaved = true;
        break;
    }
    case platform::Button::No: break;
    // Cancel, or another answer than Yes and No, keeps the page if staying is possible and
    // otherwise counts as No.
    default:
        if (mayStay)
            return false;
        break;
    }
    // Discarded: the pixels go with the page, and a second command on the
    // way out does not ask again.
    w->view()->setUnsavedPaint(false);
    if (discarded)
        *discarded = true;
    return true;
}

bool mayLeaveAllPages(LeaveQuestion question)
{
    // Gathered before the first question, so activating windows below does not disturb the walk.
    std::vector<ImageWindow *> windows;
    if (MasterWindow *host = imageWindowHost())
        for (QMdiSubWindow *sub : host->mdiArea()->subWindowList())
            if (auto *w = qobject_cast<ImageWindow *>(sub->widget()))
                windows.push_back(w);
    for (ImageWindow *w : windows) {
        if (!holdsUnsavedPaint(w))
            continue;
        // The window in question is shown, so the user sees what is meant.
        if (QMdiSubWindow *sub = w->subWindow())
            imageWindowHost()->mdiArea()->setActiveSubWindow(sub);
        shell::appState().windows.ActiveImageWindow = w;
        // Paint already saved or discarded in earlier windows stays so after a refusal. With the
        // Yes/No question there is no refusal, and the result is true.
        if (!mayLeavePage(w, question))
            return false;
    }
    return true;
}

QString shownPageKey(const ImagingControl *v)
{
    return v->ImageFile() + QLatin1String("page") + QString::number(v->CurrentPage());
}

void noteBurntArea(ImageWindow *w, const QRect &area)
{
    if (!w || area.isEmpty())
        return;
    ImagingControl *v = w->view();
    QList<QRect> areas = burntAreas(w, v->CurrentPage());
    // Paint outside the page burns nothing there.
    const imaging::Image *image = v->ImageHandle();
    const QRect onPage = image ? area.intersected(QRect(0, 0, image->width(), image->height())) : area;
    if (onPage.isEmpty())
        return;
    areas.append(onPage);
    setBurntAreas(w, areas);
}

QList<QRect> burntAreas(const ImageWindow *w, int page)
{
    if (!w)
        return {};
    const ImagingControl *v = w->view();
    if (page != v->CurrentPage() || v->property(kBurntOf).toString() != shownPageKey(v))
        return {};
    return v->property(kBurnt).value<QList<QRect>>();
}

void setBurntAreas(ImageWindow *w, const QList<QRect> &areas)
{
    if (!w)
        return;
    ImagingControl *v = w->view();
    watchPictures(v);
    if (areas.isEmpty()) {
        forgetBurntAreas(v);
        return;
    }
    // The areas last: their change tells the view's watchers, who read
    // them with the page they belong to.
    v->setProperty(kBurntOf, shownPageKey(v));
    v->setProperty(kBurnt, QVariant::fromValue(areas));
}

bool burntAreasChanged(const QEvent *event)
{
    return event->type() == QEvent::DynamicPropertyChange
           && static_cast<const QDynamicPropertyChangeEvent *>(event)->propertyName() == kBurnt;
}

text::PageText pageTextAsShown(const ImageWindow *w, int page, const text::PageText &pageText)
{
    const QList<QRect> areas = burntAreas(w, page);
    if (areas.isEmpty())
        return pageText;
    // The areas are in pixels of the image shown, which may be turned or
    // flipped since the page was read, and of another scale than the text.
    QTransform toText;
    if (QTransform toImage; textToImage(*w->view(), pageText, &toImage))
        toText = toImage.inverted();
    else if (const imaging::Image *image = w->view()->ImageHandle(); image && image->width() > 0 && image->height() > 0)
        toText = QTransform::fromScale(pageText.width > 0 ? double(pageText.width) / image->width() : 1,
                                       pageText.height > 0 ? double(pageText.height) / image->height() : 1);
    std::vector<text::Box> burnt;
    burnt.reserve(std::size_t(areas.size()));
    for (const QRect &r : areas) {
        // Outward, so that a mapped area still covers every word it did.
        const QRectF a = toText.mapRect(QRectF(r));
        const int x0 = int(std::floor(a.left())), y0 = int(std::floor(a.top()));
        const int x1 = int(std::ceil(a.right())), y1 = int(std::ceil(a.bottom()));
        burnt.push_back({x0, y0, x1 - x0, y1 - y0});
    }
    return text::redact(pageText, burnt);
}

} // namespace viewer
