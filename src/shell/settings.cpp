#include "shell/settings.h"

#include <climits>

#include "imaging/document.h"
#include "platform/profile_file.h"
#include "shell/numbers.h"

namespace shell {

const std::vector<SettingKey> &allSettingKeys()
{
    static const std::vector<SettingKey> all = {
        keys::Magnification, keys::InitDir, keys::EditTopic, keys::EditItem, keys::EditSendKeys,
        keys::QueryTopic, keys::QueryItem, keys::QuerySendKeys, keys::FixedPath, keys::Substitution,
        keys::WindowWidth, keys::WindowHeight, keys::WindowPosition, keys::Options, keys::ScaleMethod,
        keys::PdfRenderDpi, keys::MagnificationItems, keys::PrintLeftOffset, keys::PrintTopOffset,
        keys::PrintScaleToFit,
        keys::ExtensionsTif, keys::ThumbnailFrames, keys::FontName, keys::FontSize, keys::FontBold,
        keys::FontItalic,
    };
    return all;
}

namespace {

// The longest value a key takes, in characters; a surrogate pair is one.
QString cutToRoom(const QString &value, int longest)
{
    qsizetype units = 0;
    for (int chars = 0; units < value.size() && chars < longest; ++chars)
        units += (value[units].isHighSurrogate() && units + 1 < value.size()) ? 2 : 1;
    return value.left(units);
}

} // namespace

QString readSetting(const AppState &s, const SettingKey &k)
{
    // Blanks around the value are trimmed before it is cut to its room, as
    // the classic profile reader does: Exit writes " 1500", which must read
    // back as 1500, not as " 150".
    const QString whole = platform::readProfileString(k.section.toString(), k.key.toString(),
                                                      k.defaultText.toString(), INT_MAX, s.program.IniFilePath);
    return cutToRoom(trimBlanks(whole), k.longest);
}

QString readSettingText(const AppState &s, const SettingKey &k)
{
    return trimBlanks(readSetting(s, k));
}

std::int16_t readSettingWhole(const AppState &s, const SettingKey &k)
{
    return wholeNumber(readSettingText(s, k));
}

float readSettingNumber(const AppState &s, const SettingKey &k)
{
    return static_cast<float>(leadingNumber(readSettingText(s, k)));
}

bool writeSetting(const AppState &s, const SettingKey &k, const QString &value)
{
    return platform::writeProfileString(k.section.toString(), k.key.toString(), value, s.program.IniFilePath);
}

std::vector<QString> buildMagnificationList(const QString &text)
{
    QString rest = trimBlanks(text);
    if (rest.size() <= 2)
        return AppSettings::defaultMagnificationList();
    std::vector<QString> list;
    while (!rest.isEmpty()) {
        const qsizetype comma = rest.indexOf(u',');
        if (comma >= 0) {
            list.push_back(decimal(leadingNumber(QStringView(rest).left(comma))));
            rest = rest.mid(comma + 1);
            continue;
        }
        // The last entry keeps its text, so its menu label reads as written.
        if (leadingNumber(rest) != 0)
            list.push_back(rest);
        break;
    }
    if (list.size() < 10)
        list.resize(10);
    return list;
}

void ReadSettings(AppState &s)
{
    s.settings.EditTopic = readSettingText(s, keys::EditTopic);
    s.settings.EditItem = readSettingText(s, keys::EditItem);
    s.settings.EditSendKeys = readSettingText(s, keys::EditSendKeys);
    s.settings.QueryTopic = readSettingText(s, keys::QueryTopic);
    s.settings.QueryItem = readSettingText(s, keys::QueryItem);
    s.settings.QuerySendKeys = readSettingText(s, keys::QuerySendKeys);
    s.settings.PathPrefix = readSettingText(s, keys::FixedPath);
    s.settings.PathSubstitution = readSettingText(s, keys::Substitution);
    s.settings.ImageWindowWidth = readSettingWhole(s, keys::WindowWidth);
    s.settings.ImageWindowHeight = readSettingWhole(s, keys::WindowHeight);
    s.settings.WindowPosition = readSettingText(s, keys::WindowPosition);
    s.settings.OptionsString = readSettingText(s, keys::Options).toLower();
    s.settings.ScaleMethod = readSettingWhole(s, keys::ScaleMethod);
    s.settings.AskToSavePaint = readSettingWhole(s, keys::AskToSavePaint);
    imaging::setPdfRenderDpi(readSettingWhole(s, keys::PdfRenderDpi));
    s.settings.MagnificationListText = readSettingText(s, keys::MagnificationItems);
    s.settings.PrintLeftOffset = readSettingNumber(s, keys::PrintLeftOffset);
    s.settings.PrintTopOffset = readSettingNumber(s, keys::PrintTopOffset);
    s.settings.PrintScaleToFit = readSettingWhole(s, keys::PrintScaleToFit);
    s.settings.MagnificationList = buildMagnificationList(s.settings.MagnificationListText);
}

void ReadSettings()
{
    ReadSettings(appState());
}

void SaveExitSettings(const AppState &s)
{
    writeSetting(s, keys::Magnification, decimalWithBlank(s.view.Magnification));
    if (!s.scratch.InitialDirectory.isEmpty())
        writeSetting(s, keys::InitDir, s.scratch.InitialDirectory);
}

void SaveExitSettings()
{
    SaveExitSettings(appState());
}

std::int16_t readMagnificationSetting(const AppState &s)
{
    return readSettingWhole(s, keys::Magnification);
}

void readExtensionSetting(AppState &s)
{
    parseExtensionList(s, readSetting(s, keys::ExtensionsTif));
}

QString readInitDirSetting(const AppState &s)
{
    return readSettingText(s, keys::InitDir);
}

std::int16_t readThumbnailFramesSetting(const AppState &s)
{
    return readSettingWhole(s, keys::ThumbnailFrames);
}

void readAnnotationFontSettings(AppState &s)
{
    s.settings.AnnotationFontName = readSettingText(s, keys::FontName);
    // A name written by a C program may carry its terminator along.
    if (s.settings.AnnotationFontName.endsWith(QChar(u'\0')))
        s.settings.AnnotationFontName.chop(1);
    s.settings.AnnotationFontSize = readSettingNumber(s, keys::FontSize);
    s.settings.AnnotationFontBold = readSettingWhole(s, keys::FontBold);
    s.settings.AnnotationFontItalic = readSettingWhole(s, keys::FontItalic);
}

} // namespace shell
