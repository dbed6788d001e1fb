/*
 * Draws a toolbar button's picture as vector shapes in a fresh pixmap, and looks up its help text.
 * Both public functions take a button number counted from 1, check it, and give an empty result
 * outside the range. toolbarPicture maps the drawing grid to the wanted size, paints the face and
 * its edges, then hands the painter to glyph, which builds the symbol from the small shape
 * helpers. The helpers leave the painter's pen and brush changed, so a shape drawn after one of
 * them must set its own.
 */
#include "shell/toolbar_pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <array>

namespace shell {
namespace {

// Entry n - 1 belongs to button n, in the same order as the case labels in glyph: "Pause" is entry
// 14 here and case 15 there. Dropping an entry would still compile and leave a null pointer at the
// end.
const std::array<const char *, kToolbarButtonCount> kHelpTexts = {
    "Edit",
    "Run Query",
    "Imaging",
    "Open Image File",
    "Open Prior File Image",
    "Open Next File Image",
    "Open Next Query Image",
    "Print Image",
    "Zoom In",
    "Zoom + 25%",
    "Zoom - 25%",
    "First Page",
    "Previous Page",
    "Auto Display Backward",
    "Pause",
    "Auto Display Forward",
    "Next Page",
    "Last Page",
    "Auto Display Timing",
};

// Glyphs are drawn on a 24 x 22 grid, the button's size at 96 DPI, and
// scaled to the real size.
constexpr double kGridW = 24;
constexpr double kGridH = 22;

const QColor kInk(0, 0, 0);
const QColor kFace(192, 192, 192);
const QColor kLight(255, 255, 255);
const QColor kShade(128, 128, 128);
const QColor kAccent(0, 0, 128);
const QColor kPaper(255, 255, 224);

// Fills the box x, y, w, h with a triangle whose flat side is opposite the way it points.
void triangle(QPainter &p, double x, double y, double w, double h, bool right)
{
    QPolygonF t;
    if (right)
        t << QPointF(x, y) << QPointF(x + w, y + h / 2) << QPointF(x, y + h);
    else
        t << QPointF(x + w, y) << QPointF(x, y + h / 2) << QPointF(x + w, y + h);
    // Without a pen the shape stays inside its box; an outline would spill over by half its width.
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawPolygon(t);
}

void bar(QPainter &p, double x, double y, double w, double h)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawRect(QRectF(x, y, w, h));
}

// The lens is empty for 0, holds a plus above 0 and a minus below 0.
void magnifier(QPainter &p, int sign)
{
    p.setBrush(kLight);
    p.setPen(QPen(kInk, 1.5));
    p.drawEllipse(QPointF(10, 9), 6, 6);
    p.setPen(QPen(kInk, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(14.5, 13.5), QPointF(20, 19));
    p.setPen(QPen(kAccent, 1.5));
    if (sign != 0)
        p.drawLine(QPointF(7, 9), QPointF(13, 9));
    // The plus is the minus stroke already drawn, with an upright added.
    if (sign > 0)
        p.drawLine(QPointF(10, 6), QPointF(10, 12));
}

void page(QPainter &p, double x, double y)
{
    p.setPen(QPen(kInk, 1));
    p.setBrush(kLight);
    QPolygonF sheet;
    sheet << QPointF(x, y) << QPointF(x + 7, y) << QPointF(x + 10, y + 3) << QPointF(x + 10, y + 14)
          << QPointF(x, y + 14);
    p.drawPolygon(sheet);
    p.setPen(QPen(kShade, 1));
    // Gives four lines of text, at y + 5, 7.5, 10 and 12.5.
    for (double ly = y + 5; ly < y + 13; ly += 2.5)
        p.drawLine(QPointF(x + 2, ly), QPointF(x + 8, ly));
}

// Builds a cylinder from overlapping shapes, so the drawing order matters: the filled bottom
// ellipse covers the body's lower edge, and the top ellipse, drawn last, covers the upper one.
void database(QPainter &p, double x, double y)
{
    p.setPen(QPen(kInk, 1));
    p.setBrush(kPaper);
    p.drawRect(QRectF(x, y + 2, 10, 11));
    p.drawEllipse(QRectF(x, y + 10, 10, 5));
    p.setPen(Qt::NoPen);
    // Wipes out the upper half of the bottom ellipse's outline. The inset of 0.5 on both sides
    // spares the body's side lines, which are 1 wide and centred on its edges.
    p.drawRect(QRectF(x + 0.5, y + 9, 9, 3.5));
    p.setPen(QPen(kInk, 1));
    p.drawEllipse(QRectF(x, y, 10, 5));
}

// x is the left end of the shaft in both directions. A right arrow spans x to x + 10, a left one x
// - 3 to x + 7.
void arrow(QPainter &p, double x, double y, bool right)
{
    p.setPen(QPen(kAccent, 2));
    p.drawLine(QPointF(x, y), QPointF(x + 7, y));
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    QPolygonF head;
    if (right)
        head << QPointF(x + 6, y - 3.5) << QPointF(x + 10, y) << QPointF(x + 6, y + 3.5);
    else
        head << QPointF(x + 1, y - 3.5) << QPointF(x - 3, y) << QPointF(x + 1, y + 3.5);
    p.drawPolygon(head);
}

// Expects a painter already scaled to the grid. An unknown number draws nothing.
void glyph(QPainter &p, int button)
{
    switch (button) {
    case 1: { // a pencil
        p.setPen(QPen(kInk, 1));
        p.setBrush(QColor(255, 200, 0));
        QPolygonF body;
        body << QPointF(15, 3) << QPointF(19, 7) << QPointF(9, 17) << QPointF(5, 13);
        p.drawPolygon(body);
        p.setBrush(kInk);
        QPolygonF tip;
        tip << QPointF(5, 13) << QPointF(9, 17) << QPointF(4, 18);
        p.drawPolygon(tip);
        break;
    }
    case 2: // the database, asked
        database(p, 3, 3);
        p.setPen(QPen(kAccent, 2));
        p.setBrush(Qt::NoBrush);
        // Qt counts arcs in sixteenths of a degree, and a negative span runs clockwise: from the
        // left side over the top to the bottom at (17, 10), where the stem of the question mark
        // begins.
        p.drawArc(QRectF(14, 4, 6, 6), 180 * 16, -270 * 16);
        p.drawLine(QPointF(17, 10), QPointF(17, 13));
        p.drawPoint(QPointF(17, 17));
        break;
    case 3: // a picture: frame, hill and sun
        p.setPen(QPen(kInk, 1));
        p.setBrush(QColor(160, 200, 255));
        p.drawRect(QRectF(3, 4, 18, 14));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 128, 0));
        // The outer corners stay half a unit inside the frame, so the hill does not paint over its
        // line.
        p.drawPolygon(QPolygonF() << QPointF(3.5, 17.5) << QPointF(10, 9) << QPointF(15, 14) << QPointF(17, 12)
                                  << QPointF(20.5, 17.5));
        p.setBrush(QColor(255, 220, 0));
        p.drawEllipse(QPointF(17, 7.5), 2, 2);
        break;
    case 4: // an open folder
        p.setPen(QPen(kInk, 1));
        p.setBrush(QColor(255, 220, 100));
        p.drawPolygon(QPolygonF() << QPointF(3, 6) << QPointF(8, 6) << QPointF(10, 8) << QPointF(18, 8)
                                  << QPointF(18, 17) << QPointF(3, 17));
        p.setBrush(QColor(255, 240, 160));
        p.drawPolygon(QPolygonF() << QPointF(3, 17) << QPointF(6, 11) << QPointF(21, 11) << QPointF(18, 17));
        break;
    case 5:
        page(p, 11, 4);
        arrow(p, 5, 11, false);
        break;
    case 6:
        page(p, 3, 4);
        arrow(p, 10, 11, true);
        break;
    case 7:
        database(p, 2, 3);
        arrow(p, 11, 11, true);
        break;
    case 8: { // a printer outline
        p.setPen(QPen(kInk, 1));
        p.setBrush(kLight);
        p.drawRect(QRectF(7, 3, 10, 6));
        p.setBrush(kFace.darker(110));
        p.drawRect(QRectF(3, 9, 18, 7));
        p.setBrush(kLight);
        // Drawn after the body, which ends at 16, so that the sheet from 14 to 19 seems to come
        // out of it.
        p.drawRect(QRectF(7, 14, 10, 5));
        p.setPen(QPen(QColor(0, 160, 0), 1.5));
        p.drawPoint(QPointF(18.5, 11));
        break;
    }
    case 9:
        magnifier(p, 0);
        p.setPen(QPen(kAccent, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(7, 6, 6, 6));
        break;
    case 10: magnifier(p, +1); break;
    case 11: magnifier(p, -1); break;
    case 12:
        bar(p, 6, 5, 2, 12);
        triangle(p, 9, 5, 9, 12, false);
        break;
    case 13: triangle(p, 7, 5, 10, 12, false); break;
    case 14:
        triangle(p, 3, 5, 9, 12, false);
        triangle(p, 12, 5, 9, 12, false);
        break;
    case 15:
        bar(p, 7, 5, 3, 12);
        bar(p, 14, 5, 3, 12);
        break;
    case 16:
        triangle(p, 3, 5, 9, 12, true);
        triangle(p, 12, 5, 9, 12, true);
        break;
    case 17: triangle(p, 7, 5, 10, 12, true); break;
    case 18:
        triangle(p, 6, 5, 9, 12, true);
        bar(p, 16, 5, 2, 12);
        break;
    case 19: // a clock
        p.setPen(QPen(kInk, 1.5));
        p.setBrush(kLight);
        p.drawEllipse(QPointF(12, 11), 7.5, 7.5);
        p.setPen(QPen(kInk, 1.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(12, 11), QPointF(12, 6));
        p.drawLine(QPointF(12, 11), QPointF(15.5, 12.5));
        break;
    default: break;
    }
}

} // namespace

QString toolbarHelpText(int button)
{
    if (button < 1 || button > kToolbarButtonCount)
        return QString();
    return QString::fromLatin1(kHelpTexts[button - 1]);
}

QPixmap toolbarPicture(int button, bool pressed, QSize size, qreal devicePixelRatio)
{
    if (button < 1 || button > kToolbarButtonCount || size.isEmpty())
        return QPixmap();
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    // The pixmap is allocated in device pixels: 24 x 22 at a ratio of 1.5 gives 36 x 33.
    QPixmap pm(QSize(qRound(size.width() * dpr), qRound(size.height() * dpr)));
    pm.setDevicePixelRatio(dpr);
    pm.fill(kFace);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The painter already works in logical pixels through the pixmap's ratio, so this covers only
    // the step from grid to logical size. A 48 x 44 button scales by 2, and at a ratio of 1.5 one
    // grid unit becomes 3 device pixels.
    p.scale(size.width() / kGridW, size.height() / kGridH);

    // The face: raised when up, sunken when pressed, as a push button.
    const QColor topLeft = pressed ? kShade : kLight;
    const QColor bottomRight = pressed ? kLight : kShade;
    p.setPen(QPen(topLeft, 1));
    p.drawLine(QPointF(0.5, 0.5), QPointF(kGridW - 1, 0.5));
    p.drawLine(QPointF(0.5, 0.5), QPointF(0.5, kGridH - 1));
    // Drawn second, so this colour wins where the edges meet at the corners.
    p.setPen(QPen(bottomRight, 1));
    p.drawLine(QPointF(0.5, kGridH - 0.5), QPointF(kGridW - 0.5, kGridH - 0.5));
    p.drawLine(QPointF(kGridW - 0.5, 0.5), QPointF(kGridW - 0.5, kGridH - 0.5));

    // A pressed glyph sits one step lower and to the right.
    if (pressed)
        p.translate(1, 1);
    glyph(p, button);
    // Painting must end before pm is returned; p would otherwise still be active on it while the
    // return value is made.
    p.end();
    return pm;
}

} // namespace shell
