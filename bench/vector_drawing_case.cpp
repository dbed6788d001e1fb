/*
 * Builds an A4 page as EPS text and as a binary metafile, then compares ways of rendering it to a
 * fitted size. The two generators need no input files; their bytes are written to the directory,
 * reopened through the imaging library and checked to be drawn pages before a case is made. Each
 * format gets three cases: a separate render process, drawing straight for the view, and reading
 * the full page and scaling it. The last two share one open document, so opening it is not part of
 * their time.
 */
#include "vector_drawing_case.h"

#include <QSize>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>

#include "imaging/document.h"
#include "imaging/error.h"
#include "imaging/render.h"

namespace fs = std::filesystem;

namespace bench {

namespace {

volatile std::size_t gKept = 0;

void writeBytes(const std::string &path, const std::string &bytes)
{
    // Binary mode keeps the metafile's bytes from being translated as line ends. A failed open
    // also shows in the check after the write.
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out)
        throw imaging::Error("cannot write " + path);
}

// A4 in points: a frame, a heading bar, 24 filled boxes in shades, and 60
// lines of 9-point text.
std::string a4Eps()
{
    std::string ps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 595 842\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
                     "1 setlinewidth 0 setgray 20 20 555 802 rectstroke\n40 780 515 30 rectfill\n";
    // Six boxes to a row, four rows: box 7 is in column 1, row 1, at x 126, y 600, with red 0.41
    // and green 0.69.
    for (int k = 0; k < 24; ++k)
        ps += std::to_string(0.2 + 0.03 * k) + " " + std::to_string(0.9 - 0.03 * k) + " 0.5 setrgbcolor "
              + std::to_string(40 + (k % 6) * 86) + " " + std::to_string(640 - (k / 6) * 40) + " 70 30 rectfill\n";
    ps += "0 setgray /Helvetica findfont 9 scalefont setfont\n";
    // Baselines step down 7 points from 470 to 57, which stays above the frame's lower edge at 20.
    for (int line = 0; line < 60; ++line)
        ps += "40 " + std::to_string(470 - line * 7) + " moveto (" + std::to_string(line + 1)
              + " The records office keeps every scanned letter, invoice and form for ten years.) show\n";
    return ps + "showpage\n%%EOF\n";
}

// The same page as a placeable metafile in twips (1440 to the inch).
class WmfWriter {
public:
    // A record's size counts 16-bit words and includes its own header: two for the size, one for
    // the function. One parameter thus gives 4. Parameters are stored in the order given, so
    // callers pass y before x and bottom before left.
    WmfWriter &record(int function, std::initializer_list<int> params)
    {
        put32(std::uint32_t(3 + params.size()), body_);
        put16(function, body_);
        for (int p : params)
            put16(p, body_);
        maxRecord_ = std::max<std::uint32_t>(maxRecord_, std::uint32_t(3 + params.size()));
        return *this;
    }
    WmfWriter &text(int x, int y, const std::string &s)
    {
        // Rounded up, since the string must fill whole words: 3 characters take 2 words, and the
        // record is 3 + 1 + 2 + 2 = 8 words long.
        const std::size_t words = (s.size() + 1) / 2;
        put32(std::uint32_t(3 + 1 + words + 2), body_);
        put16(0x0521, body_); // TextOut
        put16(int(s.size()), body_);
        // The first character goes in the low byte, which is written first, so the text keeps its
        // order. An odd length ends in a zero byte instead of reading past the string.
        for (std::size_t i = 0; i < words; ++i)
            put16(std::uint8_t(s[2 * i]) | (2 * i + 1 < s.size() ? std::uint8_t(s[2 * i + 1]) << 8 : 0), body_);
        put16(y, body_);
        put16(x, body_);
        maxRecord_ = std::max<std::uint32_t>(maxRecord_, std::uint32_t(3 + 1 + words + 2));
        return *this;
    }
    std::string bytes(int width, int height) const
    {
        std::string out;
        // These ten words are followed by their XOR as a checksum, so a changed size changes the
        // checksum with it.
        const int head[] = {0xCDD7, 0x9AC6, 0, 0, 0, width, height, 1440, 0, 0};
        int sum = 0;
        for (int w : head) {
            put16(w, out);
            sum ^= w;
        }
        put16(sum, out);
        put16(1, out);
        put16(9, out);
        put16(0x0300, out);
        // The file size in words: 9 of header, the body, and 3 for the closing record. The body is
        // built from 16-bit words only, so halving its bytes is exact. The ten words and checksum
        // before the header are not counted.
        put32(9 + std::uint32_t(body_.size() / 2) + 3, out);
        put16(8, out); // objects
        put32(maxRecord_, out);
        put16(0, out);
        out += body_;
        put32(3, out);
        put16(0, out);
        return out;
    }

private:
    static void put16(int v, std::string &to)
    {
        // Masking also handles negative values: -180 is stored as the bytes 4C FF.
        to += char(v & 255);
        to += char((v >> 8) & 255);
    }
    static void put32(std::uint32_t v, std::string &to)
    {
        put16(int(v & 0xFFFF), to);
        put16(int(v >> 16), to);
    }
    std::string body_;
    std::uint32_t maxRecord_ = 3;
};

std::string a4Wmf()
{
    constexpr int w = 11906, h = 16838; // twips
    WmfWriter m;
    m.record(0x020B, {0, 0}).record(0x020C, {h, w});
    m.record(0x02FA, {0, 20, 0, 0, 0}).record(0x012D, {0}); // a black pen
    m.record(0x02FC, {1, 0, 0, 0}).record(0x012D, {1}); // hollow brush
    m.record(0x041B, {h - 400, w - 400, 400, 400}); // the frame
    for (int k = 0; k < 24; ++k) {
        // Red is fixed and green rises by 8 a box, from 0x3080 to 0xE880, so the value still fits
        // the 16-bit parameter.
        const int colour = 0x80 | ((0x30 + 8 * k) << 8);
        m.record(0x02FC, {0, colour & 0xFFFF, 0x0040, 0}).record(0x012D, {2}); // solid brush
        const int left = 800 + (k % 6) * 1720, top = 3600 + (k / 6) * 800;
        m.record(0x041B, {top + 600, left + 1400, top, left});
        // Frees slot 2 for the next brush, and after the loop for the font, so the page never
        // needs more than three of the eight slots declared.
        m.record(0x01F0, {2}); // DeleteObject
    }
    // CreateFontIndirect: 9 points (180 twips), "Helvetica".
    m.record(0x02FB, {-180,
                      0,
                      0,
                      0,
                      400,
                      0,
                      0,
                      0,
                      0,
                      'H' | ('e' << 8),
                      'l' | ('v' << 8),
                      'e' | ('t' << 8),
                      'i' | ('c' << 8),
                      'a',
                      0,
                      0,
                      0,
                      0,
                      0,
                      0,
                      0,
                      0,
                      0,
                      0,
                      0});
    m.record(0x012D, {2}).record(0x0102, {1});
    for (int line = 0; line < 60; ++line)
        m.text(800, 7400 + line * 140,
               std::to_string(line + 1) + " The records office keeps every scanned letter, invoice and form.");
    for (int k = 0; k < 40; ++k) // rules
        m.record(0x0214, {16000 - k * 30, 800}).record(0x0213, {16000 - k * 30, w - 800});
    return m.bytes(w, h);
}

imaging::ViewParams fitted()
{
    // Must stay equal to the 500x700 given to the render process, or the cases would compare
    // different output sizes.
    return fittedView(QSize(500, 700));
}

} // namespace

std::vector<Case> vectorDrawingCases(const std::string &dir, const std::string &pageTool, const RunProcess &run)
{
    std::vector<Case> cases;
    for (const char *kind : {"eps", "wmf"}) {
        const std::string name = kind;
        const std::string file = (fs::path(dir) / ("drawing." + name)).string();
        writeBytes(file, name == "eps" ? a4Eps() : a4Wmf());
        std::shared_ptr<imaging::Document> doc = imaging::openDocument(file);
        // The drawn case dereferences the result of drawForView unchecked, so a page that cannot
        // be drawn is refused here.
        if (!doc->drawnPageSize(0))
            throw imaging::Error(file + ": the page does not read as a drawn page");
        const std::string png = (fs::path(dir) / ("drawing-" + name + "-fit.png")).string();
        // The lambda copies the names and the process runner, because the strings end with this
        // turn of the loop.
        cases.push_back(
            {name + "_fit", "process: lumeno-page render of an A4 " + name + " page to fit 500x700, PNG", [=] {
                 run({pageTool, "render", file, png, "--fit", "500x700"});
             }});
        cases.push_back(
            {name + "_fit_drawn", "  open document: the " + name + " page drawn for a view fitted to 500x700",
             [doc] { gKept = gKept + std::size_t(imaging::drawForView(*doc, 0, fitted())->shown.width()); }});
        cases.push_back(
            {name + "_fit_scaled", "  open document: the " + name + " page drawn at 150 dpi and scaled to fit 500x700",
             [doc] {
                 gKept =
                     gKept
                     + std::size_t(imaging::readAndShow(*doc, 0, fitted(), imaging::kDefaultScaleMethod).shown.width());
             }});
    }
    return cases;
}

} // namespace bench
