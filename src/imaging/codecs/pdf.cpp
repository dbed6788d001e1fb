// PDF through qpdf and Poppler.
//
// qpdf reads the document's structure. A page that only draws one image
// over the whole page is a scan: its image is decoded by the engine's own
// decoders (CCITT fax data wrapped in memory as a one-strip TIFF for
// libtiff, DCT data as a JPEG file, Flate and the other general filters
// through qpdf), so a bilevel scan stays a bilevel page at its own resolution. Every other page
// is drawn by Poppler, in a child process under the limits of foreign
// renderers (foreign_render.h), from lumeno-pdf-draw.so (pdf_draw.cpp).
//
// Writing is the engine's own (pdf_write.cpp); qpdf reads an existing file
// for it: where its update section is to point, or, for a file that cannot
// be extended (encrypted, repaired), the whole file to write anew with the
// added page.
//
// qpdf is reached from this file only, and only once a PDF is opened or
// written; Poppler only once a page must be drawn, so showing a scan never
// loads it.
#include "imaging/codecs/codecs.h"

// qpdf's own smart pointers give way to std::shared_ptr.
#define POINTERHOLDER_TRANSITION 4
#include <leptonica/allheaders.h>
#include <qpdf/Buffer.hh>
#include <qpdf/InputSource.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "imaging/codecs/pdf_draw.h"
#include "imaging/error.h"
#include "imaging/modules.h"
#include "imaging/passwords.h"

namespace imaging::codecs {

namespace {

// Content streams of scanned pages are a few lines, or an OCR text layer of
// some hundred kilobytes; a page with more is drawn by Poppler.
constexpr std::size_t kMaxScanContentBytes = 8u << 20;

struct PixDeleter {
    void operator()(PIX *p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;

// ------------------------------------------------------------ small helpers

// An anonymous file in memory, reachable by path, so the engine's file
// decoders and writers can work on data held in a PDF stream.
class MemoryFile {
public:
    MemoryFile() : fd_(::memfd_create("lumeno-pdf", MFD_CLOEXEC))
    {
        if (fd_ < 0)
            throw Error(std::string("cannot make a buffer in memory: ") + std::strerror(errno));
    }
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;

    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }
    void write(const void *data, std::size_t n)
    {
        const char *p = static_cast<const char *>(data);
        for (std::size_t done = 0; done < n;) {
            const ssize_t k = ::pwrite(fd_, p + done, n - done, off_t(done));
            if (k < 0 && errno == EINTR)
                continue;
            if (k <= 0)
                throw Error(std::string("cannot fill a buffer in memory: ") + std::strerror(errno));
            done += std::size_t(k);
        }
    }

private:
    int fd_;
};

// An engine error about a file in memory, told about the page instead.
std::string reasonOf(const std::exception &e, const std::string &memoryPath)
{
    std::string msg = e.what();
    const std::string lead = "cannot open " + memoryPath + ": ";
    if (msg.compare(0, lead.size(), lead) == 0)
        return msg.substr(lead.size());
    if (const auto at = msg.find(memoryPath + ": "); at != std::string::npos)
        return msg.substr(at + memoryPath.size() + 2);
    return msg;
}

bool startsPdf(const std::string &path)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        throw Error("cannot open " + path + ": " + std::strerror(errno));
    char head[1024];
    const std::size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (n == 0)
        throw Error("cannot open " + path + ": the file is empty");
    // Some writers put a few bytes of junk before the header; readers allow it.
    return std::string_view(head, n).find("%PDF-") != std::string_view::npos;
}

bool isPasswordError(const QPDFExc &e)
{
    return e.getErrorCode() == qpdf_e_password;
}

// Throws from a pipeline when the decoded data would be larger than asked.
struct TooLarge {};

// Counts what goes through, and stops the decoder past a limit.
class LimitedCount : public Pipeline {
public:
    explicit LimitedCount(std::size_t limit) : Pipeline("count", nullptr), limit_(limit) {}
    void write(unsigned char const *, size_t len) override
    {
        count_ += len;
        if (count_ > limit_)
            throw TooLarge{};
    }
    void finish() override {}
    std::size_t count() const { return count_; }

private:
    std::size_t limit_, count_ = 0;
};

// Keeps at most `limit` bytes of decoded data.
class LimitedBuffer : public Pipeline {
public:
    explicit LimitedBuffer(std::size_t limit) : Pipeline("buffer", nullptr), limit_(limit) {}
    void write(unsigned char const *data, size_t len) override
    {
        if (len > limit_ - data_.size())
            throw TooLarge{};
        data_.append(reinterpret_cast<const char *>(data), len);
    }
    void finish() override {}
    std::string &data() { return data_; }

private:
    std::size_t limit_;
    std::string data_;
};

// ------------------------------------------------------------ Poppler, in lumeno-pdf-draw.so

// The drawing module's entry `symbol`, loaded on first use.
template <typename Fn> Fn drawingEntry(const char *symbol, const std::string &lead)
{
    std::string why;
    const auto fn = reinterpret_cast<Fn>(loadModuleSymbol("pdf-draw", symbol, &why));
    if (!fn)
        throw Error(lead + ": the PDF drawing support cannot be loaded: " + why);
    return fn;
}

// Draws page `index` at xres x yres dots per inch, in a child renderer; with
// a `size`, the picture has exactly that size (pdf_draw.h).
struct DrawnSize {
    int width = 0, height = 0;
};
Image renderPage(const std::string &path, int index, double xres, double yres, bool bilevel, const std::string &lead,
                 const std::string &password, std::optional<DrawnSize> size = std::nullopt)
{
    using DrawFn = void (*)(const PdfDrawRequest *, Image *);
    PdfDrawRequest request;
    request.path = path.c_str();
    request.index = index;
    request.xres = xres;
    request.yres = yres;
    request.bilevel = bilevel;
    if (size) {
        request.width = size->width;
        request.height = size->height;
    }
    request.lead = lead.c_str();
    request.password = password.c_str();
    Image img;
    drawingEntry<DrawFn>("lumeno_pdf_draw", lead)(&request, &img);
    return img;
}

// The page count as Poppler reads the file (in a child, like any drawing).
int popplerPageCount(const std::string &path, const std::string &lead, const std::string &password)
{
    using CountFn = int (*)(const char *, const char *, const char *);
    return drawingEntry<CountFn>("lumeno_pdf_page_count", lead)(path.c_str(), lead.c_str(), password.c_str());
}

// ------------------------------------------------------------ finding a scan

using Matrix = std::array<double, 6>;

Matrix multiply(const Matrix &m, const Matrix &n) // m then n
{
    return {m[0] * n[0] + m[1] * n[2], m[0] * n[1] + m[1] * n[3],        m[2] * n[0] + m[3] * n[2],
            m[2] * n[1] + m[3] * n[3], m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
}

// Walks a page's content and notes the one image it draws, if it draws
// nothing else. Graphics state, clipping paths and invisible text (the
// OCR layer of a searchable scan) are allowed; anything that paints is not.
class ScanCheck : public QPDFObjectHandle::ParserCallbacks {
public:
    bool isScan() const { return ok_ && draws_ == 1; }
    const std::string &imageName() const { return image_; }
    const Matrix &imageMatrix() const { return at_; }

    void handleObject(QPDFObjectHandle obj) override
    {
        if (!ok_)
            return;
        if (!obj.isOperator()) {
            operands_.push_back(obj);
            return;
        }
        op(obj.getOperatorValue());
        operands_.clear();
    }
    void handleEOF() override {}

private:
    struct State {
        Matrix ctm{1, 0, 0, 1, 0, 0};
        int textMode = 0;
    };

    void op(const std::string &o)
    {
        static const std::set<std::string> harmless = {
            "w",  "J",  "j",  "M",  "d",   "ri",  "i",   "gs", // line and rendering state
            "m",  "l",  "c",  "v",  "y",   "h",   "re",  "W",  "W*", "n", // clipping paths
            "BT", "ET", "Tc", "Tw", "Tz",  "TL",  "Tf",  "Ts", "Td", "TD", "Tm",  "T*", // text state
            "g",  "G",  "rg", "RG", "k",   "K",   "cs",  "CS", "sc", "SC", "scn", "SCN", // colour: images ignore it
            "BX", "EX", "MP", "DP", "BMC", "BDC", "EMC", // compatibility and marks
        };
        if (o == "q") {
            stack_.push_back(state_);
        } else if (o == "Q") {
            if (!stack_.empty()) {
                state_ = stack_.back();
                stack_.pop_back();
            }
        } else if (o == "cm") {
            Matrix m{};
            if (!numbers(m.data(), 6))
                return fail();
            state_.ctm = multiply(m, state_.ctm);
        } else if (o == "Tr") {
            double mode = 0;
            if (!numbers(&mode, 1))
                return fail();
            state_.textMode = int(mode);
        } else if (o == "Tj" || o == "TJ" || o == "'" || o == "\"") {
            if (state_.textMode != 3) // visible text
                fail();
        } else if (o == "Do") {
            if (operands_.size() != 1 || !operands_[0].isName())
                return fail();
            ++draws_;
            image_ = operands_[0].getName();
            at_ = state_.ctm;
        } else if (!harmless.count(o)) {
            fail(); // painting, shading, inline images, Type 3 glyphs...
        }
    }

    bool numbers(double *out, std::size_t n)
    {
        if (operands_.size() != n)
            return false;
        for (std::size_t i = 0; i < n; ++i) {
            if (!operands_[i].isNumber())
                return false;
            out[i] = operands_[i].getNumericValue();
            if (!std::isfinite(out[i]))
                return false;
        }
        return true;
    }

    void fail() { ok_ = false; }

    bool ok_ = true;
    int draws_ = 0;
    std::string image_;
    Matrix at_{};
    State state_;
    std::vector<State> stack_;
    std::vector<QPDFObjectHandle> operands_;
};

bool boxOf(QPDFObjectHandle box, double r[4])
{
    if (!box.isArray() || box.getArrayNItems() != 4)
        return false;
    for (int i = 0; i < 4; ++i) {
        QPDFObjectHandle v = box.getArrayItem(i);
        if (!v.isNumber())
            return false;
        r[i] = v.getNumericValue();
        if (!std::isfinite(r[i]))
            return false;
    }
    if (r[0] > r[2])
        std::swap(r[0], r[2]);
    if (r[1] > r[3])
        std::swap(r[1], r[3]);
    return r[2] - r[0] >= 1 && r[3] - r[1] >= 1;
}

// A page's scanned image and how it sits on the page.
struct Scan {
    QPDFObjectHandle image;
    int rotate = 0; // clockwise quarter turns of the page, 0..3
    int xres = 0, yres = 0;
};

int resolutionOf(int pixels, double points)
{
    const double dpi = pixels * 72.0 / points;
    return dpi >= 1 && dpi < 1e5 ? int(std::lround(dpi)) : 0;
}

// What shows of a page: its crop box, or its media box, and where both are
// given the part where they meet (a crop box may stick out of the media box).
// False when no usable box is left, or a user unit scales the page.
bool shownBox(QPDFPageObjectHelper &page, double box[4])
{
    QPDFObjectHandle unit = page.getObjectHandle().getKey("/UserUnit");
    if (unit.isNumber() && std::fabs(unit.getNumericValue() - 1) > 1e-6)
        return false;
    if (!boxOf(page.getCropBox(false, false), box) && !boxOf(page.getMediaBox(false), box))
        return false;
    double media[4];
    if (boxOf(page.getMediaBox(false), media)) {
        box[0] = std::max(box[0], media[0]);
        box[1] = std::max(box[1], media[1]);
        box[2] = std::min(box[2], media[2]);
        box[3] = std::min(box[3], media[3]);
        if (box[2] - box[0] < 1 || box[3] - box[1] < 1)
            return false;
    }
    return true;
}

std::optional<Scan> findScan(QPDFPageObjectHelper &page)
{
    QPDFObjectHandle dict = page.getObjectHandle();
    double box[4];
    if (!shownBox(page, box))
        return std::nullopt;
    if (dict.hasKey("/Annots") && dict.getKey("/Annots").isArray() && dict.getKey("/Annots").getArrayNItems() > 0)
        return std::nullopt; // annotations draw on top

    // Parse only content of a sensible size: qpdf decodes it whole first.
    QPDFObjectHandle contents = dict.getKey("/Contents");
    std::vector<QPDFObjectHandle> parts =
        contents.isArray() ? contents.getArrayAsVector() : std::vector<QPDFObjectHandle>{contents};
    std::size_t total = 0;
    for (QPDFObjectHandle &p : parts) {
        if (!p.isStream())
            return std::nullopt;
        LimitedCount count(kMaxScanContentBytes - total);
        try {
            if (!p.pipeStreamData(&count, nullptr, 0, qpdf_dl_generalized, true))
                return std::nullopt;
        } catch (const TooLarge &) {
            return std::nullopt;
        }
        total += count.count();
    }

    ScanCheck check;
    page.parseContents(&check);
    if (!check.isScan())
        return std::nullopt;
    QPDFObjectHandle xobjects = page.getAttribute("/Resources", false).getKey("/XObject");
    if (!xobjects.isDictionary())
        return std::nullopt;
    QPDFObjectHandle image = xobjects.getKey(check.imageName());
    if (!image.isStream())
        return std::nullopt;
    QPDFObjectHandle idict = image.getDict();
    if (!idict.getKey("/Subtype").isNameAndEquals("/Image"))
        return std::nullopt;
    QPDFObjectHandle wObj = idict.getKey("/Width"), hObj = idict.getKey("/Height");
    if (!wObj.isInteger() || !hObj.isInteger())
        return std::nullopt;
    const long long w = wObj.getIntValue(), h = hObj.getIntValue();
    if (w < 1 || h < 1 || w > 1'000'000 || h > 1'000'000)
        return std::nullopt;

    // Upright, unflipped, and covering what shows of the page.
    const Matrix &m = check.imageMatrix();
    if (std::fabs(m[1]) > 1e-6 || std::fabs(m[2]) > 1e-6 || m[0] <= 0 || m[3] <= 0)
        return std::nullopt;
    const double pw = box[2] - box[0], ph = box[3] - box[1];
    const double tolX = std::max(1.0, pw * 0.005), tolY = std::max(1.0, ph * 0.005);
    if (std::fabs(m[4] - box[0]) > tolX || std::fabs(m[4] + m[0] - box[2]) > tolX || std::fabs(m[5] - box[1]) > tolY
        || std::fabs(m[5] + m[3] - box[3]) > tolY)
        return std::nullopt;

    Scan s;
    s.image = image;
    QPDFObjectHandle rot = page.getAttribute("/Rotate", false);
    if (rot.isInteger())
        s.rotate = int(((rot.getIntValue() % 360 + 360) % 360) / 90);
    s.xres = resolutionOf(int(w), m[0]);
    s.yres = resolutionOf(int(h), m[3]);
    return s;
}

// ------------------------------------------------------------ decoding a scan

// Why the engine leaves an image to Poppler: a filter or colour space of
// its own decoders' reach, or data they refuse.
struct Unsupported {};

struct ImageInfo {
    int w = 0, h = 0, bpc = 0;
    bool mask = false; // an image mask: 1-bit stencil in the fill colour (black here)
    bool invert = false; // Decode [1 0] (per component)
    int components = 0; // of the base space
    PIXCMAP *cmap = nullptr; // Indexed: the palette (owned by whoever takes it)
};

int componentsOf(QPDFObjectHandle cs)
{
    if (cs.isName()) {
        const std::string n = cs.getName();
        if (n == "/DeviceGray" || n == "/CalGray" || n == "/G")
            return 1;
        if (n == "/DeviceRGB" || n == "/CalRGB" || n == "/RGB")
            return 3;
        return 0;
    }
    if (cs.isArray() && cs.getArrayNItems() >= 1 && cs.getArrayItem(0).isName()) {
        const std::string n = cs.getArrayItem(0).getName();
        if (n == "/CalGray")
            return 1;
        if (n == "/CalRGB")
            return 3;
        if (n == "/ICCBased" && cs.getArrayNItems() == 2 && cs.getArrayItem(1).isStream()) {
            QPDFObjectHandle nObj = cs.getArrayItem(1).getDict().getKey("/N");
            const long long c = nObj.isInteger() ? nObj.getIntValue() : 0;
            return c == 1 || c == 3 ? int(c) : 0;
        }
    }
    return 0;
}

// An Indexed colour space as a palette; throws Unsupported otherwise.
PIXCMAP *paletteOf(QPDFObjectHandle cs, int bpc)
{
    if (!cs.isArray() || cs.getArrayNItems() != 4 || !cs.getArrayItem(0).isName()
        || (cs.getArrayItem(0).getName() != "/Indexed" && cs.getArrayItem(0).getName() != "/I"))
        throw Unsupported{};
    const int base = componentsOf(cs.getArrayItem(1));
    QPDFObjectHandle hiObj = cs.getArrayItem(2), lookup = cs.getArrayItem(3);
    if (!base || !hiObj.isInteger())
        throw Unsupported{};
    const long long hival = hiObj.getIntValue();
    if (hival < 0 || hival > 255 || hival >= (1ll << bpc))
        throw Unsupported{};
    std::string table;
    if (lookup.isString()) {
        table = lookup.getStringValue();
    } else if (lookup.isStream()) {
        LimitedBuffer buf(4096);
        try {
            if (!lookup.pipeStreamData(&buf, nullptr, 0, qpdf_dl_generalized, true))
                throw Unsupported{};
        } catch (const TooLarge &) {
            throw Unsupported{};
        }
        table = buf.data();
    } else {
        throw Unsupported{};
    }
    const std::size_t n = std::size_t(hival + 1);
    if (table.size() < n * std::size_t(base))
        throw Unsupported{};
    PIXCMAP *cm = pixcmapCreate(bpc);
    for (std::size_t i = 0; i < n; ++i) {
        const auto *p = reinterpret_cast<const unsigned char *>(table.data()) + i * std::size_t(base);
        pixcmapAddColor(cm, p[0], base == 3 ? p[1] : p[0], base == 3 ? p[2] : p[0]);
    }
    return cm;
}

ImageInfo describe(QPDFObjectHandle image)
{
    QPDFObjectHandle d = image.getDict();
    ImageInfo info;
    info.w = int(d.getKey("/Width").getIntValue());
    info.h = int(d.getKey("/Height").getIntValue());
    if (d.hasKey("/SMask") || d.hasKey("/Mask") || d.hasKey("/SMaskInData"))
        throw Unsupported{}; // transparency: let the renderer blend it onto the page
    QPDFObjectHandle maskObj = d.getKey("/ImageMask");
    info.mask = maskObj.isBool() && maskObj.getBoolValue();
    QPDFObjectHandle bpcObj = d.getKey("/BitsPerComponent");
    info.bpc = info.mask ? 1 : bpcObj.isInteger() ? int(bpcObj.getIntValue()) : 0;
    QPDFObjectHandle cs = d.getKey("/ColorSpace");
    if (!info.mask) {
        info.components = componentsOf(cs);
        if (!info.components) {
            if (info.bpc != 1 && info.bpc != 2 && info.bpc != 4 && info.bpc != 8)
                throw Unsupported{};
            info.cmap = paletteOf(cs, info.bpc);
            info.components = 1;
        }
    }
    const bool indexed = info.cmap != nullptr;
    auto dropPalette = [&] { pixcmapDestroy(&info.cmap); };
    if (indexed ? false
                : !(info.bpc == 1 || info.bpc == 8 || (info.components == 1 && (info.bpc == 2 || info.bpc == 4)))) {
        dropPalette();
        throw Unsupported{};
    }
    QPDFObjectHandle decode = d.getKey("/Decode");
    if (decode.isArray()) {
        const int n = decode.getArrayNItems();
        bool plain = n == 2 * info.components, inverted = plain;
        for (int i = 0; i < n && (plain || inverted); ++i) {
            QPDFObjectHandle v = decode.getArrayItem(i);
            const double x = v.isNumber() ? v.getNumericValue() : -1;
            const double normal = indexed ? (i % 2 ? (1 << info.bpc) - 1 : 0) : (i % 2 ? 1 : 0);
            plain = plain && x == normal;
            inverted = inverted && !indexed && x == 1 - normal;
        }
        if (!plain && !inverted) {
            dropPalette();
            throw Unsupported{};
        }
        info.invert = inverted;
    }
    return info;
}

// Filters of an image stream, as names; throws Unsupported for odd shapes.
std::vector<std::string> filtersOf(QPDFObjectHandle dict, std::vector<QPDFObjectHandle> *parms)
{
    QPDFObjectHandle f = dict.getKey("/Filter"), p = dict.getKey("/DecodeParms");
    std::vector<std::string> names;
    if (f.isName()) {
        names.push_back(f.getName());
        parms->push_back(p.isArray() && p.getArrayNItems() > 0 ? p.getArrayItem(0) : p);
    } else if (f.isArray()) {
        for (int i = 0; i < f.getArrayNItems(); ++i) {
            if (!f.getArrayItem(i).isName())
                throw Unsupported{};
            names.push_back(f.getArrayItem(i).getName());
            parms->push_back(p.isArray() && i < p.getArrayNItems() ? p.getArrayItem(i) : QPDFObjectHandle::newNull());
        }
    } else if (!f.isNull()) {
        throw Unsupported{};
    }
    for (std::string &n : names) { // abbreviations of inline images, seen in XObjects too
        if (n == "/CCF")
            n = "/CCITTFaxDecode";
        else if (n == "/DCT")
            n = "/DCTDecode";
        else if (n == "/Fl")
            n = "/FlateDecode";
    }
    return names;
}

long long intParam(QPDFObjectHandle parms, const char *key, long long fallback)
{
    if (!parms.isDictionary())
        return fallback;
    QPDFObjectHandle v = parms.getKey(key);
    return v.isInteger() ? v.getIntValue() : fallback;
}

bool boolParam(QPDFObjectHandle parms, const char *key, bool fallback)
{
    if (!parms.isDictionary())
        return fallback;
    QPDFObjectHandle v = parms.getKey(key);
    return v.isBool() ? v.getBoolValue() : fallback;
}

// The raw data of an image stream, refused when it is larger than any page.
std::string rawData(QPDFObjectHandle image)
{
    LimitedBuffer buf{std::size_t(kMaxPageBytes)};
    try {
        if (!image.pipeStreamData(&buf, nullptr, 0, qpdf_dl_none, true))
            throw Unsupported{};
    } catch (const TooLarge &) {
        throw Unsupported{};
    }
    return std::move(buf.data());
}

// A TIFF that libtiff writes into memory; nothing is mapped and no file is
// made. libtiff's messages about it are dropped: a write that fails is told
// by its result.
class TiffInMemory {
public:
    explicit TiffInMemory(std::size_t expected) { bytes_.reserve(expected); }
    TIFF *open(const char *name)
    {
        TIFFOpenOptions *opts = TIFFOpenOptionsAlloc();
        TIFFOpenOptionsSetErrorHandlerExtR(opts, quiet, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(opts, quiet, nullptr);
        TIFF *tif = TIFFClientOpenExt(name, "w", this, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc,
                                      unmapProc, opts);
        TIFFOpenOptionsFree(opts);
        return tif;
    }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    static TiffInMemory &of(thandle_t h) { return *static_cast<TiffInMemory *>(h); }
    static int quiet(TIFF *, void *, const char *, const char *, va_list) { return 1; }
    static tmsize_t readProc(thandle_t h, void *buf, tmsize_t n)
    {
        TiffInMemory &m = of(h);
        if (n <= 0 || m.pos_ >= m.bytes_.size())
            return 0;
        const std::size_t k = std::min(std::size_t(n), m.bytes_.size() - std::size_t(m.pos_));
        std::memcpy(buf, m.bytes_.data() + m.pos_, k);
        m.pos_ += k;
        return tmsize_t(k);
    }
    static tmsize_t writeProc(thandle_t h, void *buf, tmsize_t n)
    {
        TiffInMemory &m = of(h);
        if (n < 0 || m.pos_ + std::uint64_t(n) > std::uint64_t(kMaxPageBytes) * 2)
            return -1;
        try {
            if (m.pos_ + std::uint64_t(n) > m.bytes_.size())
                m.bytes_.resize(std::size_t(m.pos_) + std::size_t(n));
        } catch (const std::bad_alloc &) {
            return -1;
        }
        std::memcpy(m.bytes_.data() + m.pos_, buf, std::size_t(n));
        m.pos_ += std::uint64_t(n);
        return n;
    }
    static toff_t seekProc(thandle_t h, toff_t off, int whence)
    {
        TiffInMemory &m = of(h);
        const std::uint64_t base = whence == SEEK_CUR ? m.pos_ : whence == SEEK_END ? m.bytes_.size() : 0;
        if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
            return toff_t(-1);
        // libtiff passes negative offsets as huge unsigned ones.
        const std::uint64_t to = base + off;
        if (std::int64_t(to) < 0)
            return toff_t(-1);
        m.pos_ = to;
        return to;
    }
    static int closeProc(thandle_t) { return 0; }
    static toff_t sizeProc(thandle_t h) { return of(h).bytes_.size(); }
    static int mapProc(thandle_t, void **, toff_t *) { return 0; }
    static void unmapProc(thandle_t, void *, toff_t) {}

    std::vector<std::uint8_t> bytes_;
    std::uint64_t pos_ = 0;
};

// Whether G3 data begins with an end-of-line code: eleven 0 bits at least
// (fill bits, then 000000000001); no code word of a row has more than seven.
bool startsWithEndOfLine(const std::string &data)
{
    int zeros = 0;
    for (const char c : data) {
        const auto byte = static_cast<unsigned char>(c);
        for (int bit = 7; bit >= 0; --bit, ++zeros)
            if ((byte >> bit) & 1)
                return zeros >= 11;
    }
    return false;
}

// CCITT fax data as a one-strip TIFF in memory, decoded by the engine's TIFF
// reader.
Image decodeFax(const QPDFObjectHandle &image, const QPDFObjectHandle &parms, ImageInfo &info, const std::string &lead)
{
    if (info.bpc != 1)
        throw Unsupported{};
    const long long k = intParam(parms, "/K", 0);
    const long long columns = intParam(parms, "/Columns", 1728);
    const long long rows = intParam(parms, "/Rows", info.h);
    const bool blackIs1 = boolParam(parms, "/BlackIs1", false);
    const bool byteAlign = boolParam(parms, "/EncodedByteAlign", false);
    if (columns != info.w || (rows != 0 && rows != info.h))
        throw Unsupported{};
    checkPageSize(info.w, info.h, 1, lead);
    const std::string data = rawData(image);
    // libtiff's G3 decoder finds every row by the end-of-line code before it
    // (fill bits that align rows come before that code and are passed over).
    // Rows without those codes, each starting on a byte, are TIFF's Modified
    // Huffman coding; other codings without them, and G4 with aligned rows,
    // are left to Poppler.
    std::uint16_t compression = COMPRESSION_CCITTFAX4;
    if (k < 0 && byteAlign)
        throw Unsupported{};
    if (k >= 0) {
        if (startsWithEndOfLine(data))
            compression = COMPRESSION_CCITTFAX3;
        else if (k == 0 && byteAlign)
            compression = COMPRESSION_CCITTRLE;
        else
            throw Unsupported{};
    }

    // Stands for the TIFF in the reader's messages, which are cut after it.
    const std::string name = "fax data";
    TiffInMemory tiff(data.size() + 512);
    {
        TIFF *tif = tiff.open(name.c_str());
        if (!tif)
            throw Unsupported{};
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(info.w));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(info.h));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::uint32_t(info.h));
        TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
        if (compression == COMPRESSION_CCITTFAX3)
            TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, std::uint32_t(k > 0 ? GROUP3OPT_2DENCODING : 0));
        const bool ok = TIFFWriteRawStrip(tif, 0, const_cast<char *>(data.data()), tmsize_t(data.size())) >= 0
                        && TIFFWriteDirectory(tif);
        TIFFClose(tif);
        if (!ok)
            throw Unsupported{};
    }
    Image img;
    try {
        img = openTiff(tiff.take(), name)->readPage(0);
    } catch (const Error &e) {
        throw Error(lead + ": the scanned image is damaged (" + reasonOf(e, name) + ")");
    }
    // The decoder gives 1 for the fax's black, and BlackIs1 says whether
    // that is a sample of 1. With a palette the sample is the entry; else
    // black on the page is a sample of 0 after the Decode array (for a
    // mask: the painted samples), and black is 1 in the page.
    if (info.cmap) {
        if (!blackIs1)
            pixInvert(img.get(), img.get());
        pixSetColormap(img.get(), info.cmap);
        info.cmap = nullptr;
    } else if (blackIs1 != info.invert) {
        pixInvert(img.get(), img.get());
    }
    return img;
}

Image decodeJpeg(const QPDFObjectHandle &image, const ImageInfo &info, const std::string &lead)
{
    if (info.mask || info.cmap || info.bpc != 8 || info.invert)
        throw Unsupported{};
    const std::string data = rawData(image);
    MemoryFile file;
    file.write(data.data(), data.size());
    Image img;
    try {
        img = openRaster(file.path(), Format::Jpeg)->readPage(0);
    } catch (const Error &e) {
        throw Error(lead + ": the scanned image is damaged (" + reasonOf(e, file.path()) + ")");
    }
    // CMYK data, or a grey space over colour data: the renderer knows best.
    if (img.width() != info.w || img.height() != info.h || (info.components == 1) != (img.depth() == 8))
        throw Unsupported{};
    pixSetInputFormat(img.get(), IFF_JFIF_JPEG);
    return img;
}

// Rows of decoded samples straight into the page.
class RowSink : public Pipeline {
public:
    RowSink(PIX *pix, const ImageInfo &info)
        : Pipeline("rows", nullptr),
          pix_(pix),
          info_(info),
          rowBytes_((std::size_t(info.w) * std::size_t(info.bpc) * std::size_t(info.components) + 7) / 8)
    {
        row_.reserve(rowBytes_);
    }
    // Thrown once every row is in: trailing data is ignored, as readers do,
    // without decoding the rest of a stream that may inflate to gigabytes.
    struct Full {};

    void write(unsigned char const *data, size_t len) override
    {
        while (len > 0) {
            if (y_ >= info_.h)
                throw Full{};
            const std::size_t take = std::min(len, rowBytes_ - row_.size());
            row_.insert(row_.end(), data, data + take);
            data += take;
            len -= take;
            if (row_.size() == rowBytes_) {
                flushRow();
                row_.clear();
            }
        }
    }
    void finish() override {}
    int rows() const { return y_; }

private:
    void flushRow()
    {
        l_uint32 *out = pixGetData(pix_) + std::size_t(y_) * std::size_t(pixGetWpl(pix_));
        const unsigned char *s = row_.data();
        if (info_.components == 3) {
            for (int x = 0; x < info_.w; ++x, s += 3)
                composeRGBPixel(s[0], s[1], s[2], out + x);
        } else {
            // Packed samples keep their bit order; Leptonica's words are big-endian in value.
            for (std::size_t i = 0; i < rowBytes_; ++i)
                SET_DATA_BYTE(out, i, s[i]);
        }
        ++y_;
    }

    PIX *pix_;
    const ImageInfo &info_;
    std::size_t rowBytes_;
    std::vector<unsigned char> row_;
    int y_ = 0;
};

Image decodeSamples(QPDFObjectHandle image, ImageInfo &info, const std::string &lead)
{
    const int depth = info.components == 3 ? 32 : info.bpc;
    checkPageSize(info.w, info.h, depth, lead);
    Image img = Image::create(info.w, info.h, depth, lead);
    RowSink sink(img.get(), info);
    bool ok = false;
    try {
        ok = image.pipeStreamData(&sink, nullptr, 0, qpdf_dl_generalized, true);
    } catch (const RowSink::Full &) {
        ok = true;
    } catch (const std::exception &) {
        ok = false;
    }
    if (!ok || sink.rows() < info.h)
        throw Unsupported{}; // broken or short data: the renderer shows what it can
    PIX *pix = img.get();
    if (info.cmap) {
        pixSetColormap(pix, info.cmap);
        info.cmap = nullptr;
    } else if (depth == 32) {
        pixSetSpp(pix, 3);
        if (info.invert)
            pixInvert(pix, pix);
    } else if ((depth == 1) != info.invert) {
        // Leptonica's bilevel 1 is black; grey 0 is black as in PDF.
        pixInvert(pix, pix);
    }
    return img;
}

// Leptonica's bilevel pages carry no palette; a black and white one goes.
void plainBilevel(Image &img)
{
    PIX *pix = img.get();
    PIXCMAP *cm = pixGetColormap(pix);
    if (!cm || pixGetDepth(pix) != 1 || pixcmapGetCount(cm) != 2)
        return;
    l_int32 r0, g0, b0, r1, g1, b1;
    pixcmapGetColor(cm, 0, &r0, &g0, &b0);
    pixcmapGetColor(cm, 1, &r1, &g1, &b1);
    const bool zeroBlack = r0 + g0 + b0 == 0 && r1 + g1 + b1 == 765;
    const bool zeroWhite = r0 + g0 + b0 == 765 && r1 + g1 + b1 == 0;
    if (!zeroBlack && !zeroWhite)
        return;
    pixDestroyColormap(pix);
    if (zeroBlack)
        pixInvert(pix, pix);
}

Image decodeScan(Scan scan, const std::string &lead)
{
    ImageInfo info = describe(scan.image);
    struct PaletteGuard {
        ImageInfo &i;
        ~PaletteGuard() { pixcmapDestroy(&i.cmap); }
    } guard{info};
    std::vector<QPDFObjectHandle> parms;
    const std::vector<std::string> filters = filtersOf(scan.image.getDict(), &parms);
    Image img;
    const std::string last = filters.empty() ? std::string() : filters.back();
    if (filters.size() == 1 && last == "/CCITTFaxDecode")
        img = decodeFax(scan.image, parms[0], info, lead);
    else if (filters.size() == 1 && last == "/DCTDecode")
        img = decodeJpeg(scan.image, info, lead);
    else if (last == "/CCITTFaxDecode" || last == "/DCTDecode" || last == "/JBIG2Decode" || last == "/JPXDecode"
             || last == "/Crypt")
        throw Unsupported{};
    else
        img = decodeSamples(scan.image, info, lead);
    plainBilevel(img);
    img.setResolution(scan.xres, scan.yres);
    if (scan.rotate) {
        PixPtr turned(pixRotateOrth(img.get(), scan.rotate));
        if (!turned)
            throw Error(lead + ": not enough memory to turn the page");
        if (scan.rotate % 2)
            pixSetResolution(turned.get(), scan.yres, scan.xres);
        pixSetInputFormat(turned.get(), pixGetInputFormat(img.get()));
        img.reset(turned.release());
    }
    return img;
}

// Bits per pixel of a scan's image, as far as the dictionary tells it.
bool isBilevelImage(QPDFObjectHandle image)
{
    QPDFObjectHandle d = image.getDict();
    QPDFObjectHandle mask = d.getKey("/ImageMask"), bpc = d.getKey("/BitsPerComponent");
    if (mask.isBool() && mask.getBoolValue())
        return true;
    if (d.getKey("/Filter").isNameAndEquals("/JBIG2Decode"))
        return true;
    return bpc.isInteger() && bpc.getIntValue() == 1 && componentsOf(d.getKey("/ColorSpace")) == 1;
}

// ------------------------------------------------------------ the document

class PdfDocument final : public Document {
public:
    PdfDocument(std::string path, std::unique_ptr<QPDF> qpdf, std::vector<QPDFPageObjectHelper> pages, int count,
                std::string password)
        : Document(std::move(path)),
          qpdf_(std::move(qpdf)),
          pages_(std::move(pages)),
          count_(count),
          password_(std::move(password))
    {}
    Format format() const override { return Format::Pdf; }
    int pageCount() const override { return count_; }

    Image readPage(int index) override
    {
        checkPageIndex(index);
        const std::string lead = "cannot read page " + std::to_string(index + 1) + " of " + path();
        // What Poppler is to draw, when the engine does not decode the page itself.
        int xres = pdfRenderDpi(), yres = xres, rotate = 0;
        bool bilevel = false;
        {
            // qpdf's objects are shared by the pages; the drawing below is not.
            std::lock_guard lock(mutex_);
            if (qpdf_) {
                std::optional<Scan> scan;
                try {
                    scan = findScan(pages_[std::size_t(index)]);
                    if (scan)
                        return decodeScan(*scan, lead);
                } catch (const Error &) {
                    // Damaged image data: the renderer may still show part of it.
                } catch (const Unsupported &) {
                } catch (const std::exception &) {
                    scan.reset(); // qpdf cannot follow the page: leave it all to Poppler
                }
                if (scan && scan->xres > 0 && scan->yres > 0) {
                    // A scan the engine cannot decode itself: drawn at its own resolution.
                    xres = scan->xres;
                    yres = scan->yres;
                    rotate = scan->rotate;
                    bilevel = isBilevelImage(scan->image);
                }
            }
        }
        Image img = renderPage(path(), index, xres, yres, bilevel, lead, password_);
        // Poppler's resolutions are along the page before it is turned.
        if (rotate % 2)
            img.setResolution(yres, xres);
        return img;
    }

    std::optional<PixelSize> drawnPageSize(int index) override { return drawnSize(index); }

    Image drawPageAt(int index, int width, int height) override
    {
        const std::optional<Sized> full = drawnSize(index);
        if (!full || width < 1 || height < 1)
            return Document::drawPageAt(index, width, height);
        const std::string lead = "cannot read page " + std::to_string(index + 1) + " of " + path();
        // Poppler's resolutions are along the page before it is turned.
        const int dpi = pdfRenderDpi();
        double xres = dpi * double(width) / full->width, yres = dpi * double(height) / full->height;
        if (full->turned)
            std::swap(xres, yres);
        return renderPage(path(), index, xres, yres, false, lead, password_, DrawnSize{width, height});
    }

private:
    struct Sized : PixelSize {
        bool turned = false; // a quarter turn: the page's width runs down the picture
    };
    std::optional<Sized> drawnSize(int index)
    {
        checkPageIndex(index);
        std::lock_guard lock(mutex_);
        if (!qpdf_)
            return std::nullopt;
        const int dpi = pdfRenderDpi();
        // Looking for a scan parses the page's content: once per page.
        if (const auto known = sized_.find(index); known != sized_.end() && known->second.dpi == dpi)
            return known->second.size;
        std::optional<Sized> size;
        try {
            QPDFPageObjectHelper &page = pages_[std::size_t(index)];
            // Scans keep their own pixels; so does any page the check cannot follow.
            if (!findScan(page))
                size = sizeAt(page, dpi);
        } catch (const std::exception &) {
            size.reset();
        }
        sized_[index] = {dpi, size};
        return size;
    }

    // What Poppler's picture of the page measures at `dpi`: its shownBox
    // turned by /Rotate. Nothing when that box gives nothing.
    static std::optional<Sized> sizeAt(QPDFPageObjectHelper &page, int dpi)
    {
        double box[4];
        if (!shownBox(page, box))
            return std::nullopt;
        int rotate = 0;
        QPDFObjectHandle rot = page.getAttribute("/Rotate", false);
        if (rot.isInteger())
            rotate = int(((rot.getIntValue() % 360 + 360) % 360) / 90);
        double w = box[2] - box[0], h = box[3] - box[1];
        if (rotate % 2)
            std::swap(w, h);
        const double wPx = std::ceil(w * dpi / 72.0), hPx = std::ceil(h * dpi / 72.0);
        if (!(wPx >= 1 && hPx >= 1 && wPx < 2e6 && hPx < 2e6))
            return std::nullopt;
        Sized s;
        s.width = int(wPx);
        s.height = int(hPx);
        s.turned = rotate % 2;
        return s;
    }

    std::mutex mutex_;
    struct KnownSize {
        int dpi;
        std::optional<Sized> size;
    };
    std::map<int, KnownSize> sized_; // drawnSize of the pages asked about
    std::unique_ptr<QPDF> qpdf_;
    std::vector<QPDFPageObjectHelper> pages_;
    int count_;
    std::string password_; // what opened an encrypted file; the child renderer needs it too
};

std::string qpdfReason(const std::exception &e)
{
    if (const auto *q = dynamic_cast<const QPDFExc *>(&e)) {
        std::string m = q->getMessageDetail();
        if (!m.empty())
            return m;
    }
    return e.what();
}

// ------------------------------------------------------------ writing

std::string readWhole(const std::string &path, const std::string &lead)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Error(lead + ": " + std::strerror(errno));
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad())
        throw Error(lead + ": " + std::strerror(errno));
    return std::move(s).str();
}

// A file as qpdf reads it for a writer, through a window of its bytes:
// qpdf's own file reader asks the system for every few bytes of a long
// cross-reference table, and nothing is mapped (a file changed meanwhile
// gives an error, not a signal).
class WindowedFile final : public InputSource {
public:
    explicit WindowedFile(const std::string &path) : name_(path), fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        if (fd_ < 0)
            throw std::runtime_error(std::strerror(errno));
        size_ = ::lseek(fd_, 0, SEEK_END);
        if (size_ < 0) {
            ::close(fd_);
            throw std::runtime_error(std::strerror(errno));
        }
    }
    ~WindowedFile() override { ::close(fd_); }
    WindowedFile(const WindowedFile &) = delete;
    WindowedFile &operator=(const WindowedFile &) = delete;

    qpdf_offset_t findAndSkipNextEOL() override
    {
        for (;;) {
            if (pos_ >= size_)
                return size_;
            const char *at = window(pos_);
            const std::size_t n = std::size_t(windowEnd_ - pos_);
            const void *cr = std::memchr(at, '\r', n), *lf = std::memchr(at, '\n', n);
            const char *eol = static_cast<const char *>(cr && lf ? std::min(cr, lf) : cr ? cr : lf);
            if (!eol) {
                pos_ = windowEnd_;
                continue;
            }
            const qpdf_offset_t found = pos_ + (eol - at);
            pos_ = found;
            while (pos_ < size_) {
                const char c = *window(pos_);
                if (c != '\r' && c != '\n')
                    break;
                ++pos_;
            }
            return found;
        }
    }
    std::string const &getName() const override { return name_; }
    qpdf_offset_t tell() override { return pos_; }
    void seek(qpdf_offset_t offset, int whence) override
    {
        const qpdf_offset_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? pos_ + offset : size_ + offset;
        if (to < 0)
            throw std::runtime_error(name_ + ": seek before the start of the file");
        pos_ = to;
    }
    void rewind() override { pos_ = 0; }
    size_t read(char *buffer, size_t length) override
    {
        last_offset = pos_;
        std::size_t done = 0;
        while (done < length && pos_ < size_) {
            const char *at = window(pos_);
            const std::size_t n = std::min(length - done, std::size_t(windowEnd_ - pos_));
            std::memcpy(buffer + done, at, n);
            done += n;
            pos_ += qpdf_offset_t(n);
        }
        return done;
    }
    void unreadCh(char) override
    {
        if (pos_ > 0)
            --pos_;
    }

private:
    static constexpr qpdf_offset_t kWindow = 256 * 1024;
    // The bytes at `at` (< size_), with at least one held from there on.
    const char *window(qpdf_offset_t at)
    {
        if (at < windowStart_ || at >= windowEnd_) {
            bytes_.resize(std::size_t(kWindow));
            const ssize_t n = ::pread(fd_, bytes_.data(), bytes_.size(), at);
            if (n <= 0)
                throw std::runtime_error(name_ + ": " + (n < 0 ? std::strerror(errno) : "the file became shorter"));
            windowStart_ = at;
            windowEnd_ = at + n;
        }
        return bytes_.data() + (at - windowStart_);
    }

    std::string name_;
    int fd_;
    qpdf_offset_t size_ = 0, pos_ = 0, windowStart_ = 0, windowEnd_ = 0;
    std::vector<char> bytes_;
};

// Reads an existing file for a writer; its refusals are the writers' own.
void loadForWriting(QPDF &q, const std::string &path, const std::string &lead, std::string *bytes)
{
    q.setSuppressWarnings(true);
    try {
        if (bytes) {
            *bytes = readWhole(path, lead);
            q.processMemoryFile(path.c_str(), bytes->data(), bytes->size());
        } else {
            q.processInputSource(std::make_shared<WindowedFile>(path));
        }
    } catch (const QPDFExc &e) {
        if (isPasswordError(e))
            throw Error(pdfPasswordMessage(lead));
        throw Error(lead + ": the existing file is not a PDF file that can be read (" + qpdfReason(e) + ")");
    } catch (const std::exception &e) {
        throw Error(lead + ": the existing file is not a PDF file that can be read (" + e.what() + ")");
    }
}

std::string hexString(const std::string &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s = "<";
    for (unsigned char c : bytes) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s + ">";
}

// Where the last cross-reference section starts, from the file's end, and
// whether it is a stream; false when the end is not as it should be.
bool lastXref(const std::string &path, long long &at, bool &stream, long long &size)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    size = in ? static_cast<long long>(in.tellg()) : -1;
    if (size <= 0)
        return false;
    const long long tail = std::min<long long>(size, 2048);
    std::string end(std::size_t(tail), '\0');
    in.seekg(size - tail);
    if (!in.read(end.data(), tail))
        return false;
    const std::size_t key = end.rfind("startxref");
    if (key == std::string::npos)
        return false;
    char *stop = nullptr;
    at = std::strtoll(end.c_str() + key + 9, &stop, 10);
    if (stop == end.c_str() + key + 9 || at <= 0 || at >= size)
        return false;
    char head[32] = {};
    in.clear();
    in.seekg(at);
    in.read(head, sizeof head - 1);
    const std::string h(head, std::size_t(in.gcount()));
    if (h.rfind("xref", 0) == 0) {
        stream = false;
        return true;
    }
    int id = 0, gen = 0, used = 0;
    stream = std::sscanf(h.c_str(), "%d %d obj%n", &id, &gen, &used) == 2 && used > 0;
    return stream;
}

} // namespace

// Object numbers beyond this are damage (readers' own limit is 8388607).
constexpr long long kMaxObjectNumber = 8'000'000;

void pdfAppendPoint(const std::string &path, const std::string &lead, PdfAppendPoint &out)
{
    out = PdfAppendPoint{};
    QPDF q;
    loadForWriting(q, path, lead, nullptr);
    try {
        if (q.isEncrypted() || q.anyWarnings() || !lastXref(path, out.lastXref, out.xrefStream, out.fileSize))
            return;
        QPDFObjectHandle trailer = q.getTrailer();
        QPDFObjectHandle root = trailer.getKey("/Root");
        QPDFObjectHandle pages = root.isDictionary() ? root.getKey("/Pages") : QPDFObjectHandle::newNull();
        if (!root.isIndirect() || !pages.isIndirect() || !pages.isDictionary())
            return;
        QPDFObjectHandle kids = pages.getKey("/Kids"), count = pages.getKey("/Count"), size = trailer.getKey("/Size");
        if (!kids.isArray() || !count.isInteger() || !size.isInteger())
            return;
        for (QPDFObjectHandle kid : kids.aitems()) {
            if (!kid.isIndirect())
                return;
            out.kids += (out.kids.empty() ? "" : " ") + kid.unparse();
        }
        for (auto [key, value] : pages.ditems())
            if (key != "/Kids" && key != "/Count")
                out.pagesEntries += key + " " + value.unparse() + " ";
        out.pagesId = pages.getObjectID();
        out.pagesGen = pages.getGeneration();
        out.count = count.getIntValue();
        out.size = size.getIntValue();
        for (const auto &[og, entry] : q.getXRefTable())
            out.size = std::max<long long>(out.size, og.getObj() + 1LL);
        out.rootRef = root.unparse();
        if (QPDFObjectHandle info = trailer.getKey("/Info"); info.isIndirect())
            out.infoRef = info.unparse();
        if (QPDFObjectHandle id = trailer.getKey("/ID");
            id.isArray() && id.getArrayNItems() == 2 && id.getArrayItem(0).isString())
            out.firstId = hexString(id.getArrayItem(0).getStringValue());
        // The update names the old tree's kids beside the new page: in a tree
        // that loops the new page would be out of a reader's reach, so the
        // tree is walked once here (a loop throws).
        (void)QPDFPageDocumentHelper(q).getAllPages();
        // Objects read on the way may still have needed repairs.
        out.extendable = !q.anyWarnings() && out.count >= 0 && out.size > 0 && out.size < kMaxObjectNumber;
    } catch (const std::exception &) {
        out.extendable = false;
    }
}

void writePdfRewriting(const Image &page, const std::string &path, bool append)
{
    const std::string lead = (append ? "cannot append to " : "cannot write ") + path;
    // The page as the engine's own writer makes it, then added by qpdf.
    std::string one;
    {
        PdfOutput made([&one](const void *data, std::size_t n) { one.append(static_cast<const char *>(data), n); },
                       lead);
        made.write(page);
        made.close();
    }
    std::string existing; // qpdf reads from it until the new file is written
    QPDF q;
    if (append)
        loadForWriting(q, path, lead, &existing);
    else
        q.emptyPDF();
    try {
        const std::size_t before = QPDFPageDocumentHelper(q).getAllPages().size();
        QPDF made;
        made.processMemoryFile("page", one.data(), one.size());
        QPDFPageDocumentHelper(q).addPage(QPDFPageDocumentHelper(made).getAllPages().at(0), false);
        QPDFWriter w(q, path.c_str());
        w.setDecodeLevel(qpdf_dl_none); // pages already in the file keep their data as it is
        // qpdf makes a deterministic ID only for files it does not encrypt.
        if (!q.isEncrypted())
            w.setDeterministicID(true);
        w.write();
        // A page tree qpdf read only in part (a damaged root) can be written
        // out without its pages, the new one included: what was written must
        // hold them all, or the caller's file is not replaced.
        if (!q.isEncrypted()) {
            QPDF written;
            written.setSuppressWarnings(true);
            written.processFile(path.c_str());
            if (QPDFPageDocumentHelper(written).getAllPages().size() != before + 1)
                throw Error(lead + ": the existing file's page tree is damaged");
        }
    } catch (const Error &) {
        throw;
    } catch (const std::exception &e) {
        throw Error(lead + ": " + qpdfReason(e));
    }
}

std::unique_ptr<Document> openPdf(const std::string &path)
{
    const std::string lead = "cannot open " + path;
    if (!startsPdf(path))
        throw Error(lead + ": not a PDF file");
    std::unique_ptr<QPDF> qpdf;
    std::vector<QPDFPageObjectHelper> pages;
    enum class Opened { Yes, WrongPassword, Damaged };
    // An encrypted file opens with either of its passwords; one whose user
    // password is empty opens without one.
    const auto openWith = [&](const char *password) {
        qpdf = std::make_unique<QPDF>();
        qpdf->setSuppressWarnings(true);
        try {
            qpdf->processFile(path.c_str(), password);
            pages = QPDFPageDocumentHelper(*qpdf).getAllPages();
            return Opened::Yes;
        } catch (const QPDFExc &e) {
            qpdf.reset();
            return isPasswordError(e) ? Opened::WrongPassword : Opened::Damaged;
        } catch (const std::exception &) {
            qpdf.reset();
            return Opened::Damaged;
        }
    };
    std::string password;
    if (openWith(nullptr) == Opened::WrongPassword) {
        const std::optional<std::string> found =
            findPassword(path, [&](const std::string &typed) { return openWith(typed.c_str()) == Opened::Yes; });
        if (!found)
            throw Error(pdfPasswordMessage(lead));
        password = *found;
    }
    int count = qpdf ? int(pages.size()) : 0;
    if (!qpdf || count == 0) {
        // Beyond qpdf's repairs: Poppler has its own.
        qpdf.reset();
        pages.clear();
        count = popplerPageCount(path, lead, password);
    }
    if (count <= 0)
        throw Error(lead + ": the PDF file has no pages");
    return std::make_unique<PdfDocument>(path, std::move(qpdf), std::move(pages), count, std::move(password));
}

} // namespace imaging::codecs
