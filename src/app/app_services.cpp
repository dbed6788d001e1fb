#include "app/app_services.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include "app/wiring.h"
#include "markup/annotation.h"
#include "navigation/browsing.h"
#include "navigation/open_dialog.h"
#include "output/save_as.h"
#include "viewer/image_windows.h"

void ApplicationServices::imageWindowCreated(ImageWindow *window)
{
    wireImageWindow(window);
}

void ApplicationServices::endProgram()
{
    // Before the event loop runs (cmd=close on the command line is carried
    // out while the first window shows), exit() alone would be forgotten.
    if (QThread::currentThread()->loopLevel() == 0)
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exit(0);
}

// Yes to the question about unsaved paint is Save As for that page.
bool ApplicationServices::savePaint(ImageWindow *window)
{
    return output::saveBeforeLeaving(window);
}

void ApplicationServices::paintSelection(ImageWindow *window, float left, float top, float right, float bottom)
{
    markup::PaintSelection(window, left, top, right, bottom);
}

void ApplicationServices::confirmAnnotation(ImageWindow *window)
{
    markup::ConfirmAnnotation(window);
}

void ApplicationServices::cancelAnnotation(ImageWindow *window)
{
    markup::CancelAnnotation(window);
}

void ApplicationServices::browsePriorFile(ImageWindow *window)
{
    navigation::BrowsePriorFile(window);
}

void ApplicationServices::browseNextFile(ImageWindow *window)
{
    navigation::BrowseNextFile(window);
}

// Browsing starts again from the file the link command or the command line
// showed.
void ApplicationServices::linkOpened()
{
    navigation::clearOpenDialogSelection();
}
