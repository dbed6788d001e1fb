#pragma once
#include <QPointer>
#include <QString>
#include <QStringView>
#include <QWidget>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/screen.h"

namespace shell {

// The settings as read from the settings file at start-up (and as the
// Setup dialog and the option words change them). A default-constructed
// part holds the values of a missing file.
struct AppSettings {
    // Database programs.
    QString EditTopic, EditItem, EditSendKeys;
    QString QueryTopic, QueryItem, QuerySendKeys;
    QString PathPrefix;
    QString PathSubstitution;

    std::int16_t ImageWindowWidth = 0, ImageWindowHeight = 0; // twips once resolved; 2 = maximized
    QString WindowPosition;

    QString OptionsString; // trimmed and lower-cased
    std::int16_t NoOpen = 0, NoSave = 0, NoPaint = 0, NoSetup = 0, NoPrint = 0;
    // Set by the option words; the fit commands change FitOption later on.
    std::int16_t FitOption = 0;
    std::int16_t ScrollLockMode = 0; // 0 none, 1 both, 2 vertical, 3 horizontal
    std::int16_t ScaleMethod = 3;
    std::int16_t AskToSavePaint = 1; // 0: unsaved paint is left without a question

    // Menu labels of the magnifications; an empty entry ends the list. At
    // least ten entries, all of a longer list are kept. Take the percentage
    // with leadingNumber().
    std::vector<QString> MagnificationList = defaultMagnificationList();
    QString MagnificationListText;

    float PrintLeftOffset = 0.0f, PrintTopOffset = 0.0f;
    std::int16_t PrintScaleToFit = 0;

    std::vector<QString> ExtensionList = {QStringLiteral("tif")}; // indexes 0 to ExtensionCount
    std::int16_t ExtensionCount = 0;

    QString AnnotationFontName = QStringLiteral("MS Sans Serif");
    float AnnotationFontSize = 12.0f;
    std::int16_t AnnotationFontBold = 0, AnnotationFontItalic = 0;

    static std::vector<QString> defaultMagnificationList();
};

// Where the program lives and what it is called.
struct ProgramInfo {
    QString AppDirectory = defaultAppDirectory(); // ends in the separator
    QString IniFilePath = defaultIniFilePath(AppDirectory);
    QString AppTitle = QStringLiteral("Carvel Lumeno v5.2 ");
    QString AppVersionDate = QStringLiteral(" (17-Apr-97)");

    static QString defaultAppDirectory();
    static QString defaultIniFilePath(const QString &appDirectory);
};

// The image windows by slot. They are held as plain widgets so this header
// needs nothing from the viewer; a QPointer turns null when its window is
// gone.
struct WindowRegistry {
    QPointer<QWidget> ActiveImageWindow;
    std::vector<QPointer<QWidget>> ImageWindows = std::vector<QPointer<QWidget>>(2); // slot 0 unused
    std::vector<std::int16_t> ImageWindowSlotFree = {0, -1}; // -1 free, 0 in use
};

// What every image window shares about viewing.
struct ViewState {
    std::int16_t Magnification = 100; // percent; 0 = not set yet
    float ZoomFactor = 1.0f;
    std::int16_t UnsquashSetting = 0;
    QString MouseTool; // "zoom", "copy" or empty
    QString CaptionSuffix;
    std::int16_t ScreenBitsPerPixel = 0;
};

// The command link to the database program.
struct LinkState {
    std::int16_t NoDatabaseLink = 0;
    QString LastLinkText;
    std::int16_t LinkClearing = 0;
    std::int16_t CommandLineHandled = 0;
};

// Files a database hands over for the next image window.
struct HandOffState {
    std::vector<QString> HandOffFiles = std::vector<QString>(31);
    std::int16_t HandOffIndex = 0;
};

// The list of a query that the user browses file by file.
struct QueryState {
    std::int16_t QueryBrowsing = 0;
    std::vector<QString> QueryImageList = std::vector<QString>(1); // indexes 0 to QueryImageLast
    std::int16_t QueryImageIndex = 0;
    std::int16_t QueryImageLast = 0;
};

// Values single parts of the program keep between two of their steps.
struct ScratchState {
    QString PendingFile;
    QString InitialDirectory;
    std::int16_t AutoDisplayActive = 0;
    std::int16_t AutoDisplayInterval = 0;
    QString ThumbnailFile;
    std::int16_t ThumbnailReload = 0;
    float AnnotationLeft = 0.0f, AnnotationTop = 0.0f;
};

// The program's state in named parts. main() makes one and installs it;
// every part of the program reaches it through appState().
struct AppState {
    ProgramInfo program;
    AppSettings settings;
    WindowRegistry windows;
    ViewState view;
    LinkState link;
    HandOffState handOff;
    QueryState query;
    ScratchState scratch;
};

// The installed record. Until main() installs one, a record of start
// values serves (tests and tools that never install one use it).
AppState &appState();
// Installs state as the program's record (nullptr: back to the built-in
// one); the caller keeps it alive while installed.
void installAppState(AppState *state);
// Puts the record back to its start values: tests call it for a fresh one.
void resetAppState();

// Installs a fresh record for one scope and the previous one again after.
class ScopedAppState {
public:
    ScopedAppState();
    ~ScopedAppState();
    ScopedAppState(const ScopedAppState &) = delete;
    ScopedAppState &operator=(const ScopedAppState &) = delete;
    AppState &state() { return state_; }

private:
    AppState state_;
    AppState *previous_;
};

// Option words of the Options key. Each is looked for as a substring of the
// lower-cased options text, so a word also matches inside a longer one.
struct OptionWord {
    QStringView word;
    std::int16_t AppSettings::*field; // nullptr: read where it is used
    std::int16_t value;
};
// In the order they are applied; the later scroll-lock words win.
extern const std::array<OptionWord, 10> kOptionWords;

bool hasOptionWord(const AppState &s, QStringView word);

// Sets the flags of the option words present in OptionsString (nothing when
// it is blank). Never clears a flag.
void applyOptionWords(AppState &s);

// Parses the Extensions/Tif value into ExtensionList and ExtensionCount:
// "tif,001,002" gives three entries and count 2; a trailing comma leaves an
// empty last entry.
void parseExtensionList(AppState &s, const QString &value);

// Turns the stored window sizes into twips: 0 selects the default, 2 stays
// (maximized), up to 100 is a percentage of the screen, above 100 twips.
void ResolveImageWindowSize(AppState &s, const platform::ScreenMetrics &screen);
void ResolveImageWindowSize(AppState &s);

// Where and how the master window opens, from WindowPosition.
struct MasterPlacement {
    double left = 0;
    double top = 0;
    int stateCode = 0; // 0 normal, 1 minimized, 2 maximized, 3 sized to one image window
};
MasterPlacement masterWindowPlacement(const AppState &s, const platform::ScreenMetrics &screen);

} // namespace shell
