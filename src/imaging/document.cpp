#include "imaging/document.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "imaging/codecs/codecs.h"
#include "imaging/error.h"
#include "imaging/safe_file.h"

namespace fs = std::filesystem;

namespace imaging {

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
    if (n >= 4 && d[0] == 0x0A && d[1] <= 5 && d[1] != 1 && d[2] <= 1
        && (d[3] == 1 || d[3] == 2 || d[3] == 4 || d[3] == 8))
        return Format::Pcx;
    if (starts("BM") && n >= 14)
        return Format::Bmp;
    return Format::Unknown;
}

static std::string lowerExtension(const std::string &path)
{
    std::string ext = fs::path(path).extension().string();
    if (!ext.empty() && ext[0] == '.')
        ext.erase(0, 1);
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
    g_pdfRenderDpi = dpi >= kMinPdfRenderDpi && dpi <= kMaxPdfRenderDpi ? dpi : kDefaultPdfRenderDpi;
}

int pdfRenderDpi()
{
    return g_pdfRenderDpi;
}

void PageRows::decodeTo(int rows)
{
    rows = std::min(rows, page_.height());
    if (rows > done_)
        decodeRows(rows);
}

Image PageRows::finish()
{
    decodeTo(page_.height());
    return std::move(page_);
}

namespace {

// A page decoded whole before it is handed out.
class WholePage final : public PageRows {
public:
    explicit WholePage(Image page) : PageRows(std::move(page), 0) { setDone(this->page().height()); }

private:
    void decodeRows(int) override {}
};

} // namespace

std::unique_ptr<PageRows> Document::readPageRows(int index)
{
    return std::make_unique<WholePage>(readPage(index));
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

std::unique_ptr<Document> openDocument(const std::string &path)
{
    if (path.empty())
        throw Error("cannot open an image: no file name was given");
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

void writePage(const Image &page, const std::string &pathIn, Format format, bool append)
{
    if (!page)
        throw Error("cannot write " + pathIn + ": there is no image to write");
    if (pathIn.empty())
        throw Error("cannot write an image: no file name was given");
    if (append && format != Format::Tiff && format != Format::Dcx && format != Format::Pdf)
        throw Error(std::string("cannot append a page to ") + pathIn
                    + ": only TIFF, DCX and PDF files hold several pages");
    if (format == Format::Unknown || format == Format::Eps || format == Format::Wmf)
        throw Error("cannot write " + pathIn + ": no writer for this file type");

    std::error_code ec;
    const bool existing = fs::exists(pathIn, ec);
    const bool appendToExisting = append && existing;
    FileReplacement out(pathIn, appendToExisting ? "cannot append to" : "cannot write");
    // The page is added to a copy, so a failure leaves the file as it was.
    if (appendToExisting)
        out.copyTarget();
    try {
        switch (format) {
        case Format::Tiff: codecs::writeTiff(page, out.path(), appendToExisting); break;
        case Format::Dcx: codecs::writeDcx(page, out.path(), appendToExisting); break;
        case Format::Pcx: codecs::writePcx(page, out.path()); break;
        case Format::Pdf: codecs::writePdf(page, out.path(), appendToExisting); break;
        default: codecs::writeRaster(page, out.path(), format); break;
        }
    } catch (const Error &e) {
        // Writers describe a full disk and the file size limit each in their
        // own words; the limit is told plainly.
        if (const std::string limit = out.limitReason(); !limit.empty())
            out.fail(limit);
        // The user knows the file by its own name, not by the temporary one.
        std::string msg = e.what();
        for (std::size_t at; (at = msg.find(out.path())) != std::string::npos;)
            msg.replace(at, out.path().size(), pathIn);
        throw Error(msg);
    }
    out.commit();
}

} // namespace imaging
