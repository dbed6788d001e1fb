#pragma once
// Output that streams: begin a file, add its pages one after another, commit.
// Nothing of the target changes before commit(): the pages go to a new
// content beside it (safe_file.h), which takes its place only when complete.
// A writer destroyed without commit, a failure or a kill leaves the target as
// it was and no file behind. Pages are written as they are added; the writer
// keeps no page, so memory stays flat in the page count.
#include <memory>
#include <string>

#include "imaging/document.h"
#include "imaging/image.h"

namespace imaging {

struct WriteOptions {
    // Add the pages after those of an existing TIFF, DCX or PDF file (a
    // missing file is made). A PDF keeps its bytes as they are and gets an
    // update section after them.
    bool append = false;
};

class PageWriter {
public:
    virtual ~PageWriter();
    PageWriter(const PageWriter &) = delete;
    PageWriter &operator=(const PageWriter &) = delete;

    // Adds `page` as the next page. Throws Error "cannot write PATH: why"
    // ("cannot append to PATH: why" when appending to an existing file); a
    // second page for a format of one page is refused so ("cannot write
    // /x/a.png: a PNG file holds one page").
    void addPage(const Image &page);
    // Adds page `index` of `source` unchanged. Where the output can take the
    // page's stored data as it is (bilevel TIFF strips into TIFF, one G4 strip
    // into PDF), it is copied without decoding; otherwise the page is read and
    // added as addPage does. Errors reading the page are the reader's.
    void addPage(Document &source, int index);
    // Pages added so far.
    int pageCount() const { return pages_; }
    // Completes the file and puts it in the target's place. Throws Error; the
    // target is then as it was. A writer with no page added refuses ("there
    // is no image to write").
    void commit();

protected:
    PageWriter(const std::string &path, Format format, const std::string &verb);
    // The new content's name, for writers that open it themselves.
    const std::string &workPath() const;
    class FileReplacement &out();
    const std::string &verb() const { return verb_; }
    const std::string &target() const { return path_; }

    virtual void add(const Image &page) = 0;
    // False when the stored page cannot be copied here.
    virtual bool addStored(Document &source, int index);
    virtual void finish() = 0;

private:
    template <typename Fn> void guarded(Fn &&fn);

    std::string path_, verb_;
    Format format_;
    std::unique_ptr<class FileReplacement> out_;
    int pages_ = 0;
    bool failed_ = false;
};

// Begins writing `path` as `format` (formatForWrite). Throws Error for a
// format without a writer, an append to a one-page format, a target that
// cannot be replaced, or an existing file that cannot be appended to.
std::unique_ptr<PageWriter> beginWrite(const std::string &path, Format format, WriteOptions options = {});

} // namespace imaging
