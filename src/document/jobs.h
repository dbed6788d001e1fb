#pragma once
// Background work on pages: one queue, served by worker threads, in order of
// priority (the page shown first, then pages read ahead, then thumbnails)
// and, within one priority, in the order asked. Each worker keeps its own
// reader of the file it last worked on (documents are never shared between
// threads). Results arrive on the thread that owns the Jobs object (the
// interface thread) through the finished signal; nothing here waits for a
// worker, except the destructor for a job already under way.
//
// Text recognition runs on a Jobs object of its own (document/text_jobs.h),
// so that long recognition never holds up a page the user is waiting for.
#include <QImage>
#include <QMetaType>
#include <QObject>
#include <QRect>
#include <any>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "imaging/document.h"
#include "imaging/image.h"
#include "imaging/render.h"

namespace document {

enum class Priority { ShownPage = 0, ReadAhead = 1, Thumbnail = 2 };

// Which page of which file a job works on. The identity is the one the
// file had when the job was asked for: a file that changed since is not read.
struct JobKey {
    std::string path;
    imaging::FileIdentity file;
    int page = -1;
};

// What a job made: the page's pixels and, when it was made for a view, the
// part of it that shows first.
struct JobOutput {
    imaging::Image page;
    imaging::Scale scale;
    QRect region;
    QImage shown;
    // What work other than a page's pixels made (a page's text).
    std::any data;
};

// Handed to the work of a job on its worker.
class JobContext {
public:
    const JobKey &key() const { return key_; }
    bool cancelled() const { return cancelled_->load(std::memory_order_relaxed); }
    // The same, for work that watches it itself (a helper process's wait).
    const std::atomic<bool> &cancelFlag() const { return *cancelled_; }
    // 0 to 100; reported through Jobs::progressed.
    void progress(int percent);
    // The worker's reader of the job's file, opened when needed. Throws
    // imaging::Error when the file is no longer the one the job was asked for.
    imaging::Document &document();
    // What the work keeps on this worker from one job to the next (a helper
    // process for the file), let go of with the reader when the worker has
    // nothing left to do.
    std::any &kept() { return reader_.kept; }

private:
    friend class Jobs;
    struct Reader {
        std::unique_ptr<imaging::Document> doc;
        std::string path;
        imaging::FileIdentity file;
        std::any kept;
    };
    JobContext(const JobKey &key, std::uint64_t id, const std::atomic<bool> *cancelled, Reader &reader,
               std::function<void(std::uint64_t, int)> progress)
        : key_(key), id_(id), cancelled_(cancelled), reader_(reader), progress_(std::move(progress))
    {}
    const JobKey &key_;
    std::uint64_t id_;
    const std::atomic<bool> *cancelled_;
    Reader &reader_;
    std::function<void(std::uint64_t, int)> progress_;
};

// Fills `out`; throws (imaging::Error or else) to report a failure.
using JobWork = std::function<void(JobContext &, JobOutput &)>;

struct JobResult {
    std::uint64_t id = 0;
    JobKey key;
    Priority priority = Priority::Thumbnail;
    const void *owner = nullptr;
    // Shared so that the signal can carry it; the receiver that asked for the
    // job moves the page out. Null when the job failed.
    std::shared_ptr<JobOutput> output;
    std::string error; // the failure's description
};

class Jobs : public QObject {
    Q_OBJECT
public:
    // `workers` threads (0: one per processor, at least two).
    explicit Jobs(int workers = 0, QObject *parent = nullptr);
    // Cancels every job; a job under way finishes on its worker first.
    ~Jobs() override;
    Jobs(const Jobs &) = delete;
    Jobs &operator=(const Jobs &) = delete;

    // Queues a job and returns its id (never 0). `owner` groups jobs for
    // cancelOwner (a window, a model); it is never dereferenced.
    std::uint64_t submit(JobKey key, Priority priority, const void *owner, JobWork work);
    // After a cancel, finished is never emitted for the job; one under way
    // is told through JobContext::cancelled and its result dropped.
    void cancel(std::uint64_t id);
    void cancelOwner(const void *owner);
    // The queued jobs among `ids` go, in that order, ahead of the other
    // queued jobs of their priority (a jump to another page); jobs under way
    // or gone are left as they are.
    void prioritise(const std::vector<std::uint64_t> &ids);
    // Jobs asked for that have not been delivered or cancelled.
    int outstanding() const;
    int workerCount() const { return int(workers_.size()); }

signals:
    void finished(const document::JobResult &result);
    void progressed(std::uint64_t id, int percent);

private:
    struct Job {
        std::uint64_t id;
        JobKey key;
        Priority priority;
        const void *owner;
        JobWork work;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };
    void work();
    void deliver(const JobResult &result);
    // Hands `f` from a worker to the interface thread. What crosses goes
    // through mutex_, so that every thread checker sees the hand-over (the
    // event queue's own locks are Qt's, which it cannot see).
    void post(std::function<void()> f);
    Q_INVOKABLE void drainOutbox();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable started_;
    int startedCount_ = 0; // workers that have begun
    bool stop_ = false;
    std::uint64_t nextId_ = 1;
    std::deque<Job> queue_; // sorted by priority, then by id
    std::deque<std::function<void()>> outbox_; // for the interface thread
    // Every job not yet delivered or cancelled, queued or under way.
    std::unordered_map<std::uint64_t, std::pair<const void *, std::shared_ptr<std::atomic<bool>>>> live_;
    std::vector<std::thread> workers_;
};

// The program's pool for page work (decoding, read-ahead, thumbnails),
// created on first use as a child of the application object.
Jobs &pageJobs();
// The same pool when it exists, else null (it is never made by this).
Jobs *pageJobsIfAny();

} // namespace document

Q_DECLARE_METATYPE(document::JobResult)
