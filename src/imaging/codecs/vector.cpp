// EPS/PostScript through libspectre (Ghostscript in its sandbox) and WMF
// through libwmf's gd device, both rendered to colour pages at
// kVectorRenderDpi, or at the size a view needs (drawPageAt).
#include "imaging/codecs/codecs.h"

#include <leptonica/allheaders.h>
#include <libspectre/spectre.h>
#include <libwmf/api.h>
#include <libwmf/gd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

#include "imaging/error.h"
#include "imaging/foreign_render.h"

namespace imaging::codecs {

namespace {

// libspectre's documents are not safe to share between threads. Drawing
// itself happens in child processes and needs no lock.
std::mutex &renderMutex()
{
    static std::mutex m;
    return m;
}

std::vector<std::uint8_t> readFile(const std::string &path, std::size_t limit)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        throw Error("cannot open " + path + ": " + std::strerror(errno));
    std::vector<std::uint8_t> data;
    std::uint8_t buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) {
        data.insert(data.end(), buf, buf + n);
        if (data.size() > limit) {
            std::fclose(f);
            throw Error("cannot open " + path + ": the file is too large");
        }
    }
    const bool bad = std::ferror(f);
    std::fclose(f);
    if (bad)
        throw Error("cannot open " + path + ": " + std::strerror(errno));
    return data;
}

std::string readHead(const std::string &path, std::size_t n)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        throw Error("cannot open " + path + ": " + std::strerror(errno));
    std::string head(n, '\0');
    head.resize(std::fread(head.data(), 1, n, f));
    std::fclose(f);
    return head;
}

// ---------------------------------------------------------------- EPS

// libspectre tells Ghostscript's error on standard error, as
// "(libspectre) ghostscript reports: NAME CODE"; the first is the cause.
// Empty when there is none.
std::string ghostscriptReason(const std::string &errors)
{
    const std::string mark = "ghostscript reports: ";
    std::size_t at = errors.find(mark);
    if (at == std::string::npos)
        return {};
    std::string name;
    for (at += mark.size(); at < errors.size() && name.size() < 40; ++at) {
        const char c = errors[at];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            break;
        name += c;
    }
    if (name.empty())
        return {};
    static const std::pair<const char *, const char *> kPlain[] = {
        {"invalidfileaccess", "the PostScript page asks for a file it may not use"},
        {"invalidaccess", "the PostScript page does something it is not allowed to"},
        {"undefinedfilename", "the PostScript page asks for a file that cannot be found"},
        {"ioerror", "the PostScript page cannot read or write a file"},
        {"syntaxerror", "the PostScript page is not valid PostScript"},
        {"undefined", "the PostScript page uses a name that is not defined"},
    };
    for (const auto &[known, plain] : kPlain)
        if (name == known)
            return std::string(plain) + " (Ghostscript: " + name + ")";
    return "Ghostscript stops with the error " + name;
}

// Draws one page here and now at scale x sy, giving a w x h picture;
// EpsDocument runs this in a child process.
Image drawEpsPage(SpectrePage *page, double sx, double sy, std::int64_t w, std::int64_t h, int xres, int yres,
                  const std::string &what)
{
    SpectreRenderContext *rc = spectre_render_context_new();
    if (!rc)
        throw Error(what + ": not enough memory");
    spectre_render_context_set_scale(rc, sx, sy);
    unsigned char *data = nullptr;
    int rowLength = 0;
    const std::string errors = childErrorOutput([&] { spectre_page_render(page, rc, &data, &rowLength); });
    spectre_render_context_free(rc);
    const SpectreStatus status = spectre_page_status(page);
    struct DataGuard {
        unsigned char *d;
        ~DataGuard() { std::free(d); }
    } dataGuard{data};
    if (status != SPECTRE_STATUS_SUCCESS || !data) {
        // Ghostscript out of memory is the child's memory limit reached.
        if (errors.find("ghostscript reports: VMerror") != std::string::npos)
            throw std::bad_alloc();
        const std::string reason = ghostscriptReason(errors);
        throw Error(what + ": "
                    + (!reason.empty() ? reason
                                       : spectre_status_to_string(
                                           status != SPECTRE_STATUS_SUCCESS ? status : SPECTRE_STATUS_RENDER_ERROR)));
    }
    if (rowLength < w * 4)
        throw Error(what + ": the PostScript renderer returned a malformed page");

    Image img = Image::create(int(w), int(h), 32, what);
    PIX *pix = img.get();
    for (int y = 0; y < h; ++y) {
        // Ghostscript's display device gives B, G, R, unused per pixel on little-endian.
        const unsigned char *src = data + std::size_t(y) * rowLength;
        l_uint32 *out = pixGetData(pix) + std::size_t(y) * pixGetWpl(pix);
        for (int x = 0; x < w; ++x, src += 4) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            composeRGBPixel(src[1], src[2], src[3], out + x);
#else
            composeRGBPixel(src[2], src[1], src[0], out + x);
#endif
        }
    }
    pixSetSpp(pix, 3);
    img.setResolution(xres, yres);
    return img;
}

// The resolution of a picture `size` pixels long of a page `full` pixels
// long at kVectorRenderDpi.
int scaledDpi(int size, int full)
{
    return full > 0 ? std::max(1, int(std::lround(double(kVectorRenderDpi) * size / full))) : kVectorRenderDpi;
}

class EpsDocument : public Document {
public:
    EpsDocument(std::string path, SpectreDocument *doc, int pages) : Document(std::move(path)), doc_(doc), pages_(pages)
    {}
    ~EpsDocument() override { spectre_document_free(doc_); }
    Format format() const override { return Format::Eps; }
    int pageCount() const override { return pages_; }
    ImageKind kind() const override { return ImageKind::Vector; }

    Image readPage(int index) override
    {
        Page page = openPage(index);
        const double scale = kVectorRenderDpi / 72.0;
        return draw(page, scale, scale, page.full.width, page.full.height, kVectorRenderDpi, kVectorRenderDpi);
    }

    std::optional<PixelSize> drawnPageSize(int index) override { return openPage(index).full; }

    Image drawPageAt(int index, int width, int height) override
    {
        Page page = openPage(index);
        if (width < 1 || height < 1 || page.wPt <= 0 || page.hPt <= 0)
            return Document::drawPageAt(index, width, height);
        // libspectre sizes its picture as int(points x scale + 0.5): this
        // scale gives exactly the size asked for.
        return draw(page, double(width) / page.wPt, double(height) / page.hPt, width, height,
                    scaledDpi(width, page.full.width), scaledDpi(height, page.full.height));
    }

private:
    struct PageFree {
        void operator()(SpectrePage *p) const { spectre_page_free(p); }
    };
    struct Page {
        std::unique_ptr<SpectrePage, PageFree> page;
        int wPt = 0, hPt = 0;
        PixelSize full; // at kVectorRenderDpi
    };

    Page openPage(int index)
    {
        checkPageIndex(index);
        Page p;
        {
            std::lock_guard lock(renderMutex());
            p.page.reset(spectre_document_get_page(doc_, unsigned(index)));
            if (!p.page)
                throw Error("cannot open " + path() + ": " + spectre_status_to_string(spectre_document_status(doc_)));
        }
        spectre_page_get_size(p.page.get(), &p.wPt, &p.hPt);
        const double scale = kVectorRenderDpi / 72.0;
        // libspectre rounds the device size this way (so not std::llround,
        // which differs from it just below the halves).
        const std::int64_t w = std::int64_t(p.wPt * scale + 0.5); // NOLINT(bugprone-incorrect-roundings)
        const std::int64_t h = std::int64_t(p.hPt * scale + 0.5); // NOLINT(bugprone-incorrect-roundings)
        checkPageSize(w, h, 32, "cannot open " + path());
        p.full = {int(w), int(h), kVectorRenderDpi, kVectorRenderDpi};
        return p;
    }

    Image draw(Page &page, double sx, double sy, std::int64_t w, std::int64_t h, int xres, int yres)
    {
        const std::string what = "cannot open " + path();
        checkPageSize(w, h, 32, what);
        // PostScript is a programming language: a page may loop for ever, and
        // what Ghostscript's -dSAFER lets it touch (its temporary directory)
        // must be the child's own.
        return renderInChild(
            [&] {
                limitChildMemoryToPage(w, h);
                return drawEpsPage(page.page.get(), sx, sy, w, h, xres, yres, what);
            },
            what, "the PostScript page", path());
    }

    SpectreDocument *doc_;
    int pages_;
};

// ---------------------------------------------------------------- WMF

const char *wmfReason(wmf_error_t e)
{
    switch (e) {
    case wmf_E_InsMem: return "not enough memory to draw the metafile";
    case wmf_E_BadFile: return "the metafile could not be read";
    case wmf_E_BadFormat: return "the metafile is damaged";
    case wmf_E_EOF: return "the metafile ends too early";
    default: return "the metafile could not be drawn";
    }
}

bool isWmf(const std::vector<std::uint8_t> &d)
{
    if (d.size() >= 22 && d[0] == 0xD7 && d[1] == 0xCD && d[2] == 0xC6 && d[3] == 0x9A)
        return true;
    return d.size() >= 18 && (d[0] == 1 || d[0] == 2) && d[1] == 0 && d[2] == 9 && d[3] == 0;
}

// Without a placeable header nothing says how large a unit is; we take
// them as twips (1/1440 inch), the most common mapping of such files.
constexpr double kDefaultUnitsPerInch = 1440.0;

struct WmfWindow {
    int orgX = 0, orgY = 0, extX = 0, extY = 0;
    bool haveOrg = false, haveExt = false;
    std::vector<std::size_t> pens; // offsets of CreatePenIndirect records
};

// Walks the records once: notes the first window origin and extent, and
// turns the records that choose a mapping mode or a viewport into no-ops
// (SetRelAbs). Playing a metafile into a picture maps its window onto the
// picture whatever mode it sets; libwmf would honour the mode instead and,
// without a viewport, draw at a meaningless scale. The page is mapped below.
WmfWindow prepareRecords(std::vector<std::uint8_t> &d, std::size_t start)
{
    WmfWindow win;
    const auto s16 = [&](std::size_t at) { return int(std::int16_t(d[at] | (d[at + 1] << 8))); };
    for (std::size_t pos = start + 18; pos + 6 <= d.size();) {
        const std::uint64_t words = std::uint64_t(d[pos]) | (std::uint64_t(d[pos + 1]) << 8)
                                    | (std::uint64_t(d[pos + 2]) << 16) | (std::uint64_t(d[pos + 3]) << 24);
        const unsigned function = d[pos + 4] | (d[pos + 5] << 8);
        if (words < 3 || function == 0 || words * 2 > d.size() - pos)
            break;
        const bool twoParams = words >= 5;
        if (function == 0x020B && twoParams && !win.haveOrg) { // SetWindowOrg (y, x)
            win.orgY = s16(pos + 6);
            win.orgX = s16(pos + 8);
            win.haveOrg = true;
        } else if (function == 0x020C && twoParams && !win.haveExt) { // SetWindowExt (y, x)
            win.extY = s16(pos + 6);
            win.extX = s16(pos + 8);
            win.haveExt = win.extX != 0 && win.extY != 0;
        } else if (function == 0x02FA && words >= 8) {
            win.pens.push_back(pos);
        } else if (function == 0x0103 || function == 0x020D || function == 0x020E || function == 0x0211
                   || function == 0x0412) {
            // SetMapMode, SetViewportOrg, SetViewportExt, OffsetViewportOrg, ScaleViewportExt
            d[pos + 4] = 0x05;
            d[pos + 5] = 0x01;
        }
        pos += std::size_t(words) * 2;
    }
    return win;
}

// libwmf draws wide pens point by point, so a hostile pen some inches wide
// takes minutes. No drawing needs a pen wider than this on the page.
constexpr double kMaxPenPixels = 64;

void limitPenWidths(std::vector<std::uint8_t> &d, const WmfWindow &win, bool placeable)
{
    // Logical units per pixel, as the page is mapped below.
    double perPixel = kDefaultUnitsPerInch / kVectorRenderDpi;
    const auto s16 = [&](std::size_t at) { return int(std::int16_t(d[at] | (d[at + 1] << 8))); };
    const unsigned inch = placeable ? unsigned(d[14] | (d[15] << 8)) : 0;
    const int boundsW = placeable ? std::abs(s16(10) - s16(6)) : 0;
    if (inch > 0 && boundsW > 0)
        perPixel = (win.haveExt ? std::abs(win.extX) : boundsW) / (double(boundsW) / inch * kVectorRenderDpi);
    const double most = std::max(1.0, kMaxPenPixels * perPixel);
    for (std::size_t pos : win.pens) {
        const int width = std::abs(s16(pos + 8));
        if (width > most) {
            const int limited = int(std::min(most, 32767.0));
            d[pos + 8] = std::uint8_t(limited & 255);
            d[pos + 9] = std::uint8_t(limited >> 8);
        }
    }
}

// libwmf allocates a record buffer of the header's largest-record size before
// reading a single record; no record can be longer than the file, so a header
// claiming gigabytes is brought down to the file's size.
void limitMaxRecord(std::vector<std::uint8_t> &d, std::size_t header)
{
    const std::size_t at = header + 12; // mtMaxRecord, in 16-bit words
    if (d.size() < at + 4)
        return;
    const std::uint32_t claimed = std::uint32_t(d[at]) | std::uint32_t(d[at + 1]) << 8 | std::uint32_t(d[at + 2]) << 16
                                  | std::uint32_t(d[at + 3]) << 24;
    const std::uint32_t most = std::uint32_t(d.size() / 2);
    if (claimed <= most)
        return;
    for (int i = 0; i < 4; ++i)
        d[at + std::size_t(i)] = std::uint8_t(most >> (8 * i));
}

// What drawWmf does: find the page's size only (ChildJobKind::Info: its
// numbers are width and height at kVectorRenderDpi), or draw the page, at
// that size or at `size`.
struct WmfTask {
    bool sizeOnly = false;
    std::optional<Document::PixelSize> size;
};

// Works on the metafile here and now; WmfDocument runs this in a child process.
ChildResult drawWmf(const std::string &path, const WmfTask &task)
{
    const std::string what = "cannot open " + path;
    std::vector<std::uint8_t> data = readFile(path, 256u << 20);
    if (data.empty())
        throw Error(what + ": the file is empty");
    if (!isWmf(data))
        throw Error(what + ": not a Windows metafile");

    const bool placeable = data[0] == 0xD7;
    if (placeable && data.size() < 40)
        throw Error(what + ": " + wmfReason(wmf_E_EOF));
    const WmfWindow win = prepareRecords(data, placeable ? 22 : 0);
    limitPenWidths(data, win, placeable);
    limitMaxRecord(data, placeable ? 22 : 0);

    wmfAPI_Options options;
    std::memset(&options, 0, sizeof options);
    options.function = wmf_gd_function;
    const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    wmfAPI *api = nullptr;
    wmf_error_t err = wmf_api_create(&api, flags, &options);
    struct ApiGuard {
        wmfAPI *&a;
        ~ApiGuard()
        {
            if (a)
                wmf_api_destroy(a);
        }
    } apiGuard{api};
    if (err != wmf_E_None || !api)
        throw Error(what + ": " + wmfReason(err));

    wmf_gd_t *gd = WMF_GD_GetData(api);
    gd->type = wmf_gd_image;
    if ((err = wmf_mem_open(api, data.data(), long(data.size()))) != wmf_E_None)
        throw Error(what + ": " + wmfReason(err));
    wmfD_Rect bbox;
    if ((err = wmf_scan(api, 0, &bbox)) != wmf_E_None) {
        wmf_mem_close(api);
        throw Error(what + ": " + wmfReason(err));
    }

    // libwmf's device coordinates are (logical - window origin) in points
    // (72 per inch of the placeable header), or in logical units when there
    // is no placeable header. The page is the metafile's window; a
    // placeable header stands in for a window not set by the records, and
    // gives the size. Without either, the drawing's extent is the page.
    const auto s16 = [&](std::size_t at) { return int(std::int16_t(data[at] | (data[at + 1] << 8))); };
    const unsigned inch = placeable ? unsigned(data[14] | (data[15] << 8)) : 0;
    double wIn = 0, hIn = 0;
    double scale = 1;
    double left = 0, top = 0, width = 0, height = 0; // page in logical units
    if (placeable && inch > 0) {
        const int bl = std::min(s16(6), s16(10)), bt = std::min(s16(8), s16(12));
        const int bw = std::abs(s16(10) - s16(6)), bh = std::abs(s16(12) - s16(8));
        wIn = bw / double(inch);
        hIn = bh / double(inch);
        scale = 72.0 / inch;
        left = win.haveOrg ? win.orgX : bl;
        top = win.haveOrg ? win.orgY : bt;
        width = win.haveExt ? win.extX : bw;
        height = win.haveExt ? win.extY : bh;
    } else if (win.haveExt) {
        left = win.orgX;
        top = win.orgY;
        width = win.extX;
        height = win.extY;
        wIn = std::fabs(width) / kDefaultUnitsPerInch;
        hIn = std::fabs(height) / kDefaultUnitsPerInch;
    } else {
        wIn = (bbox.BR.x - bbox.TL.x) / kDefaultUnitsPerInch;
        hIn = (bbox.BR.y - bbox.TL.y) / kDefaultUnitsPerInch;
    }
    if (width != 0 && height != 0) {
        const double x0 = (left - win.orgX) * scale, x1 = (left + width - win.orgX) * scale;
        const double y0 = (top - win.orgY) * scale, y1 = (top + height - win.orgY) * scale;
        bbox.TL.x = float(std::min(x0, x1));
        bbox.BR.x = float(std::max(x0, x1));
        bbox.TL.y = float(std::min(y0, y1));
        bbox.BR.y = float(std::max(y0, y1));
    }
    const double wPx = std::round(wIn * kVectorRenderDpi), hPx = std::round(hIn * kVectorRenderDpi);
    if (!(wPx < 2e6 && hPx < 2e6)) // also catches NaN
        checkPageSize(2'000'000, 2'000'000, 32, what);
    checkPageSize(std::int64_t(wPx), std::int64_t(hPx), 32, what);
    ChildResult out;
    if (task.sizeOnly) {
        wmf_mem_close(api);
        out.kind = ChildJobKind::Info;
        out.numbers = {std::int64_t(wPx), std::int64_t(hPx)};
        return out;
    }
    // libwmf maps the page's box onto whatever size its picture has.
    const int w = task.size ? task.size->width : int(wPx), h = task.size ? task.size->height : int(hPx);
    checkPageSize(w, h, 32, what);
    limitChildMemoryToPage(w, h);
    gd->bbox = bbox;
    gd->width = unsigned(w);
    gd->height = unsigned(h);

    err = wmf_play(api, 0, &bbox);
    wmf_mem_close(api);
    if (err != wmf_E_None)
        throw Error(what + ": " + wmfReason(err));
    const int *pixels = gd->gd_image ? wmf_gd_image_pixels(gd->gd_image) : nullptr;
    if (!pixels)
        throw Error(what + ": the metafile could not be drawn");

    out.image = Image::create(w, h, 32, what);
    PIX *pix = out.image.get();
    for (int y = 0; y < h; ++y) {
        l_uint32 *out = pixGetData(pix) + std::size_t(y) * pixGetWpl(pix);
        for (int x = 0; x < w; ++x) {
            // gd true colour: 7-bit alpha (0 opaque .. 127 transparent), then R, G, B.
            const unsigned v = unsigned(pixels[std::size_t(y) * w + x]);
            const int alpha = int((v >> 24) & 0x7F);
            auto onWhite = [alpha](int c) { return (c * (127 - alpha) + 255 * alpha + 63) / 127; };
            composeRGBPixel(onWhite((v >> 16) & 255), onWhite((v >> 8) & 255), onWhite(v & 255), out + x);
        }
    }
    pixSetSpp(pix, 3);
    out.image.setResolution(scaledDpi(w, int(wPx)), scaledDpi(h, int(hPx)));
    return out;
}

// libwmf has known crashes and near-endless loops on damaged metafiles.
ChildResult inChild(const std::string &path, const WmfTask &task)
{
    return runInChild(
        task.sizeOnly ? ChildJobKind::Info : ChildJobKind::Render, [&] { return drawWmf(path, task); },
        "cannot open " + path, "the metafile", path);
}

class WmfDocument : public Document {
public:
    WmfDocument(std::string path, PixelSize full) : Document(std::move(path)), full_(full) {}
    Format format() const override { return Format::Wmf; }
    int pageCount() const override { return 1; }
    ImageKind kind() const override { return ImageKind::Vector; }
    Image readPage(int index) override
    {
        checkPageIndex(index);
        return picture(inChild(path(), {}));
    }
    std::optional<PixelSize> drawnPageSize(int index) override
    {
        checkPageIndex(index);
        return full_;
    }
    Image drawPageAt(int index, int width, int height) override
    {
        checkPageIndex(index);
        if (width < 1 || height < 1)
            return Document::drawPageAt(index, width, height);
        return picture(inChild(path(), {false, PixelSize{width, height}}));
    }

private:
    Image picture(ChildResult r) const
    {
        if (!r.image)
            throw Error("cannot open " + path() + ": the metafile could not be drawn");
        return std::move(r.image);
    }
    PixelSize full_;
};

} // namespace

std::unique_ptr<Document> openEps(const std::string &path)
{
    requireRegularFile(path);
    const std::string head = readHead(path, 4);
    if (head.empty())
        throw Error("cannot open " + path + ": the file is empty");
    if (head.compare(0, 2, "%!") != 0 && head != "\xC5\xD0\xD3\xC6")
        throw Error("cannot open " + path + ": not a PostScript file");
    std::lock_guard lock(renderMutex());
    SpectreDocument *doc = spectre_document_new();
    if (!doc)
        throw Error("cannot open " + path + ": not enough memory");
    spectre_document_load(doc, path.c_str());
    const SpectreStatus status = spectre_document_status(doc);
    const unsigned pages = status == SPECTRE_STATUS_SUCCESS ? spectre_document_get_n_pages(doc) : 0;
    if (status != SPECTRE_STATUS_SUCCESS || pages == 0 || pages > 100000) {
        spectre_document_free(doc);
        throw Error("cannot open " + path + ": "
                    + (status != SPECTRE_STATUS_SUCCESS ? spectre_status_to_string(status)
                                                        : "the PostScript file has no pages"));
    }
    return std::make_unique<EpsDocument>(path, doc, int(pages));
}

std::unique_ptr<Document> openWmf(const std::string &path)
{
    requireRegularFile(path);
    // Read through once, to its size, without drawing: a fitted view draws
    // the page at its own size.
    const ChildResult size = inChild(path, {true, std::nullopt});
    if (size.numbers.size() != 2 || size.numbers[0] < 1 || size.numbers[1] < 1)
        throw Error("cannot open " + path + ": the metafile could not be read");
    return std::make_unique<WmfDocument>(
        path, Document::PixelSize{int(size.numbers[0]), int(size.numbers[1]), kVectorRenderDpi, kVectorRenderDpi});
}

} // namespace imaging::codecs
