/*
 * Runs the whole start-up sequence against a settings file and checks the window and the shared
 * state it leaves behind. A test writes keys with set(), calls start() for a new window, then
 * reads positions, visibility and settings. Nothing written takes effect before the next start(),
 * and the file lives on between starts within a test. Settings and button positions are in twips,
 * widget geometry in pixels, at 15 twips to the pixel.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenu>

#include <memory>
#include <set>

#include "fixed_screen.h"
#include "fixtures.h"
#include "platform/app_directory.h"
#include "platform/profile_file.h"
#include "shell/app_state.h"
#include "shell/master_window.h"

using shell::appState;

namespace {

class Startup : public ::testing::Test {
protected:
    fixtures::TempHome home;
    fixtures::FixedScreen screen; // 1920 x 1080 pixels: 28800 x 16200 twips
    std::unique_ptr<MasterWindow> master;

    void SetUp() override
    {
        shell::resetAppState(); // after TempHome: the settings file lies in the temp dir
    }
    void TearDown() override
    {
        master.reset();
        shell::resetAppState();
    }
    // Changes only the file, not the state already loaded. A failing ASSERT leaves this helper but
    // not the test that called it.
    void set(const char *section, const char *key, const QString &value)
    {
        ASSERT_TRUE(platform::writeProfileString(QString::fromLatin1(section), QString::fromLatin1(key), value,
                                                 appState().program.IniFilePath));
    }
    // Begins again from nothing but the settings file. The returned reference is valid until the
    // next start() or the end of the test, as both destroy the window.
    MasterWindow &start()
    {
        // The old window has to be gone before the state is reset and the new one is built.
        master.reset();
        shell::resetAppState();
        master = std::make_unique<MasterWindow>();
        runStartupSequence(*master);
        return *master;
    }
    std::set<int> visibleButtons() const
    {
        std::set<int> v;
        for (int i = 1; i <= 19; ++i)
            if (master->isButtonVisible(i))
                v.insert(i);
        return v;
    }
};

} // namespace

TEST_F(Startup, WithoutSettingsFile)
{
    MasterWindow &m = start();
    const auto &s = appState();

    EXPECT_EQ(m.windowTitle(), "Carvel Lumeno v5.2 ");
    EXPECT_EQ(m.property("linkTopic").toString(), "Linkform");
    EXPECT_EQ(s.program.IniFilePath, home.path() + "/test_shell.ini");

    EXPECT_EQ(s.view.Magnification, 100);
    EXPECT_EQ(s.settings.ScaleMethod, 3);
    EXPECT_EQ(s.settings.ImageWindowWidth, 6960);
    // Without a Height key the window takes the screen height less 1800 twips, 14400 in all.
    EXPECT_EQ(s.settings.ImageWindowHeight, 16200 - 1800);
    EXPECT_EQ(s.settings.ExtensionList.size(), 1u);
    EXPECT_EQ(s.settings.ExtensionList.at(0), "tif");
    EXPECT_EQ(s.settings.MagnificationList.at(0), "25");
    EXPECT_EQ(s.settings.MagnificationList.at(5), "300");
    EXPECT_TRUE(s.settings.MagnificationList.at(6).isEmpty());

    // Normal, top left, screen less 720 by 360 twips.
    EXPECT_EQ(m.windowState(), Qt::WindowNoState);
    EXPECT_EQ(m.pos(), QPoint(0, 0));
    // 720 twips are 48 pixels and 360 are 24, which gives 1872 by 1056.
    EXPECT_EQ(m.size(), QSize(1920 - 48, 1080 - 24));

    // No database programs: buttons 1 to 3 and their menu entries go, the
    // row starts with button 4 at 19 twips.
    EXPECT_TRUE(s.link.NoDatabaseLink);
    EXPECT_EQ(visibleButtons(), (std::set<int>{9, 10, 11}));
    EXPECT_FALSE(m.action("mnuEdit")->isVisible());
    EXPECT_FALSE(m.action("mnuQuery")->isVisible());
    EXPECT_TRUE(m.action("mnuImaging")->isVisible());
    EXPECT_TRUE(m.menu("mnuSetup")->menuAction()->isVisible());
    EXPECT_EQ(m.buttonLeft(4), 19);
    EXPECT_EQ(m.buttonLeft(5), 379);
    // Button 11 is seven steps of 360 after button 4, at 2539 twips. This row runs without the
    // extra gaps found in the layout with database buttons.
    EXPECT_EQ(m.buttonLeft(11), 19 + 7 * 360);
    EXPECT_EQ(m.buttonLeft(19), 19 + 15 * 360);
    EXPECT_EQ(m.button(4)->geometry(), QRect(1, 1, 24, 22)); // 19/15 rounds to 1
    EXPECT_EQ(m.button(5)->x(), 25); // 379/15 = 25.27
    EXPECT_EQ(m.button(19)->x(), 361); // 5419/15 = 361.27

    // Strip: button height + 60 twips; help label 460 twips after button 11.
    EXPECT_EQ(m.toolbarStrip()->height(), 26);
    // 2539 twips for button 11 and 460 more give the 2999.
    EXPECT_EQ(m.helpbox()->x(), 200); // 2999/15 = 199.93
    EXPECT_EQ(m.helpbox()->y(), 6);
}

TEST_F(Startup, DatabaseProgramsDecideButtonsMenusAndLayout)
{
    struct Case {
        const char *edit, *query;
        bool b1, b2, b3;
        int noLink;
    };
    // Either program alone is enough to keep button 3 and to clear NoDatabaseLink; only with both
    // missing is the link off.
    const Case cases[] = {
        {"EditDb", "", true, false, true, 0},
        {"", "QueryDb", false, true, true, 0},
        {"EditDb", "QueryDb", true, true, true, 0},
        {"  ", "  ", false, false, false, 1}, // blanks only count as empty
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.edit) + "|" + c.query);
        set("Edit", "Topic", c.edit);
        set("Query", "Topic", c.query);
        MasterWindow &m = start();
        EXPECT_EQ(m.isButtonVisible(1), c.b1);
        EXPECT_EQ(m.isButtonVisible(2), c.b2);
        EXPECT_EQ(m.isButtonVisible(3), c.b3);
        EXPECT_EQ(m.action("mnuEdit")->isVisible(), c.b1);
        EXPECT_EQ(m.action("mnuQuery")->isVisible(), c.b2);
        EXPECT_EQ(appState().link.NoDatabaseLink, c.noLink);
        // Without a link the row is laid out differently, as WithoutSettingsFile checks.
        if (c.noLink)
            continue;
        // A hidden button 1 keeps its place; gaps of 360 before 9 and 12.
        const double lefts[20] = {0,    60,   420,  780,  1140, 1500, 1860, 2220, 2580, 3300,
                                  3660, 4020, 4740, 5100, 5460, 5820, 6180, 6540, 6900, 7260};
        // Place 0 of the table is filler, because buttons count from 1. Button 8 stands at 2580,
        // so one step and the gap put button 9 at 2580 + 360 + 360 = 3300; button 12 follows 11 in
        // the same way, at 4020 + 720 = 4740.
        for (int i = 1; i <= 19; ++i)
            EXPECT_EQ(m.buttonLeft(i), lefts[i]) << "button " << i;
        // The same places in pixels: 60/15 = 4, 3300/15 = 220 and 4740/15 = 316.
        EXPECT_EQ(m.button(1)->x(), 4);
        EXPECT_EQ(m.button(9)->x(), 220);
        EXPECT_EQ(m.button(12)->x(), 316);
        EXPECT_EQ(m.helpbox()->x(), 299); // (4020 + 460)/15 = 298.67
    }
}

TEST_F(Startup, WindowPositionSetsStatePlaceAndSize)
{
    struct Case {
        const char *position;
        const char *width;
        Qt::WindowStates state;
        QRect geometry; // pixels
    };
    const QRect full(0, 0, 1872, 1056);
    // One image window plus frame: (6960 + 360) x (14400 + 1320) twips.
    const QSize oneWindow(488, 1048);
    // A number selects the window state: 0 or nothing is normal, 1 minimized, and the others tried
    // here maximized. With X or Y the window shrinks to one image window, and an axis left out
    // stays at 0. RIGHT gives 1920 - 488 = 1432 and BOTTOM 1080 - 1048 = 32; x=100 rounds from
    // 6.67 to 7. In the last row 14700/15 = 980 wide leaves 1920 - 980 = 940.
    const Case cases[] = {
        {"", "", Qt::WindowNoState, full},
        {"0", "", Qt::WindowNoState, full},
        {"2", "", Qt::WindowMaximized, full},
        {"1", "", Qt::WindowMinimized, full},
        {"7", "", Qt::WindowMaximized, full},
        {"-1", "", Qt::WindowMaximized, full},
        {"X=RIGHT,Y=BOTTOM", "", Qt::WindowNoState, QRect(QPoint(1432, 32), oneWindow)},
        {"x=100", "", Qt::WindowNoState, QRect(QPoint(7, 0), oneWindow)},
        {"Y=300", "", Qt::WindowNoState, QRect(QPoint(0, 20), oneWindow)},
        // Half the screen less 60 twips: 14340 wide, 14700 with the frame.
        {"X=RIGHT", "50", Qt::WindowNoState, QRect(940, 0, 980, 1048)},
    };
    // Both keys are written for every row, even when empty, since the file would otherwise still
    // hold the value of the row before.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.position);
        set("Window", "Position", c.position);
        set("Window", "Width", c.width);
        MasterWindow &m = start();
        EXPECT_EQ(m.windowState(), c.state);
        EXPECT_EQ(QRect(m.pos(), m.size()), c.geometry);
    }
    // The right and bottom edges meet the screen's.
    set("Window", "Position", "X=RIGHT,Y=BOTTOM");
    set("Window", "Width", "");
    MasterWindow &m = start();
    EXPECT_EQ(m.x() + m.width(), 1920);
    EXPECT_EQ(m.y() + m.height(), 1080);
}

TEST_F(Startup, OptionWordsDisableButtonsAndHideSetup)
{
    struct Case {
        const char *options;
        std::set<int> disabled;
        bool setupHidden;
    };
    // The words are found in any case and with a comma or a blank between them. NoOpen takes
    // buttons 4 to 6, NoPrint takes button 8.
    const Case cases[] = {
        {"", {}, false},
        {"NoOpen", {4, 5, 6}, false},
        {"NoPrint, Fit", {8}, false},
        {"nosetup", {}, true},
        {"noopen noprint nosetup", {4, 5, 6, 8}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        set("Options", "Options", c.options);
        MasterWindow &m = start();
        for (int i = 1; i <= 19; ++i) {
            const bool off = c.disabled.count(i) > 0;
            EXPECT_EQ(m.button(i)->isEnabled(), !off) << "button " << i;
            // A disabled button also loses its picture, so both signs have to agree for all 19
            // buttons.
            EXPECT_EQ(m.picture(i).isNull(), off) << "button " << i;
        }
        EXPECT_EQ(m.menu("mnuSetup")->menuAction()->isVisible(), !c.setupHidden);
        EXPECT_EQ(appState().settings.NoOpen, c.disabled.count(4) == 1);
        EXPECT_EQ(appState().settings.NoPrint, c.disabled.count(8) == 1);
        EXPECT_EQ(appState().settings.NoSetup, c.setupHidden);
    }
    // The third row turned fitting on and the last row doesn't name it, so Off shows that the
    // option doesn't outlive a new start.
    EXPECT_EQ(appState().settings.FitOption, imaging::FitMode::Off);
    set("Options", "Options", "NoPrint, Fit");
    start();
    EXPECT_EQ(appState().settings.FitOption, imaging::FitMode::Window);
}

// A user's first start copies the settings the program ships, and reads
// them by the usual rules: pages fitted, windows a share of the screen.
// With LUMENO_HOME set, or a settings file there already, nothing is copied.
TEST_F(Startup, FirstStartReadsTheShippedSettings)
{
    const QString shipped = QStringLiteral(LUMENO_SOURCE_DIR "/data/lumeno.ini.template");
    const QString ini = appState().program.IniFilePath;
    // The variable belongs to the whole process, so its value is kept here and put back below for
    // the tests that follow.
    const QByteArray lumenoHome = qgetenv("LUMENO_HOME");
    auto readBytes = [](const QString &path) {
        QFile f(path);
        // A file that can't be opened gives a marker text, which tells it apart from an empty
        // file.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    };

    EXPECT_FALSE(platform::copySettingsTemplate(shipped, ini)); // LUMENO_HOME is set
    EXPECT_FALSE(QFile::exists(ini));
    qunsetenv("LUMENO_HOME");
    EXPECT_FALSE(platform::copySettingsTemplate(home.path() + "/no-such.template", ini));
    // A copy that fails must not leave an empty settings file behind, as that would count as the
    // user's own on the next start.
    EXPECT_FALSE(QFile::exists(ini));
    EXPECT_TRUE(platform::copySettingsTemplate(shipped, ini));
    EXPECT_EQ(readBytes(ini), readBytes(shipped));
    // A file of the user's own stays as it is.
    set("Window", "Width", "77");
    const QByteArray own = readBytes(ini);
    EXPECT_FALSE(platform::copySettingsTemplate(shipped, ini));
    EXPECT_EQ(readBytes(ini), own);
    // The checks since the variable was removed are EXPECTs, which let the test run on after a
    // failure, so this line is still reached.
    qputenv("LUMENO_HOME", lumenoHome);

    // The file still holds the Width of 77, and QFile::copy doesn't overwrite an existing file.
    QFile::remove(ini);
    ASSERT_TRUE(QFile::copy(shipped, ini));
    start();
    const auto &s = appState();
    EXPECT_EQ(s.settings.FitOption, imaging::FitMode::Window);
    EXPECT_EQ(s.view.Magnification, 100);
    // 60 percent of 28800 twips is 17280, less 60 is 17220. The height is 85 percent of 16200,
    // 13770, less 1200, which is 12570.
    EXPECT_EQ(s.settings.ImageWindowWidth, 28800 * 60 / 100 - 60);
    EXPECT_EQ(s.settings.ImageWindowHeight, 16200 * 85 / 100 - 1200);
}

TEST_F(Startup, ReadsMagnificationExtensionsAndSettings)
{
    set("Setting", "Magnification", " 150");
    set("Extensions", "Tif", "TIF, 001,002");
    set("Options", "ScaleMethod", "1");
    set("Window", "Height", "50");
    start();
    const auto &s = appState();
    EXPECT_EQ(s.view.Magnification, 150);
    EXPECT_EQ(s.settings.ExtensionList.size(), 3u);
    EXPECT_EQ(s.settings.ExtensionList.at(0), "tif");
    // An entry between two commas keeps its leading blank; only the case is changed.
    EXPECT_EQ(s.settings.ExtensionList.at(1), " 001");
    EXPECT_EQ(s.settings.ExtensionList.at(2), "002");
    EXPECT_EQ(s.settings.ScaleMethod, 1);
    // Half of 16200 is 8100, and 1200 less makes 6900 twips.
    EXPECT_EQ(s.settings.ImageWindowHeight, 16200 / 2 - 1200);
    // An unreadable magnification counts as not set.
    set("Setting", "Magnification", "abc");
    start();
    // The key is there but holds no number, so the result is 0. The default of 100 is for a
    // missing key.
    EXPECT_EQ(appState().view.Magnification, 0);
}
