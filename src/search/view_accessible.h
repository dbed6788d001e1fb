#pragma once
// The text of the shown page for assistive technology: the image window's
// view serves Qt's accessible text interface, so a screen reader reads a
// recognised scan word by word and line by line, and a magnifier follows
// the words on screen. The text is the page's as shown (without what paint
// burnt away); each character's rectangle is its share of its word's box,
// where the view shows it at its zoom, turn and scroll position.
class ImageWindow;

namespace search {

// The window's view becomes a read-only document for assistive technology,
// its text the shown page's. Once per window, after its page texts are
// attached; without them the view says that its page has no text.
void offerPageText(ImageWindow *window);

} // namespace search
