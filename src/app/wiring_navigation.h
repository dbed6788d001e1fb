#pragma once
class MDIForm1;
class frmImage;

// Document navigation: Open dialog, directory browsing, thumbnails and
// automatic page display.
void WireNavigationCommands(frmImage *window);
// Toolbar buttons of navigation: open, prior and next file, automatic display.
void WireNavigationToolbar(MDIForm1 &master);
