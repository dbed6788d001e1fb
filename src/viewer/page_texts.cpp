#include "viewer/page_texts.h"

#include <QMetaObject>
#include <QTransform>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>
#include <utility>

#include "imaging/error.h"
#include "shell/app_state.h"
#include "viewer/image_window.h"
#include "viewer/imaging_control.h"

namespace viewer {

std::vector<int> pagesOutwardFrom(int shown, int pageCount)
{
    std::vector<int> order;
    if (pageCount <= 0)
        return order;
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
    const QSizeF decoded = back.mapRect(QRectF(0, 0, view.ImageWidth(), view.ImageHeight())).size();
    *out = QTransform::fromScale(decoded.width() / page.width, decoded.height() / page.height) * *turn;
    return true;
}

namespace {

// What one worker and its owner share. The worker posts to the owner only
// under the lock and while `alive`, so a cancelled owner hears nothing more.
struct Run {
    std::mutex m;
    bool alive = true;
    std::vector<int> order; // the pages wanted, first to last
    std::atomic<bool> cancel{false};
    std::atomic<bool> ended{false};
};

// The workers that may still run. Workers that have ended are joined when
// the next one is added (their join does not wait); at the end of the
// program the rest are cancelled and joined.
class Workers {
public:
    static Workers &instance()
    {
        static Workers w;
        return w;
    }
    void add(std::shared_ptr<Run> run, std::thread thread)
    {
        std::lock_guard lock(m_);
        for (auto it = threads_.begin(); it != threads_.end();) {
            if (it->first->ended) {
                it->second.join();
                it = threads_.erase(it);
            } else {
                ++it;
            }
        }
        threads_.emplace_back(std::move(run), std::move(thread));
    }
    ~Workers()
    {
        std::lock_guard lock(m_);
        for (auto &[run, thread] : threads_) {
            {
                std::lock_guard runLock(run->m);
                run->alive = false;
            }
            run->cancel = true;
        }
        for (auto &[run, thread] : threads_)
            thread.join();
    }

private:
    Workers() = default;
    std::mutex m_;
    std::vector<std::pair<std::shared_ptr<Run>, std::thread>> threads_;
};

// The engine's outcome for a page it was not allowed to recognise.
bool notRecognised(const text::PageOutcome &o)
{
    // Not a static string: workers may still ask while the program's
    // statics are destroyed, before the last of them is joined.
    constexpr std::string_view off = ": recognition is off";
    return !o.text && std::string_view(o.error).ends_with(off);
}

class EngineJobs : public PageTextJobs {
public:
    EngineJobs(const text::TextSettings &settings, QObject *parent) : PageTextJobs(parent), settings_(settings) {}
    ~EngineJobs() override { cancel(); }

    void start(const QString &path, std::vector<int> order) override
    {
        cancel();
        auto run = std::make_shared<Run>();
        run->order = std::move(order);
        run_ = run;
        const int generation = ++generation_;
        std::thread t([self = this, run, generation, settings = settings_, path = path.toStdString()] {
            work(self, run, generation, settings, path);
            run->ended = true;
        });
        Workers::instance().add(run, std::move(t));
    }

    void reorder(std::vector<int> order) override
    {
        if (!run_)
            return;
        std::lock_guard lock(run_->m);
        run_->order = std::move(order);
    }

    void cancel() override
    {
        if (!run_)
            return;
        {
            std::lock_guard lock(run_->m);
            run_->alive = false;
        }
        run_->cancel = true;
        run_.reset();
        ++generation_; // what was posted before is stale
    }

private:
    // On the worker thread, which may outlive its owner: static, so that it
    // touches `self` only to post to it, under the lock and while alive.
    static void work(EngineJobs *self, const std::shared_ptr<Run> &run, int generation, text::TextSettings settings,
                     const std::string &path)
    {
        auto post = [&](auto call) {
            std::lock_guard lock(run->m);
            if (run->alive)
                QMetaObject::invokeMethod(self, std::move(call), Qt::QueuedConnection);
        };
        auto deliver = [&](const text::PageOutcome &o) {
            post([self, generation, o] {
                if (generation == self->generation_)
                    emit self->pageDone(o);
            });
        };
        try {
            std::vector<int> all;
            {
                std::lock_guard lock(run->m);
                all = run->order;
            }
            // What the cache or the file already has comes at once; only the
            // rest waits for the engine.
            text::TextSettings known = settings;
            known.recognition = false;
            std::set<int> missing;
            text::TextEngine(known).pageTexts(
                path, all,
                [&](const text::PageOutcome &o) {
                    if (settings.recognition && notRecognised(o))
                        missing.insert(o.page);
                    else
                        deliver(o);
                },
                &run->cancel);
            text::TextEngine engine(settings);
            // Two pages a helper per run: a new order waits for at most that
            // much, and the helpers' start is shared by two pages.
            const std::size_t batch = 2 * std::size_t(text::effectiveWorkers(settings));
            while (!missing.empty() && !run->cancel) {
                std::vector<int> pages;
                {
                    std::lock_guard lock(run->m);
                    for (int p : run->order)
                        if (missing.count(p) && pages.size() < batch)
                            pages.push_back(p);
                }
                // Pages the order no longer names are still wanted.
                for (auto it = missing.begin(); pages.size() < batch && it != missing.end(); ++it)
                    if (std::find(pages.begin(), pages.end(), *it) == pages.end())
                        pages.push_back(*it);
                for (int p : pages)
                    missing.erase(p);
                engine.pageTexts(path, pages, deliver, &run->cancel);
            }
        } catch (const std::exception &e) {
            const QString why = QString::fromStdString(e.what());
            post([self, generation, why] {
                if (generation == self->generation_)
                    emit self->fileFailed(why);
            });
        }
    }

    text::TextSettings settings_;
    std::shared_ptr<Run> run_;
    std::atomic<int> generation_{0};
};

} // namespace

text::TextSettings textSettings(const shell::AppSettings &s)
{
    text::TextSettings t;
    t.languages = s.TextLanguages.toStdString();
    t.recognition = s.TextRecognition;
    const QByteArray forced = qgetenv("LUMENO_TEXT_RECOGNITION");
    if (forced == "0" || forced == "1")
        t.recognition = forced == "1";
    t.workers = s.TextWorkers;
    t.cacheMB = s.TextCacheMB;
    return t;
}

std::unique_ptr<PageTextJobs> makeEngineJobs(const text::TextSettings &settings, QObject *parent)
{
    return std::make_unique<EngineJobs>(settings, parent);
}

PageTexts *PageTexts::attach(ImageWindow *window, std::unique_ptr<PageTextJobs> jobs)
{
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
    if (path != file_ || count != pageCount()) {
        jobs_->cancel();
        ++generation_;
        file_ = path;
        pages_.assign(std::size_t(std::max(0, count)), Page{});
        done_ = 0;
        shownPage_ = page;
        if (count > 0)
            jobs_->start(path, pagesOutwardFrom(page, count));
        emit changed();
    } else if (page != shownPage_) {
        shownPage_ = page;
        jobs_->reorder(pagesOutwardFrom(page, count));
    }
}

void PageTexts::take(const text::PageOutcome &o)
{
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
