#pragma once
#include <QString>
#include <QStringView>

#include <vector>

#include "shell/app_state.h"

namespace shell {

// One key of the settings file: its section, name, the longest value read
// whole (the reader's room is one more) and the default text.
struct SettingKey {
    QStringView section;
    QStringView key;
    int longest;
    QStringView defaultText;
    int room() const { return longest + 1; }
};

namespace keys {
inline constexpr SettingKey Magnification{u"Setting", u"Magnification", 4, u"100"};
// The default is the root of the program directory's drive: "/" here.
inline constexpr SettingKey InitDir{u"Setting", u"InitDir", 99, u"/"};
inline constexpr SettingKey EditTopic{u"Edit", u"Topic", 99, u""};
inline constexpr SettingKey EditItem{u"Edit", u"Item", 99, u""};
inline constexpr SettingKey EditSendKeys{u"Edit", u"SendKeys", 99, u""};
inline constexpr SettingKey QueryTopic{u"Query", u"Topic", 99, u""};
inline constexpr SettingKey QueryItem{u"Query", u"Item", 99, u""};
inline constexpr SettingKey QuerySendKeys{u"Query", u"SendKeys", 99, u""};
inline constexpr SettingKey FixedPath{u"Path", u"FixedPath", 99, u""};
inline constexpr SettingKey Substitution{u"Path", u"Substitution", 49, u""};
inline constexpr SettingKey WindowWidth{u"Window", u"Width", 49, u""};
inline constexpr SettingKey WindowHeight{u"Window", u"Height", 49, u""};
inline constexpr SettingKey WindowPosition{u"Window", u"Position", 49, u""};
inline constexpr SettingKey Options{u"Options", u"Options", 99, u""};
inline constexpr SettingKey ScaleMethod{u"Options", u"ScaleMethod", 4, u"3"};
// 0 lets pages with unsaved paint be left without a question.
inline constexpr SettingKey AskToSavePaint{u"Options", u"AskToSavePaint", 4, u"1"};
// Resolution in dots per inch at which PDF pages other than scans are drawn.
inline constexpr SettingKey PdfRenderDpi{u"Options", u"PdfRenderDpi", 4, u"300"};
inline constexpr SettingKey MagnificationItems{u"Magnification List", u"Items", 49, u""};
inline constexpr SettingKey PrintLeftOffset{u"Print", u"LeftOffset", 4, u"0"};
inline constexpr SettingKey PrintTopOffset{u"Print", u"TopOffset", 4, u"0"};
inline constexpr SettingKey PrintScaleToFit{u"Print", u"ScaleToFit", 4, u"0"};
inline constexpr SettingKey ExtensionsTif{u"Extensions", u"Tif", 99, u"tif"};
inline constexpr SettingKey ThumbnailFrames{u"Thumbnail", u"Frames", 4, u"6"};
inline constexpr SettingKey FontName{u"Fonts", u"Name", 49, u"MS Sans Serif"};
inline constexpr SettingKey FontSize{u"Fonts", u"Size", 4, u"12"};
inline constexpr SettingKey FontBold{u"Fonts", u"Bold", 4, u"0"};
inline constexpr SettingKey FontItalic{u"Fonts", u"Italic", 4, u"0"};
// The text of pages: languages in the engine's form ("deu+eng"), recognition
// on (1) or off (0), helper processes (0: as many as the cores allow), and
// the disk cache's bound in megabytes.
inline constexpr SettingKey TextLanguages{u"Text", u"Languages", 99, u"eng"};
inline constexpr SettingKey TextRecognition{u"Text", u"Recognition", 4, u"1"};
inline constexpr SettingKey TextWorkers{u"Text", u"Workers", 4, u"0"};
inline constexpr SettingKey TextCacheMB{u"Text", u"CacheMB", 9, u"200"};
} // namespace keys

// Every key of the file, in the order of the table above.
const std::vector<SettingKey> &allSettingKeys();

// The value of a key in the settings file, or its default, trimmed of
// blanks and then cut to its room.
QString readSetting(const AppState &s, const SettingKey &k);
// The same, trimmed of blanks: how text values are taken.
QString readSettingText(const AppState &s, const SettingKey &k);
// Whole values: the leading number, rounded half to even into 16 bits;
// values beyond the 16-bit range are clamped to it.
std::int16_t readSettingWhole(const AppState &s, const SettingKey &k);
// Real values: the leading number as a single.
float readSettingNumber(const AppState &s, const SettingKey &k);
// Writes one key; false when the file could not be written (callers do not
// report it).
bool writeSetting(const AppState &s, const SettingKey &k, const QString &value);

// The magnification menu's entries from the list text: the default list
// when the trimmed text has at most two characters; otherwise the numbers
// before each comma, and the last entry in its text form unless it counts
// as 0. At least ten entries, empty ones after the last.
std::vector<QString> buildMagnificationList(const QString &text);

// Reads the keys of sections Edit, Query, Path, Window, Options,
// Magnification List, Print and Text into the state, then builds
// MagnificationList. Leaves the window sizes unresolved.
void ReadSettings(AppState &s);
void ReadSettings();

// Writes Setting/Magnification (" 100" style) and, when set,
// Setting/InitDir: run right before the program ends.
void SaveExitSettings(const AppState &s);
void SaveExitSettings();

// The readers of the keys that ReadSettings leaves to their users.
std::int16_t readMagnificationSetting(const AppState &s); // start-up
void readExtensionSetting(AppState &s); // start-up
QString readInitDirSetting(const AppState &s); // Open dialog
std::int16_t readThumbnailFramesSetting(const AppState &s); // thumbnail window
void readAnnotationFontSettings(AppState &s); // image windows

} // namespace shell
