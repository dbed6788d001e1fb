/*
 * Keeps a text or an error for the pages of the file a window shows, in step with its view. A
 * changed picture runs follow(), which compares path, page count and file identity with what is
 * held, then starts the jobs anew, moves the shown page to the front, or does nothing. Outcomes
 * return as signals to take() and failAll(), which fill pages_ and emit changed(). EngineJobs
 * links this to the program's shared text jobs, and textToImage() carries text positions onto the
 * shown picture.
 */
#include "viewer/page_texts.h"

#include <QTransform>

#include <algorithm>
#include <utility>

#include "document/text_jobs.h"
#include "shell/app_state.h"
#include "viewer/image_window.h"
#include "viewer/imaging_control.h"

namespace viewer {

// For page 1 of 4 the order is 1, 2, 0, 3: distance 1 gives 2 and 0, distance 2 gives 3, and the
// count is reached.
std::vector<int> pagesOutwardFrom(int shown, int pageCount)
{
    std::vector<int> order;
    if (pageCount <= 0)
        return order;
    // A number outside the file would itself get into the order; -1, for one, is taken as page 0.
    shown = std::clamp(shown, 0, pageCount - 1);
    order.reserve(std::size_t(pageCount));
    order.push_back(shown);
    for (int d = 1; int(order.size()) < pageCount; ++d) {
        if (shown + d < pageCount)
            order.push_back(shown + d);
        if (shown - d >= 0)
            order.push_back(shown - d);
    }
    return order;
}

// When it returns false, *out is left as it was.
bool textToImage(const ImagingControl &view, const text::PageText &page, QTransform *out)
{
    const std::optional<QTransform> turn = view.filePageTransform();
    if (!turn || page.width <= 0 || page.height <= 0)
        return false;
    // The size of the page as decoded, found back from the shown image.
    bool invertible = false;
    const QTransform back = turn->inverted(&invertible);
    if (!invertible)
        return false;
    // If a quarter turn made a 1000 by 2000 image, the decoded size comes back as 2000 by 1000,
    // and text measured on a 1000 by 500 copy is scaled by 2 both ways. The scale stands left of
    // the turn because Qt applies the left factor first.
    const QSizeF decoded = back.mapRect(QRectF(0, 0, view.ImageWidth(), view.ImageHeight())).size();
    *out = QTransform::fromScale(decoded.width() / page.width, decoded.height() / page.height) * *turn;
    return true;
}

namespace {

// A window's part in the program's text jobs.
class EngineJobs : public PageTextJobs {
public:
    EngineJobs(document::TextJobs &jobs, QObject *parent) : PageTextJobs(parent), jobs_(&jobs) {}
    // The callbacks given to follow() hold this object's pointer, so it must leave the jobs before
    // it is gone.
    ~EngineJobs() override { cancel(); }

    void start(const QString &path, const imaging::FileIdentity &file, std::vector<int> order) override
    {
        if (!jobs_)
            return;
        // Counted before the call: the list is moved away among the arguments, whose evaluation
        // order is not fixed.
        const int count = int(order.size());
        jobs_->follow(
            this, path.toStdString(), file, count, std::move(order),
            [this](const text::PageOutcome &o) { emit pageDone(o); },
            [this](const std::string &why) { emit fileFailed(QString::fromStdString(why)); });
    }

    void reorder(std::vector<int> order) override
    {
        if (jobs_)
            jobs_->reorder(this, order);
    }

    void cancel() override
    {
        if (jobs_)
            jobs_->unfollow(this);
    }

private:
    // The program's jobs end with the application object, which a window
    // may outlive at the program's end.
    QPointer<document::TextJobs> jobs_;
};

} // namespace

text::TextSettings textSettings(const shell::AppSettings &s)
{
    text::TextSettings t;
    t.languages = s.TextLanguages.toStdString();
    t.recognition = s.TextRecognition;
    const QByteArray forced = qgetenv("LUMENO_TEXT_RECOGNITION");
    // Unset or any other value leaves the program's setting in force.
    if (forced == "0" || forced == "1")
        t.recognition = forced == "1";
    t.workers = s.TextWorkers;
    t.cacheMB = s.TextCacheMB;
    return t;
}

std::unique_ptr<PageTextJobs> makeEngineJobs(const text::TextSettings &settings, QObject *parent)
{
    return makeEngineJobs(document::textJobs(settings), parent);
}

std::unique_ptr<PageTextJobs> makeEngineJobs(document::TextJobs &jobs, QObject *parent)
{
    return std::make_unique<EngineJobs>(jobs, parent);
}

PageTexts *PageTexts::attach(ImageWindow *window, std::unique_ptr<PageTextJobs> jobs)
{
    // Deleted at once, not later, so that of() finds a single PageTexts among the window's
    // children.
    if (PageTexts *old = of(window))
        delete old;
    return new PageTexts(window, std::move(jobs));
}

PageTexts *PageTexts::of(const ImageWindow *window)
{
    return window ? window->findChild<PageTexts *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

PageTexts::PageTexts(ImageWindow *window, std::unique_ptr<PageTextJobs> jobs)
    : QObject(window), window_(window), jobs_(std::move(jobs))
{
    connect(jobs_.get(), &PageTextJobs::pageDone, this, &PageTexts::take);
    connect(jobs_.get(), &PageTextJobs::fileFailed, this, &PageTexts::failAll);
    connect(window->view(), &ImagingControl::pictureChanged, this, &PageTexts::follow);
    connect(window, &ImageWindow::closed, this, [this] { jobs_->cancel(); });
    // The view may already show a file, for which no further pictureChanged need come.
    follow();
}

void PageTexts::follow()
{
    if (!window_)
        return;
    const ImagingControl *v = window_->view();
    const QString path = v->ImageFile();
    const int count = path.isEmpty() ? 0 : v->PageCount();
    const int page = v->CurrentPage();
    // The file on disk is the one the view shows while the view finds it
    // unchanged; a file changed under the view has no text for what it
    // shows until the view reads it again.
    std::optional<imaging::FileIdentity> identity;
    const bool changedUnderView = count > 0 && v->fileChanged();
    if (count > 0 && !changedUnderView)
        identity = imaging::FileIdentity::of(path.toStdString());
    // The identity is compared too, so a file rewritten under the same path and page count starts
    // over. While it stays unreadable both sides are empty and equal, and the failure is not
    // reported again.
    if (path != file_ || count != pageCount() || identity != identity_) {
        // Cancelled before pages_ is replaced, or a late outcome of the old file could land on a
        // page of the new one.
        jobs_->cancel();
        ++generation_;
        file_ = path;
        identity_ = identity;
        pages_.assign(std::size_t(std::max(0, count)), Page{});
        done_ = 0;
        shownPage_ = page;
        if (identity)
            jobs_->start(path, *identity, pagesOutwardFrom(page, count));
        emit changed();
        if (count > 0 && !identity)
            failAll("cannot read " + path + ": " + QString::fromLatin1(text::kChangedSinceOpened));
    } else if (page != shownPage_) {
        shownPage_ = page;
        jobs_->reorder(pagesOutwardFrom(page, count));
    }
}

void PageTexts::take(const text::PageOutcome &o)
{
    // The first outcome of a page stands; a second one would also count it twice in done_ and
    // upset finished().
    if (o.page < 0 || o.page >= pageCount() || pages_[std::size_t(o.page)].done)
        return;
    Page &p = pages_[std::size_t(o.page)];
    p.done = true;
    p.text = o.text;
    p.error = o.text ? QString() : QString::fromStdString(o.error);
    ++done_;
    emit changed();
}

void PageTexts::failAll(const QString &reason)
{
    // Pages already done keep their text or error. With 3 of 10 done, the other 7 get the reason
    // and finished() becomes true.
    for (Page &p : pages_) {
        if (p.done)
            continue;
        p.done = true;
        p.error = reason;
        ++done_;
    }
    emit changed();
}

const text::PageText *PageTexts::text(int page) const
{
    if (page < 0 || page >= pageCount() || !pages_[std::size_t(page)].text)
        return nullptr;
    // Points into pages_, which follow() replaces for another file: do not keep it past a return
    // to the event loop.
    return &*pages_[std::size_t(page)].text;
}

QString PageTexts::error(int page) const
{
    return page >= 0 && page < pageCount() ? pages_[std::size_t(page)].error : QString();
}

bool PageTexts::pending(int page) const
{
    return page >= 0 && page < pageCount() && !pages_[std::size_t(page)].done;
}

} // namespace viewer
