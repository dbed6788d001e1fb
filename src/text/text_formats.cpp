/*
 * Writes page texts as plain text, TSV, hOCR or ALTO, each into one string. Plain text is joined
 * directly; the other three share walk, which goes through pages, blocks, lines and words, keeps
 * the counters in a Place and calls an Emitter at each step. The emitters append to a string owned
 * by the calling function, which writes the head of the file before the walk and the closing tags
 * after it. MarkupEmitter holds what hOCR and ALTO have in common, with a Style for their
 * differences. Text and names going into markup pass through xmlEscaped.
 */
#include "text/text_formats.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "text/utf8.h"

namespace text {

namespace {

void appendInt(std::string &out, long long v)
{
    // Room for any 64-bit number with its sign, which takes at most 20 characters. to_chars writes
    // no terminating zero, so r.ptr marks the end.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// The shortest form that reads back as the same float.
void appendFloat(std::string &out, float v)
{
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// The characters XML 1.0 allows: of the control characters below 0x20 just tab, line feed and
// carriage return, and neither surrogates nor U+FFFE and U+FFFF. Writing one of the others, even
// as a numeric reference, would make the file ill-formed.
bool xmlCarries(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
           || (c >= 0x10000 && c <= 0x10FFFF);
}

// x0 y0 x1 y1, the corners hOCR gives.
void appendBbox(std::string &out, const Box &b)
{
    out += "bbox ";
    appendInt(out, b.x);
    out += ' ';
    appendInt(out, b.y);
    out += ' ';
    // Widened before adding, so that a corner past the range of int does not overflow. A box at
    // 10, 20 of 30 by 40 gives "bbox 10 20 40 60".
    appendInt(out, static_cast<long long>(b.x) + b.w);
    out += ' ';
    appendInt(out, static_cast<long long>(b.y) + b.h);
}

// Attributes with whole numbers, each after a blank: NAME="value".
void appendNumberAttributes(std::string &out, std::initializer_list<std::pair<const char *, long long>> attributes)
{
    for (const auto &[name, value] : attributes) {
        out += ' ';
        out += name;
        out += "=\"";
        appendInt(out, value);
        out += '"';
    }
}

// Begins with a blank, as each attribute does, so callers put none before it.
void appendAltoBox(std::string &out, const Box &b)
{
    appendNumberAttributes(out, {{"HPOS", b.x}, {"VPOS", b.y}, {"WIDTH", b.w}, {"HEIGHT", b.h}});
}

// A quoted string inside an hOCR property (image "name").
std::string hocrQuoted(const std::string &s)
{
    std::string q = "\"";
    for (const char c : s) {
        // A backslash goes before quotes and backslashes, so a"b becomes "a\"b". This is hOCR's
        // own quoting; the result still has to be escaped for XML.
        if (c == '"' || c == '\\')
            q += '\\';
        q += c;
    }
    return q + '"';
}

// Gives for example "word_2_17" for word 17 of page 2. The page number keeps ids unique across the
// file while `n` starts again on each page.
std::string id(const char *kind, int page, int n)
{
    std::string s = kind;
    s += '_';
    appendInt(s, page);
    s += '_';
    appendInt(s, n);
    return s;
}

float clampedConfidence(float c)
{
    // The finite test comes first because clamp would let a NaN through, and neither NaN nor
    // infinity is a usable confidence.
    return std::isfinite(c) ? std::clamp(c, 0.0f, 100.0f) : 0.0f;
}

} // namespace

// Names must match exactly, in lower case: "TXT" gives nothing.
std::optional<TextFormat> textFormatNamed(std::string_view name)
{
    if (name == "txt")
        return TextFormat::Plain;
    if (name == "tsv")
        return TextFormat::Tsv;
    if (name == "hocr")
        return TextFormat::Hocr;
    if (name == "alto")
        return TextFormat::Alto;
    return std::nullopt;
}

std::string xmlEscaped(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto ch = decodeUtf8(s, i);
        // Where nothing decodes, the loop moves on by a single byte, so that a valid character
        // right after a bad byte is still found. A character that decodes but that XML cannot
        // carry is skipped at its full length and leaves one U+FFFD.
        if (!ch || !xmlCarries(ch->first)) {
            out += "\xEF\xBF\xBD";
            i += ch ? ch->second : 1;
            continue;
        }
        switch (ch->first) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out.append(s.substr(i, ch->second));
        }
        i += ch->second;
    }
    return out;
}

std::string plainTextFile(const std::vector<NumberedPage> &pages)
{
    std::string out;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // The form feed comes before the test for text, so a page without text keeps its place:
        // "A", no text and "C" give "A\n\f\fC\n", and the third page is still the third between
        // form feeds.
        if (i > 0)
            out += '\f';
        if (!pages[i].text)
            continue;
        const std::string plain = pages[i].text->plainText();
        out += plain;
        if (!plain.empty())
            out += '\n';
    }
    return out;
}

namespace {

// Where the walk over a page's text stands: the page's number in the
// document, then the block, line and word, counted from 1 within the page
// (the ids of hOCR and ALTO) and within the block or line (TSV's columns).
struct Place {
    int page = 0;
    int block = 0;
    int lineInPage = 0, lineInBlock = 0;
    int wordInPage = 0, wordInLine = 0;
};

// What one format writes at each step of the walk; a step it has nothing
// for is left as it is.
class Emitter {
public:
    // The steps do nothing by default, so a format overrides just those it writes something for;
    // TSV, for one, has no use for the end steps.
    virtual ~Emitter() = default;
    virtual void beginPage(const Place &, const Box & /*whole page*/) {}
    virtual void beginBlock(const Place &, const Block &) {}
    virtual void beginLine(const Place &, const Line &) {}
    // `previous`: the word before on the same line, if any.
    virtual void word(const Place &, const Word &, const Word * /*previous*/) {}
    virtual void endLine() {}
    virtual void endBlock() {}
    virtual void endPage() {}
};

// Every page that has text, its blocks, lines and words in reading order.
void walk(const std::vector<NumberedPage> &pages, Emitter &e)
{
    for (const NumberedPage &p : pages) {
        if (!p.text)
            continue;
        // A fresh Place for each page sets the counters back to 0, and each is raised before its
        // step is called, so numbering starts at 1. If the first line has 3 words, the first word
        // of the second line has wordInPage 4 and wordInLine 1.
        Place at;
        at.page = p.number;
        e.beginPage(at, Box{0, 0, p.text->width, p.text->height});
        for (const Block &b : p.text->blocks) {
            ++at.block;
            at.lineInBlock = 0;
            e.beginBlock(at, b);
            for (const Line &l : b.lines) {
                ++at.lineInPage;
                ++at.lineInBlock;
                at.wordInLine = 0;
                e.beginLine(at, l);
                // Reset on each line, so that no space is written between the last word of one
                // line and the first of the next.
                const Word *previous = nullptr;
                for (const Word &w : l.words) {
                    ++at.wordInPage;
                    ++at.wordInLine;
                    e.word(at, w, previous);
                    previous = &w;
                }
                e.endLine();
            }
            e.endBlock();
        }
        e.endPage();
    }
}

// Writes one row at the start of each element and nothing at its end. Columns below an element's
// own level are 0, and the paragraph number is 1 from the paragraph row down.
class TsvEmitter : public Emitter {
public:
    explicit TsvEmitter(std::string &out) : out_(out) {}

    void beginPage(const Place &at, const Box &whole) override { row(1, {at.page, 0, 0, 0, 0}, whole, nullptr); }
    void beginBlock(const Place &at, const Block &b) override
    {
        row(2, {at.page, at.block, 0, 0, 0}, b.box, nullptr);
        // One paragraph a block.
        row(3, {at.page, at.block, 1, 0, 0}, b.box, nullptr);
    }
    void beginLine(const Place &at, const Line &l) override
    {
        row(4, {at.page, at.block, 1, at.lineInBlock, 0}, l.box, nullptr);
    }
    void word(const Place &at, const Word &w, const Word *) override
    {
        row(5, {at.page, at.block, 1, at.lineInBlock, at.wordInLine}, w.box, &w);
    }

private:
    // page_num block_num par_num line_num word_num
    struct Numbers {
        int page, block, par, line, word;
    };

    void row(int level, const Numbers &n, const Box &b, const Word *w)
    {
        // Ten numbers, each followed by a tab; confidence and text then complete the twelve
        // columns of the header.
        for (const long long v : {level, n.page, n.block, n.par, n.line, n.word, b.x, b.y, b.w, b.h}) {
            appendInt(out_, v);
            out_ += '\t';
        }
        if (!w) {
            // The tab after -1 keeps the empty text column, so these rows have as many fields as
            // word rows.
            out_ += "-1\t\n";
            return;
        }
        appendFloat(out_, clampedConfidence(w->confidence));
        out_ += '\t';
        // A tab or line end inside a word would shift or split the row.
        for (const char c : w->text)
            out_ += c == '\t' || c == '\n' || c == '\r' ? ' ' : c;
        out_ += '\n';
    }

    std::string &out_;
};

// hOCR and ALTO: elements opened with their id and box, closed by fixed tags.
class MarkupEmitter : public Emitter {
public:
    void endLine() override { out_ += style_.lineEnd; }
    void endBlock() override { out_ += style_.blockEnd; }
    void endPage() override { out_ += style_.pageEnd; }

    // What differs between the two formats. The box writers start differently: appendAltoBox
    // brings its own leading blank, appendBbox does not, so afterId has to supply all that must
    // stand before the box.
    struct Style {
        const char *afterId; // what stands between an element's id and its box
        void (*box)(std::string &, const Box &);
        const char *lineEnd, *blockEnd, *pageEnd;
    };

protected:
    MarkupEmitter(std::string &out, const Style &style) : out_(out), style_(style) {}

    // `opening`, the id "KIND_PAGE_N", the box, then `rest`.
    void element(const char *opening, const char *kind, const Place &at, int n, const Box &box, const char *rest = "")
    {
        out_ += opening;
        out_ += id(kind, at.page, n);
        out_ += style_.afterId;
        style_.box(out_, box);
        out_ += rest;
    }

    std::string &out_;

private:
    // Held by reference, so a Style must outlive its emitter; the two constants below last as long
    // as the program.
    const Style &style_;
};

// The bbox sits inside the title, which the element then goes on with.
const MarkupEmitter::Style kHocrStyle{"\" title=\"", appendBbox, "</span>\n", "    </p>\n   </div>\n", "  </div>\n"};
// The closing tags mirror what AltoEmitter opens: endPage closes the PrintSpace as well as the
// Page, so a change to one side needs the other.
const MarkupEmitter::Style kAltoStyle{"\"", appendAltoBox, "     </TextLine>\n", "    </TextBlock>\n",
                                      "   </PrintSpace>\n  </Page>\n"};

class HocrEmitter : public MarkupEmitter {
public:
    HocrEmitter(std::string &out, const TextSource &source) : MarkupEmitter(out, kHocrStyle), source_(source) {}

    void beginPage(const Place &at, const Box &whole) override
    {
        out_ += "  <div class=\"ocr_page\" id=\"page_";
        appendInt(out_, at.page);
        out_ += "\" title=\"";
        // Quoted for hOCR first and escaped for XML second. The other way round, the quotes around
        // the name would end the title attribute.
        out_ += xmlEscaped("image " + hocrQuoted(source_.fileName) + "; ");
        appendBbox(out_, whole);
        out_ += "; ppageno ";
        // ppageno counts from 0 while the id counts from 1: the first page has id page_1 and
        // ppageno 0.
        appendInt(out_, at.page - 1);
        out_ += "\">\n";
    }
    void beginBlock(const Place &at, const Block &b) override
    {
        // The block and its one paragraph share number and box, and differ in the kind within the
        // id. endBlock closes both.
        element("   <div class=\"ocr_carea\" id=\"", "block", at, at.block, b.box, "\">\n");
        element("    <p class=\"ocr_par\" id=\"", "par", at, at.block, b.box, "\">\n");
    }
    void beginLine(const Place &at, const Line &l) override
    {
        // No line end after the tag: the words follow on the same output line until endLine closes
        // the span.
        element("     <span class=\"ocr_line\" id=\"", "line", at, at.lineInPage, l.box, "\">");
    }
    void word(const Place &at, const Word &w, const Word *previous) override
    {
        // A space between the words, so that the page reads as text too.
        if (previous)
            out_ += ' ';
        element("<span class=\"ocrx_word\" id=\"", "word", at, at.wordInPage, w.box, "; x_wconf ");
        // Still inside the title that element left open; the next append closes it. The confidence
        // is rounded to a whole number, 87.5 to 88.
        appendInt(out_, std::lround(clampedConfidence(w.confidence)));
        out_ += "\">";
        out_ += xmlEscaped(w.text);
        out_ += "</span>";
    }

private:
    const TextSource &source_;
};

// Differs from hOCR in that words are empty elements with their text in an attribute, and the
// spaces between them are elements with a box of their own.
class AltoEmitter : public MarkupEmitter {
public:
    explicit AltoEmitter(std::string &out) : MarkupEmitter(out, kAltoStyle) {}

    void beginPage(const Place &at, const Box &whole) override
    {
        out_ += "  <Page ID=\"page_";
        appendInt(out_, at.page);
        out_ += '"';
        appendNumberAttributes(out_, {{"PHYSICAL_IMG_NR", at.page}, {"WIDTH", whole.w}, {"HEIGHT", whole.h}});
        out_ += ">\n   <PrintSpace";
        // The print space is given as the whole page, with the same size as the Page element.
        appendAltoBox(out_, whole);
        out_ += ">\n";
    }
    void beginBlock(const Place &at, const Block &b) override
    {
        element("    <TextBlock ID=\"", "block", at, at.block, b.box, ">\n");
    }
    void beginLine(const Place &at, const Line &l) override
    {
        element("     <TextLine ID=\"", "line", at, at.lineInPage, l.box, ">\n");
    }
    void word(const Place &at, const Word &w, const Word *previous) override
    {
        if (previous) {
            // The gap between the two strings.
            const int left = previous->box.x + previous->box.w;
            out_ += "      <SP";
            appendNumberAttributes(
                out_,
                {{"WIDTH", std::max(0, w.box.x - left)}, {"HPOS", left}, {"VPOS", std::min(previous->box.y, w.box.y)}});
            out_ += "/>\n";
        }
        element("      <String ID=\"", "string", at, at.wordInPage, w.box, " WC=\"");
        char wc[16];
        // ALTO's confidence runs from 0 to 1, so 95 becomes 0.95. to_chars ignores the locale,
        // which keeps the decimal sign a point, and after clamping the longest result is "1.00".
        const auto r =
            std::to_chars(wc, wc + sizeof wc, clampedConfidence(w.confidence) / 100.0f, std::chars_format::fixed, 2);
        out_.append(wc, r.ptr);
        out_ += "\" CONTENT=\"";
        out_ += xmlEscaped(w.text);
        out_ += "\"/>\n";
    }
};

} // namespace

std::string tsvFile(const std::vector<NumberedPage> &pages)
{
    std::string out = "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext\n";
    // The emitter keeps a reference to `out`, so the rows land behind the header and `out` is
    // returned once the walk is done.
    TsvEmitter tsv(out);
    walk(pages, tsv);
    return out;
}

std::string hocrFile(const std::vector<NumberedPage> &pages, const TextSource &source)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\"\n"
                      "    \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
                      "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\" lang=\"en\">\n"
                      " <head>\n  <title>";
    out += xmlEscaped(source.fileName);
    out += "</title>\n"
           "  <meta http-equiv=\"Content-Type\" content=\"text/html;charset=utf-8\"/>\n"
           "  <meta name=\"ocr-system\" content=\"";
    out += xmlEscaped(source.system);
    out += "\"/>\n"
           "  <meta name=\"ocr-capabilities\" content=\"ocr_page ocr_carea ocr_par ocr_line ocrx_word "
           "ocrp_wconf\"/>\n"
           " </head>\n <body>\n";
    // Keeps references to `out` and `source`, so both must live through the walk. Without a page
    // that has text, the body stays empty but the file is still complete.
    HocrEmitter hocr(out, source);
    walk(pages, hocr);
    out += " </body>\n</html>\n";
    return out;
}

std::string altoFile(const std::vector<NumberedPage> &pages, const TextSource &source)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<alto xmlns=\"http://www.loc.gov/standards/alto/ns-v4#\" "
                      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                      "xsi:schemaLocation=\"http://www.loc.gov/standards/alto/ns-v4# "
                      "http://www.loc.gov/alto/v4/alto-4-2.xsd\">\n"
                      " <Description>\n"
                      "  <MeasurementUnit>pixel</MeasurementUnit>\n"
                      "  <sourceImageInformation>\n   <fileName>";
    out += xmlEscaped(source.fileName);
    out += "</fileName>\n  </sourceImageInformation>\n"
           "  <Processing ID=\"processing_1\">\n"
           "   <processingSoftware>\n    <softwareName>";
    out += xmlEscaped(source.system);
    out += "</softwareName>\n   </processingSoftware>\n  </Processing>\n"
           " </Description>\n <Layout>\n";
    // From here to the end of the walk the emitter appends Page elements inside the open Layout,
    // which the last append closes.
    AltoEmitter alto(out);
    walk(pages, alto);
    out += " </Layout>\n</alto>\n";
    return out;
}

// Plain text and TSV have no place for the source, so it has no effect on them.
std::string textFile(TextFormat format, const std::vector<NumberedPage> &pages, const TextSource &source)
{
    switch (format) {
    case TextFormat::Plain: return plainTextFile(pages);
    case TextFormat::Tsv: return tsvFile(pages);
    case TextFormat::Hocr: return hocrFile(pages, source);
    case TextFormat::Alto: return altoFile(pages, source);
    }
    // Reached only with a value outside the enumerators; the result is then an empty string.
    return {};
}

} // namespace text
