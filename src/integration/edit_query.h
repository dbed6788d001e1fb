#pragma once
// The Edit and Query hand-offs: the path of the image in a window goes to the database's Edit or Query program, either
// poked over a link (when the topic setting holds "|") or left on the clipboard after "#E#" while the program is
// brought to the front, started if need be, and sent its keystrokes.
#include <QString>

class ImageWindow;

namespace integration {

// The image of `w` (none: the marker alone), with the Edit settings
// (EditTopic, EditItem, EditSendKeys).
void HandOffToEdit(ImageWindow *w);
// With the Query settings (QueryTopic, QueryItem, QuerySendKeys).
void HandOffToQuery(ImageWindow *w);

// The hand-off itself, with one program's settings.
void handOffToProgram(ImageWindow *w, QString topic, QString item, QString keys);

// The path without PathPrefix in front, compared without regard to case;
// the path unchanged when it does not begin with the prefix.
QString stripPathPrefix(const QString &path, const QString &prefix);

} // namespace integration
