/*
 * Turns a page's blocks, lines and words into plain text for reading, and into a line-based form
 * that can be stored and read back. Both text outputs share one layout routine and differ only in
 * the test that picks the words. The stored form is a magic line, a page line, an optional damage
 * line, then one line per block, line and word, nested by order alone. The reader accepts nothing
 * by halves: one malformed line discards the whole page.
 */
#include "text/page_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace text {

namespace {

// parse compares this whole first line, so a change to the form needs a new value here; data
// stored in the old form is then refused rather than misread.
constexpr char kMagic[] = "lumeno-page-text 1";

// The words of `lines` laid out as plain text; `keep` picks the words.
template <class Keep> void appendLines(std::string &out, const std::vector<Line> &lines, bool &blockStarted, Keep keep)
{
    for (const Line &line : lines) {
        bool lineStarted = false;
        for (const Word &w : line.words) {
            if (!keep(line, w))
                continue;
            // Separators are written only when a kept word follows, so lines and blocks with none
            // leave no gap. With lines "a b" and "c" in one block and "d" in the next, the result
            // is "a b\nc\n\nd"; if `keep` refuses "c", it is "a b\n\nd".
            if (!lineStarted && !out.empty())
                out += blockStarted ? "\n" : "\n\n";
            else if (lineStarted)
                out += ' ';
            out += w.text;
            lineStarted = blockStarted = true;
        }
    }
}

template <class Keep> std::string layOut(const PageText &page, Keep keep)
{
    std::string out;
    for (const Block &b : page.blocks) {
        bool blockStarted = false;
        appendLines(out, b.lines, blockStarted, keep);
    }
    return out;
}

// Keeps the form's own separators out of free text: a raw line feed would end the line early and a
// raw tab would add a field.
std::string escape(const std::string &s)
{
    std::string out;
    out.reserve(s.size());
    for (const char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

bool unescape(std::string_view s, std::string &out)
{
    out.clear();
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        // A backslash with nothing after it is refused. On failure `out` may hold part of the
        // text, so callers must not use it.
        if (++i == s.size())
            return false;
        switch (s[i]) {
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        default: return false;
        }
    }
    return true;
}

void putBox(std::string &out, char tag, const Box &b)
{
    char buf[64];
    // At most 49 characters: the tag and four times a tab and 11 characters for the lowest 32-bit
    // int.
    const int n = std::snprintf(buf, sizeof buf, "%c\t%d\t%d\t%d\t%d", tag, b.x, b.y, b.w, b.h);
    out.append(buf, std::size_t(n));
}

// Splits a line at tabs; the last field takes the rest of the line.
std::vector<std::string_view> fields(std::string_view line, std::size_t max)
{
    std::vector<std::string_view> f;
    // Stops one short of `max` to leave room for the remainder: "a\tb\tc\td" with `max` 3 gives
    // "a", "b" and "c\td". The result has at least one field, even for an empty line.
    while (f.size() + 1 < max) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos)
            break;
        f.push_back(line.substr(0, tab));
        line.remove_prefix(tab + 1);
    }
    f.push_back(line);
    return f;
}

template <class T> bool number(std::string_view s, T &v)
{
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // The number must fill the field: "12x" parses as 12 but stops before the end, so it is
    // refused, as are an empty field and a value too large for the type.
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Coordinates of any page there can be, with room for boxes partly off it;
// beyond that sums of them could overflow.
constexpr int kMaxCoordinate = 100'000'000;

bool inRange(int v, int low)
{
    return v >= low && v <= kMaxCoordinate;
}

bool readBox(const std::vector<std::string_view> &f, Box &b)
{
    // The size test comes first because the rest index up to f[4]. Positions may be negative,
    // sizes may not; x + w then reaches 200,000,000 at most, well within a 32-bit int.
    return f.size() >= 5 && number(f[1], b.x) && number(f[2], b.y) && number(f[3], b.w) && number(f[4], b.h)
           && inRange(b.x, -kMaxCoordinate) && inRange(b.y, -kMaxCoordinate) && inRange(b.w, 0) && inRange(b.h, 0);
}

} // namespace

std::string PageText::plainText() const
{
    return layOut(*this, [](const Line &, const Word &) { return true; });
}

std::string PageText::textIn(const Box &area) const
{
    // Across the line, the middle of its words as a whole: a word whose
    // descenders reach lower than its neighbours' is taken or left with them.
    return layOut(*this, [&](const Line &line, const Word &w) {
        // Taken from the line's words, not its own box. Words at y 10, height 20, and y 12, height
        // 24, span 10 to 36, so both are tested at height 23. Across, each word has its own
        // middle.
        int top = w.box.y, bottom = w.box.y + w.box.h;
        for (const Word &o : line.words) {
            top = std::min(top, o.box.y);
            bottom = std::max(bottom, o.box.y + o.box.h);
        }
        return area.contains(w.box.x + w.box.w / 2, top + (bottom - top) / 2);
    });
}

std::size_t PageText::wordCount() const
{
    std::size_t n = 0;
    for (const Block &b : blocks)
        for (const Line &l : b.lines)
            n += l.words.size();
    return n;
}

std::string serialize(const PageText &page)
{
    std::string out = kMagic;
    char buf[64];
    // The leading line feed ends the magic line.
    const int n = std::snprintf(buf, sizeof buf, "\np\t%d\t%d\t%s\n", page.width, page.height,
                                page.origin == TextOrigin::FileText ? "file" : "ocr");
    out.append(buf, std::size_t(n));
    if (!page.damage.empty())
        out += "d\t" + escape(page.damage) + '\n';
    for (const Block &b : page.blocks) {
        putBox(out, 'b', b.box);
        out += '\n';
        for (const Line &l : b.lines) {
            putBox(out, 'l', l.box);
            out += '\n';
            for (const Word &w : l.words) {
                putBox(out, 'w', w.box);
                // The shortest form that reads back as the same number.
                const auto r = std::to_chars(buf, buf + sizeof buf, w.confidence);
                out += '\t';
                out.append(buf, r.ptr);
                out += '\t';
                out += escape(w.text);
                out += '\n';
            }
        }
    }
    return out;
}

std::optional<PageText> parse(const std::string &data)
{
    // `line` and the fields are views into `data`; the page gets copies, so it may outlive `data`.
    std::string_view rest(data);
    auto nextLine = [&](std::string_view &line) {
        if (rest.empty())
            return false;
        const std::size_t nl = rest.find('\n');
        if (nl == std::string_view::npos)
            return false; // every line of the form ends with a line feed
        line = rest.substr(0, nl);
        rest.remove_prefix(nl + 1);
        return true;
    };
    std::string_view line;
    if (!nextLine(line) || line != kMagic || !nextLine(line))
        return std::nullopt;
    PageText page;
    {
        const auto f = fields(line, 4);
        if (f.size() != 4 || f[0] != "p" || !number(f[1], page.width) || !number(f[2], page.height)
            || !inRange(page.width, 0) || !inRange(page.height, 0))
            return std::nullopt;
        if (f[3] == "file")
            page.origin = TextOrigin::FileText;
        else if (f[3] != "ocr")
            return std::nullopt;
    }
    while (nextLine(line)) {
        const auto f = fields(line, 7);
        // Accepted only once and before the first block. A repeated or later damage line falls
        // through to readBox, which refuses it for having too few fields.
        if (f.size() == 2 && f[0] == "d" && page.damage.empty() && page.blocks.empty()) {
            if (!unescape(f[1], page.damage) || page.damage.empty())
                return std::nullopt;
            continue;
        }
        Box box;
        // The tag must be exactly one character, as the switch looks only at the first.
        if (f.empty() || f[0].size() != 1 || !readBox(f, box))
            return std::nullopt;
        switch (f[0][0]) {
        case 'b':
            if (f.size() != 5)
                return std::nullopt;
            page.blocks.push_back(Block{box, {}});
            break;
        case 'l':
            if (f.size() != 5 || page.blocks.empty())
                return std::nullopt;
            // A line joins the latest block and a word the latest line, so order carries the
            // nesting and a child before its parent is refused.
            page.blocks.back().lines.push_back(Line{box, {}});
            break;
        case 'w': {
            Word w;
            w.box = box;
            if (f.size() != 7 || page.blocks.empty() || page.blocks.back().lines.empty())
                return std::nullopt;
            // from_chars for floats is in libstdc++ 11 and later.
            if (!number(f[5], w.confidence) || !std::isfinite(w.confidence) || !unescape(f[6], w.text)
                || w.text.empty())
                return std::nullopt;
            page.blocks.back().lines.back().words.push_back(std::move(w));
            break;
        }
        default: return std::nullopt;
        }
    }
    // nextLine also returns false for a tail without a line feed; what is left in `rest` tells
    // such cut-off data from a proper end.
    if (!rest.empty())
        return std::nullopt;
    return page;
}

} // namespace text
