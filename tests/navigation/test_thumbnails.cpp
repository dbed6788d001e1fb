#include <QAction>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScrollBar>
#include <QTest>

#include <leptonica/allheaders.h>

#include <cstdlib>
#include <utility>

#include "document/jobs.h"
#include "imaging/document.h"
#include "imaging/render.h"
#include "nav_fixture.h"
#include "navigation/thumbnails.h"
#include "shell/settings.h"

using navigation::ThumbnailFrame;
using navigation::ThumbnailWindow;
using navigation::thumbnailWindow;
using shell::appState;

namespace {

struct ThumbnailTest : NavFixture {
    void TearDown() override
    {
        navigation::setThumbnailFileChooser(nullptr);
        NavFixture::TearDown();
    }
    QString doc(int pages)
    {
        const QString path = home.path() + QString("/doc%1.tif").arg(pages);
        QFile::remove(path);
        return tiff(path, pages);
    }
    void setFrames(const QString &value)
    {
        ASSERT_TRUE(shell::writeSetting(appState(), shell::keys::ThumbnailFrames, value));
    }
    // Thumbnails of `file` as the View menu entry shows them.
    ThumbnailWindow *show(const QString &file)
    {
        openWindowWith(file);
        navigation::showThumbnails(viewer::activeWindow());
        ThumbnailWindow *t = thumbnailWindow();
        // The pictures are made in the background; they show when done.
        EXPECT_TRUE(QTest::qWaitFor([t] { return !t->filling(); }, 10000)) << "the thumbnails were never made";
        return t;
    }
    int visibleFrames(ThumbnailWindow *t)
    {
        int n = 0;
        for (auto *f : t->frames)
            n += f->isVisibleTo(t);
        return n;
    }
    // Pages shown by the frames of the grid, -1 for an empty frame.
    std::vector<int> shownPages(ThumbnailWindow *t)
    {
        std::vector<int> pages;
        pages.reserve(std::size_t(t->frameCount()));
        for (int k = 0; k < t->frameCount(); ++k)
            pages.push_back(t->frames[std::size_t(k)]->shownFile().isEmpty() ? -1
                                                                             : t->frames[std::size_t(k)]->shownPage());
        return pages;
    }
};

std::vector<int> range(int from, int count, int emptyAfter = 0)
{
    std::vector<int> v;
    v.reserve(std::size_t(count) + std::size_t(emptyAfter));
    for (int i = 0; i < count; ++i)
        v.push_back(from + i);
    v.insert(v.end(), std::size_t(emptyAfter), -1);
    return v;
}

TEST_F(ThumbnailTest, GridAndScrollBarFollowPagesAndFrameSetting)
{
    const struct {
        int pages;
        const char *frames;
        int rows, cols;
        bool bar;
        int barMax;
        std::vector<int> shown;
    } cases[] = {
        {1, "6", 1, 2, false, 0, {0, -1}},
        {2, "6", 1, 2, false, 0, {0, 1}},
        {5, "6", 2, 3, false, 0, range(0, 5, 1)},
        {7, "6", 2, 3, true, 1, range(0, 6)},
        {10, "6", 2, 3, true, 1, range(0, 6)},
        {12, "6", 2, 3, true, 1, range(0, 6)}, // a multiple of the frames: no empty last screen
        {10, "10", 2, 3, true, 1, range(0, 6)}, // ten asked for, six in the grid
        {7, "15", 3, 5, false, 0, range(0, 7, 8)},
        {40, "15", 3, 5, true, 2, range(0, 15)},
        {45, "15", 3, 5, true, 2, range(0, 15)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.pages) + " pages, frames " + c.frames);
        setFrames(c.frames);
        ThumbnailWindow *t = show(doc(c.pages));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->windowTitle(), "Thumbnails");
        EXPECT_EQ(t->ThumbnailPageCount, c.pages);
        EXPECT_EQ(t->FrameRows, c.rows);
        EXPECT_EQ(t->FrameColumns, c.cols);
        EXPECT_EQ(visibleFrames(t), c.rows * c.cols);
        EXPECT_EQ(t->scrollBar->isVisibleTo(t), c.bar);
        EXPECT_EQ(shownPages(t), c.shown);
        if (c.bar) {
            EXPECT_EQ(t->scrollBar->value(), 0);
            EXPECT_EQ(t->scrollBar->maximum(), c.barMax);
            // The bar's end shows the last page, in a screen that starts full.
            t->scrollBar->setValue(t->scrollBar->maximum());
            const std::vector<int> last = shownPages(t);
            EXPECT_NE(std::find(last.begin(), last.end(), c.pages - 1), last.end());
            EXPECT_EQ(last.front(), c.barMax * c.rows * c.cols);
        }
        // Frames tile the window row by row without overlapping.
        const QRect last = t->frames[std::size_t(c.rows * c.cols - 1)]->geometry();
        EXPECT_EQ(last.left(), t->frames[std::size_t(c.cols - 1)]->geometry().left());
        EXPECT_EQ(last.top(), t->frames[std::size_t((c.rows - 1) * c.cols)]->geometry().top());
        EXPECT_GT(last.left(), t->frames[0]->geometry().right() * (c.cols - 1) - 1);
        t->closeThumbnails();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(thumbnailWindow(), nullptr);
    }
}

TEST_F(ThumbnailTest, ScrollingShowsLaterPagesAndTheCaptionFollowsThePointer)
{
    setFrames("15");
    ThumbnailWindow *t = show(doc(40));
    t->scrollBar->setValue(2);
    EXPECT_EQ(shownPages(t), range(30, 10, 5)); // pages 31 to 40, five empty frames
    t->pointerOverFrame(0);
    EXPECT_EQ(t->windowTitle(), "Page 31 of 40");
    t->pointerOverFrame(9);
    EXPECT_EQ(t->windowTitle(), "Page 40 of 40");
    t->pointerOverFrame(10);
    EXPECT_EQ(t->windowTitle(), "");
    // What the user reads is the child window's caption.
    EXPECT_EQ(t->subWindow()->windowTitle(), "");
    QTest::mouseMove(t->frames[1]->viewport(), QPoint(5, 5));
    EXPECT_EQ(t->windowTitle(), "Page 32 of 40");
    EXPECT_EQ(t->subWindow()->windowTitle(), "Page 32 of 40");
    t->scrollBar->setValue(3); // past the end: the last screen stays
    EXPECT_EQ(shownPages(t), range(30, 10, 5));
}

TEST_F(ThumbnailTest, WindowAndScrollBarLieInsideTheMasterWindow)
{
    // The screen is wider and taller than the master's client area: the
    // window must not reach past it, or its scroll bar could not be used.
    setFrames("15");
    ThumbnailWindow *t = show(doc(40));
    QWidget *area = master->mdiArea()->viewport();
    ASSERT_LT(area->width(), 1580);
    const QRect outer = t->subWindow()->geometry();
    EXPECT_EQ(outer.topLeft(), QPoint(0, 0));
    EXPECT_LE(outer.width(), area->width());
    EXPECT_LE(outer.height(), area->height());
    ASSERT_TRUE(t->scrollBar->isVisibleTo(t));
    const QRect bar(t->scrollBar->mapTo(area, QPoint(0, 0)), t->scrollBar->size());
    EXPECT_TRUE(area->rect().contains(bar));
}

TEST_F(ThumbnailTest, FrameCountEntriesRelayoutAndHideSurplusFrames)
{
    setFrames("6");
    ThumbnailWindow *t = show(doc(40));
    EXPECT_EQ(t->action("mnu15frames")->text(), "&15 Frames");
    t->action("mnu15frames")->trigger();
    EXPECT_EQ(visibleFrames(t), 15);
    EXPECT_EQ(t->scrollBar->maximum(), 2);
    t->action("mnu6frames")->trigger();
    EXPECT_EQ(t->frames.size(), 15u); // created frames stay
    EXPECT_EQ(visibleFrames(t), 6);
    EXPECT_EQ(t->scrollBar->maximum(), 6); // pages 37 to 40 on the seventh screen
    // Not written to the settings file.
    EXPECT_EQ(shell::readThumbnailFramesSetting(appState()), 6);
}

TEST_F(ThumbnailTest, ActivatingAFrameShowsItsPageInTheImageWindow)
{
    setFrames("6");
    const QString file = doc(10);
    ThumbnailWindow *t = show(file);
    ImageWindow *w = viewer::activeWindow();
    t->scrollBar->setValue(1); // pages 7 to 12: frame 3 holds the last page
    appState().view.Magnification = 50;
    emit t->frames[3]->doubleClicked();
    EXPECT_EQ(w->view()->CurrentPage(), 9);
    EXPECT_EQ(w->view()->Zoom(), 50);
    EXPECT_EQ(w->caption(), file + " Page 10 of 10");
    EXPECT_EQ(master->mdiArea()->activeSubWindow(), w->subWindow());

    // An empty frame (pages 11 and 12 do not exist) leaves the window as it is.
    emit t->frames[4]->doubleClicked();
    EXPECT_EQ(w->view()->ImageFile(), file);
    EXPECT_EQ(w->view()->CurrentPage(), 9);
    EXPECT_EQ(w->caption(), file + " Page 10 of 10");
}

TEST_F(ThumbnailTest, EachFrameHasItsPageNumberUnderIt)
{
    setFrames("6");
    ThumbnailWindow *t = show(doc(10));
    const auto numbers = [t] {
        std::vector<QString> texts;
        texts.reserve(std::size_t(t->frameCount()));
        for (int k = 0; k < t->frameCount(); ++k)
            texts.push_back(t->findChild<QLabel *>(QString("pictPage(%1)").arg(k))->text());
        return texts;
    };
    EXPECT_EQ(numbers(), (std::vector<QString>{"1", "2", "3", "4", "5", "6"}));
    for (int k = 0; k < t->frameCount(); ++k) {
        SCOPED_TRACE(k);
        const QRect frame = t->frames[std::size_t(k)]->geometry();
        const QLabel *number = t->pageNumbers[std::size_t(k)];
        EXPECT_TRUE(number->isVisibleTo(t));
        EXPECT_EQ(number->geometry().top(), frame.bottom() + 1);
        EXPECT_EQ(number->geometry().left(), frame.left());
        EXPECT_EQ(number->geometry().width(), frame.width());
        EXPECT_GE(number->height(), number->fontMetrics().height());
    }
    t->scrollBar->setValue(1); // pages 7 to 10, two empty frames
    EXPECT_EQ(numbers(), (std::vector<QString>{"7", "8", "9", "10", "", ""}));
    t->action("mnu15frames")->trigger();
    EXPECT_EQ(t->findChild<QLabel *>("pictPage(14)")->text(), ""); // pages 1 to 10 in 15 frames
    EXPECT_EQ(t->findChild<QLabel *>("pictPage(9)")->text(), "10");
    t->action("mnu6frames")->trigger();
    EXPECT_FALSE(t->findChild<QLabel *>("pictPage(14)")->isVisibleTo(t));
}

TEST_F(ThumbnailTest, FaxPagesShowInTheirPaperProportionsInFrameAndWindow)
{
    // 408 x 196 dots at 204 x 98 dpi: a square of paper, two inches each way.
    imaging::Image fax = imaging::Image::create(408, 196, 1, "fax");
    pixSetAll(fax.get());
    fax.setResolution(204, 98);
    const QString tif = home.path() + "/fax.tif", pcx = home.path() + "/fax.pcx";
    imaging::writePage(fax, tif.toStdString(), imaging::Format::Tiff, false);
    // The same pixels where the file gives their shape but no unit.
    const QString unitless = home.path() + "/unitless.tif";
    fax.setResolution(0, 0);
    fax.setUnitlessResolution(204, 98);
    imaging::writePage(fax, unitless.toStdString(), imaging::Format::Tiff, false);
    imaging::writePage(fax, pcx.toStdString(), imaging::Format::Pcx, false);
    const struct {
        const char *what;
        QString file;
        short unsquash;
        double widthPerHeight; // of the page drawn in the frame
        int windowAspect; // the image window's AspectRatio after a double-click
    } cases[] = {
        {"fax TIFF", tif, 0, 1.0, 48},
        {"fax TIFF without a resolution unit", unitless, 0, 1.0, 48},
        {"correction off", tif, 1, 408.0 / 196.0, 100},
        {"PCX files are never corrected", pcx, 0, 408.0 / 196.0, 100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        appState().view.UnsquashSetting = c.unsquash;
        ThumbnailWindow *t = show(c.file);
        ThumbnailFrame *f = t->frames[0];
        // The black page's pixels on screen, found in a grab of the frame.
        const QImage seen = f->viewport()->grab().toImage().convertToFormat(QImage::Format_Grayscale8);
        QRect ink;
        for (int y = 0; y < seen.height(); ++y)
            for (int x = 0; x < seen.width(); ++x)
                if (seen.pixelColor(x, y).value() < 40)
                    ink |= QRect(x, y, 1, 1);
        ASSERT_GT(ink.height(), 40);
        EXPECT_NEAR(double(ink.width()) / ink.height(), c.widthPerHeight, 0.06) << ink.width() << " x " << ink.height();

        ImageWindow *w = viewer::activeWindow();
        emit f->doubleClicked();
        EXPECT_EQ(w->view()->AspectRatio(), c.windowAspect);
        const QSize page = w->view()->pageRect().size();
        EXPECT_NEAR(double(page.width()) / page.height(), c.widthPerHeight, 0.06)
            << page.width() << " x " << page.height();
        t->closeThumbnails();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(ThumbnailTest, ViewMenuEntryRelaysOutOnlyForAnotherFile)
{
    const QString five = doc(5), two = doc(2);
    ThumbnailWindow *t = show(five);
    EXPECT_FALSE(appState().scratch.ThumbnailReload);
    EXPECT_EQ(t->ThumbnailPageCount, 5);
    openWindowWith(two);
    navigation::showThumbnails(viewer::activeWindow());
    EXPECT_EQ(thumbnailWindow(), t); // one window only
    EXPECT_EQ(master->mdiArea()->activeSubWindow(), t->subWindow());
    EXPECT_EQ(t->ThumbnailPageCount, 2);
    EXPECT_EQ(visibleFrames(t), 2);
    EXPECT_FALSE(appState().scratch.ThumbnailReload);

    // The Thumbnails window's menus fill the menu bar while it is active.
    QStringList bar;
    for (QAction *a : master->menuBar()->actions())
        bar << a->text();
    EXPECT_EQ(bar, (QStringList{"&File", "&View"}));
    EXPECT_EQ(t->action("mnuOpen")->text(), "&Open Thumbnails");
    EXPECT_EQ(t->action("mnuExit")->text(), "&Close Thumbnails");
}

TEST_F(ThumbnailTest, OpenThumbnailsTakesTheChosenFileAndCloseKeepsIt)
{
    const QString five = doc(5), seven = doc(7);
    ThumbnailWindow *t = show(five);
    navigation::setThumbnailFileChooser([] { return std::optional<QString>(); });
    t->action("mnuOpen")->trigger(); // cancelled
    EXPECT_EQ(t->ThumbnailPageCount, 5);
    EXPECT_TRUE(dialogs.boxes.empty());
    navigation::setThumbnailFileChooser([&] { return std::optional<QString>(seven); });
    t->action("mnuOpen")->trigger();
    EXPECT_EQ(appState().scratch.ThumbnailFile, seven);
    EXPECT_EQ(t->ThumbnailPageCount, 7);
    EXPECT_EQ(shownPages(t), range(0, 6));
    t->action("mnuExit")->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(thumbnailWindow(), nullptr);
    EXPECT_EQ(appState().scratch.ThumbnailFile, seven);
}

// The share of pixels that are neither black nor white.
double greyShare(const imaging::Image &img, double *meanDarkness)
{
    PIX *g = pixConvertTo8(img.get(), 0);
    const int w = pixGetWidth(g), h = pixGetHeight(g);
    long grey = 0;
    double dark = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            l_uint32 v = 0;
            pixGetPixel(g, x, y, &v);
            grey += v > 8 && v < 247;
            dark += (255.0 - v) / 255.0;
        }
    pixDestroy(&g);
    *meanDarkness = dark / (double(w) * h);
    return double(grey) / (double(w) * h);
}

TEST_F(ThumbnailTest, BilevelPageBecomesGreyNotNoise)
{
    // A 300 dpi text page, fitted into a frame of about a twelfth of its size.
    const QString file = home.path() + "/page300.tif";
    imaging::Image page = fixtures::textPage(1240, 1754, 1, 300, 300);
    imaging::writePage(page, file.toStdString(), imaging::Format::Tiff, false);
    const auto thumbs = navigation::makeThumbnails(file, {0}, QSize(100, 140), 1);
    ASSERT_TRUE(thumbs[0]);
    EXPECT_LE(thumbs[0].width(), 100);
    EXPECT_EQ(thumbs[0].height(), 140);
    EXPECT_EQ(thumbs[0].depth(), 8);
    double dark = 0;
    EXPECT_GT(greyShare(thumbs[0], &dark), 0.3);
    // The page's ink is kept as grey: the mean darkness matches its coverage.
    l_int32 black = 0;
    pixCountPixels(page.get(), &black, nullptr);
    EXPECT_NEAR(dark, double(black) / (1240.0 * 1754.0), 0.03);

    // The frame shows it so.
    ThumbnailWindow *t = show(file);
    ASSERT_NE(t->frames[0]->ImageHandle(), nullptr);
    EXPECT_EQ(t->frames[0]->PaletteKind(), 2);
    // Within the page on screen (the frame's own background is grey too).
    const QImage seen =
        t->frames[0]->viewport()->grab(t->frames[0]->pageRect()).toImage().convertToFormat(QImage::Format_Grayscale8);
    ASSERT_GT(seen.width() * seen.height(), 1000);
    int mid = 0;
    for (int y = 0; y < seen.height(); ++y)
        for (int x = 0; x < seen.width(); ++x)
            mid += seen.pixelColor(x, y).value() > 8 && seen.pixelColor(x, y).value() < 247;
    EXPECT_GT(mid, seen.width() * seen.height() / 25); // sampling would leave none
}

TEST_F(ThumbnailTest, ThreadedThumbnailsEqualOneByOne)
{
    const QString file = doc(12);
    std::vector<int> pages = range(0, 12);
    pages.push_back(40); // a page the file does not have
    const auto serial = navigation::makeThumbnails(file, pages, QSize(60, 50), 1);
    ASSERT_EQ(serial.size(), pages.size());
    // A pool of five for the call, and the program's page pool.
    for (const int threads : {5, 0}) {
        SCOPED_TRACE(threads);
        const auto threaded = navigation::makeThumbnails(file, pages, QSize(60, 50), threads);
        ASSERT_EQ(threaded.size(), pages.size());
        for (std::size_t i = 0; i + 1 < pages.size(); ++i) {
            ASSERT_TRUE(serial[i] && threaded[i]) << i;
            std::string why;
            EXPECT_TRUE(fixtures::samePixels(serial[i], threaded[i], &why)) << i << ": " << why;
        }
        EXPECT_FALSE(threaded.back());
    }
    EXPECT_EQ(document::pageJobs().outstanding(), 0);
    // Pages differ in height, so a mix-up of pages would show.
    EXPECT_FALSE(fixtures::samePixels(serial[0], serial[11]));
    EXPECT_FALSE(serial.back());
    // A file that is gone gives empty entries, not an error.
    EXPECT_FALSE(navigation::makeThumbnails(home.path() + "/gone.tif", {0}, QSize(60, 50), 0)[0]);
}

} // namespace

namespace {

// The pictures come from jobs: a step of the scroll bar while they are made
// shows the new screen's pages only, and a window closed meanwhile leaves no
// job behind.
TEST_F(ThumbnailTest, PicturesMadeInTheBackgroundBelongToTheScreenShown)
{
    const QString file = doc(30);
    openWindowWith(file);
    navigation::showThumbnails(viewer::activeWindow());
    ThumbnailWindow *t = thumbnailWindow();
    ASSERT_EQ(t->frameCount(), 6);
    t->scrollBar->setValue(2); // before the first screen's pictures are all there
    ASSERT_TRUE(QTest::qWaitFor([t] { return !t->filling(); }, 10000));
    EXPECT_EQ(shownPages(t), range(12, 6));
    std::vector<int> pages = range(12, 6);
    const auto expected = navigation::makeThumbnails(file, pages, t->frames[0]->size(), 1);
    QTest::qWait(50); // a late picture of the first screen would land now
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        const imaging::Image *shown = t->frames[std::size_t(k)]->ImageHandle();
        ASSERT_NE(shown, nullptr);
        std::string why;
        EXPECT_TRUE(fixtures::samePixels(*shown, expected[std::size_t(k)], &why)) << why;
    }

    t->scrollBar->setValue(0);
    t->closeThumbnails();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(thumbnailWindow(), nullptr);
    EXPECT_EQ(document::pageJobs().outstanding(), 0) << "the closed window's pictures are still being made";
    QTest::qWait(50);
}

// A vector PDF page's thumbnail is drawn at the frame's size; it must look
// like the full page scaled down. The tolerances are those of a fitted view
// drawn at its size: Poppler's antialiasing at the two scales differs by at
// most 2.4 on average and 1.1 % of pixels here, the next page (same layout,
// other text) by 15 and 7 %.
TEST_F(ThumbnailTest, VectorPdfThumbnailIsTheFullPageScaledDown)
{
    const QString file = QString::fromStdString(fixtures::sample("letter.pdf"));
    auto doc = imaging::openDocument(file.toStdString());
    ASSERT_GE(doc->pageCount(), 2);
    ASSERT_TRUE(doc->drawnPageSize(0)) << "the sample is not a drawn page";
    const auto scaledPage = [&](int page, QSize frame) {
        const imaging::Image full = doc->readPage(page);
        imaging::ViewParams view;
        view.fitMode = imaging::FitMode::Window;
        view.viewport = frame;
        const imaging::Scale sc = imaging::computeScale(full.width(), full.height(), view);
        const QSize out = imaging::scaledSize(full.width(), full.height(), sc);
        return imaging::renderRegion(full, sc, QRect(QPoint(0, 0), out), imaging::kScaleArea)
            .convertToFormat(QImage::Format_Grayscale8);
    };
    // Mean difference, and the share of pixels differing by more than 64.
    const auto differ = [](const QImage &a, const QImage &b) {
        double sum = 0, far = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const int d = std::abs(int(a.constScanLine(y)[x]) - int(b.constScanLine(y)[x]));
                sum += d;
                far += d > 64;
            }
        const double n = double(a.width()) * a.height();
        return std::pair(sum / n, far / n);
    };
    for (const QSize frame : {QSize(100, 140), QSize(240, 190), QSize(300, 120)}) {
        SCOPED_TRACE(frame.width());
        const auto thumbs = navigation::makeThumbnails(file, {0, 1}, frame, 1);
        ASSERT_TRUE(thumbs[0] && thumbs[1]);
        const QImage want = scaledPage(0, frame);
        const QImage got = imaging::toQImage(thumbs[0]).convertToFormat(QImage::Format_Grayscale8);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_TRUE(got.width() == frame.width() || got.height() == frame.height());
        const auto [mean, far] = differ(got, want);
        EXPECT_LT(mean, 6.0);
        EXPECT_LT(far, 0.03);
        const QImage other = scaledPage(1, frame);
        if (other.size() == got.size()) {
            const auto [otherMean, otherFar] = differ(got, other);
            EXPECT_TRUE(otherMean >= 6.0 || otherFar >= 0.03) << "page 2 passes for page 1";
        }
    }
}

} // namespace
