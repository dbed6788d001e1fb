/*
 * Times the making of thumbnails and the listing of a large directory, and measures how long the
 * interface stalls while pages fill in. Each builder does its setup first (window, files, open
 * document) and returns a case whose lambda repeats only the measured work on objects it shares
 * through shared pointers. The window is filled asynchronously, so those measurements run an event
 * loop until it reports that it is done. The stall figure is no case: it is measured directly and
 * returned in milliseconds.
 */
#include "thumbnail_case.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QScrollBar>
#include <QTimer>

#include <memory>

#include "imaging/document.h"
#include "imaging/error.h"
#include "imaging/render.h"
#include "navigation/open_dialog.h"
#include "navigation/thumbnails.h"
#include "shell/app_state.h"
#include "vector_pdf_case.h"

namespace bench {

namespace {

constexpr int kFrames = 15;
// Each run adds a result's width here; a volatile write cannot be optimised away, so the pictures
// really have to be made.
volatile std::size_t gKeep = 0;

std::shared_ptr<navigation::ThumbnailWindow> thumbnailWindow(const std::string &document)
{
    auto t = std::make_shared<navigation::ThumbnailWindow>();
    t->resize(1280, 1024);
    // The document's name reaches the window only through this application-wide state, so it is
    // set before the layout, and a later call replaces it.
    shell::appState().scratch.ThumbnailFile = QString::fromStdString(document);
    t->FramesSetting = kFrames;
    t->LayoutThumbnails();
    // The cases read the fifteenth frame and page by position, so a shorter document or another
    // grid is refused during setup.
    if (t->frameCount() != kFrames || t->ThumbnailPageCount < kFrames)
        throw imaging::Error(document + " does not fill 15 thumbnail frames");
    return t;
}

// Pages 0 to n - 1.
std::vector<int> firstPages(int n)
{
    std::vector<int> pages;
    pages.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i)
        pages.push_back(i);
    return pages;
}

// Runs the interface's events until the window's pictures are all shown.
void waitFilled(navigation::ThumbnailWindow &t)
{
    // With nothing pending no signal would come, and the loop below would sit out its full minute.
    if (!t.filling())
        return;
    QEventLoop loop;
    QObject::connect(&t, &navigation::ThumbnailWindow::filled, &loop, &QEventLoop::quit);
    // Either the signal or this timer ends the loop, so filling() is asked again afterwards to
    // tell success from a timeout.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    if (t.filling())
        throw imaging::Error("the thumbnails were not made within a minute");
}

} // namespace

Case thumbnailFillCase(const std::string &document)
{
    auto t = thumbnailWindow(document);
    return {"thumbnails15", "Thumbnails window: fill 15 frames with fitted grey pages (300 dpi G4)", [t] {
                t->FillThumbnails();
                waitFilled(*t);
                gKeep = gKeep + std::size_t(t->frames.back()->ImageWidth());
            }};
}

Case thumbnailSerialCase(const std::string &document)
{
    auto t = thumbnailWindow(document);
    // Taken from the laid-out window, so these pictures have the size of the frames in the fill
    // case.
    const QSize size = t->frames[0]->size();
    const QString file = QString::fromStdString(document);
    const std::vector<int> pages = firstPages(kFrames);
    return {"thumbnails15_serial", "  the same 15 thumbnails made on one thread", [t, size, file, pages] {
                const auto pictures = navigation::makeThumbnails(file, pages, size, 1);
                gKeep = gKeep + std::size_t(pictures.back().width());
            }};
}

std::vector<Case> vectorThumbnailCases(const std::string &pdf)
{
    constexpr int kPages = 20;
    writeVectorPdf(pdf, kPages);
    auto t = thumbnailWindow(pdf);
    const QSize size = t->frames[0]->size();
    const QString file = QString::fromStdString(pdf);
    const std::vector<int> pages = firstPages(kPages);
    // Opened once and shared, so the scaled case does not pay for opening; the one-thread case
    // hands over the file name instead.
    std::shared_ptr<imaging::Document> doc = imaging::openDocument(pdf);
    return {
        {"thumbnails_vector20", "Thumbnails of a 20-page vector PDF, one thread, drawn at the frame's size",
         [t, size, file, pages] {
             const auto pictures = navigation::makeThumbnails(file, pages, size, 1);
             if (!pictures.back())
                 throw imaging::Error("a vector thumbnail was not made");
             gKeep = gKeep + std::size_t(pictures.back().width());
         }},
        {"thumbnails_vector20_scaled", "  the same pages read whole and scaled to the frame's size",
         [doc, size] {
             imaging::ViewParams view;
             view.fitMode = imaging::FitMode::Window;
             view.viewport = size;
             for (int i = 0; i < kPages; ++i) {
                 const imaging::Image page = doc->readPage(i);
                 const imaging::Scale sc = imaging::computeScale(page.width(), page.height(), view);
                 const QSize out = imaging::scaledSize(page.width(), page.height(), sc);
                 gKeep = gKeep
                         + std::size_t(
                             imaging::renderRegion(page, sc, QRect(QPoint(0, 0), out), imaging::kScaleBest).width());
             }
         }},
    };
}

Case fifteenDecodesCase(const std::string &document)
{
    std::shared_ptr<imaging::Document> doc = imaging::openDocument(document);
    return {"decodes15", "15 plain decodes (readPage) of the same pages, open document", [doc] {
                for (int i = 0; i < kFrames; ++i)
                    gKeep = gKeep + std::size_t(doc->readPage(i).width());
            }};
}

Case openListingCase(const std::string &directory)
{
    const QString dir = QString::fromStdString(directory);
    QDir().mkpath(dir);
    static const char *const kinds[] = {".tif", ".pcx", ".txt", ".jpg", ".dat"};
    for (int i = 0; i < 10000; ++i) {
        // The files stay empty, as only their names matter; number 7 becomes scan00007.txt, and
        // each of the five endings gets 2000 files.
        QFile f(dir + QStringLiteral("/scan%1%2").arg(i, 5, 10, QLatin1Char('0')).arg(QLatin1String(kinds[i % 5])));
        if (!f.open(QIODevice::WriteOnly))
            throw imaging::Error("cannot make the files in " + directory);
    }
    auto list = std::make_shared<navigation::OpenFileList>();
    list->setPattern(navigation::kGraphicsPattern);
    list->setPath(dir);
    return {"list10000", "Open dialog: re-read a directory of 10 000 files, graphics pattern", [list] {
                list->refresh();
                gKeep = gKeep + std::size_t(list->listCount());
            }};
}

double uiStallMaxMs(const std::string &document)
{
    auto t = thumbnailWindow(document);
    const int pages = t->ThumbnailPageCount;
    // The interface's clock: a timer due every 2 ms; the longest gap between
    // two of its ticks is the longest the interface did not answer.
    QElapsedTimer clock;
    double longest = 0;
    qint64 last = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(2);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        // A tick can fire only when the event loop runs, so work that blocks the thread for 40 ms
        // shows as a gap of about 40 instead of 2.
        longest = std::max(longest, double(now - last) / 1e6);
        last = now;
    });
    clock.start();
    tick.start();
    // Every screen of the file in turn, as a user scrolling down would see it.
    int made = 0;
    for (int screen = 0; made < pages; ++screen) {
        // Running the loop briefly lets ticks fire between screens; otherwise the blocking work of
        // two screens could join into one gap.
        QEventLoop settle;
        QTimer::singleShot(5, &settle, &QEventLoop::quit);
        settle.exec();
        t->scrollBar->setValue(screen); // fills the screen
        waitFilled(*t);
        // Counts whole screens: 200 pages in 15 frames take 14 turns, the last one only partly
        // filled.
        made += t->frameCount();
    }
    tick.stop();
    gKeep = gKeep + std::size_t(t->frames.back()->ImageWidth());
    return longest;
}

} // namespace bench
