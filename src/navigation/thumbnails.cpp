/*
 * Shows the pages of one file as a grid of small pictures, a screenful at a time, and opens a
 * double-clicked page in the active image window. The file to show is kept in the shared
 * application state, and a reload flag there tells the window's next activation to compare it with
 * what the frames hold. Layout opens the file for its page count, picks the grid and places the
 * frames. Filling then names a page in each frame and submits one job per picture. Finished jobs
 * come back as signals and are matched to frames by job id, so results of an earlier fill are
 * dropped.
 */
#include "navigation/thumbnails.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>
#include <memory>

#include "imaging/document.h"
#include "imaging/error.h"
#include "imaging/render.h"
#include "platform/dialogs.h"
#include "platform/form.h"
#include "platform/screen.h"
#include "platform/steps.h"
#include "shell/app_state.h"
#include "shell/master_window.h"
#include "shell/numbers.h"
#include "shell/settings.h"
#include "viewer/image_window.h"
#include "viewer/image_windows.h"
#include "viewer/unsaved_paint.h"
#include "viewer/view_settings.h"

using imaging::FileIdentity;
using platform::tryStep;
using shell::appState;

namespace navigation {

namespace {

// The one thumbnail window. The pointer turns null by itself when the window is deleted, which is
// how showThumbnails knows that it must make a new one.
QPointer<ThumbnailWindow> g_window;
// When set, it is asked for the file in place of the file dialog; an empty optional means that
// nothing was chosen.
std::function<std::optional<QString>()> g_chooser;

std::optional<QString> chooseWithFileDialog()
{
    // "All(*.*)" is what the user reads; "*" lists names without a dot too.
    const QString path = QFileDialog::getOpenFileName(g_window, QString(), QString(), QStringLiteral("All(*.*) (*)"));
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

// Scales a page that is already read so that it fits `size`, keeping its proportions. Unequal
// resolutions decide the aspect first: 200 x 100 dots per inch gives 100 / 200, half the neutral
// aspect. Only if they are equal or not known is the page's own ratio used, where 2 also gives
// half the neutral aspect.
imaging::Image fitted(const imaging::Image &page, QSize size, bool correctAspect)
{
    imaging::ViewParams view;
    view.fitMode = imaging::FitMode::Window;
    view.viewport = size;
    // The image window's correction: dots twice as tall as wide are drawn so.
    const int rx = page.xres(), ry = page.yres();
    if (correctAspect && rx > 0 && ry > 0 && rx != ry)
        view.aspect = imaging::kNeutralAspect * double(ry) / double(rx);
    else if (const double ratio = page.unitlessRatio(); correctAspect && ratio > 0 && ratio != 1)
        view.aspect = imaging::kNeutralAspect / ratio;
    const imaging::Scale sc = imaging::computeScale(page.width(), page.height(), view);
    const QSize out = imaging::scaledSize(page.width(), page.height(), sc);
    // Scale-to-grey: a bilevel page sampled this small would be noise.
    return imaging::fromQImage(imaging::renderRegion(page, sc, QRect(QPoint(0, 0), out), imaging::kScaleBest));
}

} // namespace

// Makes one picture in one of two ways. A page with a drawn size is scaled by its dimensions alone
// and drawn directly at the result; any other page is read in full and passed to fitted(). It
// works only on the document it is given, so each worker can call it with its own.
imaging::Image makeThumbnail(imaging::Document &doc, int page, QSize size, bool correctAspect)
{
    // A drawn page (vector PDF, EPS, WMF) is drawn at the frame's size: the
    // full page would be drawn at the print resolution only to be scaled down.
    if (const std::optional<imaging::Document::PixelSize> full = doc.drawnPageSize(page)) {
        imaging::ViewParams view;
        view.fitMode = imaging::FitMode::Window;
        view.viewport = size;
        if (correctAspect && full->xres > 0 && full->yres > 0 && full->xres != full->yres)
            view.aspect = imaging::kNeutralAspect * double(full->yres) / double(full->xres);
        const imaging::Scale sc = imaging::computeScale(full->width, full->height, view);
        // Drawing directly pays only when both directions shrink. A page that would keep its size
        // or grow takes the ordinary way below.
        if (sc.sx < 1.0 && sc.sy < 1.0) {
            const QSize out = imaging::scaledSize(full->width, full->height, sc);
            return doc.drawPageAt(page, out.width(), out.height());
        }
    }
    return fitted(doc.readPage(page), size, correctAspect);
}

// Makes the pictures of several pages and returns when the last job has reported, with entry i
// belonging to pages[i]. A page that could not be made leaves its entry empty, so the result has
// as many entries as `pages`. With `threads` above 0 the call has a pool of its own, otherwise it
// shares the common one.
std::vector<imaging::Image> makeThumbnails(const QString &file, const std::vector<int> &pages, QSize size, int threads,
                                           bool correctAspect)
{
    std::vector<imaging::Image> out(pages.size());
    // Without pages no job would ever finish, and the event loop below would have nothing to end
    // it.
    if (pages.empty() || size.width() < 1 || size.height() < 1)
        return out;
    const std::string path = file.toStdString();
    // Made from the file as it is now: one changed meanwhile gives empty entries.
    const std::optional<FileIdentity> identity = FileIdentity::of(path);
    if (!identity)
        return out;
    // Each worker of the pool has its own reader: documents are not shared
    // between threads.
    std::unique_ptr<document::Jobs> own;
    // No more workers than pages: 8 threads for 3 pages make 3.
    if (threads > 0)
        own = std::make_unique<document::Jobs>(std::min<int>(threads, int(pages.size())));
    document::Jobs &jobs = own ? *own : document::pageJobs();
    // The address of this call's own result marks its jobs, so that they can be told from those of
    // other users of a shared pool.
    const void *const owner = &out;
    std::map<std::uint64_t, std::size_t> entries; // job -> index in out
    QEventLoop loop;
    const QMetaObject::Connection made =
        QObject::connect(&jobs, &document::Jobs::finished, &loop, [&](const document::JobResult &r) {
            // A shared pool reports everybody's jobs here. The owner is compared first and then
            // the id, and a result that is not ours is left untouched for its receiver.
            const auto it = r.owner == owner ? entries.find(r.id) : entries.end();
            if (it == entries.end())
                return;
            if (r.output)
                out[it->second] = std::move(r.output->page);
            // Erased whether or not there was output, so a failed page counts as done and cannot
            // keep the loop waiting.
            entries.erase(it);
            if (entries.empty())
                loop.quit();
        });
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const std::uint64_t id = jobs.submit({path, *identity, pages[i]}, document::Priority::Thumbnail, owner,
                                             [size, correctAspect](document::JobContext &c, document::JobOutput &o) {
                                                 if (!c.cancelled())
                                                     o.page =
                                                         makeThumbnail(c.document(), c.key().page, size, correctAspect);
                                             });
        // Noting the id after submitting is early enough, because results are delivered as events
        // and these do not run before loop.exec().
        entries.emplace(id, i);
    }
    // The results come through this thread's events, which go on meanwhile.
    loop.exec();
    QObject::disconnect(made);
    return out;
}

// ------------------------------------------------------------ frames

ThumbnailFrame::ThumbnailFrame(QWidget *parent) : ImagingControl(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without tracking, moves would be reported only while a button is held, and the caption could
    // not follow the pointer.
    viewport()->setMouseTracking(true);
    // Mouse events of a scroll area arrive at its viewport, so they are watched there.
    viewport()->installEventFilter(this);
}

// Records which page the frame stands for and shows its picture, if there is one yet. An empty
// picture leaves the frame blank but still tied to file and page, so the caption and a double
// click work before the job is done. Each step is tried on its own, so a failure in one does not
// stop the next.
void ThumbnailFrame::showThumbnail(const QString &file, int page, const imaging::Image &picture)
{
    tryStep([&] { setImageFile(QString()); });
    file_ = file;
    page_ = page;
    if (picture)
        tryStep([&] { setImageHandle(&picture); });
    tryStep([&] { setFitMode(imaging::FitMode::Window); });
}

// An empty file name is the mark of a frame without a page; pointerOverFrame and activateFrame
// both test for it.
void ThumbnailFrame::clearThumbnail()
{
    tryStep([&] { setImageFile(QString()); });
    file_.clear();
    page_ = -1;
}

// Only listens: the event goes on to the base class in every case.
bool ThumbnailFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == viewport() && event->type() == QEvent::MouseMove)
        emit pointerMoved();
    return ImagingControl::eventFilter(watched, event);
}

// ------------------------------------------------------------ the window

ThumbnailWindow::ThumbnailWindow(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Thumbnail"));
    setWindowTitle(QStringLiteral("Thumbnails"));
    scrollBar = new QScrollBar(Qt::Vertical, this);
    scrollBar->setObjectName(QStringLiteral("VScroll1"));
    scrollBar->hide();
    // Each change of the bar's value fills the frames anew. Code that moves the bar as part of a
    // layout must block this signal.
    connect(scrollBar, &QScrollBar::valueChanged, this, [this] { FillThumbnails(); });
    frame(0)->hide();

    auto *file = new QMenu(QStringLiteral("&File"), this);
    file->setObjectName(QStringLiteral("mnuFile"));
    QAction *open = platform::addEntry(file, "mnuOpen", "&Open Thumbnails");
    QAction *exit = platform::addEntry(file, "mnuExit", "&Close Thumbnails");
    auto *view = new QMenu(QStringLiteral("&View"), this);
    view->setObjectName(QStringLiteral("mnuView"));
    QAction *six = platform::addEntry(view, "mnu6frames", "&6 Frames");
    QAction *fifteen = platform::addEntry(view, "mnu15frames", "&15 Frames");
    menus_ = {file, view};
    connect(open, &QAction::triggered, this, [this] { openThumbnails(); });
    connect(exit, &QAction::triggered, this, [this] { closeThumbnails(); });
    connect(six, &QAction::triggered, this, [this] { setFrameCount(6); });
    connect(fifteen, &QAction::triggered, this, [this] { setFrameCount(15); });
    // The shared pool announces all its jobs to this window, and pictureMade picks out its own.
    connect(&document::pageJobs(), &document::Jobs::finished, this,
            [this](const document::JobResult &r) { pictureMade(r); });
}

ThumbnailWindow::~ThumbnailWindow()
{
    // Pictures not made yet are of no use to anyone.
    if (document::Jobs *jobs = document::pageJobsIfAny())
        jobs->cancelOwner(this);
}

// Finds a menu entry by object name, such as "mnuOpen"; null when neither menu has it.
QAction *ThumbnailWindow::action(const QString &name) const
{
    for (QMenu *m : menus_)
        for (QAction *a : m->actions())
            if (a->objectName() == name)
                return a;
    return nullptr;
}

// Null while the window stands alone, outside the master window's MDI area; callers then use the
// window itself.
QMdiSubWindow *ThumbnailWindow::subWindow() const
{
    return qobject_cast<QMdiSubWindow *>(parentWidget());
}

// Measures the MDI child window around this one, borders included, where there is one. That is why
// the layout takes fixed margins off the result.
double ThumbnailWindow::windowWidthTwips() const
{
    const QWidget *outer = subWindow() ? static_cast<const QWidget *>(subWindow()) : this;
    return platform::pixelsToTwipsX(outer->width());
}

double ThumbnailWindow::windowHeightTwips() const
{
    const QWidget *outer = subWindow() ? static_cast<const QWidget *>(subWindow()) : this;
    return platform::pixelsToTwipsY(outer->height());
}

// Returns frame k and creates it and the ones before it when they are lacking. Each frame gets its
// page label in the same turn, so the two lists stay equally long and share their index. Frames
// are not removed again, only hidden.
ThumbnailFrame *ThumbnailWindow::frame(int k)
{
    while (int(frames.size()) <= k) {
        auto *f = new ThumbnailFrame(this);
        // Taken before the frame is added, so it equals the frame's position; the handlers below
        // keep it by value.
        const int index = int(frames.size());
        f->setObjectName(QStringLiteral("pict(%1)").arg(index));
        connect(f, &ThumbnailFrame::pointerMoved, this, [this, index] { pointerOverFrame(index); });
        connect(f, &ImagingControl::doubleClicked, this, [this, index] { activateFrame(index); });
        frames.push_back(f);
        auto *number = new QLabel(this);
        number->setObjectName(QStringLiteral("pictPage(%1)").arg(index));
        number->setAlignment(Qt::AlignCenter);
        number->hide();
        pageNumbers.push_back(number);
    }
    return frames[std::size_t(k)];
}

// First set-up of a new window. It must run after the window has been put into its MDI child,
// since the size is given to the outer window and the layout is computed from that size.
void ThumbnailWindow::created(ImageWindow *shown)
{
    auto &s = appState();
    tryStep([&] {
        const platform::ScreenMetrics m = platform::screenMetrics();
        QWidget *outer = subWindow() ? static_cast<QWidget *>(subWindow()) : this;
        // At 15 twips to a pixel the margins are 20 and 64 pixels, so a screen of 1920 x 1080
        // gives 1900 x 1016.
        int width = std::max(200, platform::twipsToPixelsX(m.widthTwips - 300));
        int height = std::max(150, platform::twipsToPixelsY(m.heightTwips - 960));
        // These sizes suit a master window that fills the screen. A smaller
        // one would hide the window's right part, scroll bar included (the
        // client area does not scroll), and the later pages with it.
        if (MasterWindow *host = viewer::imageWindowHost(); host && subWindow()) {
            const QSize room = host->mdiArea()->viewport()->size();
            // An area smaller than this minimum is disregarded and the size from the screen stays.
            if (room.width() >= 200 && room.height() >= 150) {
                width = std::min(width, room.width());
                height = std::min(height, room.height());
            }
        }
        outer->move(0, 0);
        outer->resize(width, height);
    });
    tryStep([&] { FramesSetting = shell::readThumbnailFramesSetting(s); });
    if (shown)
        s.scratch.ThumbnailFile = shown->view()->ImageFile();
    // The layout also fills the frames. The reload flag is cleared afterwards, so the activation
    // that follows does not do the same work twice.
    LayoutThumbnails();
    s.scratch.ThumbnailReload = false;
}

// Lays out again only if a reload was requested and the file differs from the one in the first
// frame. Merely clicking back into the window, or asking again for the same file, keeps the
// pictures and the scroll position.
void ThumbnailWindow::activated()
{
    auto &s = appState();
    if (s.scratch.ThumbnailReload && s.scratch.ThumbnailFile != frame(0)->shownFile())
        LayoutThumbnails();
    s.scratch.ThumbnailReload = false;
}

// Only the scroll bar follows a new size; the grid keeps its cells until the next layout.
void ThumbnailWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeScrollBar();
}

// Puts the bar 120 twips inside the right edge. At 15 twips to a pixel, a window 1000 pixels wide
// with a bar of 16 gives x = (15000 - 240 - 120) / 15 = 976.
void ThumbnailWindow::placeScrollBar()
{
    const double barTwips = platform::pixelsToTwipsX(scrollBar->sizeHint().width());
    scrollBar->setGeometry(platform::twipsToPixelsX(windowWidthTwips() - barTwips - 120), 0,
                           scrollBar->sizeHint().width(),
                           std::max(1, platform::twipsToPixelsY(windowHeightTwips() - 420)));
}

// The bar counts whole screens, not pages. At value 2 a grid of 3 columns and 2 rows starts with
// page index 12, labelled 13.
int ThumbnailWindow::firstShownPage() const
{
    return scrollBar->value() * FrameColumns * FrameRows;
}

// Works in a fixed order: page count, grid, cells, scroll bar, pictures, each step using the ones
// before. Without a file name the previous count and grid stay in force.
void ThumbnailWindow::LayoutThumbnails()
{
    auto &s = appState();
    if (!s.scratch.ThumbnailFile.isEmpty()) {
        // Cleared first, so that a file that cannot be opened shows no pages instead of the count
        // of the file before.
        ThumbnailPageCount = 0;
        tryStep([&] {
            ThumbnailPageCount =
                shell::roundToInt16(imaging::openDocument(s.scratch.ThumbnailFile.toStdString())->pageCount());
        });
        // The page count goes before the setting: 5 pages get 2 x 3 even with a setting of 15.
        // With 20 pages, a setting of 6 gives 2 x 3 and one of 15 gives 3 x 5.
        if (ThumbnailPageCount <= 2) {
            FrameRows = 1;
            FrameColumns = 2;
        } else if (ThumbnailPageCount <= 6 || FramesSetting < 14) {
            FrameRows = 2;
            FrameColumns = 3;
        } else {
            FrameRows = 3;
            FrameColumns = 5;
        }
        // For an outer width of 1000 pixels, or 15000 twips, and 3 columns this is (15000 - 360) /
        // 3 = 4880 twips, about 325 pixels.
        FrameWidth = shell::roundToInt16((windowWidthTwips() - 360) / FrameColumns);
        FrameHeight = shell::roundToInt16((windowHeightTwips() - 420) / FrameRows);
        for (int k = 0; k < frameCount(); ++k) {
            ThumbnailFrame *f = frame(k);
            QLabel *number = pageNumbers[std::size_t(k)];
            // Frames run row by row: in 3 columns, frame 4 is in row 1, column 1, both counted
            // from 0.
            const int row = k / FrameColumns, col = k % FrameColumns;
            const QRect cell(
                platform::twipsToPixelsX(double(FrameWidth) * col), platform::twipsToPixelsY(double(FrameHeight) * row),
                std::max(1, platform::twipsToPixelsX(FrameWidth)), std::max(1, platform::twipsToPixelsY(FrameHeight)));
            // The page number takes a line at the foot of the cell, the
            // frame the rest.
            const int line = std::min(number->fontMetrics().height() + 2, cell.height() / 3);
            f->setGeometry(cell.adjusted(0, 0, 0, -line));
            // QRect::bottom() is the last row inside the cell, hence the + 1. In a cell from 0
            // with height 300 and a line of 17, the frame takes rows 0 to 282 and the number
            // starts at 283.
            number->setGeometry(cell.left(), cell.bottom() + 1 - line, cell.width(), line);
            f->show();
            number->show();
        }
        // Frames left over from a larger grid stay hidden, ready for use when the grid grows
        // again.
        for (std::size_t k = std::size_t(frameCount()); k < frames.size(); ++k) {
            frames[k]->hide();
            pageNumbers[k]->hide();
        }
    }
    {
        // Moving the bar or changing its range would otherwise start a fill from within the
        // layout; the one fill after this block is enough.
        const QSignalBlocker quiet(scrollBar);
        // A bar whenever the pages outnumber the frames shown (the setting
        // may ask for more frames than the grid has), up to the screen that
        // holds the last page, so no page is out of reach and no screen empty.
        if (ThumbnailPageCount > frameCount()) {
            const int bar = scrollBar->sizeHint().width();
            scrollBar->setGeometry(platform::twipsToPixelsX(windowWidthTwips()) - bar, 0, bar,
                                   std::max(1, platform::twipsToPixelsY(windowHeightTwips())));
            scrollBar->show();
            scrollBar->setValue(0);
            scrollBar->setMinimum(0);
            // The last page's index decides the last screen. With 6 frames, 20 pages give 19 / 6 =
            // 3, so four screens; 18 pages give 17 / 6 = 2, where 18 / 6 would add an empty
            // screen.
            scrollBar->setMaximum((ThumbnailPageCount - 1) / frameCount());
        } else {
            scrollBar->hide();
            // A hidden bar cannot be moved back, so it must not keep an old
            // position that would leave every frame empty.
            scrollBar->setValue(0);
        }
    }
    FillThumbnails();
    placeScrollBar();
}

// Gives each frame its page and number at once, still blank, and leaves the pictures to jobs. It
// does not wait: pictureMade puts each picture in as it arrives, and filled() is emitted when none
// is outstanding.
void ThumbnailWindow::FillThumbnails()
{
    // Pictures still to come for other pages or another file are not wanted.
    document::pageJobs().cancelOwner(this);
    // Forgetting the old ids makes pictureMade ignore a result that was already on its way when
    // its job was cancelled.
    jobFrames_.clear();
    const QString file = appState().scratch.ThumbnailFile;
    const std::string path = file.toStdString();
    const int first = firstShownPage();
    // Holds only pages that exist, so pages[j] belongs to frame j and the frames beyond its end
    // are cleared. On the last screen of 20 pages with 6 frames, first is 18 and two frames are
    // used.
    std::vector<int> pages;
    for (int k = 0; k < frameCount(); ++k)
        if (!file.isEmpty() && first + k < ThumbnailPageCount)
            pages.push_back(first + k);
    // Corrected as a file loaded into the image window is: never PCX files.
    const bool correctAspect = appState().view.UnsquashSetting == 0 && file.right(3).toUpper() != QLatin1String("PCX");
    // All cells of a grid have one size, so the first frame's serves for every picture.
    const QSize size = frame(0)->size();
    // Made from the file as it is now; a file changed before a job reads it
    // gives an empty frame, never a page of other content.
    const std::optional<imaging::FileIdentity> identity = FileIdentity::of(path);
    for (int k = 0; k < frameCount(); ++k) {
        ThumbnailFrame *f = frame(k);
        const std::size_t j = std::size_t(k);
        if (j < pages.size()) {
            f->showThumbnail(file, pages[j], imaging::Image());
            pageNumbers[j]->setText(QString::number(pages[j] + 1));
            // If the file cannot be identified, or a frame has no area, no job is made and the
            // frame keeps its number without a picture.
            if (identity && size.width() > 0 && size.height() > 0) {
                // The job runs on a worker, so it captures plain values only. The window's address
                // is handed over just as the owner mark.
                const std::uint64_t id = document::pageJobs().submit(
                    {path, *identity, pages[j]}, document::Priority::Thumbnail, this,
                    [size, correctAspect](document::JobContext &c, document::JobOutput &out) {
                        if (!c.cancelled())
                            out.page = makeThumbnail(c.document(), c.key().page, size, correctAspect);
                    });
                jobFrames_.emplace(id, k);
            }
        } else {
            f->clearThumbnail();
            pageNumbers[j]->clear();
        }
        f->Display();
    }
    // With no job submitted no result will come, so the end of the filling is announced here.
    if (jobFrames_.empty())
        emit filled();
}

// Receives every result of the shared pool and uses those whose id is still noted for a frame.
void ThumbnailWindow::pictureMade(const document::JobResult &result)
{
    if (result.owner != this)
        return;
    const auto it = jobFrames_.find(result.id);
    if (it == jobFrames_.end())
        return;
    ThumbnailFrame *f = frame(it->second);
    // Removed before the output is looked at, so failed pages count too and filled() still comes
    // after the last one.
    jobFrames_.erase(it);
    if (result.output && result.output->page) {
        f->showThumbnail(f->shownFile(), f->shownPage(), result.output->page);
        f->Display();
    }
    if (jobFrames_.empty())
        emit filled();
}

void ThumbnailWindow::pointerOverFrame(int k)
{
    ThumbnailFrame *f = frame(k);
    // The number is worked out from the scroll position: on the second screen of 6 frames, frame 2
    // is page 6 + 2 + 1 = 9. Over an empty frame the caption is cleared.
    const QString caption = f->shownFile().isEmpty()
                                ? QString()
                                : QStringLiteral("Page %1 of %2").arg(firstShownPage() + k + 1).arg(ThumbnailPageCount);
    setWindowTitle(caption);
    // The child window keeps its last caption when ours becomes empty, so
    // it is told as well.
    if (QMdiSubWindow *sub = subWindow())
        sub->setWindowTitle(caption);
}

// Shows the frame's page in the active image window and brings that window forward. The question
// about unsaved paint is the last of the tests, so it is asked only when there is a window and a
// page to put in it.
void ThumbnailWindow::activateFrame(int k)
{
    auto &s = appState();
    ThumbnailFrame *f = frame(k);
    ImageWindow *w = viewer::activeWindow();
    // An empty frame has no page to show: taking it would empty the window
    // and give it a "Page 0" caption.
    if (!w || f->shownFile().isEmpty() || !viewer::mayLeavePage(w))
        return;
    ImagingControl *v = w->view();
    const QString file = f->shownFile();
    const int page = f->shownPage();
    // The file goes in before the page, since the page number refers to it.
    tryStep([&] { v->setImageFile(file); });
    tryStep([&] { v->setCurrentPage(page); });
    tryStep([&] { v->setZoom(s.view.Magnification); });
    // Shown as its thumbnail was: a fax page in its paper's proportions.
    viewer::ApplyUnsquash(v);
    v->Display();
    w->setCaption(s.scratch.ThumbnailFile + QStringLiteral(" Page ") + QString::number(page + 1)
                  + QStringLiteral(" of ") + QString::number(ThumbnailPageCount));
    if (QMdiSubWindow *sub = w->subWindow()) {
        if (MasterWindow *host = viewer::imageWindowHost())
            host->mdiArea()->setActiveSubWindow(sub);
        sub->raise();
    }
}

// Lets the user pick another file for this window; cancelling leaves everything as it was.
void ThumbnailWindow::openThumbnails()
{
    const std::optional<QString> chosen = g_chooser ? g_chooser() : chooseWithFileDialog();
    if (!chosen)
        return;
    // A failure is told in a plain box, without an icon.
    try {
        appState().scratch.ThumbnailFile = *chosen;
        LayoutThumbnails();
        FillThumbnails();
    } catch (const std::exception &e) {
        platform::dialogs().message(QString::fromUtf8(e.what()), platform::kProgramTitle, platform::Icon::None,
                                    platform::Buttons::Ok);
    }
}

// As an MDI child, closing the outer window deletes both, because showThumbnails set it to delete
// on close. Alone, the deletion is deferred, as this runs from an action of the window's own menu.
void ThumbnailWindow::closeThumbnails()
{
    if (QMdiSubWindow *sub = subWindow()) {
        sub->close();
    } else {
        close();
        deleteLater();
    }
}

// The number is a wish that LayoutThumbnails weighs against the page count, and it matters only
// for files of more than 6 pages.
void ThumbnailWindow::setFrameCount(std::int16_t frames)
{
    FramesSetting = frames;
    LayoutThumbnails();
}

// ------------------------------------------------------------ showing

ThumbnailWindow *thumbnailWindow()
{
    // Null before the first showing and again once the window has been deleted.
    return g_window;
}

// An empty function brings back the file dialog.
void setThumbnailFileChooser(std::function<std::optional<QString>()> chooser)
{
    g_chooser = std::move(chooser);
}

// Shows the single window, creating it if needed. File and reload flag are set first because
// activated() reads them. Without an image window the file named last is kept.
void showThumbnails(ImageWindow *w)
{
    auto &s = appState();
    if (w)
        s.scratch.ThumbnailFile = w->view()->ImageFile();
    s.scratch.ThumbnailReload = true;
    MasterWindow *host = viewer::imageWindowHost();
    if (!g_window) {
        auto *t = new ThumbnailWindow;
        g_window = t;
        if (host) {
            QMdiSubWindow *sub = host->mdiArea()->addSubWindow(t);
            sub->setAttribute(Qt::WA_DeleteOnClose);
            // After the registry's own handler, which shows the master's
            // menus for any child that is not an image window.
            QObject::connect(host->mdiArea(), &QMdiArea::subWindowActivated, t, [t, host](QMdiSubWindow *active) {
                if (active && active == t->subWindow()) {
                    host->showMenus(t->menus());
                    t->activated();
                }
            });
        } else {
            t->setAttribute(Qt::WA_DeleteOnClose);
        }
        // Only now is the window inside its MDI child, if it has one, so that created() can size
        // the outer window.
        t->created(w);
    }
    ThumbnailWindow *t = g_window;
    QMdiSubWindow *sub = t->subWindow();
    // Outside an MDI area no activation signal comes, so activated() is called directly.
    if (!host || !sub) {
        t->show();
        t->raise();
        t->activated();
        return;
    }
    sub->show();
    // Activating the child that is already active sends no signal, so the reload is checked here;
    // otherwise the handler connected above does it. A further call is harmless, since the first
    // one clears the flag.
    if (host->mdiArea()->activeSubWindow() == sub) {
        t->activated();
    } else {
        host->mdiArea()->setActiveSubWindow(sub);
    }
    sub->raise();
}

} // namespace navigation
