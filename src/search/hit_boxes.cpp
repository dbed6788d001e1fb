/*
 * Takes a box through two steps, first from text to image pixels by the page's transform, then to
 * the viewport by zoom and scroll origin.
 */
#include "search/hit_boxes.h"

#include <QTransform>

#include "viewer/imaging_control.h"
#include "viewer/page_texts.h"

namespace search {

QRectF boxOnView(const ImagingControl &view, const text::PageText &page, const text::Box &box)
{
    QTransform toImage;
    if (!viewer::textToImage(view, page, &toImage))
        return {};
    const QRectF onImage = toImage.mapRect(QRectF(box.x, box.y, box.w, box.h));
    const imaging::Scale s = view.currentScale();
    const QPointF origin = view.pageRect().topLeft();
    // With scale 0.5 and origin -20, image x 100 lands at 30.
    return QRectF(origin.x() + onImage.x() * s.sx, origin.y() + onImage.y() * s.sy, onImage.width() * s.sx,
                  onImage.height() * s.sy);
}

} // namespace search
