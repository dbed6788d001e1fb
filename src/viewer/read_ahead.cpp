/*
 * Holds decoded pages of one file for one view, filled by a single worker thread. request() sets
 * the wanted pages and queues those neither held nor being decoded; work() decodes them one by
 * one, and take() moves a finished page out to the caller. State shared by the threads is guarded
 * by mutex_, which the worker releases while it opens files and decodes. The epoch number ties a
 * result to the file and view it was begun for, so a late one can be told apart and discarded.
 */
#include "viewer/read_ahead.h"

#include <algorithm>

#include "imaging/document.h"

// The thread runs at once and uses the other members, so worker_ must stay the last one declared.
PageReadAhead::PageReadAhead() : worker_([this] { work(); }) {}

PageReadAhead::~PageReadAhead()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so the worker cannot miss it between testing its wait condition and
        // falling asleep.
        stop_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    worker_.join();
}

void PageReadAhead::setBudget(int pages)
{
    std::lock_guard lock(mutex_);
    budget_ = std::max(0, pages);
    // Pages added last go first: cutting 3 to 1 keeps the oldest entry. A page being decoded is
    // not stopped; work() checks the budget again before storing it.
    if (int(ready_.size()) > budget_)
        ready_.resize(std::size_t(budget_));
    if (budget_ == 0) {
        jobs_.clear();
        wanted_.clear();
    }
}

int PageReadAhead::budget() const
{
    std::lock_guard lock(mutex_);
    return budget_;
}

// The caller must hold mutex_. The page being decoded is not interrupted, but its epoch no longer
// matches.
void PageReadAhead::startEpochLocked(const std::string &path, const FileIdentity &file, const ReadAheadView &view)
{
    ++epoch_;
    ready_.clear();
    jobs_.clear();
    wanted_.clear();
    path_ = path;
    file_ = file;
    view_ = view;
}

void PageReadAhead::request(const std::string &path, const FileIdentity &file, const std::vector<int> &pages,
                            const ReadAheadView &view)
{
    {
        std::lock_guard lock(mutex_);
        if (path != path_ || !(file == file_) || !(view == view_))
            startEpochLocked(path, file, view);
        // With a budget of 2, pages 5, 3, 6 leave 5 and 3 wanted. If 5 is ready, only 3 is queued
        // below, and a ready 4 is dropped.
        wanted_.assign(pages.begin(), pages.begin() + std::min<std::ptrdiff_t>(budget_, std::ssize(pages)));
        auto isWanted = [&](int page) { return std::find(wanted_.begin(), wanted_.end(), page) != wanted_.end(); };
        std::erase_if(ready_, [&](const ReadyPage &r) { return !isWanted(r.page); });
        jobs_.clear();
        for (int page : wanted_) {
            const bool held =
                std::any_of(ready_.begin(), ready_.end(), [&](const ReadyPage &r) { return r.page == page; });
            // The epoch is compared as well, since the same page number from an earlier epoch
            // means another file or view.
            const bool underWay = underWayEpoch_ == epoch_ && underWay_ == page;
            if (!held && !underWay)
                jobs_.push_back({epoch_, page});
        }
        if (jobs_.empty())
            return;
    }
    wake_.notify_one();
}

void PageReadAhead::offer(const std::string &path, const FileIdentity &file, ReadyPage page)
{
    std::lock_guard lock(mutex_);
    if (budget_ == 0 || !page.image)
        return;
    if (path != path_ || !(file == file_) || !(page.view == view_))
        startEpochLocked(path, file, page.view);
    // An older copy goes first and frees its place: with 4 and 5 filling a budget of 2, offering 4
    // again replaces it instead of being refused.
    std::erase_if(ready_, [&](const ReadyPage &r) { return r.page == page.page; });
    if (int(ready_.size()) < budget_)
        ready_.push_back(std::move(page));
}

// The view is not compared here; the returned page carries the view it was made for, which the
// caller can check.
std::optional<ReadyPage> PageReadAhead::take(const std::string &path, const FileIdentity &file, int page)
{
    std::lock_guard lock(mutex_);
    if (path != path_ || !(file == file_))
        return std::nullopt;
    // Asked for now, it is decoded by the caller: the worker need not start it.
    std::erase_if(jobs_, [&](const Job &j) { return j.page == page; });
    const auto it = std::find_if(ready_.begin(), ready_.end(), [&](const ReadyPage &r) { return r.page == page; });
    if (it == ready_.end())
        return std::nullopt;
    ReadyPage out = std::move(*it);
    ready_.erase(it);
    return out;
}

bool PageReadAhead::ready(const std::string &path, const FileIdentity &file, int page, const ReadAheadView &view) const
{
    std::lock_guard lock(mutex_);
    return path == path_ && file == file_ && view == view_
           && std::any_of(ready_.begin(), ready_.end(), [&](const ReadyPage &r) { return r.page == page; });
}

void PageReadAhead::drop()
{
    {
        std::lock_guard lock(mutex_);
        startEpochLocked(std::string(), FileIdentity(), ReadAheadView());
    }
    wake_.notify_one(); // the worker lets go of its reader
}

void PageReadAhead::work()
{
    // The worker's own reader of the file, kept open from page to page.
    std::unique_ptr<imaging::Document> doc;
    std::string docPath;
    FileIdentity docFile;
    std::unique_lock lock(mutex_);
    for (;;) {
        // The last condition wakes the worker without a job when its reader belongs to a file no
        // longer followed. Once the reader is closed it is false, so the worker sleeps again.
        wake_.wait(lock, [&] { return stop_ || !jobs_.empty() || (doc && (docPath != path_ || !(docFile == file_))); });
        if (stop_)
            return;
        if (jobs_.empty()) {
            // The file was let go of: so is the reader.
            lock.unlock();
            doc.reset();
            docPath.clear();
            lock.lock();
            continue;
        }
        const Job job = jobs_.front();
        jobs_.pop_front();
        // Copied while locked, because another thread may start a new epoch during the decoding.
        const std::string path = path_;
        const FileIdentity file = file_;
        const ReadAheadView view = view_;
        underWay_ = job.page;
        underWayEpoch_ = job.epoch;
        lock.unlock();

        ReadyPage r;
        try {
            // A new view of the same file keeps the reader; only another path or identity opens it
            // again.
            if (!doc || docPath != path || !(docFile == file)) {
                doc.reset();
                docPath.clear();
                // Only the file the control opened: checked before and after opening.
                if (FileIdentity::of(path) == file) {
                    auto opened = imaging::openDocument(path);
                    if (FileIdentity::of(path) == file) {
                        doc = std::move(opened);
                        docPath = path;
                        docFile = file;
                    }
                }
            }
            // Without a reader r has no image, and the job ends with nothing stored.
            if (doc) {
                imaging::ShownPage shown =
                    imaging::readAndShow(*doc, job.page, view.params, view.scaleMethod, imaging::RenderTarget::Screen);
                r.image = std::move(shown.page);
                r.page = job.page;
                r.view = view;
                r.scale = shown.scale;
                r.region = shown.region;
                r.shown = std::move(shown.shown);
            }
        } catch (...) {
            // A page that cannot be read ahead is read when it is asked for,
            // and its error shown then.
            r = ReadyPage();
        }

        lock.lock();
        underWay_ = -1;
        // Everything is checked again, as the lock was free meanwhile: a request in the same epoch
        // may no longer want the page, the budget may have shrunk, or offer() may have brought the
        // same page.
        const bool wanted = std::find(wanted_.begin(), wanted_.end(), job.page) != wanted_.end();
        if (r.image && job.epoch == epoch_ && wanted && int(ready_.size()) < budget_
            && std::none_of(ready_.begin(), ready_.end(), [&](const ReadyPage &x) { return x.page == job.page; }))
            ready_.push_back(std::move(r));
        else if (r.image) {
            // Freed outside the lock.
            lock.unlock();
            r = ReadyPage();
            lock.lock();
        }
    }
}
