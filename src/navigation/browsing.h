#pragma once
// Directory browsing: the previous or next file of the Open dialog's file
// list into the active image window. The position is the list's selection,
// so the directory and the file-type filter are the dialog's own.
#include <QString>

namespace navigation {

void BrowseNextFile();
void BrowsePriorFile();
// Points the Open dialog's lists at the directory of `path` and selects the
// entry of its file name (letter case ignored); no entry matched leaves no
// selection.
void LocateInOpenLists(const QString &path);

} // namespace navigation
