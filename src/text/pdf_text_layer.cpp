#include "text/pdf_text_layer.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <optional>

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
// every code of the layer is drawn with the second, so nothing shows.
std::string glyphlessTrueType()
{
    std::map<std::string, std::string> tables; // by tag, in the order the directory needs
    std::string cmap; // format 4 with the closing segment only: no character maps to a glyph
    put16(cmap, 0), put16(cmap, 1), put16(cmap, 3), put16(cmap, 1), put32(cmap, 12);
    put16(cmap, 4), put16(cmap, 24), put16(cmap, 0), put16(cmap, 2), put16(cmap, 2), put16(cmap, 0), put16(cmap, 0);
    put16(cmap, 0xFFFF), put16(cmap, 0), put16(cmap, 0xFFFF), put16(cmap, 1), put16(cmap, 0);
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
    std::string post;
    put32(post, 0x00030000);
    for (int i = 0; i < 7; ++i)
        put32(post, i == 2 ? 1 : 0); // fixed pitch
    tables["post"] = post;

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

void appendNumber(std::string &out, double v)
{
    char buf[32];
    // A tenth of a point (or per cent of scaling) is well below what a
    // word's box is known to.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
    std::string_view s(buf, std::size_t(r.ptr - buf));
    // 3.0 -> 3, -0.0 -> 0
    while (s.back() == '0')
        s.remove_suffix(1);
    if (s.back() == '.')
        s.remove_suffix(1);
    if (s == "-0")
        s = "0";
    out += s;
    out += ' ';
}

std::string ref(int object)
{
    return std::to_string(object) + " 0 R";
}

std::string stream(const std::string &dictionaryEntries, const std::string &data)
{
    return "<< " + dictionaryEntries + "/Length " + std::to_string(data.size()) + " >>\nstream\n" + data
           + "\nendstream";
}

// The code of `c`, given from 1 in the order characters are first met. Past
// what a two-byte code holds, the rest share the last code.
unsigned codeOf(std::map<char32_t, unsigned> &codes, char32_t c)
{
    if (const auto it = codes.find(c); it != codes.end())
        return it->second;
    if (codes.size() >= 0xFFFE)
        return unsigned(codes.size());
    return codes.emplace(c, unsigned(codes.size() + 1)).first->second;
}

std::string toUnicodeCMap(const std::map<char32_t, unsigned> &codes)
{
    std::string cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                       "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                       "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                       "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<std::pair<unsigned, char32_t>> byCode;
    byCode.reserve(codes.size());
    for (const auto &[c, code] : codes)
        byCode.emplace_back(code, c);
    std::sort(byCode.begin(), byCode.end());
    // At most 100 entries to a block.
    for (std::size_t i = 0; i < byCode.size(); i += 100) {
        const std::size_t n = std::min<std::size_t>(100, byCode.size() - i);
        cmap += std::to_string(n) + " beginbfchar\n";
        for (std::size_t k = i; k < i + n; ++k) {
            cmap += '<';
            appendHex4(cmap, byCode[k].first);
            cmap += "> <";
            appendUtf16Hex(cmap, byCode[k].second);
            cmap += ">\n";
        }
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend";
    return cmap;
}

} // namespace

std::string PdfTextFont::pageContent(const PageText &page, const PdfPageGeometry &geometry,
                                     const std::string &fontResource)
{
    std::string out;
    const int pw = geometry.pixelWidth > 0 ? geometry.pixelWidth : page.width;
    const int ph = geometry.pixelHeight > 0 ? geometry.pixelHeight : page.height;
    if (page.wordCount() == 0 || pw <= 0 || ph <= 0 || !(geometry.widthPt > 0) || !(geometry.heightPt > 0))
        return out;
    const double sx = geometry.widthPt / pw, sy = geometry.heightPt / ph;

    auto code = [this](char32_t c) { return codeOf(codes_, c); };
    const unsigned space = code(U' ');
    out = "q\n";
    for (const Block &block : page.blocks) {
        for (const Line &line : block.lines) {
            if (line.words.empty())
                continue;
            // The line's height is the em; its baseline lies the descent above
            // the box's foot, so that ascent and descent span the box.
            const double size = std::max(line.box.h * sy, 0.5);
            const double baseline = geometry.heightPt - (line.box.y + line.box.h) * sy - kDescent * size / kUnitsPerEm;
            out += "BT\n3 Tr\n/" + fontResource + ' ';
            appendNumber(out, size);
            out += "Tf\n";
            double x = 0; // where the last Td put the line start
            bool placed = false;
            for (std::size_t i = 0; i < line.words.size(); ++i) {
                const Word &w = line.words[i];
                const std::u32string letters = lettersOf(w.text);
                if (letters.empty())
                    continue;
                const double left = w.box.x * sx;
                appendNumber(out, left - x);
                appendNumber(out, placed ? 0 : baseline);
                out += "Td\n";
                x = left;
                placed = true;
                // Text extraction joins words closer than about a tenth of an
                // em, whatever lies between them: where boxes touch, the word
                // ends early enough to leave such a gap.
                double width = std::max(w.box.w * sx, 0.01);
                const bool last = i + 1 == line.words.size();
                if (!last) {
                    const double gap = line.words[i + 1].box.x * sx - (left + width);
                    if (gap < kMinGap * size)
                        width = std::max(width - (kMinGap * size - gap), width / 2);
                }
                // Each glyph is half an em: scale the word to its box.
                const double natural = double(letters.size()) * kAdvance * size / kUnitsPerEm;
                appendNumber(out, 100.0 * width / natural);
                out += "Tz <";
                for (const char32_t c : letters)
                    appendHex4(out, code(c));
                // An explicit space after each word but the last, for readers
                // that go by the characters rather than by the gaps; the next
                // word's Td puts it in its place whatever the space's width.
                if (!last)
                    appendHex4(out, space);
                out += "> Tj\n";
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
    std::string cidToGid;
    put16(cidToGid, 0);
    for (std::size_t c = 1; c <= codes_.size(); ++c)
        put16(cidToGid, 1);
    const std::string font = glyphlessTrueType();
    const std::string name = "/GlyphLessFont";
    objects.push_back("<< /Type /Font /Subtype /Type0 /BaseFont " + name + " /Encoding /Identity-H /DescendantFonts ["
                      + ref(firstObject + 1) + "] /ToUnicode " + ref(firstObject + 4) + " >>");
    objects.push_back("<< /Type /Font /Subtype /CIDFontType2 /BaseFont " + name
                      + " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                        " /FontDescriptor "
                      + ref(firstObject + 2) + " /DW " + std::to_string(kAdvance) + " /CIDToGIDMap "
                      + ref(firstObject + 5) + " >>");
    objects.push_back("<< /Type /FontDescriptor /FontName " + name + " /Flags 5 /FontBBox [0 "
                      + std::to_string(kDescent) + ' ' + std::to_string(kAdvance) + ' ' + std::to_string(kAscent)
                      + "] /ItalicAngle 0 /Ascent " + std::to_string(kAscent) + " /Descent " + std::to_string(kDescent)
                      + " /CapHeight " + std::to_string(kAscent) + " /StemV 80 /FontFile2 " + ref(firstObject + 3)
                      + " >>");
    objects.push_back(stream("/Length1 " + std::to_string(font.size()) + ' ', font));
    objects.push_back(stream("", toUnicodeCMap(codes_)));
    objects.push_back(stream("", cidToGid));
    return objects;
}

PdfTextLayer pdfTextLayer(const PageText &page, const PdfPageGeometry &geometry, int firstObject,
                          const std::string &fontResource)
{
    PdfTextFont font;
    PdfTextLayer layer;
    layer.content = font.pageContent(page, geometry, fontResource);
    if (font.used())
        layer.objects = font.objects(firstObject);
    return layer;
}

} // namespace text
