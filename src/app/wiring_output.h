#pragma once
class MasterWindow;
class ImageWindow;

// Page file output: the image window's Save Image As and Renumber/Delete
// Pages entries.
void wireOutputCommands(ImageWindow *window);
// No toolbar button or master menu entry starts Save As or the page
// arrangement; kept so every subsystem is wired the same way.
void wireOutputToolbar(MasterWindow &master);
