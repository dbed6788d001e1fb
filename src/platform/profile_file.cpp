#include "platform/profile_file.h"

#include <QByteArrayView>
#include <QFile>
#include <QStringDecoder>

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "imaging/error.h"
#include "imaging/safe_file.h"

namespace platform {
namespace {

// The file is handled as bytes: only the line of the key written changes,
// every other byte stays as it was, whatever its encoding.
struct Line {
    QByteArray text; // without its line ending
    QByteArray ending; // "\n", "\r\n" or empty on a last line without one
};

// Gives a last line without an ending one. A line that ends in a lone
// carriage return gets a full CR LF, so that the CR stays part of its text.
void endLine(Line &l, const QByteArray &eol)
{
    if (l.ending.isEmpty())
        l.ending = l.text.endsWith('\r') ? QByteArray("\r\n") : eol;
}

const QByteArray kByteOrderMark("\xEF\xBB\xBF");

std::vector<Line> splitLines(const QByteArray &content)
{
    std::vector<Line> lines;
    qsizetype start = 0;
    while (start < content.size()) {
        const qsizetype nl = content.indexOf('\n', start);
        if (nl < 0) {
            lines.push_back({content.mid(start), QByteArray()});
            break;
        }
        qsizetype end = nl;
        QByteArray ending("\n");
        if (end > start && content[end - 1] == '\r') {
            --end;
            ending = "\r\n";
        }
        lines.push_back({content.mid(start, end - start), ending});
        start = nl + 1;
    }
    return lines;
}

// Text as the program sees it: UTF-8 where the bytes are UTF-8, else
// Latin-1, which every byte is (settings files of older programs).
QString decode(QByteArrayView bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

// A line without the byte order mark an editor may have put in front.
QByteArrayView withoutMark(const QByteArray &line, bool first)
{
    QByteArrayView v(line);
    return first && v.startsWith(kByteOrderMark) ? v.sliced(kByteOrderMark.size()) : v;
}

// The name of a "[Section]" line, or nothing for other lines.
std::optional<QString> sectionName(QByteArrayView line)
{
    const QByteArrayView t = line.trimmed();
    if (!t.startsWith('['))
        return std::nullopt;
    const qsizetype close = t.indexOf(']');
    if (close < 0)
        return std::nullopt;
    return decode(t.sliced(1, close - 1)).trimmed();
}

// Index of the '=' of a key line whose key matches, else -1.
qsizetype keyEquals(QByteArrayView line, const QString &key)
{
    const qsizetype eq = line.indexOf('=');
    if (eq < 0)
        return -1;
    return decode(line.first(eq)).trimmed().compare(key.trimmed(), Qt::CaseInsensitive) == 0 ? eq : -1;
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// Cuts to at most `max` characters without splitting a surrogate pair.
QString cut(const QString &value, int room)
{
    const qsizetype max = room > 0 ? room - 1 : 0;
    qsizetype units = 0, chars = 0;
    while (units < value.size() && chars < max) {
        units += (value[units].isHighSurrogate() && units + 1 < value.size()) ? 2 : 1;
        ++chars;
    }
    return value.left(units);
}

std::optional<QByteArray> readContent(const QString &file)
{
    QFile f(file);
    // Unbuffered: the whole file is read in one go.
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    return f.readAll();
}

bool replaceFile(const QString &file, const QByteArray &bytes)
{
    try {
        imaging::FileReplacement out(QFile::encodeName(file).toStdString());
        out.write(bytes.constData(), std::size_t(bytes.size()));
        out.commit();
        return true;
    } catch (const imaging::Error &) {
        return false;
    }
}

} // namespace

ProfileFile::ProfileFile(const QString &file)
{
    const std::optional<QByteArray> content = readContent(file);
    if (!content)
        return;
    bool first = true;
    for (const Line &l : splitLines(*content)) {
        const QByteArrayView text = withoutMark(l.text, std::exchange(first, false));
        if (auto name = sectionName(text)) {
            sections_.push_back({std::move(*name), {}});
            continue;
        }
        const qsizetype eq = text.indexOf('=');
        if (eq >= 0 && !sections_.empty())
            sections_.back().entries.push_back({decode(text.first(eq)).trimmed(), text.sliced(eq + 1).toByteArray()});
    }
}

QString ProfileFile::value(const QString &section, const QString &key, const QString &defaultValue, int room) const
{
    // Only the first section of that name counts, and the first key in it.
    for (const Section &s : sections_) {
        if (!sameName(s.name, section))
            continue;
        const QString wanted = key.trimmed();
        for (const Entry &e : s.entries)
            if (e.key.compare(wanted, Qt::CaseInsensitive) == 0)
                return cut(decode(e.value), room);
        break;
    }
    return cut(defaultValue, room);
}

QString readProfileString(const QString &section, const QString &key, const QString &defaultValue, int room,
                          const QString &file)
{
    return ProfileFile(file).value(section, key, defaultValue, room);
}

bool writeProfileString(const QString &section, const QString &key, const QString &rawValue, const QString &file)
{
    const std::optional<QByteArray> content = readContent(file);
    if (!content && QFile::exists(file))
        return false; // there but unreadable: never overwrite what we cannot keep
    std::vector<Line> lines = content ? splitLines(*content) : std::vector<Line>{};
    // A value is one line; a line break in it would make keys of its rest.
    QString value = rawValue;
    value.replace(u'\r', u' ').replace(u'\n', u' ');

    // Keep the file's own line ending style for added lines.
    QByteArray eol("\r\n");
    for (const Line &l : lines)
        if (!l.ending.isEmpty()) {
            eol = l.ending;
            break;
        }

    std::optional<size_t> sectionLine;
    std::optional<size_t> lastEntry; // last non-blank line of the section
    bool replaced = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const bool first = i == 0;
        const QByteArrayView text = withoutMark(lines[i].text, first);
        if (const auto name = sectionName(text)) {
            if (sectionLine)
                break;
            if (sameName(*name, section)) {
                sectionLine = i;
                lastEntry = i;
            }
            continue;
        }
        if (!sectionLine)
            continue;
        const qsizetype eq = keyEquals(text, key);
        if (eq >= 0) {
            // The same value written again keeps its bytes (a Latin-1 path
            // read and written back stays Latin-1).
            if (decode(text.sliced(eq + 1)) != value) {
                const qsizetype at = eq + 1 + (lines[i].text.size() - text.size());
                lines[i].text = lines[i].text.left(at) + value.toUtf8();
            }
            replaced = true;
            break;
        }
        if (!text.trimmed().isEmpty())
            lastEntry = i;
    }

    if (!replaced) {
        const Line entry{key.toUtf8() + '=' + value.toUtf8(), eol};
        if (sectionLine) {
            const size_t at = *lastEntry;
            endLine(lines[at], eol);
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at + 1), entry);
        } else {
            if (!lines.empty())
                endLine(lines.back(), eol);
            lines.push_back({'[' + section.toUtf8() + ']', eol});
            lines.push_back(entry);
        }
    }

    QByteArray out;
    for (const Line &l : lines)
        out += l.text + l.ending;
    return replaceFile(file, out);
}

} // namespace platform
