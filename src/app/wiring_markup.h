#pragma once
class MasterWindow;
class ImageWindow;

// The Paint menu, Edit > Undo and Edit > Paste of an image window, and the
// keys of its annotation box. (Edit > Copy is wired with the mouse tools.)
void wireMarkupCommands(ImageWindow *window);
// The paint and annotation handlers that the view's rectangles and keys, and
// Fit in Window, reach through the mouse tools' hooks. No toolbar button
// belongs to markup.
void wireMarkupToolbar(MasterWindow &master);
