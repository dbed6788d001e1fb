// TIFF reading and writing with libtiff.
//
// Reading keeps the TIFF* open for the life of the document and an index of
// directory offsets, so any page is one TIFFSetSubDirectory away. Bilevel and
// other packed single-sample pages are decoded strip by strip straight into
// the Leptonica buffer; everything else goes through a band buffer and a
// per-row conversion. libtiff's messages never reach stderr: they are kept
// and become the reason in our Error texts.
#include "imaging/codecs/codecs.h"

#include <fcntl.h>
#include <leptonica/allheaders.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <sys/stat.h>

#include "imaging/error.h"

namespace imaging::codecs {
namespace {

// More pages than this in one chain is damage, not a document.
constexpr std::size_t kMaxPages = 100000;
// Contiguous strips bigger than this are read a scanline at a time so that a
// single-strip page does not need a second full-page buffer.
constexpr tmsize_t kMaxBandBytes = 32 * 1024 * 1024;
constexpr tmsize_t kMaxTileBytes = 64 * 1024 * 1024;

struct Messages {
    std::string error;
    std::string warning;
    // While set, messages are only noted, not formatted: a damaged fax page
    // gives one per row, and only whether there was one matters.
    bool noteOnly = false;
    bool noted = false;
    // The first message noted so, as the reason a page is damaged.
    std::string firstNote;
    // errno when the first error came: a failed write leaves the system's
    // reason there, while libtiff's own words only say what it was doing.
    int sysErrno = 0;
    void clear()
    {
        error.clear();
        warning.clear();
        sysErrno = 0;
    }
};

// Messages libtiff sends through the process-wide handlers (a few code paths
// have no TIFF* to hand).
thread_local std::string tlsLastError;

std::string formatMessage(const char *fmt, va_list ap)
{
    char buf[1024];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    return buf;
}

int collectError(TIFF *, void *user, const char *, const char *fmt, va_list ap)
{
    const int e = errno;
    auto *m = static_cast<Messages *>(user);
    if (m->sysErrno == 0)
        m->sysErrno = e;
    m->noted = true;
    if (!m->noteOnly)
        m->error = formatMessage(fmt, ap);
    else if (m->firstNote.empty())
        m->firstNote = formatMessage(fmt, ap);
    return 1;
}

int collectWarning(TIFF *, void *user, const char *, const char *fmt, va_list ap)
{
    auto *m = static_cast<Messages *>(user);
    m->noted = true;
    if (!m->noteOnly)
        m->warning = formatMessage(fmt, ap);
    else if (m->firstNote.empty())
        m->firstNote = formatMessage(fmt, ap);
    return 1;
}

void globalError(const char *, const char *fmt, va_list ap)
{
    tlsLastError = formatMessage(fmt, ap);
}
void globalWarning(const char *, const char *, va_list) {}

void quietLibtiff()
{
    static const bool installed = [] {
        TIFFSetErrorHandler(globalError);
        TIFFSetWarningHandler(globalWarning);
        return true;
    }();
    (void)installed;
}

// libtiff reports whole-strip reads as "at scanline 4294967295".
std::string tidy(std::string msg)
{
    const std::string odd = "at scanline 4294967295";
    if (const auto at = msg.find(odd); at != std::string::npos)
        msg.replace(at, odd.size(), "in the page data");
    return msg;
}

// Why a page shows only as far as its data goes.
constexpr const char *kDataCut = "the file ends before the page's data does";

// Why a fax page shows only in part: libtiff's first word about it.
std::string faxDamage(const Messages &m)
{
    if (!m.firstNote.empty())
        return tidy(m.firstNote);
    if (!tlsLastError.empty())
        return tidy(tlsLastError);
    return "its coded data does not decode in full";
}

std::string reasonFrom(const Messages &m, const char *fallback)
{
    if (!m.error.empty())
        return tidy(m.error);
    if (!tlsLastError.empty())
        return tidy(tlsLastError);
    if (!m.warning.empty())
        return tidy(m.warning);
    return fallback;
}

TIFFOpenOptions *openOptions(Messages *m)
{
    quietLibtiff();
    tlsLastError.clear();
    TIFFOpenOptions *opts = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(opts, collectError, m);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, collectWarning, m);
    // A backstop for hostile strip and tile sizes; real pages stay below it.
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, kMaxPageBytes);
    return opts;
}

TIFF *openTiffFile(const std::string &path, const char *mode, Messages *m)
{
    TIFFOpenOptions *opts = openOptions(m);
    TIFF *tif = TIFFOpenExt(path.c_str(), mode, opts);
    TIFFOpenOptionsFree(opts);
    return tif;
}

bool isTiffMagic(const unsigned char *h)
{
    return (h[0] == 'I' && h[1] == 'I' && (h[2] == 42 || h[2] == 43) && h[3] == 0)
           || (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && (h[3] == 42 || h[3] == 43));
}

// ---------------------------------------------------------------- page index

// ---------------------------------------------------------------- sources

// The bytes of a document being read: an open file, or a buffer in memory.
// libtiff and the page index read both through the same calls, so a page
// held in memory decodes exactly as it would from a file.
class Source {
public:
    virtual ~Source() = default;
    // The size now (a file may change while it is open).
    virtual std::uint64_t size() const = 0;
    // Up to n bytes at `at`; fewer only at the end or on an error.
    virtual std::size_t readAt(std::uint64_t at, void *dst, std::size_t n) const = 0;

    // libtiff's view: a position and sequential reads; nothing is written
    // and nothing mapped (a file changed under us gives an error, not a signal).
    TIFF *openTiff(const std::string &name, Messages *m)
    {
        TIFFOpenOptions *opts = openOptions(m);
        TIFF *tif = TIFFClientOpenExt(name.c_str(), "rm", this, readProc, writeProc, seekProc, closeProc, sizeProc,
                                      mapProc, unmapProc, opts);
        TIFFOpenOptionsFree(opts);
        return tif;
    }

    // Drops the bytes kept for small reads, so that what follows sees the
    // file as it is now.
    void forget() { filled_ = 0; }

    // The page index notes the count and the link of each directory it
    // walks; libtiff, finding a far page, walks the same chain reading just
    // those, which then need no reading.
    void noteChainBytes(std::uint64_t at, const unsigned char *bytes, std::size_t n) const
    {
        ChainBytes c{};
        c.n = std::uint8_t(std::min<std::size_t>(n, sizeof c.bytes));
        std::memcpy(c.bytes, bytes, c.n);
        chain_[at] = c;
    }

private:
    static Source &of(thandle_t h) { return *static_cast<Source *>(h); }
    static tmsize_t readProc(thandle_t h, void *buf, tmsize_t n)
    {
        Source &s = of(h);
        if (n <= 0)
            return 0;
        const std::size_t got = s.cachedRead(s.pos_, buf, std::size_t(n));
        s.pos_ += got;
        return tmsize_t(got);
    }
    // libtiff reads a directory chain a count and an offset at a time
    // (finding a far page walks the chain): small reads are served from a
    // window of the file, which one read fills.
    std::size_t cachedRead(std::uint64_t at, void *dst, std::size_t n)
    {
        if (n > kWindow / 4)
            return readAt(at, dst, n);
        if (const auto known = chain_.find(at); known != chain_.end() && known->second.n == n) {
            std::memcpy(dst, known->second.bytes, n);
            return n;
        }
        if (at < start_ || at - start_ + n > filled_) {
            window_.resize(kWindow);
            start_ = at;
            filled_ = readAt(at, window_.data(), kWindow);
        }
        const std::size_t got = std::min<std::uint64_t>(n, filled_ - std::min<std::uint64_t>(filled_, at - start_));
        std::memcpy(dst, window_.data() + (at - start_), got);
        return got;
    }
    static tmsize_t writeProc(thandle_t, void *, tmsize_t) { return -1; }
    static toff_t seekProc(thandle_t h, toff_t off, int whence)
    {
        Source &s = of(h);
        const std::uint64_t base = whence == SEEK_CUR ? s.pos_ : whence == SEEK_END ? s.size() : 0;
        if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
            return toff_t(-1);
        // libtiff passes negative offsets as huge unsigned ones.
        const std::uint64_t to = base + off;
        if (std::int64_t(to) < 0)
            return toff_t(-1);
        s.pos_ = to;
        return to;
    }
    static int closeProc(thandle_t) { return 0; }
    static toff_t sizeProc(thandle_t h) { return of(h).size(); }
    static int mapProc(thandle_t, void **, toff_t *) { return 0; }
    static void unmapProc(thandle_t, void *, toff_t) {}

    static constexpr std::size_t kWindow = 4096;
    struct ChainBytes {
        unsigned char bytes[8];
        std::uint8_t n;
    };
    mutable std::unordered_map<std::uint64_t, ChainBytes> chain_;
    std::uint64_t pos_ = 0;
    std::vector<unsigned char> window_;
    std::uint64_t start_ = 0;
    std::size_t filled_ = 0;
};

class FileSource final : public Source {
public:
    explicit FileSource(const std::string &path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        if (fd_ < 0)
            throw Error("cannot open " + path + ": " + std::strerror(errno));
    }
    ~FileSource() override { ::close(fd_); }
    FileSource(const FileSource &) = delete;
    FileSource &operator=(const FileSource &) = delete;

    std::uint64_t size() const override
    {
        struct stat st {};
        return ::fstat(fd_, &st) == 0 ? std::uint64_t(st.st_size) : 0;
    }
    std::size_t readAt(std::uint64_t at, void *dst, std::size_t n) const override
    {
        std::size_t done = 0;
        while (done < n) {
            const ssize_t got = ::pread(fd_, static_cast<char *>(dst) + done, n - done, off_t(at + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += std::size_t(got);
        }
        return done;
    }

private:
    int fd_;
};

class MemorySource final : public Source {
public:
    explicit MemorySource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t size() const override { return bytes_.size(); }
    std::size_t readAt(std::uint64_t at, void *dst, std::size_t n) const override
    {
        if (at >= bytes_.size())
            return 0;
        n = std::min<std::size_t>(n, bytes_.size() - std::size_t(at));
        std::memcpy(dst, bytes_.data() + at, n);
        return n;
    }

private:
    std::vector<std::uint8_t> bytes_;
};

// ---------------------------------------------------------------- page index

// Reads of a document through a window of its bytes: the directories of a
// long document lie close together or are visited in file order, so one
// read serves many of them.
class RawFile {
public:
    explicit RawFile(const Source &source) : source_(source), size_(source.size()) {}
    std::uint64_t size() const { return size_; }
    const Source &source() const { return source_; }
    // gcc 12 inlines this into walkTo's 8-byte reads and warns that the
    // direct pread of more than kWindow bytes would overflow them, a branch
    // those calls never take (n <= 8 there).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
    bool read(std::uint64_t at, void *dst, std::size_t n)
    {
        if (at > size_ || n > size_ - at)
            return false;
        if (at < start_ || at + n > start_ + filled_) {
            if (n > kWindow)
                return source_.readAt(at, dst, n) == n;
            window_.resize(kWindow);
            const std::size_t got = source_.readAt(at, window_.data(), kWindow);
            if (got < n)
                return false;
            start_ = at;
            filled_ = got;
        }
        std::memcpy(dst, window_.data() + (at - start_), n);
        return true;
    }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

private:
    static constexpr std::size_t kWindow = 4096;
    const Source &source_;
    std::uint64_t size_ = 0;
    std::vector<unsigned char> window_;
    std::uint64_t start_ = 0;
    std::size_t filled_ = 0;
};

// The chain of image directories, walked without parsing their tags and only
// as far as it is needed: opening a long document and showing its first page
// reads one directory. A chain that comes back to a directory already seen,
// runs off the end of the file or claims more than kMaxPages pages ends
// there, keeping the pages before.
class PageIndex {
public:
    PageIndex(const Source &source, toff_t first) : file_(source), next_(first)
    {
        unsigned char head[8] = {};
        file_.read(0, head, 8); // checked before libtiff opened it
        big_ = head[0] == 'M';
        const bool bigTiff = (big_ ? head[3] : head[2]) == 43;
        countBytes_ = bigTiff ? 8 : 2;
        entryBytes_ = bigTiff ? 20 : 12;
        offsetBytes_ = bigTiff ? 8 : 4;
        walkTo(1);
        if (pages_.empty())
            pages_.push_back(first); // libtiff read it; let readPage report what is wrong
    }

    // Offset of page `index`, or 0 when the chain has fewer pages.
    toff_t page(std::size_t index)
    {
        walkTo(index + 1);
        return index < pages_.size() ? pages_[index] : 0;
    }
    std::size_t count()
    {
        walkTo(kMaxPages);
        return pages_.size();
    }

private:
    std::uint64_t value(const unsigned char *p, int n) const
    {
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= std::uint64_t(p[big_ ? i : n - 1 - i]) << (8 * (n - 1 - i));
        return v;
    }

    void walkTo(std::size_t n)
    {
        while (next_ != 0 && pages_.size() < n) {
            const toff_t off = next_;
            next_ = 0; // the end, unless this directory leads on
            if (pages_.size() >= kMaxPages || !seen_.insert(off).second)
                return;
            unsigned char buf[8];
            if (!file_.read(off, buf, std::size_t(countBytes_)))
                return;
            const std::uint64_t count = value(buf, countBytes_);
            if (count == 0 || count > (file_.size() / std::uint64_t(entryBytes_)))
                return;
            file_.source().noteChainBytes(off, buf, std::size_t(countBytes_));
            const std::uint64_t nextAt = off + std::uint64_t(countBytes_) + count * std::uint64_t(entryBytes_);
            if (!file_.read(nextAt, buf, std::size_t(offsetBytes_)))
                return;
            file_.source().noteChainBytes(nextAt, buf, std::size_t(offsetBytes_));
            pages_.push_back(off);
            next_ = value(buf, offsetBytes_);
        }
    }

    RawFile file_;
    toff_t next_;
    bool big_ = false;
    int countBytes_ = 2, entryBytes_ = 12, offsetBytes_ = 4;
    std::vector<toff_t> pages_;
    std::unordered_set<toff_t> seen_;
};

// ---------------------------------------------------------------- decoding

// Pages come from zeroedPage: the system hands out their memory as the
// decoder writes it, so a header that claims a huge page over a few bytes of
// compressed data fails at its first strip having cost next to nothing.

struct Failure {
    const std::string &what;
    const Messages &msgs;
    [[noreturn]] void operator()(const char *fallback) const { throw Error(what + ": " + reasonFrom(msgs, fallback)); }
    [[noreturn]] void plain(const std::string &reason) const { throw Error(what + ": " + reason); }
};

int resolutionDpi(float value, int unit)
{
    if (!std::isfinite(value) || value <= 0 || unit == RESUNIT_NONE)
        return 0;
    const double dpi = unit == RESUNIT_CENTIMETER ? double(value) * 2.54 : double(value);
    if (dpi > 1e6)
        return 0;
    return int(std::lround(dpi));
}

void setPageResolution(TIFF *tif, Image &img)
{
    float xr = 0, yr = 0;
    std::uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    const bool hasX = TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xr) != 0;
    const bool hasY = TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yr) != 0;
    img.setResolution(hasX ? resolutionDpi(xr, unit) : 0, hasY ? resolutionDpi(yr, unit) : 0);
    // Without a unit the values give no size, only the pixels' shape.
    if (unit == RESUNIT_NONE && hasX && hasY)
        img.setUnitlessResolution(xr, yr);
}

bool isFax(TIFF *tif)
{
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    return compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTRLEW
           || compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4;
}

// Strips (or tiles) cut off by the end of the file are decoded as far as
// they go. libtiff refuses a strip it cannot read in full, so their byte
// counts are brought down to what the file holds (TIFFGetField hands out
// libtiff's own array, which tiles share). Returns whether one was cut.
bool shortenCutStrips(TIFF *tif)
{
    std::uint64_t *offsets = nullptr, *counts = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) || !TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts)
        || !offsets || !counts)
        return false;
    const std::uint64_t size = TIFFGetSizeProc(tif)(TIFFClientdata(tif));
    bool cut = false;
    for (std::uint32_t s = 0, n = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif); s < n; ++s) {
        const std::uint64_t avail = offsets[s] >= size ? 0 : size - offsets[s];
        if (counts[s] > avail) {
            counts[s] = avail;
            cut = true;
        }
    }
    return cut;
}

// An uncompressed page damaged at its end is shown as far as its data goes,
// but a header may claim a page far larger than the file: the page may then
// cost at most this much, or kHeldDataFactor times the data the file holds.
constexpr std::uint64_t kUnheldPageFloor = 64ull * 1024 * 1024;
constexpr std::uint64_t kHeldDataFactor = 4;

// For an uncompressed page: brings cut strips (or tiles) down to what the
// file holds and says whether the page lacks data; throws when it holds too
// little of the page to be shown at all. Compressed pages are left alone
// (false): their decoders fail at the first strip the data does not fill.
bool checkUncompressedData(TIFF *tif, const std::string &what)
{
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (compression != COMPRESSION_NONE)
        return false;
    shortenCutStrips(tif);
    std::uint64_t *counts = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) || !counts)
        return false; // libtiff refuses such a page itself
    const bool tiled = TIFFIsTiled(tif);
    std::uint32_t h = 0, rps = 0;
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rps);
    if (rps == 0 || rps > h)
        rps = h;
    const std::uint32_t perPlane = tiled ? 0 : TIFFComputeStrip(tif, h > 0 ? h - 1 : 0, 0) + 1;
    std::uint64_t needed = 0, held = 0;
    for (std::uint32_t s = 0, n = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif); s < n; ++s) {
        std::uint64_t want = 0;
        if (tiled) {
            want = TIFFTileSize64(tif);
        } else {
            const std::uint32_t first = (s % perPlane) * rps;
            want = TIFFVStripSize64(tif, first < h ? std::min(rps, h - first) : 0);
        }
        needed += want;
        held += std::min(want, counts[s]);
    }
    if (held >= needed)
        return false;
    if (needed > std::max(kUnheldPageFloor, kHeldDataFactor * held))
        throw Error(what + ": the file holds " + std::to_string(held) + " of the " + std::to_string(needed)
                    + " bytes of the page's data");
    return true;
}

// The byte that shows as paper in the stored samples of a page: white for
// grey and colour, the lightest colour of a palette, repeated over the byte.
std::uint8_t paperByte(TIFF *tif)
{
    std::uint16_t photometric = PHOTOMETRIC_MINISWHITE, bps = 1;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    if (photometric == PHOTOMETRIC_MINISWHITE)
        return 0x00;
    std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (photometric != PHOTOMETRIC_PALETTE || bps > 8 || !TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g
        || !b)
        return 0xff;
    unsigned best = 0;
    for (unsigned i = 1; i < (1u << bps); ++i)
        if (unsigned(r[i]) + g[i] + b[i] > unsigned(r[best]) + g[best] + b[best])
            best = i;
    std::uint8_t out = 0;
    for (int bit = 0; bit < 8; bit += bps)
        out = std::uint8_t(out | (best << bit));
    return out;
}

// Reads the rows of an uncompressed strip that its (checked) byte count
// holds, up to `rows`, into `dst`; returns how many it read.
std::uint32_t readHeldRows(TIFF *tif, std::uint32_t strip, std::uint8_t *dst, std::uint32_t rows, tmsize_t scan)
{
    std::uint64_t *counts = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) || !counts || scan <= 0)
        return 0;
    const auto held = std::uint32_t(std::min<std::uint64_t>(rows, counts[strip] / std::uint64_t(scan)));
    if (held == 0 || TIFFReadEncodedStrip(tif, strip, dst, tmsize_t(held) * scan) < 0)
        return 0;
    return held;
}

// Reads the page a band of rows at a time: one strip, one row of tiles, or
// (for very tall contiguous strips) a slice of scanlines. buf[p] holds plane
// p of the band, `scan` bytes a row. Given `faxNotes`, fax tiles that do not
// decode in full keep the rows that did and are white below them (the byte
// `white`), and damaged() says so.
class BandReader {
public:
    BandReader(TIFF *tif, std::uint32_t w, std::uint32_t h, int planes, const Failure &fail,
               Messages *faxNotes = nullptr, std::uint8_t white = 0)
        : tif_(tif), w_(w), h_(h), planes_(planes), fail_(fail), faxNotes_(faxNotes), white_(white)
    {
        if (faxNotes_)
            faxNotes_->firstNote.clear(); // a new page
        scan_ = TIFFScanlineSize(tif);
        if (scan_ <= 0)
            fail_("the page has no valid row size");
        tiled_ = TIFFIsTiled(tif);
        if (tiled_) {
            TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw_);
            TIFFGetField(tif, TIFFTAG_TILELENGTH, &th_);
            tileBytes_ = TIFFTileSize(tif);
            tileRow_ = TIFFTileRowSize(tif);
            if (tw_ == 0 || th_ == 0 || tileBytes_ <= 0 || tileBytes_ > kMaxTileBytes || tileRow_ <= 0)
                fail_.plain("the tile size is not valid");
            bandRows_ = std::min(th_, h_);
            tile_.resize(std::size_t(tileBytes_));
        } else {
            std::uint32_t rps = h_;
            TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rps);
            rps_ = (rps == 0 || rps > h_) ? h_ : rps;
            scanlines_ = planes_ == 1 && tmsize_t(rps_) * scan_ > kMaxBandBytes;
            bandRows_ = scanlines_ ? std::uint32_t(std::max<tmsize_t>(1, kMaxBandBytes / scan_)) : rps_;
            bandRows_ = std::min(bandRows_, h_);
        }
        buf_.resize(std::size_t(planes_));
        for (auto &b : buf_)
            b.resize(std::size_t(bandRows_) * std::size_t(scan_));
        std::uint16_t bps = 1, spp = 1, planar = PLANARCONFIG_CONTIG;
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
        TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
        bitsPerPixelInPlane_ = bps * (planar == PLANARCONFIG_CONTIG ? spp : 1);
    }

    // Uncompressed data cut short (checkUncompressedData) is read as far as
    // it goes; the rest of the band is `paper`, and damaged() says so.
    void showCutData(std::uint8_t paper)
    {
        std::uint64_t *counts = nullptr;
        if (TIFFGetField(tif_, TIFFTAG_STRIPBYTECOUNTS, &counts) && counts) {
            counts_ = counts;
            paper_ = paper;
        }
    }

    std::uint32_t bandRows() const { return bandRows_; }
    bool damaged() const { return damaged_; }
    // Marks `img` damaged as the band reads found it.
    void markDamage(Image &img) const
    {
        if (damaged_)
            img.markDamaged(why_);
    }
    tmsize_t scan() const { return scan_; }
    const std::uint8_t *plane(int p) const { return buf_[std::size_t(p)].data(); }

    // Fills rows [row0, row0 + rows) of every plane.
    void read(std::uint32_t row0, std::uint32_t rows)
    {
        if (tiled_)
            readTiles(row0, rows);
        else if (scanlines_)
            for (std::uint32_t r = 0; r < rows; ++r) {
                std::uint8_t *line = buf_[0].data() + std::size_t(r) * std::size_t(scan_);
                const std::uint32_t strip = TIFFComputeStrip(tif_, row0 + r, 0);
                if (counts_ && strip == deadStrip_) {
                    std::memset(line, paper_, std::size_t(scan_));
                } else if (TIFFReadScanline(tif_, line, row0 + r, 0) < 0) {
                    if (!counts_)
                        fail_("a row of the image cannot be decoded");
                    std::memset(line, paper_, std::size_t(scan_));
                    deadStrip_ = strip;
                    damage(kDataCut);
                }
            }
        else
            for (int p = 0; p < planes_; ++p) {
                const std::uint32_t strip = TIFFComputeStrip(tif_, row0, std::uint16_t(p));
                std::uint8_t *band = buf_[std::size_t(p)].data();
                if (!counts_) {
                    if (TIFFReadEncodedStrip(tif_, strip, band, tmsize_t(rows) * scan_) < 0)
                        fail_("a strip of the image cannot be decoded");
                    continue;
                }
                const std::uint32_t held = readHeldRows(tif_, strip, band, rows, scan_);
                if (held < rows) {
                    std::memset(band + std::size_t(held) * std::size_t(scan_), paper_,
                                std::size_t(rows - held) * std::size_t(scan_));
                    damage(kDataCut);
                }
            }
    }

private:
    void readTiles(std::uint32_t row0, std::uint32_t rows)
    {
        for (int p = 0; p < planes_; ++p) {
            std::uint8_t *band = buf_[std::size_t(p)].data();
            for (std::uint32_t x = 0; x < w_; x += tw_) {
                const ttile_t t = TIFFComputeTile(tif_, x, row0, 0, std::uint16_t(p));
                if (faxNotes_) {
                    readFaxTile(t);
                } else if (TIFFReadEncodedTile(tif_, t, tile_.data(), tileBytes_) < 0) {
                    if (!counts_)
                        fail_("a tile of the image cannot be decoded");
                    std::memset(tile_.data(), paper_, tile_.size());
                    damage(kDataCut);
                }
                const tmsize_t at = tmsize_t(std::uint64_t(x) * std::uint64_t(bitsPerPixelInPlane_) / 8);
                const tmsize_t n = std::min(tileRow_, scan_ - at);
                for (std::uint32_t r = 0; r < rows; ++r)
                    std::memcpy(band + std::size_t(r) * std::size_t(scan_) + std::size_t(at),
                                tile_.data() + std::size_t(r) * std::size_t(tileRow_), std::size_t(n));
            }
        }
    }

    // The decoder writes row after row into the tile and stops at the
    // first it cannot decode; libtiff warns about lines it got past.
    void readFaxTile(ttile_t t)
    {
        std::memset(tile_.data(), white_, tile_.size());
        faxNotes_->noteOnly = true;
        faxNotes_->noted = false;
        tlsLastError.clear();
        const bool failed = TIFFReadEncodedTile(tif_, t, tile_.data(), tileBytes_) < 0;
        faxNotes_->noteOnly = false;
        if (failed || faxNotes_->noted || !tlsLastError.empty())
            damage(faxDamage(*faxNotes_));
    }

    void damage(const std::string &why)
    {
        if (!damaged_)
            why_ = why;
        damaged_ = true;
    }

    TIFF *tif_;
    std::uint32_t w_, h_;
    int planes_;
    const Failure &fail_;
    Messages *faxNotes_;
    std::uint8_t white_;
    bool damaged_ = false;
    std::string why_;
    const std::uint64_t *counts_ = nullptr; // set: cut data is shown as far as it goes
    std::uint8_t paper_ = 0xff;
    std::uint32_t deadStrip_ = ~0u;
    tmsize_t scan_ = 0;
    bool tiled_ = false;
    bool scanlines_ = false;
    std::uint32_t rps_ = 0, tw_ = 0, th_ = 0, bandRows_ = 0;
    tmsize_t tileBytes_ = 0, tileRow_ = 0;
    int bitsPerPixelInPlane_ = 8;
    std::vector<std::vector<std::uint8_t>> buf_;
    std::vector<std::uint8_t> tile_;
};

// An IEEE half-precision number (as libtiff hands it out, in host order).
double halfFloat(std::uint16_t h)
{
    const int exponent = (h >> 10) & 31;
    const double fraction = h & 1023;
    const double magnitude = exponent == 0    ? std::ldexp(fraction, -24)
                             : exponent == 31 ? (fraction != 0 ? NAN : HUGE_VAL)
                                              : std::ldexp(1024 + fraction, exponent - 25);
    return (h & 0x8000) ? -magnitude : magnitude;
}

inline unsigned sample16(const std::uint8_t *p)
{
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v >> 8;
}

class PageDecoder {
public:
    PageDecoder(TIFF *tif, const std::string &what, Messages &msgs)
        : tif_(tif), fail_{what, msgs}, msgs_(msgs), what_(what)
    {}

    Image decode()
    {
        // LogLuv and LogL (high dynamic range) pages: libtiff's codec hands
        // out 8-bit RGB or grey when asked to, and the page is then read as such.
        std::uint16_t photometric = 0, compression = COMPRESSION_NONE;
        TIFFGetFieldDefaulted(tif_, TIFFTAG_COMPRESSION, &compression);
        if (TIFFGetField(tif_, TIFFTAG_PHOTOMETRIC, &photometric)
            && (photometric == PHOTOMETRIC_LOGLUV || photometric == PHOTOMETRIC_LOGL)) {
            if (compression != COMPRESSION_SGILOG && compression != COMPRESSION_SGILOG24)
                fail_.plain("LogLuv data must have SGILog compression");
            if (!TIFFSetField(tif_, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_8BIT))
                fail_("the LogLuv data cannot be converted");
            // The tag itself stays: the codec checks it when it starts.
            logPhotometric_ = photometric == PHOTOMETRIC_LOGL ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
        }
        TIFFGetField(tif_, TIFFTAG_IMAGEWIDTH, &w_);
        TIFFGetField(tif_, TIFFTAG_IMAGELENGTH, &h_);
        TIFFGetFieldDefaulted(tif_, TIFFTAG_BITSPERSAMPLE, &bps_);
        TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLESPERPIXEL, &spp_);
        TIFFGetFieldDefaulted(tif_, TIFFTAG_PLANARCONFIG, &planar_);
        TIFFGetFieldDefaulted(tif_, TIFFTAG_COMPRESSION, &compression_);
        std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
        TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
        if (logPhotometric_)
            photometric_ = logPhotometric_;
        else if (!TIFFGetField(tif_, TIFFTAG_PHOTOMETRIC, &photometric_))
            photometric_ = spp_ >= 3 ? PHOTOMETRIC_RGB : bps_ == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK;
        if (compression_ == COMPRESSION_JPEG && photometric_ == PHOTOMETRIC_YCBCR) {
            // Let the JPEG codec hand out RGB; the rest is then plain RGB.
            TIFFSetField(tif_, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            photometric_ = PHOTOMETRIC_RGB;
        }
        if (spp_ == 0 || bps_ == 0)
            fail_.plain("the page has no samples");
        if (sampleFormat == SAMPLEFORMAT_COMPLEXIEEEFP || sampleFormat == SAMPLEFORMAT_COMPLEXINT)
            fail_.plain("complex-valued samples are not supported");
        const bool scaled = sampleFormat == SAMPLEFORMAT_IEEEFP ? bps_ == 16 || bps_ == 32 || bps_ == 64
                            : sampleFormat == SAMPLEFORMAT_INT  ? bps_ == 8 || bps_ == 16 || bps_ == 32
                                                                : bps_ == 32;
        if (sampleFormat == SAMPLEFORMAT_IEEEFP && !scaled)
            fail_.plain("floating-point samples of " + std::to_string(bps_) + " bits are not supported");

        cut_ = checkUncompressedData(tif_, what_);
        const bool grey = photometric_ == PHOTOMETRIC_MINISWHITE || photometric_ == PHOTOMETRIC_MINISBLACK;
        const bool palette = photometric_ == PHOTOMETRIC_PALETTE;
        const bool packedBits = bps_ == 1 || bps_ == 2 || bps_ == 4 || bps_ == 8;
        const bool wholeBytes = bps_ == 8 || bps_ == 16;
        Image img;
        if (scaled)
            img = decodeScaled(sampleFormat);
        else if ((grey || palette) && spp_ == 1 && packedBits)
            img = decodePacked(palette);
        else if (grey && (wholeBytes || packedBits))
            img = decodeGrey();
        else if (photometric_ == PHOTOMETRIC_RGB && spp_ >= 3 && wholeBytes)
            img = decodeRgb();
        else
            img = decodeViaRgba();
        setResolution(img);
        return img;
    }

private:
    // Floating-point and signed samples, and 32-bit whole numbers: grey or
    // colour pages scaled from the smallest to the largest value on the page.
    // With alpha, the page is shown over white and only what can be seen
    // sets the range: colours under full transparency are left out.
    Image decodeScaled(std::uint16_t sampleFormat)
    {
        const bool rgb = photometric_ == PHOTOMETRIC_RGB && spp_ >= 3;
        const bool grey = photometric_ == PHOTOMETRIC_MINISWHITE || photometric_ == PHOTOMETRIC_MINISBLACK;
        if (!rgb && !grey)
            fail_.plain("this kind of TIFF image is not supported");
        checkPageSize(w_, h_, rgb ? 32 : 8, what_);
        const int channels = rgb ? 3 : 1;
        bool associated = false;
        const bool alpha = hasAlpha(&associated, channels);
        const bool separate = planar_ == PLANARCONFIG_SEPARATE;
        const std::size_t bytes = bps_ / 8;
        auto sample = [&](const std::uint8_t *p) -> double {
            if (sampleFormat == SAMPLEFORMAT_IEEEFP) {
                if (bytes == 2) {
                    std::uint16_t h;
                    std::memcpy(&h, p, 2);
                    return halfFloat(h);
                }
                if (bytes == 4) {
                    float f;
                    std::memcpy(&f, p, 4);
                    return f;
                }
                double d;
                std::memcpy(&d, p, 8);
                return d;
            }
            if (sampleFormat == SAMPLEFORMAT_INT) {
                if (bytes == 1)
                    return double(std::int8_t(*p));
                if (bytes == 2) {
                    std::int16_t v;
                    std::memcpy(&v, p, 2);
                    return v;
                }
                std::int32_t v;
                std::memcpy(&v, p, 4);
                return v;
            }
            std::uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        };
        // Opacity from 0 to 1: floating-point alpha is that already, whole
        // numbers run up to their largest value. Not a number counts as opaque.
        const double opaque = sampleFormat == SAMPLEFORMAT_IEEEFP ? 1.0
                              : sampleFormat == SAMPLEFORMAT_INT  ? std::ldexp(1.0, bps_ - 1) - 1
                                                                  : 4294967295.0;
        auto opacity = [opaque](double a) { return std::isnan(a) ? 1.0 : std::clamp(a / opaque, 0.0, 1.0); };
        Image img = zeroedPage(int(w_), int(h_), rgb ? 32 : 8, what_);
        PIX *pix = img.get();
        BandReader bands(tif_, w_, h_, separate ? channels + (alpha ? 1 : 0) : 1, fail_);
        // visit(y, x, colour samples, opacity) for every pixel; colours are
        // as if unassociated, and meaningless where the opacity is 0.
        auto each = [&](auto &&visit) {
            for (std::uint32_t row = 0; row < h_; row += bands.bandRows()) {
                const std::uint32_t rows = std::min(bands.bandRows(), h_ - row);
                bands.read(row, rows);
                for (std::uint32_t r = 0; r < rows; ++r) {
                    const std::size_t rowAt = std::size_t(r) * std::size_t(bands.scan());
                    auto at = [&](std::uint32_t x, int c) {
                        return separate ? bands.plane(c) + rowAt + x * bytes
                                        : bands.plane(0) + rowAt + (std::size_t(x) * spp_ + std::size_t(c)) * bytes;
                    };
                    for (std::uint32_t x = 0; x < w_; ++x) {
                        double v[3];
                        const double a = alpha ? opacity(sample(at(x, channels))) : 1.0;
                        for (int c = 0; c < channels; ++c) {
                            v[c] = sample(at(x, c));
                            if (associated && a > 0)
                                v[c] /= a;
                        }
                        visit(row + r, x, v, a);
                    }
                }
            }
        };
        double lo = HUGE_VAL, hi = -HUGE_VAL;
        each([&](std::uint32_t, std::uint32_t, const double *v, double a) {
            for (int c = 0; c < channels && a > 0; ++c)
                if (std::isfinite(v[c])) {
                    lo = std::min(lo, v[c]);
                    hi = std::max(hi, v[c]);
                }
        });
        if (!(lo <= hi))
            lo = hi = 0;
        const double span = hi > lo ? hi - lo : 1;
        const bool minIsWhite = photometric_ == PHOTOMETRIC_MINISWHITE;
        l_uint32 *data = pixGetData(pix);
        const int wpl = pixGetWpl(pix);
        each([&](std::uint32_t y, std::uint32_t x, const double *v, double a) {
            l_uint32 *line = data + std::size_t(y) * std::size_t(wpl);
            l_uint32 rgba = 0;
            for (int c = 0; c < channels; ++c) {
                double q = std::isfinite(v[c]) ? std::clamp((v[c] - lo) / span * 255, 0.0, 255.0) : 0.0;
                if (minIsWhite)
                    q = 255 - q;
                const auto shown = l_uint32(std::lround(q * a + 255 * (1 - a)));
                if (!rgb)
                    SET_DATA_BYTE(line, x, shown);
                rgba |= shown << (24 - 8 * c);
            }
            if (rgb)
                line[x] = rgba;
        });
        if (rgb)
            pixSetSpp(pix, 3);
        return img;
    }

    // 1/2/4/8-bit single-sample pages keep their packing, so the decoder
    // writes them straight into the page buffer.
    Image decodePacked(bool palette)
    {
        checkPageSize(w_, h_, bps_, what_);
        PIXCMAP *cmap = palette ? readColormap() : nullptr;
        Image img;
        try {
            img = zeroedPage(int(w_), int(h_), bps_, what_);
        } catch (...) {
            pixcmapDestroy(&cmap);
            throw;
        }
        if (cmap)
            pixSetColormap(img.get(), cmap);
        PIX *pix = img.get();
        auto *base = reinterpret_cast<std::uint8_t *>(pixGetData(pix));
        const std::size_t stride = std::size_t(pixGetWpl(pix)) * 4;
        const tmsize_t scanSize = TIFFScanlineSize(tif_);
        if (scanSize <= 0 || std::size_t(scanSize) > stride)
            fail_("the page has no valid row size");
        const std::size_t scan = std::size_t(scanSize);

        if (!TIFFIsTiled(tif_)) {
            std::uint32_t rps = h_;
            TIFFGetFieldDefaulted(tif_, TIFFTAG_ROWSPERSTRIP, &rps);
            if (rps == 0 || rps > h_)
                rps = h_;
            // Strips land back to back at the scanline pitch; rows are then
            // spread out to Leptonica's word pitch from the bottom up.
            const std::uint8_t paper = cut_ ? paperByte(tif_) : 0;
            for (std::uint32_t row = 0, s = 0; row < h_; row += rps, ++s) {
                const std::uint32_t rows = std::min(rps, h_ - row);
                std::uint8_t *at = base + std::size_t(row) * scan;
                if (!cut_) {
                    if (TIFFReadEncodedStrip(tif_, s, at, tmsize_t(rows) * scanSize) < 0)
                        fail_("a strip of the image cannot be decoded");
                    continue;
                }
                const std::uint32_t held = readHeldRows(tif_, s, at, rows, scanSize);
                if (held < rows) {
                    std::memset(at + std::size_t(held) * scan, paper, std::size_t(rows - held) * scan);
                    img.markDamaged(kDataCut);
                }
            }
            if (scan != stride) {
                for (std::uint32_t r = h_; r-- > 1;) {
                    std::memmove(base + r * stride, base + r * scan, scan);
                    std::memset(base + r * stride + scan, 0, stride - scan);
                }
                std::memset(base + scan, 0, stride - scan);
            }
        } else {
            // Fax pages in tiles show what decoded, as fax pages in strips do.
            const bool fax = bps_ == 1 && !palette && isFax(tif_);
            if (fax && shortenCutStrips(tif_))
                img.markDamaged(kDataCut);
            const std::uint8_t white = photometric_ == PHOTOMETRIC_MINISBLACK ? 0xff : 0x00; // as stored
            BandReader bands(tif_, w_, h_, 1, fail_, fax ? &msgs_ : nullptr, white);
            if (cut_)
                bands.showCutData(paperByte(tif_));
            for (std::uint32_t row = 0; row < h_; row += bands.bandRows()) {
                const std::uint32_t rows = std::min(bands.bandRows(), h_ - row);
                bands.read(row, rows);
                for (std::uint32_t r = 0; r < rows; ++r)
                    std::memcpy(base + (row + r) * stride, bands.plane(0) + r * scan, scan);
            }
            bands.markDamage(img);
        }
        pixEndianByteSwap(pix);
        // Leptonica: 1 bpp has 1 = black, grey has 0 = black.
        const bool invert =
            !palette && (bps_ == 1 ? photometric_ == PHOTOMETRIC_MINISBLACK : photometric_ == PHOTOMETRIC_MINISWHITE);
        if (invert) {
            pixInvert(pix, pix);
            pixSetPadBits(pix, 0);
        }
        return img;
    }

    PIXCMAP *readColormap()
    {
        std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (!TIFFGetField(tif_, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b)
            fail_.plain("the palette image has no colour map");
        const int n = 1 << bps_;
        // Some old writers store 8-bit values in the 16-bit map.
        bool eightBit = true;
        for (int i = 0; i < n && eightBit; ++i)
            eightBit = r[i] < 256 && g[i] < 256 && b[i] < 256;
        const int shift = eightBit ? 0 : 8;
        PIXCMAP *cm = pixcmapCreate(bps_);
        for (int i = 0; i < n; ++i)
            pixcmapAddColor(cm, r[i] >> shift, g[i] >> shift, b[i] >> shift);
        return cm;
    }

    // Grey with extra samples, and 16-bit grey: the first sample, in 8 bits.
    Image decodeGrey()
    {
        checkPageSize(w_, h_, 8, what_);
        Image img = zeroedPage(int(w_), int(h_), 8, what_);
        PIX *pix = img.get();
        l_uint32 *data = pixGetData(pix);
        const int wpl = pixGetWpl(pix);
        const bool separate = planar_ == PLANARCONFIG_SEPARATE;
        const std::size_t bytes = bps_ / 8;
        const std::size_t perPixel = separate ? 1 : spp_;
        const std::size_t step = perPixel * bytes;
        // Sample i of a row, in 8 bits.
        const unsigned bits = bps_;
        auto at = [bits](const std::uint8_t *row, std::size_t i) -> unsigned {
            if (bits == 8)
                return row[i];
            if (bits == 16)
                return sample16(row + 2 * i);
            const std::size_t bit = i * bits;
            const unsigned max = (1u << bits) - 1;
            return ((row[bit / 8] >> (8 - bits - bit % 8)) & max) * 255 / max;
        };
        // Grey with alpha (beside it, or in the next plane) is shown over white.
        bool associated = false;
        const bool alpha = hasAlpha(&associated, 1);
        // Grey is sample 0; with separate planes that is plane 0, alpha plane 1.
        const int planes = separate && alpha ? 2 : 1;
        const bool minIsWhite = photometric_ == PHOTOMETRIC_MINISWHITE;
        BandReader bands(tif_, w_, h_, planes, fail_);
        if (cut_)
            bands.showCutData(paperByte(tif_));
        for (std::uint32_t row = 0; row < h_; row += bands.bandRows()) {
            const std::uint32_t rows = std::min(bands.bandRows(), h_ - row);
            bands.read(row, rows);
            for (std::uint32_t r = 0; r < rows; ++r) {
                const std::size_t rowAt = std::size_t(r) * std::size_t(bands.scan());
                const std::uint8_t *s = bands.plane(0) + rowAt;
                l_uint32 *line = data + std::size_t(row + r) * std::size_t(wpl);
                if (alpha) {
                    const std::uint8_t *as = separate ? bands.plane(1) + rowAt : s;
                    const std::size_t alphaAt = separate ? 0 : 1;
                    for (std::uint32_t x = 0; x < w_; ++x) {
                        unsigned v = at(s, x * perPixel);
                        const unsigned a = at(as, x * perPixel + alphaAt);
                        if (minIsWhite)
                            v = (associated ? a : 255) - std::min(v, associated ? a : 255u);
                        v = associated ? std::min(255u, v + 255 - a) : (v * a + 255 * (255 - a) + 127) / 255;
                        SET_DATA_BYTE(line, x, v);
                    }
                } else if (bps_ == 8) {
                    for (std::uint32_t x = 0; x < w_; ++x, s += step)
                        SET_DATA_BYTE(line, x, *s);
                } else if (bps_ == 16) {
                    for (std::uint32_t x = 0; x < w_; ++x, s += step)
                        SET_DATA_BYTE(line, x, sample16(s));
                } else {
                    for (std::uint32_t x = 0; x < w_; ++x)
                        SET_DATA_BYTE(line, x, at(s, x * perPixel));
                }
            }
        }
        if (minIsWhite && !alpha)
            pixInvert(pix, pix);
        bands.markDamage(img);
        return img;
    }

    // Whether the sample after the `colours` colour samples is alpha.
    bool hasAlpha(bool *associated, int colours = 3) const
    {
        std::uint16_t count = 0;
        std::uint16_t *kinds = nullptr;
        *associated = false;
        if (spp_ < colours + 1 || !TIFFGetField(tif_, TIFFTAG_EXTRASAMPLES, &count, &kinds) || count == 0 || !kinds)
            return false;
        *associated = kinds[0] == EXTRASAMPLE_ASSOCALPHA;
        return kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA;
    }

    Image decodeRgb()
    {
        checkPageSize(w_, h_, 32, what_);
        bool associated = false;
        const bool alpha = hasAlpha(&associated);
        const bool separate = planar_ == PLANARCONFIG_SEPARATE;
        const int planes = separate ? (alpha ? 4 : 3) : 1;
        Image img = zeroedPage(int(w_), int(h_), 32, what_);
        PIX *pix = img.get();
        if (alpha)
            pixSetSpp(pix, 4);
        l_uint32 *data = pixGetData(pix);
        const int wpl = pixGetWpl(pix);
        const std::size_t bytes = bps_ / 8;
        const std::size_t step = separate ? bytes : bytes * spp_;
        BandReader bands(tif_, w_, h_, planes, fail_);
        if (cut_)
            bands.showCutData(0xff);
        for (std::uint32_t row = 0; row < h_; row += bands.bandRows()) {
            const std::uint32_t rows = std::min(bands.bandRows(), h_ - row);
            bands.read(row, rows);
            for (std::uint32_t r = 0; r < rows; ++r) {
                const std::size_t rowAt = std::size_t(r) * std::size_t(bands.scan());
                const std::uint8_t *c[4];
                for (int i = 0; i < 4; ++i)
                    c[i] = separate ? bands.plane(std::min(i, planes - 1)) + rowAt
                                    : bands.plane(0) + rowAt + std::size_t(std::min(i, spp_ - 1)) * bytes;
                l_uint32 *line = data + std::size_t(row + r) * std::size_t(wpl);
                for (std::uint32_t x = 0; x < w_; ++x) {
                    const std::size_t at = x * step;
                    unsigned R, G, B, A = 0;
                    if (bytes == 1) {
                        R = c[0][at], G = c[1][at], B = c[2][at];
                        if (alpha)
                            A = c[3][at];
                    } else {
                        R = sample16(c[0] + at), G = sample16(c[1] + at), B = sample16(c[2] + at);
                        if (alpha)
                            A = sample16(c[3] + at);
                    }
                    if (associated && A != 0 && A != 255) {
                        R = std::min(255u, R * 255 / A);
                        G = std::min(255u, G * 255 / A);
                        B = std::min(255u, B * 255 / A);
                    }
                    line[x] = (R << 24) | (G << 16) | (B << 8) | A;
                }
            }
        }
        flattenOnWhite(pix);
        bands.markDamage(img);
        return img;
    }

    // CMYK, YCbCr, Lab, old-style JPEG and other rarities: libtiff's RGBA
    // interface, decoded in place in the page buffer.
    Image decodeViaRgba()
    {
        char emsg[1024] = {};
        if (!TIFFRGBAImageOK(tif_, emsg))
            fail_.plain(emsg[0] ? emsg : "this kind of TIFF image is not supported");
        checkPageSize(w_, h_, 32, what_);
        bool associated = false;
        const bool alpha = hasAlpha(&associated);
        Image img = zeroedPage(int(w_), int(h_), 32, what_);
        PIX *pix = img.get();
        l_uint32 *data = pixGetData(pix);
        if (!TIFFReadRGBAImageOriented(tif_, w_, h_, data, ORIENTATION_TOPLEFT, 0))
            fail_("the image cannot be decoded");
        const std::size_t n = std::size_t(w_) * std::size_t(h_);
        // libtiff hands out premultiplied alpha: over white is colour + (255 - alpha).
        for (std::size_t i = 0; i < n; ++i) {
            const l_uint32 v = data[i];
            const l_uint32 paper = alpha ? 255 - TIFFGetA(v) : 0;
            auto on = [paper](l_uint32 c) { return std::min<l_uint32>(255, c + paper); };
            data[i] = (on(TIFFGetR(v)) << 24) | (on(TIFFGetG(v)) << 16) | (on(TIFFGetB(v)) << 8);
        }
        pixSetSpp(pix, 3);
        return img;
    }

    void setResolution(Image &img) const { setPageResolution(tif_, img); }

    TIFF *tif_;
    Failure fail_;
    Messages &msgs_;
    const std::string &what_;
    std::uint32_t w_ = 0, h_ = 0;
    std::uint16_t bps_ = 1, spp_ = 1, planar_ = PLANARCONFIG_CONTIG, compression_ = COMPRESSION_NONE;
    std::uint16_t photometric_ = PHOTOMETRIC_MINISWHITE;
    std::uint16_t logPhotometric_ = 0; // what a LogLuv or LogL page is read as
    bool cut_ = false; // uncompressed data that ends early: shown as far as it goes
};

// A bilevel page in strips (every fax page) decodes a row at a time straight
// into its place in the page: no clearing of the new page beforehand, no
// rows moved to Leptonica's word pitch afterwards, and the byte order and
// polarity put right while the row is still in the cache.
bool rowByRowBilevel(TIFF *tif)
{
    std::uint16_t bps = 1, spp = 1, photometric = PHOTOMETRIC_MINISWHITE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;
    return bps == 1 && spp == 1 && !TIFFIsTiled(tif)
           && (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK);
}

// libtiff's G3/G4 decoder hands each row over as run lengths (white, black,
// white, ... from the left) to a fill routine, whose own version writes bytes
// one at a time. A page read row by row is painted here instead, straight into
// Leptonica's words (first pixel in the high bit, so no byte swap follows), and
// the runs are kept as they came for a caller that scales the page as it comes.
using FaxFill = void (*)(unsigned char *, std::uint32_t *, std::uint32_t *, std::uint32_t);

struct FaxRowTarget {
    l_uint32 *line = nullptr; // the row libtiff is asked for
    int wpl = 0;
    std::uint32_t width = 0;
    l_uint32 flip = 0, lastMask = ~0u;
    std::uint32_t *runs = nullptr; // a copy of the row's runs, when they are wanted
    std::size_t runRoom = 0, runCount = 0;
    bool filled = false;
    bool paint = true; // false: only the runs are wanted, `line` is untouched
    FaxFill libtiffFill = nullptr; // for any other buffer
};

thread_local FaxRowTarget *tlsFaxRow = nullptr;
// libtiff's own fill, for a decode that reaches ours with no row target.
std::atomic<FaxFill> gLibtiffFill{nullptr};

void setBlack(l_uint32 *line, std::uint32_t a, std::uint32_t b)
{
    const std::uint32_t ia = a >> 5, ib = (b - 1) >> 5;
    const l_uint32 ma = ~0u >> (a & 31), mb = ~0u << (31 - ((b - 1) & 31));
    if (ia == ib) {
        line[ia] |= ma & mb;
        return;
    }
    line[ia] |= ma;
    for (std::uint32_t i = ia + 1; i < ib; ++i)
        line[i] = ~0u;
    line[ib] |= mb;
}

void fillFaxRow(unsigned char *buf, std::uint32_t *runs, std::uint32_t *erun, std::uint32_t lastx)
{
    FaxRowTarget *t = tlsFaxRow;
    if (!t || buf != reinterpret_cast<unsigned char *>(t->line)) {
        if (const FaxFill own = t ? t->libtiffFill : gLibtiffFill.load())
            own(buf, runs, erun, lastx);
        return;
    }
    const std::size_t count = std::size_t(erun - runs);
    if (t->runs) {
        // libtiff sizes its run buffer from the width, as the room here is;
        // a longer row cannot come, and would only lose its end.
        t->runCount = std::min(count, t->runRoom);
        std::memcpy(t->runs, runs, t->runCount * sizeof *runs);
    }
    t->filled = true;
    if (!t->paint)
        return;
    // In locals: the stores to the row could otherwise alias the target.
    l_uint32 *const line = t->line;
    const int wpl = t->wpl;
    std::memset(line, 0, std::size_t(wpl) * 4);
    // Runs past the row's end are cut there, as libtiff's fill does; a row
    // whose runs end early is coded white to its end.
    const std::uint32_t width = std::min(lastx, t->width);
    std::uint32_t x = 0;
    for (const std::uint32_t *r = runs; r < erun; r += 2) {
        x += std::min(r[0], width - x); // white
        if (r + 1 == erun)
            break;
        const std::uint32_t len = std::min(r[1], width - x);
        if (len)
            setBlack(line, x, x + len);
        x += len;
    }
    if (t->flip) {
        for (int i = 0; i < wpl; ++i)
            line[i] ^= t->flip;
        line[wpl - 1] &= t->lastMask;
    }
}

class BilevelRows final : public PageRows {
public:
    BilevelRows(TIFF *tif, std::string what, Messages &msgs)
        : PageRows(allocate(tif, what), 0), tif_(tif), what_(std::move(what)), msgs_(msgs)
    {
        std::uint16_t photometric = PHOTOMETRIC_MINISWHITE;
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        // Leptonica: 1 = black.
        flip_ = photometric == PHOTOMETRIC_MINISBLACK ? ~0u : 0u;
        fax_ = isFax(tif);
        msgs_.firstNote.clear(); // a new page
        // Checked in allocate(): true only for a page the file holds enough of.
        cut_ = checkUncompressedData(tif, what_);
        if (cut_)
            pixels().markDamaged(kDataCut);
        std::uint32_t rps = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rps);
        rowsPerStrip_ = rps == 0 ? 1u << 31 : rps;
        if (fax_) {
            if (shortenCutStrips(tif))
                pixels().markDamaged(kDataCut);
        }
        const int w = page().width();
        wpl_ = pixGetWpl(page().get());
        const tmsize_t scan = TIFFScanlineSize(tif);
        if (scan <= 0 || std::size_t(scan) > std::size_t(wpl_) * 4)
            throw Error(what_ + ": " + reasonFrom(msgs_, "the page has no valid row size"));
        scan_ = std::size_t(scan);
        lastMask_ = w % 32 ? ~0u << (32 - w % 32) : ~0u;
        setPageResolution(tif, pixels());
        if (fax_) {
            row_.wpl = wpl_;
            row_.width = std::uint32_t(w);
            row_.flip = flip_;
            row_.lastMask = lastMask_;
            // A libtiff without the fill hook decodes the page as any other
            // bilevel page: whole rows in its own byte order.
            if (TIFFGetField(tif, TIFFTAG_FAXFILLFUNC, &row_.libtiffFill) && row_.libtiffFill == &fillFaxRow)
                row_.libtiffFill = gLibtiffFill; // still ours from a page not finished
            if (!row_.libtiffFill || !TIFFSetField(tif, TIFFTAG_FAXFILLFUNC, &fillFaxRow)) {
                row_.libtiffFill = nullptr;
                fax_ = false;
            } else {
                gLibtiffFill = row_.libtiffFill;
            }
        }
    }
    ~BilevelRows() override
    {
        if (row_.libtiffFill)
            TIFFSetField(tif_, TIFFTAG_FAXFILLFUNC, row_.libtiffFill);
    }
    BilevelRows(const BilevelRows &) = delete;
    BilevelRows &operator=(const BilevelRows &) = delete;

    // Without keeping the rows, the decoder's runs go to the sink and
    // nothing is written into the page: libtiff is handed a scratch row.
    bool reportRuns(RunSink *sink, bool keep) override
    {
        if (!row_.libtiffFill)
            return false;
        sink_ = sink;
        row_.paint = keep || !sink;
        if (sink) {
            // libtiff keeps room for twice the width rounded up to 32, and one
            // more, runs per row.
            runs_.resize(4 * (std::size_t(page().width()) + 64));
            row_.runs = runs_.data();
            row_.runRoom = runs_.size();
        } else {
            row_.runs = nullptr;
        }
        if (!row_.paint) {
            scratch_.resize(std::size_t(wpl_));
            dropPixels();
        }
        return true;
    }

private:
    static Image allocate(TIFF *tif, const std::string &what)
    {
        std::uint32_t w = 0, h = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        checkPageSize(w, h, 1, what);
        checkUncompressedData(tif, what);
        // The pixels come with the first row stored: a page turned to only
        // for its picture never has them.
        Image header(pixCreateHeader(int(w), int(h), 1));
        if (!header)
            throw Error(what + ": not enough memory");
        return header;
    }

    // Every row is written in full when it is decoded, so the buffer starts
    // uncleared (and untouched: pixCreateNoInit would write a word of each row).
    l_uint32 *storage()
    {
        PIX *pix = page().get();
        if (l_uint32 *data = pixGetData(pix))
            return data;
        void *data = std::malloc(std::size_t(wpl_) * 4 * std::size_t(pixGetHeight(pix)));
        if (!data)
            throw Error(what_ + ": not enough memory for " + std::to_string(pixGetWidth(pix)) + " x "
                        + std::to_string(pixGetHeight(pix)) + " pixels");
        pixSetData(pix, static_cast<l_uint32 *>(data)); // Leptonica frees it with free()
        return static_cast<l_uint32 *>(data);
    }

    void decodeRows(int rows) override
    {
        l_uint32 *data = row_.paint ? storage() : nullptr;
        if (fax_) {
            for (int r = rowsDone(); r < rows; ++r) {
                l_uint32 *line = row_.paint ? data + std::size_t(r) * std::size_t(wpl_) : scratch_.data();
                if (!readFaxRow(line, std::uint32_t(r))) {
                    if (row_.paint)
                        std::memset(line, 0, std::size_t(wpl_) * 4); // white
                } else if (sink_ && (flip_ || row_.runCount > 1)) {
                    sink_->codedRuns(r, runs_.data(), row_.runCount, flip_ != 0);
                }
            }
            setDone(rows);
            return;
        }
        // In locals: the stores to the row could otherwise alias the members,
        // which are then read again for every word.
        const int wpl = wpl_;
        const l_uint32 flip = flip_;
        for (int r = rowsDone(); r < rows; ++r) {
            l_uint32 *line = data + std::size_t(r) * std::size_t(wpl);
            auto *bytes = reinterpret_cast<std::uint8_t *>(line);
            // Uncompressed data cut short: the rows it holds, then white.
            const std::uint32_t strip = std::uint32_t(r) / rowsPerStrip_;
            if (cut_ && strip == deadStrip_) {
                std::memset(line, 0, std::size_t(wpl) * 4);
                continue;
            }
            if (TIFFReadScanline(tif_, bytes, std::uint32_t(r), 0) < 0) {
                if (cut_) {
                    std::memset(line, 0, std::size_t(wpl) * 4);
                    deadStrip_ = strip;
                    continue;
                }
                setDone(r);
                throw Error(what_ + ": " + reasonFrom(msgs_, "a row of the image cannot be decoded"));
            }
            std::memset(bytes + scan_, 0, std::size_t(wpl) * 4 - scan_);
            int i = 0;
            if constexpr (std::endian::native == std::endian::little) {
                // Four words at a time with plain shifts, which every x86-64
                // has (a byte shuffle needs SSSE3).
                typedef l_uint32 Lanes __attribute__((vector_size(16)));
                const Lanes flips = Lanes{} + flip;
                for (; i + 4 <= wpl; i += 4) {
                    Lanes v;
                    std::memcpy(&v, bytes + 4 * std::size_t(i), sizeof v);
                    v = ((v << 24) | ((v & 0xff00u) << 8) | ((v >> 8) & 0xff00u) | (v >> 24)) ^ flips;
                    std::memcpy(line + i, &v, sizeof v);
                }
            }
            for (; i < wpl; ++i) {
                l_uint32 v;
                std::memcpy(&v, bytes + 4 * std::size_t(i), 4);
                if constexpr (std::endian::native == std::endian::little)
                    v = __builtin_bswap32(v);
                line[i] = v ^ flip;
            }
            line[wpl - 1] &= lastMask_;
        }
        setDone(rows);
    }

    // Fax pages show as far as their coded data goes: a line that does not
    // decode, and the rest of a strip after coded data that ends early, stay
    // white, and the page is marked damaged. libtiff warns about short and bad
    // lines and goes on decoding; after a failed row the strip is done.
    // Returns false for a row left white that way, with nothing in `line`;
    // else the row is painted in the page's layout and its black runs noted.
    bool readFaxRow(l_uint32 *line, std::uint32_t row)
    {
        const std::uint32_t strip = row / rowsPerStrip_;
        if (strip == deadStrip_)
            return false;
        msgs_.noteOnly = true;
        msgs_.noted = false;
        tlsLastError.clear();
        row_.line = line;
        row_.filled = false;
        row_.runCount = 0;
        tlsFaxRow = &row_;
        const bool failed = TIFFReadScanline(tif_, reinterpret_cast<std::uint8_t *>(line), row, 0) < 0;
        tlsFaxRow = nullptr;
        msgs_.noteOnly = false;
        if (failed || msgs_.noted || !tlsLastError.empty())
            pixels().markDamaged(faxDamage(msgs_));
        if (failed)
            deadStrip_ = strip;
        // A row libtiff did not hand to the fill holds nothing known.
        return !failed && row_.filled;
    }

    TIFF *tif_;
    std::string what_;
    Messages &msgs_;
    bool fax_ = false;
    bool cut_ = false; // uncompressed data that ends early
    std::uint32_t rowsPerStrip_ = 0;
    std::uint32_t deadStrip_ = ~0u;
    int wpl_ = 0;
    std::size_t scan_ = 0;
    l_uint32 flip_ = 0, lastMask_ = ~0u;
    FaxRowTarget row_;
    RunSink *sink_ = nullptr;
    std::vector<std::uint32_t> runs_; // the runs of the row last decoded, for sink_
    std::vector<l_uint32> scratch_; // the row libtiff decodes into when none is kept
};

// ---------------------------------------------------------------- stored pages

// The current directory's page as it is stored, when a writer can copy its
// strips: a whole, untiled bilevel page in top-left order whose strips the
// file holds in full, in a compression that needs no predictor.
std::optional<StoredPage> storedFromDirectory(TIFF *tif, std::uint64_t fileSize)
{
    std::uint16_t bps = 1, spp = 1, compression = COMPRESSION_NONE, photometric = PHOTOMETRIC_MINISWHITE;
    std::uint16_t orientation = ORIENTATION_TOPLEFT, predictor = PREDICTOR_NONE, fill = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fill);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = PHOTOMETRIC_MINISWHITE;
    if (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE
        || compression == COMPRESSION_DEFLATE)
        TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &predictor);
    const bool copyable = compression == COMPRESSION_NONE || compression == COMPRESSION_CCITTRLE
                          || compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4
                          || compression == COMPRESSION_PACKBITS || compression == COMPRESSION_LZW
                          || compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE;
    if (bps != 1 || spp != 1 || !copyable || TIFFIsTiled(tif) || orientation != ORIENTATION_TOPLEFT
        || predictor != PREDICTOR_NONE || (fill != FILLORDER_MSB2LSB && fill != FILLORDER_LSB2MSB)
        || (photometric != PHOTOMETRIC_MINISWHITE && photometric != PHOTOMETRIC_MINISBLACK))
        return std::nullopt;
    std::uint32_t w = 0, h = 0, rows = 0;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h) || w == 0 || h == 0
        || std::int64_t(w) * h > kMaxPagePixels)
        return std::nullopt;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
    rows = std::min(rows, h);
    const std::uint32_t strips = TIFFNumberOfStrips(tif);
    if (rows == 0 || strips != (h + rows - 1) / rows)
        return std::nullopt;

    StoredPage p;
    p.width = int(w);
    p.height = int(h);
    p.compression = compression;
    p.photometric = photometric;
    p.fillOrder = fill;
    p.rowsPerStrip = rows;
    if (compression == COMPRESSION_CCITTFAX3)
        TIFFGetFieldDefaulted(tif, TIFFTAG_GROUP3OPTIONS, &p.t4Options);
    float xr = 0, yr = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &p.resolutionUnit);
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xr) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yr)) {
        p.hasResolution = true;
        p.xresStored = xr;
        p.yresStored = yr;
        p.xres = resolutionDpi(xr, p.resolutionUnit);
        p.yres = resolutionDpi(yr, p.resolutionUnit);
    } else if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xr) || TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yr)) {
        return std::nullopt; // one without the other: rare, and written anew
    }
    p.strips.resize(strips);
    // Strips that overlap could make a small file claim much more data.
    const std::uint64_t most = std::min<std::uint64_t>(fileSize, kMaxPageBytes);
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < strips; ++i) {
        const std::uint64_t n = TIFFGetStrileByteCount(tif, i);
        total += n;
        if (n == 0 || n > fileSize || TIFFGetStrileOffset(tif, i) > fileSize - n || total > most)
            return std::nullopt; // cut short or damaged: the decoder shows what it can
        std::vector<std::uint8_t> &strip = p.strips[i];
        strip.resize(std::size_t(n));
        if (TIFFReadRawStrip(tif, i, strip.data(), tmsize_t(n)) != tmsize_t(n))
            return std::nullopt;
    }
    return p;
}

class TiffDocument final : public Document {
public:
    // Opens the document in `source`; `name` is its path, or what stands for
    // it in messages.
    TiffDocument(std::string name, std::unique_ptr<Source> source)
        : Document(std::move(name)), source_(std::move(source)), msgs_(std::make_unique<Messages>())
    {
        unsigned char head[8] = {};
        if (source_->readAt(0, head, sizeof head) < sizeof head || !isTiffMagic(head))
            throw Error("cannot open " + path() + ": not a TIFF file");
        tif_ = source_->openTiff(path(), msgs_.get());
        if (!tif_)
            throw Error("cannot open " + path() + ": " + reasonFrom(*msgs_, "not a TIFF file"));
        // libtiff has read the first directory; the rest are found on demand.
        try {
            pages_ = std::make_unique<PageIndex>(*source_, TIFFCurrentDirOffset(tif_));
        } catch (...) {
            TIFFClose(tif_);
            throw;
        }
    }
    ~TiffDocument() override
    {
        if (tif_)
            TIFFClose(tif_);
    }
    TiffDocument(const TiffDocument &) = delete;
    TiffDocument &operator=(const TiffDocument &) = delete;

    Format format() const override { return Format::Tiff; }
    int pageCount() const override { return int(pages_->count()); }

    Image readPage(int index) override
    {
        const std::string what = select(index);
        if (rowByRowBilevel(tif_))
            return BilevelRows(tif_, what, *msgs_).finish();
        return PageDecoder(tif_, what, *msgs_).decode();
    }

    std::unique_ptr<PageRows> readPageRows(int index) override
    {
        const std::string what = select(index);
        if (rowByRowBilevel(tif_))
            return std::make_unique<BilevelRows>(tif_, what, *msgs_);
        return Document::readPageRows(index);
    }

    // For writers that copy a page without decoding it (codecs.h).
    std::optional<StoredPage> storedPage(int index)
    {
        select(index);
        return storedFromDirectory(tif_, source_->size());
    }

private:
    // Makes page `index` libtiff's current directory; returns the start of
    // the messages about it.
    std::string select(int index)
    {
        if (index < 0 || pages_->page(std::size_t(index)) == 0)
            checkPageIndex(index); // reports the page missing
        msgs_->clear();
        tlsLastError.clear();
        source_->forget();
        std::string what = "cannot read page " + std::to_string(index + 1) + " of " + path();
        if (!TIFFSetSubDirectory(tif_, pages_->page(std::size_t(index))))
            throw Error(what + ": " + reasonFrom(*msgs_, "the page directory cannot be read"));
        return what;
    }

    std::unique_ptr<Source> source_; // libtiff and pages_ read through it
    std::unique_ptr<Messages> msgs_; // libtiff holds a pointer to it
    TIFF *tif_ = nullptr;
    // Walked further as pages are asked for; the walk changes no page.
    std::unique_ptr<PageIndex> pages_;
};

// ---------------------------------------------------------------- writing

class TiffWriter {
public:
    TiffWriter(const std::string &path, bool append) : what_("cannot write " + path)
    {
        errno = 0;
        tif_ = openTiffFile(path, append ? "a" : "w", &msgs_);
        if (!tif_) {
            std::string reason = why("the file cannot be created");
            if (reason.find("bad magic") != std::string::npos || reason.find("Not a TIFF") != std::string::npos)
                reason = "the existing file is not a TIFF file";
            throw Error(what_ + ": " + reason);
        }
    }
    ~TiffWriter()
    {
        if (tif_)
            TIFFClose(tif_);
    }
    TiffWriter(const TiffWriter &) = delete;
    TiffWriter &operator=(const TiffWriter &) = delete;

    // `pix` is `page` or what it became to be stored; `page` has the
    // resolution its file gave without a unit.
    void write(PIX *pix, const Image &page)
    {
        const int w = pixGetWidth(pix), h = pixGetHeight(pix), d = pixGetDepth(pix);
        PIXCMAP *cm = pixGetColormap(pix);
        const bool rgb = d == 32;
        const bool alpha = rgb && pixGetSpp(pix) == 4;
        const bool bilevel = d == 1 && !cm;
        std::uint16_t compression = bilevel ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW;

        set(TIFFTAG_IMAGEWIDTH, std::uint32_t(w));
        set(TIFFTAG_IMAGELENGTH, std::uint32_t(h));
        set(TIFFTAG_BITSPERSAMPLE, std::uint16_t(rgb ? 8 : d));
        set(TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(rgb ? (alpha ? 4 : 3) : 1));
        set(TIFFTAG_PLANARCONFIG, std::uint16_t(PLANARCONFIG_CONTIG));
        set(TIFFTAG_COMPRESSION, compression);
        set(TIFFTAG_PHOTOMETRIC, std::uint16_t(rgb       ? PHOTOMETRIC_RGB
                                               : cm      ? PHOTOMETRIC_PALETTE
                                               : bilevel ? PHOTOMETRIC_MINISWHITE
                                                         : PHOTOMETRIC_MINISBLACK));
        if (bilevel) {
            set(TIFFTAG_FILLORDER, std::uint16_t(FILLORDER_MSB2LSB));
            set(TIFFTAG_ROWSPERSTRIP, std::uint32_t(h));
        } else {
            if (d >= 8 && !cm) // differences of palette indices compress worse
                set(TIFFTAG_PREDICTOR, std::uint16_t(PREDICTOR_HORIZONTAL));
            set(TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif_, 0));
        }
        if (alpha) {
            std::uint16_t kind = EXTRASAMPLE_UNASSALPHA;
            if (!TIFFSetField(tif_, TIFFTAG_EXTRASAMPLES, 1, &kind))
                fail("the page cannot be described");
        }
        if (cm) {
            const int n = 1 << d;
            std::vector<std::uint16_t> r(std::size_t(n), 0), g(std::size_t(n), 0), b(std::size_t(n), 0);
            for (int i = 0; i < n && i < pixcmapGetCount(cm); ++i) {
                l_int32 cr = 0, cg = 0, cb = 0;
                pixcmapGetColor(cm, i, &cr, &cg, &cb);
                r[std::size_t(i)] = std::uint16_t(cr * 257);
                g[std::size_t(i)] = std::uint16_t(cg * 257);
                b[std::size_t(i)] = std::uint16_t(cb * 257);
            }
            if (!TIFFSetField(tif_, TIFFTAG_COLORMAP, r.data(), g.data(), b.data()))
                fail("the colour map cannot be written");
        }
        const int xres = pixGetXRes(pix), yres = pixGetYRes(pix);
        if (xres > 0 || yres > 0) {
            set(TIFFTAG_XRESOLUTION, float(xres > 0 ? xres : yres));
            set(TIFFTAG_YRESOLUTION, float(yres > 0 ? yres : xres));
            set(TIFFTAG_RESOLUTIONUNIT, std::uint16_t(RESUNIT_INCH));
        } else if (page.unitlessRatio() > 0) {
            set(TIFFTAG_XRESOLUTION, page.unitlessXres());
            set(TIFFTAG_YRESOLUTION, page.unitlessYres());
            set(TIFFTAG_RESOLUTIONUNIT, std::uint16_t(RESUNIT_NONE));
        }

        const tmsize_t scan = TIFFScanlineSize(tif_);
        if (scan <= 0)
            fail("the page cannot be described");
        std::vector<std::uint8_t> row(static_cast<std::size_t>(scan));
        const l_uint32 *data = pixGetData(pix);
        const int wpl = pixGetWpl(pix);
        for (int y = 0; y < h; ++y) {
            const l_uint32 *line = data + std::size_t(y) * std::size_t(wpl);
            std::uint8_t *o = row.data();
            if (rgb) {
                for (int x = 0; x < w; ++x) {
                    const l_uint32 v = line[x];
                    *o++ = std::uint8_t(v >> 24);
                    *o++ = std::uint8_t(v >> 16);
                    *o++ = std::uint8_t(v >> 8);
                    if (alpha)
                        *o++ = std::uint8_t(v);
                }
            } else if (d == 16) {
                for (int x = 0; x < w; ++x) {
                    const std::uint16_t v = std::uint16_t(GET_DATA_TWO_BYTES(line, x));
                    std::memcpy(o + 2 * x, &v, 2);
                }
            } else {
                for (tmsize_t i = 0; i < scan; ++i)
                    o[i] = std::uint8_t(GET_DATA_BYTE(line, i));
            }
            errno = 0;
            if (TIFFWriteScanline(tif_, row.data(), std::uint32_t(y), 0) < 0)
                fail("the page data cannot be written");
        }
        endPage();
    }

    // Copies the strips of a stored page as they are.
    void write(const StoredPage &p)
    {
        set(TIFFTAG_IMAGEWIDTH, std::uint32_t(p.width));
        set(TIFFTAG_IMAGELENGTH, std::uint32_t(p.height));
        set(TIFFTAG_BITSPERSAMPLE, std::uint16_t(1));
        set(TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(1));
        set(TIFFTAG_PLANARCONFIG, std::uint16_t(PLANARCONFIG_CONTIG));
        set(TIFFTAG_COMPRESSION, p.compression);
        set(TIFFTAG_PHOTOMETRIC, p.photometric);
        set(TIFFTAG_FILLORDER, p.fillOrder);
        set(TIFFTAG_ROWSPERSTRIP, p.rowsPerStrip);
        if (p.compression == COMPRESSION_CCITTFAX3)
            set(TIFFTAG_GROUP3OPTIONS, p.t4Options);
        if (p.hasResolution) {
            set(TIFFTAG_XRESOLUTION, p.xresStored);
            set(TIFFTAG_YRESOLUTION, p.yresStored);
            set(TIFFTAG_RESOLUTIONUNIT, p.resolutionUnit);
        }
        for (std::size_t i = 0; i < p.strips.size(); ++i) {
            const std::vector<std::uint8_t> &strip = p.strips[i];
            errno = 0;
            if (TIFFWriteRawStrip(tif_, std::uint32_t(i), const_cast<std::uint8_t *>(strip.data()),
                                  tmsize_t(strip.size()))
                < 0)
                fail("the page data cannot be written");
        }
        endPage();
    }

    void close()
    {
        msgs_.clear();
        errno = 0;
        TIFFClose(tif_);
        tif_ = nullptr;
        if (!msgs_.error.empty())
            fail("");
    }

private:
    void endPage()
    {
        errno = 0;
        if (!TIFFWriteDirectory(tif_))
            fail("the page directory cannot be written");
    }
    template <typename T> void set(ttag_t tag, T value)
    {
        if (!TIFFSetField(tif_, tag, value))
            fail("the page cannot be described");
    }
    [[noreturn]] void fail(const char *fallback) { throw Error(what_ + ": " + why(fallback)); }
    // A full disk or a failing device is told in the system's words, as the
    // other writers tell it, not as "Error flushing data before directory write".
    std::string why(const char *fallback) const
    {
        switch (msgs_.sysErrno) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
        case EIO:
        case EROFS: return std::strerror(msgs_.sysErrno);
        default: return reasonFrom(msgs_, fallback);
        }
    }

    std::string what_;
    Messages msgs_;
    TIFF *tif_ = nullptr;
};

} // namespace

std::unique_ptr<Document> openTiff(const std::string &path)
{
    requireRegularFile(path);
    return std::make_unique<TiffDocument>(path, std::make_unique<FileSource>(path));
}

std::unique_ptr<Document> openTiff(std::vector<std::uint8_t> bytes, const std::string &name)
{
    return std::make_unique<TiffDocument>(name, std::make_unique<MemorySource>(std::move(bytes)));
}

namespace {

// What the writer stores of a page: 1, 2, 4, 8, 16 bits (no 16-bit palette)
// or 32-bit colour; 24-bit pages become 32-bit ones.
PIX *storable(const Image &page, Image &converted, const std::string &path)
{
    if (!page)
        throw Error("cannot write " + path + ": there is no image to write");
    PIX *pix = page.get();
    const int d = pixGetDepth(pix);
    if (d == 24) {
        converted.reset(pixConvert24To32(pix));
        if (!converted)
            throw Error("cannot write " + path + ": not enough memory");
        pix = converted.get();
    } else if (d != 1 && d != 2 && d != 4 && d != 8 && d != 16 && d != 32) {
        throw Error("cannot write " + path + ": pages of " + std::to_string(d) + " bits per pixel cannot be stored");
    }
    if (d == 16 && pixGetColormap(pix))
        throw Error("cannot write " + path + ": 16-bit palette pages cannot be stored");
    return pix;
}

} // namespace

std::optional<StoredPage> storedPage(Document &doc, int index)
{
    if (auto *tiff = dynamic_cast<TiffDocument *>(&doc))
        return tiff->storedPage(index);
    return std::nullopt;
}

std::vector<std::uint8_t> encodeG4(const Image &page, const std::string &what)
{
    if (!page || page.depth() != 1)
        throw Error(what + ": the fax data cannot be made");
    // The encoder reads bit 1 as black whatever a palette says.
    Image plain(pixCopy(nullptr, page.get()));
    if (!plain)
        throw Error(what + ": not enough memory");
    pixDestroyColormap(plain.get());
    // Leptonica has libtiff code the page as one strip in memory.
    l_uint8 *data = nullptr;
    size_t size = 0;
    if (pixWriteMemTiff(&data, &size, plain.get(), IFF_TIFF_G4) != 0 || !data)
        throw Error(what + ": the fax data cannot be made");
    std::vector<std::uint8_t> bytes(data, data + size);
    lept_free(data);
    TiffDocument doc("memory", std::make_unique<MemorySource>(std::move(bytes)));
    std::optional<StoredPage> stored = doc.storedPage(0);
    if (!stored || stored->strips.size() != 1 || stored->compression != COMPRESSION_CCITTFAX4)
        throw Error(what + ": the fax data cannot be made");
    return std::move(stored->strips[0]);
}

struct TiffOutput::State {
    State(const std::string &path, bool append) : path(path), writer(path, append) {}
    std::string path;
    TiffWriter writer;
};

TiffOutput::TiffOutput(const std::string &path, bool append) : state_(std::make_unique<State>(path, append)) {}

TiffOutput::~TiffOutput() = default;

void TiffOutput::write(const Image &page)
{
    Image converted;
    state_->writer.write(storable(page, converted, state_->path), page);
}

void TiffOutput::write(const StoredPage &page)
{
    state_->writer.write(page);
}

void TiffOutput::close()
{
    state_->writer.close();
}

void writeTiff(const Image &page, const std::string &path, bool append)
{
    Image converted;
    PIX *pix = storable(page, converted, path);
    TiffWriter w(path, append);
    w.write(pix, page);
    w.close();
}

} // namespace imaging::codecs
