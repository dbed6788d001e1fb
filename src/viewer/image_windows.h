#pragma once
// The image window registry and the two ways a file is loaded into an image
// window. The registry is the program's AppState (shell::appState()); the
// image windows live in the master window's MDI area. Which window a command
// acts on is decided by its caller: `OpenImageInWindow` alone picks one, by
// its own rule.
#include <QString>
#include <functional>

class ImageWindow;
class MasterWindow;

namespace viewer {

// The master window that image windows are created in. Set once by the
// application (and by tests) before any image window is made.
void setImageWindowHost(MasterWindow *master);
MasterWindow *imageWindowHost();

short AllocateImageWindowSlot();
// Opens the window of a fresh slot and makes it the active one; returns it.
ImageWindow *CreateImageWindow();
// Returns the window the file went into (shown or not: a failure has been
// said); nothing when it waits behind a load under way.
ImageWindow *OpenImageInWindow(const QString &file, const QString &title, short page);
// Loads PendingFile into `w`.
void LoadPendingFile(ImageWindow *w);
// The page status of `w` (CaptionSuffix), the toolbar's page buttons and the
// window's Paint menu, after a load or a page change; no window: no status.
void RefreshPageStatus(ImageWindow *w);
// A file was written over: every window that shows it reads its page list
// again, so none steps through pages the file no longer has. The page status
// of `writer`, the window that wrote it, is refreshed (its caller sets the
// caption); the others' captions get their new page status.
void reloadRewrittenFile(const QString &path, ImageWindow *writer);
// Shows the primary image window, creating (or re-opening) it when needed,
// and makes it the active one; returns it.
ImageWindow *showPrimaryImageWindow();
ImageWindow *primaryImageWindow();
// The active image window, when ActiveImageWindow still names one.
ImageWindow *activeWindow();

// Window commands of the image window's menus. New Image Window returns the
// window it opened.
ImageWindow *newImageWindow();
void closeImage(ImageWindow *window);
void clearScreen();
// Each window a title bar lower and to the right of the one before, at the
// size new windows get, within the master's client area.
void cascadeImageWindows();
// While one lives, the image windows created (several files opened at once
// by one command) are placed as a cascade: each a cascade step lower and to
// the right of the one before, so that none hides another. With
// `followsActive`, the first file goes into the window active when the batch
// starts, and the first new window steps from it.
class CascadeNewWindows {
public:
    explicit CascadeNewWindows(bool followsActive);
    ~CascadeNewWindows();
    CascadeNewWindows(const CascadeNewWindows &) = delete;
    CascadeNewWindows &operator=(const CascadeNewWindows &) = delete;
};
void tileImageWindows(); // horizontal strips, one above the other
void arrangeIcons(); // minimized windows in a row along the bottom
// Exit: writes the exit settings and ends the program at once.
void exitProgram();
void endProgramNow();

// Frees the window's slot; run when an image window closes.
void imageWindowClosed(ImageWindow *window);

// The program's command line, handed to the command handler on the first
// activation of an image window.
void setProgramCommandLine(const QString &commandLine);
QString programCommandLine();
void setCommandLineHandler(std::function<void(const QString &)> handler);
void runCommandLine(const QString &commandLine);

} // namespace viewer
