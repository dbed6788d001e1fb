#include "imaging/render.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include <leptonica/allheaders.h>

#include "imaging/document.h"
#include "imaging/error.h"

namespace imaging {

namespace {

constexpr double kMinScale = 1e-4;

struct PixHolder {
    PIX *p = nullptr;
    PixHolder() = default;
    explicit PixHolder(PIX *q) : p(q) {}
    PixHolder(const PixHolder &) = delete;
    PixHolder &operator=(const PixHolder &) = delete;
    ~PixHolder()
    {
        if (p)
            pixDestroy(&p);
    }
    void reset(PIX *q)
    {
        if (p && p != q)
            pixDestroy(&p);
        p = q;
    }
};

// Brings a page region to a depth the scalers take: 1, 8 (grey) or 32 bpp.
PIX *normalizeDepth(PIX *src)
{
    if (pixGetColormap(src))
        return pixRemoveColormap(src, REMOVE_CMAP_BASED_ON_SRC);
    switch (pixGetDepth(src)) {
    case 1:
    case 8:
    case 32: return pixClone(src);
    case 16: return pixConvert16To8(src, L_MS_BYTE);
    default: return pixConvertTo8(src, 0);
    }
}

PIX *toGray(PIX *p)
{
    if (pixGetDepth(p) == 8 && !pixGetColormap(p))
        return pixClone(p);
    if (pixGetDepth(p) == 1)
        return pixConvert1To8(nullptr, p, 255, 0);
    return pixConvertTo8(p, 0);
}

PIX *scalePix(PIX *src, double sx, double sy, int method)
{
    const int d = pixGetDepth(src);
    const bool same = std::abs(sx - 1.0) < 1e-9 && std::abs(sy - 1.0) < 1e-9;
    if (same)
        return pixClone(src);
    const bool reducing = sx < 1.0 && sy < 1.0;
    const float fx = float(sx), fy = float(sy);
    if (method == kScaleNearest)
        return pixScaleBySampling(src, fx, fy);
    if (d == 1) {
        if (method == kScaleLinear || !reducing)
            return pixScaleBySampling(src, fx, fy);
        if (method == kScaleArea) {
            PixHolder g(toGray(src));
            return pixScaleAreaMap(g.p, fx, fy);
        }
        // Scale-to-grey at the milder factor, then bring the other axis down
        // by area averaging; keeps strokes of small text legible.
        const double s = std::max(sx, sy);
        PixHolder g(pixScaleToGray(src, float(s)));
        if (!g.p)
            return nullptr;
        if (std::abs(sx - sy) < 1e-9)
            return pixClone(g.p);
        return pixScaleAreaMap(g.p, float(sx / s), float(sy / s));
    }
    if (method == kScaleLinear || !reducing)
        return pixScaleLI(src, fx, fy);
    return pixScaleAreaMap(src, fx, fy);
}

// Scale-to-grey of a bilevel page straight into the screen image: each screen
// pixel is the share of white in the block of page pixels it covers. The
// geometry of the blocks and the grey of a count are shared by the two ways
// of counting below.
class GreyBlocks {
public:
    GreyBlocks(PIX *page, Scale s, const QRect &region, bool rgb)
        : pw(pixGetWidth(page)),
          ph(pixGetHeight(page)),
          outW(region.width()),
          outH(region.height()),
          rgb(rgb),
          s_(s),
          top_(region.top()),
          out(outW, outH, rgb ? QImage::Format_RGB32 : QImage::Format_Grayscale8)
    {
        // Page columns covered by each screen column.
        x0 = std::clamp(start(region.left(), s.sx), 0, pw);
        x1 = std::clamp(start(region.left() + outW, s.sx), 0, pw);
        colOf.resize(std::size_t(std::max(0, x1 - x0)));
        colWidth.assign(std::size_t(outW), 0);
        for (int x = x0; x < x1; ++x) {
            const int c = std::clamp(int(std::floor(x * s.sx + 1e-9)) - region.left(), 0, outW - 1);
            colOf[std::size_t(x - x0)] = c;
            ++colWidth[std::size_t(c)];
        }
    }

    // The page rows [first, end) under screen line oy.
    std::pair<int, int> rowsOf(int oy) const
    {
        const int Y = top_ + oy;
        return {std::clamp(start(Y, s_.sy), 0, ph), std::clamp(start(Y + 1, s_.sy), 0, ph)};
    }

    // Grey for each black count of a block, per screen column, for blocks of
    // `rows` rows: no division per pixel. Columns of one width share a table,
    // and a page's lines take only a few row counts.
    const uchar *const *shadesFor(int rows)
    {
        for (const auto &[r, luts] : shadeRows_)
            if (r == rows)
                return luts.data();
        // Tables only for the widths there are: a page many times wider than
        // its view has few widths, but large ones.
        std::vector<const uchar *> luts(static_cast<std::size_t>(outW));
        int lastWidth = -1;
        const uchar *last = nullptr;
        for (int ox = 0; ox < outW; ++ox) {
            const int cw = colWidth[std::size_t(ox)];
            if (cw != lastWidth)
                last = shadesOf(std::int64_t(cw) * rows), lastWidth = cw;
            luts[std::size_t(ox)] = last;
        }
        shadeRows_.emplace_back(rows, std::move(luts));
        return shadeRows_.back().second.data();
    }

    // A line with no black pixel under it: white, whatever the block sizes.
    void whiteLine(int oy)
    {
        uchar *dst = out.scanLine(oy);
        if (rgb)
            std::fill_n(reinterpret_cast<quint32 *>(dst), outW, 0xffffffffu);
        else
            std::memset(dst, 255, std::size_t(outW));
    }

    // Line oy from the black counts of its columns, which are cleared.
    void writeLine(int oy, int rows, std::vector<int> &acc)
    {
        const uchar *const *luts = shadesFor(rows);
        uchar *dst = out.scanLine(oy);
        if (rgb) {
            auto *q = reinterpret_cast<quint32 *>(dst);
            for (int ox = 0; ox < outW; ++ox)
                q[ox] = 0xff000000u | 0x010101u * luts[ox][acc[std::size_t(ox)]];
        } else {
            for (int ox = 0; ox < outW; ++ox)
                dst[ox] = luts[ox][acc[std::size_t(ox)]];
        }
        std::fill_n(acc.begin(), outW, 0);
    }

    const int pw, ph, outW, outH;
    const bool rgb;
    int x0 = 0, x1 = 0; // the page columns behind the region
    std::vector<int> colOf; // screen column of page column x0 + i
    std::vector<int> colWidth;

private:
    static int start(int out, double f) { return int(std::ceil(out / f - 1e-9)); }
    const uchar *shadesOf(std::int64_t area)
    {
        auto &t = shades_[area];
        if (t.empty()) {
            t.resize(std::size_t(area) + 1, 255);
            for (std::int64_t c = 0; c <= area; ++c)
                t[std::size_t(c)] = area ? uchar(255 - (c * 255 + area / 2) / area) : 255;
        }
        return t.data();
    }

    const Scale s_;
    const int top_;
    std::map<std::int64_t, std::vector<uchar>> shades_; // by block area
    std::vector<std::pair<int, std::vector<const uchar *>>> shadeRows_;

public:
    QImage out;
};

// From the decoder's runs, as the rows come. The black pixels a run [a, b)
// puts in each screen column are G(b) - G(a), where G(x) counts those left
// of x: the whole width of the columns before x's column, and x's offset in
// its own. So a run costs two additions whatever its length, into one word
// per column that holds both the offsets (low half) and the runs opened
// minus those closed there (high half), and a pass per line adds them up.
// False when the decoder has no runs to give. Without `keep`, the decoder
// stores no row of the page.
constexpr std::int64_t kOpen = std::int64_t(1) << 32; // one run opened, in a column's word

bool grayFromRuns(GreyBlocks &g, PageRows &rows, bool keep)
{
    struct Counts final : PageRows::RunSink {
        struct Edge {
            int col, off;
        };
        std::vector<Edge> at; // per page edge 0 .. pw; past the region: column outW, offset 0
        // Per screen column, and one past the last. The offsets of a line's
        // columns stay within a block's area, far from the high half.
        std::vector<std::int64_t> acc;
        int firstRow = 0, endRow = 0, lastRow = -1;
        int lo = 0, hi = -1; // the columns a line's runs touched
        bool ink = false;
        void codedRuns(int row, const std::uint32_t *runs, std::size_t count, bool blackIsZero) override
        {
            // A row counts once, and only in its own line: the shade tables
            // stop at a full block.
            if (row < firstRow || row >= endRow || row <= lastRow || (!blackIsZero && count < 2))
                return;
            lastRow = row;
            ink = true;
            const Edge *e = at.data();
            std::int64_t *p = acc.data();
            const std::uint64_t last = at.size() - 1;
            std::uint64_t x = 0;
            auto run = [&](std::uint64_t a, std::uint64_t b) {
                const Edge ea = e[std::min(a, last)], eb = e[std::min(b, last)];
                p[eb.col] += eb.off - kOpen;
                p[ea.col] -= ea.off - kOpen;
            };
            std::size_t i = 0;
            if (blackIsZero) {
                // The coded white runs, and what the runs leave at the end.
                for (; i < count; i += 2) {
                    const std::uint64_t a = x;
                    x += runs[i];
                    run(a, x);
                    if (i + 1 < count)
                        x += runs[i + 1];
                }
                if (x < last)
                    run(x, last);
                lo = 0;
                hi = std::max(hi, e[last].col);
                return;
            }
            for (; i + 1 < count; i += 2) {
                x += runs[i];
                const std::uint64_t a = x;
                x += runs[i + 1];
                run(a, x);
            }
            // The edges ascend: the first black run starts where the first
            // white one ends, and the last ends at x.
            lo = std::min(lo, e[std::min<std::uint64_t>(runs[0], last)].col);
            hi = std::max(hi, e[std::min(x, last)].col);
        }
    } counts;
    if (g.outW <= 0)
        return false;
    counts.at.assign(std::size_t(g.pw) + 1, {0, 0});
    for (int x = g.x0, first = g.x0; x <= g.pw; ++x) {
        if (x >= g.x1) {
            counts.at[std::size_t(x)] = {g.outW, 0};
            continue;
        }
        const int c = g.colOf[std::size_t(x - g.x0)];
        if (x > g.x0 && c != g.colOf[std::size_t(x - g.x0 - 1)])
            first = x;
        counts.at[std::size_t(x)] = {c, x - first};
    }
    counts.acc.assign(std::size_t(g.outW) + 1, 0);
    if (!rows.reportRuns(&counts, keep))
        return false;
    struct Stop {
        PageRows &rows;
        ~Stop() { rows.reportRuns(nullptr); }
    } stop{rows};
    const int n = g.outW; // a local: the stores below could alias a member
    const int *width = g.colWidth.data();
    for (int oy = 0; oy < g.outH; ++oy) {
        const auto [y0, y1] = g.rowsOf(oy);
        counts.firstRow = y0;
        counts.endRow = y1;
        counts.ink = false;
        counts.lo = n;
        counts.hi = -1;
        rows.decodeTo(y1);
        if (!counts.ink) {
            g.whiteLine(oy);
            continue;
        }
        // One pass over the columns the runs touched: the counts, their
        // shades, and the sums cleared. The columns around them are white.
        const int lo = std::clamp(counts.lo, 0, n), hi = std::clamp(counts.hi + 1, lo, n);
        const uchar *const *luts = g.shadesFor(y1 - y0);
        std::int64_t *acc = counts.acc.data();
        uchar *dst = g.out.scanLine(oy);
        std::int64_t open = 0;
        auto countAt = [&](int ox) {
            const std::int64_t v = acc[ox];
            acc[ox] = 0;
            const std::int64_t opened = (v + kOpen / 2) >> 32;
            open += opened;
            return luts[ox][(v - opened * kOpen) + open * width[ox]];
        };
        if (g.rgb) {
            auto *q = reinterpret_cast<quint32 *>(dst);
            std::fill(q, q + lo, 0xffffffffu);
            for (int ox = lo; ox < hi; ++ox)
                q[ox] = 0xff000000u | 0x010101u * countAt(ox);
            std::fill(q + hi, q + n, 0xffffffffu);
        } else {
            std::memset(dst, 255, std::size_t(lo));
            for (int ox = lo; ox < hi; ++ox)
                dst[ox] = countAt(ox);
            std::memset(dst + hi, 255, std::size_t(n - hi));
        }
        acc[n] = 0; // runs closed past the region
    }
    return true;
}

// From the page's pixels. The work is proportional to the black pixels of
// the visible part, since white words are skipped. With `rows`, the page is
// still being decoded: each screen line asks for the rows it needs before it
// is made, so the scaling follows the decoder down the page, and takes the
// rows as runs where the decoder has them.
QImage bilevelToGray(PIX *page, Scale s, const QRect &region, bool rgb, PageRows *rows = nullptr, bool keep = true)
{
    GreyBlocks g(page, s, region, rgb);
    if (rows && grayFromRuns(g, *rows, keep))
        return std::move(g.out);
    const int outW = g.outW, outH = g.outH, x0 = g.x0, x1 = g.x1;
    const std::vector<int> &colOf = g.colOf;
    auto rowsOf = [&](int oy) {
        const auto lines = g.rowsOf(oy);
        if (rows)
            rows->decodeTo(lines.second);
        return lines;
    };
    auto writeLine = [&](int oy, int n, bool ink, std::vector<int> &acc) {
        if (ink)
            g.writeLine(oy, n, acc);
        else
            g.whiteLine(oy);
    };
    // A page being decoded has its pixels once its first rows are stored.
    if (rows)
        rows->decodeTo(g.rowsOf(0).second);
    std::vector<int> acc(static_cast<std::size_t>(outW));
    // For every byte of a page row: which screen columns its eight pixels
    // feed, as (column, bit mask) pairs, so a black byte costs a few table
    // look-ups instead of one step per pixel.
    struct Part {
        int col;
        unsigned mask;
    };
    const int byteFirst = x0 / 8, byteLast = x1 > x0 ? (x1 - 1) / 8 : x0 / 8 - 1;
    std::vector<int> partStart;
    std::vector<Part> parts;
    for (int bi = byteFirst; bi <= byteLast; ++bi) {
        partStart.push_back(int(parts.size()));
        for (int j = 0; j < 8; ++j) {
            const int x = bi * 8 + j;
            if (x < x0 || x >= x1)
                continue;
            const int c = colOf[std::size_t(x - x0)];
            const unsigned bit = 0x80u >> j;
            if (!parts.empty() && int(parts.size()) > partStart.back() && parts.back().col == c)
                parts.back().mask |= bit;
            else
                parts.push_back({c, bit});
        }
    }
    partStart.push_back(int(parts.size()));
    const l_uint32 *data = pixGetData(page);
    const int wpl = pixGetWpl(page);
    const int wordFirst = x0 / 32, wordLast = x1 > x0 ? (x1 - 1) / 32 : wordFirst - 1;
    const int nBytes = byteLast - byteFirst + 1;

    // When no byte feeds more than four columns (reductions to about half
    // size and below), a byte's counts for all its columns come packed in
    // one table entry, 8 bits per column, and add up per byte position over
    // the rows of a screen line. Bytes with the same split share a table.
    bool packed = nBytes > 0;
    for (int b = 0; b < nBytes && packed; ++b)
        packed = partStart[std::size_t(b) + 1] - partStart[std::size_t(b)] <= 4;
    std::vector<std::array<l_uint32, 256>> tables;
    std::vector<int> tableOf(std::size_t(std::max(0, nBytes)));
    if (packed) {
        std::vector<std::array<unsigned, 4>> keys;
        for (int b = 0; b < nBytes; ++b) {
            std::array<unsigned, 4> key{};
            for (int pi = partStart[std::size_t(b)], i = 0; pi < partStart[std::size_t(b) + 1]; ++pi, ++i)
                key[std::size_t(i)] = parts[std::size_t(pi)].mask;
            auto it = std::find(keys.begin(), keys.end(), key);
            if (it == keys.end()) {
                keys.push_back(key);
                std::array<l_uint32, 256> t{};
                for (unsigned v = 0; v < 256; ++v)
                    for (int i = 0; i < 4; ++i)
                        t[v] |= l_uint32(__builtin_popcount(v & key[std::size_t(i)])) << (8 * i);
                tables.push_back(t);
                it = keys.end() - 1;
            }
            tableOf[std::size_t(b)] = int(it - keys.begin());
        }
    }
    std::vector<const l_uint32 *> tableFor(std::size_t(std::max(0, nBytes)));
    if (packed)
        for (int b = 0; b < nBytes; ++b)
            tableFor[std::size_t(b)] = tables[std::size_t(tableOf[std::size_t(b)])].data();
    if (packed) {
        // The rows of a screen line are first added up column by column in
        // bit slices (plane k holds bit k of each page column's black count,
        // seven rows at most), four words at a time; then each byte of each
        // plane is looked up once, instead of once per row. A byte's table
        // entry holds the counts of the (at most four) consecutive screen
        // columns it feeds, 8 bits each, the first being firstCol.
        typedef l_uint32 Lanes __attribute__((vector_size(16)));
        constexpr int kLanes = 4, kGroupRows = 7;
        const int nWords = wordLast - wordFirst + 1;
        std::vector<int> firstCol(static_cast<std::size_t>(nBytes));
        for (int b = 0; b < nBytes; ++b)
            firstCol[std::size_t(b)] = parts[std::size_t(partStart[std::size_t(b)])].col;
        acc.resize(std::size_t(outW) + 4, 0); // a byte's four fields may reach past the last column
        std::vector<l_uint32> planes(3 * std::size_t(nWords) + kLanes);
        l_uint32 *p0 = planes.data(), *p1 = p0 + nWords, *p2 = p1 + nWords;
        // Adds the group's planes to the columns' counts.
        auto flush = [&] {
            for (int wi = 0; wi < nWords; ++wi) {
                const l_uint32 a = p0[wi], b = p1[wi], c = p2[wi];
                if (!(a | b | c))
                    continue;
                const int b0 = (wordFirst + wi) * 4 - byteFirst;
                for (int k = 0; k < 4; ++k) {
                    const int bi = b0 + k;
                    if (bi < 0 || bi >= nBytes) // bytes of an edge word outside the region
                        continue;
                    const int shift = 24 - 8 * k;
                    const l_uint32 *t = tableFor[std::size_t(bi)];
                    const l_uint32 v =
                        t[(a >> shift) & 0xffu] + (t[(b >> shift) & 0xffu] << 1) + (t[(c >> shift) & 0xffu] << 2);
                    if (!v)
                        continue;
                    int *col = acc.data() + firstCol[std::size_t(bi)];
                    col[0] += int(v & 0xffu);
                    col[1] += int((v >> 8) & 0xffu);
                    col[2] += int((v >> 16) & 0xffu);
                    col[3] += int(v >> 24);
                }
            }
        };
        for (int oy = 0; oy < outH; ++oy) {
            const auto [y0, y1] = rowsOf(oy);
            bool lineInk = false;
            for (int g0 = y0; g0 < y1; g0 += kGroupRows) {
                std::fill(planes.begin(), planes.end(), 0u);
                bool groupInk = false;
                for (int y = g0; y < std::min(y1, g0 + kGroupRows); ++y) {
                    const l_uint32 *line = data + std::size_t(y) * std::size_t(wpl) + wordFirst;
                    // Most rows of a scanned text page are blank.
                    l_uint32 any = 0;
                    for (int wi = 0; wi < nWords; ++wi)
                        any |= line[wi];
                    if (!any)
                        continue;
                    groupInk = true;
                    int wi = 0;
                    for (; wi + kLanes <= nWords; wi += kLanes) {
                        Lanes w, q0, q1, q2;
                        std::memcpy(&w, line + wi, sizeof w);
                        std::memcpy(&q0, p0 + wi, sizeof w);
                        std::memcpy(&q1, p1 + wi, sizeof w);
                        std::memcpy(&q2, p2 + wi, sizeof w);
                        const Lanes c0 = q0 & w, c1 = q1 & c0;
                        q0 ^= w;
                        q1 ^= c0;
                        q2 |= c1;
                        std::memcpy(p0 + wi, &q0, sizeof w);
                        std::memcpy(p1 + wi, &q1, sizeof w);
                        std::memcpy(p2 + wi, &q2, sizeof w);
                    }
                    for (; wi < nWords; ++wi) {
                        const l_uint32 w = line[wi], c0 = p0[wi] & w, c1 = p1[wi] & c0;
                        p0[wi] ^= w;
                        p1[wi] ^= c0;
                        p2[wi] |= c1;
                    }
                }
                if (groupInk) {
                    flush();
                    lineInk = true;
                }
            }
            writeLine(oy, y1 - y0, lineInk, acc);
        }
        return std::move(g.out);
    }

    // Milder reductions: a byte feeds up to eight columns, one popcount each.
    for (int oy = 0; oy < outH; ++oy) {
        const auto [y0, y1] = rowsOf(oy);
        bool lineInk = false;
        for (int y = y0; y < y1; ++y) {
            const l_uint32 *line = data + std::size_t(y) * std::size_t(wpl);
            for (int wi = wordFirst; wi <= wordLast; ++wi) {
                const l_uint32 w = line[wi];
                if (!w)
                    continue;
                lineInk = true;
                const int b0 = wi * 4 - byteFirst;
                for (int k = 0; k < 4; ++k) {
                    const unsigned byte = (w >> (24 - 8 * k)) & 0xffu;
                    const int b = b0 + k;
                    if (!byte || b < 0 || b >= nBytes)
                        continue;
                    for (int pi = partStart[std::size_t(b)]; pi < partStart[std::size_t(b) + 1]; ++pi)
                        acc[std::size_t(parts[std::size_t(pi)].col)] +=
                            __builtin_popcount(byte & parts[std::size_t(pi)].mask);
                }
            }
        }
        writeLine(oy, y1 - y0, lineInk, acc);
    }
    return std::move(g.out);
}

// Any reduction of a bilevel page, also in one direction only (a fax page
// narrowed by the aspect correction), goes through scale-to-grey, so thin
// strokes stay visible instead of being dropped with the columns. When the
// other axis enlarges, its page pixels are repeated as plain enlargement does.
QImage bilevelReduced(PIX *page, Scale s, const QRect &region, bool rgb, PageRows *pending = nullptr, bool keep = true)
{
    if (s.sx <= 1.0 && s.sy <= 1.0)
        return bilevelToGray(page, s, region, rgb, pending, keep);
    const Scale inner{std::min(s.sx, 1.0), std::min(s.sy, 1.0)};
    const int pw = pixGetWidth(page), ph = pixGetHeight(page);
    // Screen coordinates of one axis to coordinates of the grey image
    // rendered at the inner scale, and that image's span on the axis.
    auto axis = [](int lo, int len, double f, int pageLen, std::vector<int> &map) {
        map.resize(std::size_t(len));
        if (f <= 1.0) {
            for (int i = 0; i < len; ++i)
                map[std::size_t(i)] = i;
            return std::pair{lo, len};
        }
        auto pageOf = [&](int v) { return std::clamp(int(std::floor(v / f + 1e-9)), 0, pageLen - 1); };
        const int first = pageOf(lo);
        for (int i = 0; i < len; ++i)
            map[std::size_t(i)] = pageOf(lo + i) - first;
        return std::pair{first, pageOf(lo + len - 1) - first + 1};
    };
    std::vector<int> cols, rows;
    const auto [ix, iw] = axis(region.left(), region.width(), s.sx, pw, cols);
    const auto [iy, ih] = axis(region.top(), region.height(), s.sy, ph, rows);
    const QImage grey = bilevelToGray(page, inner, QRect(ix, iy, iw, ih), rgb, pending, keep);
    QImage out(region.size(), grey.format());
    for (int y = 0; y < out.height(); ++y) {
        const uchar *src = grey.constScanLine(rows[std::size_t(y)]);
        uchar *dst = out.scanLine(y);
        if (rgb) {
            auto *q = reinterpret_cast<quint32 *>(dst);
            const auto *p = reinterpret_cast<const quint32 *>(src);
            for (int x = 0; x < out.width(); ++x)
                q[x] = p[cols[std::size_t(x)]];
        } else {
            for (int x = 0; x < out.width(); ++x)
                dst[x] = src[cols[std::size_t(x)]];
        }
    }
    return out;
}

} // namespace

Scale computeScale(int pw, int ph, const ViewParams &view)
{
    Scale s;
    if (pw <= 0 || ph <= 0)
        return s;
    double a = view.aspect > 0 ? view.aspect / kNeutralAspect : 1.0;
    switch (view.fitMode) {
    case FitMode::Window: {
        const double vw = std::max(1, view.viewport.width());
        const double vh = std::max(1, view.viewport.height());
        const double f = std::min(vw / (pw * a), vh / double(ph));
        s.sx = f * a;
        s.sy = f;
        break;
    }
    case FitMode::Width: {
        const double f = std::max(1, view.viewport.width()) / (pw * a);
        s.sx = f * a;
        s.sy = f;
        break;
    }
    case FitMode::Stretch:
        s.sx = std::max(1, view.viewport.width()) / double(pw);
        s.sy = std::max(1, view.viewport.height()) / double(ph);
        break;
    case FitMode::Off:
        s.sy = std::max(view.zoom, 0.0) / 100.0;
        s.sx = s.sy * a;
        break;
    }
    s.sx = std::max(s.sx, kMinScale);
    s.sy = std::max(s.sy, kMinScale);
    return s;
}

QSize scaledSize(int pw, int ph, Scale s)
{
    const double w = std::max(1.0, std::round(pw * s.sx));
    const double h = std::max(1.0, std::round(ph * s.sy));
    return QSize(int(std::min(w, 1e9)), int(std::min(h, 1e9)));
}

static QImage pixToQImageRegion(PIX *p, int offX, int offY, int w, int h, bool rgb = false)
{
    const int d = pixGetDepth(p);
    const int pw = pixGetWidth(p), ph = pixGetHeight(p);
    const l_uint32 *data = pixGetData(p);
    const int wpl = pixGetWpl(p);
    const bool wide = d == 32 || rgb;
    QImage out(w, h, wide ? QImage::Format_RGB32 : QImage::Format_Grayscale8);
    out.fill(wide ? 0xffffffffu : 255u);
    for (int y = 0; y < h; ++y) {
        const int sy = y + offY;
        if (sy < 0 || sy >= ph)
            continue;
        const l_uint32 *line = data + std::size_t(sy) * wpl;
        uchar *dst = out.scanLine(y);
        const int x0 = std::max(0, -offX), x1 = std::min(w, pw - offX);
        if (d == 32) {
            auto *q = reinterpret_cast<quint32 *>(dst);
            for (int x = x0; x < x1; ++x)
                q[x] = 0xff000000u | (line[x + offX] >> 8);
        } else if (rgb) {
            auto *q = reinterpret_cast<quint32 *>(dst);
            for (int x = x0; x < x1; ++x) {
                const quint32 g = d == 8 ? GET_DATA_BYTE(line, x + offX) : (GET_DATA_BIT(line, x + offX) ? 0 : 255);
                q[x] = 0xff000000u | 0x010101u * g;
            }
        } else if (d == 8) {
            for (int x = x0; x < x1; ++x)
                dst[x] = uchar(GET_DATA_BYTE(line, x + offX));
        } else { // 1 bpp
            int x = x0;
            if ((x + offX) % 8 == 0) {
                // A page byte at a time: eight grey pixels from a table.
                static const auto eights = [] {
                    std::array<std::uint64_t, 256> t{};
                    for (unsigned b = 0; b < 256; ++b)
                        for (int i = 0; i < 8; ++i)
                            if (!(b & (0x80u >> i)))
                                t[b] |= std::uint64_t(0xff)
                                        << (8 * (std::endian::native == std::endian::little ? i : 7 - i));
                    return t;
                }();
                for (; x + 8 <= x1; x += 8)
                    std::memcpy(dst + x, &eights[GET_DATA_BYTE(line, (x + offX) / 8)], 8);
            }
            for (; x < x1; ++x)
                dst[x] = GET_DATA_BIT(line, x + offX) ? 0 : 255;
        }
    }
    return out;
}

namespace {

bool bilevelReduction(const Image &page, Scale s, int scaleMethod)
{
    return page.depth() == 1 && !page.hasColormap() && (s.sx < 1.0 || s.sy < 1.0)
           && (scaleMethod == kScaleBest || scaleMethod == kScaleArea);
}

} // namespace

QRect firstVisibleRegion(int w, int h, Scale s, QSize viewport)
{
    const QSize full = scaledSize(w, h, s);
    return QRect(0, 0, std::min(full.width(), viewport.width()), std::min(full.height(), viewport.height()));
}

namespace {

ShownPage readShowing(Document &doc, int index, const ViewParams &view, int scaleMethod, RenderTarget target, bool keep)
{
    std::unique_ptr<PageRows> rows = doc.readPageRows(index);
    ShownPage out;
    const Image &page = rows->page();
    out.pageSize = QSize(page.width(), page.height());
    out.facts = factsOf(page);
    out.scale = computeScale(page.width(), page.height(), view);
    out.region = firstVisibleRegion(page.width(), page.height(), out.scale, view.viewport);
    if (!out.region.isEmpty() && bilevelReduction(page, out.scale, scaleMethod)) {
        out.shown = bilevelReduced(page.get(), out.scale, out.region, target == RenderTarget::Screen, rows.get(), keep);
        out.damaged = rows->page().damaged();
        if (rows->pixelsKept())
            out.page = rows->finish();
        return out;
    }
    out.page = rows->finish();
    out.damaged = out.page.damaged();
    if (!out.region.isEmpty())
        out.shown = renderRegion(out.page, out.scale, out.region, scaleMethod, target);
    return out;
}

} // namespace

PageFacts factsOf(const Image &page)
{
    PageFacts f;
    if (!page)
        return f;
    f.size = QSize(page.width(), page.height());
    f.xres = page.xres();
    f.yres = page.yres();
    f.unitlessRatio = page.unitlessRatio();
    f.depth = page.depth();
    f.colormap = page.hasColormap();
    f.colorCount = page.colorCount();
    return f;
}

ShownPage readAndShow(Document &doc, int index, const ViewParams &view, int scaleMethod, RenderTarget target)
{
    return readShowing(doc, index, view, scaleMethod, target, true);
}

ShownPage readShown(Document &doc, int index, const ViewParams &view, int scaleMethod, RenderTarget target)
{
    if (std::optional<DrawnPage> drawn = drawForView(doc, index, view, target)) {
        ShownPage out;
        out.pageSize = QSize(drawn->fullWidth, drawn->fullHeight);
        // The full page is drawn the same way, at its own resolution (PDF's
        // drawing resolution unless the document says otherwise).
        out.facts = factsOf(drawn->picture);
        out.facts.size = out.pageSize;
        out.facts.xres = drawn->fullXres > 0 ? drawn->fullXres : pdfRenderDpi();
        out.facts.yres = drawn->fullYres > 0 ? drawn->fullYres : pdfRenderDpi();
        out.scale = drawn->scale;
        out.region = drawn->region;
        out.shown = std::move(drawn->shown);
        out.picture = std::move(drawn->picture);
        return out;
    }
    return readShowing(doc, index, view, scaleMethod, target, false);
}

std::optional<DrawnPage> drawForView(Document &doc, int index, const ViewParams &view, RenderTarget target)
{
    const std::optional<Document::PixelSize> full = doc.drawnPageSize(index);
    if (!full)
        return std::nullopt;
    const Scale s = computeScale(full->width, full->height, view);
    if (s.sx >= 1.0 && s.sy >= 1.0)
        return std::nullopt;
    const QSize size = scaledSize(full->width, full->height, s);
    DrawnPage out;
    out.fullWidth = full->width;
    out.fullHeight = full->height;
    out.fullXres = full->xres;
    out.fullYres = full->yres;
    out.scale = s;
    out.picture = doc.drawPageAt(index, size.width(), size.height());
    out.region = firstVisibleRegion(full->width, full->height, s, view.viewport);
    if (!out.region.isEmpty())
        out.shown = renderRegion(out.picture, Scale{}, out.region, kScaleNearest, target);
    return out;
}

QImage renderRegion(const Image &page, Scale s, const QRect &regionIn, int scaleMethod, RenderTarget target)
{
    const bool rgb = target == RenderTarget::Screen;
    if (!page)
        throw Error("there is no image to show");
    const int pw = page.width(), ph = page.height();
    const QSize full = scaledSize(pw, ph, s);
    const QRect region = regionIn.intersected(QRect(QPoint(0, 0), full));
    if (region.isEmpty())
        return QImage();
    if (bilevelReduction(page, s, scaleMethod))
        return bilevelReduced(page.get(), s, region, rgb);
    // The page pixels behind the region, with a margin for the filters. The
    // crop starts where a whole screen pixel starts whenever the factor allows
    // (1/2, 1/4, ...), so a part renders exactly as the same part of the whole.
    const int margin = 2;
    const int nx = std::max(0, region.left() - margin), ny = std::max(0, region.top() - margin);
    int x0 = std::clamp(int(std::floor(nx / s.sx + 1e-9)), 0, pw - 1);
    int y0 = std::clamp(int(std::floor(ny / s.sy + 1e-9)), 0, ph - 1);
    int x1 = std::min(pw, int(std::ceil((region.right() + 1 + margin) / s.sx)));
    int y1 = std::min(ph, int(std::ceil((region.bottom() + 1 + margin) / s.sy)));
    if (x1 <= x0 || y1 <= y0)
        return QImage();
    PixHolder crop;
    if (x0 == 0 && y0 == 0 && x1 == pw && y1 == ph) {
        crop.reset(pixClone(page.get()));
    } else {
        BOX *box = boxCreate(x0, y0, x1 - x0, y1 - y0);
        crop.reset(pixClipRectangle(page.get(), box, nullptr));
        boxDestroy(&box);
    }
    if (!crop.p)
        throw Error("not enough memory to show the image");
    PixHolder norm(normalizeDepth(crop.p));
    crop.reset(nullptr);
    if (!norm.p)
        throw Error("cannot show an image of this kind");
    PixHolder scaled(scalePix(norm.p, s.sx, s.sy, scaleMethod));
    if (!scaled.p)
        throw Error("not enough memory to show the image at this size");
    // Where the scaled crop starts, in scaled-page coordinates.
    const int cropX = int(std::lround(x0 * s.sx));
    const int cropY = int(std::lround(y0 * s.sy));
    return pixToQImageRegion(scaled.p, region.left() - cropX, region.top() - cropY, region.width(), region.height(),
                             rgb);
}

QImage toQImage(const Image &page)
{
    if (!page)
        return QImage();
    PIX *p = page.get();
    const int w = pixGetWidth(p), h = pixGetHeight(p), d = pixGetDepth(p);
    const l_uint32 *data = pixGetData(p);
    const int wpl = pixGetWpl(p);
    QImage out;
    if (d == 1 && !pixGetColormap(p)) {
        out = QImage(w, h, QImage::Format_Mono);
        out.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
        for (int y = 0; y < h; ++y) {
            const l_uint32 *line = data + std::size_t(y) * wpl;
            uchar *dst = out.scanLine(y);
            const int bytes = (w + 7) / 8;
            for (int i = 0; i < bytes; ++i)
                dst[i] = uchar(GET_DATA_BYTE(line, i));
        }
    } else if (d == 8 && !pixGetColormap(p)) {
        out = pixToQImageRegion(p, 0, 0, w, h);
    } else if (d == 8 && pixGetColormap(p)) {
        PIXCMAP *cm = pixGetColormap(p);
        out = QImage(w, h, QImage::Format_Indexed8);
        QList<QRgb> table;
        for (int i = 0; i < pixcmapGetCount(cm); ++i) {
            l_int32 r, g, b;
            pixcmapGetColor(cm, i, &r, &g, &b);
            table.push_back(qRgb(r, g, b));
        }
        while (table.size() < 256)
            table.push_back(qRgb(0, 0, 0));
        out.setColorTable(table);
        for (int y = 0; y < h; ++y) {
            const l_uint32 *line = data + std::size_t(y) * wpl;
            uchar *dst = out.scanLine(y);
            for (int x = 0; x < w; ++x)
                dst[x] = uchar(GET_DATA_BYTE(line, x));
        }
    } else {
        PixHolder n(normalizeDepth(p));
        PixHolder c(pixGetDepth(n.p) == 32 ? pixClone(n.p) : pixConvertTo32(n.p));
        out = pixToQImageRegion(c.p, 0, 0, w, h);
    }
    if (page.xres() > 0)
        out.setDotsPerMeterX(int(std::lround(page.xres() / 0.0254)));
    if (page.yres() > 0)
        out.setDotsPerMeterY(int(std::lround(page.yres() / 0.0254)));
    return out;
}

Image fromQImage(const QImage &in)
{
    if (in.isNull())
        throw Error("there is no image to take");
    const int w = in.width(), h = in.height();
    Image out;
    auto isBlack = [](QRgb c) { return qGray(c) < 128; };
    const bool mono =
        (in.format() == QImage::Format_Mono || in.format() == QImage::Format_MonoLSB) && in.colorCount() == 2;
    if (mono) {
        const QImage m = in.convertToFormat(QImage::Format_Mono);
        const bool oneIsBlack = isBlack(m.color(1)) && !isBlack(m.color(0));
        const bool zeroIsBlack = isBlack(m.color(0)) && !isBlack(m.color(1));
        if (oneIsBlack || zeroIsBlack) {
            out = Image::create(w, h, 1, "pasted image");
            l_uint32 *data = pixGetData(out.get());
            const int wpl = pixGetWpl(out.get());
            for (int y = 0; y < h; ++y) {
                const uchar *src = m.constScanLine(y);
                l_uint32 *line = data + std::size_t(y) * wpl;
                for (int i = 0; i < (w + 7) / 8; ++i)
                    SET_DATA_BYTE(line, i, zeroIsBlack ? uchar(~src[i]) : src[i]);
            }
            pixSetPadBits(out.get(), 0);
        }
    }
    if (!out && in.format() == QImage::Format_Grayscale8) {
        out = Image::create(w, h, 8, "pasted image");
        l_uint32 *data = pixGetData(out.get());
        const int wpl = pixGetWpl(out.get());
        for (int y = 0; y < h; ++y) {
            const uchar *src = in.constScanLine(y);
            l_uint32 *line = data + std::size_t(y) * wpl;
            for (int x = 0; x < w; ++x)
                SET_DATA_BYTE(line, x, src[x]);
        }
    }
    if (!out) {
        const QImage c = in.convertToFormat(QImage::Format_RGB32);
        out = Image::create(w, h, 32, "pasted image");
        l_uint32 *data = pixGetData(out.get());
        const int wpl = pixGetWpl(out.get());
        for (int y = 0; y < h; ++y) {
            const auto *src = reinterpret_cast<const quint32 *>(c.constScanLine(y));
            l_uint32 *line = data + std::size_t(y) * wpl;
            for (int x = 0; x < w; ++x)
                line[x] = (src[x] & 0x00ffffffu) << 8;
        }
        pixSetSpp(out.get(), 3);
    }
    if (in.dotsPerMeterX() > 0 && in.dotsPerMeterY() > 0)
        out.setResolution(int(std::lround(in.dotsPerMeterX() * 0.0254)), int(std::lround(in.dotsPerMeterY() * 0.0254)));
    return out;
}

} // namespace imaging
