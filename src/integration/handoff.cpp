#include "integration/handoff.h"

#include <QClipboard>
#include <QGuiApplication>

#include "integration/command_link.h"
#include "platform/steps.h"
#include "shell/app_state.h"
#include "shell/master_window.h"
#include "shell/numbers.h"
#include "viewer/image_windows.h"

namespace integration {

namespace {
const QString kMarker = QStringLiteral("#F#");
constexpr int kNextQueryImageButton = 7;
} // namespace

void SplitHandOffText(const QString &text)
{
    auto &s = shell::appState();
    if (int(s.HandOffFiles.size()) < kHandOffLines)
        s.HandOffFiles.resize(kHandOffLines);
    const std::vector<QString> lines = SplitCommandLines(QStringView(text).mid(std::min<qsizetype>(3, text.size())));
    for (std::size_t i = 0; i < lines.size(); ++i)
        s.HandOffFiles[i] = lines[i];
}

void TakeImagingHandOff()
{
    auto &s = shell::appState();
    const QClipboard *clipboard = QGuiApplication::clipboard();
    const QString text = shell::trimBlanks(clipboard ? clipboard->text() : QString());
    if (!text.startsWith(kMarker)) {
        ShowPrimaryImageWindow();
        return;
    }
    const bool multiLine = text.contains(u'\r');
    s.HandOffFiles.assign(kHandOffLines, QString());
    if (MDIForm1 *master = ImageWindowHost())
        master->setButtonVisible(kNextQueryImageButton, multiLine);
    FileCommand c;
    if (multiLine) {
        SplitHandOffText(text);
        c = ParseFileCommand(s.HandOffFiles.front());
    } else {
        c = ParseFileCommand(QStringView(text).mid(kMarker.size()));
    }
    // A page number that fits no page index leaves nothing to show; like
    // the other steps of the hand-off it is not reported.
    if (!c.failure.isEmpty())
        return;
    const QString path = RewritePathForHandOff(c.path, s.PathPrefix, s.PathSubstitution);
    const QString title = TitleOrPath(c.title, path);
    if (multiLine)
        s.HandOffIndex = 0;
    platform::tryStep([&] { OpenImageInWindow(path, title, c.page); });
}

} // namespace integration
