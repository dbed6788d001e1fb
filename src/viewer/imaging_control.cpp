#include "viewer/imaging_control.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QRubberBand>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "imaging/error.h"
#include "imaging/foreign_render.h"
#include "platform/accessibility.h"
#include "shell/numbers.h"

using imaging::Error;

namespace {

int vkFromQtKey(int key)
{
    switch (key) {
    case Qt::Key_Backspace: return vk::Back;
    case Qt::Key_Tab: return vk::Tab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return vk::Return;
    case Qt::Key_Escape: return vk::Escape;
    case Qt::Key_Space: return vk::Space;
    case Qt::Key_PageUp: return vk::PageUp;
    case Qt::Key_PageDown: return vk::PageDown;
    case Qt::Key_End: return vk::End;
    case Qt::Key_Home: return vk::Home;
    case Qt::Key_Left: return vk::Left;
    case Qt::Key_Up: return vk::Up;
    case Qt::Key_Right: return vk::Right;
    case Qt::Key_Down: return vk::Down;
    case Qt::Key_Insert: return vk::Insert;
    case Qt::Key_Delete: return vk::Delete;
    case Qt::Key_Plus: return vk::Add;
    case Qt::Key_Minus: return vk::Subtract;
    default: break;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return vk::F1 + (key - Qt::Key_F1);
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return key; // same codes as the virtual keys
    return 0;
}

int shiftFromModifiers(Qt::KeyboardModifiers m)
{
    int s = 0;
    if (m & Qt::ShiftModifier)
        s |= shiftstate::Shift;
    if (m & Qt::ControlModifier)
        s |= shiftstate::Ctrl;
    if (m & Qt::AltModifier)
        s |= shiftstate::Alt;
    return s;
}

int buttonCode(Qt::MouseButton b)
{
    switch (b) {
    case Qt::LeftButton: return mousebutton::Left;
    case Qt::RightButton: return mousebutton::Right;
    case Qt::MiddleButton: return mousebutton::Middle;
    default: return 0;
    }
}

// While the engine waits for a child renderer, the interface thread lets its
// events run, so the program answers and paints; other threads just wait.
void installRenderWaitHook()
{
    static std::once_flag once;
    std::call_once(once, [] {
        imaging::setRenderWaitHook([] {
            QCoreApplication *app = QCoreApplication::instance();
            if (app && QThread::currentThread() == app->thread())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        });
    });
}

bool forcesTiff(const QString &saveOptions)
{
    static const QRegularExpression re(QStringLiteral("EXTENSION\\s*=\\s*TIFF?\\b"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re.match(saveOptions).hasMatch();
}

} // namespace

// ---------------------------------------------------------------- surface

void DrawingSurface::BitBlt(int x, int y, int w, int h, std::uint32_t rasterOp)
{
    control_->requireImage("draw on the image");
    imaging::Fill how;
    switch (rasterOp) {
    case rop::Blackness: how = imaging::Fill::Black; break;
    case rop::Whiteness: how = imaging::Fill::White; break;
    case rop::DstInvert: how = imaging::Fill::Invert; break;
    default: throw Error("this drawing operation is not supported");
    }
    imaging::fillRect(control_->image_, QRect(x, y, w, h), how);
    ++control_->generation_;
    control_->pristine_ = false;
    control_->unsavedPaint_ = true;
    control_->dropReadAhead();
}

QFont DrawingSurface::SelectFont(const QFont &font)
{
    QFont old = font_;
    font_ = font;
    return old;
}

void DrawingSurface::TextOut(int x, int y, const QString &text)
{
    control_->requireImage("draw text on the image");
    imaging::drawText(control_->image_, QPoint(x, y), text, font_, opaque_);
    ++control_->generation_;
    control_->pristine_ = false;
    control_->unsavedPaint_ = true;
    control_->dropReadAhead();
}

int DrawingSurface::TextHeight() const
{
    return imaging::textLineHeight(font_);
}

// ---------------------------------------------------------------- control

ImagingControl::ImagingControl(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setMouseTracking(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    installRenderWaitHook();
    platform::setAccessibleRole(this, QAccessible::Graphic);
    setAccessibleName(QStringLiteral("Page"));
    readAheadTimer_ = new QTimer(this);
    readAheadTimer_->setSingleShot(true);
    readAheadTimer_->setInterval(0); // runs once the events waiting now are done
    connect(readAheadTimer_, &QTimer::timeout, this, [this] { readAheadWhenIdle(); });
}

ImagingControl::~ImagingControl()
{
    // Whatever this window asked to be read ahead is of no use now; what
    // the model holds may serve another window on the file.
    cancelReadAhead();
}

// ---------------------------------------------------------------- read-ahead

document::View ImagingControl::currentView() const
{
    document::View v;
    v.params.fitMode = fitMode_;
    v.params.zoom = zoom_;
    v.params.aspect = aspect_;
    v.params.viewport = viewport()->size();
    v.scaleMethod = scaleMethod_;
    return v;
}

void ImagingControl::attach(std::shared_ptr<document::Model> model)
{
    cancelReadAhead();
    model_ = std::move(model);
    fileIdentity_ = model_ ? std::optional(model_->identity()) : std::nullopt;
    if (model_ && readAheadPages_ > 0)
        model_->setBudget(readAheadPages_);
}

void ImagingControl::setReadAheadPages(int pages)
{
    const int before = readAheadPages_;
    readAheadPages_ = std::max(0, pages);
    if (readAheadPages_ == 0) {
        cancelReadAhead();
        return;
    }
    if (model_ && readAheadPages_ != before)
        model_->setBudget(readAheadPages_);
    readAheadTimer_->start();
}

bool ImagingControl::pageReadAhead(int page) const
{
    return readAheadPages_ > 0 && model_ && fileIdentity_ && model_->identity() == *fileIdentity_
           && model_->holds(page, currentView());
}

void ImagingControl::readAheadWhenIdle()
{
    if (readAheadPages_ == 0 || !model_ || !image_ || !fileIdentity_ || model_->identity() != *fileIdentity_)
        return;
    std::vector<int> pages;
    if (page_ + 1 < model_->pageCount())
        pages.push_back(page_ + 1);
    if (page_ > 0)
        pages.push_back(page_ - 1);
    model_->readAhead(pages, currentView(), this);
}

std::optional<document::ReadyPage> ImagingControl::takeReadAhead(int page)
{
    if (readAheadPages_ == 0 || !model_ || !fileIdentity_)
        return std::nullopt;
    // A file replaced or rewritten since this view loaded it: nothing read
    // from it ahead is trusted.
    if (imaging::FileIdentity::of(model_->path()) != fileIdentity_ || model_->identity() != *fileIdentity_) {
        dropReadAhead();
        return std::nullopt;
    }
    return model_->take(page, currentView());
}

void ImagingControl::dropReadAhead()
{
    if (model_ && readAheadPages_ > 0)
        model_->drop();
}

void ImagingControl::cancelReadAhead()
{
    if (model_)
        model_->cancel(this);
}

template <typename F> void ImagingControl::loading(F &&read)
{
    if (loading_)
        throw Error("cannot load a page now: this window is still drawing one");
    QPointer<ImagingControl> alive(this);
    loading_ = true;
    const QCursor before = viewport()->cursor();
    viewport()->setCursor(Qt::WaitCursor);
    auto done = [&] {
        if (!alive)
            return;
        loading_ = false;
        viewport()->setCursor(before);
    };
    try {
        read();
    } catch (...) {
        done();
        throw;
    }
    done();
    if (!alive)
        throw Error("the window was closed while its page was drawn");
}

void ImagingControl::requireImage(const char *what) const
{
    if (!image_)
        throw Error(std::string("cannot ") + what + ": no image is loaded");
}

template <typename F> void ImagingControl::operate(const char *what, Picture picture, F &&f)
{
    requireImage(what);
    dropReadAhead();
    try {
        f();
    } catch (const Error &) {
        errCode_ = ErrOperation;
        throw;
    }
    if (picture == Picture::New)
        pageChanged();
    else
        contentChanged();
}

int ImagingControl::ImageWidth() const
{
    return image_.width();
}
int ImagingControl::ImageHeight() const
{
    return image_.height();
}
int ImagingControl::ColorCount() const
{
    return int(std::min<std::int64_t>(image_.colorCount(), INT32_MAX));
}
int ImagingControl::ResolutionX() const
{
    return image_.xres();
}
int ImagingControl::ResolutionY() const
{
    return image_.yres();
}
imaging::ImageKind ImagingControl::ImageKind() const
{
    return model_ ? model_->kind() : imaging::ImageKind::Raster;
}
int ImagingControl::PageCount() const
{
    return model_ ? model_->pageCount() : (image_ ? 1 : 0);
}

int ImagingControl::PaletteKind() const
{
    if (!image_)
        return 0;
    if (image_.hasColormap())
        return 3;
    if (image_.depth() == 1)
        return 1;
    return image_.depth() <= 16 ? 2 : 4;
}

void ImagingControl::setRubberBand(bool on)
{
    rubberBandArmed_ = on;
    if (!on && band_)
        band_->hide();
    viewport()->setCursor(on ? Qt::CrossCursor : Qt::ArrowCursor);
}

void ImagingControl::setScaleMethod(int method)
{
    if (method < imaging::kScaleNearest || method > imaging::kScaleBest)
        throw Error("scale method " + std::to_string(method) + " does not exist: the methods are 0 to 3");
    if (method != scaleMethod_)
        dropReadAhead();
    scaleMethod_ = method;
}

void ImagingControl::setImageFile(const QString &path)
{
    cancelReadAhead();
    if (path.isEmpty()) {
        attach(nullptr);
        image_.reset();
        imageFile_.clear();
        page_ = 0;
        errCode_ = ErrNone;
        unsavedPaint_ = false;
        pageChanged();
        return;
    }
    try {
        const std::string file = path.toStdString();
        std::shared_ptr<document::Model> model;
        imaging::Image first;
        loading([&] {
            model = document::Model::open(file);
            first = model->readPage(0);
        });
        const bool damaged = first.damaged();
        attach(std::move(model));
        imageFile_ = path;
        page_ = 0;
        errCode_ = ErrNone;
        showPage(std::move(first));
        if (damaged)
            emit damagedPageShown(imageFile_, 0);
    } catch (const Error &) {
        // The shown picture stays: a file that cannot be read loses nothing.
        // Callers that want an empty view after a failure clear it themselves.
        errCode_ = ErrOpen;
        throw;
    }
}

void ImagingControl::setCurrentPage(int page)
{
    if (!model_)
        throw Error("cannot show page " + std::to_string(page + 1) + ": no file is loaded");
    try {
        // The page shown is still the file's page as decoded (a load followed
        // by a page write, as every open does): show it anew without decoding.
        const bool same = pristine_ && page == page_ && image_;
        std::optional<document::ReadyPage> ready = same ? std::nullopt : takeReadAhead(page);
        if (!same && !ready && isVisible()) {
            // Scaled for the screen while it is decoded: the paint that follows
            // only copies it.
            const document::View view = currentView();
            loading([&] {
                imaging::ShownPage shown = model_->withReader([&](imaging::Document &doc) {
                    return imaging::readAndShow(doc, page, view.params, scaleMethod_, imaging::RenderTarget::Screen);
                });
                ready = document::ReadyPage{page,        std::move(shown.page), view,
                                            shown.scale, shown.region,          std::move(shown.shown)};
            });
        }
        imaging::Image p;
        if (same)
            p = std::move(image_);
        else if (ready)
            p = std::move(ready->image);
        else
            loading([&] { p = model_->readPage(page); });
        const bool damaged = !same && p.damaged();
        if (!same && pristine_ && image_ && readAheadPages_ > 0 && fileIdentity_ && model_->identity() == *fileIdentity_
            && std::abs(page - page_) == 1) {
            // The page left is a neighbour of the new one: kept as read ahead.
            document::ReadyPage left;
            left.page = page_;
            left.image = std::move(image_);
            left.view = currentView();
            if (cache_.generation == generation_ && !cache_.image.isNull()) {
                left.scale = {cache_.sx, cache_.sy};
                left.region = cache_.region;
                left.shown = std::move(cache_.image);
            }
            model_->offer(std::move(left));
        }
        page_ = page;
        errCode_ = ErrNone;
        showPage(std::move(p));
        if (ready && !ready->shown.isNull()) {
            // Painted as it was rendered, if the view is still the one it was made for.
            cache_.generation = generation_;
            cache_.sx = ready->scale.sx;
            cache_.sy = ready->scale.sy;
            cache_.method = ready->view.scaleMethod;
            cache_.region = ready->region;
            cache_.image = std::move(ready->shown);
        }
        if (damaged)
            emit damagedPageShown(imageFile_, page);
    } catch (const Error &) {
        errCode_ = ErrPage;
        throw;
    }
}

void ImagingControl::ReloadPageList()
{
    if (imageFile_.isEmpty())
        return;
    // Pages read ahead are the old file's.
    dropReadAhead();
    std::shared_ptr<document::Model> model;
    loading([&] { model = document::Model::open(imageFile_.toStdString()); });
    const int count = model->pageCount();
    attach(std::move(model));
    // The picture kept is no longer known to be the file's page as decoded.
    pristine_ = false;
    if (page_ < count)
        return;
    // Unsaved paint stays on screen, to be asked about when it is left.
    if (unsavedPaint_)
        page_ = std::max(0, count - 1);
    else
        setCurrentPage(std::max(0, count - 1));
}

bool ImagingControl::fileChanged() const
{
    if (imageFile_.isEmpty())
        return false;
    return !model_ || !fileIdentity_ || imaging::FileIdentity::of(imageFile_.toStdString()) != fileIdentity_;
}

void ImagingControl::reopenFile(int page)
{
    if (imageFile_.isEmpty())
        throw Error("cannot read the file again: no file is loaded");
    dropReadAhead();
    // The picture on view came from the file as it was: whatever fails
    // below, it must not stand for the file as it is now.
    auto forgetPicture = [this] {
        image_.reset();
        unsavedPaint_ = false;
        pageChanged();
    };
    std::shared_ptr<document::Model> model;
    try {
        loading([&] { model = document::Model::open(imageFile_.toStdString()); });
    } catch (const Error &) {
        attach(nullptr);
        page_ = 0;
        errCode_ = ErrOpen;
        forgetPicture();
        throw;
    }
    attach(std::move(model));
    pristine_ = false;
    const int shown = std::clamp(page, 0, std::max(0, model_->pageCount() - 1));
    try {
        setCurrentPage(shown);
    } catch (const Error &) {
        page_ = shown;
        forgetPicture();
        throw;
    }
}

void ImagingControl::showPage(imaging::Image page)
{
    image_ = std::move(page);
    filePageTransform_ = QTransform();
    unsavedPaint_ = false;
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    pageChanged();
    pristine_ = true;
}

void ImagingControl::pageChanged()
{
    pristine_ = false;
    aspect_ = imaging::kNeutralAspect;
    contentChanged();
    emit pictureChanged();
}

void ImagingControl::contentChanged()
{
    pristine_ = false;
    ++generation_;
    cache_.image = QImage();
    relayout();
    viewport()->update();
}

int ImagingControl::ScrollX() const
{
    return horizontalScrollBar()->value();
}
int ImagingControl::ScrollY() const
{
    return verticalScrollBar()->value();
}
// Positions outside the page are brought back to its edge, not refused.
void ImagingControl::setScrollX(int x)
{
    relayout();
    horizontalScrollBar()->setValue(x);
}
void ImagingControl::setScrollY(int y)
{
    relayout();
    verticalScrollBar()->setValue(y);
}

int ImagingControl::AspectRatio() const
{
    return int(shell::roundHalfEven(aspect_));
}

void ImagingControl::setAspectRatio(double ratio)
{
    if (!(ratio > 0) || !std::isfinite(ratio))
        throw Error("the aspect ratio must be a positive number");
    aspect_ = ratio;
    relayout();
}

int ImagingControl::Zoom() const
{
    return shell::roundToInt16(zoom_);
}

void ImagingControl::setZoom(double percent)
{
    if (!(percent > 0) || percent > kMaxZoom || !std::isfinite(percent))
        throw Error("a zoom of " + QString::number(percent).toStdString()
                    + " % is not possible: it must lie above 0 and up to " + std::to_string(int(kMaxZoom)) + " %");
    if (percent != zoom_)
        dropReadAhead();
    zoom_ = percent;
    // A new zoom starts from the uncorrected aspect, so a correction applied
    // after it is not compounded.
    aspect_ = imaging::kNeutralAspect;
    relayout();
}

void ImagingControl::setFitMode(imaging::FitMode mode)
{
    if (int(mode) < int(imaging::FitMode::Off) || int(mode) > int(imaging::FitMode::Width))
        throw Error("fit mode " + std::to_string(int(mode)) + " does not exist: the modes are 0, 1, 2 and 3");
    if (mode != fitMode_)
        dropReadAhead();
    fitMode_ = mode;
    // Fitted to the width, the page scrolls down only; a bar that came and
    // went with the page's height would change the width it is fitted to.
    const bool width = mode == imaging::FitMode::Width;
    setVerticalScrollBarPolicy(width ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(width ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    relayout();
}

bool ImagingControl::fitsWholePage() const
{
    return fitMode_ == imaging::FitMode::Window || fitMode_ == imaging::FitMode::Stretch;
}

imaging::Scale ImagingControl::currentScale() const
{
    imaging::ViewParams v;
    v.fitMode = fitMode_;
    v.zoom = zoom_;
    v.aspect = aspect_;
    v.viewport = viewport()->size();
    return imaging::computeScale(image_.width(), image_.height(), v);
}

void ImagingControl::relayout()
{
    if (!image_) {
        horizontalScrollBar()->setRange(0, 0);
        verticalScrollBar()->setRange(0, 0);
        return;
    }
    // Pages fitted to the window never scroll, pages fitted to the width
    // never sideways; computing their range from a viewport that a scroll bar
    // just narrowed would make the bars flicker.
    const QSize full = imaging::scaledSize(image_.width(), image_.height(), currentScale());
    const QSize vp = viewport()->size();
    const bool fitted = fitsWholePage();
    const bool acrossFitted = fitted || fitMode_ == imaging::FitMode::Width;
    horizontalScrollBar()->setRange(0, acrossFitted ? 0 : std::max(0, full.width() - vp.width()));
    verticalScrollBar()->setRange(0, fitted ? 0 : std::max(0, full.height() - vp.height()));
    horizontalScrollBar()->setPageStep(std::max(1, vp.width()));
    verticalScrollBar()->setPageStep(std::max(1, vp.height()));
    horizontalScrollBar()->setSingleStep(50);
    verticalScrollBar()->setSingleStep(50);
}

QRect ImagingControl::pageRect() const
{
    if (!image_)
        return QRect();
    const QSize full = imaging::scaledSize(image_.width(), image_.height(), currentScale());
    const QSize vp = viewport()->size();
    // A page smaller than the window is centred in it.
    const int x = full.width() < vp.width() ? (vp.width() - full.width()) / 2 : -ScrollX();
    const int y = full.height() < vp.height() ? (vp.height() - full.height()) / 2 : -ScrollY();
    return QRect(QPoint(x, y), full);
}

QPointF ImagingControl::toImage(const QPointF &p) const
{
    const QRect r = pageRect();
    const imaging::Scale s = currentScale();
    return QPointF((p.x() - r.x()) / s.sx, (p.y() - r.y()) / s.sy);
}

void ImagingControl::scrollImagePointTo(const QPointF &imagePoint, const QPointF &viewportPoint)
{
    relayout();
    const imaging::Scale s = currentScale();
    horizontalScrollBar()->setValue(int(std::lround(imagePoint.x() * s.sx - viewportPoint.x())));
    verticalScrollBar()->setValue(int(std::lround(imagePoint.y() * s.sy - viewportPoint.y())));
}

void ImagingControl::Display()
{
    relayout();
    viewport()->update();
}

void ImagingControl::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    if (!image_)
        return;
    const QRect page = pageRect();
    const QRect visible = page.intersected(viewport()->rect());
    if (visible.isEmpty())
        return;
    // On a scaled screen the page is drawn from its own pixels at the
    // device's resolution, not enlarged from a rendering in logical pixels.
    const double dpr = devicePixelRatioF();
    imaging::Scale s = currentScale();
    s.sx *= dpr;
    s.sy *= dpr;
    const QRect logical = visible.translated(-page.topLeft()); // in scaled-page pixels
    const QRect region =
        dpr == 1.0 ? logical
                   : QRect(QPoint(int(std::floor(logical.left() * dpr)), int(std::floor(logical.top() * dpr))),
                           QPoint(int(std::ceil((logical.right() + 1) * dpr)) - 1,
                                  int(std::ceil((logical.bottom() + 1) * dpr)) - 1));
    if (cache_.generation != generation_ || cache_.sx != s.sx || cache_.sy != s.sy || cache_.method != scaleMethod_
        || cache_.region != region || cache_.image.isNull()) {
        try {
            cache_.image = imaging::renderRegion(image_, s, region, scaleMethod_, imaging::RenderTarget::Screen);
        } catch (const Error &) {
            cache_.image = QImage();
            return;
        }
        cache_.generation = generation_;
        cache_.sx = s.sx;
        cache_.sy = s.sy;
        cache_.method = scaleMethod_;
        cache_.region = region;
        cache_.image.setDevicePixelRatio(dpr);
    }
    painter.drawImage(visible.topLeft(), cache_.image);
    if (readAheadPages_ > 0)
        readAheadTimer_->start();
}

void ImagingControl::resizeEvent(QResizeEvent *e)
{
    if (e->size() != e->oldSize())
        dropReadAhead(); // scaled for the old size
    QAbstractScrollArea::resizeEvent(e);
    relayout();
}

void ImagingControl::scrollContentsBy(int, int)
{
    viewport()->update();
}

void ImagingControl::mousePressEvent(QMouseEvent *e)
{
    setFocus(Qt::MouseFocusReason);
    if (e->button() == Qt::MiddleButton) {
        panning_ = true;
        panStart_ = e->position().toPoint();
        panScroll_ = QPoint(ScrollX(), ScrollY());
        viewport()->setCursor(Qt::ClosedHandCursor);
    }
    const QPointF ip = toImage(e->position());
    pressPos_ = e->position().toPoint();
    pressed_ = e->button() == Qt::LeftButton;
    dragging_ = false;
    emit mouseEvent(buttonCode(e->button()), shiftFromModifiers(e->modifiers()), float(ip.x()), float(ip.y()));
}

void ImagingControl::mouseMoveEvent(QMouseEvent *e)
{
    if (panning_) {
        const QPoint moved = e->position().toPoint() - panStart_;
        horizontalScrollBar()->setValue(panScroll_.x() - moved.x());
        verticalScrollBar()->setValue(panScroll_.y() - moved.y());
        return;
    }
    if (!pressed_ || !rubberBandArmed_)
        return;
    const QPoint pos = e->position().toPoint();
    if (!dragging_ && (pos - pressPos_).manhattanLength() < 2)
        return;
    dragging_ = true;
    if (!band_)
        band_ = new QRubberBand(QRubberBand::Rectangle, viewport());
    band_->setGeometry(QRect(pressPos_, pos).normalized());
    band_->show();
}

void ImagingControl::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() == Qt::MiddleButton && panning_) {
        panning_ = false;
        viewport()->setCursor(rubberBandArmed_ ? Qt::CrossCursor : Qt::ArrowCursor);
        return;
    }
    if (e->button() != Qt::LeftButton || !pressed_)
        return;
    pressed_ = false;
    if (dragging_ && rubberBandArmed_) {
        dragging_ = false;
        if (band_)
            band_->hide();
        QPointF a = toImage(pressPos_), b = toImage(e->position());
        // Report the rectangle within the page, edges in ascending order.
        auto cl = [](double v, int max) { return std::clamp(v, 0.0, double(max)); };
        const double l = cl(std::min(a.x(), b.x()), image_.width());
        const double r = cl(std::max(a.x(), b.x()), image_.width());
        const double t = cl(std::min(a.y(), b.y()), image_.height());
        const double bo = cl(std::max(a.y(), b.y()), image_.height());
        emit regionDone(float(l), float(t), float(r), float(bo));
        return;
    }
    dragging_ = false;
    if (e->modifiers() == Qt::NoModifier)
        emit clicked();
}

void ImagingControl::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        emit doubleClicked();
}

void ImagingControl::keyPressEvent(QKeyEvent *e)
{
    const int code = vkFromQtKey(e->key());
    if (code == 0) {
        QAbstractScrollArea::keyPressEvent(e);
        return;
    }
    // The program decides what keys do; the control only reports them.
    emit keyDown(code, shiftFromModifiers(e->modifiers()));
    e->accept();
}

void ImagingControl::wheelEvent(QWheelEvent *e)
{
    const QPoint angle = e->angleDelta();
    if (e->modifiers() & Qt::ControlModifier) {
        wheelZoomRest_ += angle.y() != 0 ? angle.y() : angle.x();
        const int notches = wheelZoomRest_ / QWheelEvent::DefaultDeltasPerStep;
        wheelZoomRest_ -= notches * QWheelEvent::DefaultDeltasPerStep;
        if (notches != 0)
            emit wheelZoom(notches, e->position());
        e->accept();
        return;
    }
    // A plain vertical turn at an end of the range goes past it: reported
    // per whole notch, so a touchpad's small steps do not turn pages at once.
    if (!(e->modifiers() & Qt::ShiftModifier) && std::abs(angle.y()) > std::abs(angle.x())) {
        const bool down = angle.y() < 0;
        const bool atEnd = down ? ScrollY() >= verticalScrollBar()->maximum() : ScrollY() <= 0;
        if (atEnd) {
            if ((wheelPastEndRest_ < 0) != down)
                wheelPastEndRest_ = 0; // turned back the other way
            wheelPastEndRest_ += angle.y();
            if (std::abs(wheelPastEndRest_) >= QWheelEvent::DefaultDeltasPerStep) {
                wheelPastEndRest_ = 0;
                emit wheelPastEnd(down ? +1 : -1);
            }
            e->accept();
            return;
        }
        wheelPastEndRest_ = 0;
    }
    // A touchpad gives pixels; a wheel gives notches of some lines each.
    QPoint delta = e->pixelDelta();
    if (delta.isNull()) {
        const int perNotch = QApplication::wheelScrollLines() * horizontalScrollBar()->singleStep();
        delta = angle * perNotch / QWheelEvent::DefaultDeltasPerStep;
    }
    if ((e->modifiers() & Qt::ShiftModifier) && delta.x() == 0)
        delta = QPoint(delta.y(), 0); // Shift + wheel scrolls sideways
    horizontalScrollBar()->setValue(ScrollX() - delta.x());
    verticalScrollBar()->setValue(ScrollY() - delta.y());
    e->accept();
}

void ImagingControl::setImageHandle(ImageHandleRef image)
{
    if (!image || !*image)
        throw Error("there is no image to take over");
    imaging::Image copy = image->copy();
    dropReadAhead();
    image_ = std::move(copy);
    filePageTransform_.reset();
    pageChanged();
}

DrawingSurface ImagingControl::DeviceContext()
{
    requireImage("draw on the image");
    return DrawingSurface(this);
}

void ImagingControl::Invert()
{
    operate("invert the image", Picture::Same, [&] { imaging::invert(image_); });
}

void ImagingControl::ReduceColors(bool, bool, int colors)
{
    operate("reduce the colours", Picture::Same, [&] { image_ = imaging::reduceColors(image_, colors); });
}

void ImagingControl::FlipVertical()
{
    operate("flip the image", Picture::Same, [&] {
        image_ = imaging::flipVertical(image_);
        followTurn(QTransform(1, 0, 0, -1, 0, image_.height()));
    });
}

void ImagingControl::FlipHorizontal()
{
    operate("flip the image", Picture::Same, [&] {
        image_ = imaging::flipHorizontal(image_);
        followTurn(QTransform(-1, 0, 0, 1, image_.width(), 0));
    });
}

void ImagingControl::Rotate(std::uint32_t fillColor, int degrees)
{
    operate("rotate the image", Picture::New, [&] {
        const qreal w = image_.width(), h = image_.height();
        image_ = imaging::rotate(image_, degrees, fillColor);
        // Clockwise turns.
        followTurn(degrees == 90    ? QTransform(0, 1, -1, 0, h, 0)
                   : degrees == 180 ? QTransform(-1, 0, 0, -1, w, h)
                                    : QTransform(0, -1, 1, 0, 0, w));
    });
}

void ImagingControl::followTurn(const QTransform &step)
{
    if (filePageTransform_)
        filePageTransform_ = *filePageTransform_ * step;
}

std::optional<QTransform> ImagingControl::filePageTransform() const
{
    if (!image_)
        return std::nullopt;
    return filePageTransform_;
}

void ImagingControl::CopySelection()
{
    requireImage("copy the region");
    const double l = std::min(sel_[0], sel_[2]), r = std::max(sel_[0], sel_[2]);
    const double t = std::min(sel_[1], sel_[3]), b = std::max(sel_[1], sel_[3]);
    const QRect rect(QPoint(int(std::floor(l)), int(std::floor(t))),
                     QPoint(int(std::ceil(r)) - 1, int(std::ceil(b)) - 1));
    if (rect.width() < 1 || rect.height() < 1)
        throw Error("cannot copy the region: it is empty");
    const QImage q = imaging::toQImage(imaging::crop(image_, rect));
    QClipboard *cb = QGuiApplication::clipboard();
    if (!cb)
        throw Error("cannot copy the region: the clipboard is not available");
    cb->setImage(q);
}

void ImagingControl::Paste()
{
    QClipboard *cb = QGuiApplication::clipboard();
    const QImage q = cb ? cb->image() : QImage();
    if (q.isNull())
        throw Error("cannot paste: the clipboard holds no image");
    dropReadAhead();
    image_ = imaging::fromQImage(q);
    filePageTransform_.reset();
    pageChanged();
}

void ImagingControl::WriteFile(const QString &path)
{
    try {
        requireImage("write the image");
        const std::string p = path.toStdString();
        const imaging::Format f = imaging::formatForWrite(p, forcesTiff(saveOptions_));
        if (f == imaging::Format::Unknown)
            throw Error("cannot write " + p + ": its extension names no file type that can be written");
        imaging::writePage(image_, p, f, saveAppend_ == 1);
        errCode_ = ErrNone;
        unsavedPaint_ = false;
    } catch (const Error &) {
        errCode_ = ErrWrite;
        throw;
    }
}

void ImagingControl::PrintImage()
{
    requireImage("print the image");
    if (!destPainter_ || !destPainter_->isActive())
        throw Error("cannot print the image: no printer is ready");
    const QRect r(std::min(dest_[0], dest_[2]), dest_[1], std::abs(dest_[2] - dest_[0]), std::abs(dest_[3] - dest_[1]));
    if (r.width() < 1 || r.height() < 1)
        throw Error("cannot print the image: the print area is empty");
    // Full resolution, so the printer gets every pixel of the scan.
    destPainter_->save();
    destPainter_->setRenderHint(QPainter::SmoothPixmapTransform, image_.depth() > 1);
    destPainter_->drawImage(r, imaging::toQImage(image_));
    destPainter_->restore();
}
