#pragma once
// Pages decoded and scaled ahead of the user on a worker thread, so that a
// page step finds its page ready. The worker has its own reader of the file
// (documents are never shared between threads); the control hands it jobs
// and takes the results on its own thread. Nothing here waits for the
// worker: a page that is not ready is simply not there.
#include <QImage>
#include <QRect>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "imaging/document.h"
#include "imaging/image.h"
#include "imaging/render.h"

// What a file was when it was opened; a file replaced or rewritten since
// gives another identity, and nothing read ahead from it is used.
using FileIdentity = imaging::FileIdentity;

// How a page is to be shown: the scale follows from these and the page's size.
struct ReadAheadView {
    imaging::ViewParams params;
    int scaleMethod = imaging::kDefaultScaleMethod;
    bool operator==(const ReadAheadView &o) const
    {
        return params.fitMode == o.params.fitMode && params.zoom == o.params.zoom && params.aspect == o.params.aspect
               && params.viewport == o.params.viewport && scaleMethod == o.scaleMethod;
    }
};

// A page read ahead: the decoded page and the part of it that shows at scroll
// position 0, 0 in the view it was made for.
struct ReadyPage {
    int page = -1;
    imaging::Image image;
    ReadAheadView view;
    imaging::Scale scale;
    QRect region; // in scaled-page pixels
    QImage shown; // rendered for the screen; may be null
};

class PageReadAhead {
public:
    PageReadAhead();
    ~PageReadAhead(); // waits for a page under way
    PageReadAhead(const PageReadAhead &) = delete;
    PageReadAhead &operator=(const PageReadAhead &) = delete;

    // At most this many pages are held, ready or under way; 0 turns it off.
    void setBudget(int pages);
    int budget() const;

    // Reads these pages of the file ahead for the view, in this order. Pages
    // already ready for the same file and view stay; every other page goes,
    // and so does work not yet begun.
    void request(const std::string &path, const FileIdentity &file, const std::vector<int> &pages,
                 const ReadAheadView &view);
    // Hands over a page the caller already has (the page it leaves), as if it
    // had been read ahead; refused (dropped) when the budget is full.
    void offer(const std::string &path, const FileIdentity &file, ReadyPage page);
    // The page, when it is ready for that file; it is no longer held here.
    std::optional<ReadyPage> take(const std::string &path, const FileIdentity &file, int page);
    // The page is ready for that file and that view.
    bool ready(const std::string &path, const FileIdentity &file, int page, const ReadAheadView &view) const;
    // Forgets everything read ahead and everything asked for. A page under
    // way finishes on the worker and is thrown away.
    void drop();

private:
    struct Job {
        std::uint64_t epoch;
        int page;
    };
    void work();
    void startEpochLocked(const std::string &path, const FileIdentity &file, const ReadAheadView &view);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    int budget_ = 2;
    // Everything asked for or held belongs to one file and one epoch; a new
    // file, a new view or a drop starts the next epoch.
    std::uint64_t epoch_ = 0;
    std::string path_;
    FileIdentity file_;
    ReadAheadView view_;
    std::deque<Job> jobs_;
    std::vector<int> wanted_;
    int underWay_ = -1; // page the worker decodes now, -1 none
    std::uint64_t underWayEpoch_ = 0;
    std::vector<ReadyPage> ready_;
    std::thread worker_;
};
