#include "shell/app_state.h"

#include "platform/app_directory.h"
#include "shell/numbers.h"

namespace shell {

std::vector<QString> AppState::defaultMagnificationList()
{
    std::vector<QString> list = {QStringLiteral("25"), QStringLiteral("50"), QStringLiteral("100"),
                                 QStringLiteral("150"), QStringLiteral("200"), QStringLiteral("300")};
    list.resize(10);
    return list;
}

QString AppState::defaultAppDirectory()
{
    return platform::appDirectory();
}

QString AppState::defaultIniFilePath(const QString &appDirectory)
{
    return appDirectory + platform::programName() + QStringLiteral(".ini");
}

AppState &appState()
{
    static AppState state;
    return state;
}

void resetAppState()
{
    appState() = AppState{};
}

const std::array<OptionWord, 10> kOptionWords = {{
    {u"nosave", &AppState::NoSave, 1},
    {u"nopaint", &AppState::NoPaint, 1},
    {u"noopen", &AppState::NoOpen, 1},
    {u"nosetup", &AppState::NoSetup, 1},
    {u"noprint", &AppState::NoPrint, 1},
    {u"fit", &AppState::FitOption, 1},
    {u"scrolllock", &AppState::ScrollLockMode, 1},
    {u"scrolllockv", &AppState::ScrollLockMode, 2},
    {u"scrolllockh", &AppState::ScrollLockMode, 3},
    {u"printall", nullptr, 0},
}};

bool hasOptionWord(const AppState &s, QStringView word)
{
    return s.OptionsString.contains(word);
}

void applyOptionWords(AppState &s)
{
    if (trimBlanks(s.OptionsString).isEmpty())
        return;
    for (const OptionWord &o : kOptionWords)
        if (o.field && hasOptionWord(s, o.word))
            s.*o.field = o.value;
}

void parseExtensionList(AppState &s, const QString &value)
{
    s.ExtensionList.assign(1, QString());
    QString rest = trimBlanks(value);
    std::size_t index = 0;
    while (!rest.isEmpty()) {
        const qsizetype comma = rest.indexOf(u',');
        if (comma < 0) {
            s.ExtensionList[index] = trimBlanks(rest).toLower();
            break;
        }
        s.ExtensionList[index] = rest.left(comma).toLower();
        rest = rest.mid(comma + 1);
        ++index;
        s.ExtensionList.resize(index + 1);
    }
    s.ExtensionCount = roundToInt16(double(index));
}

void ResolveImageWindowSize(AppState &s, const platform::ScreenMetrics &screen)
{
    const double w = s.ImageWindowWidth;
    if (w == 0)
        s.ImageWindowWidth = 6960;
    else if (w != 2 && w <= 100)
        s.ImageWindowWidth = roundToInt16(screen.widthTwips * w / 100.0 - 60);

    const double h = s.ImageWindowHeight;
    if (h == 0)
        s.ImageWindowHeight = roundToInt16(screen.heightTwips - 1800);
    else if (h != 2 && h <= 100)
        s.ImageWindowHeight = roundToInt16(screen.heightTwips * h / 100.0 - 1200);
}

void ResolveImageWindowSize(AppState &s)
{
    ResolveImageWindowSize(s, platform::screenMetrics());
}

MasterPlacement masterWindowPlacement(const AppState &s, const platform::ScreenMetrics &screen)
{
    MasterPlacement p;
    if (!s.WindowPosition.contains(u'=')) {
        p.stateCode = wholeNumber(s.WindowPosition);
        return p;
    }
    p.stateCode = 3;
    const QString text = s.WindowPosition.toUpper();
    const qsizetype x = text.indexOf(QStringLiteral("X="));
    if (x >= 0) {
        const QStringView after = QStringView(text).mid(x + 2);
        p.left = after.left(5) == u"RIGHT" ? screen.widthTwips - s.ImageWindowWidth - 360
                                           : leadingNumber(after);
    }
    const qsizetype y = text.indexOf(QStringLiteral("Y="));
    if (y >= 0) {
        const QStringView after = QStringView(text).mid(y + 2);
        p.top = after.left(6) == u"BOTTOM" ? screen.heightTwips - s.ImageWindowHeight - 1320
                                           : leadingNumber(after);
    }
    return p;
}

} // namespace shell
