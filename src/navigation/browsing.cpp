#include "navigation/browsing.h"

#include <QDir>
#include <QLineEdit>

#include "navigation/open_dialog.h"
#include "platform/dialogs.h"
#include "platform/steps.h"
#include "shell/app_state.h"
#include "shell/numbers.h"
#include "viewer/image_window.h"
#include "viewer/image_windows.h"
#include "viewer/imaging_control.h"
#include "viewer/unsaved_paint.h"

using platform::tryStep;
using shell::appState;

namespace navigation {

namespace {

void exclaim(const QString &text)
{
    platform::dialogs().message(text, platform::kProgramTitle, platform::Icon::Exclamation, platform::Buttons::Ok);
}

void browse(ImageWindow *w, int step)
{
    OpenDialog &d = openDialog();
    if (d.fileList->listIndex() < 0) {
        const QString shown = w ? w->view()->ImageFile() : QString();
        if (shown.isEmpty()) {
            exclaim(QStringLiteral("No initial file selected."));
            return;
        }
        LocateInOpenLists(shown);
    }
    const bool stepped = platform::runOrReport([&] {
        const int i = d.fileList->listIndex();
        if (step > 0) {
            if (i >= d.fileList->listCount() - 1) {
                exclaim(QStringLiteral("End of File."));
                return;
            }
        } else if (i <= 0) {
            exclaim(QStringLiteral("Beginning of File."));
            return;
        }
        // Staying with unsaved paint keeps the list where it was too.
        if (!viewer::mayLeavePage(w))
            return;
        d.fileList->setListIndex(i + step);
        appState().scratch.PendingFile = d.chosenPath();
        viewer::LoadPendingFile(w);
    });
    (void)stepped;
}

} // namespace

void BrowseNextFile(ImageWindow *w)
{
    browse(w, +1);
}
void BrowsePriorFile(ImageWindow *w)
{
    browse(w, -1);
}

void LocateInOpenLists(const QString &path)
{
    OpenDialog &d = openDialog();
    QString p = shell::trimBlanks(path);
    // A name given relative to the working directory (on the command line)
    // is found there, not in whatever directory the dialog was showing.
    if (!p.isEmpty() && QDir::isRelativePath(p))
        p = QDir::current().absoluteFilePath(p);
    QString directory, name;
    if (!p.isEmpty()) {
        const qsizetype at = p.lastIndexOf(QDir::separator());
        if (at >= 0) {
            directory = p.left(at);
            name = p.mid(at + 1).toUpper();
            // A file in the root keeps the root as its directory.
            if (directory.isEmpty())
                directory = QDir::separator();
        }
    }
    tryStep([&] { d.dirList->setPath(directory); });
    tryStep([&] { d.fileList->setPath(directory); });
    if (d.fileList->entry(d.fileList->listIndex()).toUpper() == name && d.fileList->listIndex() >= 0)
        return;
    // Re-read the directory, so a file added since the last listing is found.
    d.fileList->refresh();
    for (int i = 0; i < d.fileList->listCount(); ++i) {
        if (d.fileList->entry(i).toUpper() == name) {
            d.fileList->setListIndex(i);
            return;
        }
    }
}

} // namespace navigation
