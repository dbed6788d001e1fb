#pragma once
class ImageWindow;

// Page file output: the image window's Save Image As and Renumber/Delete
// Pages entries.
void wireOutputCommands(ImageWindow *window);
