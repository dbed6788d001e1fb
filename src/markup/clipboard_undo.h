#pragma once
// The Edit menu's Paste and Undo. Copy arms the Copy tool (mouse_tools.h):
// the rectangle dragged next goes to the clipboard.
class frmImage;

// The clipboard image becomes the view's image and the caption "Clipboard";
// the view's file name stays, and no undo snapshot is taken.
void PasteClipboardImage(frmImage *window);
// With the focus in the annotation box, undoes its last edit; otherwise the
// last paint change of the page.
void UndoLastChange(frmImage *window);
