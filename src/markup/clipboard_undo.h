#pragma once
// The Edit menu's Paste and Undo. Copy arms the Copy tool (mouse_tools.h):
// the rectangle dragged next goes to the clipboard.
#include <QRect>

class ImageWindow;

namespace markup {

// The clipboard image becomes the view's image and the caption "Clipboard";
// the view's file name stays, and no undo snapshot is taken.
void pasteClipboardImage(ImageWindow *window);
// With the focus in the annotation box, undoes its last edit; otherwise the
// last paint change of the page.
void undoLastChange(ImageWindow *window);

// Beside the pixels the Copy tool put on the clipboard, the text of the
// words inside `imageRect` (pixels of the shown image) in reading order, as
// text/plain. Nothing is added while the page has no text ready.
void addSelectionText(ImageWindow *window, const QRect &imageRect);
// Edit > Copy Page Text: the whole text of the shown page as text/plain.
// Throws imaging::Error while the page has no text.
void copyPageText(ImageWindow *window);

} // namespace markup
