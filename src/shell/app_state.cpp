/*
 * Keeps the program's shared state and turns its settings text into usable values. Callers reach
 * the state through appState(), which gives the installed state or, with none installed, a
 * built-in one; ScopedAppState puts its own in place for its lifetime. WindowRegistry hands out
 * window slots numbered from 1. Image window sizes must be resolved before masterWindowPlacement,
 * which subtracts them from the screen size as twips.
 */
#include "shell/app_state.h"

#include "platform/app_directory.h"
#include "shell/numbers.h"

namespace shell {

std::vector<QString> AppSettings::defaultMagnificationList()
{
    std::vector<QString> list = {QStringLiteral("25"),  QStringLiteral("50"),  QStringLiteral("100"),
                                 QStringLiteral("150"), QStringLiteral("200"), QStringLiteral("300")};
    // Pads the six presets with empty strings to ten entries.
    list.resize(10);
    return list;
}

QString ProgramInfo::defaultAppDirectory()
{
    return platform::appDirectory();
}

QString ProgramInfo::defaultIniFilePath(const QString &appDirectory)
{
    // Nothing is put between the parts, so the directory must already end in a separator.
    return appDirectory + platform::programName() + QStringLiteral(".ini");
}

namespace {

AppState &builtInState()
{
    static AppState state;
    return state;
}

AppState *g_installed = nullptr;

} // namespace

AppState &appState()
{
    return g_installed ? *g_installed : builtInState();
}

void installAppState(AppState *state)
{
    // The pointer is not owned: the state must outlive its installation, and null brings back the
    // built-in one.
    g_installed = state;
}

void resetAppState()
{
    // Overwrites the current state in place, so references to it stay valid.
    appState() = AppState{};
}

ScopedAppState::ScopedAppState() : previous_(g_installed)
{
    g_installed = &state_;
}

ScopedAppState::~ScopedAppState()
{
    // Nested scopes must end in reverse order, or an older pointer comes back.
    g_installed = previous_;
}

// Reuses the lowest free slot whose window is no longer open, else appends one. `stillOpen` must
// accept null, which a slot without a window passes.
int WindowRegistry::allocate(bool (*stillOpen)(const QWidget *))
{
    for (int n = 1; n <= slotCount(); ++n) {
        Slot &slot = slots_[std::size_t(n - 1)];
        if (!slot.free)
            continue;
        slot.free = false;
        if (!stillOpen(slot.window))
            return n;
    }
    slots_.push_back(Slot{nullptr, false});
    return slotCount();
}

void WindowRegistry::free(int slot)
{
    // The window pointer stays, so that allocate can still ask whether that window is open.
    if (hasSlot(slot))
        slots_[std::size_t(slot - 1)].free = true;
}

bool WindowRegistry::isFree(int slot) const
{
    return hasSlot(slot) && slots_[std::size_t(slot - 1)].free;
}

QWidget *WindowRegistry::window(int slot) const
{
    return hasSlot(slot) ? slots_[std::size_t(slot - 1)].window.data() : nullptr;
}

void WindowRegistry::setWindow(int slot, QWidget *window)
{
    if (hasSlot(slot))
        slots_[std::size_t(slot - 1)].window = window;
}

std::vector<QPointer<QWidget>> WindowRegistry::windows() const
{
    std::vector<QPointer<QWidget>> all;
    all.reserve(slots_.size());
    for (const Slot &slot : slots_)
        all.push_back(slot.window);
    return all;
}

void WindowRegistry::clearSlots()
{
    slots_.assign(1, Slot{});
}

// Order matters: "scrolllockv" also contains "scrolllock", so mode 1 is set first and the longer
// word then overrides it with 2.
const std::array<OptionWord, 10> kOptionWords = {{
    {u"nosave", [](AppSettings &s) { s.NoSave = true; }},
    {u"nopaint", [](AppSettings &s) { s.NoPaint = true; }},
    {u"noopen", [](AppSettings &s) { s.NoOpen = true; }},
    {u"nosetup", [](AppSettings &s) { s.NoSetup = true; }},
    {u"noprint", [](AppSettings &s) { s.NoPrint = true; }},
    {u"fit", [](AppSettings &s) { s.FitOption = imaging::FitMode::Window; }},
    {u"scrolllock", [](AppSettings &s) { s.ScrollLockMode = 1; }},
    {u"scrolllockv", [](AppSettings &s) { s.ScrollLockMode = 2; }},
    {u"scrolllockh", [](AppSettings &s) { s.ScrollLockMode = 3; }},
    {u"printall", nullptr},
}};

bool hasOptionWord(const AppState &s, QStringView word)
{
    // A case-sensitive substring search, not a match of whole words.
    return s.settings.OptionsString.contains(word);
}

void applyOptionWords(AppState &s)
{
    if (trimBlanks(s.settings.OptionsString).isEmpty())
        return;
    for (const OptionWord &o : kOptionWords)
        if (o.apply && hasOptionWord(s, o.word))
            o.apply(s.settings);
}

void parseExtensionList(AppState &s, const QString &value)
{
    // The list keeps at least one entry, empty for a blank value; "TIF,Jpg" gives "tif" and "jpg".
    s.settings.ExtensionList.assign(1, QString());
    QString rest = trimBlanks(value);
    std::size_t index = 0;
    while (!rest.isEmpty()) {
        const qsizetype comma = rest.indexOf(u',');
        if (comma < 0) {
            s.settings.ExtensionList[index] = trimBlanks(rest).toLower();
            break;
        }
        s.settings.ExtensionList[index] = rest.left(comma).toLower();
        rest = rest.mid(comma + 1);
        ++index;
        s.settings.ExtensionList.resize(index + 1);
    }
}

// Zero picks a default, 2 and sizes above 100 stay, and others up to 100 are percentages: width 50
// on 19200 twips gives 9600 - 60 = 9540.
void ResolveImageWindowSize(AppState &s, const platform::ScreenMetrics &screen)
{
    const double w = s.settings.ImageWindowWidth;
    if (w == 0)
        s.settings.ImageWindowWidth = 6960;
    else if (w != 2 && w <= 100)
        s.settings.ImageWindowWidth = roundToInt16(screen.widthTwips * w / 100.0 - 60);

    const double h = s.settings.ImageWindowHeight;
    if (h == 0)
        s.settings.ImageWindowHeight = roundToInt16(screen.heightTwips - 1800);
    else if (h != 2 && h <= 100)
        s.settings.ImageWindowHeight = roundToInt16(screen.heightTwips * h / 100.0 - 1200);
}

void ResolveImageWindowSize(AppState &s)
{
    ResolveImageWindowSize(s, platform::screenMetrics());
}

MasterPlacement masterWindowPlacement(const AppState &s, const platform::ScreenMetrics &screen)
{
    MasterPlacement p;
    if (!s.settings.WindowPosition.contains(u'=')) {
        // Without "=" the whole setting is a state code, and the position keeps its defaults.
        p.stateCode = wholeNumber(s.settings.WindowPosition);
        return p;
    }
    p.stateCode = 3;
    const QString text = s.settings.WindowPosition.toUpper();
    const qsizetype x = text.indexOf(QStringLiteral("X="));
    if (x >= 0) {
        const QStringView after = QStringView(text).mid(x + 2);
        // On a screen 19200 wide, "X=RIGHT" with a window of 9540 gives 9300.
        p.left =
            after.left(5) == u"RIGHT" ? screen.widthTwips - s.settings.ImageWindowWidth - 360 : leadingNumber(after);
    }
    const qsizetype y = text.indexOf(QStringLiteral("Y="));
    if (y >= 0) {
        const QStringView after = QStringView(text).mid(y + 2);
        p.top = after.left(6) == u"BOTTOM" ? screen.heightTwips - s.settings.ImageWindowHeight - 1320
                                           : leadingNumber(after);
    }
    return p;
}

} // namespace shell
