#pragma once
// Page commands of the View menu, the page list, and the step procedures
// that walk pages of a file or entries of the query image list. Each works
// on the view of the image window it is given; the menus, the toolbar and
// the keys pass the window they belong to.

class ImageWindow;

namespace viewer {

// Change the image or page only; callers refresh the status, redraw and
// set the caption. True when the view shows something else: another page or
// query entry, or the file read again because it changed.
bool StepPrevious(ImageWindow *w);
bool StepNext(ImageWindow *w);
// Loads the file and page kept in the origin memo (after a rotation or
// flip), so a step starts from the unchanged page. The memo is emptied once
// used, so a second step goes on from where the first one went.
void RestoreOriginMemo(ImageWindow *w);
// What follows a page change: the page status, the view settings, the
// aspect correction, a redraw and the caption; then what a changed file
// left to tell, so the box shows over the page and caption as they are now.
void finishPageCommand(ImageWindow *w);
// Replaces the page status at the end of the caption with CaptionSuffix.
void RebuildPageCaption(ImageWindow *w);

enum class FileCheck {
    Unchanged, // the file is as it was opened: the command goes on
    Reopened, // read again (or found unreadable and said so): only the finishing steps remain
    Stay, // the user kept the page (its unsaved paint): nothing changes
};
// Before a page of the shown file is read: a file rewritten, truncated,
// replaced or removed since it was opened is read again, and `page` shown
// from it as it is now (the nearest page it still has); a page that is gone
// or a file that cannot be read is said, and the caption and page count
// follow the file. What is said waits for the finishing steps
// (finishPageCommand, finishPageButton), which every caller runs after
// Reopened. Query browsing reads each entry anew: always Unchanged.
FileCheck followChangedFile(ImageWindow *w, int page);

enum class PageCommandKind { First, Previous, Next, Last };
// Next/Previous/First/Last Page of the View menu.
void pageCommand(ImageWindow *w, PageCommandKind kind);
// Select Page: the page list for up to 24 pages, an input box above.
void selectPage(ImageWindow *w);
// Shows page `page` (from 0) of the window's file with the finishing steps
// of the page commands; asks about unsaved paint first, as they do.
void turnToPage(ImageWindow *w, int page);
// A click on entry k of the page list (0 is "(none)").
void pagelistClicked(ImageWindow *w, int k);

// Toolbar page buttons (First, Previous, Next, Last Page) with their
// finishing steps: status, zoom, redraw, aspect correction (PCX too) and the
// caption.
void pageButton(ImageWindow *w, PageCommandKind kind);
// The toolbar buttons' finishing steps after a page change (the caption of
// query browsing when it is on).
void finishPageButton(ImageWindow *w);
// In query browsing the caption is the path, "   (", index + 1, " of ",
// last + 1 and ")".
void setQueryBrowsingCaption(ImageWindow *w);

} // namespace viewer
