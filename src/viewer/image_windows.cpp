#include "viewer/image_windows.h"

#include <QApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QStyle>

#include "platform/dialogs.h"
#include "platform/screen.h"
#include "platform/steps.h"
#include "shell/app_state.h"
#include "shell/master_window.h"
#include "shell/numbers.h"
#include "shell/settings.h"
#include "viewer/file_drops.h"
#include "viewer/frm_image.h"
#include "viewer/imaging_control.h"
#include "viewer/unsaved_paint.h"
#include "viewer/view_settings.h"

#include <optional>

using platform::tryStep;
using shell::appState;

namespace {

QPointer<MDIForm1> g_host;
QPointer<QObject> g_closeGuard;
QPointer<frmImage> g_primary;
QPointer<QMdiSubWindow> g_lastActivated;
std::function<void(frmImage *)> g_createdHook;
std::function<void()> g_endHook;
std::function<void(const QString &)> g_commandLineHandler;
QString g_commandLine;

bool isOpen(const QWidget *w)
{
    return w && !w->property("lumenoClosed").toBool();
}

// Window number from the tag text; 0 when it is not a number.
int windowNumber(const frmImage *w)
{
    bool ok = false;
    const int n = w->Tag().trimmed().toInt(&ok);
    return ok ? n : 0;
}

void onSubWindowActivated(QMdiSubWindow *sub)
{
    if (!g_host)
        return;
    if (!sub) {
        // Focus went to a dialog or another program; the active child stays
        // what it was. Only with no child left do the master's menus return.
        if (g_host->mdiArea()->subWindowList().isEmpty()) {
            g_lastActivated = nullptr;
            g_host->showOwnMenus();
        }
        return;
    }
    if (sub == g_lastActivated)
        return;
    g_lastActivated = sub;
    if (auto *w = qobject_cast<frmImage *>(sub->widget())) {
        g_host->showMenus(w->menus());
        w->activated();
    } else {
        g_host->showOwnMenus();
    }
}

// Puts a window into the master's area and shows it, placed and sized from
// the settings.
void openWindow(frmImage *w)
{
    auto &s = appState();
    AcceptFileDrops(w);
    if (!g_host) {
        w->show();
        return;
    }
    QMdiSubWindow *sub = g_host->mdiArea()->addSubWindow(w);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->move(0, 0);
    QCoreApplication::processEvents();
    if (s.ImageWindowWidth == 2 || s.ImageWindowHeight == 2) {
        sub->showMaximized();
    } else {
        sub->resize(std::max(100, platform::twipsToPixelsX(s.ImageWindowWidth)),
                    std::max(80, platform::twipsToPixelsY(s.ImageWindowHeight)));
        sub->showNormal();
    }
    if (g_createdHook)
        g_createdHook(w);
    g_host->mdiArea()->setActiveSubWindow(sub);
}

void bringToFront(frmImage *w)
{
    if (QMdiSubWindow *sub = w->subWindow()) {
        if (g_host)
            g_host->mdiArea()->setActiveSubWindow(sub);
        sub->raise();
    }
    w->raise();
}

// Closing the master window ends the program: a page with unsaved paint
// may keep it open.
class MasterCloseGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close && !MayLeaveAllPages()) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void SetImageWindowHost(MDIForm1 *master)
{
    if (g_host) {
        QObject::disconnect(g_host->mdiArea(), nullptr, nullptr, nullptr);
        delete g_closeGuard.data();
    }
    g_host = master;
    if (master) {
        g_closeGuard = new MasterCloseGuard(master);
        master->installEventFilter(g_closeGuard);
    }
    g_primary = nullptr;
    g_lastActivated = nullptr;
    if (master)
        AcceptFileDrops(master);
    if (master)
        QObject::connect(master->mdiArea(), &QMdiArea::subWindowActivated, master->mdiArea(), &onSubWindowActivated);
}

MDIForm1 *ImageWindowHost() { return g_host; }

void SetImageWindowCreatedHook(std::function<void(frmImage *)> hook) { g_createdHook = std::move(hook); }

frmImage *ActiveWindow()
{
    auto *w = qobject_cast<frmImage *>(appState().ActiveImageWindow.data());
    return isOpen(w) ? w : nullptr;
}

frmImage *PrimaryImageWindow() { return isOpen(g_primary) ? g_primary.data() : nullptr; }

short AllocateImageWindowSlot()
{
    auto &s = appState();
    const int n = int(s.ImageWindows.size()) - 1;
    for (int i = 1; i <= n; ++i) {
        if (s.ImageWindowSlotFree[i] != -1)
            continue;
        // A slot marked free while its window is still open (the primary
        // window shares number 1) is not handed out a second time.
        if (isOpen(s.ImageWindows[i])) {
            s.ImageWindowSlotFree[i] = 0;
            continue;
        }
        s.ImageWindowSlotFree[i] = 0;
        return short(i);
    }
    s.ImageWindows.emplace_back();
    s.ImageWindowSlotFree.push_back(0);
    return short(n + 1);
}

void CreateImageWindow()
{
    auto &s = appState();
    const short slot = AllocateImageWindowSlot();
    auto *w = qobject_cast<frmImage *>(s.ImageWindows[slot].data());
    if (!isOpen(w)) {
        w = new frmImage;
        s.ImageWindows[slot] = w;
        w->setTag(QString::number(slot));
        openWindow(w);
    }
    s.ActiveImageWindow = w;
    w->setTag(QString::number(slot));
    RefreshPageStatus();
}

void ImageWindowClosed(frmImage *w)
{
    if (!w || w->property("lumenoClosed").toBool())
        return;
    w->setProperty("lumenoClosed", true);
    auto &s = appState();
    const int n = windowNumber(w);
    if (n > 0 && n < int(s.ImageWindowSlotFree.size())) {
        // Free the slot unless another open window still holds it.
        QWidget *holder = s.ImageWindows[n];
        if (!isOpen(holder) || holder == w)
            s.ImageWindowSlotFree[n] = -1;
    }
    if (s.ActiveImageWindow == w)
        s.ActiveImageWindow = nullptr;
    if (g_lastActivated && g_lastActivated->widget() == w)
        g_lastActivated = nullptr;
}

void ShowPrimaryImageWindow()
{
    if (!isOpen(g_primary)) {
        g_primary = new frmImage;
        g_primary->setTag(QStringLiteral("1"));
        openWindow(g_primary);
    } else {
        if (QMdiSubWindow *sub = g_primary->subWindow())
            sub->show();
        bringToFront(g_primary);
    }
    appState().ActiveImageWindow = g_primary.data();
}

void RefreshPageStatus()
{
    auto &s = appState();
    s.CaptionSuffix.clear();
    frmImage *w = ActiveWindow();
    bool multi = false;
    if (w) {
        ImagingControl *v = w->ImageMan1;
        if (s.QueryBrowsing == 0) {
            QAction *paint = w->command(ImageCommand::PaintMenu);
            if (v->PageCount() < 2) {
                if (paint)
                    paint->setEnabled(true);
            } else {
                if (paint)
                    paint->setEnabled(false);
                s.CaptionSuffix = QString(" Page %1 of %2").arg(v->CurrentPage() + 1).arg(v->PageCount());
                multi = true;
            }
        }
    }
    if (s.QueryBrowsing == 1 && s.QueryImageLast > 0) {
        s.CaptionSuffix = QString(" Page %1 of %2").arg(s.QueryImageIndex + 1).arg(s.QueryImageLast + 1);
        multi = true;
    }
    if (g_host) {
        for (int i = 12; i <= 19; ++i)
            g_host->setButtonVisible(i, multi);
        if (QWidget *anchor = g_host->button(multi ? 19 : 11))
            g_host->helpbox()->move(anchor->x() + platform::twipsToPixelsX(460), g_host->helpbox()->y());
    }
    s.ZoomFactor = 1;
    if (w)
        w->ImageMan1->setFocus();
}

namespace {

bool sameFile(const QString &a, const QString &b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    const QString ca = QFileInfo(a).canonicalFilePath(), cb = QFileInfo(b).canonicalFilePath();
    return ca.isEmpty() || cb.isEmpty() ? a == b : ca == cb;
}

// Runs a load step; a failure leaves its description in `why`.
template <typename F> bool describedStep(QString &why, F &&step)
{
    try {
        step();
        return true;
    } catch (const std::exception &e) {
        why = QString::fromUtf8(e.what());
        return false;
    }
}

void reportLoadFailure(const QString &why)
{
    platform::dialogs().message(why, platform::kProgramTitle, platform::Icon::Exclamation, platform::Buttons::Ok);
}

std::vector<frmImage *> openImageWindows()
{
    std::vector<frmImage *> list;
    auto add = [&](QWidget *x) {
        auto *w = qobject_cast<frmImage *>(x);
        if (isOpen(w) && std::find(list.begin(), list.end(), w) == list.end())
            list.push_back(w);
    };
    for (QWidget *x : appState().ImageWindows)
        add(x);
    add(g_primary.data());
    if (g_host)
        for (QMdiSubWindow *sub : g_host->mdiArea()->subWindowList())
            add(sub->widget());
    return list;
}

} // namespace

void ReloadRewrittenFile(const QString &path)
{
    static const QRegularExpression status(QStringLiteral(" Page \\d+ of \\d+$"));
    frmImage *active = ActiveWindow();
    for (frmImage *w : openImageWindows()) {
        ImagingControl *v = w->ImageMan1;
        if (!sameFile(v->ImageFile(), path))
            continue;
        tryStep([&] { v->ReloadPageList(); });
        v->Display();
        if (w == active) {
            RefreshPageStatus();
            continue;
        }
        const QString caption = w->caption();
        const QRegularExpressionMatch m = status.match(caption);
        if (!m.hasMatch() && v->PageCount() < 2)
            continue;
        const QString title = m.hasMatch() ? caption.left(m.capturedStart()) : caption;
        w->setCaption(v->PageCount() < 2 ? title
                                         : title + QString(" Page %1 of %2").arg(v->CurrentPage() + 1).arg(v->PageCount()));
    }
}

namespace {

void openImageInWindowNow(const QString &file, const QString &title, short page);

struct QueuedOpen {
    QString file, title;
    short page;
};
bool g_opening = false;
std::optional<QueuedOpen> g_queuedOpen;

} // namespace

// A load lets window events run (the final paint, a renderer in a child
// process), and a link command among them would open its file in the middle
// of this one: the caption would get one file's title and the other's page
// status. Such a request waits until this one is done; of several, the newest
// wins, as the database asked for it last.
void OpenImageInWindow(const QString &file, const QString &title, short page)
{
    if (g_opening) {
        g_queuedOpen = QueuedOpen{file, title, page};
        return;
    }
    struct Opening {
        Opening() { g_opening = true; }
        ~Opening() { g_opening = false; }
    };
    {
        Opening guard;
        openImageInWindowNow(file, title, page);
    }
    while (g_queuedOpen) {
        const QueuedOpen next = *g_queuedOpen;
        g_queuedOpen.reset();
        Opening guard;
        openImageInWindowNow(next.file, next.title, next.page);
    }
}

namespace {

void openImageInWindowNow(const QString &file, const QString &title, short page)
{
    auto &s = appState();
    frmImage *w = nullptr;
    bool usable = false;
    if (g_host) {
        for (QMdiSubWindow *sub : g_host->mdiArea()->subWindowList()) {
            auto *c = qobject_cast<frmImage *>(sub->widget());
            if (isOpen(c) && windowNumber(c) != 0 && !c->isMinimizedWindow()) {
                usable = true;
                break;
            }
        }
    }
    if (usable)
        w = ActiveWindow();
    if (!w) {
        CreateImageWindow();
        w = ActiveWindow();
    }
    if (!w)
        return;
    ImagingControl *v = w->ImageMan1;
    if (!v->ImageFile().isEmpty() && v->ImageFile() == file && v->CurrentPage() == page) {
        bringToFront(w);
        return;
    }
    // The database has asked for this file already: a chance to save, no more.
    bool discarded = false;
    MayLeavePage(w, LeaveQuestion::YesNo, &discarded);
    // A file that does not come leaves the painted page on screen: it is
    // still unsaved, and leaving it later asks again.
    const auto keepPaint = [&] {
        if (discarded)
            v->setUnsavedPaint(true);
    };
    for (;;) {
        // An empty name cannot load however often it is retried: it fails
        // quietly, once.
        QString failure;
        const bool loaded = !shell::trimBlanks(file).isEmpty() && describedStep(failure, [&] { v->setImageFile(file); });
        if (loaded) {
            w->setOriginMemo(QString());
            s.PendingFile = file;
            tryStep([&] { v->setCurrentPage(page); });
            RefreshPageStatus();
            tryStep([&] { v->setZoom(double(float(s.Magnification) * s.ZoomFactor)); });
            tryStep([&] { v->setScaleMethod(s.ScaleMethod); });
            // Files from the database are corrected like any other load: a
            // fax page opened over the link must not show squashed.
            ApplyUnsquash(v);
            w->hideMagnifier();
            tryStep([&] { v->setFitMode(v->ImageKind() == 1 ? 1 : s.FitOption); });
            v->Display();
            QCoreApplication::processEvents();
            w->setCaption(title + s.CaptionSuffix);
            bringToFront(w);
            v->setFocus();
            return;
        }
        w->setOriginMemo(QString());
        if (shell::trimBlanks(file).toLower() == QLatin1String("linkform")) {
            s.PendingFile.clear();
            keepPaint();
            return;
        }
        if (shell::trimBlanks(file).isEmpty()) {
            keepPaint();
            return;
        }
        // Retry serves a disk or a share that is not there yet; a file that
        // is there but cannot be shown will not mend by waiting.
        if (QFileInfo::exists(file)) {
            reportLoadFailure(failure);
            keepPaint();
            return;
        }
        const platform::Button b = platform::dialogs().message(file + " file not found", "Insert Disk",
                                                               platform::Icon::Exclamation,
                                                               platform::Buttons::RetryCancel);
        if (b != platform::Button::Retry) {
            keepPaint();
            return;
        }
    }
}

} // namespace

void LoadPendingFile()
{
    auto &s = appState();
    frmImage *w = ActiveWindow();
    if (!w)
        return;
    if (!MayLeavePage(w))
        return;
    ImagingControl *v = w->ImageMan1;
    platform::dialogs().setBusy(true);
    const int scrollX = v->ScrollX(), scrollY = v->ScrollY();
    // A file that cannot be shown leaves the window as it was, file, page,
    // caption and all, and says why.
    QString failure;
    if (!describedStep(failure, [&] { v->setImageFile(s.PendingFile); })) {
        platform::dialogs().setBusy(false);
        reportLoadFailure(failure);
        return;
    }
    s.QueryBrowsing = 0;
    s.QueryImageLast = 0;
    s.QueryImageIndex = 0;
    platform::dialogs().setBusy(true);
    w->hideMagnifier();
    RefreshPageStatus();
    w->setCaption(v->ImageFile() + s.CaptionSuffix);
    if (v->ImageKind() == 1) {
        tryStep([&] { v->setFitMode(1); });
    } else {
        tryStep([&] { v->setFitMode(s.FitOption); });
        if (s.ScreenBitsPerPixel == 8 && v->ColorCount() != 256)
            tryStep([&] { v->ReduceColors(true, false, 256); });
    }
    tryStep([&] { v->setZoom(double(float(s.Magnification) * s.ZoomFactor)); });
    tryStep([&] { v->setScaleMethod(s.ScaleMethod); });
    if (!v->ImageFile().right(3).toUpper().endsWith(QLatin1String("PCX")))
        ApplyUnsquash(v, false);
    switch (s.ScrollLockMode) {
    case 1:
        v->setScrollX(scrollX);
        v->setScrollY(scrollY);
        break;
    case 2: v->setScrollY(scrollY); break;
    case 3: v->setScrollX(scrollX); break;
    default: break;
    }
    v->Display();
    platform::dialogs().setBusy(false);
    w->setOriginMemo(QString());
    QCoreApplication::processEvents();
}

void NewImageWindow()
{
    auto &s = appState();
    CreateImageWindow();
    frmImage *w = ActiveWindow();
    if (!w)
        return;
    tryStep([&] { w->ImageMan1->setZoom(double(float(s.Magnification) * s.ZoomFactor)); });
    tryStep([&] { w->ImageMan1->setImageFile(QString()); });
    w->ImageMan1->Display();
    QCoreApplication::processEvents();
    w->setCaption(QStringLiteral("New"));
}

void CloseImage(frmImage *w)
{
    if (!w)
        return;
    if (w->isMagnifierVisible()) {
        w->hideMagnifier();
        return;
    }
    if (QMdiSubWindow *sub = w->subWindow())
        sub->close();
    else
        w->close();
}

void ClearScreen()
{
    if (!MayLeaveAllPages())
        return;
    auto &s = appState();
    std::vector<QPointer<QWidget>> windows(s.ImageWindows.begin(), s.ImageWindows.end());
    windows.push_back(g_primary.data());
    for (QWidget *x : windows)
        if (auto *w = qobject_cast<frmImage *>(x); isOpen(w)) {
            w->hideMagnifier();
            CloseImage(w);
        }
    QCoreApplication::processEvents();
    const short slot = AllocateImageWindowSlot();
    auto *w = new frmImage;
    s.ImageWindows[slot] = w;
    w->setTag(QString::number(slot));
    openWindow(w);
    s.ActiveImageWindow = w;
    RefreshPageStatus();
}

// The windows Cascade and Tile place: those shown and not minimized.
static QList<QMdiSubWindow *> arrangedSubWindows(QMdiArea *area)
{
    QList<QMdiSubWindow *> subs;
    for (QMdiSubWindow *sub : area->subWindowList())
        if (sub->isVisible() && !sub->isMinimized())
            subs.push_back(sub);
    return subs;
}

void CascadeImageWindows()
{
    // Qt's own cascade sizes each window to its size hint, which for an image
    // window is a bare title bar.
    if (!g_host)
        return;
    QMdiArea *area = g_host->mdiArea();
    QList<QMdiSubWindow *> subs = arrangedSubWindows(area);
    if (subs.isEmpty())
        return;
    // The active window ends on top, in front of the others.
    if (QMdiSubWindow *active = area->activeSubWindow(); subs.removeOne(active))
        subs.push_back(active);
    const QRect r = area->viewport()->rect();
    const int step = std::max(8, subs.front()->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, subs.front()));
    const auto &s = appState();
    const bool maximized = s.ImageWindowWidth == 2 || s.ImageWindowHeight == 2;
    QSize size = maximized ? r.size() * 3 / 4
                           : QSize(platform::twipsToPixelsX(s.ImageWindowWidth), platform::twipsToPixelsY(s.ImageWindowHeight));
    // Room for the offsets of all windows, but never less than half the area.
    const int shift = step * int(subs.size() - 1);
    size = size.boundedTo(QSize(r.width() - shift, r.height() - shift)).expandedTo(r.size() / 2).boundedTo(r.size());
    // When the offsets would push a window out of the area, start again at the top.
    const int perRun = std::max(1, std::min(r.width() - size.width(), r.height() - size.height()) / step + 1);
    for (int k = 0; k < int(subs.size()); ++k) {
        QMdiSubWindow *sub = subs[k];
        if (sub->isMaximized())
            sub->showNormal();
        const int offset = (k % perRun) * step;
        sub->setGeometry(offset, offset, size.width(), size.height());
        sub->raise();
    }
}

void TileImageWindows()
{
    if (!g_host)
        return;
    QMdiArea *area = g_host->mdiArea();
    QList<QMdiSubWindow *> subs = arrangedSubWindows(area);
    if (subs.isEmpty())
        return;
    const QRect r = area->viewport()->rect();
    const int h = std::max(1, r.height() / int(subs.size()));
    int y = 0;
    for (QMdiSubWindow *sub : subs) {
        if (sub->isMaximized())
            sub->showNormal();
        sub->setGeometry(0, y, r.width(), h);
        y += h;
    }
}

void ArrangeIcons()
{
    if (!g_host)
        return;
    QMdiArea *area = g_host->mdiArea();
    const QRect r = area->viewport()->rect();
    int x = 0;
    for (QMdiSubWindow *sub : area->subWindowList()) {
        if (!sub->isMinimized())
            continue;
        const QSize sz = sub->size();
        sub->move(x, r.height() - sz.height());
        x += sz.width();
    }
}

void SetProgramEndHook(std::function<void()> hook) { g_endHook = std::move(hook); }

void EndProgram()
{
    // Ending on the database's word: a chance to save, no more.
    MayLeaveAllPages(LeaveQuestion::YesNo);
    if (g_endHook)
        g_endHook();
    else
        QCoreApplication::exit(0);
}

void ExitProgram()
{
    if (!MayLeaveAllPages())
        return;
    tryStep([] { shell::SaveExitSettings(); });
    EndProgram();
}

void SetProgramCommandLine(const QString &commandLine) { g_commandLine = commandLine; }
QString ProgramCommandLine() { return g_commandLine; }
void SetCommandLineHandler(std::function<void(const QString &)> handler) { g_commandLineHandler = std::move(handler); }
void RunCommandLine(const QString &commandLine)
{
    if (g_commandLineHandler)
        g_commandLineHandler(commandLine);
}
