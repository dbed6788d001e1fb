#pragma once
// Files dropped from a file manager open as the Open dialog opens them: in
// the image window they were dropped on (on the master window: the active
// image window, or a new one when there is none), each further file in a new
// image window. Nothing is taken while the Open command is switched off.
#include <QStringList>

class QWidget;

namespace viewer {

// Lets `target` (the master window or an image window) take dropped files.
void acceptFileDrops(QWidget *target);
// Opens dropped local files as above; `target` is the widget they fell on.
void openDroppedFiles(QWidget *target, const QStringList &paths);

} // namespace viewer
