#pragma once
#include <QPointer>
#include <QString>
#include <QStringView>
#include <QWidget>

#include <array>
#include <cstdint>
#include <vector>

#include "imaging/render.h"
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
    bool NoOpen = false, NoSave = false, NoPaint = false, NoSetup = false, NoPrint = false;
    // How new files are sized: set by the option words ("fit": to the
    // window); the fit and magnification commands change it later on.
    imaging::FitMode FitOption = imaging::FitMode::Off;
    std::int16_t ScrollLockMode = 0; // 0 none, 1 both, 2 vertical, 3 horizontal
    std::int16_t ScaleMethod = 3;
    bool AskToSavePaint = true; // false: unsaved paint is left without a question

    // Menu labels of the magnifications; an empty entry ends the list. At
    // least ten entries, all of a longer list are kept. Take the percentage
    // with leadingNumber().
    std::vector<QString> MagnificationList = defaultMagnificationList();
    QString MagnificationListText;

    float PrintLeftOffset = 0.0f, PrintTopOffset = 0.0f;
    bool PrintScaleToFit = false;

    std::vector<QString> ExtensionList = {QStringLiteral("tif")}; // never empty

    QString AnnotationFontName = QStringLiteral("MS Sans Serif");
    float AnnotationFontSize = 12.0f;
    bool AnnotationFontBold = false, AnnotationFontItalic = false;

    // The text of pages ([Text]): the engine's languages ("deu+eng"),
    // recognition on or off, helper processes (0: as the cores allow), the
    // disk cache's bound in megabytes.
    QString TextLanguages = QStringLiteral("eng");
    bool TextRecognition = true;
    int TextWorkers = 0;
    int TextCacheMB = 200;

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

// The image windows by slot number, from 1; a window's number (its caption,
// the command link) is its slot's. They are held as plain widgets so this
// header needs nothing from the viewer; a QPointer turns null when its window
// is gone. A fresh registry has slot 1, free.
class WindowRegistry {
public:
    QPointer<QWidget> ActiveImageWindow;

    // The lowest free slot, now in use, or else a new one after the last. A
    // free slot whose window stillOpen() finds open (the primary window shares
    // number 1) is taken back into use and passed over.
    int allocate(bool (*stillOpen)(const QWidget *));
    // Frees the slot; a number without a slot changes nothing.
    void free(int slot);
    bool isFree(int slot) const;
    // The slot's window; nullptr for none or a number without a slot.
    QWidget *window(int slot) const;
    void setWindow(int slot, QWidget *window);
    // The window of every slot in order, null where there is none.
    std::vector<QPointer<QWidget>> windows() const;
    int slotCount() const { return int(slots_.size()); }
    // Back to one free slot; the active window stays.
    void clearSlots();

private:
    struct Slot {
        QPointer<QWidget> window;
        bool free = true;
    };
    bool hasSlot(int slot) const { return slot >= 1 && slot <= slotCount(); }

    std::vector<Slot> slots_ = std::vector<Slot>(1); // slot n at index n - 1
};

// What the next rectangle dragged on a view serves, when no paint mode is on.
enum class MouseTool { Off, Zoom, Copy };

// What every image window shares about viewing.
struct ViewState {
    std::int16_t Magnification = 100; // percent; 0 = not set yet
    float ZoomFactor = 1.0f;
    std::int16_t UnsquashSetting = 0;
    shell::MouseTool MouseTool = shell::MouseTool::Off;
    QString CaptionSuffix;
    std::int16_t ScreenBitsPerPixel = 0;
};

// The command link to the database program.
struct LinkState {
    bool NoDatabaseLink = false;
    QString LastLinkText;
    bool LinkClearing = false;
    bool CommandLineHandled = false;
};

// Files a database hands over for the next image window.
struct HandOffState {
    std::vector<QString> HandOffFiles = std::vector<QString>(31);
    std::int16_t HandOffIndex = 0;
};

// The list of a query that the user browses file by file.
struct QueryState {
    bool QueryBrowsing = false;
    std::vector<QString> QueryImageList = std::vector<QString>(1); // indexes 0 to QueryImageLast
    std::int16_t QueryImageIndex = 0;
    std::int16_t QueryImageLast = 0;
};

// Values single parts of the program keep between two of their steps.
struct ScratchState {
    QString PendingFile;
    QString InitialDirectory;
    bool AutoDisplayActive = false;
    std::int16_t AutoDisplayInterval = 0;
    QString ThumbnailFile;
    bool ThumbnailReload = false;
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
// Narrow readers of the record, for code that needs one part of it and
// changes nothing there.
inline const AppSettings &settings()
{
    return appState().settings;
}
inline const QueryState &queryState()
{
    return appState().query;
}
inline bool queryBrowsing()
{
    return appState().query.QueryBrowsing;
}
// The page status the last RefreshPageStatus computed (" Page 2 of 5").
inline const QString &captionSuffix()
{
    return appState().view.CaptionSuffix;
}
inline const ViewState &viewState()
{
    return appState().view;
}
// The zoom a view gets from the shared settings: Magnification times
// ZoomFactor, in the single precision they are kept in.
inline double sharedZoom()
{
    const ViewState &v = appState().view;
    return double(float(v.Magnification) * v.ZoomFactor);
}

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
    void (*apply)(AppSettings &); // nullptr: read where it is used
};
// In the order they are applied; the later scroll-lock words win.
extern const std::array<OptionWord, 10> kOptionWords;

bool hasOptionWord(const AppState &s, QStringView word);

// Sets the flags of the option words present in OptionsString (nothing when
// it is blank). Never clears a flag.
void applyOptionWords(AppState &s);

// Parses the Extensions/Tif value into ExtensionList: "tif,001,002" gives
// three entries; a trailing comma leaves an empty last entry, a blank value
// one empty entry.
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
