/*
 * Moves pictures and recognised words between the clipboard and the page shown, and routes Undo to
 * either the annotation box or the page snapshot. Both text functions look up the window's
 * PageTexts and use it only while its file is the one in the view. They differ on failure:
 * addSelectionText returns quietly, copyPageText throws with the reason.
 */
#include "markup/clipboard_undo.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTransform>

#include <cmath>

#include "imaging/error.h"

#include "markup/annotation.h"
#include "platform/steps.h"
#include "viewer/image_window.h"
#include "viewer/imaging_control.h"
#include "viewer/page_texts.h"
#include "viewer/unsaved_paint.h"
#include "viewer/view_settings.h"

namespace markup {

using platform::tryStep;

void pasteClipboardImage(ImageWindow *w)
{
    // The clipboard's picture takes the place of the page shown.
    if (!w || !viewer::mayLeavePage(w))
        return;
    ImagingControl *v = w->view();
    // The call stands left of && in the next two steps, so settings and redraw still run after a
    // failed paste; the caption changes only if all three succeed.
    bool ok = tryStep([&] { v->Paste(); });
    ok = tryStep([&] { viewer::ApplyViewSettings(v); }) && ok;
    ok = tryStep([&] { v->Display(); }) && ok;
    QCoreApplication::processEvents();
    if (ok)
        w->setCaption(QStringLiteral("Clipboard"));
}

void undoLastChange(ImageWindow *w)
{
    if (!w)
        return;
    // Visibility is tested as well as focus, so a hidden box does not take the undo meant for the
    // page.
    if (w->focusWidget() == w->annotationBox() && w->annotationBox()->isVisible()) {
        w->annotationBox()->undo();
        return;
    }
    RestoreUndoSnapshot(w);
}

} // namespace markup

namespace markup {

namespace {

const text::PageText *shownPageText(ImageWindow *w)
{
    const viewer::PageTexts *texts = viewer::PageTexts::of(w);
    if (!texts || texts->file() != w->view()->ImageFile())
        return nullptr;
    return texts->text(w->view()->CurrentPage());
}

} // namespace

void addSelectionText(ImageWindow *w, const QRect &imageRect)
{
    if (!w)
        return;
    const text::PageText *page = shownPageText(w);
    QTransform toImage;
    if (!page || !viewer::textToImage(*w->view(), *page, &toImage))
        return;
    // The selection is in image pixels but the words are in the text's own coordinates, hence the
    // inverse. The origin is then rounded down and the size up: left 10.6 and width 20.2 become 10
    // and 21.
    const QRectF area = toImage.inverted().mapRect(QRectF(imageRect));
    const text::Box box{int(std::floor(area.left())), int(std::floor(area.top())), int(std::ceil(area.width())),
                        int(std::ceil(area.height()))};
    const std::string words = page->textIn(box);
    QClipboard *cb = QGuiApplication::clipboard();
    if (words.empty() || !cb)
        return;
    // Setting new data replaces everything on the clipboard, so the picture is read back and
    // stored beside the words. The clipboard takes ownership of the object.
    auto *both = new QMimeData;
    both->setImageData(cb->image());
    both->setText(QString::fromStdString(words));
    cb->setMimeData(both);
}

void copyPageText(ImageWindow *w)
{
    if (!w)
        return;
    const viewer::PageTexts *texts = viewer::PageTexts::of(w);
    const ImagingControl *v = w->view();
    const QString why = "cannot copy the text of the page: ";
    if (!texts || v->ImageFile().isEmpty() || texts->file() != v->ImageFile())
        throw imaging::Error((why + "no file is shown").toStdString());
    const int page = v->CurrentPage();
    // Asked before the text is fetched, so that a page still in progress gets its own message
    // instead of the one from error(page).
    if (texts->pending(page))
        throw imaging::Error((why + "it is still being recognised").toStdString());
    const text::PageText *t = texts->text(page);
    if (!t)
        throw imaging::Error((why + texts->error(page)).toStdString());
    if (t->wordCount() == 0)
        throw imaging::Error((why + "no words were found on it").toStdString());
    QClipboard *cb = QGuiApplication::clipboard();
    if (!cb)
        throw imaging::Error((why + "the clipboard is not available").toStdString());
    // Replaces the whole clipboard, pictures included; the checks above throw first, leaving its
    // contents alone.
    cb->setText(QString::fromStdString(t->plainText()));
}

} // namespace markup
