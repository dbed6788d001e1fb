// The mouse and drop habits of desktop viewers: the wheel, the middle-button
// drag, Ctrl + wheel zoom about the pointer, and files dropped from a file manager.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>

#include "viewer/file_drops.h"
#include "viewer/magnification.h"
#include "window_test.h"

using namespace viewer;

using shell::appState;

namespace {

void wheel(QWidget *target, QPoint at, QPoint angle, Qt::KeyboardModifiers mods = {})
{
    QWheelEvent e(at, target->mapToGlobal(at), QPoint(), angle, Qt::NoButton, mods, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &e);
}

struct Habits : fixtures::WindowTest {
    void SetUp() override
    {
        WindowTest::SetUp();
        CreateImageWindow();
    }
    // A page much larger than the window, so it scrolls both ways.
    QString bigPage(const QString &name = "big.tif", int pages = 1)
    {
        return writeTiff(inHome(name), pages, 2400, 3000);
    }
    void showBig()
    {
        load(bigPage());
        view()->setFitMode(imaging::FitMode::Off);
        view()->setZoom(100);
        view()->Display();
        QCoreApplication::processEvents();
        ASSERT_GT(view()->horizontalScrollBar()->maximum(), 500);
        ASSERT_GT(view()->verticalScrollBar()->maximum(), 500);
    }
    // Sends a drop of `urls` on `target`; whether the drag was taken.
    bool drop(QWidget *target, const QList<QUrl> &urls)
    {
        QMimeData data;
        data.setUrls(urls);
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(target, &dropped);
        QCoreApplication::processEvents();
        return dropped.isAccepted();
    }
    static QList<QUrl> urls(const QStringList &paths)
    {
        QList<QUrl> out;
        for (const QString &p : paths)
            out << QUrl::fromLocalFile(p);
        return out;
    }
};

} // namespace

TEST_F(Habits, WheelScrollsDownShiftWheelSidewaysCtrlWheelOnlyZooms)
{
    showBig();
    QWidget *vp = view()->viewport();
    const int perNotch = QApplication::wheelScrollLines() * 50;
    const struct {
        const char *what;
        QPoint angle;
        Qt::KeyboardModifiers mods;
        QPoint scrolled;
    } table[] = {
        {"wheel towards the user", {0, -120}, {}, {0, perNotch}},
        {"wheel away, back again", {0, 120}, {}, {0, -perNotch}},
        {"Shift + wheel towards", {0, -120}, Qt::ShiftModifier, {perNotch, 0}},
        {"a horizontal wheel", {-240, 0}, {}, {2 * perNotch, 0}},
    };
    view()->setScrollX(300);
    view()->setScrollY(300);
    for (const auto &t : table) {
        SCOPED_TRACE(t.what);
        const QPoint before(view()->ScrollX(), view()->ScrollY());
        wheel(vp, QPoint(100, 100), t.angle, t.mods);
        EXPECT_EQ(QPoint(view()->ScrollX(), view()->ScrollY()) - before, t.scrolled);
    }
    // Ctrl + wheel zooms and does not scroll by itself; a half notch waits
    // for its other half.
    QSignalSpy zooms(view(), &ImagingControl::wheelZoom);
    wheel(vp, QPoint(100, 100), {0, 60}, Qt::ControlModifier);
    EXPECT_EQ(zooms.count(), 0);
    wheel(vp, QPoint(100, 100), {0, 60}, Qt::ControlModifier);
    ASSERT_EQ(zooms.count(), 1);
    EXPECT_EQ(zooms[0][0].toInt(), 1);
    EXPECT_EQ(zooms[0][1].toPointF(), QPointF(100, 100));
}

// A plain wheel at an end of the vertical range goes past it, a whole notch
// at a time, instead of scrolling; inside the range it scrolls as ever.
TEST_F(Habits, WheelPastAnEndOfTheRangeIsReportedPerNotch)
{
    showBig();
    QWidget *vp = view()->viewport();
    QSignalSpy past(view(), &ImagingControl::wheelPastEnd);
    const int bottom = view()->verticalScrollBar()->maximum();
    const struct {
        const char *what;
        int from; // scroll position before
        QPoint angle;
        Qt::KeyboardModifiers mods;
        int reported; // 0: none
        bool scrolls;
    } table[] = {
        {"down at the bottom", bottom, {0, -120}, {}, +1, false},
        {"up at the top", 0, {0, 120}, {}, -1, false},
        {"down from the top", 0, {0, -120}, {}, 0, true},
        {"down, one step short of the bottom", bottom - 10, {0, -120}, {}, 0, true},
        {"half a notch at the bottom", bottom, {0, -60}, {}, 0, false},
        {"Shift + wheel at the bottom", bottom, {0, -120}, Qt::ShiftModifier, 0, true},
    };
    for (const auto &t : table) {
        SCOPED_TRACE(t.what);
        past.clear();
        view()->setScrollY(t.from);
        view()->setScrollX(300);
        wheel(vp, QPoint(100, 100), t.angle, t.mods);
        ASSERT_EQ(past.count(), t.reported ? 1 : 0);
        if (t.reported) {
            EXPECT_EQ(past[0][0].toInt(), t.reported);
        }
        EXPECT_EQ(view()->ScrollY() != t.from || view()->ScrollX() != 300, t.scrolls);
    }
    // Two half notches at the bottom make one; a half notch back up in
    // between starts the count again.
    past.clear();
    view()->setScrollY(bottom);
    wheel(vp, QPoint(100, 100), {0, -60});
    wheel(vp, QPoint(100, 100), {0, -60});
    EXPECT_EQ(past.count(), 1);
    past.clear();
    view()->setScrollY(0);
    wheel(vp, QPoint(100, 100), {0, 60});
    wheel(vp, QPoint(100, 100), {0, -60}); // scrolls down a little
    view()->setScrollY(0);
    wheel(vp, QPoint(100, 100), {0, 60});
    EXPECT_EQ(past.count(), 0);

    // A page that fits has no range: any notch goes past.
    view()->setFitMode(imaging::FitMode::Window);
    view()->Display();
    past.clear();
    wheel(vp, QPoint(100, 100), {0, -120});
    wheel(vp, QPoint(100, 100), {0, 120});
    ASSERT_EQ(past.count(), 2);
    EXPECT_EQ(past[0][0].toInt(), 1);
    EXPECT_EQ(past[1][0].toInt(), -1);
}

TEST_F(Habits, CtrlWheelZoomsByTheZoomStepAboutThePointer)
{
    showBig();
    view()->setScrollX(400);
    view()->setScrollY(500);
    const QPointF pointer(150, 120);
    const QPointF under = view()->toImage(pointer);
    const struct {
        int notches;
        double zoom;
    } steps[] = {{1, 125}, {2, 195}, {-1, 156}};
    for (const auto &s : steps) {
        SCOPED_TRACE(s.notches);
        viewWheelZoom(w(), s.notches, pointer); // what the window does with the control's wheelZoom
        EXPECT_NEAR(view()->zoomValue(), s.zoom, 0.5);
        // The page pixel under the pointer stays there, to within a screen pixel.
        const QPointF now = view()->toImage(pointer);
        const double tolerance = 100.0 / view()->zoomValue();
        EXPECT_NEAR(now.x(), under.x(), tolerance);
        EXPECT_NEAR(now.y(), under.y(), tolerance);
    }
}

TEST_F(Habits, MiddleButtonDragsThePageAndStillReportsTheButton)
{
    showBig();
    view()->setScrollX(300);
    view()->setScrollY(300);
    QSignalSpy mouse(view(), &ImagingControl::mouseEvent);
    QWidget *vp = view()->viewport();
    QTest::mousePress(vp, Qt::MiddleButton, {}, QPoint(200, 200));
    QMouseEvent move(QEvent::MouseMove, QPointF(150, 260), vp->mapToGlobal(QPointF(150, 260)), Qt::NoButton,
                     Qt::MiddleButton, {});
    QApplication::sendEvent(vp, &move);
    QTest::mouseRelease(vp, Qt::MiddleButton, {}, QPoint(150, 260));
    // The page follows the pointer: dragged left and down, it shows more of
    // the right and the top.
    EXPECT_EQ(view()->ScrollX(), 350);
    EXPECT_EQ(view()->ScrollY(), 240);
    ASSERT_EQ(mouse.count(), 1);
    EXPECT_EQ(mouse[0][0].toInt(), mousebutton::Middle);
    EXPECT_EQ(appState().view.MouseTool, shell::MouseTool::Off); // no tool armed by the drag

    // A left drag after it is no pan.
    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(200, 200));
    QMouseEvent leftMove(QEvent::MouseMove, QPointF(100, 100), vp->mapToGlobal(QPointF(100, 100)), Qt::NoButton,
                         Qt::LeftButton, {});
    QApplication::sendEvent(vp, &leftMove);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(view()->ScrollX(), 350);
    EXPECT_EQ(view()->ScrollY(), 240);
}

TEST_F(Habits, DroppedFilesOpenAsTheOpenDialogOpensThem)
{
    ImageWindow *first = w();
    CreateImageWindow();
    ImageWindow *second = w();
    const QString a = writeTiff(inHome("a.tif"), 3);
    const QString b = writeTiff(inHome("b.tif"), 1);

    // On a window that is not active: that window shows the file.
    ASSERT_TRUE(drop(first, urls({a})));
    EXPECT_EQ(activeWindow(), first);
    EXPECT_EQ(first->view()->ImageFile(), a);
    EXPECT_EQ(first->caption(), a + " Page 1 of 3");
    EXPECT_EQ(second->view()->ImageFile(), "");

    // Two files on the master window: the active window takes the first,
    // a new window the second.
    const int before = visibleImageWindows();
    ASSERT_TRUE(drop(master.get(), urls({b, a})));
    EXPECT_EQ(first->view()->ImageFile(), b);
    EXPECT_EQ(visibleImageWindows(), before + 1);
    EXPECT_EQ(w()->view()->ImageFile(), a);
    EXPECT_NE(w(), first);
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(Habits, DropsThatOpenNothingAreRefused)
{
    const QString a = writeTiff(inHome("a.tif"), 1);
    const struct {
        const char *what;
        QList<QUrl> urls;
        int noOpen;
    } table[] = {
        {"a web address", {QUrl("https://example.org/a.tif")}, 0},
        {"a folder", urls({home.path()}), 0},
        {"a file while Open is switched off", urls({a}), 1},
    };
    for (const auto &t : table) {
        SCOPED_TRACE(t.what);
        appState().settings.NoOpen = t.noOpen;
        EXPECT_FALSE(drop(w(), t.urls));
        EXPECT_FALSE(drop(master.get(), t.urls));
        EXPECT_EQ(view()->ImageFile(), "");
    }
}
