#pragma once
class ImageWindow;

// The Paint menu, Edit > Undo and Edit > Paste of an image window, and the
// keys of its annotation box. (Edit > Copy is wired with the mouse tools.)
void wireMarkupCommands(ImageWindow *window);
