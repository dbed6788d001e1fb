#pragma once
// The Paint menu: black-fill, white-fill and highlight (invert) of a dragged
// rectangle, and typed text burnt into the page through the window's
// annotation box. Every change goes into the view's pixels; one snapshot per
// window (in its scratch control) lets the last change be undone.
#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "viewer/image_commands.h"

class ImageWindow;
class QPlainTextEdit;
class QWidget;

namespace markup {

// The paint entries: at most one is ticked in a window.
enum class PaintEntry { Annotate, BlackFill, WhiteFill, Highlight };
ImageCommand paintEntryCommand(PaintEntry entry); // ImageCommand::Annotate, ...

// Black-fill, White-fill or Highlight chosen: the other entries are unticked,
// the chosen one toggles and the rubber band with it; the box is hidden.
void chooseFillMode(ImageWindow *window, PaintEntry fill);
// Annotate Text chosen. Refused with a message while the view fits the window.
void chooseAnnotateMode(ImageWindow *window);

// A completed rectangle (image pixels) while a paint mode is on.
void PaintSelection(ImageWindow *window, float left, float top, float right, float bottom);
// Burns the box's text (or, for a blank text, white) into the page at the
// last annotation corner; the box is hidden, the mode stays on.
void ConfirmAnnotation(ImageWindow *window);
// Empties and hides the box, switches the rubber band off, unticks the modes.
void CancelAnnotation(ImageWindow *window);
// The font dialog; the choice goes to the annotation font and the box.
void ChooseAnnotationFont(ImageWindow *window);

// The scratch control takes its own copy of the view's image.
void TakeUndoSnapshot(ImageWindow *window);
// The view gets the snapshot back (view settings applied, redrawn). Does
// nothing without a snapshot of the page the view shows now.
void RestoreUndoSnapshot(ImageWindow *window);

// Insert in the box confirms; Delete or Escape cancels (they never edit it).
void installAnnotationBoxKeys(ImageWindow *window);

// Annotation state kept beside AppState's corner: the rest of the last
// rectangle and the colour last chosen in the font dialog.
struct AnnotationRecord {
    float AnnotationRight = 0.0f, AnnotationBottom = 0.0f;
    QRgb AnnotationColor = 0xff000000u;
};
AnnotationRecord &annotationRecord();
void resetAnnotationRecord();

// The font dialog, replaceable so that tests can answer it. Nothing = the
// user cancelled.
struct FontChoice {
    QFont font;
    QColor color;
};
using FontChooser = std::function<std::optional<FontChoice>(QWidget *parent, const FontChoice &start)>;
// nullptr brings back the real dialog.
void setFontChooser(FontChooser chooser);

// ---- pieces of the confirm step, for their own sake and for tests

// Text cell height in image pixels for a font of `points` on a page of
// `resolutionX` dpi shown at `zoom` percent; `fallback` when zoom is 0.
int annotationFontHeight(double points, int resolutionX, int zoom, int fallback);
// A drawn line: one trailing carriage return dropped and (length / 12) + 2
// blanks appended, so the opaque background also clears a little beyond it.
QString paddedAnnotationLine(QString line);
// The box's lines as it wraps them on screen, each without the line break or
// the blank at which it wrapped.
QStringList wrappedBoxLines(QPlainTextEdit *box);
struct PlacedLine {
    int x = 0, y = 0;
    QString text;
};
// Where each line goes: one line at the corner; several lines at a pitch of
// F - 3 pixels (F capped by the box height in twips over the line count).
std::vector<PlacedLine> placeAnnotationLines(const QStringList &lines, int fontHeight, double boxHeightTwips,
                                             float left, float top);

} // namespace markup
