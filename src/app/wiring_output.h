#pragma once
class MDIForm1;
class frmImage;

// Page file output: the image window's Save Image As and Renumber/Delete
// Pages entries.
void WireOutputCommands(frmImage *window);
// No toolbar button or master menu entry starts Save As or the page
// arrangement; kept so every subsystem is wired the same way.
void WireOutputToolbar(MDIForm1 &master);
