// PCX (ZSoft) and DCX (a page table of PCX images), the project's own codec.
//
// Decoding is tolerant where real files differ from the format notes (runs
// that cross scan lines, padded lines, runs that overshoot the last line,
// missing padding at the very end) and strict where guessing would show the
// user a wrong picture (short headers, missing pixel rows).
#include "imaging/codecs/codecs.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "imaging/error.h"

namespace imaging::codecs {

namespace {

constexpr std::size_t kHeaderSize = 128;
constexpr std::size_t kVgaPaletteSize = 769; // 0x0C then 256 RGB triples
constexpr std::uint32_t kDcxMagic = 0x3ADE68B1;
constexpr int kDcxTableEntries = 1024; // the last one is always the 0 terminator
// One entry stays free for the terminator: 1024 - 1 = 1023 pages.
constexpr int kDcxMaxPages = kDcxTableEntries - 1;
// PCX and DCX files are read into memory; nothing this large is a real scan.
constexpr std::int64_t kMaxFileBytes = 512ll * 1024 * 1024;

// Reading byte by byte works at unaligned offsets and on hosts of either byte order; bytes 0x34
// 0x12 give 0x1234.
std::uint16_t le16(const std::uint8_t *p)
{
    return std::uint16_t(p[0] | (p[1] << 8));
}
std::uint32_t le32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
void put16(std::uint8_t *p, unsigned v)
{
    p[0] = std::uint8_t(v & 0xFF);
    p[1] = std::uint8_t((v >> 8) & 0xFF);
}
void put32(std::uint8_t *p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t((v >> (8 * i)) & 0xFF);
}

// Reads errno, so it must be called right after the failing system call, before another call can
// change it.
std::string sysError()
{
    return std::strerror(errno);
}

// ---------------------------------------------------------------- files

class Fd {
public:
    // Takes ownership of the descriptor and closes it at the end of its life, unless release() has
    // given it up. A negative value means nothing is held, so the result of a failed open can be
    // wrapped first and tested afterwards.
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would close the same descriptor twice.
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    // The caller must close what it gets; -1 keeps the destructor from closing it as well.
    int release()
    {
        int f = fd_;
        fd_ = -1;
        return f;
    }

private:
    int fd_;
};

// Reads exactly n bytes at offset, or fewer when the file ends first.
std::size_t preadFull(int fd, std::uint8_t *buf, std::size_t n, std::int64_t offset)
{
    std::size_t got = 0;
    while (got < n) {
        // pread may return less than was asked, so the loop goes on from `got`. It takes an
        // explicit offset and leaves the file position alone. An interrupted call is repeated, and
        // a result of 0 means the end of the file.
        const ssize_t r = ::pread(fd, buf + got, n - got, off_t(offset + std::int64_t(got)));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            throw Error(sysError());
        }
        if (r == 0)
            break;
        got += std::size_t(r);
    }
    return got;
}

// Asks the open descriptor rather than the path, so the answer is about the very file that will be
// read.
std::int64_t fileSize(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw Error(sysError());
    if (!S_ISREG(st.st_mode))
        throw Error("it is not a regular file");
    return st.st_size;
}

// `verb` starts the message: "cannot open" and /x/a.pcx give "cannot open /x/a.pcx: REASON". The
// caller owns the returned descriptor.
int openRead(const std::string &path, const std::string &verb)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw Error(verb + " " + path + ": " + sysError());
    return fd;
}

void tooLarge(const std::string &prefix)
{
    throw Error(prefix + ": the file is larger than " + std::to_string(kMaxFileBytes / (1024 * 1024)) + " MB");
}

// A file that ends early gives a shorter vector, not an error; decodePcx then finds the data
// missing. The size limit is tested before the buffer is allocated.
std::vector<std::uint8_t> readSlice(int fd, std::int64_t offset, std::int64_t size, const std::string &what)
{
    if (size > kMaxFileBytes)
        tooLarge(what);
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(size));
    std::size_t got = 0;
    try {
        got = preadFull(fd, buf.data(), buf.size(), offset);
    } catch (const Error &e) {
        throw Error(what + ": " + e.what());
    }
    buf.resize(got);
    return buf;
}

// Goes on after a partial write and repeats an interrupted one. When it throws, part of the data
// may already be in the file.
void writeAll(int fd, const std::uint8_t *data, std::size_t n, std::int64_t offset, const std::string &path,
              const std::string &verb)
{
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = ::pwrite(fd, data + done, n - done, off_t(offset + std::int64_t(done)));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            throw Error(verb + " " + path + ": " + sysError());
        }
        done += std::size_t(w);
    }
}

// ---------------------------------------------------------------- header

struct Header {
    int version = 0;
    int encoding = 0;
    int bitsPerPixel = 0;
    int planes = 0;
    int width = 0;
    int height = 0;
    int bytesPerLine = 0;
    int xres = 0;
    int yres = 0;
    std::array<std::uint8_t, 48> palette{};
};

[[noreturn]] void truncated(const std::string &what)
{
    throw Error(what + ": the PCX data ends before the image is complete");
}

// decodePcx chooses its pixel depth from bits and planes and relies on this list, so a layout
// added here needs handling there too.
bool supportedLayout(int bits, int planes)
{
    return (bits == 1 && planes >= 1 && planes <= 4) || (bits == 2 && planes == 1) || (bits == 4 && planes == 1)
           || (bits == 8 && (planes == 1 || planes == 3 || planes == 4));
}

// Reads the fields at their fixed offsets and refuses what the decoder cannot use. Once it
// returns, encoding is 0 or 1, width and height are 1 to 65536, the layout is supported, and
// bytesPerLine covers a whole row of one plane.
Header parseHeader(const std::uint8_t *d, std::size_t n, const std::string &what)
{
    if (n < 1 || d[0] != 0x0A)
        throw Error(what + ": not a PCX image");
    if (n < kHeaderSize)
        truncated(what);
    Header h;
    h.version = d[1];
    h.encoding = d[2];
    h.bitsPerPixel = d[3];
    const int xmin = le16(d + 4), ymin = le16(d + 6), xmax = le16(d + 8), ymax = le16(d + 10);
    const int hdpi = le16(d + 12), vdpi = le16(d + 14);
    std::memcpy(h.palette.data(), d + 16, 48);
    h.planes = d[65];
    h.bytesPerLine = le16(d + 66);
    if (h.encoding > 1)
        throw Error(what + ": the PCX header names an unknown compression (" + std::to_string(h.encoding) + ")");
    if (!supportedLayout(h.bitsPerPixel, h.planes))
        throw Error(what + ": PCX images of " + std::to_string(h.bitsPerPixel) + " bits per pixel in "
                    + std::to_string(h.planes) + (h.planes == 1 ? " plane" : " planes") + " are not supported");
    if (xmax < xmin || ymax < ymin)
        throw Error(what + ": the PCX header gives an image of no size");
    // Both corners belong to the image: xmin 0 and xmax 99 make 100 pixels, and equal corners make
    // one.
    h.width = xmax - xmin + 1;
    h.height = ymax - ymin + 1;
    // An upper bound for the check: pages that will have 1, 2 or 4 bits count as 8.
    const int depth = h.bitsPerPixel * h.planes >= 24 ? 32 : 8;
    checkPageSize(h.width, h.height, depth, what);
    // Rounded up to whole bytes: 100 pixels of 1 bit need (100 + 7) / 8 = 13. Padding may make a
    // line longer than this but not shorter.
    const std::int64_t needed = (std::int64_t(h.width) * h.bitsPerPixel + 7) / 8;
    if (h.bytesPerLine < needed)
        throw Error(what + ": the PCX header gives " + std::to_string(h.bytesPerLine) + " bytes per line, too few for "
                    + std::to_string(h.width) + " pixels");
    // 0 and 1 are what writers put there when they know no resolution.
    h.xres = hdpi > 1 ? hdpi : 0;
    h.yres = vdpi > 1 ? vdpi : 0;
    return h;
}

// ---------------------------------------------------------------- decoding

// Hands out the image's plane rows one after the other. Runs are decoded as a
// stream, so a run that spills into the next line (as many writers do) lands
// where it belongs.
class RowSource {
public:
    // Keeps pointers into the caller's buffer, which must outlive this object. With `rle` false
    // the bytes are copied as they are.
    RowSource(const std::uint8_t *p, const std::uint8_t *end, bool rle) : p_(p), end_(end), rle_(rle) {}

    // Fills `row`; returns how many bytes it could fill before the data ended.
    std::size_t fill(std::uint8_t *row, std::size_t n)
    {
        std::size_t i = 0;
        while (i < n) {
            // What is left of a run goes out before another byte is read. With 0xC5 0xFF in the
            // data and n = 3, this call yields three 0xFF and the next one starts with the other
            // two.
            if (runLeft_ > 0) {
                const std::size_t k = std::min<std::size_t>(runLeft_, n - i);
                std::memset(row + i, runValue_, k);
                i += k;
                runLeft_ -= int(k);
                continue;
            }
            if (p_ >= end_)
                break;
            if (!rle_) {
                const std::size_t k = std::min<std::size_t>(std::size_t(end_ - p_), n - i);
                std::memcpy(row + i, p_, k);
                p_ += k;
                i += k;
                continue;
            }
            const std::uint8_t b = *p_++;
            // The top two bits mark a run and the low six give its length, 0 to 63. A length of 0
            // uses up its value byte and yields nothing. A marker at the very end has no value
            // byte, so the row stays short.
            if ((b & 0xC0) == 0xC0) {
                if (p_ >= end_)
                    break;
                runLeft_ = b & 0x3F;
                runValue_ = *p_++;
            } else {
                row[i++] = b;
            }
        }
        return i;
    }

private:
    const std::uint8_t *p_;
    const std::uint8_t *end_;
    bool rle_;
    int runLeft_ = 0;
    std::uint8_t runValue_ = 0;
};

// The 16 colours of the EGA, for files that leave the header palette empty.
constexpr std::uint8_t kEgaPalette[48] = {
    0,  0,  0,  0,  0,  170, 0,  170, 0,  0,  170, 170, 170, 0,  0,  170, 0,  170, 170, 85,  0,  170, 170, 170,
    85, 85, 85, 85, 85, 255, 85, 255, 85, 85, 255, 255, 255, 85, 85, 255, 85, 255, 255, 255, 85, 255, 255, 255,
};
constexpr std::uint8_t kCgaPalette[12] = {0, 0, 0, 85, 255, 255, 255, 85, 255, 255, 255, 255};

// Brightness times 1000, from 0 for black to 255000 for white. It serves to compare two colours,
// so no division is needed.
int luminance(const std::uint8_t *rgb)
{
    return rgb[0] * 299 + rgb[1] * 587 + rgb[2] * 114;
}

// `colours` is at most 16, as many as the 48 palette bytes hold. In the fallback, up to 4 colours
// use the four-colour table, while 8 or 16 use the leading entries of the other one. The new
// colormap belongs to the caller, which hands it to pixSetColormap.
PIXCMAP *headerColormap(const Header &h, int depth, int colours)
{
    const std::uint8_t *pal = h.palette.data();
    bool empty = true;
    for (int i = 0; i < colours * 3; ++i)
        empty = empty && pal[i] == 0;
    // Version 3 says "no palette"; an all-black palette is the same thing in practice.
    if (empty || h.version == 3)
        pal = colours <= 4 ? kCgaPalette : kEgaPalette;
    PIXCMAP *cm = pixcmapCreate(depth);
    for (int i = 0; i < colours; ++i)
        pixcmapAddColor(cm, pal[3 * i], pal[3 * i + 1], pal[3 * i + 2]);
    return cm;
}

} // namespace

// Parses the header, splits off a palette at the end, tests whether the data can suffice, and then
// unpacks one scan line at a time into the PIX. `size` must end where this image ends, because the
// palette is looked for by counting back from there.
Image decodePcx(const std::uint8_t *data, std::size_t size, const std::string &what)
{
    const Header h = parseHeader(data, size, what);
    const int bits = h.bitsPerPixel, planes = h.planes, w = h.width, rows = h.height;
    const std::size_t bpl = std::size_t(h.bytesPerLine);
    const std::size_t pixelBytes = (std::size_t(w) * bits + 7) / 8;

    const std::uint8_t *begin = data + kHeaderSize;
    const std::uint8_t *end = data + size;
    const std::uint8_t *vga = nullptr;
    // The last 769 bytes count as a palette if they begin with 0x0C and there is room for them
    // beside the header (128 + 769 = 897 bytes). Moving `end` keeps them from being decoded as
    // pixels.
    if (bits == 8 && planes == 1 && size >= kHeaderSize + kVgaPaletteSize && end[-int(kVgaPaletteSize)] == 0x0C) {
        vga = end - kVgaPaletteSize + 1;
        end -= kVgaPaletteSize;
    }

    // A run of two bytes gives at most 63; data that cannot fill the image is
    // refused before a page of the claimed size is allocated.
    const std::uint64_t available = std::uint64_t(end - begin);
    // With 100 pixels of 1 bit, 14 bytes per line and 100 rows, 1400 - 1 = 1399 bytes are needed,
    // the last line's padding being optional. 46 bytes could give 23 x 63 = 1449 and pass; 45 give
    // at most 22 x 63 + 1 = 1387 and are refused. The row loop still catches data that runs out
    // later.
    const std::uint64_t most = h.encoding == 1 ? available / 2 * 63 + available % 2 : available;
    const std::uint64_t needed = std::uint64_t(bpl) * std::uint64_t(planes) * std::uint64_t(rows) - (bpl - pixelBytes);
    if (most < needed)
        truncated(what);

    // Two to four planes of one bit share the 4 bit depth with one plane of 4 bits. What matches
    // no branch is one plane of 8 bits and keeps 8.
    int depth = 8;
    if (bits == 1 && planes == 1)
        depth = 1;
    else if (bits * planes >= 24)
        depth = 32;
    else if (bits == 2 && planes == 1)
        depth = 2;
    else if (bits * planes <= 4)
        depth = 4;
    Image img = Image::create(w, rows, depth, what);
    PIX *pix = img.get();
    l_uint32 *pixels = pixGetData(pix);
    const int wpl = pixGetWpl(pix);

    // Bilevel: PCX says 1 = white unless the palette puts the brighter colour first.
    bool invert = true;
    // Leptonica takes a set bit as black when there is no colormap, so PCX bits are normally
    // flipped. Two equal colours, as in an empty palette, keep the flip.
    if (depth == 1 && luminance(h.palette.data()) > luminance(h.palette.data() + 3))
        invert = false;

    RowSource src(begin, end, h.encoding == 1);
    // One scan line with its planes one after another: plane p starts at p * bpl.
    std::vector<std::uint8_t> line(bpl * std::size_t(planes));
    for (int y = 0; y < rows; ++y) {
        const std::size_t got = src.fill(line.data(), line.size());
        // With 3 planes, bpl 14 and pixelBytes 13, the last line may stop at 42 - 14 + 13 = 41 of
        // its 42 bytes; an earlier line must be complete.
        if (got < line.size()) {
            // Writers that stop after the last pixel byte, leaving out the
            // padding of the very last line, lose nothing that shows.
            const bool onlyPadding = y == rows - 1 && got >= line.size() - bpl + pixelBytes;
            if (!onlyPadding)
                truncated(what);
        }
        l_uint32 *out = pixels + std::size_t(y) * std::size_t(wpl);
        switch (depth) {
        case 1:
            // Leptonica keeps pixels in 32-bit words, and SET_DATA_BYTE finds the place of byte j
            // in them. A plain memcpy would put bytes in the wrong order on little-endian hosts.
            for (std::size_t j = 0; j < pixelBytes; ++j)
                SET_DATA_BYTE(out, j, invert ? std::uint8_t(~line[j]) : line[j]);
            break;
        case 2:
        case 8:
            if (planes == 1) {
                for (std::size_t j = 0; j < pixelBytes; ++j)
                    SET_DATA_BYTE(out, j, line[j]);
                break;
            }
            [[fallthrough]];
        case 4:
            if (bits == 4) {
                for (std::size_t j = 0; j < pixelBytes; ++j)
                    SET_DATA_BYTE(out, j, line[j]);
            } else {
                // One bit per plane, plane p giving bit p of the colour index.
                for (int x = 0; x < w; ++x) {
                    // Pixel 10 is bit 7 - (10 & 7) = 5 of byte 10 >> 3 = 1 in its plane. Set in
                    // planes 0 and 2, it gives index 1 + 4 = 5.
                    int v = 0;
                    for (int p = 0; p < planes; ++p)
                        v |= ((line[std::size_t(p) * bpl + std::size_t(x >> 3)] >> (7 - (x & 7))) & 1) << p;
                    SET_DATA_QBIT(out, x, v);
                }
            }
            break;
        case 32:
            // The first three planes are red, green and blue. A fourth has been read with the
            // line, which keeps the stream in step, but gives no colour.
            for (int x = 0; x < w; ++x) {
                l_uint32 v = 0;
                composeRGBPixel(line[std::size_t(x)], line[bpl + std::size_t(x)], line[2 * bpl + std::size_t(x)], &v);
                out[x] = v;
            }
            break;
        }
    }
    // Clears the bits between the right edge and the end of the last word, which the flip or the
    // file's own padding may have set.
    if (depth < 8)
        pixSetPadBits(pix, 0);

    // A 1 bit page gets no colormap, because the flip has already settled its colours. An 8 bit
    // page without a palette stays plain grey.
    if (depth == 2) {
        pixSetColormap(pix, headerColormap(h, 2, 4));
    } else if (depth == 4) {
        pixSetColormap(pix, headerColormap(h, 4, bits == 4 ? 16 : 1 << planes));
    } else if (depth == 8 && vga) {
        bool grey = true;
        for (int i = 0; i < 256 && grey; ++i)
            grey = vga[3 * i] == i && vga[3 * i + 1] == i && vga[3 * i + 2] == i;
        // An identity grey ramp is a plain grey page; keep it without a colormap.
        if (!grey) {
            // pixSetColormap hands the colormap over to pix, so it is not destroyed here.
            PIXCMAP *cm = pixcmapCreate(8);
            for (int i = 0; i < 256; ++i)
                pixcmapAddColor(cm, vga[3 * i], vga[3 * i + 1], vga[3 * i + 2]);
            pixSetColormap(pix, cm);
        }
    }
    pixSetResolution(pix, h.xres, h.yres);
    return img;
}

namespace {

// ---------------------------------------------------------------- encoding

void rleLine(const std::uint8_t *p, std::size_t n, std::vector<std::uint8_t> &out)
{
    // Callers pass one line of one plane, so a run does not cross the line's end. Five bytes of
    // 0xFF become 0xC5 0xFF; 70 equal bytes are split into runs of 63 and 7.
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t v = p[i];
        std::size_t run = 1;
        while (i + run < n && run < 63 && p[i + run] == v)
            ++run;
        // A single byte of 0xC0 or more would read as a run marker, so it goes out as a run of
        // one: 0xC1 becomes 0xC1 0xC1. A single 0x41 is written as it is.
        if (run > 1 || (v & 0xC0) == 0xC0)
            out.push_back(std::uint8_t(0xC0 | run));
        out.push_back(v);
        i += run;
    }
}

} // namespace

// Writes one plane of 1 bit, one plane of 8 bits with a palette at the end, or three planes of 8
// bits. Pages of 2, 4, 16 and 24 bits are first converted to one of the last two. The file image
// is built in memory, and the writers below store it.
std::vector<std::uint8_t> encodePcx(const Image &page)
{
    if (!page)
        throw Error("there is no image to write");
    const int w = page.width(), rows = page.height();
    // The header holds width - 1 and height - 1 in 16 bits, so 65536 is stored as 65535 and is the
    // largest that fits.
    if (w > 65536 || rows > 65536)
        throw Error("a PCX image is at most 65536 pixels wide and high; this one is " + std::to_string(w) + " x "
                    + std::to_string(rows));

    // Bring every page to one of the three layouts we write.
    PIX *src = page.get();
    PIX *owned = nullptr;
    const int d = pixGetDepth(src);
    if (d == 2 || d == 4 || d == 16) {
        // The second argument asks for a colormap in the result; 16 bit pages become plain grey
        // without one.
        owned = pixConvertTo8(src, d == 16 ? 0 : 1);
    } else if (d == 24) {
        owned = pixConvertTo32(src);
    } else if (d != 1 && d != 8 && d != 32) {
        throw Error("a page of " + std::to_string(d) + " bits per pixel cannot be written as PCX");
    }
    if (owned)
        src = owned;
    if (!src)
        throw Error("not enough memory to write the page as PCX");
    // Frees the converted copy on every way out, exceptions included. `page` keeps its own PIX:
    // without a conversion the pointer here is null and pixDestroy does nothing.
    struct Guard {
        PIX *p;
        ~Guard() { pixDestroy(&p); }
    } guard{owned};

    const int depth = pixGetDepth(src);
    const int planes = depth == 32 ? 3 : 1;
    const int bits = depth == 1 ? 1 : 8;
    const std::size_t pixelBytes = (std::size_t(w) * bits + 7) / 8;
    // Rounded up to an even count: 13 becomes 14, and 14 stays 14.
    const std::size_t bpl = (pixelBytes + 1) & ~std::size_t(1);
    PIXCMAP *cm = pixGetColormap(src);

    std::vector<std::uint8_t> out(kHeaderSize, 0);
    // parseHeader reads these fields back. The fields not set here stay 0 from the zero-filled
    // vector, among them xmin and ymin, which is why the far corner is width - 1 and height - 1.
    out[0] = 0x0A;
    out[1] = 5;
    out[2] = 1;
    out[3] = std::uint8_t(bits);
    put16(&out[8], unsigned(w - 1));
    put16(&out[10], unsigned(rows - 1));
    // The resolution fields are 16 bits wide, so larger values are clamped instead of wrapping
    // round.
    put16(&out[12], unsigned(std::clamp(pixGetXRes(src), 0, 65535)));
    put16(&out[14], unsigned(std::clamp(pixGetYRes(src), 0, 65535)));
    out[65] = std::uint8_t(planes);
    put16(&out[66], unsigned(bpl));
    // The palette kind: 2 for a grey page, 1 for colour or black and white.
    put16(&out[68], depth == 8 && !cm ? 2 : 1);

    bool invert = true;
    if (depth == 1) {
        // Header palette: black then white, so bit 1 reads as white everywhere.
        out[19] = out[20] = out[21] = 255;
        // The bits are flipped when colour 0 is the brighter one. With colour 0 black and colour 1
        // white, 0 > 255000 is false and the bits go out unchanged.
        if (cm && pixcmapGetCount(cm) >= 2) {
            l_int32 r0, g0, b0, r1, g1, b1;
            pixcmapGetColor(cm, 0, &r0, &g0, &b0);
            pixcmapGetColor(cm, 1, &r1, &g1, &b1);
            // A colormap can already say 1 = white.
            invert = r0 * 299 + g0 * 587 + b0 * 114 > r1 * 299 + g1 * 587 + b1 * 114;
        }
    }

    const l_uint32 *pixels = pixGetData(src);
    const int wpl = pixGetWpl(src);
    // The loops below write just the first pixelBytes bytes, so a padding byte after them keeps
    // the 0 it gets here.
    std::vector<std::uint8_t> line(bpl, 0);
    out.reserve(kHeaderSize + std::size_t(rows) * bpl * std::size_t(planes) / 2 + kVgaPaletteSize);
    for (int y = 0; y < rows; ++y) {
        const l_uint32 *in = pixels + std::size_t(y) * std::size_t(wpl);
        if (depth == 32) {
            // A row goes out as a full red line, then green, then blue, the order in which
            // decodePcx puts the planes together.
            for (int c = 0; c < 3; ++c) {
                const int shift = c == 0 ? L_RED_SHIFT : c == 1 ? L_GREEN_SHIFT : L_BLUE_SHIFT;
                for (int x = 0; x < w; ++x)
                    line[std::size_t(x)] = std::uint8_t((in[x] >> shift) & 0xFF);
                rleLine(line.data(), bpl, out);
            }
            continue;
        }
        for (std::size_t j = 0; j < pixelBytes; ++j) {
            const auto b = std::uint8_t(GET_DATA_BYTE(in, j));
            line[j] = depth == 1 && invert ? std::uint8_t(~b) : b;
        }
        // A width of 100 leaves 100 & 7 = 4 pixels in the last byte, and 0xFF >> 4 = 0x0F sets the
        // four bits after them. A width divisible by 8 has no such bits.
        if (depth == 1 && invert && (w & 7)) {
            // Bits past the right edge are white, like the page margin.
            line[pixelBytes - 1] |= std::uint8_t(0xFF >> (w & 7));
        }
        rleLine(line.data(), bpl, out);
    }

    if (depth == 8) {
        // The marker and 768 bytes that decodePcx looks for at the end. Without a colormap this is
        // a grey ramp, which decodePcx turns back into a plain grey page. Entries past the
        // colormap's count are black.
        out.push_back(0x0C);
        const int n = cm ? pixcmapGetCount(cm) : 0;
        for (int i = 0; i < 256; ++i) {
            l_int32 r = i, g = i, b = i;
            if (cm) {
                r = g = b = 0;
                if (i < n)
                    pixcmapGetColor(cm, i, &r, &g, &b);
            }
            out.push_back(std::uint8_t(r));
            out.push_back(std::uint8_t(g));
            out.push_back(std::uint8_t(b));
        }
    }
    return out;
}

namespace {

// Puts the path into the message. The writers call this before they open the file, so a page that
// cannot be encoded leaves an existing file as it was.
std::vector<std::uint8_t> encodeFor(const Image &page, const std::string &path)
{
    try {
        return encodePcx(page);
    } catch (const Error &e) {
        throw Error("cannot write " + path + ": " + e.what());
    }
}

// ---------------------------------------------------------------- documents

class PcxDocument : public Document {
public:
    // Keeps no descriptor: readPage opens the path and reads the whole file again at each call, so
    // it sees the file as it is then.
    explicit PcxDocument(std::string path) : Document(std::move(path)) {}
    Format format() const override { return Format::Pcx; }
    int pageCount() const override { return 1; }
    Image readPage(int index) override
    {
        checkPageIndex(index);
        // Worded as every other reader's page messages.
        const std::string what = "cannot read page 1 of " + path();
        Fd fd(openRead(path(), "cannot read page 1 of"));
        std::int64_t size = 0;
        try {
            size = fileSize(fd.get());
        } catch (const Error &e) {
            throw Error(what + ": " + e.what());
        }
        const std::vector<std::uint8_t> data = readSlice(fd.get(), 0, size, what);
        return decodePcx(data.data(), data.size(), what);
    }
};

// Where one page's PCX data lies. The size has to be right because decodePcx looks for a palette
// at the end of the bytes it is given.
struct DcxPage {
    std::int64_t offset;
    std::int64_t size;
};

// The page table of a DCX file; `prefix` starts every message.
std::vector<DcxPage> readDcxTable(int fd, const std::string &prefix)
{
    std::int64_t size = 0;
    // The signature and 1024 entries take 4100 bytes. A shorter file is accepted as long as its
    // terminator is reached.
    std::vector<std::uint8_t> table(4 + 4 * kDcxTableEntries);
    std::size_t got = 0;
    try {
        size = fileSize(fd);
        got = preadFull(fd, table.data(), table.size(), 0);
    } catch (const Error &e) {
        throw Error(prefix + ": " + e.what());
    }
    if (got < 4 || le32(table.data()) != kDcxMagic)
        throw Error(prefix + ": not a DCX file");
    if (size > kMaxFileBytes)
        tooLarge(prefix);

    std::vector<std::int64_t> offsets;
    bool terminated = false;
    for (std::size_t at = 4; at + 4 <= got; at += 4) {
        const std::uint32_t off = le32(&table[at]);
        if (off == 0) {
            terminated = true;
            break;
        }
        offsets.push_back(off);
    }
    // Without a terminator the table is complete if all 1024 entries were read; fewer mean that
    // the file stopped early.
    if (!terminated && int(offsets.size()) < kDcxTableEntries)
        throw Error(prefix + ": the file ends inside the DCX page table");
    if (offsets.empty())
        throw Error(prefix + ": the DCX file holds no pages");
    // Some writers fill all 1024 entries; the table then has no terminator.
    const std::int64_t tableEnd = 4 + 4 * std::int64_t(offsets.size() + (terminated ? 1 : 0));
    // Two pages and a terminator end the table at 4 + 4 x 3 = 16, so an offset of 12 is refused
    // and 16 is the lowest allowed.
    for (std::int64_t off : offsets) {
        if (off >= size)
            throw Error(prefix + ": the DCX page table points past the end of the file");
        if (off < tableEnd)
            throw Error(prefix + ": the DCX page table is damaged (a page starts inside the table)");
    }
    // A page runs to the next page's start, wherever the writer put that.
    std::vector<std::int64_t> starts = offsets;
    std::sort(starts.begin(), starts.end());
    std::vector<DcxPage> pages;
    pages.reserve(offsets.size());
    for (std::int64_t off : offsets) {
        // Offsets 9000 and 4100 in a file of 12000 bytes give sizes 3000 and 4900, and the pages
        // keep the table's order. upper_bound passes over equal starts, so two entries with one
        // offset get the same size instead of 0.
        const auto next = std::upper_bound(starts.begin(), starts.end(), off);
        pages.push_back({off, (next == starts.end() ? size : *next) - off});
    }
    return pages;
}

class DcxDocument : public Document {
public:
    // Takes over `fd`, which is closed together with the document.
    DcxDocument(std::string path, int fd, std::vector<DcxPage> pages)
        : Document(std::move(path)), fd_(fd), pages_(std::move(pages))
    {}
    Format format() const override { return Format::Dcx; }
    int pageCount() const override { return int(pages_.size()); }
    Image readPage(int index) override
    {
        checkPageIndex(index);
        const DcxPage &p = pages_[std::size_t(index)];
        const std::string what = "cannot read page " + std::to_string(index + 1) + " of " + path();
        const std::vector<std::uint8_t> data = readSlice(fd_.get(), p.offset, p.size, what);
        return decodePcx(data.data(), data.size(), what);
    }

private:
    Fd fd_; // kept open so the pages stay those the table was read from
    std::vector<DcxPage> pages_;
};

} // namespace

std::unique_ptr<Document> openPcx(const std::string &path)
{
    requireRegularFile(path);
    Fd fd(openRead(path, "cannot open"));
    std::uint8_t head[kHeaderSize];
    std::size_t got = 0;
    std::int64_t size = 0;
    try {
        size = fileSize(fd.get());
        got = preadFull(fd.get(), head, sizeof head, 0);
    } catch (const Error &e) {
        throw Error("cannot open " + path + ": " + e.what());
    }
    // `got` is tested first, because an empty file leaves `head` uninitialised.
    if (got == 0 || head[0] != 0x0A)
        throw Error("cannot open " + path + ": not a PCX file");
    if (size > kMaxFileBytes)
        tooLarge("cannot open " + path);
    // A damaged or hostile header is refused at once, not when the page is shown.
    try {
        // The path serves as `what`, so the message already starts with it and needs just "cannot
        // open " in front.
        parseHeader(head, got, path);
    } catch (const Error &e) {
        throw Error(std::string("cannot open ") + e.what());
    }
    return std::make_unique<PcxDocument>(path);
}

std::unique_ptr<Document> openDcx(const std::string &path)
{
    requireRegularFile(path);
    Fd fd(openRead(path, "cannot open"));
    std::vector<DcxPage> pages = readDcxTable(fd.get(), "cannot open " + path);
    // release() passes the descriptor on to the document; otherwise it would be closed when this
    // function returns.
    return std::make_unique<DcxDocument>(path, fd.release(), std::move(pages));
}

void writePcx(const Image &page, const std::string &path)
{
    const std::vector<std::uint8_t> data = encodeFor(page, path);
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0)
        throw Error("cannot write " + path + ": " + sysError());
    writeAll(fd.get(), data.data(), data.size(), 0, path, "cannot write");
    // close can report a write error that the destructor would ignore, so it is called by hand.
    // release() comes first, so that the descriptor is not closed twice.
    if (::close(fd.release()) != 0)
        throw Error("cannot write " + path + ": " + sysError());
}

void writeDcx(const Image &page, const std::string &path, bool append)
{
    const std::string verb = append ? "cannot append to" : "cannot write";
    const std::vector<std::uint8_t> data = encodeFor(page, path);
    if (!append) {
        // The whole table is reserved, so appending never has to move a page.
        std::vector<std::uint8_t> file(4 + 4 * kDcxTableEntries, 0);
        put32(&file[0], kDcxMagic);
        // The first page starts right after the table, at 4 + 4 x 1024 = 4100. The zero entry
        // behind this one ends the table.
        put32(&file[4], std::uint32_t(file.size()));
        file.insert(file.end(), data.begin(), data.end());
        Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (fd.get() < 0)
            throw Error(verb + " " + path + ": " + sysError());
        writeAll(fd.get(), file.data(), file.size(), 0, path, verb);
        if (::close(fd.release()) != 0)
            throw Error(verb + " " + path + ": " + sysError());
        return;
    }

    // Without O_CREAT a missing file is an error, and without O_TRUNC the existing pages stay.
    Fd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (fd.get() < 0)
        throw Error(verb + " " + path + ": " + sysError());
    const std::vector<DcxPage> pages = readDcxTable(fd.get(), verb + " " + path);
    const int n = int(pages.size());
    if (n >= kDcxMaxPages)
        throw Error(verb + " " + path + ": a DCX file holds at most " + std::to_string(kDcxMaxPages) + " pages");
    const std::int64_t end = fileSize(fd.get());
    // Offsets are unsigned 32-bit numbers. This first test leaves out pages that must move; the
    // second one below counts them too.
    if (end + std::int64_t(data.size()) > std::int64_t(UINT32_MAX))
        throw Error(verb + " " + path + ": a DCX file cannot grow beyond 4 GB");

    // The new entry takes the terminator's place; the terminator moves one on.
    // Writers that leave no room after the terminator have a first page that
    // starts right there: that page's data is moved to the end as well.
    const std::int64_t tableEndAfter = 4 + 4 * std::int64_t(n + 2);
    std::vector<std::uint32_t> offsets;
    offsets.reserve(pages.size() + 1);
    for (const DcxPage &p : pages)
        offsets.push_back(std::uint32_t(p.offset));
    std::int64_t writeAt = end;
    std::vector<std::uint8_t> tail;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // One page at offset 12 shows the case: with a second entry the table ends at 4 + 4 x 3 =
        // 16 and would run over it, so it is copied to the tail. A page at 4100 stays where it is.
        if (pages[i].offset < tableEndAfter) {
            // Relocate the page whose start the growing table would overwrite.
            std::vector<std::uint8_t> moved = readSlice(fd.get(), pages[i].offset, pages[i].size, verb + " " + path);
            // The new start is the old end of the file plus what the tail already holds.
            offsets[i] = std::uint32_t(writeAt + std::int64_t(tail.size()));
            tail.insert(tail.end(), moved.begin(), moved.end());
        }
    }
    offsets.push_back(std::uint32_t(writeAt + std::int64_t(tail.size())));
    tail.insert(tail.end(), data.begin(), data.end());
    if (writeAt + std::int64_t(tail.size()) > std::int64_t(UINT32_MAX))
        throw Error(verb + " " + path + ": a DCX file cannot grow beyond 4 GB");

    // One entry more than there are pages; the last stays 0 as the terminator.
    std::vector<std::uint8_t> table(4 * (offsets.size() + 1), 0);
    for (std::size_t i = 0; i < offsets.size(); ++i)
        put32(&table[4 * i], offsets[i]);
    // Page data first, then the table that points at it.
    writeAll(fd.get(), tail.data(), tail.size(), writeAt, path, verb);
    // Starts at 4, behind the signature. The moved pages were read into memory earlier, so writing
    // over their old places loses nothing.
    writeAll(fd.get(), table.data(), table.size(), 4, path, verb);
    if (::close(fd.release()) != 0)
        throw Error(verb + " " + path + ": " + sysError());
}

} // namespace imaging::codecs
