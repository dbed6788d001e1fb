#include "text/pdf_text_layer.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <new>
#include <optional>
#include <set>

#include "text/utf8.h"

namespace text {

namespace {

// The font's em: each glyph is half an em wide, ascends 0.8 and descends 0.2.
constexpr int kUnitsPerEm = 1000;
constexpr int kAdvance = 500;
constexpr int kAscent = 800;
constexpr int kDescent = -200;
// The least gap between two words, in ems (see below).
constexpr double kMinGap = 0.2;

void put16(std::string &out, unsigned v)
{
    out += char((v >> 8) & 0xFF);
    out += char(v & 0xFF);
}

void put32(std::string &out, std::uint32_t v)
{
    put16(out, v >> 16);
    put16(out, v & 0xFFFF);
}

std::uint32_t tableChecksum(const std::string &t)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < t.size(); i += 4) {
        std::uint32_t word = 0;
        for (std::size_t k = 0; k < 4; ++k)
            word = (word << 8) | (i + k < t.size() ? static_cast<unsigned char>(t[i + k]) : 0u);
        sum += word;
    }
    return sum;
}

// A TrueType font of two glyphs (.notdef and one more) without outlines;
// every code of the layer is drawn with the second, so nothing shows: as a
// one-byte font through its cmap, as a CID font through the CIDToGIDMap.
std::string glyphlessTrueType()
{
    std::map<std::string, std::string> tables; // by tag, in the order the directory needs
    std::string cmap; // Macintosh Roman, format 0: every code but 0 to glyph 1
    put16(cmap, 0), put16(cmap, 1), put16(cmap, 1), put16(cmap, 0), put32(cmap, 12);
    put16(cmap, 0), put16(cmap, 262), put16(cmap, 0);
    cmap += '\0';
    cmap.append(255, '\1');
    tables["cmap"] = cmap;
    tables["glyf"] = std::string();
    std::string head;
    put32(head, 0x00010000), put32(head, 0x00010000), put32(head, 0), put32(head, 0x5F0F3CF5);
    put16(head, 0x000B), put16(head, kUnitsPerEm);
    for (int i = 0; i < 4; ++i) // created and modified: none
        put32(head, 0);
    put16(head, 0), put16(head, unsigned(kDescent) & 0xFFFF), put16(head, kAdvance), put16(head, kAscent);
    put16(head, 0), put16(head, 8), put16(head, 2), put16(head, 0), put16(head, 0);
    tables["head"] = head;
    std::string hhea;
    put32(hhea, 0x00010000), put16(hhea, kAscent), put16(hhea, unsigned(kDescent) & 0xFFFF), put16(hhea, 0);
    put16(hhea, kAdvance), put16(hhea, 0), put16(hhea, 0), put16(hhea, 0), put16(hhea, 1), put16(hhea, 0);
    for (int i = 0; i < 5; ++i) // caret offset, reserved
        put16(hhea, 0);
    put16(hhea, 0), put16(hhea, 2);
    tables["hhea"] = hhea;
    std::string hmtx;
    put16(hmtx, kAdvance), put16(hmtx, 0), put16(hmtx, kAdvance), put16(hmtx, 0);
    tables["hmtx"] = hmtx;
    std::string loca;
    put16(loca, 0), put16(loca, 0), put16(loca, 0);
    tables["loca"] = loca;
    std::string maxp;
    put32(maxp, 0x00010000), put16(maxp, 2);
    for (int i = 0; i < 13; ++i)
        put16(maxp, i == 4 ? 2 : 0); // maxZones 2, the rest none
    tables["maxp"] = maxp;
    const unsigned n = unsigned(tables.size());
    unsigned pow2 = 1, log2 = 0;
    while (pow2 * 2 <= n)
        pow2 *= 2, ++log2;
    std::string font;
    put32(font, 0x00010000), put16(font, n), put16(font, pow2 * 16), put16(font, log2), put16(font, n * 16 - pow2 * 16);
    std::uint32_t offset = 12 + 16 * n;
    std::string body;
    std::size_t headAt = 0;
    for (const auto &[tag, data] : tables) {
        font += tag;
        put32(font, tableChecksum(data)), put32(font, offset), put32(font, std::uint32_t(data.size()));
        if (tag == "head")
            headAt = 12 + 16 * n + body.size();
        body += data;
        body.append((4 - data.size() % 4) % 4, '\0');
        offset = 12 + 16 * n + std::uint32_t(body.size());
    }
    font += body;
    const std::uint32_t adjust = 0xB1B0AFBA - tableChecksum(font);
    std::string a;
    put32(a, adjust);
    font.replace(headAt + 8, 4, a);
    return font;
}

// The characters of a word as text extraction should give them: ligatures
// as their letters, broken bytes as U+FFFD.
std::u32string lettersOf(const std::string &word)
{
    std::u32string out;
    for (std::size_t i = 0; i < word.size();) {
        const auto ch = decodeUtf8(word, i);
        const char32_t c = ch ? ch->first : 0xFFFD;
        i += ch ? ch->second : 1;
        switch (c) {
        case 0xFB00: out += U"ff"; break;
        case 0xFB01: out += U"fi"; break;
        case 0xFB02: out += U"fl"; break;
        case 0xFB03: out += U"ffi"; break;
        case 0xFB04: out += U"ffl"; break;
        case 0xFB05:
        case 0xFB06: out += U"st"; break;
        default: out += c;
        }
    }
    return out;
}

void appendHex4(std::string &out, unsigned v)
{
    static const char digits[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += digits[(v >> shift) & 0xF];
}

void appendUtf16Hex(std::string &out, char32_t c)
{
    if (c >= 0x10000) {
        c -= 0x10000;
        appendHex4(out, 0xD800 + unsigned(c >> 10));
        appendHex4(out, 0xDC00 + unsigned(c & 0x3FF));
    } else {
        appendHex4(out, unsigned(c));
    }
}

std::string ref(int object)
{
    return std::to_string(object) + " 0 R";
}

std::string flateStream(const std::string &dictionaryEntries, const std::string &data)
{
    size_t n = 0;
    l_uint8 *packed = zlibCompress(reinterpret_cast<const l_uint8 *>(data.data()), data.size(), &n);
    if (!packed)
        throw std::bad_alloc();
    const std::string body(reinterpret_cast<const char *>(packed), n);
    lept_free(packed);
    return "<<" + dictionaryEntries + "/Filter/FlateDecode/Length " + std::to_string(body.size()) + ">>stream\n" + body
           + "\nendstream";
}

// The horizontal scaling, in percent, that draws `natural` pixels as `width`.
int scaleFor(double width, double natural)
{
    return int(std::clamp<long>(std::lround(100 * width / natural), 1, 100000));
}

// The widths of the spaces, CIDs 1 to kSpaces, from 152 to 3200 thousandths
// of an em in even steps of ratio (narrower ones would leave less than the
// least gap but in words scaled far wider): the space after a word is the
// one that brings the next word nearest its place, so that a line needs no
// move but its first. A word is placed at most a seventh of its gap off,
// and no further than the tolerance of its box's start.
constexpr int kSpaces = 12;
int spaceWidth(int j)
{
    return int(std::lround(3200 * std::pow(64.0, (j + 1 - kSpaces) / 15.0)));
}

// The spaces' codes, from 1; the characters' of one-byte fonts around
// them: U+0020..U+007E their own, the rest given in the order met.
constexpr unsigned kFirstOwn = 0x20, kLastOwn = 0x7E;
bool ownCode(char32_t c)
{
    return c >= kFirstOwn && c <= kLastOwn;
}
std::vector<unsigned> givenSingleCodes()
{
    std::vector<unsigned> codes;
    for (unsigned c = kSpaces + 1; c <= 0xFF; ++c)
        if (c < kFirstOwn || c > kLastOwn)
            codes.push_back(c);
    return codes;
}

// The scale in [low, high] nearest `near` with the fewest digits of its
// own: a few values, repeated, compress better than exact ones.
int roundScale(int near, int low, int high)
{
    for (const int step : {10, 5}) {
        const int below = high / step * step, above = (low + step - 1) / step * step;
        if (above <= below)
            return std::clamp((near + step / 2) / step * step, above, below);
    }
    return std::clamp(near, low, high);
}

} // namespace

PdfTextFont::PdfTextFont(const std::vector<const PageText *> &pages)
{
    // One-byte codes, when the pages' characters fit, make the layer smaller
    // by about a tenth.
    std::set<char32_t> others;
    for (const PageText *page : pages)
        for (const Block &b : page ? page->blocks : std::vector<Block>{})
            for (const Line &l : b.lines)
                for (const Word &w : l.words)
                    for (const char32_t c : lettersOf(w.text))
                        if (!ownCode(c))
                            others.insert(c);
    single_ = others.size() <= givenSingleCodes().size();
}

unsigned PdfTextFont::codeOf(char32_t c)
{
    if (single_) {
        if (ownCode(c))
            return unsigned(c);
        if (const auto it = others_.find(c); it != others_.end())
            return it->second;
        // Past what was foreseen the rest share the last code.
        static const std::vector<unsigned> given = givenSingleCodes();
        const unsigned code = given[std::min(others_.size(), given.size() - 1)];
        if (others_.size() < given.size())
            others_.emplace(c, code);
        return code;
    }
    // A character of the Basic Multilingual Plane is its own code, so that the
    // ToUnicode map is a few ranges; the codes below U+0020 are the spaces,
    // and those of surrogates are given, in the order met, to the characters
    // past the plane and to control characters.
    if (c >= 0x20 && c < 0xFFFF && !(c >= 0xD800 && c <= 0xDFFF)) {
        rows_.insert(unsigned(c >> 8));
        maxCode_ = std::max(maxCode_, unsigned(c));
        return unsigned(c);
    }
    if (const auto it = others_.find(c); it != others_.end())
        return it->second;
    // Past the surrogates' 2048 codes the rest share the last.
    const unsigned code = 0xD800 + unsigned(std::min<std::size_t>(others_.size(), 0x7FF));
    if (others_.size() < 0x800)
        others_.emplace(c, code);
    maxCode_ = std::max(maxCode_, code);
    return code;
}

void PdfTextFont::appendCode(std::string &out, unsigned code) const
{
    // The bytes as they are, with those the string syntax reads otherwise escaped.
    const auto put = [&out](unsigned char b) {
        if (b == '(' || b == ')' || b == '\\')
            out += '\\', out += char(b);
        else if (b == '\r')
            out += "\\r";
        else if (b == '\n')
            out += "\\n";
        else
            out += char(b);
    };
    if (!single_)
        put(static_cast<unsigned char>(code >> 8));
    put(static_cast<unsigned char>(code & 0xFF));
}

std::string PdfTextFont::pageContent(const PageText &page, const PdfPageGeometry &geometry,
                                     const std::string &fontResource)
{
    std::string out;
    const int pw = geometry.pixelWidth > 0 ? geometry.pixelWidth : page.width;
    const int ph = geometry.pixelHeight > 0 ? geometry.pixelHeight : page.height;
    if (page.wordCount() == 0 || pw <= 0 || ph <= 0 || !(geometry.widthPt > 0) || !(geometry.heightPt > 0))
        return out;

    // Drawn in the page's pixels, so that every number is a whole one.
    char scale[96];
    std::snprintf(scale, sizeof scale, "q %.6g 0 0 %.6g 0 0 cm 3 Tr\n", geometry.widthPt / pw, geometry.heightPt / ph);
    out = scale;
    const std::string font = "/" + fontResource + ' ';
    // How far a word may end off its box's end: a third of what a reader's
    // word boxes are allowed off (2 % of the page), so that scaling is
    // written only for the words that need it.
    const double tolerance = 0.02 / 2 * pw;
    // Text state lasts from one text object to the next.
    int shownSize = 0, shownScale = 0;
    for (const Block &block : page.blocks) {
        for (const Line &line : block.lines) {
            struct Placed {
                std::u32string letters;
                Box box;
            };
            std::vector<Placed> words;
            for (const Word &w : line.words)
                if (std::u32string letters = lettersOf(w.text); !letters.empty())
                    words.push_back({std::move(letters), w.box});
            if (words.empty())
                continue;
            used_ = true;
            // The line's height is the em; its baseline lies the descent above
            // the box's foot, so that ascent and descent span the box. A line
            // without a box of its own spans its words.
            int top = line.box.y, bottom = line.box.y + line.box.h;
            if (line.box.h <= 0) {
                top = words.front().box.y, bottom = top + words.front().box.h;
                for (const Placed &w : words)
                    top = std::min(top, w.box.y), bottom = std::max(bottom, w.box.y + w.box.h);
            }
            const int size = std::max(bottom - top, 1);
            const long baseline = std::lround(ph - bottom - double(kDescent) * size / kUnitsPerEm);
            out += "BT\n";
            if (size != shownSize)
                out += font + std::to_string(size) + " Tf\n";
            shownSize = size;
            out += std::to_string(words.front().box.x) + ' ' + std::to_string(baseline) + " Td\n";
            const double minGap = kMinGap * size;
            const double glyph = double(kAdvance) * size / kUnitsPerEm; // a glyph's width at 100 Tz
            // Where each word should end: where its box ends, or, where text
            // extraction would join it to the next (closer than about a tenth
            // of an em, whatever lies between), early enough to leave a gap.
            std::vector<double> rights(words.size());
            // Where a word may end: within the tolerance of its box's end and
            // before the next word's gap; where no such end is, where it must.
            const auto endWindow = [&](std::size_t i, double tol) {
                const double boxRight = words[i].box.x + std::max(words[i].box.w, 0);
                double high = boxRight + tol;
                if (i + 1 < words.size())
                    high = std::min(high, words[i + 1].box.x - minGap);
                return boxRight - tol <= high ? std::pair{boxRight - tol, high} : std::pair{rights[i], rights[i]};
            };
            for (std::size_t i = 0; i < words.size(); ++i) {
                rights[i] = words[i].box.x + std::max(words[i].box.w, 0);
                if (i + 1 < words.size() && words[i + 1].box.x - rights[i] < minGap)
                    rights[i] =
                        std::max(words[i + 1].box.x - minGap, words[i].box.x + (rights[i] - words[i].box.x) / 2);
            }
            // The scales that end each word in its window (planned from its
            // box's start, with a margin for where the spaces put it); runs
            // of words share one, so that most lines write few.
            std::vector<int> planned(words.size());
            {
                std::vector<int> fits, lows(words.size()), highs(words.size());
                for (std::size_t i = 0; i < words.size(); ++i) {
                    const double start = words[i].box.x;
                    const double natural = glyph * double(words[i].letters.size());
                    const auto [lowEnd, highEnd] = endWindow(i, 0.9 * tolerance);
                    const int exact = scaleFor(std::max(rights[i] - start, 0.5), natural);
                    lows[i] = std::max(int(std::ceil(100 * (lowEnd - start) / natural)), 1);
                    highs[i] = int(std::floor(100 * (highEnd - start) / natural));
                    if (highs[i] < lows[i])
                        lows[i] = highs[i] = exact;
                    fits.push_back(exact);
                }
                std::nth_element(fits.begin(), fits.begin() + long(fits.size() / 2), fits.end());
                const int median = fits[fits.size() / 2];
                int carried = shownScale;
                for (std::size_t i = 0; i < words.size();) {
                    int low = lows[i], high = highs[i];
                    std::size_t j = i + 1;
                    for (; j < words.size() && std::max(low, lows[j]) <= std::min(high, highs[j]); ++j)
                        low = std::max(low, lows[j]), high = std::min(high, highs[j]);
                    const int chosen = carried >= low && carried <= high ? carried : roundScale(median, low, high);
                    std::fill(planned.begin() + long(i), planned.begin() + long(j), chosen);
                    carried = chosen;
                    i = j;
                }
            }
            long origin = words.front().box.x; // where the last Td put the line start
            double pen = double(origin);
            bool open = false; // a string is open for the next word
            for (std::size_t i = 0; i < words.size(); ++i) {
                const Placed &w = words[i];
                const bool last = i + 1 == words.size();
                const double natural = glyph * double(w.letters.size());
                const double right = rights[i];
                const auto window = endWindow(i, tolerance);
                const auto fitsWith = [&](int s) {
                    const double end = pen + natural * s / 100;
                    return end >= window.first && end <= window.second;
                };
                int hscale = planned[i];
                if (!fitsWith(hscale))
                    hscale = shownScale > 0 && fitsWith(shownScale) ? shownScale
                                                                    : scaleFor(std::max(right - pen, 0.5), natural);
                if (hscale != shownScale) {
                    out += open ? ")Tj\n" : "";
                    out += std::to_string(hscale) + " Tz(";
                    open = true;
                } else if (!open) {
                    out += '(';
                    open = true;
                }
                shownScale = hscale;
                for (const char32_t c : w.letters)
                    appendCode(out, codeOf(c));
                if (last) {
                    out += ")Tj\n";
                    break;
                }
                // An explicit space after each word but the last, for readers
                // that go by the characters rather than by the gaps: the one
                // whose width ends nearest the next word and leaves the gap
                // text extraction needs; the next word moved to its place
                // where none is near.
                const double unit = double(size) * hscale / 100 / kUnitsPerEm; // pixels a thousandth of an em
                const double end = pen + natural * hscale / 100;
                const double want = (words[i + 1].box.x - end) / unit;
                int best = -1;
                double bestOff = 0;
                for (int j = 0; j < kSpaces; ++j) {
                    if (spaceWidth(j) * unit < minGap)
                        continue;
                    const double off = std::abs(std::log(want / spaceWidth(j)));
                    const double miss = std::abs(want - spaceWidth(j)) * unit; // pixels off the next word's start
                    if (want > 0 && off < 0.15 && miss <= tolerance && (best < 0 || off < bestOff))
                        best = j, bestOff = off;
                }
                if (best >= 0) {
                    appendCode(out, unsigned(best + 1));
                    pen = end + spaceWidth(best) * unit;
                } else {
                    appendCode(out, 1);
                    const long next = words[i + 1].box.x;
                    out += ")Tj " + std::to_string(next - origin) + " 0 Td\n";
                    open = false;
                    origin = next;
                    pen = double(next);
                }
            }
            out += "ET\n";
        }
    }
    out += "Q\n";
    return out;
}

std::vector<std::string> PdfTextFont::objects(int firstObject) const
{
    std::vector<std::string> objects;
    std::string widths;
    for (int j = 0; j < kSpaces; ++j)
        widths += (j ? " " : "") + std::to_string(spaceWidth(j));
    const std::string name = "/GlyphLessFont";
    const std::string descriptor = ref(firstObject + 1), toUnicode = ref(firstObject + 3);
    if (single_) {
        objects.push_back("<</Type/Font/Subtype/TrueType/BaseFont" + name + "/FirstChar 1/LastChar "
                          + std::to_string(kSpaces) + "/Widths[" + widths + "]/FontDescriptor " + descriptor
                          + "/ToUnicode " + toUnicode + ">>");
    } else {
        objects.push_back("<</Type/Font/Subtype/Type0/BaseFont" + name
                          + "/Encoding/Identity-H/DescendantFonts[<</Type/Font/Subtype/CIDFontType2/BaseFont" + name
                          + "/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)/Supplement 0>>/FontDescriptor "
                          + descriptor + "/DW " + std::to_string(kAdvance) + "/W[1[" + widths + "]]/CIDToGIDMap "
                          + ref(firstObject + 4) + ">>]/ToUnicode " + toUnicode + ">>");
    }
    objects.push_back("<</Type/FontDescriptor/FontName" + name + "/Flags 5/FontBBox[0 " + std::to_string(kDescent) + ' '
                      + std::to_string(kAdvance) + ' ' + std::to_string(kAscent) + "]/ItalicAngle 0/Ascent "
                      + std::to_string(kAscent) + "/Descent " + std::to_string(kDescent) + "/CapHeight "
                      + std::to_string(kAscent) + "/StemV 80/MissingWidth " + std::to_string(kAdvance) + "/FontFile2 "
                      + ref(firstObject + 2) + ">>");
    const std::string program = glyphlessTrueType();
    objects.push_back(flateStream("/Length1 " + std::to_string(program.size()), program));
    objects.push_back(flateStream("", toUnicodeCMap()));
    if (!single_) {
        // Every code but 0 draws the glyph without outline.
        std::string cidToGid;
        const unsigned last = std::max(maxCode_, unsigned(kSpaces));
        cidToGid.reserve(2 * std::size_t(last + 1));
        put16(cidToGid, 0);
        for (unsigned c = 1; c <= last; ++c)
            put16(cidToGid, 1);
        objects.push_back(flateStream("", cidToGid));
    }
    return objects;
}

std::string PdfTextFont::toUnicodeCMap() const
{
    const auto code = [this](std::string &out, unsigned v) {
        static const char digits[] = "0123456789ABCDEF";
        out += '<';
        for (int shift = single_ ? 4 : 12; shift >= 0; shift -= 4)
            out += digits[(v >> shift) & 0xF];
        out += '>';
    };
    std::string cmap = "/CIDInit/ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                       "/CIDSystemInfo<</Registry(Adobe)/Ordering(UCS)/Supplement 0>>def\n"
                       "/CMapName/Adobe-Identity-UCS def\n/CMapType 2 def\n1 begincodespacerange\n";
    code(cmap, 0);
    code(cmap, single_ ? 0xFF : 0xFFFF);
    cmap += "\nendcodespacerange\n";
    std::vector<std::pair<unsigned, char32_t>> single;
    for (int j = 1; j <= kSpaces; ++j)
        single.emplace_back(unsigned(j), U' ');
    for (const auto &[c, given] : others_)
        single.emplace_back(given, c);
    std::sort(single.begin(), single.end());
    // At most 100 entries to a block.
    for (std::size_t i = 0; i < single.size(); i += 100) {
        const std::size_t n = std::min<std::size_t>(100, single.size() - i);
        cmap += std::to_string(n) + " beginbfchar\n";
        for (std::size_t k = i; k < i + n; ++k) {
            code(cmap, single[k].first);
            cmap += '<';
            appendUtf16Hex(cmap, single[k].second);
            cmap += ">\n";
        }
        cmap += "endbfchar\n";
    }
    // Characters that are their own codes, by rows of 256 (a range stays within one).
    std::vector<std::pair<unsigned, unsigned>> ranges;
    if (single_)
        ranges.emplace_back(kFirstOwn, kLastOwn);
    for (const unsigned row : rows_)
        ranges.emplace_back(row == 0 ? kFirstOwn : row << 8, row << 8 | 0xFF);
    for (std::size_t i = 0; i < ranges.size(); i += 100) {
        const std::size_t n = std::min<std::size_t>(100, ranges.size() - i);
        cmap += std::to_string(n) + " beginbfrange\n";
        for (std::size_t k = i; k < i + n; ++k) {
            code(cmap, ranges[k].first);
            code(cmap, ranges[k].second);
            cmap += '<';
            appendHex4(cmap, ranges[k].first);
            cmap += ">\n";
        }
        cmap += "endbfrange\n";
    }
    cmap += "endcmap\nCMapName currentdict/CMap defineresource pop\nend\nend";
    return cmap;
}

PdfTextLayer pdfTextLayer(const PageText &page, const PdfPageGeometry &geometry, int firstObject,
                          const std::string &fontResource)
{
    PdfTextFont font({&page});
    PdfTextLayer layer;
    layer.content = font.pageContent(page, geometry, fontResource);
    if (font.used())
        layer.objects = font.objects(firstObject);
    return layer;
}

} // namespace text
