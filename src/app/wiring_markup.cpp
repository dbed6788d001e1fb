/*
 * Connects the paint and edit entries of one image window to the markup functions. Each handler
 * keeps the window it was wired for, so a command acts on that window even if another is active;
 * the same annotation calls made through ApplicationServices take the active window instead.
 */
#include "app/wiring_markup.h"
#include "app/wiring_util.h"

#include "markup/annotation.h"
#include "markup/clipboard_undo.h"
#include "markup/mouse_tools.h"
#include "viewer/image_window.h"
#include "viewer/image_windows.h"

void wireMarkupCommands(ImageWindow *w)
{
    using wiring::onCommand;
    if (!w)
        return;
    onCommand(w, ImageCommand::UndoPaint, [w] { markup::RestoreUndoSnapshot(w); });
    onCommand(w, ImageCommand::ConfirmAnnotation, [w] { markup::ConfirmAnnotation(w); });
    onCommand(w, ImageCommand::CancelAnnotation, [w] { markup::CancelAnnotation(w); });
    onCommand(w, ImageCommand::Annotate, [w] { markup::chooseAnnotateMode(w); });
    // The three fills share one function, and the PaintEntry value alone tells it which was
    // chosen.
    onCommand(w, ImageCommand::BlackFill, [w] { markup::chooseFillMode(w, markup::PaintEntry::BlackFill); });
    onCommand(w, ImageCommand::WhiteFill, [w] { markup::chooseFillMode(w, markup::PaintEntry::WhiteFill); });
    onCommand(w, ImageCommand::Highlight, [w] { markup::chooseFillMode(w, markup::PaintEntry::Highlight); });
    onCommand(w, ImageCommand::Fonts, [w] { markup::ChooseAnnotationFont(w); });
    onCommand(w, ImageCommand::Undo, [w] { markup::undoLastChange(w); });
    onCommand(w, ImageCommand::Paste, [w] { markup::pasteClipboardImage(w); });
    markup::installAnnotationBoxKeys(w);
}
