#pragma once
// What the viewer and the folders beside it (markup, integration) ask of the
// application above them. app/ implements it and main() installs it; a test
// installs a fake. Declared here, not in markup/ or integration/, because the
// viewer itself calls it and may include nothing above its own folder.
class ImageWindow;

namespace viewer {

class AppServices {
public:
    virtual ~AppServices() = default;

    // A new image window is on the screen: its commands get connected.
    virtual void imageWindowCreated(ImageWindow *window) = 0;
    // The database ended the program; the pages had their chance to be saved.
    virtual void endProgram() = 0;
    // Yes to the question about unsaved paint: true when the page was saved.
    virtual bool savePaint(ImageWindow *window) = 0;

    // A completed rectangle on the window's view in a paint mode, image pixels.
    virtual void paintSelection(ImageWindow *window, float left, float top, float right, float bottom) = 0;
    // The annotation under way on the window: placed (Insert) or dropped
    // (Esc, and Fit in Window).
    virtual void confirmAnnotation(ImageWindow *window) = 0;
    virtual void cancelAnnotation(ImageWindow *window) = 0;

    // Page Up and Page Down on a one-page file: the neighbouring file of the
    // directory, into the window.
    virtual void browsePriorFile(ImageWindow *window) = 0;
    virtual void browseNextFile(ImageWindow *window) = 0;

    // A link command or the command line opened what it names.
    virtual void linkOpened() = 0;
};

// The installed services. Until main() (or a test) installs some, each call
// does nothing, endProgram() leaves the event loop and savePaint() saves
// nothing.
AppServices &appServices();
// The caller keeps them alive while installed; nullptr: the built-in ones.
void installAppServices(AppServices *services);

} // namespace viewer
