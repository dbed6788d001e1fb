#include "platform/profile_file.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

struct Line {
    QString text; // without its line ending
    QString ending; // "\n", "\r\n" or empty on a last line without one
};

std::vector<Line> splitLines(const QString &content)
{
    std::vector<Line> lines;
    qsizetype start = 0;
    while (start < content.size()) {
        const qsizetype nl = content.indexOf(u'\n', start);
        if (nl < 0) {
            lines.push_back({content.mid(start), QString()});
            break;
        }
        qsizetype end = nl;
        QString ending = QStringLiteral("\n");
        if (end > start && content[end - 1] == u'\r') {
            --end;
            ending = QStringLiteral("\r\n");
        }
        lines.push_back({content.mid(start, end - start), ending});
        start = nl + 1;
    }
    return lines;
}

// The name of a "[Section]" line, or nothing for other lines.
std::optional<QString> sectionName(const QString &line)
{
    const QString t = line.trimmed();
    if (!t.startsWith(u'['))
        return std::nullopt;
    const qsizetype close = t.indexOf(u']');
    if (close < 0)
        return std::nullopt;
    return t.mid(1, close - 1).trimmed();
}

// Index of the '=' of a key line whose key matches, else -1.
qsizetype keyEquals(const QString &line, const QString &key)
{
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return -1;
    return QStringView(line).left(eq).trimmed().compare(key.trimmed(), Qt::CaseInsensitive) == 0 ? eq : -1;
}

// Gives a last line without an ending one. A line that ends in a lone
// carriage return gets a full CR LF, so that the CR stays part of its text.
void endLine(Line &l, const QString &eol)
{
    if (l.ending.isEmpty())
        l.ending = l.text.endsWith(u'\r') ? QStringLiteral("\r\n") : eol;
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

struct Content {
    QString text;
    bool bom = false; // a byte order mark that editors put in front; kept on writing
};

std::optional<Content> readContent(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = f.readAll();
    Content c;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        c.bom = true;
        bytes.remove(0, 3);
    }
    c.text = QString::fromUtf8(bytes);
    return c;
}

// Writes `bytes` to a temporary file beside `file` and renames it over
// `file`. Every write is checked by hand: QSaveFile was seen to commit a cut
// copy when the file size limit struck in the middle of a write.
bool replaceFile(const QString &file, const QByteArray &bytes)
{
    const QFileInfo info(file);
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    QByteArray tmpl = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName()
                                        + QStringLiteral(".XXXXXX"));
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0)
        return false;
    bool ok = true;
    qsizetype done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            done += n;
    }
    // Keep the permissions of the file being replaced; a new one gets the usual.
    struct stat st {};
    if (ok && ::stat(target.constData(), &st) == 0)
        ok = ::fchmod(fd, st.st_mode & 07777) == 0;
    else if (ok) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ok = ::fchmod(fd, 0666 & ~mask) == 0;
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tmpl.constData(), target.constData()) == 0;
    if (!ok)
        ::unlink(tmpl.constData());
    return ok;
}

} // namespace

QString readProfileString(const QString &section, const QString &key,
                          const QString &defaultValue, int room, const QString &file)
{
    const std::optional<Content> content = readContent(file);
    if (!content)
        return cut(defaultValue, room);
    bool inSection = false, seenSection = false;
    for (const Line &l : splitLines(content->text)) {
        if (const auto name = sectionName(l.text)) {
            if (seenSection)
                break; // only the first section of that name counts
            inSection = seenSection = sameName(*name, section);
            continue;
        }
        if (!inSection)
            continue;
        const qsizetype eq = keyEquals(l.text, key);
        if (eq >= 0)
            return cut(l.text.mid(eq + 1), room);
    }
    return cut(defaultValue, room);
}

bool writeProfileString(const QString &section, const QString &key,
                        const QString &rawValue, const QString &file)
{
    const std::optional<Content> content = readContent(file);
    if (!content && QFile::exists(file))
        return false; // there but unreadable: never overwrite what we cannot keep
    std::vector<Line> lines = content ? splitLines(content->text) : std::vector<Line>{};
    // A value is one line; a line break in it would make keys of its rest.
    QString value = rawValue;
    value.replace(u'\r', u' ').replace(u'\n', u' ');

    // Keep the file's own line ending style for added lines.
    QString eol = QStringLiteral("\r\n");
    for (const Line &l : lines)
        if (!l.ending.isEmpty()) {
            eol = l.ending;
            break;
        }

    std::optional<size_t> sectionLine;
    std::optional<size_t> lastEntry; // last non-blank line of the section
    bool replaced = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (const auto name = sectionName(lines[i].text)) {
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
        const qsizetype eq = keyEquals(lines[i].text, key);
        if (eq >= 0) {
            lines[i].text = lines[i].text.left(eq + 1) + value;
            replaced = true;
            break;
        }
        if (!lines[i].text.trimmed().isEmpty())
            lastEntry = i;
    }

    if (!replaced) {
        const Line entry{key + u'=' + value, eol};
        if (sectionLine) {
            const size_t at = *lastEntry;
            endLine(lines[at], eol);
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at + 1), entry);
        } else {
            if (!lines.empty())
                endLine(lines.back(), eol);
            lines.push_back({u'[' + section + u']', eol});
            lines.push_back(entry);
        }
    }

    QString out;
    if (content && content->bom)
        out += QChar(0xFEFF);
    for (const Line &l : lines)
        out += l.text + l.ending;

    return replaceFile(file, out.toUtf8());
}

} // namespace platform
