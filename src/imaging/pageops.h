#pragma once
// Operations on a page in memory. None of them touches the file the page
// came from. Each throws Error when it cannot be done.
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QString>
#include <cstdint>

#include "imaging/image.h"

namespace imaging {

// Orthogonal rotation, clockwise, by 90, 180 or 270 degrees. Orthogonal
// rotations uncover nothing, so the fill colour (0x00BBGGRR) is kept only
// for callers that pass it.
Image rotate(const Image &page, int degrees, std::uint32_t fillColor = 0);
Image flipHorizontal(const Image &page); // mirror left to right
Image flipVertical(const Image &page); // mirror top to bottom
// Photographic negative; for palette pages the palette is inverted.
void invert(Image &page);
// 2: dithered black and white (1 bpp); 256: at most 256 colours in a palette
// (8 bpp with colour map). Other counts are refused.
Image reduceColors(const Image &page, int colors);
// The part of the page inside `r` (clipped to the page).
Image crop(const Image &page, const QRect &r);

// The drawing surface on a page: "black" is the darkest colour the page
// can hold (bit 1 in a bilevel page, 0 in grey and colour pages).
enum class Fill { Black, White, Invert };
void fillRect(Image &page, const QRect &r, Fill how);

// Draws `text` with its top-left corner at `at` (page pixels) in black.
// With opaqueBackground the text cell is filled white first, as a text
// output with an opaque background mode does.
void drawText(Image &page, const QPoint &at, const QString &text, const QFont &font, bool opaqueBackground);
// The text cell drawText covers for `text` at `at` (before it is cut to the page).
QRect textCell(const QPoint &at, const QString &text, const QFont &font);
// Height in pixels of a text line in this font (ascent + descent).
int textLineHeight(const QFont &font);

} // namespace imaging
