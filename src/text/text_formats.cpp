#include "text/text_formats.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "text/utf8.h"

namespace text {

namespace {

void appendInt(std::string &out, long long v)
{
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
    appendInt(out, static_cast<long long>(b.x) + b.w);
    out += ' ';
    appendInt(out, static_cast<long long>(b.y) + b.h);
}

void appendAltoBox(std::string &out, const Box &b)
{
    out += " HPOS=\"";
    appendInt(out, b.x);
    out += "\" VPOS=\"";
    appendInt(out, b.y);
    out += "\" WIDTH=\"";
    appendInt(out, b.w);
    out += "\" HEIGHT=\"";
    appendInt(out, b.h);
    out += '"';
}

// A quoted string inside an hOCR property (image "name").
std::string hocrQuoted(const std::string &s)
{
    std::string q = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\')
            q += '\\';
        q += c;
    }
    return q + '"';
}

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
    return std::isfinite(c) ? std::clamp(c, 0.0f, 100.0f) : 0.0f;
}

} // namespace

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

std::string tsvFile(const std::vector<NumberedPage> &pages)
{
    std::string out = "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext\n";
    auto row = [&out](int level, int page, int block, int par, int line, int word, const Box &b, const Word *w) {
        for (const long long v :
             {static_cast<long long>(level), static_cast<long long>(page), static_cast<long long>(block),
              static_cast<long long>(par), static_cast<long long>(line), static_cast<long long>(word),
              static_cast<long long>(b.x), static_cast<long long>(b.y), static_cast<long long>(b.w),
              static_cast<long long>(b.h)}) {
            appendInt(out, v);
            out += '\t';
        }
        if (!w) {
            out += "-1\t\n";
            return;
        }
        appendFloat(out, clampedConfidence(w->confidence));
        out += '\t';
        // A tab or line end inside a word would shift or split the row.
        for (const char c : w->text)
            out += c == '\t' || c == '\n' || c == '\r' ? ' ' : c;
        out += '\n';
    };
    for (const NumberedPage &p : pages) {
        if (!p.text)
            continue;
        row(1, p.number, 0, 0, 0, 0, Box{0, 0, p.text->width, p.text->height}, nullptr);
        int blockNo = 0;
        for (const Block &b : p.text->blocks) {
            ++blockNo;
            row(2, p.number, blockNo, 0, 0, 0, b.box, nullptr);
            row(3, p.number, blockNo, 1, 0, 0, b.box, nullptr);
            int lineNo = 0;
            for (const Line &l : b.lines) {
                ++lineNo;
                row(4, p.number, blockNo, 1, lineNo, 0, l.box, nullptr);
                int wordNo = 0;
                for (const Word &w : l.words)
                    row(5, p.number, blockNo, 1, lineNo, ++wordNo, w.box, &w);
            }
        }
    }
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
    for (const NumberedPage &p : pages) {
        if (!p.text)
            continue;
        const int n = p.number;
        out += "  <div class=\"ocr_page\" id=\"page_";
        appendInt(out, n);
        out += "\" title=\"";
        out += xmlEscaped("image " + hocrQuoted(source.fileName) + "; ");
        appendBbox(out, Box{0, 0, p.text->width, p.text->height});
        out += "; ppageno ";
        appendInt(out, n - 1);
        out += "\">\n";
        int blockNo = 0, lineNo = 0, wordNo = 0;
        for (const Block &b : p.text->blocks) {
            ++blockNo;
            out += "   <div class=\"ocr_carea\" id=\"" + id("block", n, blockNo) + "\" title=\"";
            appendBbox(out, b.box);
            out += "\">\n    <p class=\"ocr_par\" id=\"" + id("par", n, blockNo) + "\" title=\"";
            appendBbox(out, b.box);
            out += "\">\n";
            for (const Line &l : b.lines) {
                out += "     <span class=\"ocr_line\" id=\"" + id("line", n, ++lineNo) + "\" title=\"";
                appendBbox(out, l.box);
                out += "\">";
                bool first = true;
                for (const Word &w : l.words) {
                    // A space between the words, so that the page reads as text too.
                    if (!first)
                        out += ' ';
                    first = false;
                    out += "<span class=\"ocrx_word\" id=\"" + id("word", n, ++wordNo) + "\" title=\"";
                    appendBbox(out, w.box);
                    out += "; x_wconf ";
                    appendInt(out, std::lround(clampedConfidence(w.confidence)));
                    out += "\">";
                    out += xmlEscaped(w.text);
                    out += "</span>";
                }
                out += "</span>\n";
            }
            out += "    </p>\n   </div>\n";
        }
        out += "  </div>\n";
    }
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
    for (const NumberedPage &p : pages) {
        if (!p.text)
            continue;
        const int n = p.number;
        const Box whole{0, 0, p.text->width, p.text->height};
        out += "  <Page ID=\"page_";
        appendInt(out, n);
        out += "\" PHYSICAL_IMG_NR=\"";
        appendInt(out, n);
        out += "\" WIDTH=\"";
        appendInt(out, whole.w);
        out += "\" HEIGHT=\"";
        appendInt(out, whole.h);
        out += "\">\n   <PrintSpace";
        appendAltoBox(out, whole);
        out += ">\n";
        int blockNo = 0, lineNo = 0, wordNo = 0;
        for (const Block &b : p.text->blocks) {
            out += "    <TextBlock ID=\"" + id("block", n, ++blockNo) + '"';
            appendAltoBox(out, b.box);
            out += ">\n";
            for (const Line &l : b.lines) {
                out += "     <TextLine ID=\"" + id("line", n, ++lineNo) + '"';
                appendAltoBox(out, l.box);
                out += ">\n";
                const Word *previous = nullptr;
                for (const Word &w : l.words) {
                    if (previous) {
                        // The gap between the two strings.
                        const int left = previous->box.x + previous->box.w;
                        out += "      <SP WIDTH=\"";
                        appendInt(out, std::max(0, w.box.x - left));
                        out += "\" HPOS=\"";
                        appendInt(out, left);
                        out += "\" VPOS=\"";
                        appendInt(out, std::min(previous->box.y, w.box.y));
                        out += "\"/>\n";
                    }
                    out += "      <String ID=\"" + id("string", n, ++wordNo) + '"';
                    appendAltoBox(out, w.box);
                    out += " WC=\"";
                    char wc[16];
                    const auto r = std::to_chars(wc, wc + sizeof wc, clampedConfidence(w.confidence) / 100.0f,
                                                 std::chars_format::fixed, 2);
                    out.append(wc, r.ptr);
                    out += "\" CONTENT=\"";
                    out += xmlEscaped(w.text);
                    out += "\"/>\n";
                    previous = &w;
                }
                out += "     </TextLine>\n";
            }
            out += "    </TextBlock>\n";
        }
        out += "   </PrintSpace>\n  </Page>\n";
    }
    out += " </Layout>\n</alto>\n";
    return out;
}

std::string textFile(TextFormat format, const std::vector<NumberedPage> &pages, const TextSource &source)
{
    switch (format) {
    case TextFormat::Plain: return plainTextFile(pages);
    case TextFormat::Tsv: return tsvFile(pages);
    case TextFormat::Hocr: return hocrFile(pages, source);
    case TextFormat::Alto: return altoFile(pages, source);
    }
    return {};
}

} // namespace text
