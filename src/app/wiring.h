#pragma once
class MasterWindow;
class ImageWindow;

// Connects the master window's buttons and menus to the commands of the
// folders above the shell.
void wireMasterWindow(MasterWindow &master);
// Connects the commands of a new image window that live outside viewer/.
void wireImageWindow(ImageWindow *window);
