/*
 * Turns a list text into image paths to browse, and moves through the lines an imaging hand-off
 * has stored. The two share no position: the list uses the query state in appState, while stepping
 * uses HandOffFiles and HandOffIndex, which TakeImagingHandOff must have filled first. Loading
 * opens no image; stepping does.
 */
#include "integration/query_list.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <limits>

#include "integration/command_link.h"
#include "platform/dialogs.h"
#include "platform/steps.h"
#include "shell/app_state.h"
#include "shell/numbers.h"
#include "viewer/image_windows.h"

namespace integration {

namespace {
// QueryImageLast is a 16-bit index.
constexpr std::size_t kMaxEntries = std::numeric_limits<std::int16_t>::max();
} // namespace

std::vector<QString> parseQueryImageList(QStringView text, const QString &prefix, const QString &substitution)
{
    std::vector<QString> entries;
    const bool commas = text.contains(u',');
    // Lines end at a line feed, with or without a carriage return before it:
    // lists come from Windows programs and from Linux editors alike.
    const QChar separator = commas ? QChar(u',') : QChar(u'\n');
    QStringView rest = text;
    // An empty part between two separators still becomes an entry: "a,,b" gives three, the middle
    // one empty, while "a,b," gives two because nothing is left after the last comma.
    while (!rest.isEmpty() && entries.size() < kMaxEntries) {
        const qsizetype at = rest.indexOf(separator);
        QStringView part = at < 0 ? rest : rest.left(at);
        rest = at < 0 ? QStringView() : rest.mid(at + 1);
        if (!commas && at >= 0 && part.endsWith(u'\r'))
            part.chop(1);
        QString entry = shell::trimBlanks(part);
        if (!commas)
            entry = rewritePathForLink(entry, prefix, substitution);
        entries.push_back(entry);
    }
    return entries;
}

void LoadQueryImageList(bool fromFile)
{
    auto &s = shell::appState();
    s.query.QueryImageList.clear();
    QString text;
    if (fromFile) {
        // The directory and name are joined as they stand, so AppDirectory has to end in a
        // separator.
        QFile file(s.program.AppDirectory + QStringLiteral("imgfile.txt"));
        if (!file.open(QIODevice::ReadOnly)) {
            platform::dialogs().message(QStringLiteral("IMGFILE.TXT does not exist."), platform::kProgramTitle,
                                        platform::Icon::Exclamation, platform::Buttons::Ok);
            return;
        }
        text = QString::fromUtf8(file.readAll());
    } else if (const QClipboard *clipboard = QGuiApplication::clipboard()) {
        text = clipboard->text();
    }
    s.query.QueryImageList = parseQueryImageList(text, s.settings.PathPrefix, s.settings.PathSubstitution);
    // An empty list gives -1, three entries give 2. The cap of 32767 entries keeps the largest
    // index at 32766, within 16 bits.
    s.query.QueryImageLast = std::int16_t(int(s.query.QueryImageList.size()) - 1);
    s.query.QueryBrowsing = true;
    s.query.QueryImageIndex = 0;
}

void StepHandOffFile(int step)
{
    auto &s = shell::appState();
    const int index = s.handOff.HandOffIndex + step;
    // The size test covers a step taken before any hand-off has sized the vector. A refused step
    // leaves HandOffIndex where it was.
    if (index < 0 || index >= kHandOffLines || index >= int(s.handOff.HandOffFiles.size())) {
        platform::dialogs().beep();
        return;
    }
    const FileCommand c = parseFileCommand(s.handOff.HandOffFiles[std::size_t(index)]);
    if (c.path.isEmpty()) {
        platform::dialogs().beep();
        return;
    }
    // A line whose page number fits no page index counts as a line that
    // cannot be opened: the step is taken, so the next one moves on.
    s.handOff.HandOffIndex = std::int16_t(index);
    if (!c.failure.isEmpty()) {
        platform::dialogs().beep();
        return;
    }
    const QString path = rewritePathForHandOff(c.path, s.settings.PathPrefix, s.settings.PathSubstitution);
    const QString title = titleOrPath(c.title, path);
    // The index has already moved, so after a failed opening the next step goes on from this line
    // instead of trying it again.
    if (!platform::tryStep([&] { viewer::OpenImageInWindow(path, title, c.page); }))
        platform::dialogs().beep();
}

} // namespace integration
