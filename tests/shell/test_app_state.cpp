/*
 * Checks the program's shared state record and the functions that turn settings text into flags,
 * lists and window sizes. The tests of the record itself work on what appState() returns, so they
 * spoil or reset it first to be independent of what ran before. The tests of settings build a
 * local AppState for each table row, fill in one setting, call the function and compare the fields
 * it wrote. Order matters for placement: image window sizes are resolved into twips first, and the
 * master window's position is worked out from the same record afterwards.
 */
#include <gtest/gtest.h>

#include <QString>

#include <ostream>

// Readable failure messages for texts.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

#include "fixtures.h"
#include "shell/app_state.h"

using namespace shell;

namespace {
// The default size is the one the placement table's sums are based on; changing it changes the
// RIGHT and BOTTOM results.
platform::ScreenMetrics screen(double w = 19200, double h = 14400)
{
    platform::ScreenMetrics m;
    m.widthTwips = w;
    m.heightTwips = h;
    m.depth = 24;
    return m;
}
} // namespace

TEST(AppState, StartValues)
{
    // The temporary home has to exist before the reset, because the fresh record is expected to
    // name it as AppDirectory, with a trailing slash.
    fixtures::TempHome home;
    // Spoils the record first: a zero magnification and four allocated slots must give way to 100
    // and a single free slot, so the checks cannot pass on values left untouched.
    appState().view.Magnification = 0;
    for (int i = 0; i < 4; ++i)
        appState().windows.allocate([](const QWidget *) { return false; });
    resetAppState();
    const AppState &s = appState();
    EXPECT_EQ(s.program.AppTitle, "Carvel Lumeno v5.2 ");
    EXPECT_EQ(s.program.AppVersionDate, " (17-Apr-97)");
    EXPECT_EQ(s.windows.slotCount(), 1);
    EXPECT_TRUE(s.windows.isFree(1));
    EXPECT_TRUE(s.windows.ActiveImageWindow.isNull());
    EXPECT_EQ(s.view.Magnification, 100);
    EXPECT_EQ(s.view.ZoomFactor, 1.0f);
    EXPECT_EQ(s.settings.ScaleMethod, 3);
    EXPECT_EQ(s.handOff.HandOffFiles.size(), 31u);
    EXPECT_EQ(s.settings.AnnotationFontName, "MS Sans Serif");
    EXPECT_EQ(s.settings.AnnotationFontSize, 12.0f);
    EXPECT_EQ(s.program.AppDirectory, home.path() + "/");
}

// Window numbers: the lowest free slot comes back first, a new number only
// when none is free, and a free slot whose window is still open (the
// primary window's number 1) is passed over and kept in use.
TEST(WindowRegistry, NumbersWindowsByLowestFreeSlot)
{
    // Being static, this can be read by the lambda without a capture, so assigning it later
    // changes what the same predicate answers.
    static QWidget *open = nullptr;
    const auto stillOpen = [](const QWidget *w) { return w && w == open; };
    WindowRegistry r;
    EXPECT_EQ(r.allocate(stillOpen), 1);
    EXPECT_EQ(r.allocate(stillOpen), 2);
    EXPECT_EQ(r.allocate(stillOpen), 3);
    r.free(2);
    r.free(0); // no such slot: nothing changes
    r.free(99);
    EXPECT_TRUE(r.isFree(2));
    EXPECT_FALSE(r.isFree(0));
    EXPECT_FALSE(r.isFree(99));
    EXPECT_EQ(r.allocate(stillOpen), 2);
    EXPECT_EQ(r.allocate(stillOpen), 4);

    QWidget primary;
    // From here the predicate reports slot 1's window as open. Slots 1 to 4 are in use; freeing 1
    // would normally give 1 back, but allocate takes it into use again and goes on to 5.
    open = &primary;
    r.setWindow(1, &primary);
    r.free(1);
    EXPECT_EQ(r.allocate(stillOpen), 5); // 1 is free, but its window is open
    EXPECT_FALSE(r.isFree(1));
    EXPECT_EQ(r.window(1), &primary);
    EXPECT_EQ(r.window(6), nullptr);
    // Slots without a window count too: only slot 1 was given one, yet five entries come back.
    EXPECT_EQ(r.windows().size(), 5u);
    // The static pointer would outlive the local widget, so it is cleared here.
    open = nullptr;
    r.setWindow(1, nullptr);
    r.clearSlots();
    EXPECT_EQ(r.slotCount(), 1);
    EXPECT_TRUE(r.isFree(1));
}

TEST(ExtensionList, ParsedFromTheTifKey)
{
    using L = std::vector<QString>;
    struct Case {
        const char *value;
        L entries;
    };
    // The value is trimmed at its outer ends, lowered in case and split at commas. " TIF, Fax ,G4
    // " thus keeps both blanks around "fax", a trailing comma adds an empty entry, and a blank
    // value gives one empty entry, not an empty list.
    const Case cases[] = {
        {"tif", {"tif"}}, {"tif,001,002", {"tif", "001", "002"}},     {"tif,jpg,", {"tif", "jpg", ""}}, {"", {""}},
        {"   ", {""}},    {" TIF, Fax ,G4 ", {"tif", " fax ", "g4"}}, // blanks before a comma stay
    };
    for (const Case &c : cases) {
        AppState s;
        parseExtensionList(s, QString::fromLatin1(c.value));
        EXPECT_EQ(s.settings.ExtensionList, c.entries) << '"' << c.value << '"';
    }
}

TEST(AppState, ScopedRecordIsFreshAndGivesTheOuterOneBack)
{
    fixtures::TempHome home;
    resetAppState();
    appState().view.Magnification = 150;
    appState().scratch.PendingFile = "/scans/a.tif";
    {
        // The inner record replaces the shared one for the length of this block; its end brings
        // back the outer values, 150 and the pending file.
        ScopedAppState inner;
        EXPECT_EQ(&appState(), &inner.state());
        EXPECT_EQ(appState().view.Magnification, 100);
        EXPECT_TRUE(appState().scratch.PendingFile.isEmpty());
        appState().view.Magnification = 25;
    }
    EXPECT_EQ(appState().view.Magnification, 150);
    EXPECT_EQ(appState().scratch.PendingFile, "/scans/a.tif");
    // Keeps 150 and the pending path from staying in the shared record after this test.
    resetAppState();
}

TEST(OptionWords, SetTheirFlags)
{
    struct Case {
        const char *options;
        int noOpen, noSave, noPaint, noSetup, noPrint, fit, scrollLock;
    };
    // Scroll lock is one number: the plain word gives 1, the "v" form 2, and "h" with "v" 3. The
    // plain word beside the "v" form still gives 2, although "scrolllockv" also contains it.
    const Case cases[] = {
        {"noprint, fit", 0, 0, 0, 0, 1, 1, 0},
        {"nofit", 0, 0, 0, 0, 0, 1, 0}, // a word matches inside a longer one
        {"nosavenopaint", 0, 1, 1, 0, 0, 0, 0},
        {"noopen nosetup", 1, 0, 0, 1, 0, 0, 0},
        {"scrolllock", 0, 0, 0, 0, 0, 0, 1},
        {"scrolllockv", 0, 0, 0, 0, 0, 0, 2},
        {"scrolllock scrolllockv", 0, 0, 0, 0, 0, 0, 2},
        {"scrolllockh scrolllockv", 0, 0, 0, 0, 0, 0, 3},
        {"printall", 0, 0, 0, 0, 0, 0, 0},
        {"   ", 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        AppState s;
        s.settings.OptionsString = QString::fromLatin1(c.options);
        applyOptionWords(s);
        // Both arrays must list the flags in the same order, since they are compared by position.
        const int got[] = {s.settings.NoOpen,  s.settings.NoSave,         s.settings.NoPaint,       s.settings.NoSetup,
                           s.settings.NoPrint, int(s.settings.FitOption), s.settings.ScrollLockMode};
        const int want[] = {c.noOpen, c.noSave, c.noPaint, c.noSetup, c.noPrint, c.fit, c.scrollLock};
        EXPECT_TRUE(std::equal(std::begin(got), std::end(got), std::begin(want))) << c.options;
    }
    // "printall" sets none of the flags above; it is found by asking for the word, straight from
    // OptionsString and without applyOptionWords.
    AppState s;
    s.settings.OptionsString = "printall";
    EXPECT_TRUE(hasOptionWord(s, u"printall"));
    EXPECT_FALSE(hasOptionWord(s, u"fit"));
}

TEST(ImageWindowSize, ResolvedIntoTwips)
{
    struct Case {
        int width, height;
        double screenW, screenH;
        int outW, outH;
    };
    // Values up to 100 are percentages, except 0 and 2, which have meanings of their own; from 101
    // they are taken as twips. One percent gives 192 - 60 = 132 across and 144 - 1200 = -1056
    // down, so a small percentage can go below zero and is not clamped.
    const Case cases[] = {
        {0, 0, 19200, 14400, 6960, 12600}, // defaults
        {2, 2, 19200, 14400, 2, 2}, // maximized
        {50, 50, 19200, 14400, 9540, 6000}, // half the screen less 60 / 1200
        {100, 100, 19200, 14400, 19140, 13200},
        {1, 1, 19200, 14400, 132, -1056},
        {101, 150, 19200, 14400, 101, 150}, // twips already
        {50, 50, 12345, 12345, 6112, 4972}, // 6112.5 and 4972.5: halves to even
        {50, 50, 12347, 12347, 6114, 4974}, // 6113.5 and 4973.5
    };
    for (const Case &c : cases) {
        AppState s;
        s.settings.ImageWindowWidth = std::int16_t(c.width);
        s.settings.ImageWindowHeight = std::int16_t(c.height);
        ResolveImageWindowSize(s, screen(c.screenW, c.screenH));
        EXPECT_EQ(s.settings.ImageWindowWidth, c.outW) << c.width << " on " << c.screenW;
        EXPECT_EQ(s.settings.ImageWindowHeight, c.outH) << c.height << " on " << c.screenH;
    }
}

TEST(MasterWindowPosition, WordsAndNumbers)
{
    struct Case {
        const char *position;
        int state;
        double left, top;
    };
    // A plain number passes through as the state code with no position, even 7 or -1. An "="
    // anywhere gives state 3, where an axis that is missing or unreadable stays 0.
    const Case cases[] = {
        {"", 0, 0, 0},
        {"0", 0, 0, 0},
        {"1", 1, 0, 0},
        {"2", 2, 0, 0},
        {"7", 7, 0, 0},
        {"-1", -1, 0, 0},
        {"X=100", 3, 100, 0},
        {"x=100", 3, 100, 0},
        {"Y=250", 3, 0, 250},
        {"X=300,Y=400", 3, 300, 400},
        {"X=abc", 3, 0, 0},
        // 6960 x 12600 image windows on a 19200 x 14400 screen.
        {"X=RIGHT,Y=BOTTOM", 3, 19200 - 6960 - 360, 14400 - 12600 - 1320},
        {"y=bottom x=right", 3, 11880, 480},
        {"=", 3, 0, 0},
    };
    for (const Case &c : cases) {
        AppState s;
        s.settings.WindowPosition = QString::fromLatin1(c.position);
        // Must come before the placement: RIGHT and BOTTOM subtract the resolved window size, here
        // 19200 - 6960 - 360 = 11880 and 14400 - 12600 - 1320 = 480.
        ResolveImageWindowSize(s, screen());
        const MasterPlacement p = masterWindowPlacement(s, screen());
        EXPECT_EQ(p.stateCode, c.state) << c.position;
        EXPECT_EQ(p.left, c.left) << c.position;
        EXPECT_EQ(p.top, c.top) << c.position;
    }
}
