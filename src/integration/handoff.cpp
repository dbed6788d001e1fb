/*
 * Turns the text on the clipboard into an open image window. TakeImagingHandOff checks for the
 * marker, blanks HandOffFiles in the shared application state, has SplitHandOffText fill it when
 * the text has several lines, and parses a single command. The path passes through the prefix and
 * substitution settings before the window opens. A page that cannot be shown is reported last,
 * once the file is on screen.
 */
#include "integration/handoff.h"

#include <QClipboard>
#include <QGuiApplication>

#include "integration/command_link.h"
#include "platform/dialogs.h"
#include "platform/steps.h"
#include "shell/app_state.h"
#include "shell/master_window.h"
#include "shell/numbers.h"
#include "viewer/image_window.h"
#include "viewer/image_windows.h"
#include "viewer/imaging_control.h"

namespace integration {

namespace {
const QString kMarker = QStringLiteral("#F#");
constexpr int kNextQueryImageButton = 7;
} // namespace

void SplitHandOffText(const QString &text)
{
    auto &s = shell::appState();
    if (int(s.handOff.HandOffFiles.size()) < kHandOffLines)
        s.handOff.HandOffFiles.resize(kHandOffLines);
    // Taking the smaller of 3 and the length keeps the start inside a shorter text: two characters
    // give an empty view.
    const std::vector<QString> lines = splitCommandLines(QStringView(text).mid(std::min<qsizetype>(3, text.size())));
    for (std::size_t i = 0; i < lines.size(); ++i)
        s.handOff.HandOffFiles[i] = lines[i];
}

void TakeImagingHandOff()
{
    auto &s = shell::appState();
    const QClipboard *clipboard = QGuiApplication::clipboard();
    const QString trimmed = shell::trimBlanks(clipboard ? clipboard->text() : QString());
    const QString text = withoutClosingLineFeeds(trimmed).toString();
    if (!text.startsWith(kMarker)) {
        viewer::showPrimaryImageWindow();
        return;
    }
    const bool multiLine = isMultiLineText(text);
    // Blanked first because SplitHandOffText overwrites only as many entries as it has lines:
    // after a five-line hand-off, a two-line one would otherwise keep three old entries.
    s.handOff.HandOffFiles.assign(kHandOffLines, QString());
    if (MasterWindow *master = viewer::imageWindowHost())
        master->setButtonVisible(kNextQueryImageButton, multiLine);
    FileCommand c;
    if (multiLine) {
        SplitHandOffText(text);
        c = parseFileCommand(s.handOff.HandOffFiles.front());
    } else {
        c = parseFileCommand(QStringView(text).mid(kMarker.size()));
    }
    const QString path = rewritePathForHandOff(c.path, s.settings.PathPrefix, s.settings.PathSubstitution);
    const QString title = titleOrPath(c.title, path);
    if (multiLine)
        s.handOff.HandOffIndex = 0;
    // A page the file does not have (also one past any page index) still
    // shows the file, at the page the window can show, and says so: at
    // start-up the user would otherwise see no window at all.
    const bool pageFits = c.failure.isEmpty();
    // Stays null when the step throws before assigning, and turns null if the window is deleted;
    // the test of the view below covers both.
    QPointer<ImageWindow> w;
    platform::tryStep([&] { w = viewer::OpenImageInWindow(path, title, pageFits ? c.page : std::int16_t(0)); });
    const ImagingControl *v = w ? w->view() : nullptr;
    if (!v || v->ImageFile() != path)
        return; // the file itself could not be shown: OpenImageInWindow has said so
    QString problem;
    if (!pageFits) {
        problem = c.failure;
    } else if (v->CurrentPage() != c.page) {
        const int n = v->PageCount();
        // Pages count from 0 in the command and from 1 in the message: c.page 4 on a three-page
        // file gives "page 5 does not exist: the file has 3 pages".
        problem = QStringLiteral("page %1 does not exist: the file has %2 %3")
                      .arg(int(c.page) + 1)
                      .arg(n)
                      .arg(n == 1 ? QStringLiteral("page") : QStringLiteral("pages"));
    }
    const platform::BoxOwner owner(w);
    if (!problem.isEmpty())
        platform::dialogs().message(path + QStringLiteral(": ") + problem, platform::kProgramTitle,
                                    platform::Icon::Exclamation, platform::Buttons::Ok);
}

} // namespace integration
