#include "document/model.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "imaging/error.h"

namespace document {

namespace {

// Open models by path; several per path while an old model of a changed
// file is still held by a window that has not looked again.
struct Registry {
    std::mutex mutex;
    std::multimap<std::string, std::weak_ptr<Model>> models;
};
Registry &registry()
{
    static Registry r;
    return r;
}

void cancelJob(std::uint64_t id)
{
    if (Jobs *jobs = pageJobsIfAny())
        jobs->cancel(id);
}

} // namespace

ReadyPage readyPage(int page, imaging::ShownPage shown, const View &view)
{
    ReadyPage r;
    r.page = page;
    r.image = std::move(shown.page);
    r.facts = shown.facts;
    r.damaged = shown.damaged;
    r.view = view;
    r.scale = shown.scale;
    r.region = shown.region;
    r.shown = std::move(shown.shown);
    r.picture = std::move(shown.picture);
    return r;
}

ReadyPage Model::readShown(int index, const View &view)
{
    imaging::ShownPage shown = withReader([&](imaging::Document &doc) {
        return imaging::readShown(doc, index, view.params, view.scaleMethod, imaging::RenderTarget::Screen);
    });
    return readyPage(index, std::move(shown), view);
}

std::shared_ptr<Model> Model::open(const std::string &path)
{
    Registry &r = registry();
    const std::optional<imaging::FileIdentity> now = imaging::FileIdentity::of(path);
    if (now) {
        std::lock_guard lock(r.mutex);
        const auto [first, last] = r.models.equal_range(path);
        for (auto it = first; it != last; ++it)
            if (std::shared_ptr<Model> m = it->second.lock(); m && m->identity() == *now)
                return m;
    }
    std::shared_ptr<Model> m(new Model(path));
    std::lock_guard lock(r.mutex);
    std::erase_if(r.models, [](const auto &e) { return e.second.expired(); });
    r.models.emplace(path, m);
    return m;
}

int Model::openCount()
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    return int(std::count_if(r.models.begin(), r.models.end(), [](const auto &e) { return !e.second.expired(); }));
}

Model::Model(const std::string &path) : file_(path)
{
    // Nothing read from the file before it changed stands for it now.
    file_.setReopened([this] { drop(); });
    QObject::connect(&pageJobs(), &Jobs::finished, &receiver_, [this](const JobResult &r) { received(r); });
}

Model::~Model()
{
    // Jobs asked for by this model are of no use to anyone now (the pool
    // may be gone already when the application object went first).
    if (Jobs *jobs = pageJobsIfAny())
        for (const Pending &p : pending_)
            jobs->cancel(p.id);
}

void Model::setBudget(int pages)
{
    budget_ = std::max(0, pages);
    if (int(ready_.size()) > budget_)
        ready_.resize(std::size_t(budget_));
    if (budget_ == 0)
        drop();
}

std::optional<ReadyPage> Model::take(int page, const View &view)
{
    if (changedOnDisk()) {
        // Nothing read from the file before it changed stands for it now.
        drop();
        return std::nullopt;
    }
    // Asked for now, it is decoded by the caller: a job need not start it.
    std::erase_if(pending_, [&](const Pending &p) {
        if (p.page != page)
            return false;
        cancelJob(p.id);
        return true;
    });
    const auto it = std::find_if(ready_.begin(), ready_.end(), [&](const ReadyPage &r) { return r.page == page; });
    if (it == ready_.end())
        return std::nullopt;
    ReadyPage out = std::move(*it);
    ready_.erase(it);
    if (!(out.view == view)) {
        // Made for another view: only a full page is of use.
        out.shown = QImage();
        out.picture = imaging::Image();
        if (!out.image)
            return std::nullopt;
    }
    return out;
}

bool Model::holds(int page, const View &view) const
{
    return std::any_of(ready_.begin(), ready_.end(),
                       [&](const ReadyPage &r) { return r.page == page && r.view == view; });
}

void Model::offer(ReadyPage page)
{
    if (budget_ == 0 || !page.holdsPicture())
        return;
    std::erase_if(ready_, [&](const ReadyPage &r) { return r.page == page.page || !(r.view == page.view); });
    if (int(ready_.size()) < budget_)
        ready_.push_back(std::move(page));
}

void Model::readAhead(const std::vector<int> &pages, const View &view, const void *owner)
{
    std::vector<int> wanted(pages.begin(), pages.begin() + std::min<std::ptrdiff_t>(budget_, std::ssize(pages)));
    auto isWanted = [&](int page) { return std::find(wanted.begin(), wanted.end(), page) != wanted.end(); };
    std::erase_if(ready_, [&](const ReadyPage &r) { return !isWanted(r.page) || !(r.view == view); });
    std::erase_if(pending_, [&](const Pending &p) {
        if (p.owner == owner && isWanted(p.page) && p.view == view)
            return false;
        if (p.owner != owner && !(p.view == view))
            return false; // another window's view: its own request decides
        cancelJob(p.id);
        return true;
    });
    for (int page : wanted) {
        if (holds(page, view) || page < 0 || page >= pageCount())
            continue;
        if (std::any_of(pending_.begin(), pending_.end(),
                        [&](const Pending &p) { return p.page == page && p.view == view; }))
            continue;
        JobKey key{path(), identity(), page};
        auto made = std::make_shared<imaging::ShownPage>();
        const std::uint64_t id =
            pageJobs().submit(std::move(key), Priority::ReadAhead, owner, [view, made](JobContext &c, JobOutput &out) {
                if (c.cancelled())
                    return;
                // Only the picture: the full page is read when a use needs it.
                *made = imaging::readShown(c.document(), c.key().page, view.params, view.scaleMethod,
                                           imaging::RenderTarget::Screen);
                out.scale = made->scale;
                out.region = made->region;
            });
        pending_.push_back({id, page, view, owner, std::move(made)});
    }
}

void Model::received(const JobResult &result)
{
    const auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Pending &p) { return p.id == result.id; });
    if (it == pending_.end())
        return;
    const Pending p = *it;
    pending_.erase(it);
    // A page that cannot be read ahead is read when it is asked for, and
    // its error shown then.
    if (!result.output || !(result.key.file == identity()))
        return;
    if (holds(p.page, p.view) || int(ready_.size()) >= budget_)
        return;
    ReadyPage ready = readyPage(p.page, std::move(*p.made), p.view);
    if (ready.holdsPicture())
        ready_.push_back(std::move(ready));
}

void Model::cancel(const void *owner)
{
    std::erase_if(pending_, [&](const Pending &p) {
        if (p.owner != owner)
            return false;
        cancelJob(p.id);
        return true;
    });
}

void Model::drop()
{
    for (const Pending &p : pending_)
        cancelJob(p.id);
    pending_.clear();
    ready_.clear();
}

} // namespace document
