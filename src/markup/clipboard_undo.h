#pragma once
// The Edit menu's Paste and Undo. Copy arms the Copy tool (mouse_tools.h):
// the rectangle dragged next goes to the clipboard.
class ImageWindow;

namespace markup {

// The clipboard image becomes the view's image and the caption "Clipboard";
// the view's file name stays, and no undo snapshot is taken.
void pasteClipboardImage(ImageWindow *window);
// With the focus in the annotation box, undoes its last edit; otherwise the
// last paint change of the page.
void undoLastChange(ImageWindow *window);

} // namespace markup
