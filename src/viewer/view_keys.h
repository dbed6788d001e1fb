#pragma once
// The view's own keys: the arrows scroll, Page Up and Page Down turn pages
// (or browse the neighbouring file of a one-page file, or step the query
// image list), Home and End go to the first and last page.

class ImageWindow;

namespace viewer {

// Acts on a key the view of `window` reported (virtual-key code) when it is
// one of the view's keys; returns whether it was. The keys of an armed tool
// or paint mode are the markup's, which asks first.
bool viewKeyDown(ImageWindow *window, int keyCode);

} // namespace viewer
