#pragma once
class MDIForm1;
class frmImage;

// Printing: the image window's Print Image entry.
void WirePrintCommands(frmImage *window);
// Toolbar button 8, Print Image.
void WirePrintToolbar(MDIForm1 &master);
