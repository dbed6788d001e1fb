#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "imaging/image.h"

namespace imaging {

enum class Format { Unknown, Tiff, Dcx, Pcx, Gif, Jpeg, Bmp, Png, Eps, Wmf, Pdf };

// Pixels, or a drawing (metafiles, EPS) that is always shown fitted and
// cannot be edited. The values are the ones lumeno-page prints.
enum class ImageKind { Raster = 0, Vector = 1 };

// Lower-case short name: "tiff", "dcx", "pcx", "gif", "jpeg", "bmp", "png", "eps", "wmf", "pdf".
const char *formatName(Format f);

// Format from the first bytes of a file; Unknown when nothing matches.
Format sniffFormat(const unsigned char *data, std::size_t size);
// Format from a file name's extension, without regard to case; Unknown if none.
Format formatFromExtension(const std::string &path);

// Resolution at which vector documents (EPS, WMF) are rendered to pixels.
constexpr int kVectorRenderDpi = 150;

// Resolution at which PDF pages that are not a single scanned image are
// drawn (the PdfRenderDpi setting). Values out of range mean the default.
constexpr int kDefaultPdfRenderDpi = 300, kMinPdfRenderDpi = 36, kMaxPdfRenderDpi = 1200;
void setPdfRenderDpi(int dpi);
int pdfRenderDpi();

// A page whose rows are decoded on demand, from the top down, so that work on
// the first rows (scaling them for the screen) can follow the decoder while
// they are still in the cache. The page's size and resolution are there from
// the start, its pixel buffer once a row is decoded; rows from rowsDone() on
// hold nothing yet. Belongs to the document that made
// it, which must outlive it and read no other page in between.
class PageRows {
public:
    virtual ~PageRows() = default;
    PageRows(const PageRows &) = delete;
    PageRows &operator=(const PageRows &) = delete;
    const Image &page() const { return page_; }
    int rowsDone() const { return done_; }
    // Decodes until at least `rows` rows (at most the page's height) hold
    // their pixels. Throws Error as readPage does.
    void decodeTo(int rows);
    // The whole page, decoded.
    Image finish();

    // Sees the black pixels of each row as the row is decoded: `edges` holds
    // start, end, start, end, ... of its black runs (end not included), in
    // ascending order within the page. A row with no black pixel may not be
    // reported.
    class RunSink {
    public:
        virtual void blackRuns(int row, const std::uint32_t *edges, std::size_t count) = 0;

    protected:
        ~RunSink() = default;
    };
    // Asks for the rows decoded from now on to be reported to `sink` (null:
    // no more), besides being stored (`keep`) or instead of it; the decoder
    // then decodes no row beyond what decodeTo asks for. False when this page
    // has no runs to give.
    virtual bool reportRuns(RunSink *sink, bool keep = true)
    {
        (void)sink;
        (void)keep;
        return false;
    }
    // False once rows were reported without being stored: the page's pixels
    // are then not all there, and finish() throws. Its size, resolution and
    // damage still stand.
    bool pixelsKept() const { return kept_; }

protected:
    PageRows(Image page, int done) : page_(std::move(page)), done_(done) {}
    // Decodes rows rowsDone() .. rows - 1 and sets done().
    virtual void decodeRows(int rows) = 0;
    void setDone(int rows) { done_ = rows; }
    Image &pixels() { return page_; }
    void dropPixels() { kept_ = false; }

private:
    Image page_;
    int done_ = 0;
    bool kept_ = true;
};

// An open document file. Pages count from 0. Readers keep an index of where
// each page starts, so readPage(k) costs about the same for every k.
class Document {
public:
    virtual ~Document() = default;
    virtual Format format() const = 0;
    virtual int pageCount() const = 0;
    // Decodes page `index`; throws Error (e.g. "page 7 does not exist: the
    // file has 5 pages", or a description of the damage).
    virtual Image readPage(int index) = 0;
    // The same page as readPage, decoded row by row as the caller asks for
    // the rows. Formats without such a decoder hand out the whole page.
    virtual std::unique_ptr<PageRows> readPageRows(int index);
    // Vector: always fitted, not editable (metafiles, EPS).
    virtual ImageKind kind() const { return ImageKind::Raster; }

    // Pages drawn from a description (EPS, WMF, PDF pages that are not a scan) can be
    // drawn again at the size a view needs instead of being scaled down from
    // the full page. For such a page: the size in pixels readPage would give,
    // found without drawing; nothing for pages that keep their own pixels.
    struct PixelSize {
        int width = 0, height = 0;
        // The resolution readPage's page has; 0 for that of PDF drawing
        // (pdfRenderDpi).
        int xres = 0, yres = 0;
    };
    virtual std::optional<PixelSize> drawnPageSize(int index)
    {
        (void)index;
        return std::nullopt;
    }
    // The page drawn at width x height pixels (the drawnPageSize scaled);
    // throws Error, also for a page that drawnPageSize gives nothing for.
    virtual Image drawPageAt(int index, int width, int height);
    const std::string &path() const { return path_; }

protected:
    explicit Document(std::string path) : path_(std::move(path)) {}
    // Throws the standard "page N does not exist" error when index is out of range.
    void checkPageIndex(int index) const;

private:
    std::string path_;
};

// What a file is on disk: a file replaced (a new inode), rewritten (size or
// modification time) or removed since it was opened gives another identity,
// so whatever was read from it before no longer stands for it.
struct FileIdentity {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t mtimeNs = 0;
    // Spelled out: the PDF reader is built as C++17 under clang (qpdf's headers).
    bool operator==(const FileIdentity &o) const
    {
        return device == o.device && inode == o.inode && size == o.size && mtimeNs == o.mtimeNs;
    }
    // Nothing when the path names no regular file that can be looked at.
    static std::optional<FileIdentity> of(const std::string &path);
};

// Opens a document by its content; the extension is only a fallback when
// the content is not recognised. Throws Error ("cannot open /x/a.tif: not a
// TIFF file", "cannot open /x/b.tif: No such file or directory").
std::unique_ptr<Document> openDocument(const std::string &path);

// Decodes the first page of `path` on a thread of its own, so that it is
// ready when the program, once its windows are set up, opens the file: the
// next openDocument(path) hands it out for readPage(0) if the file is still
// the same. Only a head start: a file that cannot be read gives nothing
// here, and its error comes from that later openDocument. drop() gives up a
// page no one took; the destructor drops it too and waits for the thread.
class FirstPagePreload {
public:
    explicit FirstPagePreload(std::string path);
    ~FirstPagePreload();
    FirstPagePreload(const FirstPagePreload &) = delete;
    FirstPagePreload &operator=(const FirstPagePreload &) = delete;
    void drop();
    // Waits until the page is decoded or given up.
    void wait();

private:
    std::thread thread_;
};

// Writes one page. `format` chooses the writer (see formatForWrite). With
// append, the page is added at the end of an existing TIFF, DCX or PDF file (a
// missing file is created); without it, the file is replaced. A new file is
// written beside the target and renamed over it, so a failed write leaves the
// old file as it was. Throws Error.
void writePage(const Image &page, const std::string &path, Format format, bool append);

// Writer for a file name: tif, gif, dcx, pcx, bmp, jpg, pdf (also tiff, jpeg, png);
// forceTiff makes it TIFF whatever the extension. Unknown when none fits.
Format formatForWrite(const std::string &path, bool forceTiff);

} // namespace imaging
