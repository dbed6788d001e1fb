// Every menu entry, shortcut and toolbar button of the program reaches its
// command: one row per entry or button, with what the user sees afterwards
// (a caption, a page, a zoom, a window or box that opens, a mark).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QWheelEvent>

#include <leptonica/allheaders.h>

#include <algorithm>
#include <functional>
#include <span>
#include <variant>

#include "app/app_services.h"
#include "app/wiring.h"
#include "fake_page_texts.h"
#include "help/help.h"
#include "imaging/document.h"
#include "integration/handoff.h"
#include "integration/query_list.h"
#include "markup/annotation.h"
#include "markup/mouse_tools.h"
#include "navigation/auto_display.h"
#include "shell/settings.h"
#include "shell/toolbar_pictures.h"
#include "viewer/image_commands.h"
#include "viewer/magnification.h"
#include "viewer/unsaved_paint.h"
#include "window_test.h"

using shell::appState;

// Failures name the texts, not their bytes.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Waits of the automatic display pass at once; a command can be slipped
// into the first of them, as a user's click between two pages.
class FastClock : public navigation::AutoDisplayClock {
public:
    // Called once, inside the first wait, and emptied before the call, so that a wait it causes
    // itself does not run it again.
    std::function<void()> duringFirstWait;
    // Time moves by the waits asked for and not by the real clock, so an interval of seconds
    // passes in one call.
    qint64 nowMs() override { return now_; }
    bool letEventsRun(int maxWaitMs) override
    {
        QCoreApplication::processEvents();
        // At least 1 ms each time, so a caller that waits for 0 ms still sees the time go on and
        // cannot loop on one instant.
        now_ += std::max(1, maxWaitMs);
        if (auto f = std::exchange(duringFirstWait, nullptr)) {
            // The budget is set after the command has run and counts the wait under way. With
            // waits of 50 ms it becomes 60000 / 50 = 1200, and the 1200th return, this one
            // included, is false.
            f();
            // A paused display waits for ever: a minute on, the program ends.
            waitsLeft_ = 60000 / std::max(1, maxWaitMs);
        }
        // A negative count means no limit, which is the case until a command has been slipped in;
        // the decrement is then not reached.
        return waitsLeft_ < 0 || --waitsLeft_ > 0;
    }

private:
    qint64 now_ = 0;
    // -1 stands for no limit, see letEventsRun.
    int waitsLeft_ = -1;
};

// What a row chooses: an image window's entry, one of its magnification
// entries, a master window's entry, or a toolbar button.
struct MagEntry {
    // Position in the image window's magnificationEntries(), from 0.
    int index;
};
struct Button {
    // Number handed to the master's clickButton(), from 1. A type of its own keeps it apart from
    // MagEntry in Target, though both hold one int.
    int index;
};
// Needed by Target: comparing two variants compares their alternatives with ==, and WiringTable
// looks rows up that way.
bool operator==(MagEntry a, MagEntry b)
{
    return a.index == b.index;
}
bool operator==(Button a, Button b)
{
    return a.index == b.index;
}
using Target = std::variant<ImageCommand, MagEntry, MasterCommand, Button>;

// Declared ahead because the functions in Row take the fixture, which is defined after it.
struct Wiring;

// One command with the way to show that it ran. `prepare` makes a state, the entry, key or button
// is used, and `effect` reads the state back as text to compare with `expected`. Before the
// command, `effect` must give something else, or the row would pass with a command that does
// nothing; rows with `duringDisplay` are exempt from that check.
struct Row {
    Target target;
    // For entries this is checked against the action's objectName(); for buttons it serves to name
    // the case in failures.
    const char *name; // the entry's object name, or the button number
    // Checked against the action's shortcut too, so an empty key also says that the entry must
    // have none.
    QKeySequence key; // the entry's shortcut; empty for none
    std::function<void(Wiring &)> prepare;
    std::function<QString(Wiring &)> effect;
    QString expected;
    bool hidden = false; // an entry the menu does not show
    // The command then runs inside the first wait of an automatic display, through
    // FastClock::duringFirstWait, and not on a program at rest.
    bool duringDisplay = false; // chosen while the pages turn by themselves
};

// A master window wired as the program wires it, sample files, and readers that turn what the user
// would see into text. Rows of the table use it through their prepare and effect functions; the
// tests that need more than one row can express use it directly.
struct Wiring : fixtures::WindowTest {
    // The rows reach the fixture's parts from plain functions.
    using fixtures::WindowTest::dialogs;
    using fixtures::WindowTest::load;
    using fixtures::WindowTest::master;
    using fixtures::WindowTest::view;
    using fixtures::WindowTest::w;

    // The application's services, with the end of the program counted
    // instead of leaving the event loop.
    struct Services : ApplicationServices {
        int ends = 0;
        // Installs itself while the fixture is being built, so the services are in place before
        // SetUp wires the window; the destructor takes them out again.
        Services() { viewer::installAppServices(this); }
        ~Services() override { viewer::installAppServices(nullptr); }
        // Leaving the event loop would end the test run; counting lets a row look at the state
        // after Exit.
        void endProgram() override { ++ends; }
    } services;

    QString a, b, c, blank, corner, grey;
    // Bound to a member of `services`, so it has to stay declared after it.
    int &ends = services.ends;
    QStringList modalTitles; // dialogs that were opened modally (and closed again)
    // Lent to the navigation code by SetUp; TearDown takes it back before this member is
    // destroyed.
    FastClock clock;

    void SetUp() override
    {
        WindowTest::SetUp();
        // Needs the master that the base SetUp has just made.
        wireMasterWindow(*master);
        navigation::setAutoDisplayClock(&clock);
        auto &s = appState();
        // The two names come back in the "Cannot open ..." boxes, which tell the Index Form rows
        // from the Query rows.
        s.settings.EditTopic = "edit-prog";
        s.settings.QueryTopic = "query-prog";
        // Three files alone in a directory: browsing from b.tif has exactly one neighbour on each
        // side. The other samples lie outside it, so they do not become neighbours. The four pages
        // of b.tif leave room to step both ways from page 2 or 3.
        a = writeTiff(inHome("docs/a.tif"), 1);
        b = writeTiff(inHome("docs/b.tif"), 4);
        c = writeTiff(inHome("docs/c.tif"), 1);
        blank = inHome("blank.tif");
        // 200 x 100 white pixels, so inverting gives 20000 black ones, and any black pixel found
        // in another row comes from its command.
        imaging::writePage(imaging::Image::create(200, 100, 1), blank.toStdString(), imaging::Format::Tiff, false);
        // A black square in the top left corner, to tell turns and flips apart.
        corner = inHome("corner.tif");
        // Not square, so a quarter turn also shows in the size: 120x80 becomes 80x120.
        imaging::Image page = imaging::Image::create(120, 80, 1);
        pixRasterop(page.get(), 0, 0, 10, 10, PIX_SET, nullptr, 0, 0);
        imaging::writePage(page, corner.toStdString(), imaging::Format::Tiff, false);
        // Must not be of depth 1, or the Dithered row would find its effect there before the
        // command ran.
        grey = writeTiff(inHome("grey.tif"), 1, 100, 60, 8);
        QApplication::setActiveWindow(master.get());
    }
    void TearDown() override
    {
        // First, so that nothing closed below can still reach the clock.
        navigation::setAutoDisplayClock(nullptr);
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top != master.get() && top->isVisible())
                top->close();
        // Widgets that asked to be deleted later are removed here, while the master still exists,
        // and not during a later test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        WindowTest::TearDown();
    }

    // A file at a page (from 1), in the active window or a new one.
    void openAt(const QString &file, int page = 1)
    {
        // An open window is used again, so calling this twice changes the file in one window; a
        // row that needs several windows uses threeWindows().
        if (!viewer::activeWindow())
            viewer::CreateImageWindow();
        // Pages are counted from 1 in the rows and from 0 in the viewer.
        viewer::OpenImageInWindow(file, file, short(page - 1));
    }
    void noImageWindows()
    {
        // Closing may leave windows waiting for a deferred delete, which processEvents() does not
        // carry out outside an event loop. Sending those events by hand makes them go now, so that
        // the row really starts without image windows.
        master->mdiArea()->closeAllSubWindows();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Hand-offs travel as clipboard text. The text waits there until a command takes it.
    void handOff(const QString &text) { QGuiApplication::clipboard()->setText(text); }

    // Stands in for the caption when no window is open, so that a command that wrongly closed the
    // window gives a readable failure instead of a crash.
    QString caption() { return w() ? w()->caption() : QStringLiteral("<no window>"); }
    QString shownFile() { return w() ? QFileInfo(view()->ImageFile()).fileName() : QStringLiteral("<no window>"); }
    QString zoom() { return QString::number(view()->zoomValue()); }
    QString lastBox()
    {
        if (dialogs.boxes.empty())
            return QStringLiteral("<no box>");
        const auto &box = dialogs.boxes.back();
        return box.title + ": " + box.text;
    }
    // A window with that title is open (a top-level one, an image window's
    // neighbour in the master, or a dialog that was shown modally).
    QString opened(const QString &title)
    {
        // Modal dialogs are looked up in the notes first: withModalsClosed() has already closed
        // them when the effect is read.
        if (modalTitles.contains(title))
            return title;
        for (QWidget *x : QApplication::allWidgets())
            if ((x->isWindow() || qobject_cast<QMdiSubWindow *>(x)) && x->isVisible() && x->windowTitle() == title)
                return title;
        return QStringLiteral("<not open>");
    }
    QString ticked(ImageCommand entry) { return w()->command(entry)->isChecked() ? "ticked" : "not ticked"; }
    // The entry a row chooses; null for a button, or with no image window.
    QAction *entryOf(const Target &target)
    {
        // Looked up at the time of the call, as prepare may have closed or replaced the window
        // whose entry is meant.
        if (auto *c = std::get_if<ImageCommand>(&target))
            return w() ? w()->command(*c) : nullptr;
        if (auto *m = std::get_if<MagEntry>(&target))
            return w() ? w()->magnificationEntries().value(m->index) : nullptr;
        if (auto *c = std::get_if<MasterCommand>(&target))
            return master->command(*c);
        return nullptr;
    }
    int blackPixels()
    {
        l_int32 n = 0;
        // Brought to one bit per pixel first, so that the count means black pixels whatever the
        // depth of the page. The converted copy belongs to this method and is destroyed below; the
        // view's own image is left as it is.
        PIX *p = pixConvertTo1(view()->ImageHandle()->get(), 128);
        pixCountPixels(p, &n, nullptr);
        pixDestroy(&p);
        return n;
    }
    // Where the black square of `corner` is now.
    QString inkCorner()
    {
        // Borrowed from the view, so it is not destroyed here.
        PIX *p = view()->ImageHandle()->get();
        const int w = pixGetWidth(p), h = pixGetHeight(p);
        // On the one-bit page a set pixel is black, so any value but 0 counts.
        auto black = [&](int x, int y) {
            l_uint32 v = 0;
            pixGetPixel(p, x, y, &v);
            return v != 0;
        };
        QString at = QString("%1x%2 ").arg(w).arg(h);
        // Looks 2 pixels in from each edge, well inside the 10 x 10 square. The far side is w - 3,
        // the mirror of 2: on a width of 120 that is 117, and 119 - 117 = 2. Turned by 90 degrees
        // the page is 80 wide, pixel (77, 2) is black, and the answer is "80x120 top right".
        if (black(2, 2))
            return at + "top left";
        if (black(w - 3, 2))
            return at + "top right";
        if (black(2, h - 3))
            return at + "bottom left";
        if (black(w - 3, h - 3))
            return at + "bottom right";
        // Reached when the ink is gone or moved off the corners, so that a blank page does not
        // pass for a turned one.
        return at + "nowhere";
    }
    QString windowsCount()
    {
        // Other windows can live in the master's area too, so only those that hold an ImageWindow
        // are counted.
        int n = 0;
        for (QMdiSubWindow *sub : master->mdiArea()->subWindowList())
            if (qobject_cast<ImageWindow *>(sub->widget()) && sub->isVisible())
                ++n;
        return QString("%1 windows, active %2").arg(n).arg(caption());
    }
    QList<QMdiSubWindow *> imageSubs()
    {
        // Hidden and minimized windows are included, in the order subWindowList() gives, which by
        // default is the order of creation.
        QList<QMdiSubWindow *> out;
        for (QMdiSubWindow *sub : master->mdiArea()->subWindowList())
            if (qobject_cast<ImageWindow *>(sub->widget()))
                out.push_back(sub);
        return out;
    }
    void threeWindows()
    {
        // Each file is opened in the window just made, so the last one, c.tif, is shown in the
        // active window at the end.
        for (const QString &f : {a, b, c}) {
            viewer::CreateImageWindow();
            viewer::OpenImageInWindow(f, f, 0);
        }
    }

    // Runs `trigger` while dialogs that open modally are noted and closed.
    void withModalsClosed(const std::function<void()> &trigger)
    {
        // A modal dialog runs an event loop of its own inside `trigger`, which does not return
        // until the dialog is closed. The timer fires in that inner loop, notes the title and
        // closes the dialog. It must be started before the trigger; started after, it would never
        // get its turn.
        QTimer closer;
        closer.setInterval(5);
        QObject::connect(&closer, &QTimer::timeout, [this] {
            if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                modalTitles << d->windowTitle();
                // Rejected and not accepted, so that the row proves the dialog opened without its
                // work being done.
                d->reject();
            }
        });
        closer.start();
        trigger();
        // Lets windows shown by the command and other queued work settle before the caller reads
        // the effect.
        QCoreApplication::processEvents();
    }
};

QString pageOf(Wiring &t)
{
    // CurrentPage() counts from 0, the text from 1.
    return QString("page %1 of %2").arg(t.view()->CurrentPage() + 1).arg(t.view()->PageCount());
}

// Prepared states most rows start from.
void fourPagesAt2(Wiring &t)
{
    t.openAt(t.b, 2);
}
void fourPagesAt3(Wiring &t)
{
    t.openAt(t.b, 3);
}
void onePage(Wiring &t)
{
    t.openAt(t.a);
}
void cornerPage(Wiring &t)
{
    t.openAt(t.corner);
}
void atZoom37(Wiring &t)
{
    t.openAt(t.a);
    // A zoom that no row expects: it differs from the six magnifications, from the custom 62.5 and
    // from 100, so each of those rows has to change it.
    t.view()->setZoom(37);
}
void handOffOfTwo(Wiring &t)
{
    t.noImageWindows();
    // One "#F#" at the start, then path and caption of each file, with CR LF between the files.
    // The captions differ from the file names, so a caption of "Gamma" shows that the entry came
    // from the hand-off.
    t.handOff("#F#" + t.a + ",Alpha\r\n" + t.c + ",Gamma");
    integration::TakeImagingHandOff();
}
void handOffOfTwoAtSecond(Wiring &t)
{
    handOffOfTwo(t);
    // The prior entry needs one before it: from Gamma the step back lands on Alpha.
    integration::StepHandOffFile(+1);
}
void singleHandOff(Wiring &t)
{
    // The hand-off is left on the clipboard, not taken: taking it is what the row's command has to
    // do. The window meanwhile shows another file.
    t.openAt(t.b, 2);
    t.handOff("#F#" + t.c + ",Gamma");
}
void annotationUnderWay(Wiring &t)
{
    // On the blank page black pixels can come only from the annotation. Confirm must close the box
    // and leave some, Cancel must close it and leave none, so one effect tells the two apart.
    t.openAt(t.blank);
    markup::chooseAnnotateMode(t.w());
    markup::PaintSelection(t.w(), 10, 10, 150, 60);
    t.w()->annotationBox()->setPlainText("Hello");
}
void paintedBlank(Wiring &t)
{
    t.openAt(t.blank);
    // The snapshot comes before the paint, as it holds what Undo goes back to; taken after, Undo
    // would bring the black square back.
    markup::TakeUndoSnapshot(t.w());
    t.view()->DeviceContext().BitBlt(0, 0, 20, 20, rop::Blackness);
}
void browsingFromB(Wiring &t)
{
    t.openAt(t.b);
    t.load(t.b);
}
void noWindowWithHandOff(Wiring &t)
{
    t.noImageWindows();
    t.handOff("#F#" + t.c + ",Gamma");
}

QString boxOf(Wiring &t)
{
    return t.lastBox();
}
QString fileOf(Wiring &t)
{
    return t.shownFile();
}
QString captionOf(Wiring &t)
{
    return t.caption();
}
QString zoomOf(Wiring &t)
{
    return t.zoom();
}
QString fitAndZoomOf(Wiring &t)
{
    return QString("fit mode %1, zoom %2").arg(int(t.view()->FitMode())).arg(t.zoom());
}
void fittedAt150(Wiring &t)
{
    t.openAt(t.a);
    // Magnification is set away from 100 and the page is fitted, so that "fit mode 0, zoom 100"
    // shows that Actual Size leaves fitting and does not merely return to the chosen
    // magnification.
    appState().view.Magnification = 150;
    t.view()->setFitMode(imaging::FitMode::Window);
}
QString findBarOf(Wiring &t)
{
    // The bar is found by its object name and may not exist before the first use, hence the test
    // for null.
    const QWidget *bar = t.w()->findChild<QWidget *>("findBar");
    return bar && bar->isVisible() ? QStringLiteral("find bar open") : QStringLiteral("no find bar");
}

std::function<QString(Wiring &)> opens(const char *title)
{
    // Keeps the pointer and not a copy, which serves for the string literals the rows pass.
    return [title](Wiring &t) { return t.opened(QString::fromLatin1(title)); };
}
std::function<QString(Wiring &)> ticks(ImageCommand entry)
{
    return [entry](Wiring &t) { return t.ticked(entry); };
}
QString endsOf(Wiring &t)
{
    // The count comes from Services::endProgram. The magnification beside it is read back through
    // the settings, so the Exit rows check both that the program ended and which value it kept.
    return QString("%1 end(s), Magnification %2").arg(t.ends).arg(shell::readMagnificationSetting(appState()));
}
QString helpOf(Wiring &)
{
    // The window may be shown by queued events, so they run before it is looked for.
    QCoreApplication::processEvents();
    QTextBrowser *h = help::helpWindow();
    return h && h->isVisible() ? QStringLiteral("help shown") : QStringLiteral("no help");
}
QString cascadeOf(Wiring &t)
{
    // Each window a step lower and to the right of another, at least half
    // the area large, and whole inside it.
    const QRect area = t.master->mdiArea()->viewport()->rect();
    // Two windows at one spot make one entry, so as many places as windows means that none hides
    // another exactly: three windows need three places.
    QSet<QPair<int, int>> places;
    for (QMdiSubWindow *sub : t.imageSubs()) {
        const QRect g = sub->geometry();
        // A failure returns the geometry of the window that broke the rule, so the test's message
        // shows the numbers.
        if (g.width() < area.width() / 2 || g.height() < area.height() / 2 || !area.contains(g))
            return QString("%1x%2 at %3,%4").arg(g.width()).arg(g.height()).arg(g.x()).arg(g.y());
        places.insert({g.x(), g.y()});
    }
    return places.size() == t.imageSubs().size() ? QStringLiteral("cascaded") : QStringLiteral("on top of each other");
}
QString tileOf(Wiring &t)
{
    const QRect area = t.master->mdiArea()->viewport()->rect();
    // Tiled here means rows across the full width, one below the other: each window as wide as the
    // area, and each with a top edge of its own.
    QSet<int> tops;
    for (QMdiSubWindow *sub : t.imageSubs()) {
        if (sub->width() != area.width())
            return QStringLiteral("not full width");
        tops.insert(sub->y());
    }
    return tops.size() == t.imageSubs().size() ? QStringLiteral("tiled") : QStringLiteral("overlapping");
}
void twoMinimized(Wiring &t)
{
    t.threeWindows();
    const auto subs = t.imageSubs();
    subs[0]->showMinimized();
    subs[1]->showMinimized();
    // Both icons are put on one spot away from the bottom, so the command has to move each of
    // them, and apart from each other.
    subs[0]->move(300, 40);
    subs[1]->move(300, 40);
}
QString iconsOf(Wiring &t)
{
    const QRect area = t.master->mdiArea()->viewport()->rect();
    QSet<int> lefts;
    for (QMdiSubWindow *sub : t.imageSubs())
        if (sub->isMinimized()) {
            // bottom() is the last row inside a QRect on both sides of the comparison, so equal
            // values mean that the icon touches the lower edge.
            if (sub->geometry().bottom() != area.bottom())
                return QStringLiteral("not at the bottom");
            lefts.insert(sub->x());
        }
    // Two, as twoMinimized() minimizes two of its three windows.
    return lefts.size() == 2 ? QStringLiteral("in a row at the bottom") : QStringLiteral("on top of each other");
}

using K = QKeySequence;
// Says "no shortcut" in a row: the entry is then checked to have none, and allCases() makes no key
// case for it.
const auto none = K();

// The cases and the completeness check both read this table, so a new entry or button needs a row
// here. Choose a `prepare` whose state does not yet show `expected`. The zoom rows, for example,
// start from 100: plus gives 100 x 1.25 = 125 and minus 100 x 0.8 = 80. The Pause rows expect the
// page they started on, which is why they set `duringDisplay`.
const Row kRows[] = {
    // File menu of an image window.
    {ImageCommand::Open, "mnuOpen", K(Qt::CTRL | Qt::Key_O), onePage, opens("Open"), "Open"},
    {ImageCommand::NewWindow, "mnuNew", K(Qt::CTRL | Qt::Key_Insert), onePage, [](Wiring &t) { return t.windowsCount(); }, "2 windows, active New"},
    {ImageCommand::Refresh, "mnuRefresh", K(Qt::Key_F3), [](Wiring &t) { onePage(t); t.w()->magnifier()->show(); },
     [](Wiring &t) { return t.w()->isMagnifierVisible() ? QStringLiteral("magnifier") : QStringLiteral("no magnifier"); }, "no magnifier"},
    {ImageCommand::BrowseNext, "mnuBrowseNext", K(Qt::Key_F5), browsingFromB, fileOf, "c.tif"},
    {ImageCommand::BrowsePrior, "mnuBorowsePrior", K(Qt::Key_F4), browsingFromB, fileOf, "a.tif"},
    {ImageCommand::OpenNextQuery, "mnuOpenNextQ", K(Qt::SHIFT | Qt::Key_F5), handOffOfTwo, captionOf, "Gamma"},
    {ImageCommand::OpenPriorQuery, "mnuOpenPriorQ", K(Qt::SHIFT | Qt::Key_F4), handOffOfTwoAtSecond, captionOf, "Alpha"},
    {ImageCommand::SaveAs, "mnuSaveAs", K(Qt::CTRL | Qt::Key_S), onePage, opens("Save As"), "Save As"},
    {ImageCommand::SaveText, "mnuSaveText", none, onePage, opens("Save Text As"), "Save Text As"},
    {ImageCommand::Print, "mnuPrint", K(Qt::CTRL | Qt::Key_P), onePage, opens("Print Image"), "Print Image"},
    {ImageCommand::ArrangePages, "mnuArrangePage", none, fourPagesAt2, opens("Renumber/Delete Pages"), "Renumber/Delete Pages"},
    {ImageCommand::Close, "mnuClose", none, [](Wiring &t) { t.threeWindows(); }, [](Wiring &t) { return t.windowsCount().left(9); }, "2 windows"},
    {ImageCommand::Query, "mnuQuerySub", K(Qt::Key_F8), onePage, boxOf, "Lumeno: Cannot open query-prog"},
    {ImageCommand::IndexForm, "mnuIndexForm", K(Qt::Key_F11), onePage, boxOf, "Lumeno: Cannot open edit-prog"},
    {ImageCommand::Imaging, "mnuImaging", K(Qt::Key_F12), singleHandOff, captionOf, "Gamma"},
    {ImageCommand::Exit, "mnuExit", none, [](Wiring &t) { onePage(t); appState().view.Magnification = 150; }, endsOf,
     "1 end(s), Magnification 150"},
    // Edit menu.
    {ImageCommand::Undo, "mnuUndo", none, paintedBlank, [](Wiring &t) { return QString::number(t.blackPixels()); }, "0"},
    {ImageCommand::Copy, "mnuCopy", K(Qt::CTRL | Qt::Key_C), onePage,
     [](Wiring &t) { return t.view()->RubberBand() ? QStringLiteral("rectangle armed") : QStringLiteral("no rectangle"); },
     "rectangle armed"},
    // ... also once a drawing (which cannot be copied) gave way to a scan,
    // the Edit menu last seen while the drawing was shown.
    {ImageCommand::Copy, "mnuCopy", K(Qt::CTRL | Qt::Key_C),
     [](Wiring &t) {
         t.openAt(QString::fromStdString(fixtures::sample("drawing.eps")));
         // Emitting the signal does what dropping the menu down would do, so its entries take
         // their state from the drawing. In the key case nothing updates them again before Ctrl+C
         // is pressed, and the shortcut must work all the same.
         emit t.w()->menu(ImageCommand::EditMenu)->aboutToShow();
         onePage(t);
     },
     [](Wiring &t) { return t.view()->RubberBand() ? QStringLiteral("rectangle armed") : QStringLiteral("no rectangle"); },
     "rectangle armed"},
    {ImageCommand::Paste, "mnuPaste", K(Qt::CTRL | Qt::Key_V),
     [](Wiring &t) { onePage(t); QImage q(33, 22, QImage::Format_RGB32); q.fill(Qt::red); QGuiApplication::clipboard()->setImage(q); },
     [](Wiring &t) { return QString("%1x%2").arg(t.view()->ImageWidth()).arg(t.view()->ImageHeight()); }, "33x22"},
    {ImageCommand::CopyPageText, "mnuCopyPageText", none,
     [](Wiring &t) {
         onePage(t);
         auto jobs = std::make_unique<fixtures::ScriptedJobs>(std::make_shared<fixtures::JobLog>());
         // Taken before the jobs are moved into PageTexts, which owns them from then on; the text
         // is delivered through this pointer.
         fixtures::ScriptedJobs *scripted = jobs.get();
         viewer::PageTexts::attach(t.w(), std::move(jobs));
         // Page 0 is the page shown. Its two lines must reach the clipboard with the line break
         // between them.
         scripted->deliver(0, fixtures::pageOfLines("Rechnung 17\nbezahlt"));
     },
     [](Wiring &) { return QGuiApplication::clipboard()->text(); }, "Rechnung 17\nbezahlt"},
    {ImageCommand::Find, "mnuFind", K(Qt::CTRL | Qt::SHIFT | Qt::Key_F), onePage, findBarOf, "find bar open"},
    // With nothing to find yet, the steps open the bar to type in.
    {ImageCommand::FindNext, "mnuFindNext", K(Qt::CTRL | Qt::Key_G), onePage, findBarOf, "find bar open"},
    {ImageCommand::FindPrevious, "mnuFindPrevious", K(Qt::CTRL | Qt::SHIFT | Qt::Key_G), onePage, findBarOf,
     "find bar open"},
    // Paint menu.
    {ImageCommand::UndoPaint, "mnuUndoPaint", none, paintedBlank, [](Wiring &t) { return QString::number(t.blackPixels()); }, "0"},
    {ImageCommand::ConfirmAnnotation, "mnuConfirmAnnotate", K(Qt::SHIFT | Qt::Key_Insert), annotationUnderWay,
     [](Wiring &t) { return t.w()->annotationBox()->isVisible() ? QStringLiteral("box open") : t.blackPixels() > 0 ? QStringLiteral("text on the page") : QStringLiteral("page blank"); },
     "text on the page"},
    {ImageCommand::CancelAnnotation, "mnuCancelAnnotate", K(Qt::SHIFT | Qt::Key_Delete), annotationUnderWay,
     [](Wiring &t) { return t.w()->annotationBox()->isVisible() ? QStringLiteral("box open") : t.blackPixels() > 0 ? QStringLiteral("text on the page") : QStringLiteral("page blank"); },
     "page blank"},
    {ImageCommand::Annotate, "mnuAnnotate", K(Qt::SHIFT | Qt::Key_F6), onePage, ticks(ImageCommand::Annotate), "ticked"},
    {ImageCommand::BlackFill, "mnuBlackFill", K(Qt::SHIFT | Qt::Key_F7), onePage, ticks(ImageCommand::BlackFill), "ticked"},
    {ImageCommand::WhiteFill, "mnuWhiteFill", K(Qt::SHIFT | Qt::Key_F8), onePage, ticks(ImageCommand::WhiteFill), "ticked"},
    {ImageCommand::Highlight, "mnuHighlight", K(Qt::SHIFT | Qt::Key_F9), onePage, ticks(ImageCommand::Highlight), "ticked"},
    {ImageCommand::Fonts, "mnuFonts", none, onePage, opens("Select Font"), "Select Font"},
    // View menu.
    {MagEntry{0}, "magmenu(0)", none, atZoom37, zoomOf, "25"},
    {MagEntry{1}, "magmenu(1)", none, atZoom37, zoomOf, "50"},
    {MagEntry{2}, "magmenu(2)", none, atZoom37, zoomOf, "100"},
    {MagEntry{3}, "magmenu(3)", none, atZoom37, zoomOf, "150"},
    {MagEntry{4}, "magmenu(4)", none, atZoom37, zoomOf, "200"},
    {MagEntry{5}, "magmenu(5)", none, atZoom37, zoomOf, "300"},
    {ImageCommand::Customize, "mnuCustomize", none, [](Wiring &t) { atZoom37(t); t.dialogs.answerInput("62.5"); }, zoomOf, "62.5"},
    {ImageCommand::Fit, "mnuFit", K(Qt::CTRL | Qt::Key_F), atZoom37, [](Wiring &t) { return QString("fit mode %1").arg(int(t.view()->FitMode())); }, "fit mode 1"},
    {ImageCommand::FitWidth, "mnuFitWidth", none, atZoom37, [](Wiring &t) { return QString("fit mode %1").arg(int(t.view()->FitMode())); }, "fit mode 3"},
    {ImageCommand::ZoomPlus, "mnuZoomPlus", K(Qt::CTRL | Qt::Key_Plus), onePage, zoomOf, "125"},
    {ImageCommand::ZoomMinus, "mnuZoomMinus", K(Qt::CTRL | Qt::Key_Minus), onePage, zoomOf, "80"},
    {ImageCommand::ActualSize, "mnuActualSize", K(Qt::CTRL | Qt::Key_0), fittedAt150, fitAndZoomOf, "fit mode 0, zoom 100"},
    {ImageCommand::Stretch, "mnuStretch", none, atZoom37, [](Wiring &t) { return QString("fit mode %1").arg(int(t.view()->FitMode())); }, "fit mode 2", true},
    {ImageCommand::Zoom, "mnuZoomin", K(Qt::CTRL | Qt::Key_Z), onePage, ticks(ImageCommand::Zoom), "ticked"},
    {ImageCommand::Invert, "mnuinvert", none, [](Wiring &t) { t.openAt(t.blank); }, [](Wiring &t) { return QString::number(t.blackPixels()); }, "20000"},
    {ImageCommand::Rotate90, "mnu90deg", K(Qt::CTRL | Qt::Key_L), cornerPage, [](Wiring &t) { return t.inkCorner(); }, "80x120 top right"},
    {ImageCommand::Rotate180, "mnu180deg", K(Qt::CTRL | Qt::Key_R), cornerPage, [](Wiring &t) { return t.inkCorner(); }, "120x80 bottom right"},
    {ImageCommand::Rotate270, "mnu270deg", none, cornerPage, [](Wiring &t) { return t.inkCorner(); }, "80x120 bottom left"},
    {ImageCommand::FlipHorizontal, "mnuFlip", none, cornerPage, [](Wiring &t) { return t.inkCorner(); }, "120x80 top right"},
    {ImageCommand::FlipVertical, "mnuFlip2", none, cornerPage, [](Wiring &t) { return t.inkCorner(); }, "120x80 bottom left"},
    {ImageCommand::NextPage, "mnunextpg", K(Qt::CTRL | Qt::Key_N), fourPagesAt2, pageOf, "page 3 of 4"},
    {ImageCommand::PreviousPage, "mnuprevpg", none, fourPagesAt3, pageOf, "page 2 of 4"},
    {ImageCommand::FirstPage, "mnufirstpg", none, fourPagesAt3, pageOf, "page 1 of 4"},
    {ImageCommand::LastPage, "mnulastpg", none, fourPagesAt2, pageOf, "page 4 of 4"},
    {ImageCommand::SelectPage, "mnuSelectPg", none, fourPagesAt2,
     [](Wiring &t) { return t.w()->pageList()->isVisible() ? QString("list of %1").arg(t.w()->pageList()->count()) : QStringLiteral("no list"); },
     "list of 5"},
    {ImageCommand::Dithered, "mnuDithered", none, [](Wiring &t) { t.openAt(t.grey); },
     [](Wiring &t) { return QString("depth %1").arg(t.view()->ImageHandle()->depth()); }, "depth 1"},
    {ImageCommand::Unsquash, "mnuUnsquash", none, onePage, boxOf, "Unsquash Method: Enter Unsquash Code 0 or 1"},
    {ImageCommand::AutoForward, "mnuForward", none, fourPagesAt2, pageOf, "page 4 of 4"},
    {ImageCommand::AutoBackward, "mnuBackward", none, fourPagesAt3, pageOf, "page 1 of 4"},
    {ImageCommand::AutoPause, "mnuPause", none, fourPagesAt2, pageOf, "page 2 of 4", false, true},
    {ImageCommand::AutoInterval, "mnuInterval", none, onePage, opens("Automatic Page Viewer"), "Automatic Page Viewer"},
    {ImageCommand::Thumbnails, "mnuThumbnail", K(Qt::CTRL | Qt::Key_T), fourPagesAt2, opens("Thumbnails"), "Thumbnails"},
    {ImageCommand::Info, "mnuInfo", none, onePage, [](Wiring &t) { return t.lastBox().left(6); }, "Lumeno"},
    // Setup, Window and Help menus.
    {ImageCommand::SystemSetup, "mnuSystemsetup", none, onePage, opens("Setup"), "Setup"},
    {ImageCommand::Cascade, "mnuCascade", none, [](Wiring &t) { t.threeWindows(); }, cascadeOf, "cascaded"},
    {ImageCommand::Tile, "mnuTile", none, [](Wiring &t) { t.threeWindows(); }, tileOf, "tiled"},
    {ImageCommand::ArrangeIcons, "mnuArrange", none, twoMinimized, iconsOf, "in a row at the bottom"},
    {ImageCommand::ClearScreen, "mnuclear", none, [](Wiring &t) { t.threeWindows(); }, [](Wiring &t) { return t.windowsCount(); }, "1 windows, active New"},
    {ImageCommand::HelpContents, "mnuAbout", none, onePage, helpOf, "help shown"},
    {ImageCommand::TechInfo, "mnuTechinfo", none, onePage, [](Wiring &t) { return t.lastBox().left(8); }, "TechInfo"},
    {ImageCommand::Support, "mnuSupport", none, onePage, opens("Technical Support"), "Technical Support"},
    {ImageCommand::InterfaceDebug, "mnuDebug", none, onePage, [](Wiring &t) { return t.lastBox().left(31); }, "Lumeno: The DDE Linkbox has the"},

    // The master window's menus, while no image window is open.
    {MasterCommand::Edit, "mnuEdit", K(Qt::Key_F11), [](Wiring &t) { t.noImageWindows(); }, boxOf, "Lumeno: Cannot open edit-prog"},
    {MasterCommand::Query, "mnuQuery", K(Qt::Key_F8), [](Wiring &t) { t.noImageWindows(); }, boxOf, "Lumeno: Cannot open query-prog"},
    {MasterCommand::Imaging, "mnuImaging", K(Qt::Key_F12), noWindowWithHandOff,
     [](Wiring &t) { return t.caption() + " then " + t.opened("Open"); }, "Gamma then Open"},
    {MasterCommand::Exit, "mnuExit", none, [](Wiring &t) { t.noImageWindows(); appState().view.Magnification = 150; }, endsOf,
     "1 end(s), Magnification 150"},
    {MasterCommand::SystemSetup, "mnuSystemSetup", none, [](Wiring &t) { t.noImageWindows(); }, opens("Setup"), "Setup"},
    {MasterCommand::HelpContents, "mnuonlineHelp", none, [](Wiring &t) { t.noImageWindows(); }, helpOf, "help shown"},
    {MasterCommand::TechInfo, "mnuTechInfo", none, [](Wiring &t) { t.noImageWindows(); }, [](Wiring &t) { return t.lastBox().left(8); }, "TechInfo"},
    {MasterCommand::Support, "mnuSupport", none, [](Wiring &t) { t.noImageWindows(); }, opens("Technical Support"), "Technical Support"},
    {MasterCommand::InterfaceDebug, "mnuDebug", none, [](Wiring &t) { t.noImageWindows(); }, [](Wiring &t) { return t.lastBox().left(31); }, "Lumeno: The DDE Linkbox has the"},

    // The toolbar.
    {Button{1}, "1", none, onePage, boxOf, "Lumeno: Cannot open edit-prog"},
    {Button{2}, "2", none, onePage, boxOf, "Lumeno: Cannot open query-prog"},
    {Button{3}, "3", none, singleHandOff, captionOf, "Gamma"},
    {Button{4}, "4", none, onePage, opens("Open"), "Open"},
    {Button{5}, "5", none, browsingFromB, fileOf, "a.tif"},
    {Button{6}, "6", none, browsingFromB, fileOf, "c.tif"},
    {Button{7}, "7", none, handOffOfTwo, captionOf, "Gamma"},
    {Button{8}, "8", none, onePage, opens("Print Image"), "Print Image"},
    {Button{9}, "9", none, onePage,
     [](Wiring &t) { return t.view()->RubberBand() ? QStringLiteral("rectangle armed") : QStringLiteral("no rectangle"); },
     "rectangle armed"},
    {Button{10}, "10", none, onePage, zoomOf, "125"},
    {Button{11}, "11", none, onePage, zoomOf, "80"},
    {Button{12}, "12", none, fourPagesAt3, pageOf, "page 1 of 4"},
    {Button{13}, "13", none, fourPagesAt3, pageOf, "page 2 of 4"},
    {Button{14}, "14", none, fourPagesAt3, pageOf, "page 1 of 4"},
    {Button{15}, "15", none, fourPagesAt2, pageOf, "page 2 of 4", false, true},
    {Button{16}, "16", none, fourPagesAt2, pageOf, "page 4 of 4"},
    {Button{17}, "17", none, fourPagesAt2, pageOf, "page 3 of 4"},
    {Button{18}, "18", none, fourPagesAt2, pageOf, "page 4 of 4"},
    {Button{19}, "19", none, onePage, opens("Automatic Page Viewer"), "Automatic Page Viewer"},
};

// Each row is run by its entry or button and, where it has one, by its
// shortcut, each on a fresh program.
struct Case {
    // Index into kRows; a Case stays a small value that can be copied freely.
    std::size_t row;
    bool byKey;
};
// Found by the test library when it prints a parameter, so a failing case is named after its entry
// and not by its bytes.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << kRows[c.row].name << (c.byKey ? " by key" : "");
}

// The first row has Ctrl+O and gives two cases, one by the entry and one by the key; Save Text has
// no key and gives one. Toolbar rows have none either, so they are run by the click alone.
std::vector<Case> allCases()
{
    std::vector<Case> out;
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        out.push_back({i, false});
        if (!kRows[i].key.isEmpty())
            out.push_back({i, true});
    }
    return out;
}

// The parameter is added here and not in Wiring, so that the plain TEST_F tests can use the same
// fixture without one.
struct WiringCase : Wiring, ::testing::WithParamInterface<Case> {};

} // namespace

TEST_P(WiringCase, ReachesItsCommand)
{
    const Row &row = kRows[GetParam().row];
    const bool byKey = GetParam().byKey;
    SCOPED_TRACE(std::string(row.name) + (byKey ? " by its shortcut" : ""));
    row.prepare(*this);
    // Lets what prepare set going settle, so that it is not mistaken for the command's effect.
    QCoreApplication::processEvents();

    std::function<void()> trigger;
    if (auto *button = std::get_if<Button>(&row.target)) {
        trigger = [this, index = button->index] { master->clickButton(index); };
    } else {
        // Magnification entries count as the image window's too: whatever is not a master entry is
        // looked for there.
        const bool imageEntry = !std::holds_alternative<MasterCommand>(row.target);
        QAction *entry = entryOf(row.target);
        // Stops here if prepare left no image window; the lines below use the entry.
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->objectName(), row.name);
        EXPECT_EQ(entry->shortcut(), row.key);
        if (byKey) {
            // Straight after the state was made, without the menu ever
            // having dropped down: the key acts on the state as it is.
            QWidget *target = imageEntry ? static_cast<QWidget *>(view()) : master.get();
            // The table's shortcuts are single key combinations, so the first is the whole of it.
            const QKeyCombination combo = row.key[0];
            trigger = [target, combo] {
                // Shortcuts go by the active window and the focus, so both are set just before the
                // key, when prepare has finished opening and closing windows.
                QApplication::setActiveWindow(target->window());
                target->setFocus();
                QTest::keyClick(target, combo.key(), combo.keyboardModifiers());
            };
        } else {
            // As the user chooses it: the menu drops down, then the entry.
            if (imageEntry)
                for (QMenu *m : w()->menus())
                    if (m->findChildren<QAction *>().contains(entry) || m->actions().contains(entry))
                        emit m->aboutToShow();
            // A hidden entry is one nothing shows; the program still uses it.
            if (!row.hidden) {
                // An entry switched off would do nothing on trigger(); checking first names the
                // cause instead of a missing effect.
                EXPECT_TRUE(entry->isVisible());
                EXPECT_TRUE(entry->isEnabled());
            }
            trigger = [entry] { entry->trigger(); };
        }
    }
    // Guards against rows that prove nothing. Pause is left out because its effect is that the
    // page stays: "page 2 of 4" before and after.
    if (!row.duringDisplay) {
        ASSERT_NE(row.effect(*this), row.expected) << "the state before already shows the effect";
    }
    withModalsClosed([&] {
        if (row.duringDisplay) {
            // Pause, chosen while the pages turn: they stop turning.
            clock.duringFirstWait = trigger;
            // Returns when the display ends. The clock runs the trigger in the first wait; if
            // Pause did nothing, the pages would turn on to page 4, as in the Auto Forward row.
            // Paused, the display is ended by the clock's budget of waits.
            navigation::RunAutoDisplay(navigation::AutoForward);
        } else {
            trigger();
        }
    });
    EXPECT_EQ(row.effect(*this), row.expected);
}

INSTANTIATE_TEST_SUITE_P(EveryEntryAndButton, WiringCase, ::testing::ValuesIn(allCases()));

namespace {

// The menus as the user walks them: each menu, submenu, entry and separator
// that has an object name, depth first, with its caption and shortcut. A
// submenu is named by its entry in the menu above.
void walk(QMenu *m, const QString &name, QStringList &out)
{
    // Ends in a blank where the shortcut would be, as tableWalk() writes the same three parts for
    // a menu row with an empty key.
    out << name + " " + m->title() + " ";
    for (QAction *a : m->actions()) {
        // A submenu passes its entry's name down and adds no line itself, so it is listed once.
        // Magnification entries are left out here but not in tableWalk(), so the lists agree only
        // while the table has no rows of those names. Entries without a name are passed over on
        // both sides.
        if (a->menu())
            walk(a->menu(), a->objectName(), out);
        else if (!a->objectName().isEmpty() && !a->objectName().startsWith("magmenu("))
            out << a->objectName() + " " + (a->isSeparator() ? QStringLiteral("-") : a->text()) + " "
                       + a->shortcut().toString();
    }
}

template <class Command> QStringList tableWalk(std::span<const shell::CommandRow<Command>> rows)
{
    // Must put its lines together exactly as walk() does, since the two lists are compared as they
    // are: name, caption or "-" for a separator, then the shortcut, each parted by one blank.
    QStringList out;
    for (const auto &r : rows)
        if (r.objectName)
            out << QString::fromLatin1(r.objectName) + " "
                       + (r.kind == shell::RowKind::Separator ? QStringLiteral("-") : QString::fromUtf8(r.caption))
                       + " " + r.keySequence().toString();
    return out;
}

template <class Command, class Window>
void expectEntriesOfTable(std::span<const shell::CommandRow<Command>> rows, const Window &w)
{
    for (const auto &r : rows) {
        // Rows that carry no command cannot be asked for by one; their place and text are covered
        // by the comparison of the lists.
        if (!r.command)
            continue;
        SCOPED_TRACE(r.objectName);
        QAction *a = w.command(*r.command);
        // A failure leaves this helper and not the test that called it, so the checks after the
        // call still run.
        ASSERT_NE(a, nullptr);
        const bool isMenu = r.kind == shell::RowKind::Menu || r.kind == shell::RowKind::SubMenu;
        // For a menu the table's name belongs to the QMenu, while command() gives the action that
        // opens it; other rows carry the name on the action itself.
        EXPECT_EQ(isMenu ? w.menu(*r.command)->objectName() : a->objectName(), r.objectName);
        EXPECT_EQ(w.action(r.objectName), a);
    }
}

} // namespace

// Each table row is an entry of the window's menus, in the table's order,
// with the row's object name, caption and shortcut, and the window hands out
// that entry for the row's command and its object name.
TEST_F(Wiring, MenusAreBuiltFromTheTables)
{
    // Read before an image window exists: once one is active the menu bar shows that window's
    // menus, as the end of the test checks.
    QStringList masterMenus;
    for (QAction *a : master->menuBar()->actions())
        walk(a->menu(), a->menu()->objectName(), masterMenus);
    EXPECT_EQ(masterMenus, tableWalk(masterCommandRows())) << "the master's own menus";
    expectEntriesOfTable(masterCommandRows(), *master);

    // From here on the menu bar is the image window's; its menus are read from the window itself
    // and the bar is compared by names at the end.
    viewer::CreateImageWindow();
    QStringList imageMenus;
    for (QMenu *m : w()->menus())
        walk(m, m->objectName(), imageMenus);
    EXPECT_EQ(imageMenus, tableWalk(imageCommandRows()));
    expectEntriesOfTable(imageCommandRows(), *w());
    QStringList shown;
    for (QAction *a : master->menuBar()->actions())
        shown << a->menu()->objectName();
    EXPECT_EQ(shown.join(' '), "mnuFile mnuEdit mnuPaint mnuView mnuSetup mnuWindow mnuHelp")
        << "the active image window's menus in the master's menu bar";
}

// Save Text As has nothing to write until a page of a file is shown.
TEST_F(Wiring, SaveTextAsIsOffUntilAPageOfAFileIsShown)
{
    viewer::CreateImageWindow();
    // The entry stays the same object below, as openAt() uses the window that is already open. It
    // is checked without its menu being dropped down, so the state has to follow the file by
    // itself.
    QAction *entry = w()->command(ImageCommand::SaveText);
    EXPECT_FALSE(entry->isEnabled());
    openAt(b, 2);
    EXPECT_TRUE(entry->isEnabled());
}

// Every entry of both tables and every toolbar button is chosen by a row of
// the table above, so that each is shown to reach its command.
TEST(WiringTable, ChoosesEveryEntryAndButton)
{
    // Variants of different kinds are never equal, so a row for magnification entry 1 does not
    // count for toolbar button 1.
    auto chosen = [](const Target &t) {
        return std::any_of(std::begin(kRows), std::end(kRows), [&](const Row &r) { return r.target == t; });
    };
    for (const auto &r : imageCommandRows()) {
        // Menus, submenus and separators run nothing themselves, so they need no row.
        if (r.kind == shell::RowKind::Entry) {
            EXPECT_TRUE(chosen(*r.command)) << r.objectName;
        }
    }
    for (const auto &r : masterCommandRows()) {
        if (r.kind == shell::RowKind::Entry) {
            EXPECT_TRUE(chosen(*r.command)) << r.objectName;
        }
    }
    // The buttons count from 1, so the last number is included.
    for (int i = 1; i <= shell::kToolbarButtonCount; ++i)
        EXPECT_TRUE(chosen(Button{i})) << "Thebutton(" << i << ")";
}

// The zoom keys people know from other viewers, on a page shown at 100 % and
// on one fitted to the window: plus and minus step from the size the page
// shows (leaving fitting), 0 shows it at 100 %, and the fit keys stay.
TEST_F(Wiring, ZoomKeysStepFromTheSizeShown)
{
    const struct {
        const char *name;
        bool fitted;
        QKeyCombination key;
        // Compared with the view's mode and with FitOption, so a key must change the setting for
        // later files along with the page shown. Where it is not Off, `factor` is not used.
        imaging::FitMode fit; // afterwards, of the view and of new files
        double factor; // of the whole-number zoom shown before; 0: 100 %
    } cases[] = {
        {"Ctrl+plus", false, Qt::CTRL | Qt::Key_Plus, imaging::FitMode::Off, 1.25},
        {"Ctrl+= (plus without Shift)", false, Qt::CTRL | Qt::Key_Equal, imaging::FitMode::Off, 1.25},
        {"Ctrl+keypad plus", false, QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Plus),
         imaging::FitMode::Off, 1.25},
        {"Ctrl+minus", false, Qt::CTRL | Qt::Key_Minus, imaging::FitMode::Off, 0.8},
        {"Ctrl+plus, fitted", true, Qt::CTRL | Qt::Key_Plus, imaging::FitMode::Off, 1.25},
        {"Ctrl+minus, fitted", true, Qt::CTRL | Qt::Key_Minus, imaging::FitMode::Off, 0.8},
        {"Ctrl+0, fitted", true, Qt::CTRL | Qt::Key_0, imaging::FitMode::Off, 0},
        {"Ctrl+F", false, Qt::CTRL | Qt::Key_F, imaging::FitMode::Window, 1},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A page larger than the window, so fitting shrinks it; a file of
        // its own, as a file already shown is not loaded again.
        const QString large = writeTiff(inHome(QString("large%1.tif").arg(++n)), 1, 3000, 4000, 1);
        // Set before the file is opened, as opening takes the mode from here; the ASSERT below
        // makes sure it did.
        appState().settings.FitOption = c.fitted ? imaging::FitMode::Window : imaging::FitMode::Off;
        appState().view.Magnification = 100;
        openAt(large);
        ASSERT_EQ(view()->FitMode(), appState().settings.FitOption);
        // Rounded because a step starts from the whole-number zoom: a page shown at 23.4 % counts
        // as 23, and plus makes it 23 x 1.25 = 28.75.
        const double shownBefore = std::nearbyint(view()->currentScale().sy * 100.0);
        if (c.fitted) {
            // Keeps the fitted size well away from Magnification. A step from the size shown ends
            // below 50 x 1.25 = 62.5, a step from Magnification would end at 125 or 80, so the two
            // cannot be confused.
            ASSERT_LT(shownBefore, 50);
        }
        QApplication::setActiveWindow(view()->window());
        view()->setFocus();
        QTest::keyClick(view(), c.key.key(), c.key.keyboardModifiers());
        EXPECT_EQ(view()->FitMode(), c.fit);
        EXPECT_EQ(appState().settings.FitOption, c.fit);
        if (c.fit == imaging::FitMode::Off) {
            // A factor of 0 marks Ctrl+0, which goes to 100 % whatever was shown before.
            EXPECT_DOUBLE_EQ(view()->currentScale().sy * 100.0, c.factor ? shownBefore * c.factor : 100.0);
        }
        // Magnification is what a page turn goes back to.
        EXPECT_EQ(appState().view.Magnification, 100);
        // The tick is brought up to date as the menu would do it on opening, then compared with
        // the mode the key left.
        w()->updateViewMenu();
        EXPECT_EQ(w()->command(ImageCommand::Fit)->isChecked(), c.fit == imaging::FitMode::Window);
    }
}

// The wheel turns the pages of a file as one reads it: past the bottom of a
// page to the top of the next, past the top back to the bottom of the one
// before; never to another file, nor while a tool is armed or a query list
// is browsed; unsaved paint is asked about as Page Down asks.
TEST_F(Wiring, WheelPastAnEndTurnsThePage)
{
    // Where the page is scrolled to before the wheel turns, and where it should be afterwards.
    enum At { Top, Middle, Bottom };
    const struct {
        const char *name;
        int page; // from 1, before
        At at;
        int notch; // +1 towards the user (down), -1 away
        // Runs after the file is open and before the page is scrolled; null when the case needs no
        // further state.
        std::function<void(Wiring &)> arrange;
        int shown; // page afterwards
        At landed;
    } cases[] = {
        {"down past the bottom", 1, Bottom, +1, nullptr, 2, Top},
        {"up past the top", 2, Top, -1, nullptr, 1, Bottom},
        {"down inside the page scrolls", 1, Middle, +1, nullptr, 1, Middle},
        {"down past the last page", 3, Bottom, +1, nullptr, 3, Bottom},
        {"up past the first page", 1, Top, -1, nullptr, 1, Top},
        {"fitted, any notch", 1, Top, +1, [](Wiring &t) { viewer::fitInWindow(t.w()); }, 2, Top},
        {"zoom box armed", 1, Bottom, +1, [](Wiring &t) { t.w()->command(ImageCommand::Zoom)->trigger(); }, 1, Bottom},
        {"black-fill armed", 1, Bottom, +1, [](Wiring &t) { t.w()->command(ImageCommand::BlackFill)->trigger(); }, 1,
         Bottom},
        {"query browsing", 1, Bottom, +1, [](Wiring &) { appState().query.QueryBrowsing = true; }, 1, Bottom},
        {"unsaved paint, Cancel", 1, Bottom, +1,
         [](Wiring &t) {
             t.view()->setUnsavedPaint(true);
             // mayLeavePage() returns false on Cancel, so page and scroll position stay as they
             // were.
             t.dialogs.answer(platform::Button::Cancel);
         },
         1, Bottom},
        {"unsaved paint, No", 1, Bottom, +1,
         [](Wiring &t) {
             t.view()->setUnsavedPaint(true);
             // mayLeavePage() drops the paint on No and lets the page go, so the wheel turns it as
             // it would without paint.
             t.dialogs.answer(platform::Button::No);
         },
         2, Top},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The fitted case and the query case change these two for the whole program, so each case
        // sets them back before it opens its file.
        appState().settings.FitOption = imaging::FitMode::Off;
        appState().query.QueryBrowsing = false;
        // Pages much taller than the window, at 100 %.
        const QString file = writeTiff(inHome(QString("docs/tall%1.tif").arg(++n)), 3, 300, 3000);
        openAt(file, c.page);
        ASSERT_EQ(view()->CurrentPage(), c.page - 1);
        // The list of boxes grows over all cases, so each case counts from where it began.
        const std::size_t boxes = dialogs.boxes.size();
        if (c.arrange)
            c.arrange(*this);
        // Taken before the wheel moves: the question names the window's caption, which may change
        // when the page turns.
        const QString question = viewer::unsavedPaintQuestion(w());
        QScrollBar *bar = view()->verticalScrollBar();
        const int y = c.at == Top ? 0 : c.at == Middle ? bar->maximum() / 2 : bar->maximum();
        // After `arrange`, because fitting the page changes how far it can be scrolled.
        view()->setScrollY(y);
        QWidget *vp = view()->viewport();
        // One notch of a wheel is 120, and Qt counts turning away from the user as positive, so a
        // step down has to be -120. The event goes to the viewport, where a scroll area receives
        // its wheel events.
        QWheelEvent e(QPointF(50, 50), vp->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120 * c.notch),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(vp, &e);
        EXPECT_EQ(view()->CurrentPage() + 1, c.shown);
        EXPECT_EQ(shownFile(), QFileInfo(file).fileName());
        // The maximum is read again after the event, as it now belongs to the page that is shown.
        // Middle gives -1: how far a notch scrolls is not laid down here, only that the view moved
        // further down on the same page.
        const int landed = c.landed == Top ? 0 : c.landed == Bottom ? bar->maximum() : -1;
        if (landed >= 0) {
            EXPECT_EQ(view()->ScrollY(), landed);
        } else {
            EXPECT_GT(view()->ScrollY(), y);
        }
        // Goes by the start of the case's name, so a new case with paint must be named "unsaved
        // ..." to have its question checked.
        const bool paint = std::string(c.name).starts_with("unsaved");
        // Asked once per notch that would leave the page, and not at all without paint.
        EXPECT_EQ(dialogs.boxes.size() - boxes, paint ? 1u : 0u);
        if (paint) {
            EXPECT_EQ(dialogs.boxes.back().text, question);
        }
        // After Cancel the paint is still marked as unsaved, and the next case's openAt() could
        // ask about it. The armed tool and its tick are cleared for the same reason: they would
        // keep the wheel from turning the next file's pages.
        view()->setUnsavedPaint(false);
        markup::ClearMouseTool();
        for (ImageCommand p : {ImageCommand::BlackFill})
            w()->command(p)->setChecked(false);
    }
}
