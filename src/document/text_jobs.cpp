/*
 * Keeps one record per followed file and carries each page's text from background jobs to the
 * followers' callbacks. follow() finds or makes the record and submits a hashing job; received()
 * matches each result to its record by owner address and passes it to identified(), which settles
 * cached pages and submits jobs for the others. Outcomes are stored by settle() or fail(), and
 * tell() then delivers whatever a follower's flags show as untold. The records are touched on the
 * interface thread alone; jobs work on copies, since a record can be erased while they run.
 */
#include "document/text_jobs.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>
#include <any>
#include <optional>
#include <unordered_map>

#include "imaging/error.h"
#include "text/cache.h"

namespace document {

namespace {

// The hashing job goes before every page, so that a file just opened shows
// what the cache knows of it while other files are still being recognised.
constexpr Priority kIdentify = Priority::ShownPage;
constexpr Priority kPage = Priority::ReadAhead;

std::uint64_t cacheBytes(const text::TextSettings &s)
{
    // Widened before the shift so that large sizes do not overflow an int: 4096 MB gives
    // 4294967296 bytes. Zero or a negative setting counts as 1 MB, 1048576 bytes.
    return std::uint64_t(std::max(s.cacheMB, 1)) << 20;
}

} // namespace

// What the hashing job found.
struct TextJobs::Identified {
    text::FileIdentity file;
    std::string recipe;
    std::vector<text::PageOutcome> cached;
    bool recognisable = true; // else every page not cached has no text
};

// The address of a File is the owner of its jobs, so records are held by unique_ptr and stay put
// while files_ grows or shrinks.
struct TextJobs::File {
    // Unlike the address, never given to a later File, so code that waited or ran a callback can
    // tell whether its file still exists.
    std::uint64_t serial;
    std::string path;
    imaging::FileIdentity identity;
    int pageCount;
    std::string cacheDir;
    std::vector<int> order;
    std::optional<Identified> known; // once hashed
    // Stays set, so a follower that joins after the failure is told of it too.
    std::optional<std::string> failed;
    // Null until the page is settled. Shared, so an outcome being handed to a callback outlives
    // the record.
    std::vector<std::shared_ptr<const text::PageOutcome>> done; // by page
    std::unordered_map<int, std::uint64_t> queued; // page: its job
    std::vector<Follower> followers;
};

namespace {
std::uint64_t g_serial = 0;
}

TextJobs::TextJobs(const text::TextSettings &settings, std::string cacheDir, QObject *parent)
    : QObject(parent), settings_(settings), cacheDir_(std::move(cacheDir)), jobs_(text::effectiveWorkers(settings))
{
    connect(&jobs_, &Jobs::finished, this, &TextJobs::received);
}

// Defined here because destroying files_ needs the complete File type.
TextJobs::~TextJobs() = default;

// The page count must match too, since done and every follower's flags are sized by it.
TextJobs::File *TextJobs::find(const std::string &path, const imaging::FileIdentity &file, int pageCount) const
{
    for (const auto &f : files_)
        if (f->path == path && f->identity == file && f->pageCount == pageCount)
            return f.get();
    return nullptr;
}

// follow() takes a follower off its earlier file first, so it is in one record at most and the
// first match is enough.
TextJobs::File *TextJobs::fileOf(const void *follower) const
{
    for (const auto &f : files_)
        for (const Follower &fo : f->followers)
            if (fo.who == follower)
                return f.get();
    return nullptr;
}

void TextJobs::follow(const void *follower, const std::string &path, const imaging::FileIdentity &file, int pageCount,
                      std::vector<int> order, PageDone pageDone, FileFailed fileFailed)
{
    // A negative count would become a huge size when cast for the resize below.
    pageCount = std::max(0, pageCount);
    File *f = find(path, file, pageCount);
    if (fileOf(follower) != f)
        unfollow(follower); // f, another file, stays
    if (!f) {
        auto made = std::make_unique<File>();
        f = made.get();
        f->serial = ++g_serial;
        f->path = path;
        f->identity = file;
        f->pageCount = pageCount;
        f->cacheDir = cacheDir_.empty() ? text::defaultCacheDir() : cacheDir_;
        f->done.resize(std::size_t(f->pageCount));
        files_.push_back(std::move(made));
        const text::TextSettings settings = settings_;
        const std::string dir = f->cacheDir;
        const int count = f->pageCount;
        // Page -1 marks the hashing job; received() tells it from page jobs by that.
        jobs_.submit({path, file, -1}, kIdentify, f, [settings, dir, count](JobContext &c, JobOutput &out) {
            const JobKey &k = c.key();
            Identified r;
            r.file = text::identifyFile(k.path);
            // The file may have changed between its opening and this job; text of the new content
            // must not be given out for the old.
            if (r.file.stamp != k.file)
                throw imaging::Error("cannot read " + k.path + ": " + text::kChangedSinceOpened);
            // With recognition off, missing languages are no reason to fail a file that may carry
            // its own text.
            if (settings.recognition)
                text::checkLanguages(settings.languages);
            r.recipe = text::recognitionRecipe(settings.languages);
            r.recognisable = settings.recognition || text::mayCarryText(k.path);
            const text::TextCache cache(dir, cacheBytes(settings));
            for (int p = 0; p < count && !c.cancelled(); ++p)
                if (std::optional<text::PageText> t = cache.find(r.file, p, r.recipe))
                    r.cached.push_back({p, std::move(t), {}, true});
            out.data = std::make_shared<Identified>(std::move(r));
        });
    }
    auto told = [&]() -> Follower * {
        for (Follower &fo : f->followers)
            if (fo.who == follower)
                return &fo;
        return nullptr;
    };
    if (Follower *fo = told()) {
        // The same file again: the follower starts afresh.
        fo->pageDone = std::move(pageDone);
        fo->fileFailed = std::move(fileFailed);
        // One flag a page and a last one for the file's failure: 3 pages take 4 flags, and
        // told.back() is the failure's.
        fo->told.assign(std::size_t(f->pageCount) + 1, false);
    } else {
        f->followers.push_back({follower, std::move(pageDone), std::move(fileFailed),
                                std::vector<bool>(std::size_t(f->pageCount) + 1, false)});
    }
    f->order = std::move(order);
    prioritise(*f);
    const std::uint64_t serial = f->serial;
    // Found again by serial, as the file may be gone when this runs. The loop is left along with
    // tell(), whose callbacks can change files_.
    QMetaObject::invokeMethod(
        this,
        [this, serial] {
            for (const auto &file : files_)
                if (file->serial == serial)
                    return tell(*file);
        },
        Qt::QueuedConnection);
}

void TextJobs::reorder(const void *follower, const std::vector<int> &order)
{
    if (File *f = fileOf(follower)) {
        // While the file is still being hashed nothing is queued, and the stored order takes
        // effect in submitPages().
        f->order = order;
        prioritise(*f);
    }
}

void TextJobs::unfollow(const void *follower)
{
    File *f = fileOf(follower);
    if (!f)
        return;
    f->followers.erase(std::remove_if(f->followers.begin(), f->followers.end(),
                                      [&](const Follower &fo) { return fo.who == follower; }),
                       f->followers.end());
    if (!f->followers.empty())
        return;
    // Must come before the erase: a later File could get the same address and be taken for the
    // owner of these jobs.
    jobs_.cancelOwner(f);
    files_.erase(std::find_if(files_.begin(), files_.end(), [&](const auto &p) { return p.get() == f; }));
}

// Pages without a queued job are skipped: for order 4, 5, 3 with 5 already done, the jobs of 4 and
// 3 are passed on.
void TextJobs::prioritise(File &f)
{
    std::vector<std::uint64_t> ids;
    for (const int p : f.order)
        if (const auto it = f.queued.find(p); it != f.queued.end())
            ids.push_back(it->second);
    if (!ids.empty())
        jobs_.prioritise(ids);
}

void TextJobs::received(const JobResult &result)
{
    // The owner is only compared, not dereferenced, so a result for an erased file is dropped
    // harmlessly.
    const auto it = std::find_if(files_.begin(), files_.end(), [&](const auto &f) { return f.get() == result.owner; });
    if (it == files_.end())
        return;
    File &f = **it;
    const int page = result.key.page;
    if (page < 0) {
        const auto *r = result.output ? std::any_cast<std::shared_ptr<Identified>>(&result.output->data) : nullptr;
        if (!r || !*r)
            return fail(f, result.error.empty() ? "the file's text cannot be looked for" : result.error);
        return identified(f, **r);
    }
    if (page >= f.pageCount)
        return;
    f.queued.erase(page);
    const auto *o = result.output ? std::any_cast<std::shared_ptr<text::PageOutcome>>(&result.output->data) : nullptr;
    // A job that brought no outcome settles its page as a failure, so followers still hear about
    // that page.
    settle(f, o && *o ? **o : text::pageFailure(f.path, page, result.error));
    tell(f);
}

void TextJobs::identified(File &f, const Identified &r)
{
    f.known = r;
    for (const text::PageOutcome &o : r.cached)
        settle(f, o);
    // The outcomes now live in done; only the identity and the recipe are needed from here on.
    f.known->cached.clear();
    if (!r.recognisable)
        for (int p = 0; p < f.pageCount; ++p)
            if (!f.done[std::size_t(p)])
                settle(f, text::pageFailure(f.path, p, "recognition is off"));
    submitPages(f);
    // Kept last, because a callback may unfollow and so destroy f.
    tell(f);
}

// Duplicates and pages out of range are dropped from the order: with 5 pages and order 2, 3, 1, 3,
// 9 the jobs are submitted as 2, 3, 1, 0, 4.
void TextJobs::submitPages(File &f)
{
    std::vector<int> pages;
    std::vector<bool> named(std::size_t(f.pageCount), false);
    for (const int p : f.order)
        if (p >= 0 && p < f.pageCount && !named[std::size_t(p)]) {
            named[std::size_t(p)] = true;
            pages.push_back(p);
        }
    // Pages the order leaves out are still wanted, last.
    for (int p = 0; p < f.pageCount; ++p)
        if (!named[std::size_t(p)])
            pages.push_back(p);
    const text::TextSettings settings = settings_;
    const text::FileIdentity file = f.known->file;
    const std::string recipe = f.known->recipe, dir = f.cacheDir;
    for (const int p : pages) {
        if (f.done[std::size_t(p)] || f.queued.count(p))
            continue;
        f.queued[p] = jobs_.submit(
            {f.path, f.identity, p}, kPage, &f, [settings, file, recipe, dir](JobContext &c, JobOutput &out) {
                using Kept = std::shared_ptr<text::FileRecogniser>;
                // What a job leaves in kept() is found by later ones, so the recogniser is made
                // anew only when it does not serve this file.
                Kept *kept = std::any_cast<Kept>(&c.kept());
                if (!kept || !*kept || !(*kept)->serves(c.key().path, file)) {
                    c.kept().reset(); // the helper of another file ends first
                    c.kept() = std::make_shared<text::FileRecogniser>(c.key().path, file, recipe, settings, dir);
                    kept = std::any_cast<Kept>(&c.kept());
                }
                out.data = std::make_shared<text::PageOutcome>((*kept)->page(c.key().page, &c.cancelFlag()));
            });
    }
    // The file asked for last goes first: the user is looking at it.
    prioritise(f);
}

// The first outcome of a page stands; later ones are ignored, so followers never see a page
// change.
void TextJobs::settle(File &f, const text::PageOutcome &o)
{
    if (o.page < 0 || o.page >= f.pageCount || f.done[std::size_t(o.page)])
        return;
    f.done[std::size_t(o.page)] = std::make_shared<const text::PageOutcome>(o);
}

void TextJobs::fail(File &f, const std::string &reason)
{
    f.failed = reason;
    for (const auto &[page, id] : f.queued)
        jobs_.cancel(id);
    f.queued.clear();
    tell(f);
}

// Each round finds one thing not yet told, marks it, calls back and starts over; it ends when a
// round finds nothing. A follower gets its finished pages in ascending order, then the failure if
// there is one.
void TextJobs::tell(File &file)
{
    // A callback may follow or unfollow anything, this file included: after
    // each, the file and its follower are looked for again.
    const std::uint64_t serial = file.serial;
    for (;;) {
        File *f = nullptr;
        for (const auto &p : files_)
            if (p->serial == serial)
                f = p.get();
        if (!f)
            return;
        std::function<void()> call;
        for (Follower &fo : f->followers) {
            for (int p = 0; p < f->pageCount && !call; ++p) {
                if (f->done[std::size_t(p)] && !fo.told[std::size_t(p)]) {
                    // Marked before the call, so that a tell() reached from within the callback
                    // does not hand over the page twice.
                    fo.told[std::size_t(p)] = true;
                    // Holds copies of the callback and the outcome, as the callback may remove its
                    // own follower while it runs.
                    call = [cb = fo.pageDone, o = f->done[std::size_t(p)]] {
                        if (cb)
                            cb(*o);
                    };
                }
            }
            if (!call && f->failed && !fo.told.back()) {
                fo.told.back() = true;
                call = [cb = fo.fileFailed, why = *f->failed] {
                    if (cb)
                        cb(why);
                };
            }
            if (call)
                break;
        }
        if (!call)
            return;
        call();
    }
}

namespace {

bool sameSettings(const text::TextSettings &a, const text::TextSettings &b)
{
    // Compares the worker counts in effect, so settings that differ only in how they reach the
    // same count share one object.
    return a.languages == b.languages && a.recognition == b.recognition
           && text::effectiveWorkers(a) == text::effectiveWorkers(b) && a.cacheMB == b.cacheMB
           && a.pageSeconds == b.pageSeconds && a.memoryMB == b.memoryMB;
}

} // namespace

TextJobs &textJobs(const text::TextSettings &settings)
{
    // The application object owns these; a QPointer turns null when its object is destroyed, and
    // such entries are cleared first. Changed settings get a new object, and the earlier one goes
    // on serving its followers.
    static std::vector<QPointer<TextJobs>> made;
    made.erase(std::remove_if(made.begin(), made.end(), [](const QPointer<TextJobs> &p) { return !p; }), made.end());
    for (const QPointer<TextJobs> &p : made)
        if (sameSettings(p->settings(), settings))
            return *p;
    made.emplace_back(new TextJobs(settings, {}, QCoreApplication::instance()));
    return *made.back();
}

} // namespace document
