#include "markup/annotation.h"

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QEvent>
#include <QFontDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLayout>
#include <QPixmap>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>
#include <array>

#include "imaging/pageops.h"
#include "platform/dialogs.h"
#include "platform/screen.h"
#include "platform/steps.h"
#include "shell/app_state.h"
#include "shell/numbers.h"
#include "viewer/image_window.h"
#include "viewer/imaging_control.h"
#include "viewer/unsaved_paint.h"
#include "viewer/view_settings.h"

namespace markup {

using platform::tryStep;
using shell::appState;

namespace {

constexpr std::array kPaintEntries = {PaintEntry::Annotate, PaintEntry::BlackFill, PaintEntry::WhiteFill,
                                      PaintEntry::Highlight};

const char *const kFitRefusal = "This function is not available if the image scale is set to 'Fit-in-Window.  "
                                "Please select a magnification scale in the View menu.";

// Where the scratch control records which page its snapshot was taken of,
// and whether that page held unsaved paint then.
const char *const kSnapshotOf = "snapshotOf";
const char *const kSnapshotPainted = "snapshotPainted";
// The areas burnt on that page before the change, which Undo brings back.
const char *const kSnapshotBurnt = "snapshotBurnt";
// The font dialog's own memory, per window: its start for the next opening.
const char *const kDialogFont = "annotationDialogFont";
const char *const kDialogColor = "annotationDialogColor";
// Set once the window's box has been placed over a rectangle.
const char *const kBoxPlaced = "annotationBoxPlaced";

FontChooser g_fontChooser;
AnnotationRecord g_record;

QAction *entry(ImageWindow *w, PaintEntry e)
{
    return w->command(paintEntryCommand(e));
}

bool isTicked(ImageWindow *w, PaintEntry e)
{
    QAction *a = entry(w, e);
    return a && a->isChecked();
}

void tick(ImageWindow *w, PaintEntry e, bool on)
{
    if (QAction *a = entry(w, e))
        a->setChecked(on);
}

int whole(double v)
{
    return int(shell::roundHalfEven(v));
}

// The page the view shows: a snapshot of another one must not come back.
QString pageKey(const ImagingControl *v)
{
    return viewer::shownPageKey(v);
}

// A font whose text cell (ascent + descent) is `height` pixels, as a font
// created with a positive height is; Qt sizes fonts by their em instead. The
// cell never comes out taller, so lines at that pitch do not overlap.
QFont cellHeightFont(QFont font, int height)
{
    height = std::max(1, height);
    font.setPixelSize(height);
    const int cell = QFontMetrics(font).height();
    if (cell <= height)
        return font;
    int size = std::max(1, height * height / cell);
    font.setPixelSize(size);
    while (size > 1 && QFontMetrics(font).height() > height)
        font.setPixelSize(--size);
    return font;
}

void restoreFocusFromBox(ImageWindow *w)
{
    if (w->annotationBox()->hasFocus())
        w->view()->setFocus();
}

// The real dialog: Qt's font dialog with a colour button in its effects
// group, which holds underline and strikeout already.
std::optional<FontChoice> runFontDialog(QWidget *parent, const FontChoice &start)
{
    QFontDialog dialog(start.font, parent);
    dialog.setOption(QFontDialog::DontUseNativeDialog);
    QColor color = start.color.isValid() ? start.color : QColor(Qt::black);
    auto *colorButton = new QPushButton(QObject::tr("&Colour..."));
    auto showColor = [&] {
        QPixmap swatch(16, 16);
        swatch.fill(color);
        colorButton->setIcon(QIcon(swatch));
    };
    showColor();
    QObject::connect(colorButton, &QPushButton::clicked, &dialog, [&] {
        const QColor c = QColorDialog::getColor(color, &dialog);
        if (c.isValid()) {
            color = c;
            showColor();
        }
    });
    QLayout *effects = nullptr;
    for (QGroupBox *g : dialog.findChildren<QGroupBox *>())
        if (!g->findChildren<QCheckBox *>().isEmpty() && g->layout())
            effects = g->layout();
    if (effects)
        effects->addWidget(colorButton);
    else if (dialog.layout())
        dialog.layout()->addWidget(colorButton);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return FontChoice{dialog.selectedFont(), color};
}

class BoxKeys : public QObject {
public:
    BoxKeys(ImageWindow *w) : QObject(w->annotationBox()), window_(w) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_Insert: ConfirmAnnotation(window_); return true;
        case Qt::Key_Delete:
        case Qt::Key_Escape: CancelAnnotation(window_); return true;
        default: return QObject::eventFilter(watched, event);
        }
    }

private:
    ImageWindow *window_;
};

} // namespace

ImageCommand paintEntryCommand(PaintEntry e)
{
    switch (e) {
    case PaintEntry::Annotate: return ImageCommand::Annotate;
    case PaintEntry::BlackFill: return ImageCommand::BlackFill;
    case PaintEntry::WhiteFill: return ImageCommand::WhiteFill;
    case PaintEntry::Highlight: return ImageCommand::Highlight;
    }
    return ImageCommand::Annotate;
}

AnnotationRecord &annotationRecord()
{
    return g_record;
}
void resetAnnotationRecord()
{
    g_record = AnnotationRecord();
}

void setFontChooser(FontChooser chooser)
{
    g_fontChooser = std::move(chooser);
}

void chooseFillMode(ImageWindow *w, PaintEntry fill)
{
    if (!w || fill == PaintEntry::Annotate)
        return;
    for (PaintEntry e : kPaintEntries)
        if (e != fill)
            tick(w, e, false);
    const bool wasOn = isTicked(w, fill);
    tick(w, fill, !wasOn);
    tryStep([&] { w->view()->setRubberBand(!wasOn); });
    restoreFocusFromBox(w);
    w->annotationBox()->hide();
}

void chooseAnnotateMode(ImageWindow *w)
{
    if (!w)
        return;
    if (w->view()->FitMode() == imaging::FitMode::Window || w->view()->FitMode() == imaging::FitMode::Width) {
        platform::dialogs().message(QString::fromLatin1(kFitRefusal), platform::kProgramTitle,
                                    platform::Icon::Exclamation, platform::Buttons::Ok);
        return;
    }
    for (PaintEntry e : {PaintEntry::BlackFill, PaintEntry::WhiteFill, PaintEntry::Highlight})
        tick(w, e, false);
    const bool wasOn = isTicked(w, PaintEntry::Annotate);
    tick(w, PaintEntry::Annotate, !wasOn);
    tryStep([&] { w->view()->setRubberBand(!wasOn); });
}

void TakeUndoSnapshot(ImageWindow *w)
{
    if (!w)
        return;
    w->undoCopy()->takeCopyOf(*w->view());
    w->undoCopy()->setProperty(kSnapshotOf, pageKey(w->view()));
    w->undoCopy()->setProperty(kSnapshotPainted, w->view()->UnsavedPaint());
    w->undoCopy()->setProperty(kSnapshotBurnt, QVariant::fromValue(viewer::burntAreas(w, w->view()->CurrentPage())));
}

void RestoreUndoSnapshot(ImageWindow *w)
{
    if (!w || !w->undoCopy()->hasPicture())
        return;
    ImagingControl *v = w->view();
    // After another file or page was loaded the snapshot belongs to a page
    // that is no longer shown; putting it back would pass it off as this one.
    if (w->undoCopy()->property(kSnapshotOf).toString() != pageKey(v))
        return;
    if (!tryStep([&] { v->takeCopyOf(*w->undoCopy()); }))
        return;
    // Undoing the only paint leaves nothing to save.
    v->setUnsavedPaint(w->undoCopy()->property(kSnapshotPainted).toBool());
    // The words under the paint come back with the pixels.
    viewer::setBurntAreas(w, w->undoCopy()->property(kSnapshotBurnt).value<QList<QRect>>());
    viewer::ApplyViewSettings(v);
    // The restored page is the same page: it keeps its aspect correction.
    viewer::ApplyUnsquash(v);
    v->Display();
}

void PaintSelection(ImageWindow *w, float left, float top, float right, float bottom)
{
    if (!w)
        return;
    if (right - left < 4 || bottom - top < 4)
        return;
    tryStep([&] { TakeUndoSnapshot(w); });
    ImagingControl *v = w->view();
    const int x = whole(left), y = whole(top), width = whole(right - left), height = whole(bottom - top);
    auto fill = [&](std::uint32_t op) {
        // Black and white take what was there out of the page, text and all;
        // an inverted area still shows it.
        if (tryStep([&] { v->DeviceContext().BitBlt(x, y, width, height, op); }) && op != rop::DstInvert)
            viewer::noteBurntArea(w, QRect(x, y, width, height));
        tryStep([&] { v->Display(); });
    };
    if (isTicked(w, PaintEntry::BlackFill))
        fill(rop::Blackness);
    else if (isTicked(w, PaintEntry::WhiteFill))
        fill(rop::Whiteness);
    else if (isTicked(w, PaintEntry::Highlight))
        fill(rop::DstInvert);
    else if (isTicked(w, PaintEntry::Annotate)) {
        auto &s = appState();
        s.scratch.AnnotationLeft = left;
        s.scratch.AnnotationTop = top;
        g_record.AnnotationRight = right;
        g_record.AnnotationBottom = bottom;
        const double t = platform::screenMetrics().twipsPerPixelX;
        const double z = v->Zoom() / 100.0;
        // The box goes over the rectangle as the view shows it: from where
        // the page's corner is on screen (a small page is centred, a large
        // one scrolled), so that it covers what the user dragged.
        QPoint origin(0, 0);
        tryStep([&] {
            const QRect page = v->pageRect();
            if (!page.isNull())
                origin = v->viewport()->mapTo(w, page.topLeft());
        });
        QPlainTextEdit *box = w->annotationBox();
        box->setGeometry(
            origin.x() + platform::twipsToPixelsX(t * left * z), origin.y() + platform::twipsToPixelsY(t * top * z),
            platform::twipsToPixelsX(t * (right - left) * z), platform::twipsToPixelsY(t * (bottom - top) * z));
        w->setProperty(kBoxPlaced, true);
        box->clear();
        box->show();
        box->raise();
        tick(w, PaintEntry::Annotate, true);
        box->setFocus();
    }
}

int annotationFontHeight(double points, int resolutionX, int zoom, int fallback)
{
    // Single precision, as the page height of the font has always been worked out.
    const float s = float(points);
    const float h0 = resolutionX != 0 ? s * float(resolutionX) / 100.0f : s * 1.8f;
    if (zoom == 0)
        return fallback;
    return whole(double(h0 / float(zoom) * 100.0f));
}

QString paddedAnnotationLine(QString line)
{
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    return line + QString(int(line.size()) / 12 + 2, QLatin1Char(' '));
}

QStringList wrappedBoxLines(QPlainTextEdit *box)
{
    QStringList lines;
    QTextDocument *doc = box->document();
    auto *layout = qobject_cast<QPlainTextDocumentLayout *>(doc->documentLayout());
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        if (layout)
            layout->ensureBlockLayout(block);
        const QString text = block.text();
        const QTextLayout *tl = block.layout();
        const int count = tl ? tl->lineCount() : 0;
        if (count == 0) {
            lines << text;
            continue;
        }
        for (int i = 0; i < count; ++i) {
            const QTextLine line = tl->lineAt(i);
            QString part = text.mid(line.textStart(), line.textLength());
            // A wrapped line ends in the blank it was broken at; a word too
            // long for the box is broken without one and keeps every letter.
            if (i + 1 < count && part.endsWith(QLatin1Char(' ')))
                part.chop(1);
            lines << part;
        }
    }
    return lines;
}

std::vector<PlacedLine> placeAnnotationLines(const QStringList &lines, int fontHeight, double boxHeightTwips,
                                             float left, float top)
{
    std::vector<PlacedLine> placed;
    const int n = int(lines.size());
    if (n < 1)
        return placed;
    // The cap compares with twips, not pixels: in practice it never binds,
    // and lines keep the pitch of their font.
    double pitch = fontHeight;
    if (pitch > boxHeightTwips / n)
        pitch = boxHeightTwips / n;
    for (int i = 0; i < n; ++i) {
        const double y = n == 1 ? double(top) : double(top) + i * (pitch - 3);
        placed.push_back({whole(left), whole(y), paddedAnnotationLine(lines[i])});
    }
    return placed;
}

void ConfirmAnnotation(ImageWindow *w)
{
    if (!w)
        return;
    // Insert in a view armed for a fill, before any annotation: there is no
    // text and no place for it, and whitening the box's idle area would
    // wipe a corner of the page.
    if (!w->property(kBoxPlaced).toBool())
        return;
    ImagingControl *v = w->view();
    QPlainTextEdit *box = w->annotationBox();
    const auto &s = appState();
    tryStep([&] { TakeUndoSnapshot(w); });

    std::optional<DrawingSurface> surface;
    tryStep([&] { surface.emplace(v->DeviceContext()); });
    int fontHeight = 0;
    if (surface)
        fontHeight = surface->TextHeight();
    const QFont boxFont = box->font();
    fontHeight = annotationFontHeight(boxFont.pointSizeF(), v->ResolutionX(), std::int16_t(v->Zoom()), fontHeight);
    tryStep([&] { v->setScaleMethod(s.settings.ScaleMethod); });

    QFont font(boxFont.family());
    font.setWeight(boxFont.bold() ? QFont::Bold : QFont::Normal);
    font.setItalic(boxFont.italic());
    font.setUnderline(boxFont.underline());
    font.setStrikeOut(boxFont.strikeOut());
    font = cellHeightFont(font, fontHeight);
    QFont previous;
    if (surface)
        previous = surface->SelectFont(font);

    // The box is the dragged rectangle times the zoom on screen: dividing by
    // the zoom at every scale whitens what was dragged over, no more.
    const int zoom = v->Zoom();
    const double k = zoom > 0 ? 100.0 / zoom : 1.0;
    const double t = platform::screenMetrics().twipsPerPixelX;
    if (shell::trimBlanks(box->toPlainText()).isEmpty()) {
        const double boxWidth = platform::pixelsToTwipsX(box->width()) / t;
        const double boxHeight = platform::pixelsToTwipsY(box->height()) / t;
        const QRect area(whole(s.scratch.AnnotationLeft), whole(s.scratch.AnnotationTop), whole(boxWidth * k),
                         whole(boxHeight * k));
        if (surface
            && tryStep([&] { surface->BitBlt(area.x(), area.y(), area.width(), area.height(), rop::Whiteness); }))
            viewer::noteBurntArea(w, area);
        // Shown at once, as the fills are.
        tryStep([&] { v->Display(); });
    } else if (surface) {
        const auto lines =
            placeAnnotationLines(wrappedBoxLines(box), fontHeight, platform::pixelsToTwipsY(box->height()),
                                 s.scratch.AnnotationLeft, s.scratch.AnnotationTop);
        for (const PlacedLine &line : lines) {
            // The surface draws text on an opaque ground: the cell of each
            // line replaces what was there, the words under it included.
            if (tryStep([&] { surface->TextOut(line.x, line.y, line.text); }))
                viewer::noteBurntArea(w, imaging::textCell(QPoint(line.x, line.y), line.text, font));
            tryStep([&] { v->Display(); });
        }
    }
    if (surface)
        surface->SelectFont(previous);

    restoreFocusFromBox(w);
    box->hide();
}

void CancelAnnotation(ImageWindow *w)
{
    if (!w)
        return;
    restoreFocusFromBox(w);
    w->annotationBox()->clear();
    w->annotationBox()->hide();
    tryStep([&] { w->view()->setRubberBand(false); });
    for (PaintEntry e : kPaintEntries)
        tick(w, e, false);
}

void ChooseAnnotationFont(ImageWindow *w)
{
    if (!w)
        return;
    QPlainTextEdit *box = w->annotationBox();
    FontChoice start;
    const QVariant memo = w->property(kDialogFont);
    start.font = memo.isValid() ? memo.value<QFont>() : box->font();
    const QVariant memoColor = w->property(kDialogColor);
    start.color = memoColor.isValid() ? memoColor.value<QColor>() : QColor::fromRgb(g_record.AnnotationColor);
    const std::optional<FontChoice> chosen = g_fontChooser ? g_fontChooser(w, start) : runFontDialog(w, start);
    if (!chosen)
        return;
    w->setProperty(kDialogFont, chosen->font);
    w->setProperty(kDialogColor, chosen->color);

    auto &s = appState();
    QFont f = box->font();
    s.settings.AnnotationFontName = chosen->font.family();
    f.setFamily(s.settings.AnnotationFontName);
    s.settings.AnnotationFontSize = float(chosen->font.pointSizeF());
    if (s.settings.AnnotationFontSize > 0)
        f.setPointSizeF(s.settings.AnnotationFontSize);
    s.settings.AnnotationFontBold = chosen->font.bold();
    f.setBold(chosen->font.bold());
    s.settings.AnnotationFontItalic = chosen->font.italic();
    f.setItalic(chosen->font.italic());
    box->setFont(f);
    g_record.AnnotationColor = chosen->color.rgba();
    QPalette p = box->palette();
    p.setColor(QPalette::Text, chosen->color);
    box->setPalette(p);
    box->setFocus();
}

void installAnnotationBoxKeys(ImageWindow *w)
{
    if (w && w->annotationBox())
        w->annotationBox()->installEventFilter(new BoxKeys(w));
}

} // namespace markup
