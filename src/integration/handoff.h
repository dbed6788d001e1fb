#pragma once
// The imaging hand-off: the database program leaves "#F#" followed by file
// commands on the clipboard, and the viewer shows the first of them.
#include <QString>

namespace integration {

// Shows the file command the clipboard holds after "#F#" (the first line of
// a multi-line text, whose lines are kept for stepping), or the primary
// image window when there is no such text.
void TakeImagingHandOff();

// Drops the three marker characters and splits the rest into HandOffFiles,
// at most 31 lines; it does not empty the lines it does not fill.
void SplitHandOffText(const QString &text);

} // namespace integration
