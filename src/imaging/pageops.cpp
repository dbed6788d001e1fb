/*
 * Transforms and draws on Leptonica images held in Image. Rotation, flips, colour reduction and
 * crop build a new page and copy the resolution over, while invert, fillRect and drawText change
 * the page they are given. The changing functions work on pixel values, so they branch on whether
 * the page has a colour map and on its depth. drawText takes its area from textCell and its
 * background from fillRect.
 */
#include "imaging/pageops.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <algorithm>

#include <leptonica/allheaders.h>

#include "imaging/error.h"
#include "imaging/render.h"

namespace imaging {

namespace {

void requirePage(const Image &page, const char *what)
{
    if (!page)
        throw Error(std::string("cannot ") + what + ": there is no image");
}

Image wrap(PIX *p, const char *what)
{
    if (!p)
        throw Error(std::string("cannot ") + what + ": not enough memory");
    return Image(p);
}

// Colour-map index of the darkest (or lightest) entry.
int extremeIndex(PIXCMAP *cm, bool darkest)
{
    l_int32 index = 0;
    if (darkest)
        pixcmapGetRankIntensity(cm, 0.0f, &index);
    else
        pixcmapGetRankIntensity(cm, 1.0f, &index);
    return index;
}

} // namespace

Image rotate(const Image &page, int degrees, std::uint32_t)
{
    requirePage(page, "rotate the image");
    int quads = 0;
    switch (degrees) {
    case 90: quads = 1; break;
    case 180: quads = 2; break;
    case 270: quads = 3; break;
    default:
        throw Error("cannot rotate the image by " + std::to_string(degrees)
                    + " degrees: only 90, 180 and 270 are possible");
    }
    Image out = wrap(pixRotateOrth(page.get(), quads), "rotate the image");
    // One or three quarter turns exchange width and height, so the horizontal and vertical
    // resolutions must change places too; a half turn keeps them.
    out.copyResolution(page, quads % 2 != 0);
    return out;
}

Image flipHorizontal(const Image &page)
{
    requirePage(page, "flip the image");
    Image out = wrap(pixFlipLR(nullptr, page.get()), "flip the image");
    out.copyResolution(page);
    return out;
}

Image flipVertical(const Image &page)
{
    requirePage(page, "flip the image");
    Image out = wrap(pixFlipTB(nullptr, page.get()), "flip the image");
    out.copyResolution(page);
    return out;
}

void invert(Image &page)
{
    requirePage(page, "invert the image");
    // A pixel of a palette page is an index, so the colours are changed and the pixels left alone:
    // (255, 0, 10) becomes (0, 255, 245). Going on to pixInvert would scramble the indices as
    // well.
    if (PIXCMAP *cm = pixGetColormap(page.get())) {
        for (int i = 0; i < pixcmapGetCount(cm); ++i) {
            l_int32 r, g, b;
            pixcmapGetColor(cm, i, &r, &g, &b);
            pixcmapResetColor(cm, i, 255 - r, 255 - g, 255 - b);
        }
        return;
    }
    pixInvert(page.get(), page.get());
    // Inverting touches all four bytes of a 32-bit pixel; three samples per pixel keeps the fourth
    // from being taken as alpha.
    if (pixGetDepth(page.get()) == 32)
        pixSetSpp(page.get(), 3);
}

Image reduceColors(const Image &page, int colors)
{
    requirePage(page, "reduce the colours");
    PIX *src = page.get();
    Image out;
    if (colors == 2) {
        if (pixGetDepth(src) == 1 && !pixGetColormap(src))
            return page.copy();
        PIX *gray = pixConvertTo8(src, 0);
        if (!gray)
            throw Error("cannot reduce the colours: not enough memory");
        out = wrap(pixDitherToBinary(gray), "reduce the colours");
        pixDestroy(&gray);
    } else if (colors == 256) {
        // A full 256-entry palette, as an 8-bit display expects.
        const bool colour = pixGetDepth(src) >= 24;
        l_int32 hasColor = 0;
        if (PIXCMAP *cm = pixGetColormap(src))
            pixcmapHasColor(cm, &hasColor);
        // A palette page counts as colour when its map holds a non-grey entry, so a page with a
        // grey palette avoids the colour quantiser.
        if (colour || hasColor) {
            PIX *rgb = pixConvertTo32(src);
            out = wrap(pixOctreeColorQuant(rgb, 240, 0), "reduce the colours");
            pixDestroy(&rgb);
        } else {
            PIX *g = pixConvertTo8(src, 0);
            out = wrap(g, "reduce the colours");
            // With 256 even steps over 8 bits, entry n is grey level n, so the pixel values serve
            // unchanged as indices.
            pixSetColormap(out.get(), pixcmapCreateLinear(8, 256));
        }
        // The quantiser is asked for at most 240 colours; the rest of the table is padded with
        // black that no pixel refers to.
        PIXCMAP *cm = pixGetColormap(out.get());
        while (cm && pixcmapGetCount(cm) < 256)
            pixcmapAddColor(cm, 0, 0, 0);
    } else {
        throw Error("cannot reduce the image to " + std::to_string(colors) + " colours: only 2 and 256 are possible");
    }
    out.copyResolution(page);
    return out;
}

Image crop(const Image &page, const QRect &r)
{
    requirePage(page, "copy the region");
    // normalized() turns a rectangle drawn backwards into one of positive size before clipping. On
    // a page 100 pixels wide, x = -10 with width 50 leaves columns 0 to 39.
    const QRect c = r.normalized().intersected(QRect(0, 0, page.width(), page.height()));
    if (c.isEmpty())
        throw Error("cannot copy the region: it lies outside the image");
    BOX *box = boxCreate(c.x(), c.y(), c.width(), c.height());
    PIX *p = pixClipRectangle(page.get(), box, nullptr);
    boxDestroy(&box);
    Image out = wrap(p, "copy the region");
    out.copyResolution(page);
    return out;
}

void fillRect(Image &page, const QRect &r, Fill how)
{
    requirePage(page, "draw on the image");
    const QRect c = r.normalized().intersected(QRect(0, 0, page.width(), page.height()));
    if (c.isEmpty())
        return;
    PIX *p = page.get();
    if (PIXCMAP *cm = pixGetColormap(p)) {
        if (how == Fill::Invert) {
            // Inverting indices of a palette page means little; invert the colours
            // in that area by going through RGB would change the page's kind, so
            // flip each pixel to the palette's extreme opposite instead.
            const int dark = extremeIndex(cm, true), light = extremeIndex(cm, false);
            // Brightness decides: (200, 100, 90) averages 130, so the pixel becomes the darkest
            // entry, while an average of 127 becomes the lightest. The area ends with two colours
            // at most, and a second inversion does not bring back the original.
            for (int y = c.top(); y <= c.bottom(); ++y)
                for (int x = c.left(); x <= c.right(); ++x) {
                    l_uint32 v;
                    pixGetPixel(p, x, y, &v);
                    l_int32 rr, gg, bb;
                    pixcmapGetColor(cm, int(v), &rr, &gg, &bb);
                    pixSetPixel(p, x, y, (rr + gg + bb) / 3 >= 128 ? dark : light);
                }
            return;
        }
        const int index = extremeIndex(cm, how == Fill::Black);
        BOX *box = boxCreate(c.x(), c.y(), c.width(), c.height());
        pixSetInRectArbitrary(p, box, l_uint32(index));
        boxDestroy(&box);
        return;
    }
    // Stands for Fill::Invert unless replaced below. It needs the destination alone, as do set and
    // clear, so pixRasterop gets no source. Black is a set bit in a bilevel page and zero
    // elsewhere, which is why the two operations trade places.
    int op = PIX_NOT(PIX_DST);
    const bool bilevel = pixGetDepth(p) == 1;
    if (how == Fill::Black)
        op = bilevel ? PIX_SET : PIX_CLR;
    else if (how == Fill::White)
        op = bilevel ? PIX_CLR : PIX_SET;
    pixRasterop(p, c.x(), c.y(), c.width(), c.height(), op, nullptr, 0, 0);
    if (pixGetDepth(p) == 32)
        pixSetSpp(p, 3);
}

int textLineHeight(const QFont &font)
{
    return QFontMetrics(font).height();
}

QRect textCell(const QPoint &at, const QString &text, const QFont &font)
{
    const QFontMetrics fm(font);
    return QRect(at, QSize(std::max(1, fm.horizontalAdvance(text)), std::max(1, fm.height())));
}

void drawText(Image &page, const QPoint &at, const QString &text, const QFont &font, bool opaqueBackground)
{
    requirePage(page, "draw text on the image");
    if (text.isEmpty())
        return;
    const QFontMetrics fm(font);
    const QRect cell = textCell(at, text, font);
    const QRect c = cell.intersected(QRect(0, 0, page.width(), page.height()));
    if (c.isEmpty())
        return;
    // Draw into a coverage mask the size of the text cell, then merge it.
    QImage mask(cell.size(), QImage::Format_Grayscale8);
    mask.fill(0);
    {
        QPainter painter(&mask);
        painter.setFont(font);
        painter.setPen(Qt::white);
        // The point given to the painter is the baseline, so the ascent puts the top of the line
        // at mask row 0.
        painter.drawText(QPoint(0, fm.ascent()), text);
    }
    if (opaqueBackground)
        fillRect(page, c, Fill::White);
    PIX *p = page.get();
    PIXCMAP *cm = pixGetColormap(p);
    const int d = pixGetDepth(p);
    const l_uint32 black = cm ? l_uint32(extremeIndex(cm, true)) : (d == 1 ? 1u : 0u);
    for (int y = c.top(); y <= c.bottom(); ++y) {
        // The mask covers the whole cell but the loop just the part on the page: for a cell
        // starting at x = -5, page column 0 reads mask column 5. Coverage of 128 or more becomes
        // full black and less leaves the pixel alone, so no blended shade is needed, which a
        // bilevel page could not hold.
        const uchar *m = mask.constScanLine(y - cell.top());
        for (int x = c.left(); x <= c.right(); ++x)
            if (m[x - cell.left()] >= 128)
                pixSetPixel(p, x, y, black);
    }
}

} // namespace imaging
