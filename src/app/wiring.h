#pragma once
class MDIForm1;
class frmImage;

// Connects the master window's buttons and menus to the commands of the
// folders above the shell.
void WireMasterWindow(MDIForm1 &master);
// Connects the commands of a new image window that live outside viewer/.
void WireImageWindow(frmImage *window);
