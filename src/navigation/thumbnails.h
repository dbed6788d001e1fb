#pragma once
// The Thumbnails window: the pages of one file side by side, six or fifteen
// at a time, each in its own small imaging control (a frame), with a scroll
// bar for longer files. Activating a frame (double-click) shows its page in
// the active image window; the caption follows the pointer over the frames.
#include <QList>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "document/jobs.h"
#include "viewer/imaging_control.h"

class QAction;
class QLabel;
class QMdiSubWindow;
class QMenu;
class QScrollBar;
class ImageWindow;

namespace navigation {

// A frame: an imaging control that remembers which file and page it shows.
// Its picture is the page already fitted to the frame.
class ThumbnailFrame : public ImagingControl {
    Q_OBJECT
public:
    explicit ThumbnailFrame(QWidget *parent = nullptr);
    QString shownFile() const { return file_; }
    int shownPage() const { return page_; }
    void showThumbnail(const QString &file, int page, const imaging::Image &picture);
    void clearThumbnail();

signals:
    void pointerMoved();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString file_;
    int page_ = -1;
};

class ThumbnailWindow : public QWidget {
    Q_OBJECT
public:
    explicit ThumbnailWindow(QWidget *parent = nullptr);
    ~ThumbnailWindow() override;
    // Creation steps, once the window has its place in the master window:
    // size from the screen, frame count from the settings file, the file
    // `shown` shows laid out.
    void created(ImageWindow *shown);

    QScrollBar *scrollBar = nullptr;
    std::vector<ThumbnailFrame *> frames; // pict(0) exists from the start
    std::vector<QLabel *> pageNumbers; // under each frame: the number of its page

    std::int16_t FramesSetting = 6;
    std::int16_t ThumbnailPageCount = 0;
    std::int16_t FrameRows = 1, FrameColumns = 2;
    std::int16_t FrameWidth = 0, FrameHeight = 0; // twips

    void LayoutThumbnails();
    // Shows the page numbers at once and asks for the pictures as jobs of
    // the page pool; each frame shows its picture when it is made (frames
    // whose page cannot be read stay empty). The interface does not wait.
    void FillThumbnails();
    // Pictures asked for by the last fill and not yet shown.
    bool filling() const { return !jobFrames_.empty(); }
    // Activation steps: relayout when the View menu asked for another file.
    void activated();
    // The frame notifications.
    void pointerOverFrame(int k);
    void activateFrame(int k);
    // The menu entries.
    void openThumbnails();
    void closeThumbnails();
    void setFrameCount(std::int16_t frames);

    // First page shown: scroll value x rows x columns.
    int firstShownPage() const;
    int frameCount() const { return FrameRows * FrameColumns; }

    QList<QMenu *> menus() const { return menus_; }
    QAction *action(const QString &name) const;
    QMdiSubWindow *subWindow() const;

signals:
    // Every picture of the last fill is shown (or could not be made).
    void filled();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void pictureMade(const document::JobResult &result);
    std::map<std::uint64_t, int> jobFrames_; // job -> frame
    void placeScrollBar();
    ThumbnailFrame *frame(int k);
    double windowWidthTwips() const;
    double windowHeightTwips() const;

    QList<QMenu *> menus_;
};

// The View menu entry of an image window: shows the Thumbnails window with
// the file `w` shows (none: the file it showed last), creating the window
// on first use.
void showThumbnails(ImageWindow *w);
// The window while it exists.
ThumbnailWindow *thumbnailWindow();

// The file dialog of "&Open Thumbnails": a chosen path, or nothing when it
// was cancelled. Tests replace it; nullptr restores the real dialog.
void setThumbnailFileChooser(std::function<std::optional<QString>()> chooser);

// Pages of a file decoded and fitted into `size` (screen pixels) with
// scale-to-grey for bilevel pages, as thumbnail jobs: on the program's page
// pool (threads 0) or on a pool of `threads` workers for this call. Called
// on the interface thread, whose events run while the pictures are made.
// With `correctAspect`, a page of unequal resolutions (a fax of 204 x 98
// dpi) is drawn in its paper's proportions, as the image window draws it.
// An entry is empty when its page could not be read.
// makeThumbnail: one page so decoded and fitted.
imaging::Image makeThumbnail(imaging::Document &doc, int page, QSize size, bool correctAspect = true);
std::vector<imaging::Image> makeThumbnails(const QString &file, const std::vector<int> &pages, QSize size,
                                           int threads = 0, bool correctAspect = true);

} // namespace navigation
