#pragma once
// Turning a page into screen pixels. Only the requested part of the scaled
// page is produced, so showing a corner of a 600 dpi page at 400 % costs no
// more than the corner.
#include <QImage>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <optional>

#include "imaging/image.h"

namespace imaging {

// Scale method codes (the control's ScaleMethod).
enum ScaleMethodCode {
    kScaleNearest = 0, // sampling: fastest, hard edges
    kScaleLinear = 1, // linear interpolation for grey and colour; sampling for bilevel
    kScaleArea = 2, // area averaging for every depth (bilevel pages via grey)
    kScaleBest = 3, // default: scale-to-grey for bilevel reductions, area averaging
                    // for grey and colour reductions, interpolation when enlarging
};
constexpr int kDefaultScaleMethod = kScaleBest;

// Neutral value of the control's AspectRatio: 100 times the ratio of the
// horizontal display scale to the vertical one. A fax page of 204 x 98 dpi
// gets 100 / (204 / 98) = 48, so it is drawn about half as wide per pixel
// as it is tall.
constexpr double kNeutralAspect = 100.0;

// How a page is sized to its window. The numbers are the control's FitMode
// values; Width fills the window's width and scrolls down the page.
enum class FitMode : int { Off = 0, Window = 1, Stretch = 2, Width = 3 };

struct ViewParams {
    FitMode fitMode = FitMode::Off;
    double zoom = 100.0; // percent, used when fitMode is FitMode::Off
    double aspect = kNeutralAspect; // see kNeutralAspect
    QSize viewport; // window size in screen pixels (fit, stretch)
};

// Horizontal and vertical factors from page pixels to screen pixels.
struct Scale {
    double sx = 1.0;
    double sy = 1.0;
};
Scale computeScale(int pageWidth, int pageHeight, const ViewParams &view);
// Size of the whole page on screen at that scale (at least 1 x 1).
QSize scaledSize(int pageWidth, int pageHeight, Scale s);

// Image: bilevel and grey pages give Format_Grayscale8, others Format_RGB32.
// Screen: always Format_RGB32, the format of a window's backing store, so
// painting it is a plain copy.
enum class RenderTarget { Image, Screen };

// Renders `region` (in screen pixels of the scaled page, clipped to it) with
// the given scale method. Throws Error when the page is empty.
QImage renderRegion(const Image &page, Scale s, const QRect &region, int scaleMethod,
                    RenderTarget target = RenderTarget::Image);

// The part of a page of w x h pixels that shows at scroll position 0, 0 in a
// view of `viewport` pixels: all of it when it fits.
QRect firstVisibleRegion(int w, int h, Scale s, QSize viewport);

// What a page is, as its full-resolution Image would say, known also when
// only its picture on screen was made.
struct PageFacts {
    QSize size; // in pixels; empty for no page
    int xres = 0, yres = 0; // as Image::xres, yres
    double unitlessRatio = 0; // as Image::unitlessRatio
    int depth = 0; // as Image::depth
    bool colormap = false;
    std::int64_t colorCount = 0; // as Image::colorCount
};
PageFacts factsOf(const Image &page);

class Document;
// A page decoded and the part of it first seen in a view.
struct ShownPage {
    Image page; // null from readShown when the page was not made
    QSize pageSize; // of the page in pixels
    PageFacts facts; // of the page, made or not
    bool damaged = false; // as Image::damaged of the page
    Scale scale; // of `view` for the page
    QRect region; // firstVisibleRegion
    QImage shown; // renderRegion of the region; null when it is empty
    // A drawn page readShown drew at the view's size: all of it at `scale`,
    // so a scroll within the same view needs no drawing. Else null.
    Image picture;
};
// Reads page `index` of `doc` and renders it as renderRegion would for the
// region first seen in `view`. A bilevel page that the view reduces is
// scaled to grey as its rows come out of the decoder. Throws Error.
ShownPage readAndShow(Document &doc, int index, const ViewParams &view, int scaleMethod,
                      RenderTarget target = RenderTarget::Image);
// The same picture for a turn that needs only the picture: where the
// decoder hands out a page's runs (fax pages), they are counted into the
// grey rows and no 1-bit page is made, so `page` is null and readPage gives
// it when something needs it. A drawn page the view shows smaller is drawn
// at that size (drawForView), with no page either. Other pages come as from
// readAndShow.
ShownPage readShown(Document &doc, int index, const ViewParams &view, int scaleMethod,
                    RenderTarget target = RenderTarget::Image);

// A page drawn from a description (Document::drawnPageSize), drawn again at
// the size a view shows it, in place of scaling the full page down.
struct DrawnPage {
    int fullWidth = 0, fullHeight = 0; // of the page as readPage gives it
    int fullXres = 0, fullYres = 0; // its resolution, as drawnPageSize says
    Scale scale; // of `view` for the full page
    Image picture; // the whole page at that scale
    QRect region; // firstVisibleRegion
    QImage shown; // that region of the picture, as renderRegion gives it
};
// Nothing when the page keeps its own pixels (scans, raster formats) or the
// view does not show it smaller than the full page. Throws Error.
std::optional<DrawnPage> drawForView(Document &doc, int index, const ViewParams &view,
                                     RenderTarget target = RenderTarget::Image);

// Conversions for the clipboard and for drawing with QPainter.
QImage toQImage(const Image &page); // full size; 1-bit pages as Format_Mono
Image fromQImage(const QImage &image); // 1-bit stays 1-bit, grey stays grey

} // namespace imaging
