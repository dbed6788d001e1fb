#include "viewer/image_windows.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QRegularExpression>
#include <QStyle>

#include "imaging/passwords.h"
#include "platform/dialogs.h"
#include "platform/screen.h"
#include "platform/steps.h"
#include "shell/app_state.h"
#include "shell/master_window.h"
#include "shell/numbers.h"
#include "shell/settings.h"
#include "viewer/app_services.h"
#include "viewer/file_drops.h"
#include "viewer/image_window.h"
#include "viewer/imaging_control.h"
#include "viewer/unsaved_paint.h"
#include "viewer/view_settings.h"

#include <optional>

namespace viewer {

using platform::tryStep;
using shell::appState;

namespace {

QPointer<MasterWindow> g_host;
QPointer<QObject> g_closeGuard;
QPointer<ImageWindow> g_primary;
QPointer<QMdiSubWindow> g_lastActivated;
std::function<void(const QString &)> g_commandLineHandler;
QString g_commandLine;

// The batch of windows opened by one command, while it lasts: the window
// placed last, from which the next one steps.
struct CascadeBatch {
    int depth = 0;
    QPointer<QMdiSubWindow> last;
};
CascadeBatch g_batch;

bool isOpen(const QWidget *w)
{
    return w && !w->property("lumenoClosed").toBool();
}

// Window number from the tag text; 0 when it is not a number.
int windowNumber(const ImageWindow *w)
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
    if (auto *w = qobject_cast<ImageWindow *>(sub->widget())) {
        g_host->showMenus(w->menus());
        w->activated();
    } else {
        g_host->showOwnMenus();
    }
}

// How far each window of a cascade lies below and right of the one before:
// a title bar.
int cascadeStep(QMdiSubWindow *sub)
{
    return std::max(8, sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, sub));
}

// A window opened in a batch steps from the batch's last one; where the step
// would take it past the room the area leaves (at least half the area, for
// windows as large as the area), it starts again at the top left.
void placeInBatch(QMdiSubWindow *sub)
{
    QMdiSubWindow *last = g_batch.last;
    g_batch.last = sub;
    if (!last || sub->isMaximized() || !g_host)
        return;
    const QSize area = g_host->mdiArea()->viewport()->size();
    const int step = cascadeStep(sub);
    const QPoint to = last->pos() + QPoint(step, step);
    const int roomX = std::max(area.width() - sub->width(), area.width() / 2);
    const int roomY = std::max(area.height() - sub->height(), area.height() / 2);
    sub->move(to.x() > roomX || to.y() > roomY ? QPoint(0, 0) : to);
}

// Puts a window into the master's area and shows it, placed and sized from
// the settings.
void openWindow(ImageWindow *w)
{
    const shell::AppSettings &settings = shell::settings();
    acceptFileDrops(w);
    if (!g_host) {
        w->show();
        return;
    }
    QMdiSubWindow *sub = g_host->mdiArea()->addSubWindow(w);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->move(0, 0);
    QCoreApplication::processEvents();
    if (settings.ImageWindowWidth == 2 || settings.ImageWindowHeight == 2) {
        sub->showMaximized();
    } else {
        sub->resize(std::max(100, platform::twipsToPixelsX(settings.ImageWindowWidth)),
                    std::max(80, platform::twipsToPixelsY(settings.ImageWindowHeight)));
        sub->showNormal();
    }
    if (g_batch.depth > 0)
        placeInBatch(sub);
    viewer::appServices().imageWindowCreated(w);
    g_host->mdiArea()->setActiveSubWindow(sub);
}

void bringToFront(ImageWindow *w)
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
        if (event->type() == QEvent::Close && !mayLeaveAllPages()) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Files that ask for a password ask the user, in a masked box.
std::optional<std::string> askPassword(const std::string &path, int attempt)
{
    const QString file = QString::fromStdString(path);
    const QString prompt = attempt == 1 ? QStringLiteral("%1 is protected by a password. Password:").arg(file)
                                        : QStringLiteral("The password is wrong (try %1 of %2). Password of %3:")
                                              .arg(attempt)
                                              .arg(imaging::kPasswordTries)
                                              .arg(file);
    const std::optional<QString> typed = platform::dialogs().password(prompt, QStringLiteral("Password"));
    if (!typed)
        return std::nullopt;
    return typed->toStdString();
}

} // namespace

void setImageWindowHost(MasterWindow *master)
{
    platform::setFallbackBoxOwner(master);
    // Image windows open files on this thread; those are the ones that ask.
    imaging::setPasswordPrompt(master ? imaging::PasswordPrompt(askPassword) : imaging::PasswordPrompt());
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
        acceptFileDrops(master);
    if (master)
        QObject::connect(master->mdiArea(), &QMdiArea::subWindowActivated, master->mdiArea(), &onSubWindowActivated);
}

MasterWindow *imageWindowHost()
{
    return g_host;
}

ImageWindow *activeWindow()
{
    auto *w = qobject_cast<ImageWindow *>(appState().windows.ActiveImageWindow.data());
    return isOpen(w) ? w : nullptr;
}

ImageWindow *primaryImageWindow()
{
    return isOpen(g_primary) ? g_primary.data() : nullptr;
}

short AllocateImageWindowSlot()
{
    return short(appState().windows.allocate(isOpen));
}

ImageWindow *CreateImageWindow()
{
    auto &s = appState();
    const short slot = AllocateImageWindowSlot();
    auto *w = qobject_cast<ImageWindow *>(s.windows.window(slot));
    if (!isOpen(w)) {
        w = new ImageWindow;
        s.windows.setWindow(slot, w);
        w->setTag(QString::number(slot));
        openWindow(w);
    }
    s.windows.ActiveImageWindow = w;
    w->setTag(QString::number(slot));
    RefreshPageStatus(w);
    return w;
}

void imageWindowClosed(ImageWindow *w)
{
    if (!w || w->property("lumenoClosed").toBool())
        return;
    w->setProperty("lumenoClosed", true);
    auto &s = appState();
    const int n = windowNumber(w);
    // Free the slot unless another open window still holds it.
    if (QWidget *holder = s.windows.window(n); !isOpen(holder) || holder == w)
        s.windows.free(n);
    if (s.windows.ActiveImageWindow == w)
        s.windows.ActiveImageWindow = nullptr;
    if (g_lastActivated && g_lastActivated->widget() == w)
        g_lastActivated = nullptr;
}

ImageWindow *showPrimaryImageWindow()
{
    if (!isOpen(g_primary)) {
        g_primary = new ImageWindow;
        g_primary->setTag(QStringLiteral("1"));
        openWindow(g_primary);
    } else {
        if (QMdiSubWindow *sub = g_primary->subWindow())
            sub->show();
        bringToFront(g_primary);
    }
    appState().windows.ActiveImageWindow = g_primary.data();
    return g_primary;
}

void RefreshPageStatus(ImageWindow *w)
{
    auto &s = appState();
    s.view.CaptionSuffix.clear();
    bool multi = false;
    if (w) {
        ImagingControl *v = w->view();
        if (!s.query.QueryBrowsing) {
            // Paint works on the page shown, of a one-page file or of a
            // multi-page one: leaving a painted page asks first, and Save As
            // writes the other pages beside it. An empty view keeps it too
            // (its Fonts entry is chosen before a file is opened).
            if (QAction *paint = w->command(ImageCommand::PaintMenu))
                paint->setEnabled(true);
            if (v->PageCount() >= 2) {
                s.view.CaptionSuffix = QString(" Page %1 of %2").arg(v->CurrentPage() + 1).arg(v->PageCount());
                multi = true;
            }
        }
    }
    if (s.query.QueryBrowsing && s.query.QueryImageLast > 0) {
        s.view.CaptionSuffix =
            QString(" Page %1 of %2").arg(s.query.QueryImageIndex + 1).arg(s.query.QueryImageLast + 1);
        multi = true;
    }
    if (g_host) {
        for (int i = 12; i <= 19; ++i)
            g_host->setButtonVisible(i, multi);
        if (QWidget *anchor = g_host->button(multi ? 19 : 11))
            g_host->helpbox()->move(anchor->x() + platform::twipsToPixelsX(460), g_host->helpbox()->y());
    }
    s.view.ZoomFactor = 1;
    // The focus goes to the active window only: a window refreshed in the
    // background stays there.
    if (w && w == activeWindow())
        w->view()->setFocus();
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

std::vector<ImageWindow *> openImageWindows()
{
    std::vector<ImageWindow *> list;
    auto add = [&](QWidget *x) {
        auto *w = qobject_cast<ImageWindow *>(x);
        if (isOpen(w) && std::find(list.begin(), list.end(), w) == list.end())
            list.push_back(w);
    };
    for (QWidget *x : appState().windows.windows())
        add(x);
    add(g_primary.data());
    if (g_host)
        for (QMdiSubWindow *sub : g_host->mdiArea()->subWindowList())
            add(sub->widget());
    return list;
}

} // namespace

void reloadRewrittenFile(const QString &path, ImageWindow *writer)
{
    static const QRegularExpression status(QStringLiteral(" Page \\d+ of \\d+$"));
    for (ImageWindow *w : openImageWindows()) {
        ImagingControl *v = w->view();
        if (!sameFile(v->ImageFile(), path))
            continue;
        tryStep([&] { v->ReloadPageList(); });
        v->Display();
        if (w == writer) {
            RefreshPageStatus(w);
            continue;
        }
        const QString caption = w->caption();
        const QRegularExpressionMatch m = status.match(caption);
        if (!m.hasMatch() && v->PageCount() < 2)
            continue;
        const QString title = m.hasMatch() ? caption.left(m.capturedStart()) : caption;
        w->setCaption(v->PageCount() < 2
                          ? title
                          : title + QString(" Page %1 of %2").arg(v->CurrentPage() + 1).arg(v->PageCount()));
    }
}

namespace {

ImageWindow *openImageInWindowNow(const QString &file, const QString &title, short page);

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
ImageWindow *OpenImageInWindow(const QString &file, const QString &title, short page)
{
    if (g_opening) {
        g_queuedOpen = QueuedOpen{file, title, page};
        return nullptr;
    }
    struct Opening {
        Opening() { g_opening = true; }
        ~Opening() { g_opening = false; }
    };
    QPointer<ImageWindow> used;
    {
        Opening guard;
        used = openImageInWindowNow(file, title, page);
    }
    while (g_queuedOpen) {
        const QueuedOpen next = *g_queuedOpen;
        g_queuedOpen.reset();
        Opening guard;
        openImageInWindowNow(next.file, next.title, next.page);
    }
    return used;
}

namespace {

ImageWindow *openImageInWindowNow(const QString &file, const QString &title, short page)
{
    auto &s = appState();
    ImageWindow *w = nullptr;
    bool usable = false;
    if (g_host) {
        for (QMdiSubWindow *sub : g_host->mdiArea()->subWindowList()) {
            auto *c = qobject_cast<ImageWindow *>(sub->widget());
            if (isOpen(c) && windowNumber(c) != 0 && !c->isMinimizedWindow()) {
                usable = true;
                break;
            }
        }
    }
    if (usable)
        w = activeWindow();
    if (!w)
        w = CreateImageWindow();
    // What the load asks or reports (a password, unsaved paint, a file not
    // found) is about this window.
    const platform::BoxOwner owner(w);
    ImagingControl *v = w->view();
    if (!v->ImageFile().isEmpty() && v->ImageFile() == file && v->CurrentPage() == page) {
        bringToFront(w);
        return w;
    }
    // The database has asked for this file already: a chance to save, no more.
    bool discarded = false, notSaved = false;
    mayLeavePage(w, LeaveQuestion::YesNo, &discarded, &notSaved);
    if (notSaved) {
        // The user wanted the paint kept but it was not written: it stays in
        // its window, and the file comes in a new one.
        v->setUnsavedPaint(true);
        if (ImageWindow *fresh = CreateImageWindow(); fresh != w) {
            w = fresh;
            v = w->view();
            discarded = false;
        } else {
            v->setUnsavedPaint(false);
        }
    }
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
        const bool loaded =
            !shell::trimBlanks(file).isEmpty() && describedStep(failure, [&] { v->setImageFile(file); });
        if (loaded) {
            w->setOriginMemo(QString());
            s.scratch.PendingFile = file;
            tryStep([&] { v->setCurrentPage(page); });
            RefreshPageStatus(w);
            tryStep([&] { v->setZoom(shell::sharedZoom()); });
            tryStep([&] { v->setScaleMethod(s.settings.ScaleMethod); });
            // Files from the database are corrected like any other load: a
            // fax page opened over the link must not show squashed.
            ApplyUnsquash(v);
            w->hideMagnifier();
            tryStep([&] {
                v->setFitMode(v->ImageKind() == imaging::ImageKind::Vector ? imaging::FitMode::Window
                                                                           : s.settings.FitOption);
            });
            v->Display();
            // The caption before pending events run: a box they bring (a
            // damaged page) shows over this file's caption.
            w->setCaption(title + s.view.CaptionSuffix);
            QCoreApplication::processEvents();
            bringToFront(w);
            v->setFocus();
            return w;
        }
        w->setOriginMemo(QString());
        if (shell::trimBlanks(file).toLower() == QLatin1String("linkform")) {
            s.scratch.PendingFile.clear();
            keepPaint();
            return w;
        }
        if (shell::trimBlanks(file).isEmpty()) {
            keepPaint();
            return w;
        }
        // Retry serves a disk or a share that is not there yet; a file that
        // is there but cannot be shown will not mend by waiting.
        if (QFileInfo::exists(file)) {
            reportLoadFailure(failure);
            keepPaint();
            return w;
        }
        const platform::Button b = platform::dialogs().message(
            file + " file not found", "Insert Disk", platform::Icon::Exclamation, platform::Buttons::RetryCancel);
        if (b != platform::Button::Retry) {
            keepPaint();
            return w;
        }
    }
}

} // namespace

void LoadPendingFile(ImageWindow *w)
{
    auto &s = appState();
    if (!w)
        return;
    const platform::BoxOwner owner(w);
    if (!mayLeavePage(w))
        return;
    ImagingControl *v = w->view();
    platform::dialogs().setBusy(true);
    const int scrollX = v->ScrollX(), scrollY = v->ScrollY();
    // A file that cannot be shown leaves the window as it was, file, page,
    // caption and all, and says why.
    QString failure;
    if (!describedStep(failure, [&] { v->setImageFile(s.scratch.PendingFile); })) {
        platform::dialogs().setBusy(false);
        reportLoadFailure(failure);
        return;
    }
    s.query.QueryBrowsing = false;
    s.query.QueryImageLast = 0;
    s.query.QueryImageIndex = 0;
    platform::dialogs().setBusy(true);
    w->hideMagnifier();
    RefreshPageStatus(w);
    w->setCaption(v->ImageFile() + s.view.CaptionSuffix);
    if (v->ImageKind() == imaging::ImageKind::Vector) {
        tryStep([&] { v->setFitMode(imaging::FitMode::Window); });
    } else {
        tryStep([&] { v->setFitMode(s.settings.FitOption); });
        if (s.view.ScreenBitsPerPixel == 8 && v->ColorCount() != 256)
            tryStep([&] { v->ReduceColors(true, false, 256); });
    }
    tryStep([&] { v->setZoom(shell::sharedZoom()); });
    tryStep([&] { v->setScaleMethod(s.settings.ScaleMethod); });
    if (!v->ImageFile().right(3).toUpper().endsWith(QLatin1String("PCX")))
        ApplyUnsquash(v, false);
    switch (s.settings.ScrollLockMode) {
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

ImageWindow *newImageWindow()
{
    ImageWindow *w = CreateImageWindow();
    tryStep([&] { w->view()->setZoom(shell::sharedZoom()); });
    tryStep([&] { w->view()->setImageFile(QString()); });
    w->view()->Display();
    QCoreApplication::processEvents();
    w->setCaption(QStringLiteral("New"));
    return w;
}

void closeImage(ImageWindow *w)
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

void clearScreen()
{
    if (!mayLeaveAllPages())
        return;
    auto &s = appState();
    std::vector<QPointer<QWidget>> windows = s.windows.windows();
    windows.push_back(g_primary.data());
    for (QWidget *x : windows)
        if (auto *w = qobject_cast<ImageWindow *>(x); isOpen(w)) {
            w->hideMagnifier();
            closeImage(w);
        }
    QCoreApplication::processEvents();
    const short slot = AllocateImageWindowSlot();
    auto *w = new ImageWindow;
    s.windows.setWindow(slot, w);
    w->setTag(QString::number(slot));
    openWindow(w);
    s.windows.ActiveImageWindow = w;
    RefreshPageStatus(w);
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

void cascadeImageWindows()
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
    const int step = cascadeStep(subs.front());
    const shell::AppSettings &settings = shell::settings();
    const bool maximized = settings.ImageWindowWidth == 2 || settings.ImageWindowHeight == 2;
    QSize size = maximized ? r.size() * 3 / 4
                           : QSize(platform::twipsToPixelsX(settings.ImageWindowWidth),
                                   platform::twipsToPixelsY(settings.ImageWindowHeight));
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

CascadeNewWindows::CascadeNewWindows(bool followsActive)
{
    if (g_batch.depth++ > 0)
        return;
    g_batch.last = nullptr;
    if (ImageWindow *w = activeWindow(); followsActive && w && !w->isMinimizedWindow())
        g_batch.last = w->subWindow();
}

CascadeNewWindows::~CascadeNewWindows()
{
    if (--g_batch.depth == 0)
        g_batch.last = nullptr;
}

void tileImageWindows()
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

void arrangeIcons()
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

void endProgramNow()
{
    // Ending on the database's word: a chance to save, no more.
    mayLeaveAllPages(LeaveQuestion::YesNo);
    viewer::appServices().endProgram();
}

void exitProgram()
{
    if (!mayLeaveAllPages())
        return;
    tryStep([] { shell::SaveExitSettings(); });
    endProgramNow();
}

void setProgramCommandLine(const QString &commandLine)
{
    g_commandLine = commandLine;
}
QString programCommandLine()
{
    return g_commandLine;
}
void setCommandLineHandler(std::function<void(const QString &)> handler)
{
    g_commandLineHandler = std::move(handler);
}
void runCommandLine(const QString &commandLine)
{
    if (g_commandLineHandler)
        g_commandLineHandler(commandLine);
}

} // namespace viewer
