#pragma once
class MasterWindow;
class ImageWindow;

// Document navigation: Open dialog, directory browsing, thumbnails and
// automatic page display.
void wireNavigationCommands(ImageWindow *window);
// Toolbar buttons of navigation: open, prior and next file, automatic display.
void wireNavigationToolbar(MasterWindow &master);
