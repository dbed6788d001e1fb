#pragma once
class ImageWindow;

// The text of a window's pages (made in the background from the [Text]
// settings), Edit > Find with its steps, and Edit > Copy Page Text.
void wireSearchCommands(ImageWindow *window);
