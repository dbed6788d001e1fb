#pragma once
// Output that streams: begin a file, add its pages one after another, commit.
// Nothing of the target changes before commit(): the pages go to a new
// content beside it (safe_file.h), which takes its place only when complete.
// A writer destroyed without commit, a failure or a kill leaves the target as
// it was and no file behind. Pages are written as they are added; the writer
// keeps no page, so memory stays flat in the page count.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imaging/document.h"
#include "imaging/image.h"

namespace imaging {

// What a PDF writer draws over each page after its image (an invisible text
// layer, say), with objects of its own in the file. The writer numbers them:
// `objectCount` numbers are set aside when the first page asks for them and
// the bodies are written at commit.
class PdfPageOverlay {
public:
    virtual ~PdfPageOverlay();
    struct Geometry {
        int ordinal = 0; // the page's place among the pages added, from 0
        double widthPt = 0, heightPt = 0; // its media box
        int pixelWidth = 0, pixelHeight = 0; // the image drawn over it
    };
    struct Page {
        std::string content; // operators after the image's, in a q ... Q of their own; empty: none
        std::string resources; // entries for the page's /Resources ("/Font << /F 7 0 R >>")
    };
    // `firstObject` is the first of the numbers set aside for the objects.
    virtual Page page(const Geometry &geometry, int firstObject) = 0;
    virtual int objectCount() const = 0;
    // The bodies ("<< ... >>", "<< ... >>\nstream\n...\nendstream") of the
    // objects numbered from `firstObject`, once every page is added.
    virtual std::vector<std::string> objects(int firstObject) = 0;
};

struct WriteOptions {
    WriteOptions(bool appendPages = false) : append(appendPages) {}
    // Add the pages after those of an existing TIFF, DCX or PDF file (a
    // missing file is made). A PDF keeps its bytes as they are and gets an
    // update section after them.
    bool append = false;
    // PDF: drawn over every page added (the pages of a file appended to keep
    // theirs; a file that must be rewritten to be appended to gets none).
    std::shared_ptr<PdfPageOverlay> overlay;
    // A new PDF: its document information (with the date it is made) when
    // either is given.
    std::string title, producer;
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
    // Returns the reason (Image::damageReason, possibly empty) when the page
    // was decoded and found damaged; nothing for a whole page or one copied
    // as stored, which is not decoded and so cannot be known damaged.
    std::optional<std::string> addPage(Document &source, int index);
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
std::unique_ptr<PageWriter> beginWrite(const std::string &path, Format format, const WriteOptions &options = {});

} // namespace imaging
