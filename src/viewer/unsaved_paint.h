#pragma once
// Paint (fills, highlight, annotation text) lives only in the view's pixels
// until the page is written: leaving the page loses it. Every command that
// leaves a page (another page or file, closing the window, exit) asks here
// first, so the user is asked once, in one way, whatever the command.
#include <QString>

class ImageWindow;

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

} // namespace viewer
