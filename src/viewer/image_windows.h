#pragma once
// The image window registry and the two ways a file is loaded into an image
// window. Every function works on the program's AppState (shell::appState());
// the image windows live in the master window's MDI area.
#include <QString>
#include <functional>

class frmImage;
class MDIForm1;

// The master window that image windows are created in. Set once by the
// application (and by tests) before any image window is made.
void SetImageWindowHost(MDIForm1 *master);
MDIForm1 *ImageWindowHost();

short AllocateImageWindowSlot();
void CreateImageWindow();
void OpenImageInWindow(const QString &file, const QString &title, short page);
void LoadPendingFile();
void RefreshPageStatus();
// A file was written over: every window that shows it reads its page list
// again, so none steps through pages the file no longer has. The active
// window's page status is refreshed (its caller sets the caption); the
// others' captions get their new page status.
void ReloadRewrittenFile(const QString &path);
// Shows the primary image window, creating (or re-opening) it when needed.
void ShowPrimaryImageWindow();
frmImage *PrimaryImageWindow();
// The active image window, when ActiveImageWindow still names one.
frmImage *ActiveWindow();

// Window commands of the image window's menus.
void NewImageWindow();
void CloseImage(frmImage *window);
void ClearScreen();
// Each window a title bar lower and to the right of the one before, at the
// size new windows get, within the master's client area.
void CascadeImageWindows();
void TileImageWindows();   // horizontal strips, one above the other
void ArrangeIcons();       // minimized windows in a row along the bottom
// Exit: writes the exit settings and ends the program at once.
void ExitProgram();
void EndProgram();

// Frees the window's slot; run when an image window closes.
void ImageWindowClosed(frmImage *window);

// The program's command line, handed to the command handler on the first
// activation of an image window.
void SetProgramCommandLine(const QString &commandLine);
QString ProgramCommandLine();
void SetCommandLineHandler(std::function<void(const QString &)> handler);
void RunCommandLine(const QString &commandLine);
