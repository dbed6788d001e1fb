#pragma once
// The text of the pages of open files, made as jobs of a Jobs object of its
// own, so that long recognition never holds up a page the user waits for.
// The text belongs to the file as it was when it was asked for (its path and
// identity), not to a window: windows that follow the same file share its
// work, each page is made once, and the bytes of the file are hashed once
// (for the disk cache's key) however many pages and windows ask.
//
// For each file: first one job that hashes it and takes what the disk cache
// already has, then one job a page, in the order the follower that asked or
// jumped last gave (the page shown first, then its neighbours outwards). When
// no one follows a file any more, what is left of its work is cancelled and
// its helper ended. Used on the interface thread; outcomes arrive there.
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/jobs.h"
#include "imaging/document.h"
#include "text/recognizer.h"
#include "text/settings.h"

namespace document {

class TextJobs : public QObject {
    Q_OBJECT
public:
    using PageDone = std::function<void(const text::PageOutcome &)>;
    // No page of the file can have text (it cannot be read, it changed, the
    // languages are missing): the reason, for every page not done.
    using FileFailed = std::function<void(const std::string &reason)>;

    // Workers: the settings' (text::effectiveWorkers). `cacheDir` empty: the
    // default (text::defaultCacheDir).
    explicit TextJobs(const text::TextSettings &settings, std::string cacheDir = {}, QObject *parent = nullptr);
    ~TextJobs() override;

    const text::TextSettings &settings() const { return settings_; }
    int workerCount() const { return jobs_.workerCount(); }

    // `follower` (never dereferenced) wants the pages of the file `path`,
    // which had `file` for identity and `pageCount` pages when it was read,
    // in `order`. Any earlier file of the follower is left. Pages already
    // done for another follower are handed over soon after, not from within
    // this call; the callbacks are called on this thread until unfollow.
    void follow(const void *follower, const std::string &path, const imaging::FileIdentity &file, int pageCount,
                std::vector<int> order, PageDone pageDone, FileFailed fileFailed);
    // The pages not done are wanted in this order from now on.
    void reorder(const void *follower, const std::vector<int> &order);
    void unfollow(const void *follower);

    // Files followed (for tests and diagnostics).
    int fileCount() const { return int(files_.size()); }

private:
    struct File;
    struct Identified;
    struct Follower {
        const void *who;
        PageDone pageDone;
        FileFailed fileFailed;
        std::vector<bool> told;
    };
    File *find(const std::string &path, const imaging::FileIdentity &file, int pageCount) const;
    File *fileOf(const void *follower) const;
    void received(const JobResult &result);
    void identified(File &f, const Identified &found);
    void submitPages(File &f);
    void settle(File &f, const text::PageOutcome &outcome);
    void fail(File &f, const std::string &reason);
    // Hands every follower of the file what it has not been told yet.
    void tell(File &f);
    void prioritise(File &f);

    text::TextSettings settings_;
    std::string cacheDir_;
    std::vector<std::unique_ptr<File>> files_;
    Jobs jobs_;
};

// The program's text jobs for these settings, created on first use as a
// child of the application object (the workers and their helpers end with it).
TextJobs &textJobs(const text::TextSettings &settings);

} // namespace document
