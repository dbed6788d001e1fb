/*
 * Checks how the text of the settings file becomes values in an AppState, and how two of those
 * values are written back on exit. Most tests write the exact bytes of a small file into a
 * temporary directory, run a reader and compare the result; the readers find the file through the
 * state's IniFilePath. Values pass through trimming, a cut to the key's length and a conversion,
 * and the tables pin down the order and the edge cases of these steps. The magnification list is
 * also tested alone, from text to entries.
 */
#include <gtest/gtest.h>

#include <QFile>

#include <functional>

#include "fixtures.h"
#include "imaging/document.h"
#include "shell/app_state.h"
#include "shell/settings.h"

using fixtures::readFile;
using fixtures::writeFile;
using namespace shell;

namespace {

class Settings : public ::testing::Test {
protected:
    fixtures::TempHome home;
    AppState s; // made after TempHome, so its settings file lies in the temp dir
    QString ini() const { return s.program.IniFilePath; }
};

} // namespace

TEST_F(Settings, SettingsFileLivesInTheProgramDirectory)
{
    // The directory ends in a slash, so a file name can be appended as it is.
    EXPECT_EQ(s.program.AppDirectory, home.path() + "/");
    EXPECT_EQ(s.program.IniFilePath, home.path() + "/test_shell.ini");
}

// Every key of the file with the longest value read whole and its default.
TEST_F(Settings, EveryKeyHasItsRoomAndDefault)
{
    // One row per key, compared by index with allSettingKeys(). A new key therefore needs its row
    // at the same position.
    struct Case {
        const char *section, *key;
        int longest;
        const char *dflt;
    };
    const Case expected[] = {
        {"Setting", "Magnification", 4, "100"},
        {"Setting", "InitDir", 99, "/"},
        {"Edit", "Topic", 99, ""},
        {"Edit", "Item", 99, ""},
        {"Edit", "SendKeys", 99, ""},
        {"Query", "Topic", 99, ""},
        {"Query", "Item", 99, ""},
        {"Query", "SendKeys", 99, ""},
        {"Path", "FixedPath", 99, ""},
        {"Path", "Substitution", 49, ""},
        {"Window", "Width", 49, ""},
        {"Window", "Height", 49, ""},
        {"Window", "Position", 49, ""},
        {"Options", "Options", 99, ""},
        {"Options", "ScaleMethod", 4, "3"},
        {"Options", "PdfRenderDpi", 4, "300"},
        {"Magnification List", "Items", 49, ""},
        {"Print", "LeftOffset", 4, "0"},
        {"Print", "TopOffset", 4, "0"},
        {"Print", "ScaleToFit", 4, "0"},
        {"Extensions", "Tif", 99, "tif"},
        {"Thumbnail", "Frames", 4, "6"},
        {"Fonts", "Name", 49, "MS Sans Serif"},
        {"Fonts", "Size", 4, "12"},
        {"Fonts", "Bold", 4, "0"},
        {"Fonts", "Italic", 4, "0"},
        {"Text", "Languages", 99, "eng"},
        {"Text", "Recognition", 4, "1"},
        {"Text", "Workers", 4, "0"},
        {"Text", "CacheMB", 9, "200"},
    };
    const std::vector<SettingKey> &all = allSettingKeys();
    // The loops below use one index for both lists, so a difference in length has to end the test
    // here.
    ASSERT_EQ(all.size(), std::size(expected));

    for (size_t i = 0; i < all.size(); ++i) {
        const Case &c = expected[i];
        EXPECT_EQ(all[i].section, QLatin1String(c.section));
        EXPECT_EQ(all[i].key, QLatin1String(c.key));
        // No file has been written yet, so each read falls back to the key's default.
        EXPECT_EQ(readSetting(s, all[i]), QLatin1String(c.dflt)) << c.section << "/" << c.key << " default";
    }
    // A value one character longer than the room is cut to the longest read whole.
    QByteArray file;
    const char *section = "";
    for (const Case &c : expected) {
        // A header is written only when the section changes. This relies on the rows of a section
        // standing together; a scattered one would appear twice in the file. The comparison goes
        // through std::string to compare the text and not the pointers.
        if (std::string(section) != c.section)
            file += QByteArray("[") + c.section + "]\n";
        section = c.section;
        // The closing 8 is the character that has to go: with a length of 4 the file holds 77778
        // and 7777 must come back.
        file += QByteArray(c.key) + "=" + QByteArray(c.longest, '7') + "8\n";
    }
    writeFile(ini(), file);
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(readSetting(s, all[i]), QString(expected[i].longest, u'7'))
            << expected[i].section << "/" << expected[i].key;
}

TEST_F(Settings, ReadSettingsConvertsEveryKey)
{
    using Field = std::function<QString(const AppState &)>;
    // Going through double gives integers, floats and flags one common text form. QString::number
    // keeps six significant digits, enough for the longest number here, -32768.
    auto num = [](auto v) { return QString::number(double(v)); };
    auto lang = [](const AppState &a) { return a.settings.TextLanguages; };
    // The field function picks the value to compare. For PdfRenderDpi it ignores the state,
    // because that value is kept by the imaging code.
    struct Case {
        const char *section, *key, *value;
        Field field;
        const char *expected;
    };
    // Halves round to the even neighbour: 62.5 gives 62, 37.5 gives 38 and 0.5 gives 0. Text after
    // a number is ignored, and text without one gives 0. Trimming removes blanks but not tabs. An
    // empty ScaleMethod gives 0 and not the default 3, which is for a missing key, while empty
    // Languages do fall back to eng. Workers below 0 become 0, and a CacheMB of 0 becomes 1.
    const Case cases[] = {
        {"Edit", "Topic", "  C:\\db\\edit  ", [](const AppState &a) { return a.settings.EditTopic; }, "C:\\db\\edit"},
        {"Edit", "Item", "Editor", [](const AppState &a) { return a.settings.EditItem; }, "Editor"},
        {"Edit", "SendKeys", "%e{ENTER} ", [](const AppState &a) { return a.settings.EditSendKeys; }, "%e{ENTER}"},
        {"Query", "Topic", "q", [](const AppState &a) { return a.settings.QueryTopic; }, "q"},
        {"Query", "Item", "\tQuery\t", [](const AppState &a) { return a.settings.QueryItem; }, "\tQuery\t"},
        {"Query", "SendKeys", "{F2}", [](const AppState &a) { return a.settings.QuerySendKeys; }, "{F2}"},
        {"Path", "FixedPath", "/mnt/scans", [](const AppState &a) { return a.settings.PathPrefix; }, "/mnt/scans"},
        {"Path", "Substitution", "X:", [](const AppState &a) { return a.settings.PathSubstitution; }, "X:"},
        {"Window", "Width", "62.5", [&](const AppState &a) { return num(a.settings.ImageWindowWidth); }, "62"},
        {"Window", "Width", "37.5", [&](const AppState &a) { return num(a.settings.ImageWindowWidth); }, "38"},
        {"Window", "Width", "abc", [&](const AppState &a) { return num(a.settings.ImageWindowWidth); }, "0"},
        {"Window", "Width", " 7200 twips", [&](const AppState &a) { return num(a.settings.ImageWindowWidth); }, "7200"},
        // Out of the 16-bit range: clamped, so the start-up goes on.
        {"Window", "Width", "40000", [&](const AppState &a) { return num(a.settings.ImageWindowWidth); }, "32767"},
        {"Window", "Height", "-99999", [&](const AppState &a) { return num(a.settings.ImageWindowHeight); }, "-32768"},
        {"Window", "Position", " X=RIGHT ", [](const AppState &a) { return a.settings.WindowPosition; }, "X=RIGHT"},
        {"Options", "Options", " NoPrint, Fit ", [](const AppState &a) { return a.settings.OptionsString; },
         "noprint, fit"},
        {"Options", "ScaleMethod", "12345", [&](const AppState &a) { return num(a.settings.ScaleMethod); }, "1234"},
        {"Options", "ScaleMethod", "", [&](const AppState &a) { return num(a.settings.ScaleMethod); }, "0"},
        // Blanks are trimmed before the value is cut to its room.
        {"Options", "ScaleMethod", "    1", [&](const AppState &a) { return num(a.settings.ScaleMethod); }, "1"},
        {"Setting", "Magnification", " 1500", [&](const AppState &a) { return num(readMagnificationSetting(a)); },
         "1500"},
        {"Options", "PdfRenderDpi", "150", [&](const AppState &) { return num(imaging::pdfRenderDpi()); }, "150"},
        // Beyond what a page may take, or no number: the default.
        {"Options", "PdfRenderDpi", "9999", [&](const AppState &) { return num(imaging::pdfRenderDpi()); }, "300"},
        {"Options", "PdfRenderDpi", "fine", [&](const AppState &) { return num(imaging::pdfRenderDpi()); }, "300"},
        {"Magnification List", "Items", " 50, 75 ", [](const AppState &a) { return a.settings.MagnificationListText; },
         "50, 75"},
        {"Print", "LeftOffset", "0.25", [&](const AppState &a) { return num(a.settings.PrintLeftOffset); }, "0.25"},
        {"Print", "TopOffset", "  -1.5  ", [&](const AppState &a) { return num(a.settings.PrintTopOffset); }, "-1.5"},
        {"Print", "ScaleToFit", "1", [&](const AppState &a) { return num(a.settings.PrintScaleToFit); }, "1"},
        {"Print", "ScaleToFit", "0.5", [&](const AppState &a) { return num(a.settings.PrintScaleToFit); }, "0"},
        {"Text", "Languages", " deu+eng ", [&](const AppState &a) { return lang(a); }, "deu+eng"},
        {"Text", "Languages", "", [&](const AppState &a) { return lang(a); }, "eng"},
        {"Text", "Recognition", "0", [&](const AppState &a) { return num(a.settings.TextRecognition); }, "0"},
        {"Text", "Recognition", "1", [&](const AppState &a) { return num(a.settings.TextRecognition); }, "1"},
        {"Text", "Workers", "3", [&](const AppState &a) { return num(a.settings.TextWorkers); }, "3"},
        {"Text", "Workers", "-2", [&](const AppState &a) { return num(a.settings.TextWorkers); }, "0"},
        {"Text", "CacheMB", "50", [&](const AppState &a) { return num(a.settings.TextCacheMB); }, "50"},
        {"Text", "CacheMB", "0", [&](const AppState &a) { return num(a.settings.TextCacheMB); }, "1"},
    };
    for (const Case &c : cases) {
        // The file is replaced for each row and holds a single key, so no row sees the value of an
        // earlier one.
        writeFile(ini(), QByteArray("[") + c.section + "]\r\n" + c.key + "=" + c.value + "\r\n");
        // A new state per row keeps converted values from carrying over. The PDF resolution lives
        // outside it, so the rows expecting 300 after the 150 also show that ReadSettings sets it
        // anew.
        AppState fresh;
        ReadSettings(fresh);
        EXPECT_EQ(c.field(fresh), QLatin1String(c.expected)) << c.section << "/" << c.key << "=" << c.value;
    }
}

TEST_F(Settings, WithoutAFileEveryValueIsItsDefault)
{
    // Values that differ from the defaults are planted first, to prove that ReadSettings
    // overwrites them and doesn't merely leave them alone.
    s.settings.ScaleMethod = 0;
    s.settings.PrintLeftOffset = 9;
    s.settings.EditTopic = "stale";
    ReadSettings(s);
    EXPECT_EQ(s.settings.ScaleMethod, 3);
    EXPECT_EQ(s.settings.PrintLeftOffset, 0.0f);
    EXPECT_EQ(s.settings.EditTopic, "");
    EXPECT_EQ(s.settings.ImageWindowWidth, 0); // resolving is the callers' job
    EXPECT_EQ(s.settings.MagnificationList, AppSettings::defaultMagnificationList());
    EXPECT_EQ(readMagnificationSetting(s), 100);
    EXPECT_EQ(readInitDirSetting(s), "/");
    EXPECT_EQ(readThumbnailFramesSetting(s), 6);
    // The font and extension readers store their results in the settings, unlike the three readers
    // above, which return theirs.
    readAnnotationFontSettings(s);
    EXPECT_EQ(s.settings.AnnotationFontName, "MS Sans Serif");
    EXPECT_EQ(s.settings.AnnotationFontSize, 12.0f);
    EXPECT_FALSE(s.settings.AnnotationFontBold);
    readExtensionSetting(s);
    EXPECT_EQ(s.settings.ExtensionList, std::vector<QString>{"tif"});
    EXPECT_FALSE(QFile::exists(ini())) << "reading must not create the file";
}

TEST_F(Settings, OptionsLongerThan99CharactersAreCut)
{
    // Each word with its blank takes 7 characters, so 99 characters hold 14 whole words (98) and
    // the first letter of the next. The expected text ends in a lone n.
    const QByteArray words = QByteArray("nosave ").repeated(20); // 140 characters
    writeFile(ini(), "[Options]\nOptions=" + words + "\n");
    ReadSettings(s);
    EXPECT_EQ(s.settings.OptionsString, QString::fromLatin1(words.left(99)).trimmed());
}

// Needs no fixture, as the builder works on the text alone.
TEST(MagnificationList, BuiltFromTheListText)
{
    using L = std::vector<QString>;
    struct Case {
        const char *text;
        L entries;
    };
    // The text is trimmed before its length is judged, so " 50 " counts as two characters and
    // gives the default list. An entry before a comma is turned into a number: " 33.3 " becomes
    // 33.3, and an empty one becomes 0. The last entry keeps its text if it starts with a number,
    // as 66.7x does, and is dropped if it is empty or has none, as abc.
    const Case cases[] = {
        {"", {"25", "50", "100", "150", "200", "300"}},
        {"50", {"25", "50", "100", "150", "200", "300"}}, // two characters: the default list
        {" 50 ", {"25", "50", "100", "150", "200", "300"}},
        {"50,75", {"50", "75"}},
        {"25,50,", {"25", "50"}},
        {"25,,50", {"25", "0", "50"}},
        {"25,abc", {"25"}},
        {"25, 75", {"25", " 75"}}, // the last entry keeps its text
        {" 33.3 ,66.7x", {"33.3", "66.7x"}},
        {"10,20,30,40,50,60,70,80,90,100,110,120", // all of a longer list are kept
         {"10", "20", "30", "40", "50", "60", "70", "80", "90", "100", "110", "120"}},
    };
    for (const Case &c : cases) {
        L expected = c.entries;
        // The list has at least 10 places, the unused ones empty. A longer list isn't shortened:
        // twelve entries stay twelve.
        if (expected.size() < 10)
            expected.resize(10);
        EXPECT_EQ(buildMagnificationList(QString::fromLatin1(c.text)), expected) << '"' << c.text << '"';
    }
}

TEST_F(Settings, ReadSettingsBuildsTheMagnificationList)
{
    writeFile(ini(), "[Magnification List]\nItems=25,,50\n");
    ReadSettings(s);
    EXPECT_EQ(s.settings.MagnificationListText, "25,,50");
    EXPECT_EQ(s.settings.MagnificationList[1], "0");
    EXPECT_EQ(s.settings.MagnificationList[2], "50");
    // Index 3 lies behind the three entries, in the empty places that fill the list up to 10.
    EXPECT_EQ(s.settings.MagnificationList[3], "");
}

TEST_F(Settings, SaveExitSettingsWritesMagnificationAndInitDir)
{
    writeFile(ini(), "[Setting]\r\nInitDir=/old\r\n");
    // A value that isn't negative is written with a blank where the minus sign would stand: " 100"
    // here, but "-5" below. The missing key is added at the end of its section.
    s.view.Magnification = 100;
    SaveExitSettings(s);
    EXPECT_EQ(readFile(ini()), "[Setting]\r\nInitDir=/old\r\nMagnification= 100\r\n"); // empty InitialDirectory: kept
    EXPECT_EQ(readMagnificationSetting(s), 100);

    s.view.Magnification = -5;
    s.scratch.InitialDirectory = "/scans/2024";
    // Both keys exist by now and are replaced where they stand, so their order and the line ends
    // stay the same.
    SaveExitSettings(s);
    EXPECT_EQ(readFile(ini()), "[Setting]\r\nInitDir=/scans/2024\r\nMagnification=-5\r\n");
    EXPECT_EQ(readInitDirSetting(s), "/scans/2024");

    // Four digits with the blank in front read back whole.
    s.view.Magnification = 1500;
    SaveExitSettings(s);
    // " 1500" has five characters and the key has room for 4. It comes back whole only because the
    // blank is removed before the cut.
    EXPECT_EQ(readMagnificationSetting(s), 1500);
}

TEST_F(Settings, SettingReadersOfOtherWindows)
{
    writeFile(ini(), "[Setting]\nMagnification=99999\n[Thumbnail]\nFrames= 12\n"
                     "[Fonts]\nName= Arial \nSize=10.5\nBold=1\nItalic=1\n[Extensions]\nTif= TIF , Jpg \n");
    EXPECT_EQ(readMagnificationSetting(s), 9999); // four characters read
    EXPECT_EQ(readThumbnailFramesSetting(s), 12);
    readAnnotationFontSettings(s);
    EXPECT_EQ(s.settings.AnnotationFontName, "Arial");
    EXPECT_EQ(s.settings.AnnotationFontSize, 10.5f);
    EXPECT_TRUE(s.settings.AnnotationFontBold);
    EXPECT_TRUE(s.settings.AnnotationFontItalic);
    readExtensionSetting(s);
    // The entries are lowercased. The first loses the blank at the start of the value but keeps
    // the one before the comma; the last loses its blanks on both sides.
    EXPECT_EQ(s.settings.ExtensionList, (std::vector<QString>{"tif ", "jpg"}));
}

TEST_F(Settings, FontNameLosesOneTrailingTerminator)
{
    // The length is passed because the text contains zero bytes, at which a plain C string would
    // end: 8 bytes for the header line, 13 for the name and 3 for the two zeros and the line end.
    writeFile(ini(), QByteArray("[Fonts]\nName= Courier\0\0\n", 24));
    readAnnotationFontSettings(s);
    // Two zeros go in and one comes out. It is appended as a QChar, since the conversion from a C
    // string would drop it.
    EXPECT_EQ(s.settings.AnnotationFontName, QString("Courier") + QChar(u'\0'));
}
