/*
 * Turns a path into an open Document, and keeps the parts of the page interface that do not depend
 * on a file format. A file's first bytes choose the reader, its extension is tried when they match
 * nothing, and the codecs' open functions do the rest. A page can also be decoded early:
 * FirstPagePreload fills one process-wide slot from its own thread, and openDocument empties it
 * and wraps the opened document so that page 0 comes from there. The slot's mutex, its wanted flag
 * and the file's identity decide whether that page may still be used. Writing goes the other way,
 * through a PageWriter that is begun, given the page and committed.
 */
#include "imaging/document.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "imaging/codecs/codecs.h"
#include "imaging/error.h"
#include "imaging/foreign_render.h"
#include "imaging/page_writer.h"

namespace fs = std::filesystem;

namespace imaging {

// These strings are compared as well as shown: lumeno_format_open picks its reader by matching its
// argument against the names of Eps and Wmf.
const char *formatName(Format f)
{
    switch (f) {
    case Format::Tiff: return "tiff";
    case Format::Dcx: return "dcx";
    case Format::Pcx: return "pcx";
    case Format::Gif: return "gif";
    case Format::Jpeg: return "jpeg";
    case Format::Bmp: return "bmp";
    case Format::Png: return "png";
    case Format::Eps: return "eps";
    case Format::Wmf: return "wmf";
    case Format::Pdf: return "pdf";
    case Format::Unknown: break;
    }
    return "unknown";
}

// Each test checks n before it looks at d, so a very short file is no problem: the three bytes FF
// D8 FF are a JPEG, while two bytes match nothing.
Format sniffFormat(const unsigned char *d, std::size_t n)
{
    // The magic's length is its literal's, without the closing NUL.
    auto starts = [&]<std::size_t N>(const char(&magic)[N]) { return n >= N - 1 && std::memcmp(d, magic, N - 1) == 0; };
    // NOLINTNEXTLINE(bugprone-string-literal-with-embedded-nul): magic bytes hold NULs; starts takes the array's length
    if (starts("II*\0") || starts("MM\0*") || starts("II+\0") || starts("MM\0+"))
        return Format::Tiff;
    if (starts("\xB1\x68\xDE\x3A"))
        return Format::Dcx;
    if (starts("GIF87a") || starts("GIF89a"))
        return Format::Gif;
    if (starts("\xFF\xD8\xFF"))
        return Format::Jpeg;
    if (starts("\x89PNG\r\n\x1A\n"))
        return Format::Png;
    if (starts("%!PS") || starts("\xC5\xD0\xD3\xC6"))
        return Format::Eps;
    // Placeable metafile, or a bare metafile header (type 1 or 2, 9 words).
    // NOLINTNEXTLINE(bugprone-string-literal-with-embedded-nul): as above
    if (starts("\xD7\xCD\xC6\x9A") || starts("\x01\x00\x09\x00") || starts("\x02\x00\x09\x00"))
        return Format::Wmf;
    if (starts("%PDF-"))
        return Format::Pdf;
    // PCX has a single fixed byte, 0x0A, so the next three header fields must hold plausible
    // values too: 0A 05 01 08 is accepted, 0A 01 01 08 is not.
    if (n >= 4 && d[0] == 0x0A && d[1] <= 5 && d[1] != 1 && d[2] <= 1
        && (d[3] == 1 || d[3] == 2 || d[3] == 4 || d[3] == 8))
        return Format::Pcx;
    // Two letters alone would match ordinary text, so the 14 bytes of a full BMP file header must
    // be there too.
    if (starts("BM") && n >= 14)
        return Format::Bmp;
    return Format::Unknown;
}

static std::string lowerExtension(const std::string &path)
{
    std::string ext = fs::path(path).extension().string();
    if (!ext.empty() && ext[0] == '.')
        ext.erase(0, 1);
    // tolower is undefined for negative values, which a plain char can hold for bytes above 127,
    // hence the cast.
    for (char &c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

Format formatFromExtension(const std::string &path)
{
    const std::string e = lowerExtension(path);
    if (e == "tif" || e == "tiff")
        return Format::Tiff;
    if (e == "dcx")
        return Format::Dcx;
    if (e == "pcx")
        return Format::Pcx;
    if (e == "gif")
        return Format::Gif;
    if (e == "jpg" || e == "jpeg" || e == "jpe" || e == "jfif")
        return Format::Jpeg;
    if (e == "bmp" || e == "dib")
        return Format::Bmp;
    if (e == "png")
        return Format::Png;
    if (e == "eps" || e == "ps" || e == "epsf")
        return Format::Eps;
    if (e == "wmf")
        return Format::Wmf;
    if (e == "pdf")
        return Format::Pdf;
    return Format::Unknown;
}

// EPS and WMF can be read but not written, so "a.eps" gives Unknown here unless forceTiff is set.
Format formatForWrite(const std::string &path, bool forceTiff)
{
    if (forceTiff)
        return Format::Tiff;
    switch (Format f = formatFromExtension(path)) {
    case Format::Tiff:
    case Format::Dcx:
    case Format::Pcx:
    case Format::Gif:
    case Format::Jpeg:
    case Format::Bmp:
    case Format::Png:
    case Format::Pdf: return f;
    default: return Format::Unknown;
    }
}

namespace {
std::atomic<int> g_pdfRenderDpi{kDefaultPdfRenderDpi};
}

void setPdfRenderDpi(int dpi)
{
    // A value out of range is not moved to the nearest limit: 1200 is kept, but 1201 gives 300.
    g_pdfRenderDpi = dpi >= kMinPdfRenderDpi && dpi <= kMaxPdfRenderDpi ? dpi : kDefaultPdfRenderDpi;
}

int pdfRenderDpi()
{
    return g_pdfRenderDpi;
}

void PageRows::decodeTo(int rows)
{
    // Asking for 150 rows of a 100-row page decodes 100; asking again for no more than rowsDone()
    // does nothing, so decodeRows is only called here with new rows to decode.
    rows = std::min(rows, page_.height());
    if (rows > done_)
        decodeRows(rows);
}

Image PageRows::finish()
{
    if (!kept_)
        throw Error("the page was decoded for the screen only: read it again to work on it");
    decodeTo(page_.height());
    // The page is moved out, so this object no longer has it: finish() is a last call.
    return std::move(page_);
}

namespace {

// A page decoded whole before it is handed out.
class WholePage final : public PageRows {
public:
    // The parameter hides page() and has been moved from by now, so the height is read through
    // this->page(). With every row marked done, decodeTo never reaches decodeRows.
    explicit WholePage(Image page) : PageRows(std::move(page), 0) { setDone(this->page().height()); }

private:
    void decodeRows(int) override {}
};

} // namespace

std::unique_ptr<PageRows> Document::readPageRows(int index)
{
    return std::make_unique<WholePage>(readPage(index));
}

Image Document::drawPageAt(int index, int, int)
{
    checkPageIndex(index);
    throw Error("page " + std::to_string(index + 1) + " of " + path() + " cannot be drawn at another size");
}

void Document::checkPageIndex(int index) const
{
    const int n = pageCount();
    if (index < 0 || index >= n)
        throw Error("page " + std::to_string(index + 1) + " does not exist: the file has " + std::to_string(n)
                    + (n == 1 ? " page" : " pages"));
}

std::optional<FileIdentity> FileIdentity::of(const std::string &path)
{
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    FileIdentity id;
    id.device = std::uint64_t(st.st_dev);
    id.inode = std::uint64_t(st.st_ino);
    id.size = std::uint64_t(st.st_size);
    // Nanoseconds tell apart two writes within one second: 2 s and 5 ns become 2000000005.
    id.mtimeNs = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return id;
}

namespace codecs {

void requireRegularFile(const std::string &path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throw Error("cannot open " + path + ": " + std::strerror(errno));
    const char *kind = nullptr;
    switch (st.st_mode & S_IFMT) {
    case S_IFREG: return;
    case S_IFDIR: throw Error("cannot open " + path + ": it is a directory");
    case S_IFIFO: kind = "a FIFO"; break;
    case S_IFSOCK: kind = "a socket"; break;
    case S_IFCHR: kind = "a character device"; break;
    case S_IFBLK: kind = "a block device"; break;
    default: throw Error("cannot open " + path + ": it is not a regular file");
    }
    throw Error("cannot open " + path + ": it is " + kind + ", not a file");
}

} // namespace codecs

namespace {

std::unique_ptr<Document> openByContent(const std::string &path)
{
    if (path.empty())
        throw Error("cannot open an image: no file name was given");
    // Checked before fopen, which would wait on a FIFO until something opened it for writing.
    codecs::requireRegularFile(path);
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        throw Error("cannot open " + path + ": " + std::strerror(errno));
    unsigned char head[16] = {};
    const std::size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (n == 0)
        throw Error("cannot open " + path + ": the file is empty");

    Format fmt = sniffFormat(head, n);
    if (fmt == Format::Unknown)
        fmt = formatFromExtension(path);
    switch (fmt) {
    case Format::Tiff: return codecs::openTiff(path);
    case Format::Dcx: return codecs::openDcx(path);
    case Format::Pcx: return codecs::openPcx(path);
    case Format::Gif:
    case Format::Jpeg:
    case Format::Bmp:
    case Format::Png: return codecs::openRaster(path, fmt);
    case Format::Eps: return codecs::openEps(path);
    case Format::Wmf: return codecs::openWmf(path);
    case Format::Pdf: return codecs::openPdf(path);
    case Format::Unknown: break;
    }
    throw Error("cannot open " + path + ": not an image file of a known format");
}

// The one page decoded ahead, waiting for its file to be opened.
struct Preloaded {
    std::mutex mutex;
    std::string path;
    bool wanted = false; // cleared when it is taken, dropped or given up
    // Empty until the thread hands over its page.
    std::optional<FileIdentity> stamp;
    Image page;
};
Preloaded &preloaded()
{
    static Preloaded p;
    return p;
}

// The page decoded ahead, if it is of this file as it is now; it is taken
// only once.
Image takePreloaded(const std::string &path)
{
    Preloaded &p = preloaded();
    std::lock_guard lock(p.mutex);
    // The paths are compared as text, so "./a.tif" does not match "a.tif"; a page waiting for
    // another path stays in the slot.
    if (!p.wanted || p.path != path)
        return Image();
    // This also tells a thread that is still decoding to discard its page.
    p.wanted = false;
    Image page = std::move(p.page);
    p.page = Image();
    // Asked for before it was ready, the page is decoded by the caller, and
    // the thread's is thrown away.
    if (!page || !p.stamp || FileIdentity::of(path) != p.stamp)
        return Image();
    return page;
}

// Hands out the page decoded ahead as page 0; everything else is the file's own.
class WithFirstPage final : public Document {
public:
    // The base is initialised before the members, so doc->path() is read before doc is moved into
    // doc_.
    WithFirstPage(std::unique_ptr<Document> doc, Image first)
        : Document(doc->path()), doc_(std::move(doc)), first_(std::move(first))
    {}
    Format format() const override { return doc_->format(); }
    int pageCount() const override { return doc_->pageCount(); }
    ImageKind kind() const override { return doc_->kind(); }
    Image readPage(int index) override
    {
        // Given out once, without a copy; a second readPage(0) decodes from the file.
        if (index == 0 && first_)
            return std::exchange(first_, Image());
        return doc_->readPage(index);
    }
    std::unique_ptr<PageRows> readPageRows(int index) override
    {
        // The base version calls readPage(0), which takes first_, and wraps it as a fully decoded
        // page.
        if (index == 0 && first_)
            return Document::readPageRows(index);
        return doc_->readPageRows(index);
    }

private:
    std::unique_ptr<Document> doc_;
    Image first_;
};

} // namespace

std::unique_ptr<Document> openDocument(const std::string &path)
{
    // Opened first, so a file that fails to open throws before the slot is touched.
    std::unique_ptr<Document> doc = openByContent(path);
    if (Image first = takePreloaded(path))
        return std::make_unique<WithFirstPage>(std::move(doc), std::move(first));
    return doc;
}

FirstPagePreload::FirstPagePreload(std::string path)
{
    if (path.empty())
        return;
    {
        Preloaded &p = preloaded();
        std::lock_guard lock(p.mutex);
        // The slot is set up before the thread starts; otherwise a quick thread could find wanted
        // still false and lose its page. The path is copied here because the thread's lambda then
        // moves it.
        p.path = path;
        p.wanted = true;
        p.stamp.reset();
        p.page = Image();
    }
    thread_ = std::thread([path = std::move(path)] {
        // All it allocates, the hand-over included, is page work.
        const ThreadPageWork pageWork;
        // Taken before the file is read: if it is rewritten during decoding, this older identity
        // no longer matches in takePreloaded and the page is refused.
        const std::optional<FileIdentity> stamp = FileIdentity::of(path);
        Image page;
        // An exception leaving a thread's function would end the program.
        try {
            // Not openDocument, which would itself take from the slot and clear wanted.
            page = openByContent(path)->readPage(0);
        } catch (const std::exception &) {
            return; // the program's own opening reports it
        }
        Preloaded &p = preloaded();
        std::lock_guard lock(p.mutex);
        // While this thread decoded, the page may have been given up, or the slot set to another
        // path.
        if (p.wanted && p.path == path) {
            p.stamp = stamp;
            p.page = std::move(page);
        }
    });
}

// drop() cannot interrupt decoding, so this may block until the page is finished. The join is
// needed: destroying a joinable std::thread ends the program.
FirstPagePreload::~FirstPagePreload()
{
    drop();
    wait();
}

void FirstPagePreload::wait()
{
    // Not joinable when the path was empty or wait() has already run, so repeated calls are fine.
    if (thread_.joinable())
        thread_.join();
}

void FirstPagePreload::drop()
{
    Preloaded &p = preloaded();
    std::lock_guard lock(p.mutex);
    p.wanted = false;
    p.page = Image();
}

void writePage(const Image &page, const std::string &path, Format format, bool append)
{
    // Tested before beginWrite, so a missing image never starts a write.
    if (!page)
        throw Error("cannot write " + path + ": there is no image to write");
    std::unique_ptr<PageWriter> writer = beginWrite(path, format, WriteOptions{append});
    writer->addPage(page);
    // Reached only if addPage did not throw; otherwise the writer is destroyed uncommitted.
    writer->commit();
}

} // namespace imaging
