/*
 * Fills the program state from the settings file and writes single keys back to it. Text from the
 * file takes one path: readFrom fetches the value or its default, trims it and cuts it to the
 * key's length, and the numeric readers then pass the result to the conversions of numbers.h. The
 * single-key readers open the file anew at each call, while a Reader holds one reading for a whole
 * group of keys. IniFilePath must be set in the state before a read or write. Writes go straight
 * to the file and leave the state as it is.
 */
#include "shell/settings.h"

#include <climits>

#include "imaging/document.h"
#include "platform/profile_file.h"
#include "shell/numbers.h"

#include <algorithm>

namespace shell {

const std::vector<SettingKey> &allSettingKeys()
{
    // Built on the first call and shared by later ones, so the returned reference stays good until
    // the program ends.
    static const std::vector<SettingKey> all = {
        keys::Magnification,      keys::InitDir,         keys::EditTopic,      keys::EditItem,
        keys::EditSendKeys,       keys::QueryTopic,      keys::QueryItem,      keys::QuerySendKeys,
        keys::FixedPath,          keys::Substitution,    keys::WindowWidth,    keys::WindowHeight,
        keys::WindowPosition,     keys::Options,         keys::ScaleMethod,    keys::PdfRenderDpi,
        keys::MagnificationItems, keys::PrintLeftOffset, keys::PrintTopOffset, keys::PrintScaleToFit,
        keys::ExtensionsTif,      keys::ThumbnailFrames, keys::FontName,       keys::FontSize,
        keys::FontBold,           keys::FontItalic,      keys::TextLanguages,  keys::TextRecognition,
        keys::TextWorkers,        keys::TextCacheMB,
    };
    return all;
}

namespace {

// The longest value a key takes, in characters; a surrogate pair is one.
QString cutToRoom(const QString &value, int longest)
{
    qsizetype units = 0;
    // A high surrogate counts together with the unit after it: with a longest of 4, one pair
    // followed by four letters is cut after 5 units, the pair and three letters. A high surrogate
    // at the very end counts alone, so units never passes the size.
    for (int chars = 0; units < value.size() && chars < longest; ++chars)
        units += (value[units].isHighSurrogate() && units + 1 < value.size()) ? 2 : 1;
    return value.left(units);
}

// One key from a file already read. Blanks around the value are trimmed
// before it is cut to its room, as the classic profile reader does: Exit
// writes " 1500", which must read back as 1500, not as " 150".
QString readFrom(const platform::ProfileFile &file, const SettingKey &k)
{
    // The large limit leaves the cutting to cutToRoom, once the blanks are gone.
    const QString whole = file.value(k.section.toString(), k.key.toString(), k.defaultText.toString(), INT_MAX);
    return cutToRoom(trimBlanks(whole), k.longest);
}

// Several keys of one reading of the file.
struct Reader {
    platform::ProfileFile file;
    // The second trim is needed because the cut can leave a blank at the end: "100 %" cut to four
    // characters is "100 ".
    QString text(const SettingKey &k) const { return trimBlanks(readFrom(file, k)); }
    // An empty text counts as 0, which is how an absent window width or height reads, their
    // defaults being empty.
    std::int16_t whole(const SettingKey &k) const { return wholeNumber(text(k)); }
    float number(const SettingKey &k) const { return static_cast<float>(leadingNumber(text(k))); }
};

} // namespace

QString readSetting(const AppState &s, const SettingKey &k)
{
    // Each call reads the file again, so a value changed by writeSetting in between is picked up.
    return readFrom(platform::ProfileFile(s.program.IniFilePath), k);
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
    // The value is passed on without being cut to k.longest; the limit is applied when the key is
    // read.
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
            // Entries before a comma are rewritten as plain numbers: "050, 75x,200" gives "50",
            // "75" and then "200". An empty one becomes "0" and stays, whereas a last entry of 0
            // is dropped.
            list.push_back(decimal(leadingNumber(QStringView(rest).left(comma))));
            rest = rest.mid(comma + 1);
            continue;
        }
        // The last entry keeps its text, so its menu label reads as written.
        if (leadingNumber(rest) != 0)
            list.push_back(rest);
        // This branch does not shorten rest, so the loop has to be left here.
        break;
    }
    // Short lists are filled up with empty strings; longer ones keep all their entries.
    if (list.size() < 10)
        list.resize(10);
    return list;
}

void ReadSettings(AppState &s)
{
    // The file is read once for all the keys.
    const Reader file{platform::ProfileFile(s.program.IniFilePath)};
    // An empty EditTopic or QueryTopic makes the start-up sequence hide the matching button and
    // command.
    s.settings.EditTopic = file.text(keys::EditTopic);
    s.settings.EditItem = file.text(keys::EditItem);
    s.settings.EditSendKeys = file.text(keys::EditSendKeys);
    s.settings.QueryTopic = file.text(keys::QueryTopic);
    s.settings.QueryItem = file.text(keys::QueryItem);
    s.settings.QuerySendKeys = file.text(keys::QuerySendKeys);
    s.settings.PathPrefix = file.text(keys::FixedPath);
    s.settings.PathSubstitution = file.text(keys::Substitution);
    s.settings.ImageWindowWidth = file.whole(keys::WindowWidth);
    s.settings.ImageWindowHeight = file.whole(keys::WindowHeight);
    s.settings.WindowPosition = file.text(keys::WindowPosition);
    // Start-up asks for option words in lower case, such as "noopen", so the text is lowered here.
    s.settings.OptionsString = file.text(keys::Options).toLower();
    s.settings.ScaleMethod = file.whole(keys::ScaleMethod);
    // Any number other than 0 switches it on; a text without a leading number counts as 0 and
    // switches it off.
    s.settings.AskToSavePaint = file.whole(keys::AskToSavePaint) != 0;
    // This value goes to the imaging code and is not kept in the state.
    imaging::setPdfRenderDpi(file.whole(keys::PdfRenderDpi));
    s.settings.MagnificationListText = file.text(keys::MagnificationItems);
    s.settings.PrintLeftOffset = file.number(keys::PrintLeftOffset);
    s.settings.PrintTopOffset = file.number(keys::PrintTopOffset);
    s.settings.PrintScaleToFit = file.whole(keys::PrintScaleToFit) != 0;
    // Needs MagnificationListText, so it must come after that key has been read.
    s.settings.MagnificationList = buildMagnificationList(s.settings.MagnificationListText);
    const QString languages = file.text(keys::TextLanguages);
    // Covers a value of blanks only, which is trimmed to nothing.
    s.settings.TextLanguages = languages.isEmpty() ? QStringLiteral("eng") : languages;
    s.settings.TextRecognition = file.whole(keys::TextRecognition) != 0;
    // A negative count becomes 0, which leaves the number to the cores. The int is spelled out
    // because whole returns 16 bits and the 0 is an int.
    s.settings.TextWorkers = std::max<int>(0, file.whole(keys::TextWorkers));
    // A bound below a megabyte would keep nothing.
    s.settings.TextCacheMB = int(std::clamp(leadingNumber(file.text(keys::TextCacheMB)), 1.0, 1e6));
}

void ReadSettings()
{
    ReadSettings(appState());
}

void SaveExitSettings(const AppState &s)
{
    // The results of both writes are dropped, so a failed one does not hold up the exit.
    writeSetting(s, keys::Magnification, decimalWithBlank(s.view.Magnification));
    // With no directory chosen, the InitDir already in the file is left alone.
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
    // Takes the value without the second trim of readSettingText, so a blank left at the end by
    // the cut reaches the parser.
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
    const Reader file{platform::ProfileFile(s.program.IniFilePath)};
    s.settings.AnnotationFontName = file.text(keys::FontName);
    // A name written by a C program may carry its terminator along.
    if (s.settings.AnnotationFontName.endsWith(QChar(u'\0')))
        s.settings.AnnotationFontName.chop(1);
    // Four characters are read, so "8.25" is kept in full while "10.25" becomes 10.2.
    s.settings.AnnotationFontSize = file.number(keys::FontSize);
    s.settings.AnnotationFontBold = file.whole(keys::FontBold) != 0;
    s.settings.AnnotationFontItalic = file.whole(keys::FontItalic) != 0;
}

} // namespace shell
