/*
 * Lets widgets take dropped files and opens them in image windows. acceptFileDrops puts an event
 * filter on a widget; the filter accepts drags that carry local files and passes the drop on to
 * openDroppedFiles. That chooses a window for the first file, makes a new one for each further
 * file, and hands over each path through the shared scratch state.
 */
#include "viewer/file_drops.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QUrl>

#include "shell/app_state.h"
#include "shell/master_window.h"
#include "viewer/image_window.h"
#include "viewer/image_windows.h"

namespace viewer {

namespace {

QStringList localFiles(const QMimeData *data)
{
    QStringList out;
    if (!data || !data->hasUrls())
        return out;
    // Directories, missing files and remote links are left out, so a mixed drop opens just its
    // files.
    for (const QUrl &url : data->urls())
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
            out << url.toLocalFile();
    return out;
}

bool opensFiles()
{
    return !shell::settings().NoOpen;
}

class DropFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // Qt's drag enter and drag move events both derive from QDropEvent, so one cast serves
            // both.
            auto *e = static_cast<QDropEvent *>(event);
            if (!opensFiles() || localFiles(e->mimeData()).isEmpty())
                return false;
            e->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto *e = static_cast<QDropEvent *>(event);
            const QStringList files = localFiles(e->mimeData());
            if (!opensFiles() || files.isEmpty())
                return false;
            e->acceptProposedAction();
            openDroppedFiles(qobject_cast<QWidget *>(watched), files);
            return true;
        }
        default: return false;
        }
    }
};

} // namespace

void acceptFileDrops(QWidget *target)
{
    if (!target || target->property("lumenoFileDrops").toBool())
        return;
    target->setProperty("lumenoFileDrops", true);
    target->setAcceptDrops(true);
    // The filter is the target's child and is deleted with it; the property set above keeps
    // repeated calls from adding more filters.
    target->installEventFilter(new DropFilter(target));
}

void openDroppedFiles(QWidget *target, const QStringList &paths)
{
    if (paths.isEmpty() || !opensFiles())
        return;
    auto &s = shell::appState();
    // The window the files fell on takes the first, as Open would load it.
    if (auto *window = qobject_cast<ImageWindow *>(target)) {
        if (QMdiSubWindow *sub = window->subWindow())
            sub->mdiArea()->setActiveSubWindow(sub);
        s.windows.ActiveImageWindow = window;
    }
    // Dropped on the master: the active window, or the primary one.
    ImageWindow *w = activeWindow();
    if (!w)
        w = showPrimaryImageWindow();
    for (int i = 0; i < paths.size(); ++i) {
        if (i > 0)
            w = newImageWindow();
        // Set right before each load, because the one slot serves all the paths in turn.
        s.scratch.PendingFile = paths[i];
        LoadPendingFile(w);
    }
}

} // namespace viewer
