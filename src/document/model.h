#pragma once
// An open document apart from any window: its file, what the file was when
// it was opened, its pages, and the pages decoded ahead of the user. Windows
// on the same unchanged file share one model (Model::open); a window keeps
// only what belongs to its view. Used on the interface thread; decoding
// ahead runs as jobs (document/jobs.h) and lands here when done.
#include <QImage>
#include <QObject>
#include <QRect>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "document/file.h"
#include "document/jobs.h"
#include "imaging/document.h"
#include "imaging/image.h"
#include "imaging/render.h"

namespace document {

// How a page is to be shown: the scale follows from these and the page's size.
struct View {
    imaging::ViewParams params;
    int scaleMethod = imaging::kDefaultScaleMethod;
    bool operator==(const View &o) const
    {
        return params.fitMode == o.params.fitMode && params.zoom == o.params.zoom && params.aspect == o.params.aspect
               && params.viewport == o.params.viewport && scaleMethod == o.scaleMethod;
    }
};

// A page held by the model: the part of it that shows at scroll position
// 0, 0 in the view it was made for, and the page itself when it was made.
// A turn needs only the picture; the full page is read again from the file
// by the uses that need every pixel (readPage).
struct ReadyPage {
    int page = -1;
    imaging::Image image; // the full page; null when only its picture was made
    imaging::PageFacts facts; // of the page, made or not
    bool damaged = false;
    View view;
    imaging::Scale scale;
    QRect region; // in scaled-page pixels
    QImage shown; // may be null
    // A drawn page: all of it at `scale` (imaging::ShownPage::picture).
    imaging::Image picture;
    // Something is held that can be shown.
    bool holdsPicture() const { return image || !shown.isNull() || picture; }
};
// What readShown made, as a page ready for `view`.
ReadyPage readyPage(int page, imaging::ShownPage shown, const View &view);

class Model {
public:
    // The model of the file as it is now: the one already open when its file
    // is unchanged, else a new one. Throws imaging::Error as openDocument.
    static std::shared_ptr<Model> open(const std::string &path);
    ~Model();
    Model(const Model &) = delete;
    Model &operator=(const Model &) = delete;

    const std::string &path() const { return file_.path(); }
    // What the file was when the model (re)opened it.
    const imaging::FileIdentity &identity() const { return file_.identity(); }
    imaging::Format format() const { return file_.format(); }
    int pageCount() const { return file_.pageCount(); }
    imaging::ImageKind kind() const { return file_.kind(); }
    // The file on disk is no longer the one read.
    bool changedOnDisk() const { return file_.changedOnDisk(); }

    // Runs `f(imaging::Document &)` with a reader of the file as it is now
    // (File::withReader); a file changed since it was read is opened again
    // and what was held of it dropped.
    template <typename F> decltype(auto) withReader(F &&f) { return file_.withReader(std::forward<F>(f)); }
    // Decodes a page at full resolution; throws imaging::Error.
    imaging::Image readPage(int index) { return file_.readPage(index); }
    // The picture of a page for a view, without the full page where the
    // page's kind allows (imaging::readShown); throws imaging::Error.
    ReadyPage readShown(int index, const View &view);

    // Pages held: at most this many (2 by default); 0 holds none.
    void setBudget(int pages);
    int budget() const { return budget_; }
    // The page, when it is held; it is no longer held here. Its pictures
    // are kept only when they were made for `view`; a page held only as
    // pictures for another view is of no use then, and nothing comes.
    std::optional<ReadyPage> take(int page, const View &view);
    // Held and ready for that view.
    bool holds(int page, const View &view) const;
    // Hands over a page the caller has done with (the page it leaves);
    // dropped when the budget is full.
    void offer(ReadyPage page);
    // Decodes and scales these pages for the view ahead of the user, in this
    // order, as jobs of `owner`. Pages held for another view or not asked
    // for go, and so do jobs of the owner for them.
    void readAhead(const std::vector<int> &pages, const View &view, const void *owner);
    // Cancels the owner's jobs (a window closing, a new view).
    void cancel(const void *owner);
    // Forgets every page held and every job asked for.
    void drop();

    // Open models (for tests and diagnostics).
    static int openCount();

private:
    explicit Model(const std::string &path);
    void received(const JobResult &result);

    struct Pending {
        std::uint64_t id;
        int page;
        View view;
        const void *owner;
        // Filled by the job on its worker, read here once it is delivered.
        std::shared_ptr<imaging::ShownPage> made;
    };
    File file_;
    int budget_ = 2;
    std::vector<ReadyPage> ready_;
    std::vector<Pending> pending_;
    QObject receiver_; // context of the connection to the jobs' results
};

} // namespace document
