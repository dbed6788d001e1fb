#pragma once
// The text of the pages of the file an image window shows, made in the
// background: the page shown first, then its neighbours, then the rest; a
// step to another page moves it to the front; another file or closing the
// window cancels what is left. The interface thread never waits for it.
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "imaging/document.h"
#include "text/page_text.h"
#include "text/recognizer.h"
#include "text/settings.h"

class ImageWindow;
class ImagingControl;
namespace shell {
struct AppSettings;
}
namespace document {
class TextJobs;
}
class QTransform;

namespace viewer {

// Where page texts come from: one file at a time, its outcomes delivered on
// the interface thread. Behind this interface so that other background
// machinery can take the work over.
class PageTextJobs : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Forgets any earlier file and starts on this one, as it was when the
    // view read it (`file`), `order` first to last.
    virtual void start(const QString &path, const imaging::FileIdentity &file, std::vector<int> order) = 0;
    // The pages not done yet are taken in this order from now on.
    virtual void reorder(std::vector<int> order) = 0;
    // Stops and forgets the current file; nothing more is delivered for it.
    virtual void cancel() = 0;

signals:
    void pageDone(const text::PageOutcome &outcome);
    // No page of the file can have text (unreadable file, missing
    // languages): the reason, for every page.
    void fileFailed(const QString &reason);
};

// The engine's settings from the program's. LUMENO_TEXT_RECOGNITION, when
// 0 or 1, overrides Recognition: the test programs turn recognition off
// with it, so that only the tests of page texts start the engine.
text::TextSettings textSettings(const shell::AppSettings &settings);

// The text engine, as jobs of the program's text jobs for these settings
// (document::textJobs): windows on the same file share its pages' work.
std::unique_ptr<PageTextJobs> makeEngineJobs(const text::TextSettings &settings, QObject *parent = nullptr);
// The same on given text jobs, which must outlive what this returns.
std::unique_ptr<PageTextJobs> makeEngineJobs(document::TextJobs &jobs, QObject *parent = nullptr);

// The pages in the order they are wanted: `shown`, then its neighbours
// outwards (the next before the previous), then nothing else is left.
std::vector<int> pagesOutwardFrom(int shown, int pageCount);

// Maps pixels of a page's text (as decoded from the file, or a stretched
// copy of it) to pixels of the image the view shows, through the turns and
// flips made since; false while the view shows no page of its file.
bool textToImage(const ImagingControl &view, const text::PageText &page, QTransform *out);

class PageTexts : public QObject {
    Q_OBJECT
public:
    // Follows what the window's view shows from now on; owned by the window.
    static PageTexts *attach(ImageWindow *window, std::unique_ptr<PageTextJobs> jobs);
    // The texts of the window; null when none were attached.
    static PageTexts *of(const ImageWindow *window);

    QString file() const { return file_; }
    // Counts the files followed: a new value, new texts.
    int generation() const { return generation_; }
    int pageCount() const { return int(pages_.size()); }
    int pagesDone() const { return done_; }
    bool finished() const { return done_ == pageCount(); }
    // The text of a page (counted from 0) of the file; null until it is ready
    // or when the page has none.
    const text::PageText *text(int page) const;
    // Why a page has no text (empty while it is pending or has text), as
    // the engine says it ("the text of page 3 of F cannot be read: why").
    QString error(int page) const;
    bool pending(int page) const;

signals:
    // A page got its text or its error, or the window shows another file.
    void changed();

private:
    PageTexts(ImageWindow *window, std::unique_ptr<PageTextJobs> jobs);
    void follow();
    void take(const text::PageOutcome &outcome);
    void failAll(const QString &reason);

    struct Page {
        bool done = false;
        std::optional<text::PageText> text;
        QString error;
    };
    QPointer<ImageWindow> window_;
    std::unique_ptr<PageTextJobs> jobs_;
    QString file_;
    std::optional<imaging::FileIdentity> identity_;
    int shownPage_ = -1;
    int generation_ = 0;
    std::vector<Page> pages_;
    int done_ = 0;
};

} // namespace viewer
