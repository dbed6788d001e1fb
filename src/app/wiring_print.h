#pragma once
class MasterWindow;
class ImageWindow;

// Printing: the image window's Print Image entry.
void wirePrintCommands(ImageWindow *window);
// Toolbar button 8, Print Image.
void wirePrintToolbar(MasterWindow &master);
