#pragma once
// Directory browsing: the previous or next file of the Open dialog's file
// list into an image window. The position is the list's selection, so the
// directory and the file-type filter are the dialog's own.
#include <QString>

class ImageWindow;

namespace navigation {

// With no selection in the list, browsing starts from the file `w` shows
// (none: "No initial file selected."); unsaved paint on `w` is asked about
// before the next file loads.
void BrowseNextFile(ImageWindow *w);
void BrowsePriorFile(ImageWindow *w);
// Points the Open dialog's lists at the directory of `path` and selects the
// entry of its file name (letter case ignored); no entry matched leaves no
// selection.
void LocateInOpenLists(const QString &path);

} // namespace navigation
