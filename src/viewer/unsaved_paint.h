#pragma once
// Paint (fills, highlight, annotation text) lives only in the view's pixels
// until the page is written: leaving the page loses it. Every command that
// leaves a page (another page or file, closing the window, exit) asks here
// first, so the user is asked once, in one way, whatever the command.
#include <QList>
#include <QRect>
#include <QString>

#include "text/page_text.h"

class ImageWindow;
class QEvent;
class ImagingControl;

namespace viewer {

// Whether Cancel is offered: a file the database already asked for is shown
// whatever the answer, so only Yes and No are.
enum class LeaveQuestion { YesNoCancel, YesNo };

// The question asked for a window's page.
QString unsavedPaintQuestion(const ImageWindow *window);

// Whether the page shown in `window` may be left. True at once without
// unsaved paint or with the question turned off. Otherwise the user is
// asked: Yes runs the save hook (Save As) and leaves when the page was
// written, No discards the paint, Cancel (or Yes then Cancel in Save As)
// stays. With YesNo the answer is only a chance to save: the page is left.
// `discarded`, when given, tells whether the answer let the paint go unsaved;
// `notSaved`, whether that was after Yes (Save As cancelled or failed).
bool mayLeavePage(ImageWindow *window, LeaveQuestion question = LeaveQuestion::YesNoCancel, bool *discarded = nullptr,
                  bool *notSaved = nullptr);
// The same for every open image window, as the program ends; false as soon
// as one stays.
bool mayLeaveAllPages(LeaveQuestion question = LeaveQuestion::YesNoCancel);

// The page a view shows, as paint state is kept for it: the file and the
// page, so that a snapshot or a burnt area of one page never passes for
// another's.
QString shownPageKey(const ImagingControl *view);

// Areas of the shown page whose pixels paint has burnt away (black or white
// fills, a blank annotation box), in image pixels. They go with the pixels:
// another page, or the page read from its file again, has none; Undo puts
// back those of its snapshot.
void noteBurntArea(ImageWindow *window, const QRect &area);
QList<QRect> burntAreas(const ImageWindow *window, int page);
// The shown page's areas replaced, as Undo does.
void setBurntAreas(ImageWindow *window, const QList<QRect> &areas);
// Whether an event the window's view received says that its burnt areas
// changed (paint, Undo, another page): what is shown of the text changed.
bool burntAreasChanged(const QEvent *event);

// The text of `page` of the window's file as the window shows it: without
// the words paint has burnt out of its pixels. `pageText` is the page's text
// as read or recognised from the file; its boxes may be of another scale
// than the shown pixels (a PDF's own text), and the areas follow it.
text::PageText pageTextAsShown(const ImageWindow *window, int page, const text::PageText &pageText);

} // namespace viewer
