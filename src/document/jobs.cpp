#include "document/jobs.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>

#include "imaging/error.h"
#include "imaging/foreign_render.h"

namespace document {

void JobContext::progress(int percent)
{
    if (progress_)
        progress_(id_, std::clamp(percent, 0, 100));
}

imaging::Document &JobContext::document()
{
    const auto stale = [&] {
        return imaging::Error("cannot read " + key_.path + ": the file changed since it was opened");
    };
    if (reader_.doc && reader_.path == key_.path && reader_.file == key_.file) {
        // Kept open from an earlier job: still the same file?
        if (imaging::FileIdentity::of(key_.path) != key_.file)
            throw stale();
        return *reader_.doc;
    }
    reader_.doc.reset(); // what the work keeps stays
    // Checked before and after opening, so offsets read belong to that file.
    if (imaging::FileIdentity::of(key_.path) != key_.file)
        throw stale();
    auto doc = imaging::openDocument(key_.path);
    if (imaging::FileIdentity::of(key_.path) != key_.file)
        throw stale();
    reader_.doc = std::move(doc);
    reader_.path = key_.path;
    reader_.file = key_.file;
    return *reader_.doc;
}

Jobs::Jobs(int workers, QObject *parent) : QObject(parent)
{
    qRegisterMetaType<document::JobResult>();
    if (workers <= 0)
        workers = int(std::max(2u, std::thread::hardware_concurrency()));
    workers_.reserve(std::size_t(workers));
    for (int i = 0; i < workers; ++i)
        workers_.emplace_back([this] { work(); });
    // A thread allocates as it starts, before it runs work() and outside
    // anything work() holds; a child process forked by the caller meanwhile
    // could inherit a lock of the allocator held by a starting thread. The
    // pool is ready once every worker is.
    std::unique_lock lock(mutex_);
    started_.wait(lock, [&] { return startedCount_ == workers; });
}

Jobs::~Jobs()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        queue_.clear();
        for (auto &[id, entry] : live_)
            entry.second->store(true);
        live_.clear();
    }
    wake_.notify_all();
    for (std::thread &t : workers_)
        t.join();
}

std::uint64_t Jobs::submit(JobKey key, Priority priority, const void *owner, JobWork work)
{
    std::uint64_t id;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        auto flag = std::make_shared<std::atomic<bool>>(false);
        live_.emplace(id, std::make_pair(owner, flag));
        Job job{id, std::move(key), priority, owner, std::move(work), std::move(flag)};
        // After every job of the same or a higher priority.
        const auto at =
            std::find_if(queue_.begin(), queue_.end(), [&](const Job &j) { return int(j.priority) > int(priority); });
        queue_.insert(at, std::move(job));
    }
    wake_.notify_one();
    return id;
}

void Jobs::cancel(std::uint64_t id)
{
    std::deque<Job> gone; // freed outside the lock
    std::lock_guard lock(mutex_);
    const auto it = live_.find(id);
    if (it == live_.end())
        return;
    it->second.second->store(true);
    live_.erase(it);
    const auto q = std::find_if(queue_.begin(), queue_.end(), [&](const Job &j) { return j.id == id; });
    if (q != queue_.end()) {
        gone.push_back(std::move(*q));
        queue_.erase(q);
    }
}

void Jobs::cancelOwner(const void *owner)
{
    std::deque<Job> gone;
    std::lock_guard lock(mutex_);
    for (auto it = live_.begin(); it != live_.end();) {
        if (it->second.first == owner) {
            it->second.second->store(true);
            it = live_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = queue_.begin(); it != queue_.end();) {
        if (it->owner == owner) {
            gone.push_back(std::move(*it));
            it = queue_.erase(it);
        } else {
            ++it;
        }
    }
}

void Jobs::prioritise(const std::vector<std::uint64_t> &ids)
{
    std::unordered_map<std::uint64_t, std::size_t> rank;
    for (std::size_t i = 0; i < ids.size(); ++i)
        rank.emplace(ids[i], i);
    std::lock_guard lock(mutex_);
    const auto rankOf = [&](const Job &j) {
        const auto it = rank.find(j.id);
        return it == rank.end() ? ids.size() : it->second;
    };
    // Stable: the jobs not named keep their order after those named.
    std::stable_sort(queue_.begin(), queue_.end(), [&](const Job &a, const Job &b) {
        if (a.priority != b.priority)
            return int(a.priority) < int(b.priority);
        return rankOf(a) < rankOf(b);
    });
}

int Jobs::outstanding() const
{
    std::lock_guard lock(mutex_);
    return int(live_.size());
}

void Jobs::deliver(const JobResult &result)
{
    {
        std::lock_guard lock(mutex_);
        if (live_.erase(result.id) == 0)
            return; // cancelled while its result was on its way
    }
    emit finished(result);
}

void Jobs::post(std::function<void()> f)
{
    bool first;
    {
        std::lock_guard lock(mutex_);
        outbox_.push_back(std::move(f));
        first = outbox_.size() == 1;
    }
    // One drain takes everything posted until it runs.
    if (first)
        QMetaObject::invokeMethod(this, "drainOutbox", Qt::QueuedConnection);
}

void Jobs::drainOutbox()
{
    std::deque<std::function<void()>> calls;
    {
        std::lock_guard lock(mutex_);
        calls.swap(outbox_);
    }
    for (auto &call : calls)
        call();
}

void Jobs::work()
{
    {
        std::lock_guard lock(mutex_);
        ++startedCount_;
    }
    started_.notify_all();
    JobContext::Reader reader;
    auto report = [this](std::uint64_t id, int percent) {
        post([this, id, percent] {
            bool live;
            {
                std::lock_guard lock(mutex_);
                live = live_.count(id) != 0;
            }
            if (live)
                emit progressed(id, percent);
        });
    };
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (stop_)
            break;
        // From taking a job to the next wait this thread allocates and frees
        // (the job, its result, the hand-over, the reader let go of): for
        // all of it, not only the work, a child is not forked meanwhile.
        lock.unlock();
        const imaging::ThreadPageWork pageWork;
        lock.lock();
        if (stop_ || queue_.empty())
            continue;
        Job job = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();

        JobResult result;
        result.id = job.id;
        result.priority = job.priority;
        result.owner = job.owner;
        if (!job.cancelled->load()) {
            auto out = std::make_shared<JobOutput>();
            try {
                JobContext context(job.key, job.id, job.cancelled.get(), reader, report);
                job.work(context, *out);
                result.output = std::move(out);
            } catch (const std::exception &e) {
                result.error = e.what();
            } catch (...) {
                result.error = "the work failed";
            }
        }
        result.key = std::move(job.key);
        if (!job.cancelled->load())
            post([this, r = std::move(result)] { deliver(r); });
        job = Job();
        // A reader of a file no job asks for any more is let go of.
        lock.lock();
        if (queue_.empty() && (reader.doc || reader.kept.has_value())) {
            lock.unlock();
            reader = JobContext::Reader();
            lock.lock();
        }
    }
    lock.unlock();
}

namespace {
QPointer<Jobs> g_pageJobs;
}

Jobs &pageJobs()
{
    if (!g_pageJobs)
        g_pageJobs = new Jobs(0, QCoreApplication::instance());
    return *g_pageJobs;
}

Jobs *pageJobsIfAny()
{
    return g_pageJobs;
}

} // namespace document
