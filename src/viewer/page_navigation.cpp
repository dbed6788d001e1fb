#include "viewer/page_navigation.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QPointer>
#include <QRegularExpression>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "platform/dialogs.h"
#include "platform/steps.h"
#include "shell/app_state.h"
#include "shell/numbers.h"
#include "viewer/image_window.h"
#include "viewer/image_windows.h"
#include "viewer/imaging_control.h"
#include "viewer/unsaved_paint.h"
#include "viewer/view_settings.h"

namespace viewer {

using platform::tryStep;
using shell::appState;

namespace {

// Loads entry `index` of the query image list; a failed load leaves the
// view empty.
void loadQueryEntry(ImagingControl *v, int index)
{
    const std::vector<QString> &list = shell::queryState().QueryImageList;
    const QString file = index >= 0 && index < int(list.size()) ? list[index] : QString();
    if (!tryStep([&] { v->setImageFile(file); }))
        tryStep([&] { v->setImageFile(QString()); });
}

// Whether `page` may be shown in place of the page shown: only a real change
// of page (a rotated page also comes back from its file) leaves paint behind.
bool mayShow(ImageWindow *w, int page)
{
    ImagingControl *v = w->view();
    const bool leaves = shell::queryBrowsing() || !shell::trimBlanks(w->OriginMemo()).isEmpty()
                        || (page != v->CurrentPage() && page >= 0 && page < v->PageCount());
    return !leaves || mayLeavePage(w);
}

QString pagesText(int n)
{
    return n == 1 ? QStringLiteral("1 page") : QStringLiteral("%1 pages").arg(n);
}

// Asks for the last page of the file, however many it has now.
constexpr int kLastPage = std::numeric_limits<int>::max();

// What a changed file left to tell, until the finishing steps of its
// command show the page and caption it is about.
struct Untold {
    QPointer<ImageWindow> window;
    QString text;
};
Untold g_untold;

void tellUntold(ImageWindow *w)
{
    if (g_untold.text.isEmpty() || g_untold.window != w)
        return;
    const QString text = std::exchange(g_untold.text, QString());
    g_untold.window = nullptr;
    const platform::BoxOwner owner(w);
    platform::dialogs().message(text, platform::kProgramTitle, platform::Icon::Exclamation, platform::Buttons::Ok);
}

} // namespace

FileCheck followChangedFile(ImageWindow *w, int page)
{
    ImagingControl *v = w->view();
    // Query browsing reads each entry from its file anew.
    if (shell::queryBrowsing() || !v->fileChanged())
        return FileCheck::Unchanged;
    if (!mayLeavePage(w))
        return FileCheck::Stay;
    g_untold = {};
    // A rotated page's memo points into the file as it was.
    w->setOriginMemo(QString());
    const QString file = v->ImageFile();
    const int pagesBefore = v->PageCount();
    QString problem;
    try {
        v->reopenFile(page);
        // A step past either end of the old file just lands on the nearest page.
        if (page >= 0 && page < pagesBefore && v->CurrentPage() != page)
            problem = QStringLiteral("%1 has changed since it was opened: it now has %2, so page %3 cannot be shown.")
                          .arg(file, pagesText(v->PageCount()))
                          .arg(page + 1);
    } catch (const std::exception &e) {
        problem = QStringLiteral("%1 has changed since it was opened and cannot be shown again.\n%2")
                      .arg(file, QString::fromUtf8(e.what()));
    }
    RefreshPageStatus(w);
    // The page status follows the file; a caption without one gets one only
    // when it is the file's own path (a title Save As set names another file).
    static const QRegularExpression status(QStringLiteral(" Page \\d+ of \\d+$"));
    QString title = w->caption();
    if (title.contains(status) || title == file) {
        title.remove(status);
        w->setCaption(title + shell::captionSuffix());
    }
    if (!problem.isEmpty())
        g_untold = Untold{w, problem};
    return FileCheck::Reopened;
}

namespace {

bool step(ImageWindow *w, int direction)
{
    if (!w)
        return false;
    ImagingControl *v = w->view();
    auto &s = appState();
    if (const FileCheck check = followChangedFile(w, v->CurrentPage() + direction); check != FileCheck::Unchanged)
        return check == FileCheck::Reopened;
    if (!mayShow(w, v->CurrentPage() + direction))
        return false;
    if (s.query.QueryBrowsing) {
        int index = s.query.QueryImageIndex + direction;
        // Past either end the end entry loads again, with a beep.
        if (index < 0) {
            index = 0;
            platform::dialogs().beep();
        } else if (index > s.query.QueryImageLast) {
            index = s.query.QueryImageLast;
            platform::dialogs().beep();
        }
        s.query.QueryImageIndex = std::int16_t(index);
        loadQueryEntry(v, index);
        return true;
    }
    const int before = v->CurrentPage();
    RestoreOriginMemo(w);
    // The control refuses a page past either end; the page stays.
    tryStep([&] { v->setCurrentPage(v->CurrentPage() + direction); });
    return v->CurrentPage() != before;
}

} // namespace

void finishPageCommand(ImageWindow *w)
{
    ImagingControl *v = w->view();
    RefreshPageStatus(w);
    ApplyViewSettings(v);
    ApplyUnsquash(v);
    v->Display();
    // The caption before pending events run: a box they bring (a damaged
    // page) shows over the page status of the page shown.
    RebuildPageCaption(w);
    QCoreApplication::processEvents();
    tellUntold(w);
}

bool StepPrevious(ImageWindow *w)
{
    return step(w, -1);
}
bool StepNext(ImageWindow *w)
{
    return step(w, +1);
}

void RestoreOriginMemo(ImageWindow *w)
{
    if (!w)
        return;
    const QString memo = shell::trimBlanks(w->OriginMemo());
    if (memo.isEmpty())
        return;
    const qsizetype at = memo.lastIndexOf(QLatin1String("page"));
    const QString file = at < 0 ? memo : memo.left(at);
    const QString page = at < 0 ? QString() : memo.mid(at + 4);
    // Once the unchanged page is back the memo has served: a second step goes
    // on from where the first one went, not again from the memo's page.
    w->setOriginMemo(QString());
    ImagingControl *v = w->view();
    tryStep([&] { v->setImageFile(file); });
    tryStep([&] { v->setCurrentPage(shell::wholeNumber(page)); });
}

void RebuildPageCaption(ImageWindow *w)
{
    if (!w)
        return;
    const QString caption = w->caption();
    // Only a page status " Page n of m" at the end is replaced: a "Page" in
    // the path itself (/scans/My Pages/a.tif, a caption set by Save As)
    // must never cut the path.
    static const QRegularExpression status(QStringLiteral(" Page \\d+ of \\d+$"));
    const QRegularExpressionMatch m = status.match(caption);
    if (!m.hasMatch())
        return;
    w->setCaption(caption.left(m.capturedStart()) + shell::captionSuffix());
}

void pageCommand(ImageWindow *w, PageCommandKind kind)
{
    if (!w)
        return;
    ImagingControl *v = w->view();
    int page = v->CurrentPage();
    switch (kind) {
    case PageCommandKind::First: page = 0; break;
    case PageCommandKind::Last: page = v->PageCount() - 1; break;
    case PageCommandKind::Next: page = v->CurrentPage() + 1; break;
    case PageCommandKind::Previous: page = v->CurrentPage() - 1; break;
    }
    if (const FileCheck check = followChangedFile(w, kind == PageCommandKind::Last ? kLastPage : page);
        check != FileCheck::Unchanged) {
        if (check == FileCheck::Reopened)
            finishPageCommand(w);
        return;
    }
    if (!mayShow(w, page))
        return;
    tryStep([&] { v->setCurrentPage(page); });
    finishPageCommand(w);
}

void selectPage(ImageWindow *w)
{
    if (!w)
        return;
    ImagingControl *v = w->view();
    // The list and the question count the pages the file has now.
    if (const FileCheck check = followChangedFile(w, v->CurrentPage()); check != FileCheck::Unchanged) {
        if (check == FileCheck::Stay)
            return;
        finishPageCommand(w);
        if (v->PageCount() == 0)
            return;
    }
    const int n = v->PageCount();
    if (n > 24) {
        const platform::BoxOwner owner(w);
        const std::optional<QString> answer = platform::dialogs().input(
            QStringLiteral("Enter page number 1 to ") + shell::decimalWithBlank(n), platform::kProgramTitle, QString());
        bool ok = false;
        const double number = answer ? shell::trimBlanks(*answer).toDouble(&ok) : 0.0;
        if (ok && std::isfinite(number) && mayShow(w, shell::roundToInt16(number - 1)))
            tryStep([&] { v->setCurrentPage(shell::roundToInt16(number - 1)); });
        finishPageCommand(w);
        return;
    }
    QListWidget *list = w->pageList();
    list->clear();
    list->addItem(QStringLiteral("(none)"));
    for (int i = 1; i <= n; ++i)
        list->addItem(QStringLiteral("Page ") + QString::number(i));
    list->show();
    list->raise();
}

void turnToPage(ImageWindow *w, int page)
{
    if (!w || page == w->view()->CurrentPage())
        return;
    if (const FileCheck check = followChangedFile(w, page); check != FileCheck::Unchanged) {
        if (check == FileCheck::Reopened)
            finishPageCommand(w);
        return;
    }
    if (!mayShow(w, page))
        return;
    tryStep([&] { w->view()->setCurrentPage(page); });
    finishPageCommand(w);
}

void pagelistClicked(ImageWindow *w, int k)
{
    if (!w)
        return;
    if (const FileCheck check = k > 0 ? followChangedFile(w, k - 1) : FileCheck::Unchanged;
        check != FileCheck::Unchanged) {
        if (check == FileCheck::Reopened)
            finishPageCommand(w);
    } else if (k > 0 && mayShow(w, k - 1)) {
        ImagingControl *v = w->view();
        tryStep([&] { v->setCurrentPage(k - 1); });
        // Corrected as the other page commands do: a fax page chosen from the
        // list must not show squashed when Next Page shows it upright.
        finishPageCommand(w);
    }
    w->pageList()->hide();
}

void setQueryBrowsingCaption(ImageWindow *w)
{
    if (!w)
        return;
    const shell::QueryState &query = shell::queryState();
    w->setCaption(w->view()->ImageFile() + QStringLiteral("   (") + QString::number(query.QueryImageIndex + 1)
                  + QStringLiteral(" of ") + QString::number(query.QueryImageLast + 1) + QStringLiteral(")"));
}

void pageButton(ImageWindow *w, PageCommandKind kind)
{
    if (!w)
        return;
    ImagingControl *v = w->view();
    auto &s = appState();
    switch (kind) {
    case PageCommandKind::Previous: StepPrevious(w); break;
    case PageCommandKind::Next: StepNext(w); break;
    case PageCommandKind::First:
    case PageCommandKind::Last:
        if (const FileCheck check = followChangedFile(w, kind == PageCommandKind::First ? 0 : kLastPage);
            check != FileCheck::Unchanged) {
            if (check == FileCheck::Stay)
                return;
            break;
        }
        if (!mayShow(w, kind == PageCommandKind::First ? 0 : v->PageCount() - 1))
            return;
        if (s.query.QueryBrowsing) {
            s.query.QueryImageIndex = kind == PageCommandKind::First ? 0 : s.query.QueryImageLast;
            loadQueryEntry(v, s.query.QueryImageIndex);
        } else {
            RestoreOriginMemo(w);
            const int page = kind == PageCommandKind::First ? 0 : v->PageCount() - 1;
            tryStep([&] { v->setCurrentPage(page); });
        }
        break;
    }
    finishPageButton(w);
}

void finishPageButton(ImageWindow *w)
{
    ImagingControl *v = w->view();
    RefreshPageStatus(w);
    ApplyViewSettings(v);
    v->Display();
    ApplyUnsquash(v, false);
    // The caption first, as in finishPageCommand.
    if (shell::queryBrowsing())
        setQueryBrowsingCaption(w);
    else
        RebuildPageCaption(w);
    QCoreApplication::processEvents();
    tellUntold(w);
}

} // namespace viewer
