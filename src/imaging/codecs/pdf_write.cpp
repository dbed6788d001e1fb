// PDF written by the engine itself: each page is an image XObject, a content
// stream that draws it over the whole page, and the page. Objects go out as
// they are made; the page tree, the cross-reference section and the trailer
// follow the last page. Extending a file adds an update section: the
// original bytes stay as they are, the root of its page tree is written anew
// with the added pages, and a new cross-reference section points back to the
// old one.
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "imaging/codecs/codecs.h"
#include "imaging/error.h"
#include "imaging/page_writer.h"

namespace imaging::codecs {

namespace {

std::string number(double v)
{
    char b[64];
    std::snprintf(b, sizeof b, "%.4f", v);
    std::string s = b;
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s;
}

// The page's size in points: its pixels at its resolution, a hair under
// (at most 1/10000 pt). Poppler maps an image onto whole device pixels by
// rounding its far edge up, so an exact size that floating point puts a
// trifle over a whole pixel would stretch the image by one pixel.
double pagePoints(int pixels, double dpi)
{
    return std::floor(pixels * 72.0 / dpi * 10000 - 0.5) / 10000;
}

std::string hex(const std::uint8_t *data, std::size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s = "<";
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s + ">";
}

struct PixDeleter {
    void operator()(PIX *p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;

// What a page becomes before it is written: 1, 2, 4, 8 bits (with or
// without palette) or 24-bit colour without alpha.
PixPtr forPdf(PIX *src, const std::string &what)
{
    const int d = pixGetDepth(src);
    PixPtr out;
    if (d == 16 && pixGetColormap(src))
        throw Error(what + ": 16-bit palette pages cannot be stored");
    if (d == 16)
        out.reset(pixConvert16To8(src, L_MS_BYTE));
    else if (d == 24)
        out.reset(pixConvert24To32(src));
    else if (d == 32 && pixGetSpp(src) == 4)
        out.reset(pixAlphaBlendUniform(src, 0xffffff00));
    else if (d == 1 || d == 2 || d == 4 || d == 8 || d == 32)
        return nullptr;
    else
        throw Error(what + ": pages of " + std::to_string(d) + " bits per pixel cannot be stored");
    if (!out)
        throw Error(what + ": not enough memory to convert the page");
    pixCopyResolution(out.get(), src);
    pixSetInputFormat(out.get(), pixGetInputFormat(src));
    if (pixGetDepth(out.get()) == 32)
        pixSetSpp(out.get(), 3);
    return out;
}

std::string jpegData(PIX *pix, const std::string &what)
{
    l_uint8 *buf = nullptr;
    size_t n = 0;
    if (pixWriteMemJpeg(&buf, &n, pix, 85, 0) != 0 || !buf)
        throw Error(what + ": the JPEG data cannot be made");
    std::string data(reinterpret_cast<const char *>(buf), n);
    lept_free(buf);
    return data;
}

// Rows of samples, packed as PDF wants them, through zlib.
std::string flateData(PIX *pix, const std::string &what)
{
    const int w = pixGetWidth(pix), h = pixGetHeight(pix), d = pixGetDepth(pix);
    const std::size_t rowBytes = d == 32 ? std::size_t(w) * 3 : (std::size_t(w) * std::size_t(d) + 7) / 8;
    std::vector<l_uint8> rows(rowBytes * std::size_t(h));
    for (int y = 0; y < h; ++y) {
        const l_uint32 *line = pixGetData(pix) + std::size_t(y) * std::size_t(pixGetWpl(pix));
        l_uint8 *row = rows.data() + std::size_t(y) * rowBytes;
        if (d == 32) {
            for (int x = 0; x < w; ++x) {
                row[3 * std::size_t(x)] = l_uint8(GET_DATA_BYTE(line + x, COLOR_RED));
                row[3 * std::size_t(x) + 1] = l_uint8(GET_DATA_BYTE(line + x, COLOR_GREEN));
                row[3 * std::size_t(x) + 2] = l_uint8(GET_DATA_BYTE(line + x, COLOR_BLUE));
            }
        } else {
            for (std::size_t i = 0; i < rowBytes; ++i)
                row[i] = l_uint8(GET_DATA_BYTE(line, i));
        }
    }
    size_t n = 0;
    l_uint8 *packed = zlibCompress(rows.data(), rows.size(), &n);
    if (!packed)
        throw Error(what + ": not enough memory to compress the page");
    std::string data(reinterpret_cast<const char *>(packed), n);
    lept_free(packed);
    return data;
}

std::string paletteSpace(PIXCMAP *cm)
{
    const int n = pixcmapGetCount(cm);
    std::vector<std::uint8_t> table;
    for (int i = 0; i < n; ++i) {
        l_int32 r = 0, g = 0, b = 0;
        pixcmapGetColor(cm, i, &r, &g, &b);
        table.push_back(std::uint8_t(r));
        table.push_back(std::uint8_t(g));
        table.push_back(std::uint8_t(b));
    }
    return "[/Indexed /DeviceRGB " + std::to_string(n - 1) + " " + hex(table.data(), table.size()) + "]";
}

std::string faxParms(int w, int h, bool blackIs1, int k = -1)
{
    return "/Filter /CCITTFaxDecode /DecodeParms << /K " + std::to_string(k) + (k >= 0 ? " /EndOfLine true" : "")
           + " /Columns " + std::to_string(w) + " /Rows " + std::to_string(h) + (blackIs1 ? " /BlackIs1 true" : "")
           + " >>";
}

// A PDF text string: its bytes as they are, the delimiters escaped.
std::string literal(const std::string &s)
{
    std::string out = "(";
    for (char c : s) {
        if (c == '(' || c == ')' || c == '\\')
            out += '\\';
        if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out + ")";
}

// UTF-8 as PDF's Unicode text: UTF-16BE after a byte-order mark; plain
// ASCII stays readable.
std::string textString(const std::string &utf8)
{
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return literal(utf8);
    std::vector<std::uint8_t> units = {0xFE, 0xFF};
    auto unit = [&units](unsigned u) {
        units.push_back(std::uint8_t(u >> 8));
        units.push_back(std::uint8_t(u & 0xFF));
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const int n = b < 0x80 ? 1 : b >> 5 == 6 ? 2 : b >> 4 == 14 ? 3 : b >> 3 == 30 ? 4 : 1;
        unsigned cp = n == 1 ? b : b & (0x7F >> n);
        for (int k = 1; k < n && i + std::size_t(k) < utf8.size(); ++k)
            cp = cp << 6 | (static_cast<unsigned char>(utf8[i + std::size_t(k)]) & 0x3F);
        i += std::size_t(n);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return hex(units.data(), units.size());
}

std::string pdfDateNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char b[32];
    std::strftime(b, sizeof b, "(D:%Y%m%d%H%M%SZ)", &utc);
    return b;
}

// The resolution a page is written at: as recorded, one way standing in for
// the other when only one is; else 72 dpi (a pixel a point), along the finer
// way of pixels whose shape is known but not their size (`unitless`, the
// horizontal over the vertical resolution).
std::pair<double, double> pageResolution(int xres, int yres, double unitless)
{
    if (xres > 0 || yres > 0)
        return {xres > 0 ? xres : yres, yres > 0 ? yres : xres};
    if (unitless > 1)
        return {72.0, 72.0 / unitless};
    if (unitless > 0)
        return {72.0 * unitless, 72.0};
    return {72.0, 72.0};
}

} // namespace

PdfOutput::PdfOutput(Sink sink, std::string what) : sink_(std::move(sink)), what_(std::move(what))
{
    // The second line's high bytes mark the file as binary for transfer programs.
    put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    const int catalog = beginObject();
    pagesId_ = nextId_++;
    put("<< /Type /Catalog /Pages " + std::to_string(pagesId_) + " 0 R >>\nendobj\n");
    (void)catalog;
    offsets_.push_back(0); // the page tree's place, filled at close
}

PdfOutput::PdfOutput(Sink sink, std::string what, std::uint64_t existingSize, const PdfAppendPoint &point)
    : sink_(std::move(sink)), what_(std::move(what)), offset_(existingSize), base_(point)
{
    firstNew_ = nextId_ = int(point.size);
    pagesId_ = point.pagesId;
    pagesGen_ = point.pagesGen;
    // The file may end without a line break after %%EOF.
    put("\n");
}

void PdfOutput::put(const std::string &text)
{
    put(text.data(), text.size());
}

void PdfOutput::put(const void *data, std::size_t size)
{
    // The file's ID comes from what it holds, so the same pages make the
    // same file; of big data (page images) its size and ends are enough.
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    auto mix = [this](const std::uint8_t *p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            for (std::uint64_t &h : idHash_)
                h = (h ^ p[i]) * 0x100000001B3ULL;
    };
    if (size <= 256) {
        mix(bytes, size);
    } else {
        const std::uint64_t n = size;
        mix(reinterpret_cast<const std::uint8_t *>(&n), sizeof n);
        mix(bytes, 64);
        mix(bytes + size - 64, 64);
    }
    // Big data goes out at once; object headers are gathered.
    if (size >= (std::size_t(1) << 16)) {
        flush();
        sink_(data, size);
    } else {
        buffer_.append(static_cast<const char *>(data), size);
        if (buffer_.size() >= (std::size_t(1) << 16))
            flush();
    }
    offset_ += size;
}

void PdfOutput::flush()
{
    if (!buffer_.empty())
        sink_(buffer_.data(), buffer_.size());
    buffer_.clear();
}

int PdfOutput::beginObject(int id)
{
    if (id == 0) {
        id = nextId_++;
        offsets_.resize(std::size_t(id - firstNew_) + 1);
        offsets_[std::size_t(id - firstNew_)] = offset_;
    }
    put(std::to_string(id) + " 0 obj\n");
    return id;
}

void PdfOutput::imagePage(const std::string &imageDict, const std::string &data, int w, int h,
                          std::pair<double, double> res)
{
    const int image = beginObject();
    put("<< /Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " + std::to_string(h) + " "
        + imageDict + " /Length " + std::to_string(data.size()) + " >>\nstream\n");
    put(data.data(), data.size());
    put("\nendstream\nendobj\n");

    const double wPt = pagePoints(w, res.first), hPt = pagePoints(h, res.second);
    std::string content = "q " + number(wPt) + " 0 0 " + number(hPt) + " 0 0 cm /Im0 Do Q\n";
    std::string resources;
    if (overlay_) {
        const PdfPageOverlay::Geometry g{int(pageIds_.size()), wPt, hPt, w, h};
        // The overlay's numbers come first, so no page needs them before they exist.
        const int first = overlayFirst_ ? overlayFirst_ : nextId_;
        PdfPageOverlay::Page extra = overlay_->page(g, first);
        if (!extra.content.empty() || !extra.resources.empty()) {
            if (!overlayFirst_) {
                overlayFirst_ = nextId_;
                nextId_ += overlay_->objectCount();
                offsets_.resize(std::size_t(nextId_ - firstNew_));
            }
            content += extra.content;
            if (!extra.resources.empty())
                resources = " " + extra.resources;
        }
    }
    const int contents = beginObject();
    if (resources.empty()) {
        put("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream\nendobj\n");
    } else {
        // Text drawn over the page runs to kilobytes of operators: packed,
        // a layer costs a few per cent of a fax page.
        size_t n = 0;
        l_uint8 *packed = zlibCompress(reinterpret_cast<const l_uint8 *>(content.data()), content.size(), &n);
        if (!packed)
            throw Error(what_ + ": not enough memory to compress the page");
        const std::string data(reinterpret_cast<const char *>(packed), n);
        lept_free(packed);
        put("<< /Filter /FlateDecode /Length " + std::to_string(data.size()) + " >>\nstream\n" + data
            + "\nendstream\nendobj\n");
    }

    const int page = beginObject();
    const std::string box = "[0 0 " + number(wPt) + " " + number(hPt) + "]";
    // A page added to another file's page tree would take on its root's
    // turn and crop box: the page says its own.
    const std::string own = base_ ? " /Rotate 0 /CropBox " + box : "";
    put("<< /Type /Page /Parent " + std::to_string(pagesId_) + " " + std::to_string(pagesGen_) + " R /MediaBox " + box
        + own + " /Resources << /XObject << /Im0 " + std::to_string(image) + " 0 R >>" + resources + " >> /Contents "
        + std::to_string(contents) + " 0 R >>\nendobj\n");
    pageIds_.push_back(page);
}

void PdfOutput::write(const Image &page)
{
    if (!page)
        throw Error(what_ + ": there is no image to write");
    PixPtr converted = forPdf(page.get(), what_);
    PIX *pix = converted ? converted.get() : page.get();
    const int w = pixGetWidth(pix), h = pixGetHeight(pix), d = pixGetDepth(pix);
    const auto res = pageResolution(pixGetXRes(pix), pixGetYRes(pix), page.unitlessRatio());
    PIXCMAP *cm = pixGetColormap(pix);
    const std::string space = cm ? paletteSpace(cm) : d == 32 ? "/DeviceRGB" : "/DeviceGray";
    const std::string dict = "/BitsPerComponent " + std::to_string(d == 32 ? 8 : d) + " /ColorSpace " + space + " ";
    if (d == 1) {
        const std::vector<std::uint8_t> g4 = encodeG4(page, what_);
        // Fax black is bit 1 of the page: black, or else palette entry 1.
        imagePage(dict + faxParms(w, h, cm != nullptr), std::string(g4.begin(), g4.end()), w, h, res);
    } else if (!cm && (d == 8 || d == 32) && pixGetInputFormat(pix) == IFF_JFIF_JPEG) {
        imagePage(dict + "/Filter /DCTDecode", jpegData(pix, what_), w, h, res);
    } else {
        imagePage(dict + "/Filter /FlateDecode", flateData(pix, what_), w, h, res);
    }
}

bool PdfOutput::write(const StoredPage &page)
{
    // CCITT G4 (TIFF compression 4), or G3 (3), whose rows in TIFF each
    // start with an end-of-line code; G3 options: bit 0 two-dimensional
    // rows, bit 1 uncompressed mode, which PDF's fax filter lacks.
    const bool g4 = page.compression == 4, g3 = page.compression == 3 && !(page.t4Options & 2);
    if (!(g4 || g3) || page.strips.size() != 1)
        return false;
    std::string data(page.strips[0].begin(), page.strips[0].end());
    if (page.fillOrder == 2) // lowest bit first: PDF has the highest first
        for (char &c : data) {
            auto b = std::uint8_t(c);
            b = std::uint8_t((b * 0x0202020202ULL & 0x010884422010ULL) % 1023);
            c = char(b);
        }
    // The fax code's white runs are white on a white-is-zero page; on a
    // black-is-zero page they show black, as BlackIs1 makes them.
    // A G3 row coded in two dimensions follows a one-dimensional one: K
    // says how many may, libtiff's coder makes at most 3 in a row.
    const int k = g4 ? -1 : (page.t4Options & 1) ? 4 : 0;
    const std::string dict =
        "/BitsPerComponent 1 /ColorSpace /DeviceGray " + faxParms(page.width, page.height, page.photometric == 1, k);
    const bool unitless = page.hasResolution && page.resolutionUnit == 1 && page.xresStored > 0 && page.yresStored > 0;
    imagePage(dict, data, page.width, page.height,
              pageResolution(page.xres, page.yres, unitless ? double(page.xresStored) / page.yresStored : 0.0));
    return true;
}

void PdfOutput::setInfo(std::string title, std::string producer)
{
    info_.emplace(std::move(title), std::move(producer));
}

void PdfOutput::close()
{
    if (overlay_ && overlayFirst_) {
        const std::vector<std::string> bodies = overlay_->objects(overlayFirst_);
        if (int(bodies.size()) != overlay_->objectCount())
            throw Error(what_ + ": the page overlay gave " + std::to_string(bodies.size()) + " objects for "
                        + std::to_string(overlay_->objectCount()));
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            const int id = overlayFirst_ + int(i);
            offsets_[std::size_t(id - firstNew_)] = offset_;
            beginObject(id);
            put(bodies[i] + "\nendobj\n");
        }
    }
    std::string kids, count;
    if (base_) {
        kids = base_->kids;
        count = std::to_string(base_->count + static_cast<long long>(pageIds_.size()));
    } else {
        count = std::to_string(pageIds_.size());
    }
    for (int id : pageIds_)
        kids += (kids.empty() ? "" : " ") + std::to_string(id) + " 0 R";
    pagesOffset_ = offset_;
    if (base_) {
        put(std::to_string(pagesId_) + " " + std::to_string(pagesGen_) + " obj\n<< " + base_->pagesEntries + " /Kids ["
            + kids + "] /Count " + count + " >>\nendobj\n");
    } else {
        offsets_[std::size_t(pagesId_ - firstNew_)] = offset_;
        beginObject(pagesId_);
        put("<< /Type /Pages /Kids [" + kids + "] /Count " + count + " >>\nendobj\n");
    }

    std::uint8_t digest[16];
    for (int i = 0; i < 16; ++i)
        digest[i] = std::uint8_t(idHash_[std::size_t(i / 8)] >> (8 * (i % 8)));
    const std::string id = hex(digest, sizeof digest);
    const std::string ids = "[" + (base_ && !base_->firstId.empty() ? base_->firstId : id) + " " + id + "]";
    const std::string root = base_ ? base_->rootRef : "1 0 R";
    std::string info = base_ && !base_->infoRef.empty() ? " /Info " + base_->infoRef : "";
    if (info_ && !base_) {
        // After the ID: a file made again from the same pages keeps its ID.
        std::string entries;
        if (!info_->first.empty())
            entries += " /Title " + textString(info_->first);
        if (!info_->second.empty())
            entries += " /Producer " + textString(info_->second);
        const int infoId = beginObject();
        put("<<" + entries + " /CreationDate " + pdfDateNow() + " >>\nendobj\n");
        info = " /Info " + std::to_string(infoId) + " 0 R";
    }
    const std::string prev = base_ ? " /Prev " + std::to_string(base_->lastXref) : "";

    if (base_ && base_->xrefStream) {
        // A file whose cross-reference data is a stream is extended by one.
        const int self = nextId_++;
        offsets_.resize(std::size_t(self - firstNew_) + 1);
        const std::uint64_t at = offset_;
        offsets_[std::size_t(self - firstNew_)] = at;
        std::string rows;
        auto row = [&rows](std::uint64_t offset, int gen) {
            rows += char(1);
            for (int shift = 56; shift >= 0; shift -= 8)
                rows += char((offset >> shift) & 0xFF);
            rows += char((gen >> 8) & 0xFF);
            rows += char(gen & 0xFF);
        };
        row(pagesOffset_, pagesGen_);
        for (std::uint64_t o : offsets_)
            row(o, 0);
        put(std::to_string(self) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(nextId_) + " /W [1 8 2] /Index ["
            + std::to_string(pagesId_) + " 1 " + std::to_string(firstNew_) + " " + std::to_string(offsets_.size())
            + "] /Root " + root + info + " /ID " + ids + prev + " /Length " + std::to_string(rows.size())
            + " >>\nstream\n");
        put(rows);
        put("\nendstream\nendobj\nstartxref\n" + std::to_string(at) + "\n%%EOF\n");
        flush();
        return;
    }

    const std::uint64_t xref = offset_;
    auto entry = [](std::uint64_t offset, int gen) {
        char line[24];
        std::snprintf(line, sizeof line, "%010llu %05d n\r\n", static_cast<unsigned long long>(offset), gen);
        return std::string(line, 20);
    };
    std::string table = "xref\n";
    if (base_) {
        table += std::to_string(pagesId_) + " 1\n" + entry(pagesOffset_, pagesGen_);
        table += std::to_string(firstNew_) + " " + std::to_string(offsets_.size()) + "\n";
    } else {
        table += "0 " + std::to_string(offsets_.size() + 1) + "\n0000000000 65535 f\r\n";
    }
    put(table);
    std::string rows;
    for (std::uint64_t o : offsets_) {
        rows += entry(o, 0);
        if (rows.size() >= (std::size_t(1) << 16)) {
            put(rows);
            rows.clear();
        }
    }
    put(rows);
    put("trailer\n<< /Size " + std::to_string(nextId_) + " /Root " + root + info + " /ID " + ids + prev
        + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
    flush();
}

} // namespace imaging::codecs
