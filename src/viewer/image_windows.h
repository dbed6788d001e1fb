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

// Called for every image window right after it is created, so that the
// application can wire the commands that live in other folders.
void SetImageWindowCreatedHook(std::function<void(frmImage *)> hook);

short AllocateImageWindowSlot();
void CreateImageWindow();
void OpenImageInWindow(const QString &file, const QString &title, short page);
void LoadPendingFile();
void RefreshPageStatus();
// Shows the primary image window, creating (or re-opening) it when needed.
void ShowPrimaryImageWindow();
frmImage *PrimaryImageWindow();
