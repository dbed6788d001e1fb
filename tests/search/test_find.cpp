#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QTest>

#include <functional>

#include "fake_page_texts.h"
#include "imaging/document.h"
#include "imaging/pageops.h"
#include "search/find.h"
#include "text/cache.h"
#include "text/recognizer.h"
#include "viewer/page_navigation.h"
#include "viewer/page_texts.h"
#include "viewer/transforms.h"
#include "window_test.h"

using fixtures::JobLog;
using fixtures::pageOfLines;
using fixtures::ScriptedJobs;
using search::FindBar;

namespace {

// A white page with one black bar where the text says its word is, so that
// the view's own drawing of the page shows where a mark belongs.
const text::Box kWord{60, 100, 90, 24};

QString writeMarkedPages(const QString &path, int pages)
{
    for (int i = 0; i < pages; ++i) {
        QImage q(400, 300 + i, QImage::Format_RGB32);
        q.fill(Qt::white);
        QPainter(&q).fillRect(kWord.x, kWord.y, kWord.w, kWord.h, Qt::black);
        imaging::writePage(imaging::fromQImage(q), path.toStdString(), imaging::Format::Tiff, true);
    }
    return path;
}

text::PageText pageWithWord(const std::string &word, int height = 300)
{
    text::PageText p;
    p.width = 400;
    p.height = height;
    p.blocks.push_back({kWord, {{kWord, {{kWord, 96, word}}}}});
    return p;
}

struct Find : fixtures::WindowTest {
    std::shared_ptr<JobLog> log = std::make_shared<JobLog>();
    ScriptedJobs *jobs = nullptr;
    QString file;

    void SetUp() override
    {
        WindowTest::SetUp();
        viewer::CreateImageWindow();
        file = writeTiff(inHome("fax.tif"), 3, 400, 300);
        open(file);
        auto owned = std::make_unique<ScriptedJobs>(log);
        jobs = owned.get();
        viewer::PageTexts::attach(w(), std::move(owned));
    }
    FindBar *bar() { return FindBar::of(w()); }
    void type(const QString &query)
    {
        bar()->open();
        bar()->textBox()->setText(query);
    }
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(bar()->textBox(), Qt::Key(k), mods);
    }
    void deliverAll()
    {
        jobs->deliver(0, pageOfLines("Invoice 17 of March", 400, 300));
        jobs->deliver(1, pageOfLines("the invoice\nwas paid in", 400, 301));
        jobs->deliver(2, pageOfLines("full INVOICE Überweisung", 400, 302));
    }
    QString state() { return bar()->status() + " on page " + QString::number(view()->CurrentPage() + 1); }
};

} // namespace

TEST_F(Find, CountsHitsOverAllPagesAndStepsRoundThem)
{
    deliverAll();
    EXPECT_EQ(log->path, file);
    type("invoice");
    EXPECT_EQ(state(), "1 of 3 on page 1");
    const char *forward[] = {"2 of 3 on page 2", "3 of 3 on page 3", "1 of 3 on page 1"};
    for (const char *expected : forward) {
        key(Qt::Key_Return);
        EXPECT_EQ(state(), expected);
    }
    key(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(state(), "3 of 3 on page 3");
    bar()->previous();
    EXPECT_EQ(state(), "2 of 3 on page 2");

    // A part of a word is found without whole words; a new query starts
    // from the page shown.
    type("voic");
    EXPECT_EQ(state(), "2 of 3 on page 2");
    bar()->findChild<QCheckBox *>("findWholeWords")->setChecked(true);
    EXPECT_EQ(bar()->status(), "not found");
    // A phrase across the end of a line and of a page's text: this one is on
    // one page only.
    type("invoice was paid");
    EXPECT_EQ(state(), "1 of 1 on page 2");
    type("uberweisung");
    EXPECT_EQ(state(), "1 of 1 on page 3");
}

TEST_F(Find, ReturnAndEscapeBelongToTheBarOnlyWhileItHasTheFocus)
{
    deliverAll();
    type("invoice");
    int keysOnView = 0;
    QObject::connect(view(), &ImagingControl::keyDown, view(), [&](int, int) { ++keysOnView; });
    // With the focus on the view, its keys stay its own while the bar is open.
    QTest::keyClick(view(), Qt::Key_Return);
    QTest::keyClick(view(), Qt::Key_Escape);
    EXPECT_EQ(keysOnView, 2);
    EXPECT_TRUE(bar()->isVisible());
    EXPECT_EQ(bar()->status(), "1 of 3");
    key(Qt::Key_Return);
    EXPECT_EQ(bar()->status(), "2 of 3");
    key(Qt::Key_Escape);
    EXPECT_FALSE(bar()->isVisible());
    EXPECT_EQ(keysOnView, 2);
    EXPECT_EQ(bar()->status(), "2 of 3") << "closing keeps the query and its hits";
    // Reopened, the query is there, selected, to be typed over.
    bar()->open();
    EXPECT_EQ(bar()->textBox()->selectedText(), "invoice");
}

TEST_F(Find, KeysTypedIntoTheBarStayThereWhenAHitTurnsThePage)
{
    deliverAll();
    w()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w()->window()));
    bar()->open();
    ASSERT_EQ(QApplication::focusWidget(), bar()->textBox());
    // "p" already finds "paid" on page 2, and the turn must not take the
    // rest of the word away to the view.
    for (const QChar c : QString("paid"))
        QTest::keyClicks(QApplication::focusWidget(), QString(c));
    EXPECT_EQ(bar()->textBox()->text(), "paid");
    EXPECT_EQ(state(), "1 of 1 on page 2");
    EXPECT_EQ(QApplication::focusWidget(), bar()->textBox());
    // Stepping with Return from the bar keeps it there too.
    bar()->textBox()->setText("invoice");
    key(Qt::Key_Return);
    EXPECT_EQ(state(), "3 of 3 on page 3");
    EXPECT_EQ(QApplication::focusWidget(), bar()->textBox());
}

TEST_F(Find, KeysTypedIntoTheBarStayThereWhenThePageIsTurnedMeanwhile)
{
    deliverAll();
    w()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w()->window()));
    bar()->open();
    QTest::keyClicks(QApplication::focusWidget(), "inv");
    // The page buttons, the View menu and a page shown from the link all
    // give the window the focus; the bar, which has it, keeps it.
    const std::pair<const char *, std::function<void()>> turns[] = {
        {"page button", [this] { viewer::pageButton(w(), viewer::PageCommandKind::Next); }},
        {"page command", [this] { viewer::pageCommand(w(), viewer::PageCommandKind::Last); }},
        {"turn to page", [this] { viewer::turnToPage(w(), 0); }},
    };
    for (const auto &[name, turn] : turns) {
        SCOPED_TRACE(name);
        const int page = view()->CurrentPage();
        turn();
        EXPECT_NE(view()->CurrentPage(), page);
        EXPECT_EQ(QApplication::focusWidget(), bar()->textBox());
    }
    QTest::keyClicks(QApplication::focusWidget(), "oice");
    EXPECT_EQ(bar()->textBox()->text(), "invoice");
    // Closed, the bar gives the focus back to the view, and a turn leaves it there.
    key(Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), view());
    viewer::pageButton(w(), viewer::PageCommandKind::Next);
    EXPECT_EQ(QApplication::focusWidget(), view());
}

TEST_F(Find, ShowsThePageBeingSearchedWhilePagesArePendingAndPagesThatFailed)
{
    type("paid");
    EXPECT_EQ(bar()->status(), "searching page 1 of 3");
    jobs->deliver(0, pageOfLines("Invoice 17"));
    EXPECT_EQ(bar()->status(), "searching page 2 of 3");
    jobs->deliver(1, pageOfLines("was paid", 400, 301));
    EXPECT_EQ(state(), "1 of 1, searching page 3 of 3 on page 2") << "the first hit is shown as soon as it is found";
    jobs->fail(2, "the language data eng.traineddata is missing");
    EXPECT_EQ(bar()->status(), "1 of 1");
    EXPECT_EQ(bar()->problem(), "Page 3 has no text: the language data eng.traineddata is missing");
    EXPECT_TRUE(bar()->findChild<QLabel *>("findProblem")->isVisible());
}

TEST_F(Find, PagesWithoutTextAreNamedInRangesThatStayShortInALongFile)
{
    open(writeTiff(inHome("long.tif"), 60, 40, 30));
    type("paid");
    // Every page but 3 and 10, as when recognition is off for a file whose
    // two pages were cached.
    for (int page = 0; page < 60; ++page) {
        if (page == 2 || page == 9)
            jobs->deliver(page, pageOfLines("was paid", 40, 30));
        else
            jobs->fail(page, "recognition is off");
    }
    EXPECT_EQ(bar()->problem().toStdString(), "Pages 1-2, 4-9, 11-60 have no text: recognition is off");
    EXPECT_EQ(bar()->status(), "1 of 2");

    // Every other page: the first few, and how many more.
    open(writeTiff(inHome("odd.tif"), 60, 40, 30));
    for (int page = 0; page < 60; ++page) {
        if (page % 2)
            jobs->deliver(page, pageOfLines("was paid", 40, 30));
        else
            jobs->fail(page, "recognition is off");
    }
    EXPECT_EQ(bar()->problem().toStdString(),
              "Pages 1, 3, 5, 7, 9, 11, 13, 15 and 22 more have no text: recognition is off");
    EXPECT_EQ(bar()->status(), "1 of 30");
}

// However narrow the window, the status shows whole beside the other
// controls, none over another; where the bar is short of room it takes a
// shorter form that keeps every number.
TEST_F(Find, TheStatusStaysReadableInANarrowWindow)
{
    type("paid");
    jobs->deliver(0, pageOfLines("Invoice 17"));
    jobs->deliver(1, pageOfLines("was paid", 400, 301));
    const QString full = QStringLiteral("1 of 1, searching page 3 of 3");
    ASSERT_EQ(bar()->status(), full);
    const auto *label = bar()->findChild<QLabel *>("findStatus");
    const QWidget *row[] = {bar()->textBox(),
                            bar()->findChild<QWidget *>("findPrevious"),
                            bar()->findChild<QWidget *>("findNext"),
                            bar()->findChild<QWidget *>("findWholeWords"),
                            label,
                            bar()->findChild<QWidget *>("findClose")};
    static const QRegularExpression number(QStringLiteral("\\d+"));
    const auto numbers = [](const QString &text) {
        QStringList n;
        for (const QRegularExpressionMatch &m : number.globalMatch(text))
            n << m.captured();
        return n;
    };
    QWidget *frame = w()->parentWidget(); // the window's frame in the master window
    const auto check = [&] {
        SCOPED_TRACE("window " + std::to_string(frame->width()) + ", bar " + std::to_string(bar()->width()) + ": "
                     + label->text().toStdString());
        EXPECT_TRUE(view()->geometry().contains(bar()->geometry()));
        for (std::size_t i = 0; i < std::size(row); ++i) {
            EXPECT_TRUE(bar()->rect().contains(row[i]->geometry())) << row[i]->objectName().toStdString();
            for (std::size_t j = 0; j < i; ++j)
                EXPECT_FALSE(row[i]->geometry().intersects(row[j]->geometry()))
                    << row[i]->objectName().toStdString() << " over " << row[j]->objectName().toStdString();
        }
        EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(label->text()));
        EXPECT_EQ(numbers(label->text()), numbers(full));
    };
    for (const int width : {900, 480, 400, 360, 300}) {
        frame->resize(width, 500);
        QCoreApplication::processEvents();
        check();
        if (width == 900) {
            EXPECT_EQ(label->text(), full);
        }
    }
    // As narrow as the bar can be: its controls at their narrowest.
    frame->resize(frame->width() - bar()->width() + bar()->minimumSizeHint().width(), 500);
    QCoreApplication::processEvents();
    check();
    EXPECT_EQ(bar()->status(), full);
}

TEST_F(Find, TheShownPageComesFirstAndClosingTheWindowCancels)
{
    EXPECT_EQ(log->order, (std::vector<int>{0, 1, 2}));
    view()->setCurrentPage(2);
    EXPECT_EQ(log->order, (std::vector<int>{2, 1, 0}));
    view()->setCurrentPage(1);
    EXPECT_EQ(log->order, (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(log->starts, 1);
    EXPECT_FALSE(log->cancelled);
    // Another file starts over.
    open(writeTiff(inHome("other.tif"), 2));
    EXPECT_EQ(log->starts, 2);
    EXPECT_EQ(log->path, inHome("other.tif"));
    w()->close();
    EXPECT_TRUE(log->cancelled);
}

TEST(PagesOutward, NeighboursBeforeTheRest)
{
    EXPECT_EQ(viewer::pagesOutwardFrom(3, 6), (std::vector<int>{3, 4, 2, 5, 1, 0}));
    EXPECT_EQ(viewer::pagesOutwardFrom(9, 3), (std::vector<int>{2, 1, 0}));
    EXPECT_TRUE(viewer::pagesOutwardFrom(0, 0).empty());
}

// Recognition is on for users; the environment the test programs set turns
// it off (or, for the tests of recognition, on) whatever the settings say.
TEST(TextSettings, TheEnvironmentOverridesRecognition)
{
    const QByteArray kept = qgetenv("LUMENO_TEXT_RECOGNITION");
    struct Case {
        bool setting;
        const char *environment; // nullptr: unset
        bool expected;
    };
    const Case cases[] = {
        {true, nullptr, true}, {false, nullptr, false}, {true, "0", false},
        {false, "1", true},    {true, "", true},        {false, "yes", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.setting ? "on" : "off") + ", environment "
                     + (c.environment ? c.environment : "unset"));
        if (c.environment)
            qputenv("LUMENO_TEXT_RECOGNITION", c.environment);
        else
            qunsetenv("LUMENO_TEXT_RECOGNITION");
        shell::AppSettings settings;
        EXPECT_TRUE(settings.TextRecognition) << "on by default";
        settings.TextRecognition = c.setting;
        settings.TextLanguages = "deu+eng";
        const text::TextSettings t = viewer::textSettings(settings);
        EXPECT_EQ(t.recognition, c.expected);
        EXPECT_EQ(t.languages, "deu+eng");
    }
    qputenv("LUMENO_TEXT_RECOGNITION", kept);
}

// The marks on the page, where the page shows its word, at two zooms, turned
// and flipped: pixels of the view's grab are tinted over the word's black
// bar and unchanged away from it.
TEST_F(Find, HitsAreTintedWhereTheWordShowsAtEveryZoomAndTurn)
{
    const QString marked = writeMarkedPages(inHome("marked.tif"), 1);
    open(marked);
    jobs->deliver(0, pageWithWord("Rechnung"));
    struct Case {
        const char *name;
        std::function<void()> arrange;
    };
    const Case cases[] = {{"100 %", [&] { view()->setZoom(100); }},
                          {"250 %", [&] { view()->setZoom(250); }},
                          {"50 %", [&] { view()->setZoom(50); }},
                          {"turned 90 degrees at 150 %",
                           [&] {
                               view()->setZoom(150);
                               viewer::rotateImage(w(), 90);
                           }},
                          {"turned twice more and flipped", [&] {
                               viewer::rotateImage(w(), 180);
                               viewer::flipImageHorizontal(w());
                           }}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bar()->close();
        c.arrange();
        view()->Display();
        QCoreApplication::processEvents();
        const QImage plain = view()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        type("rechnung");
        ASSERT_EQ(bar()->status(), "1 of 1");
        QCoreApplication::processEvents();
        const QImage marked = view()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect barArea = bar()->geometry().translated(-view()->viewport()->mapTo(w(), QPoint(0, 0)));
        // The word's bar as the view draws it: its dark pixels.
        QRect word;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x)
                if (qGray(plain.pixel(x, y)) < 60)
                    word |= QRect(x, y, 1, 1);
        ASSERT_FALSE(word.isEmpty());
        ASSERT_FALSE(word.intersects(barArea));
        int tinted = 0, inside = 0, changedOutside = 0;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x) {
                if (barArea.contains(x, y))
                    continue;
                const bool changed = plain.pixel(x, y) != marked.pixel(x, y);
                if (word.adjusted(2, 2, -2, -2).contains(x, y)) {
                    ++inside;
                    tinted += changed && qRed(marked.pixel(x, y)) > qBlue(marked.pixel(x, y)) + 40;
                } else if (!word.adjusted(-3, -3, 3, 3).contains(x, y)) {
                    changedOutside += changed;
                }
            }
        EXPECT_GT(inside, 0);
        EXPECT_EQ(tinted, inside) << "the word at " << word.x() << "," << word.y() << " " << word.width() << "x"
                                  << word.height();
        EXPECT_EQ(changedOutside, 0);
    }
}

TEST_F(Find, SteppingToAHitScrollsItIntoView)
{
    const QString marked = writeMarkedPages(inHome("long.tif"), 2);
    open(marked);
    jobs->deliver(0, pageOfLines("nothing here", 400, 300));
    // The hit near the bottom right of page 2.
    text::PageText p = pageOfLines("x", 400, 301);
    p.blocks[0].lines[0].words[0] = {{360, 270, 30, 20}, 90, "Betrag"};
    jobs->deliver(1, p);
    view()->setZoom(800);
    view()->setScrollX(0);
    view()->setScrollY(0);
    type("betrag");
    EXPECT_EQ(state(), "1 of 1 on page 2");
    const QRectF box(QPointF(360, 270), QSizeF(30, 20));
    const QPointF topLeft = view()->toImage(QPointF(0, 0));
    const QPointF bottomRight = view()->toImage(QPointF(view()->viewport()->rect().bottomRight()));
    EXPECT_TRUE(QRectF(topLeft, bottomRight).contains(box)) << "the view shows " << topLeft.x() << "," << topLeft.y()
                                                            << " to " << bottomRight.x() << "," << bottomRight.y();
}

// The engine's own worker, with the disk cache filled beforehand and
// recognition off (as in every test): the cached pages give their text from
// the worker thread, the page not cached says why it has none.
struct PageTextWorker : Find {};

TEST_F(PageTextWorker, GivesPagesFromTheDiskCacheAndSaysWhyOthersHaveNone)
{
    const QString scans = writeTiff(inHome("cached.tif"), 3, 400, 300);
    const text::FileIdentity id = text::identifyFile(scans.toStdString());
    const text::TextCache cache(text::defaultCacheDir(), 200u << 20);
    const std::string recipe = text::recognitionRecipe("eng");
    cache.store(id, 0, recipe, pageOfLines("Lieferschein 4711"));
    cache.store(id, 1, recipe, pageOfLines("bitte zahlen Sie\nbis Freitag", 400, 301));
    text::TextSettings settings;
    settings.recognition = false;
    viewer::PageTexts *texts = viewer::PageTexts::attach(w(), viewer::makeEngineJobs(settings));
    open(scans);
    ASSERT_TRUE(QTest::qWaitFor([&] { return texts->finished(); }, 30000))
        << texts->pagesDone() << " of " << texts->pageCount() << " pages done";
    type("sie bis");
    EXPECT_EQ(state(), "1 of 1 on page 2");
    EXPECT_EQ(bar()->problem().toStdString(), "Page 3 has no text: recognition is off");
}

// Closing a window while its pages are being recognised leaves no helper
// behind: the worker is cancelled and ends on its own, long before the 40
// pages would be done (a minute's work for one helper).
TEST_F(PageTextWorker, ClosingTheWindowWhileRecognisingEndsItsHelpers)
{
    const QString scans = inHome("letters.tif");
    // Full pages of small type, as an office letter: a second or more each.
    QImage q(2480, 3508, QImage::Format_RGB32);
    q.fill(Qt::white);
    QPainter p(&q);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    QFont f("DejaVu Sans");
    f.setPixelSize(36);
    p.setFont(f);
    for (int line = 0; line < 60; ++line)
        p.drawText(200, 250 + 50 * line,
                   QString("Line %1: please pay the invoice by Friday, or call us about it").arg(line));
    p.end();
    const imaging::Image page = imaging::reduceColors(imaging::fromQImage(q), 2);
    for (int i = 0; i < 40; ++i)
        imaging::writePage(page, scans.toStdString(), imaging::Format::Tiff, true);
    text::TextSettings settings;
    settings.workers = 1;
    viewer::PageTexts::attach(w(), viewer::makeEngineJobs(settings));
    open(scans);
    ASSERT_TRUE(QTest::qWaitFor([] { return text::runningHelpers() > 0; }, 20000)) << "no helper was started";
    w()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // None for a second on end: between two runs of a worker that goes on
    // there is no helper for a moment only.
    int quiet = 0;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            quiet = text::runningHelpers() == 0 ? quiet + 1 : 0;
            QTest::qWait(50);
            return quiet >= 20;
        },
        15000))
        << text::runningHelpers() << " helpers still run after the window closed";
}
