#pragma once
// Drawing of made-up document pages, shared by the sample maker and the
// benchmark so both work on pages that look like scanned office text.
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include "imaging/image.h"

namespace tools {

struct TextPageLayout {
    QSize pixels; // page size in pixels
    int xres = 300; // dots per inch across
    int yres = 300; // dots per inch down (a fax page has fewer)
    double pointSize = 11; // body text
    double lineSpacing = 1.25;
    double marginInch = 1.0;
    int maxLines = 0; // 0: as many as fit
    int pageNumber = 1; // shown at the top and the bottom; 0 hides it
    int pageCount = 1;
    QString title; // heading of the first lines, empty for none
};

// The text page drawn in 8-bit grey: white paper, black type. Needs a
// QGuiApplication for the fonts.
QImage drawTextPage(const TextPageLayout &layout);

// The running text the pages are made of, one paragraph an entry.
QStringList officeParagraphs();

// Black where the grey page is darker than the middle; 1 bit per pixel with
// the given resolution.
imaging::Image toBilevel(const QImage &grey, int xres, int yres);

// A small colour picture (sky, sun, hills, a house, a caption) in RGB32.
QImage drawPicture(QSize size, const QString &caption);

} // namespace tools
