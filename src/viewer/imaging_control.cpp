/*
 * Shows one page of an image file in a scrolling view and carries out the commands that alter,
 * copy, write and print it. A page is held either decoded in full in image_, or as its facts plus
 * a picture already scaled for the screen; fullPage() turns the second form into the first when
 * real pixels are needed. Reads for the page on view go through loading(), which refuses a second
 * read while one runs and notices when the control is destroyed meanwhile. Raising generation_
 * makes the cached rendering of the paint stale. Neighbouring pages are read ahead through
 * document::Model and used only while the file's identity matches the one noted by attach().
 */
#include "viewer/imaging_control.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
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

// Returns 0 for a key without a code here; keyPressEvent then leaves the key to the base class
// instead of reporting it. Both Enter keys give the same code.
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
    // The function keys are consecutive in Qt, so the offset from F1 carries over: Key_F5 gives
    // vk::F1 + 4.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return vk::F1 + (key - Qt::Key_F1);
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return key; // same codes as the virtual keys
    return 0;
}

// The result is a set of bits, so Ctrl and Shift held together give both flags; modifiers other
// than these three are dropped.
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

// Buttons other than these three give 0, and mousePressEvent still reports the press with that
// code.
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
    // The hook is one for the whole process while each control's constructor comes here, so it is
    // installed once. The events it lets run can reach the very control that is waiting, which is
    // why loading() guards against a second load and against the control's destruction.
    std::call_once(once, [] {
        imaging::setRenderWaitHook([] {
            QCoreApplication *app = QCoreApplication::instance();
            if (app && QThread::currentThread() == app->thread())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        });
    });
}

// Matches without regard to case and with blanks around the equals sign: "extension = tif" and
// "EXTENSION=TIFF" match, "EXTENSION=TIFFX" does not, because a word must end after the value.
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
    // The picture and the operation are checked before fullPage(), so an unsupported operation
    // throws without a page being read or a pixel changed.
    control_->requireImage("draw on the image");
    imaging::Fill how;
    switch (rasterOp) {
    case rop::Blackness: how = imaging::Fill::Black; break;
    case rop::Whiteness: how = imaging::Fill::White; break;
    case rop::DstInvert: how = imaging::Fill::Invert; break;
    default: throw Error("this drawing operation is not supported");
    }
    // The control may hold just a scaled picture of the page; drawing needs the page's own pixels
    // in image_.
    control_->fullPage();
    imaging::fillRect(control_->image_, QRect(x, y, w, h), how);
    // The new generation makes paintPage render again. Clearing pristine_ keeps setCurrentPage
    // from taking the painted pixels for the file's page, and unsavedPaint_ makes ReloadPageList
    // keep them on screen. No repaint is requested here; Display() does that.
    ++control_->generation_;
    control_->pristine_ = false;
    control_->unsavedPaint_ = true;
    control_->dropReadAhead();
}

// Hands back the font used until now, so that the caller can select it again when done.
QFont DrawingSurface::SelectFont(const QFont &font)
{
    QFont old = font_;
    font_ = font;
    return old;
}

// Keeps the same books as BitBlt: full page first, then a new generation, the page no longer as
// decoded, and paint noted as unsaved. The font is the one last given to SelectFont.
void DrawingSurface::TextOut(int x, int y, const QString &text)
{
    control_->requireImage("draw text on the image");
    control_->fullPage();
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
    // The paint fills only what the page leaves of the view: filling it all
    // first would write every pixel twice.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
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
    // Gathers the settings that decide how a page is scaled, with the viewport in logical pixels.
    // Asking for, looking up and taking pages read ahead all go through this one function, so they
    // describe the view in the same way.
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
    // Must run while model_ is still the old model, since the requests to withdraw were made
    // there.
    cancelReadAhead();
    model_ = std::move(model);
    // The identity is noted at this moment and compared later with the model's own and with the
    // file on disk; a difference means the page on view comes from older content. Without a model
    // there is no identity, and the checks against it fail.
    fileIdentity_ = model_ ? std::optional(model_->identity()) : std::nullopt;
    if (model_ && readAheadPages_ > 0)
        model_->setBudget(readAheadPages_);
}

// A negative count is taken as 0, which turns reading ahead off and withdraws this view's
// requests. Otherwise the timer is started even when the count is unchanged, so the neighbours of
// the current page get asked for.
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
    // The timer may fire after the file was closed or the model read again; without a match of
    // identities the page numbers might belong to other content.
    if (readAheadPages_ == 0 || !model_ || !hasPicture() || !fileIdentity_ || model_->identity() != *fileIdentity_)
        return;
    // The following page is listed before the preceding one. With page_ 4 of 10 pages the list is
    // 5, 3; on page 0 it is just 1.
    std::vector<int> pages;
    if (page_ + 1 < model_->pageCount())
        pages.push_back(page_ + 1);
    if (page_ > 0)
        pages.push_back(page_ - 1);
    model_->readAhead(pages, currentView(), this);
}

// Returns nothing when the caller has to read the page itself. Unlike pageReadAhead, which asks
// the model alone, this also looks at the file on disk before a page is used.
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

// Called when the file's content, the page's pixels or the scaling changes. It discards what the
// model holds ready, whereas cancelReadAhead withdraws just the requests made for this control.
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

// Runs `read` with the wait cursor shown and loading_ set. A second load started from an event
// handled meanwhile is refused with an Error, so two reads cannot replace the picture in turn.
template <typename F> void ImagingControl::loading(F &&read)
{
    if (loading_)
        throw Error("cannot load a page now: this window is still drawing one");
    // Events handled during the read can delete this control. The guarded pointer tells so
    // afterwards, and `done` then leaves the members and the viewport alone.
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
    // After a read that succeeded, a destroyed control is reported by throwing, so that the
    // caller's statements after the read do not go on to store the page in it.
    done();
    if (!alive)
        throw Error("the window was closed while its page was drawn");
}

// `what` completes the sentence "cannot ... : no image is loaded", so callers pass a verb phrase
// such as "print the image".
void ImagingControl::requireImage(const char *what) const
{
    if (!hasPicture())
        throw Error(std::string("cannot ") + what + ": no image is loaded");
}

template <typename F> decltype(auto) ImagingControl::readShownFile(const char *what, F &&read)
{
    const std::string file = imageFile_.toStdString();
    auto changed = [&] {
        return Error("cannot " + std::string(what) + " of " + file + " again: the file changed since page "
                     + std::to_string(page_ + 1) + " was shown; open it again");
    };
    // Both are compared with the identity noted by attach(): the model, which may have been opened
    // anew, and the file on disk, which may have been written over without the model knowing.
    if (!model_ || !fileIdentity_ || model_->identity() != *fileIdentity_
        || imaging::FileIdentity::of(file) != fileIdentity_)
        throw changed();
    auto result = read(*model_);
    // Reopened while it was read: what came is not the page on view.
    if (!model_ || model_->identity() != *fileIdentity_)
        throw changed();
    return result;
}

// Returns image_ at once when it is there or when no page is shown. Otherwise the whole page is
// read, which can throw and can let events run. generation_ stays as it is, because the page on
// view is the same and a rendering of it remains valid.
const imaging::Image &ImagingControl::fullPage()
{
    if (image_ || !shownFacts_)
        return image_;
    imaging::Image page;
    loading([&] { page = readShownFile("read the page", [&](document::Model &m) { return m.readPage(page_); }); });
    // Replaced only after the read succeeded, so a failure leaves the scaled picture on view.
    // Facts and picture then go, since image_ answers for both.
    image_ = std::move(page);
    shownFacts_.reset();
    picture_.reset();
    return image_;
}

// Gives a pointer to the control's own image_, not a copy; its content changes with the page. Null
// means no picture or a full page that could not be read, and setImageHandle refuses null.
ImageHandleRef ImagingControl::ImageHandle() const
{
    if (!hasPicture())
        return nullptr;
    try {
        // Making the full page changes what stands for the picture, not the picture.
        return &const_cast<ImagingControl *>(this)->fullPage();
    } catch (const Error &) {
        return nullptr;
    }
}

// The size is that of the full page even while a smaller picture stands for it. With no page it is
// Qt's invalid size, so ImageWidth and ImageHeight then return -1.
QSize ImagingControl::pageSize() const
{
    if (image_)
        return QSize(image_.width(), image_.height());
    return shownFacts_ ? shownFacts_->size : QSize();
}

imaging::PageFacts ImagingControl::facts() const
{
    return image_ ? imaging::factsOf(image_) : shownFacts_.value_or(imaging::PageFacts{});
}

// Common frame of the commands that change pixels: `f` can rely on a full page in image_. An Error
// from `f` sets ErrOperation, while one from requireImage or fullPage passes without setting it.
template <typename F> void ImagingControl::operate(const char *what, Picture picture, F &&f)
{
    requireImage(what);
    fullPage();
    dropReadAhead();
    try {
        f();
    } catch (const Error &) {
        errCode_ = ErrOperation;
        throw;
    }
    // Picture::New resets the aspect correction and emits pictureChanged; Picture::Same keeps the
    // correction and only lays out and repaints.
    if (picture == Picture::New)
        pageChanged();
    else
        contentChanged();
}

int ImagingControl::ImageWidth() const
{
    return pageSize().width();
}
int ImagingControl::ImageHeight() const
{
    return pageSize().height();
}
int ImagingControl::ColorCount() const
{
    // Counts beyond the range of int are reported as INT32_MAX, 2147483647, instead of wrapping to
    // a negative number.
    return int(std::min<std::int64_t>(facts().colorCount, INT32_MAX));
}
int ImagingControl::ResolutionX() const
{
    return facts().xres;
}
int ImagingControl::ResolutionY() const
{
    return facts().yres;
}
double ImagingControl::unitlessRatio() const
{
    return facts().unitlessRatio;
}
imaging::ImageKind ImagingControl::ImageKind() const
{
    return model_ ? model_->kind() : imaging::ImageKind::Raster;
}
int ImagingControl::PageCount() const
{
    // A picture without a file, such as a pasted one, counts as a single page.
    return model_ ? model_->pageCount() : (hasPicture() ? 1 : 0);
}

// The colormap is tested first, so a 1-bit page with a colormap gives 3, not 1. Without one, depth
// 1 gives 1, depth 8 gives 2 and depth 24 gives 4; 0 means no picture.
int ImagingControl::PaletteKind() const
{
    if (!hasPicture())
        return 0;
    const imaging::PageFacts f = facts();
    if (f.colormap)
        return 3;
    if (f.depth == 1)
        return 1;
    return f.depth <= 16 ? 2 : 4;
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
    // Pages held ready were scaled with the old method. The cached rendering needs no reset here,
    // as paintPage compares its method too.
    if (method != scaleMethod_)
        dropReadAhead();
    scaleMethod_ = method;
}

void ImagingControl::setImageFile(const QString &path)
{
    cancelReadAhead();
    // An empty path closes the file: model, picture and path go, and pageChanged still runs so
    // that the scroll ranges are reset and pictureChanged is emitted.
    if (path.isEmpty()) {
        attach(nullptr);
        clearPicture();
        imageFile_.clear();
        page_ = 0;
        errCode_ = ErrNone;
        unsavedPaint_ = false;
        pageChanged();
        return;
    }
    try {
        const std::string file = path.toStdString();
        // Model and first page are read into locals, and the members are replaced once both are
        // there. This is what lets the picture on view survive a failure.
        std::shared_ptr<document::Model> model;
        imaging::Image first;
        loading([&] {
            model = document::Model::open(file);
            first = model->readPage(0);
        });
        // Asked before the image is moved into showPage. The signal waits until the new page is in
        // place, so a receiver sees the file and page it is told about.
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

// Shows a page, counted from 0, from the cheapest source: the picture already on view, a page read
// ahead, or a fresh read. A failure sets ErrPage, and as page_ and the picture are replaced after
// the read, the old page stays on view.
void ImagingControl::setCurrentPage(int page)
{
    if (!model_)
        throw Error("cannot show page " + std::to_string(page + 1) + ": no file is loaded");
    try {
        // The page shown is still the file's page as decoded (a load followed
        // by a page write, as every open does): show it anew without decoding.
        const bool same = pristine_ && page == page_ && hasPicture();
        if (same) {
            errCode_ = ErrNone;
            startShowing();
            return;
        }
        std::optional<document::ReadyPage> ready = takeReadAhead(page);
        if (!ready) {
            const document::View view = currentView();
            const bool visible = isVisible();
            loading([&] {
                if (visible) {
                    // Only what the view shows, scaled for the screen while it
                    // is decoded: the paint that follows only copies it.
                    ready = model_->readShown(page, view);
                } else {
                    // A control that is not visible gets the whole page, from which a rendering at
                    // any later scale can be made.
                    document::ReadyPage full;
                    full.page = page;
                    full.image = model_->readPage(page);
                    full.damaged = full.image.damaged();
                    ready = std::move(full);
                }
            });
        }
        if (pristine_ && hasPicture() && readAheadPages_ > 0 && fileIdentity_ && model_->identity() == *fileIdentity_
            && std::abs(page - page_) == 1) {
            // The page left is a neighbour of the new one: kept as read ahead.
            document::ReadyPage left;
            // The facts and the scale are taken while image_ is still in place; both come from it,
            // so moving it out first would describe an empty page.
            left.page = page_;
            left.facts = facts();
            left.damaged = shownDamaged_;
            left.view = currentView();
            left.scale = currentScale();
            left.region = firstVisibleRegion(left.facts.size.width(), left.facts.size.height(), left.scale,
                                             left.view.params.viewport);
            left.image = std::move(image_);
            // The scaled picture goes along only if it was made for the scale just noted, since
            // left.scale has to describe it.
            if (picture_ && pictureScale_.sx == left.scale.sx && pictureScale_.sy == left.scale.sy)
                left.picture = std::move(picture_);
            // What was last painted is worth keeping too, unless the content changed since. Its
            // own scale and region then replace the computed ones, so that they describe the
            // pixels in left.shown.
            if (cache_.generation == generation_ && !cache_.image.isNull()) {
                left.scale = {cache_.sx, cache_.sy};
                left.region = cache_.region;
                left.shown = std::move(cache_.image);
            }
            model_->offer(std::move(left));
        }
        page_ = page;
        errCode_ = ErrNone;
        const bool damaged = ready->damaged;
        // Taken out before showPage consumes the page. The cache can be filled only after
        // showPage, which raises generation_ and empties cache_.image; paintPage still compares
        // scale, method and region before it uses these pixels.
        QImage shown = std::move(ready->shown);
        const imaging::Scale scale = ready->scale;
        const QRect region = ready->region;
        const int method = ready->view.scaleMethod;
        showPage(std::move(*ready));
        if (!shown.isNull()) {
            // Painted as it was rendered, if the view is still the one it was made for.
            cache_.generation = generation_;
            cache_.sx = scale.sx;
            cache_.sy = scale.sy;
            cache_.method = method;
            cache_.region = region;
            cache_.image = std::move(shown);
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
    // Opened into a local first: if this throws, the former model and page list stay attached.
    loading([&] { model = document::Model::open(imageFile_.toStdString()); });
    const int count = model->pageCount();
    attach(std::move(model));
    // A picture without its full page cannot be read again from the old
    // content: the page shows as the file has it now.
    const bool pictureOnly = !image_ && shownFacts_;
    // The picture kept is no longer known to be the file's page as decoded.
    pristine_ = false;
    if (page_ < count && !pictureOnly)
        return;
    // Unsaved paint stays on screen, to be asked about when it is left.
    if (unsavedPaint_)
        page_ = std::max(0, count - 1);
    else
        setCurrentPage(std::clamp(page_, 0, std::max(0, count - 1)));
}

// Looks at the file on disk on each call. Without a path the answer is no; with a path but no
// model, as after reopenFile failed to open the file, it is yes.
bool ImagingControl::fileChanged() const
{
    if (imageFile_.isEmpty())
        return false;
    return !model_ || !fileIdentity_ || imaging::FileIdentity::of(imageFile_.toStdString()) != fileIdentity_;
}

// Unlike ReloadPageList this keeps neither the old picture nor unsaved paint, also when it fails.
void ImagingControl::reopenFile(int page)
{
    if (imageFile_.isEmpty())
        throw Error("cannot read the file again: no file is loaded");
    dropReadAhead();
    // The picture on view came from the file as it was: whatever fails
    // below, it must not stand for the file as it is now.
    auto forgetPicture = [this] {
        clearPicture();
        unsavedPaint_ = false;
        pageChanged();
    };
    std::shared_ptr<document::Model> model;
    try {
        loading([&] { model = document::Model::open(imageFile_.toStdString()); });
    } catch (const Error &) {
        // The path in imageFile_ stays, so reopenFile can be called again later and fileChanged()
        // reports true until then.
        attach(nullptr);
        page_ = 0;
        errCode_ = ErrOpen;
        forgetPicture();
        throw;
    }
    attach(std::move(model));
    // Without this, setCurrentPage would find the same page number on view and show the old pixels
    // again without reading.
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

// Drops both forms of the page and the note of a failed redraw, but leaves path, page number and
// generation_ alone. A caller has to follow it with pageChanged(), directly or through
// startShowing(), so that the cached rendering is not painted on.
void ImagingControl::clearPicture()
{
    image_.reset();
    shownFacts_.reset();
    shownDamaged_ = false;
    picture_.reset();
    redrawFailed_.reset();
}

void ImagingControl::showPage(imaging::Image page)
{
    clearPicture();
    shownDamaged_ = page.damaged();
    image_ = std::move(page);
    startShowing();
}

void ImagingControl::showPage(document::ReadyPage page)
{
    clearPicture();
    shownDamaged_ = page.damaged;
    // A full image wins. Otherwise the picture is kept together with the scale it was drawn at,
    // and the facts supply the size of the full page.
    if (page.image) {
        image_ = std::move(page.image);
    } else {
        shownFacts_ = page.facts;
        picture_ = std::move(page.picture);
        pictureScale_ = page.scale;
    }
    startShowing();
}

void ImagingControl::startShowing()
{
    // The identity transform says that image coordinates are those of the file's page; flips and
    // turns are multiplied onto it by followTurn.
    filePageTransform_ = QTransform();
    unsavedPaint_ = false;
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    pageChanged();
    // Set last, because pageChanged() clears it.
    pristine_ = true;
}

void ImagingControl::pageChanged()
{
    pristine_ = false;
    // Reset before contentChanged(), whose layout depends on the aspect. The signal comes after
    // the layout, so its receivers find the new size and scroll ranges.
    aspect_ = imaging::kNeutralAspect;
    contentChanged();
    emit pictureChanged();
}

void ImagingControl::contentChanged()
{
    pristine_ = false;
    // The counter is what paintPage compares; emptying the cached image also releases its memory
    // at once.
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
    // The ranges are brought up to date first, as the scroll bar limits the value to its current
    // range and a stale one would cut it short.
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
    // Written as a negated comparison so that NaN is refused along with zero and negative numbers.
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
    // An enum value may have been made from any number, so the range is checked here before it is
    // stored.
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

// Scale from page pixels to logical viewport pixels, used for layout and mouse positions. Painting
// uses paintScale() instead.
imaging::Scale ImagingControl::currentScale() const
{
    imaging::ViewParams v;
    v.fitMode = fitMode_;
    v.zoom = zoom_;
    v.aspect = aspect_;
    v.viewport = viewport()->size();
    const QSize size = pageSize();
    return imaging::computeScale(size.width(), size.height(), v);
}

// The same scale in device pixels: 0.5 on a screen with a device pixel ratio of 2 becomes 1.0, so
// each page pixel gets a pixel of the device.
imaging::Scale ImagingControl::paintScale() const
{
    const double dpr = devicePixelRatioF();
    imaging::Scale s = currentScale();
    s.sx *= dpr;
    s.sy *= dpr;
    return s;
}

// Brings the scroll ranges in line with page, scale and viewport, after giving redrawForView the
// chance to draw the picture at a new scale. That step can read from the file and so let events
// run.
void ImagingControl::relayout()
{
    redrawForView();
    if (!hasPicture()) {
        horizontalScrollBar()->setRange(0, 0);
        verticalScrollBar()->setRange(0, 0);
        return;
    }
    // Pages fitted to the window never scroll, pages fitted to the width
    // never sideways; computing their range from a viewport that a scroll bar
    // just narrowed would make the bars flicker.
    const QSize size = pageSize();
    const QSize full = imaging::scaledSize(size.width(), size.height(), currentScale());
    const QSize vp = viewport()->size();
    const bool fitted = fitsWholePage();
    const bool acrossFitted = fitted || fitMode_ == imaging::FitMode::Width;
    // A page scaled to 1000 pixels across in a viewport of 600 gets the range 0 to 400; one that
    // fits gets 0, and its bar disappears where the policy is as-needed.
    horizontalScrollBar()->setRange(0, acrossFitted ? 0 : std::max(0, full.width() - vp.width()));
    verticalScrollBar()->setRange(0, fitted ? 0 : std::max(0, full.height() - vp.height()));
    horizontalScrollBar()->setPageStep(std::max(1, vp.width()));
    verticalScrollBar()->setPageStep(std::max(1, vp.height()));
    horizontalScrollBar()->setSingleStep(50);
    verticalScrollBar()->setSingleStep(50);
}

// The scaled page in viewport coordinates, each direction on its own: 400 pixels wide in a
// viewport of 600 starts at x = 100, while 1000 wide and scrolled by 150 starts at -150.
QRect ImagingControl::pageRect() const
{
    if (!hasPicture())
        return QRect();
    const QSize size = pageSize();
    const QSize full = imaging::scaledSize(size.width(), size.height(), currentScale());
    const QSize vp = viewport()->size();
    // A page smaller than the window is centred in it.
    const int x = full.width() < vp.width() ? (vp.width() - full.width()) / 2 : -ScrollX();
    const int y = full.height() < vp.height() ? (vp.height() - full.height()) / 2 : -ScrollY();
    return QRect(QPoint(x, y), full);
}

// From viewport to page pixels: with the page's left edge at 100 and a scale of 0.5, x = 150 gives
// 100. Points beside the page give values outside it; callers that need a point within the page
// have to limit it.
QPointF ImagingControl::toImage(const QPointF &p) const
{
    const QRect r = pageRect();
    const imaging::Scale s = currentScale();
    return QPointF((p.x() - r.x()) / s.sx, (p.y() - r.y()) / s.sy);
}

// Scrolls so that a page point lies under a viewport point, as far as the ranges allow. Page x =
// 800 at scale 0.5 lies at 400; to have it at viewport x = 100 the bar goes to 300.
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
    const QRect drawn = paintPage(painter);
    // The viewport is marked as painting itself opaquely, so Qt does not clear it; what the page
    // leaves free must be filled here. An empty `drawn` fills the whole view.
    for (const QRect &r : QRegion(viewport()->rect()).subtracted(drawn))
        painter.fillRect(r, viewport()->palette().brush(viewport()->backgroundRole()));
    // Started after the page was drawn, so the neighbours are read once the user has the current
    // page on screen.
    if (!drawn.isEmpty() && readAheadPages_ > 0)
        readAheadTimer_->start();
}

// Draws the visible part and returns it in viewport coordinates; an empty rectangle means nothing
// was drawn and tells paintEvent to fill that area.
QRect ImagingControl::paintPage(QPainter &painter)
{
    if (!hasPicture())
        return QRect();
    const QRect page = pageRect();
    const QRect visible = page.intersected(viewport()->rect());
    if (visible.isEmpty())
        return QRect();
    // On a scaled screen the page is drawn from its own pixels at the
    // device's resolution, not enlarged from a rendering in logical pixels.
    const double dpr = devicePixelRatioF();
    const imaging::Scale s = paintScale();
    const QRect logical = visible.translated(-page.topLeft()); // in scaled-page pixels
    // The region is rounded outwards so that partly covered device pixels are included. At a ratio
    // of 1.5, logical pixels 1 to 2 become device pixels 1 to 4: floor(1.5) = 1 and ceil(3 * 1.5)
    // - 1 = 4. The + 1 and - 1 are there because right() and bottom() name the last pixel inside.
    const QRect region =
        dpr == 1.0 ? logical
                   : QRect(QPoint(int(std::floor(logical.left() * dpr)), int(std::floor(logical.top() * dpr))),
                           QPoint(int(std::ceil((logical.right() + 1) * dpr)) - 1,
                                  int(std::ceil((logical.bottom() + 1) * dpr)) - 1));
    if (cache_.generation != generation_ || cache_.sx != s.sx || cache_.sy != s.sy || cache_.method != scaleMethod_
        || cache_.region != region || cache_.image.isNull()) {
        // An Error must not leave the paint handler, so it ends as an empty image. The cache key
        // is written after success only, and the next paint tries again.
        try {
            cache_.image = renderForPaint(s, region);
        } catch (const Error &) {
            cache_.image = QImage();
        }
        if (cache_.image.isNull())
            return QRect();
        cache_.generation = generation_;
        cache_.sx = s.sx;
        cache_.sy = s.sy;
        cache_.method = scaleMethod_;
        cache_.region = region;
        // Marks the pixels as device pixels, so that drawImage covers the logical size and does
        // not enlarge them.
        cache_.image.setDevicePixelRatio(dpr);
    }
    painter.drawImage(visible.topLeft(), cache_.image);
    return visible;
}

QImage ImagingControl::renderForPaint(imaging::Scale s, const QRect &region)
{
    if (!image_ && picture_) {
        // At the picture's own scale its pixels are already the ones wanted, so the region is
        // copied with the neutral scale.
        if (pictureScale_.sx == s.sx && pictureScale_.sy == s.sy)
            return imaging::renderRegion(picture_, imaging::Scale{}, region, imaging::kScaleNearest,
                                         imaging::RenderTarget::Screen);
        // Drawn again for this scale once the paint is over; until then the
        // picture there is stands in for it.
        redrawSoon();
        // The scale from the picture to the view, not from the page: a picture drawn at 0.25 and
        // wanted at 0.5 is enlarged by 2.
        const imaging::Scale by{s.sx / pictureScale_.sx, s.sy / pictureScale_.sy};
        return imaging::renderRegion(picture_, by, region, scaleMethod_, imaging::RenderTarget::Screen);
    }
    if (!image_) {
        // Another part or scale than the picture a turn made: the full page.
        // Pages shown so have their pixels in this process; reading them lets
        // no events run inside the paint.
        if (loading_) {
            // fullPage() would throw while another load runs. Nothing is drawn this time, and a
            // repaint is asked for from the event loop; the timer is tied to the viewport and
            // lapses with it.
            QTimer::singleShot(0, viewport(), [vp = viewport()] { vp->update(); });
            return QImage();
        }
        fullPage();
    }
    return imaging::renderRegion(image_, s, region, scaleMethod_, imaging::RenderTarget::Screen);
}

void ImagingControl::redrawSoon()
{
    // Several requests before the event loop gets to run lead to one redraw. The flag is cleared
    // before redrawForView, which may have to queue itself again while a load is under way.
    if (redrawQueued_)
        return;
    redrawQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        redrawQueued_ = false;
        redrawForView();
    });
}

// Draws the scaled picture anew when the view's scale has moved away from it. Nothing to do when
// the full page is held, since a paint renders from that, or while the control is hidden.
void ImagingControl::redrawForView()
{
    if (image_ || !picture_ || !isVisible())
        return;
    const imaging::Scale s = paintScale();
    // A scale that failed once is not tried at each layout again; another scale is, and
    // clearPicture() forgets the failure.
    if ((pictureScale_.sx == s.sx && pictureScale_.sy == s.sy)
        || (redrawFailed_ && redrawFailed_->sx == s.sx && redrawFailed_->sy == s.sy))
        return;
    if (loading_) {
        redrawSoon(); // inside another drawing of this view
        return;
    }
    QPointer<ImagingControl> alive(this);
    try {
        // At full size or larger in both directions a scaled picture would hold no fewer pixels
        // than the page, so the page itself is read; fullPage() then drops picture_.
        if (s.sx >= 1.0 && s.sy >= 1.0) {
            fullPage(); // zoomed beyond the picture
        } else {
            // Page size times the device-pixel scale, so the new picture can be copied to the
            // screen pixel for pixel.
            const QSize size = imaging::scaledSize(pageSize().width(), pageSize().height(), s);
            imaging::Image drawn;
            loading([&] {
                drawn = readShownFile("draw the page", [&](document::Model &m) {
                    return m.withReader(
                        [&](imaging::Document &doc) { return doc.drawPageAt(page_, size.width(), size.height()); });
                });
            });
            picture_ = std::move(drawn);
            pictureScale_ = s;
        }
    } catch (const Error &) {
        // The picture there is stays in its place; the next scale tries again.
        if (alive)
            redrawFailed_ = s;
        return;
    }
    // The page is the same but its pixels are new, and the cached rendering came from the former
    // picture. pristine_ is left alone, because nothing in the page was altered.
    ++generation_;
    cache_.image = QImage();
    viewport()->update();
}

void ImagingControl::resizeEvent(QResizeEvent *e)
{
    if (e->size() != e->oldSize())
        dropReadAhead(); // scaled for the old size
    QAbstractScrollArea::resizeEvent(e);
    // In the fitted modes the scale follows the viewport, so ranges and picture have to be worked
    // out again.
    relayout();
}

void ImagingControl::scrollContentsBy(int, int)
{
    // paintPage takes the offset from the scroll bars, so a repaint is enough; no pixels are
    // shifted.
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
    // Just the left button can start a rubber band or a click; the signal below goes out for other
    // buttons too, in page coordinates that may lie outside the page.
    pressed_ = e->button() == Qt::LeftButton;
    dragging_ = false;
    emit mouseEvent(buttonCode(e->button()), shiftFromModifiers(e->modifiers()), float(ip.x()), float(ip.y()));
}

void ImagingControl::mouseMoveEvent(QMouseEvent *e)
{
    if (panning_) {
        // Measured from where the pan began, not from the last move, so rounding does not add up.
        // Moving the pointer 30 to the right lowers the scroll value by 30, and the page follows
        // the hand.
        const QPoint moved = e->position().toPoint() - panStart_;
        horizontalScrollBar()->setValue(panScroll_.x() - moved.x());
        verticalScrollBar()->setValue(panScroll_.y() - moved.y());
        return;
    }
    if (!pressed_ || !rubberBandArmed_)
        return;
    const QPoint pos = e->position().toPoint();
    // One pixel of jitter, as (1, 0), still counts as a click; (1, 1) has length 2 and starts a
    // drag. Once begun, it stays a drag even if the pointer returns to its start.
    if (!dragging_ && (pos - pressPos_).manhattanLength() < 2)
        return;
    dragging_ = true;
    // Made on the first drag and kept for later ones; as a child of the viewport it is deleted
    // with it.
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
        // Both corners are converted to page pixels and then limited to the page, so a drag from
        // beyond the left edge starts at 0. One wholly beside the page gives a region without
        // width or height.
        QPointF a = toImage(pressPos_), b = toImage(e->position());
        // Report the rectangle within the page, edges in ascending order.
        auto cl = [](double v, int max) { return std::clamp(v, 0.0, double(max)); };
        const QSize size = pageSize();
        const double l = cl(std::min(a.x(), b.x()), size.width());
        const double r = cl(std::max(a.x(), b.x()), size.width());
        const double t = cl(std::min(a.y(), b.y()), size.height());
        const double bo = cl(std::max(a.y(), b.y()), size.height());
        emit regionDone(float(l), float(t), float(r), float(bo));
        return;
    }
    dragging_ = false;
    // A click with a modifier held is not reported as clicked(); it was reported with its
    // modifiers by mouseEvent at the press.
    if (e->modifiers() == Qt::NoModifier)
        emit clicked();
}

// Qt delivers the second press of a double click here instead of to mousePressEvent. pressed_
// therefore stays false, and the release that follows emits no second clicked().
void ImagingControl::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        emit doubleClicked();
}

void ImagingControl::keyPressEvent(QKeyEvent *e)
{
    const int code = vkFromQtKey(e->key());
    // Keys with a code are reported and accepted without reaching the base class, so arrow and
    // page keys do not scroll by themselves.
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
        // Small steps are saved up to whole notches of 120. Three steps of 50 make 150: one notch
        // goes out and 30 remain. Division rounds towards zero, so -150 likewise gives -1 and
        // leaves -30. The horizontal angle serves when the vertical one is zero.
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
        // A page that needs no scrolling has a maximum of 0 and is at both ends at once, so a turn
        // either way counts as going past.
        const bool atEnd = down ? ScrollY() >= verticalScrollBar()->maximum() : ScrollY() <= 0;
        if (atEnd) {
            if ((wheelPastEndRest_ < 0) != down)
                wheelPastEndRest_ = 0; // turned back the other way
            wheelPastEndRest_ += angle.y();
            // Two steps of -60 reach 120 and emit +1, the direction of the following page. The sum
            // then restarts from 0, so one event emits once at most, however large its angle.
            if (std::abs(wheelPastEndRest_) >= QWheelEvent::DefaultDeltasPerStep) {
                wheelPastEndRest_ = 0;
                emit wheelPastEnd(down ? +1 : -1);
            }
            e->accept();
            return;
        }
        // Scrolling within the page forgets what was saved up at an end, so reaching the end again
        // needs a whole notch anew.
        wheelPastEndRest_ = 0;
    }
    // A touchpad gives pixels; a wheel gives notches of some lines each.
    QPoint delta = e->pixelDelta();
    if (delta.isNull()) {
        // With 3 lines per notch and a single step of 50, a notch is 150 pixels; an angle of -120
        // gives a delta of -150 and moves the page down by 150. Multiplying before dividing keeps
        // steps smaller than a notch.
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
    // Copied before clearPicture(), since the handle may point to this control's own image_, which
    // would be emptied under it.
    imaging::Image copy = image->copy();
    dropReadAhead();
    clearPicture();
    image_ = std::move(copy);
    // An image from elsewhere has no known relation to the file's page, so no transform is kept.
    filePageTransform_.reset();
    pageChanged();
}

// setImageHandle clears the transform, so it is read first and put back last. If the other control
// has no full page to give, the null handle makes this throw and the present picture stays.
void ImagingControl::takeCopyOf(const ImagingControl &from)
{
    const std::optional<QTransform> transform = from.filePageTransform();
    setImageHandle(from.ImageHandle());
    filePageTransform_ = transform;
}

// The surface works on this control through a pointer, so it must not be used after the control is
// gone.
DrawingSurface ImagingControl::DeviceContext()
{
    requireImage("draw on the image");
    return DrawingSurface(this);
}

void ImagingControl::Invert()
{
    operate("invert the image", Picture::Same, [&] { imaging::invert(image_); });
}

// The two flags are accepted but have no effect; the number of colours alone decides.
void ImagingControl::ReduceColors(bool, bool, int colors)
{
    operate("reduce the colours", Picture::Same, [&] { image_ = imaging::reduceColors(image_, colors); });
}

void ImagingControl::FlipVertical()
{
    operate("flip the image", Picture::Same, [&] {
        image_ = imaging::flipVertical(image_);
        // Maps (x, y) to (x, height - y): on a page 100 high, y = 10 goes to 90.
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
        // Width and height from before the turn, because the matrices below map points of the
        // unturned page.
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
    // The step stands on the right because Qt applies the left factor first: earlier turns, then
    // this one. An image without a tie to the file's page gains none by being turned.
    if (filePageTransform_)
        filePageTransform_ = *filePageTransform_ * step;
}

std::optional<QTransform> ImagingControl::filePageTransform() const
{
    if (!hasPicture())
        return std::nullopt;
    return filePageTransform_;
}

void ImagingControl::CopySelection()
{
    requireImage("copy the region");
    const double l = std::min(sel_[0], sel_[2]), r = std::max(sel_[0], sel_[2]);
    const double t = std::min(sel_[1], sel_[3]), b = std::max(sel_[1], sel_[3]);
    // The corners may come in any order. Edges are widened to whole pixels: 10.2 to 20.5 takes
    // pixels 10 to 20. Two equal whole edges, 10 and 10, give 10 to 9, a width of 0, which is
    // refused below.
    const QRect rect(QPoint(int(std::floor(l)), int(std::floor(t))),
                     QPoint(int(std::ceil(r)) - 1, int(std::ceil(b)) - 1));
    if (rect.width() < 1 || rect.height() < 1)
        throw Error("cannot copy the region: it is empty");
    const QImage q = imaging::toQImage(imaging::crop(fullPage(), rect));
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
    // Converted before the old picture is cleared, so an Error here leaves the view as it was. The
    // file path and page number stay after a paste, but the transform goes.
    imaging::Image pasted = imaging::fromQImage(q);
    dropReadAhead();
    clearPicture();
    image_ = std::move(pasted);
    filePageTransform_.reset();
    pageChanged();
}

namespace {

// One set of options shared by all controls, built on first use.
ImagingControl::PdfPageOptions &pdfPageOptions()
{
    static ImagingControl::PdfPageOptions options;
    return options;
}

} // namespace

void ImagingControl::setPdfPageOptions(PdfPageOptions options)
{
    pdfPageOptions() = std::move(options);
}

void ImagingControl::WriteFile(const QString &path)
{
    try {
        requireImage("write the image");
        const std::string p = path.toStdString();
        // The save options can ask for TIFF whatever the path's extension; without that the format
        // is worked out from the path.
        const imaging::Format f = imaging::formatForWrite(p, forcesTiff(saveOptions_));
        if (f == imaging::Format::Unknown)
            throw Error("cannot write " + p + ": its extension names no file type that can be written");
        const bool append = saveAppend_ == 1;
        const PdfPageOptions &pdfOptions = pdfPageOptions();
        // With options set, a PDF goes through a writer so that they can be handed over for this
        // control and append mode; other formats, and a PDF without options, take the plain route.
        if (f == imaging::Format::Pdf && pdfOptions) {
            // The full page is fetched before the writer is begun, so a page that cannot be read
            // again fails before any writing starts. commit() is reached only if addPage
            // succeeded.
            const imaging::Image &page = fullPage();
            const std::unique_ptr<imaging::PageWriter> writer = imaging::beginWrite(p, f, pdfOptions(*this, append));
            writer->addPage(page);
            writer->commit();
        } else {
            imaging::writePage(fullPage(), p, f, append);
        }
        errCode_ = ErrNone;
        // After a successful write the paint no longer counts as unsaved; a failure leaves the
        // mark in place.
        unsavedPaint_ = false;
    } catch (const Error &) {
        errCode_ = ErrWrite;
        throw;
    }
}

void ImagingControl::PrintImage()
{
    requireImage("print the image");
    // The painter is supplied from outside and must already be painting; it is neither begun nor
    // ended here.
    if (!destPainter_ || !destPainter_->isActive())
        throw Error("cannot print the image: no printer is ready");
    const QRect r(std::min(dest_[0], dest_[2]), dest_[1], std::abs(dest_[2] - dest_[0]), std::abs(dest_[3] - dest_[1]));
    if (r.width() < 1 || r.height() < 1)
        throw Error("cannot print the image: the print area is empty");
    // Full resolution, so the printer gets every pixel of the scan.
    const imaging::Image &page = fullPage();
    destPainter_->save();
    // Smoothing is for pages deeper than one bit; black and white pages are scaled without
    // blending greys into them. The image is stretched to fill the rectangle, and save and restore
    // keep the hint from affecting the caller's later drawing.
    destPainter_->setRenderHint(QPainter::SmoothPixmapTransform, page.depth() > 1);
    destPainter_->drawImage(r, imaging::toQImage(page));
    destPainter_->restore();
}
