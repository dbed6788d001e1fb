#pragma once
// The imaging control: one page of a document, shown in a scrollable view,
// with the members the program drives it by. Getters carry the member's
// name; setters are set + name. A refused call throws imaging::Error, whose
// what() is the description shown to the user.
#include <QAbstractScrollArea>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QTransform>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "document/model.h"
#include "imaging/document.h"
#include "imaging/image.h"
#include "imaging/page_writer.h"
#include "imaging/pageops.h"
#include "imaging/render.h"

class QPainter;
class QRubberBand;
class QTimer;
class ImagingControl;

namespace viewer {
// How the control takes a selection: none, a rectangle the user drags, or
// the one set through SelLeft, SelTop, SelRight and SelBottom.
enum class SelectMode { Off = 0, Drag = 2, FromSelRect = 11 };
} // namespace viewer

// Windows virtual-key codes reported by keyDown.
namespace vk {
constexpr int Back = 8, Tab = 9, Return = 13, Escape = 27, Space = 32, PageUp = 33, PageDown = 34, End = 35, Home = 36,
              Left = 37, Up = 38, Right = 39, Down = 40, Insert = 45, Delete = 46, Add = 107, Subtract = 109, F1 = 112;
}
// Shift-state bits of keyDown and mouseEvent.
namespace shiftstate {
constexpr int Shift = 1, Ctrl = 2, Alt = 4;
}
// Mouse buttons of mouseEvent.
namespace mousebutton {
constexpr int Left = 1, Right = 2, Middle = 4;
}
// Raster operations of DrawingSurface::BitBlt.
namespace rop {
constexpr std::uint32_t Blackness = 0x00000042, Whiteness = 0x00FF0062, DstInvert = 0x00550009;
}

// The drawing surface onto the pixels of the shown page: one unit per image
// pixel, origin at the page's top-left corner. Display() shows the changes.
class DrawingSurface {
public:
    explicit DrawingSurface(ImagingControl *control) : control_(control) {}
    // Fills black, white or inverts a rectangle (BLACKNESS, WHITENESS, DSTINVERT).
    void BitBlt(int x, int y, int w, int h, std::uint32_t rasterOp);
    // Selects a font and returns the one selected before.
    QFont SelectFont(const QFont &font);
    // Draws text with its cell's top-left corner at x, y.
    void TextOut(int x, int y, const QString &text);
    // Text metrics of the selected font: the cell height in pixels.
    int TextHeight() const;
    // Opaque (the default of a new surface) or transparent text background.
    void setOpaqueBackground(bool opaque) { opaque_ = opaque; }

private:
    ImagingControl *control_;
    QFont font_;
    bool opaque_ = true;
};

// A copy of the shown image, handed from one control to another
// (ImageHandle). Setting it on a control gives that control its own copy.
using ImageHandleRef = const imaging::Image *;

class ImagingControl : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit ImagingControl(QWidget *parent = nullptr);
    ~ImagingControl() override;

    int ImageWidth() const;
    int ImageHeight() const;
    int ColorCount() const;
    bool RubberBand() const { return rubberBandArmed_; }
    void setRubberBand(bool on);
    int ResolutionX() const;
    int ResolutionY() const;
    // For a page whose file gives the shape of its pixels but no resolution
    // (ResolutionX and ResolutionY are 0): horizontal over vertical, as
    // imaging::Image::unitlessRatio. 0 for any other page.
    double unitlessRatio() const;
    QString SaveOptions() const { return saveOptions_; }
    void setSaveOptions(const QString &options) { saveOptions_ = options; }
    imaging::ImageKind ImageKind() const;
    int SaveType() const { return saveType_; }
    void setSaveType(int t) { saveType_ = t; }
    int SaveMode() const { return saveMode_; }
    void setSaveMode(int m) { saveMode_ = m; }
    int ScaleMethod() const { return scaleMethod_; }
    void setScaleMethod(int method);
    int SaveAppend() const { return saveAppend_; }
    void setSaveAppend(int a) { saveAppend_ = a; }
    viewer::SelectMode SelectMode() const { return selectMode_; }
    void setSelectMode(viewer::SelectMode m) { selectMode_ = m; }
    QString ImageFile() const { return imageFile_; }
    // Loads page 0 of the file, or clears the control for "". On failure the
    // control keeps what it showed, ErrCode is non-zero and Error is thrown.
    void setImageFile(const QString &path);
    int ScrollX() const;
    void setScrollX(int x);
    int ScrollY() const;
    void setScrollY(int y);
    // 100 is neutral; returns to neutral whenever a new picture or zoom is set.
    int AspectRatio() const;
    void setAspectRatio(double ratio);
    void setDisplayFlag(bool on) { displayFlag_ = on; }
    bool DisplayFlag() const { return displayFlag_; }
    int Zoom() const; // whole percent, halves to even
    double zoomValue() const { return zoom_; }
    void setZoom(double percent); // refuses values <= 0 or above kMaxZoom
    // The PrintImage rectangle, in the destination painter's units. A bottom
    // above the top gives the height counted downwards from the top, so the
    // page is printed below its top edge either way.
    void setDestLeft(int v) { dest_[0] = v; }
    void setDestTop(int v) { dest_[1] = v; }
    void setDestRight(int v) { dest_[2] = v; }
    void setDestBottom(int v) { dest_[3] = v; }
    void setSelLeft(double v) { sel_[0] = v; }
    void setSelTop(double v) { sel_[1] = v; }
    void setSelRight(double v) { sel_[2] = v; }
    void setSelBottom(double v) { sel_[3] = v; }
    // 0 no image, 1 bilevel, 2 grey, 3 palette, 4 true colour.
    int PaletteKind() const;
    int PageCount() const;
    int CurrentPage() const { return page_; }
    void setCurrentPage(int page);
    imaging::FitMode FitMode() const { return fitMode_; }
    void setFitMode(imaging::FitMode mode);
    // Fitted to the whole window, or stretched: the page never scrolls.
    bool fitsWholePage() const;
    DrawingSurface DeviceContext();
    // The shown page at full resolution (fullPage); null when nothing is
    // shown or the page cannot be read again.
    ImageHandleRef ImageHandle() const;
    void setImageHandle(ImageHandleRef image);
    // Gives this control its own copy of what `from` shows, with where it
    // stands in the file's page (filePageTransform): an undo snapshot and
    // its return.
    void takeCopyOf(const ImagingControl &from);
    // A page or picture is shown (without making its full page).
    bool hasPicture() const { return image_ || shownFacts_; }
    // The full page was made (fullPage): only then can the shown page differ
    // from the file's, since every change goes through it.
    bool holdsFullPage() const { return bool(image_); }
    // The shown page with every pixel, as Save As, Print, Copy, paint, Info,
    // the magnifier and zooms beyond the picture need it. A page turn makes
    // only its picture on screen; this reads the page from the file when
    // first asked for. Throws Error when the file changed since the page
    // was shown, or cannot be read; a null page when nothing is shown.
    const imaging::Image &fullPage();
    void setDestDeviceContext(QPainter *painter) { destPainter_ = painter; }
    int ErrCode() const { return errCode_; }
    // Paint on the shown page (fills, text) that no write has saved yet. A
    // page or file loaded anew starts without; a write of the page saves it.
    bool UnsavedPaint() const { return unsavedPaint_; }
    void setUnsavedPaint(bool on) { unsavedPaint_ = on; }
    // The shown file was written over: reads its page list again. The picture
    // stays while its page still exists, or while it holds unsaved paint;
    // otherwise the file's last page shows.
    void ReloadPageList();
    void setErrCode(int code) { errCode_ = code; }
    // The shown file is no longer the one opened: rewritten, truncated,
    // replaced or removed since (or it could not be read again last time).
    bool fileChanged() const;
    // Opens the shown file again after it changed and shows `page` of it, or
    // the nearest page it still has. When the file cannot be read, nothing of
    // the old content stays on view; the file's name does, so a later access
    // tries again. Throws Error with the reason.
    void reopenFile(int page);

    void PrintImage();
    void Invert();
    void ReduceColors(bool dither, bool optimize, int colors);
    void FlipVertical();
    void FlipHorizontal();
    void CopySelection();
    void Paste();
    void WriteFile(const QString &path);
    // How WriteFile writes a PDF of the shown page (its document information
    // and text layer), installed by the program; without it, the bare image.
    using PdfPageOptions = std::function<imaging::WriteOptions(const ImagingControl &view, bool append)>;
    static void setPdfPageOptions(PdfPageOptions options);
    void Rotate(std::uint32_t fillColor, int degrees);
    void Display();

    static constexpr double kMaxZoom = 6400.0;
    // ErrCode values.
    enum { ErrNone = 0, ErrOpen = 1, ErrPage = 2, ErrWrite = 3, ErrOperation = 4 };

    // Where the page shows inside the viewport, in viewport pixels.
    QRect pageRect() const;
    imaging::Scale currentScale() const;
    // Image pixel under a viewport point (may lie outside the image).
    QPointF toImage(const QPointF &viewportPoint) const;
    // Scrolls so that the image pixel lies under the viewport point, as far
    // as the scroll ranges allow (a page smaller than the window stays centred).
    void scrollImagePointTo(const QPointF &imagePoint, const QPointF &viewportPoint);
    // Maps pixels of the current page as decoded from the file to pixels of
    // the shown image, through the turns and flips made since; none while
    // the picture is not the file's page (a paste, a handed-over image).
    std::optional<QTransform> filePageTransform() const;
    void setTag(const QString &tag) { tag_ = tag; }
    QString Tag() const { return tag_; }
    // A page is being decoded or drawn; another load waits for it to end.
    bool isLoading() const { return loading_; }

    // Read-ahead: once a page is shown and the interface is idle, the next
    // and the previous page are decoded and scaled for the current view as
    // jobs of the document's model, and a step to one of them shows it
    // without decoding.
    // At most `pages` pages are held (2 by default); 0 turns it off.
    void setReadAheadPages(int pages);
    // The page is read ahead and waiting for a step to it.
    bool pageReadAhead(int page) const;

signals:
    // A rubber-band rectangle was completed: image pixels, left <= right, top <= bottom.
    void regionDone(float left, float top, float right, float bottom);
    // A key pressed while the control has the focus (virtual-key code, shift state).
    void keyDown(int keyCode, int shift);
    // A mouse button pressed: button 1/2/4, shift state, image coordinates.
    void mouseEvent(int button, int shift, float x, float y);
    // The first event without data: a plain click (left button, no drag).
    void clicked();
    // The second event without data: a double-click.
    void doubleClicked();
    // Another file, page or picture is shown: page count, page and kind may
    // have changed.
    void pictureChanged();
    // A page was decoded from a damaged file: it shows as far as it could be read.
    void damagedPageShown(const QString &file, int page);
    // Ctrl + wheel: whole wheel notches (positive away from the user, to
    // zoom in) over a viewport point.
    void wheelZoom(int notches, QPointF viewportPoint);
    // A plain wheel notch past the end of the vertical scroll range (any
    // notch while the page does not scroll): +1 down past the bottom, -1 up
    // past the top. The view does not scroll; the program may turn the page.
    void wheelPastEnd(int direction);

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void mouseDoubleClickEvent(QMouseEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    void wheelEvent(QWheelEvent *) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    friend class DrawingSurface;
    void showPage(imaging::Image page);
    void showPage(document::ReadyPage page);
    void startShowing(); // a page shown anew: scrolled home, nothing painted
    // Forgets the page on view and what stood for it.
    void clearPicture();
    QSize pageSize() const;
    imaging::PageFacts facts() const;
    // The scale a paint renders at: currentScale on the device's pixels.
    imaging::Scale paintScale() const;
    // The rendering of `region` at `s` for a paint, from whatever stands for
    // the page; null when it cannot be made now.
    QImage renderForPaint(imaging::Scale s, const QRect &region);
    // Draws the visible part of the page; gives the rectangle it covered.
    QRect paintPage(QPainter &painter);
    // A drawn page shown at another scale than its picture's is drawn
    // again (outside painting: the drawing lets events run).
    void redrawForView();
    void redrawSoon();
    // Runs `read` on the model when the file is still the one this view
    // showed; else throws Error saying so.
    template <typename F> decltype(auto) readShownFile(const char *what, F &&read);
    void pageChanged(); // new picture: neutral aspect, fresh render
    void contentChanged(); // same picture, new pixels: the aspect stays
    void relayout(); // scroll ranges for the current scale
    void followTurn(const QTransform &step); // after a turn or flip of the shown page
    void requireImage(const char *what) const;
    // A rotation turns the page and its resolutions, so it is a new picture;
    // inverting, flipping or reducing colours keeps the shape and the
    // aspect correction that was applied to it.
    enum class Picture { New, Same };
    template <typename F> void operate(const char *what, Picture picture, F &&f);
    // Runs a decode with the busy cursor on the view. Renderers that run in
    // a child process let window events run meanwhile, so a second load of
    // this view can arrive inside the first: it is refused.
    template <typename F> void loading(F &&read);
    bool loading_ = false;
    document::View currentView() const;
    void readAheadWhenIdle();
    std::optional<document::ReadyPage> takeReadAhead(int page);
    // A change of the view or the picture: every page held goes.
    void dropReadAhead();
    // This view's jobs are cancelled; pages held stay for other views.
    void cancelReadAhead();
    // Shows the model's pages from now on (null: none).
    void attach(std::shared_ptr<document::Model> model);

    // The open document, shared with other windows on the same file; what
    // belongs to this view alone stays here.
    std::shared_ptr<document::Model> model_;
    // The page at full resolution; null while only its picture is made.
    imaging::Image image_;
    // The page on view when image_ is not made yet.
    std::optional<imaging::PageFacts> shownFacts_;
    bool shownDamaged_ = false;
    // A drawn page shown without its full page: all of it at pictureScale_.
    imaging::Image picture_;
    imaging::Scale pictureScale_;
    bool redrawQueued_ = false;
    std::optional<imaging::Scale> redrawFailed_; // not tried again at that scale
    QString imageFile_;
    int page_ = 0;
    std::optional<QTransform> filePageTransform_;
    double zoom_ = 100.0;
    double aspect_ = imaging::kNeutralAspect;
    imaging::FitMode fitMode_ = imaging::FitMode::Off;
    int scaleMethod_ = imaging::kDefaultScaleMethod;
    bool rubberBandArmed_ = false;
    viewer::SelectMode selectMode_ = viewer::SelectMode::Off;
    QString saveOptions_;
    int saveType_ = 0, saveMode_ = 0, saveAppend_ = 0;
    bool displayFlag_ = false;
    int dest_[4] = {0, 0, 0, 0};
    double sel_[4] = {0, 0, 0, 0};
    QPainter *destPainter_ = nullptr;
    int errCode_ = 0;
    QString tag_;
    // The shown image is the decoded page, untouched since.
    bool pristine_ = false;
    bool unsavedPaint_ = false;

    // Render cache: the last rendered viewport part.
    quint64 generation_ = 0;
    struct Cached {
        quint64 generation = ~0ull;
        double sx = 0, sy = 0;
        int method = -1;
        QRect region;
        QImage image;
    } cache_;

    // What the file was when this view loaded it: the model may have read
    // a newer content since, which this view has not shown yet.
    std::optional<imaging::FileIdentity> fileIdentity_;
    int readAheadPages_ = 0;
    QTimer *readAheadTimer_ = nullptr;

    QRubberBand *band_ = nullptr;
    QPoint pressPos_;
    bool dragging_ = false;
    bool pressed_ = false;
    // The middle button drags the page: where the drag began, and the
    // scroll position then.
    bool panning_ = false;
    QPoint panStart_;
    QPoint panScroll_;
    int wheelZoomRest_ = 0; // eighths of a degree not yet a whole notch
    int wheelPastEndRest_ = 0; // the same, turned past an end of the range
};
