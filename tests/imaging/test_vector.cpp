/*
 * Tests how openDocument and readPage handle EPS, PostScript and Windows metafile input. Each test
 * writes its own small file into a temporary home, opens it, and then probes single pixels of the
 * drawn page or compares the error text. The PostScript sources are strings, while the metafiles
 * are assembled word by word by a small builder, so coordinates, headers and defects are under the
 * test's control. Expected pixel positions follow from the drawing's size in inches at 150 pixels
 * per inch, so changing a drawing or the render resolution means recomputing the probes.
 */
#include <gtest/gtest.h>

#include <leptonica/allheaders.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "imaging/document.h"
#include "imaging/error.h"

using fixtures::firstPageError;
using namespace imaging;

namespace {

// The stream is a temporary that closes at the end of the statement, so the bytes are on disk
// before the caller opens the file. Writing a std::string keeps embedded zero bytes, which the
// metafiles and the DOS header contain.
void writeBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

struct Rgb {
    int r, g, b;
};
Rgb at(const Image &img, int x, int y)
{
    // Zeroed first, so a channel the call leaves unset reads as 0 and not as garbage.
    Rgb c{};
    pixGetRGBPixel(img.get(), x, y, &c.r, &c.g, &c.b);
    return c;
}
// The margin of 40 tolerates slight colour deviations. A pixel half covered by an edge, around
// 128, is neither black nor white here, so the probes keep a few pixels away from the edges.
bool isBlack(Rgb c)
{
    return c.r < 40 && c.g < 40 && c.b < 40;
}
bool isWhite(Rgb c)
{
    return c.r > 215 && c.g > 215 && c.b > 215;
}
bool isRed(Rgb c)
{
    return c.r > 200 && c.g < 60 && c.b < 60;
}

// 2 x 1 inch: a black box 0.5 inch square at (0.5, 0.25) inch from the top
// left, a red one at (1.39, 0.25).
std::string eps(int llx, int lly, int urx, int ury)
{
    // The translate moves the drawing to the corner of the bounding box, so the page should look
    // the same wherever the box lies. PostScript counts y upwards: a box from 18 to 54 of 72
    // points leaves 18 points, 0.25 inch, above and below it.
    return "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: " + std::to_string(llx) + " " + std::to_string(lly) + " "
           + std::to_string(urx) + " " + std::to_string(ury) + "\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
           + std::to_string(llx) + " " + std::to_string(lly)
           + " translate\n0 0 0 setrgbcolor 36 18 36 36 rectfill\n"
             "1 0 0 setrgbcolor 100 18 20 36 rectfill\nshowpage\n%%EOF\n";
}

// Little builder of Windows metafiles: records of 16-bit words.
class Wmf {
public:
    // Appends one record and returns the builder, so calls can be chained. Parameters go out in
    // the order given, and metafile records list them last argument first: y before x, bottom
    // before left.
    Wmf &record(int function, const std::vector<int> &params)
    {
        // The size counts words and includes itself (two words) and the function number (one),
        // hence 3 plus the parameters: a Rectangle with four parameters takes 7.
        put32(std::uint32_t(3 + params.size()));
        put16(function);
        for (int p : params)
            put16(p);
        // The header written by bytes() has to state the size of the largest record.
        maxRecord_ = std::max<std::uint32_t>(maxRecord_, std::uint32_t(3 + params.size()));
        return *this;
    }
    // With unitsPerInch 0 the metafile has no placeable header.
    std::string bytes(int width, int height, int unitsPerInch, int left = 0, int top = 0) const
    {
        // The file is put together in a second builder, which leaves this one unchanged, so
        // bytes() can be const and be called again.
        Wmf out;
        if (unitsPerInch) {
            // The first ten words of the placeable header: a two-word key, a handle, the bounds as
            // left, top, right, bottom, the units per inch, and two reserved words.
            const int words[] = {0xCDD7, 0x9AC6, 0, left, top, left + width, top + height, unitsPerInch, 0, 0};
            int sum = 0;
            for (int w : words) {
                out.put16(w);
                sum ^= w;
            }
            // The checksum is the XOR of the ten words before it. A negative left or top sets high
            // bits in the sum too, but put16 keeps only the low 16.
            out.put16(sum);
        }
        // In words: 9 for this header, the records, and 3 for the end record. The placeable header
        // is not counted. The default box has 28 words of records, so the total is 40.
        const std::uint32_t totalWords = 9 + std::uint32_t(body_.size() / 2) + 3;
        out.put16(1);
        out.put16(9);
        out.put16(0x0300);
        out.put32(totalWords);
        // Room for the objects the drawings create; the largest number here is three, a pen, a
        // brush and a font.
        out.put16(4); // objects
        out.put32(maxRecord_);
        out.put16(0);
        out.body_ += body_;
        out.put32(3);
        out.put16(0); // end of file
        return out.body_;
    }

private:
    // Low byte first. Masking also gives negative values their two's complement form: -240 becomes
    // 0xFF10, written as 10 FF.
    void put16(int v)
    {
        body_ += char(v & 255);
        body_ += char((v >> 8) & 255);
    }
    // Low word first, which together with put16 makes the whole number little-endian.
    void put32(std::uint32_t v)
    {
        put16(int(v & 0xFFFF));
        put16(int(v >> 16));
    }
    std::string body_;
    // Starts at 3, the size of the end record, which bytes() adds without going through record().
    std::uint32_t maxRecord_ = 3;
};

// How a drawing of 1 x 0.5 inch with a black rectangle from (0.25, 0.125)
// to (0.5, 0.375) inch is put into a metafile.
struct WmfLayout {
    int unitsPerInch = 1440; // per twip-sized unit; 0: no placeable header
    // Scales the coordinates and the units per inch alike, so the drawing keeps its size: with 2
    // it is 2880 units wide at 2880 per inch, still 1 inch.
    int k = 1; // logical units per twip
    int orgX = 0, orgY = 0; // window origin, also the placeable bounds' corner
    bool windowRecords = true; // SetWindowOrg/Ext present
    bool anisotropic = false; // SetMapMode(MM_ANISOTROPIC) first
    bool boundsAtOrigin = false; // placeable bounds from 0,0 whatever the window
};

std::string boxWmf(const WmfLayout &l = {})
{
    // Records are played in order, so the mapping mode and the window come before the drawing, and
    // the brush is created and selected before the rectangle that it fills.
    Wmf w;
    if (l.anisotropic)
        w.record(0x0103, {8});
    if (l.windowRecords)
        w.record(0x020B, {l.orgY, l.orgX}).record(0x020C, {720 * l.k, 1440 * l.k});
    // The brush is the first object created and so gets index 0, which SelectObject names. The
    // rectangle is given as bottom, right, top, left, offset by the window origin.
    w.record(0x02FC, {0, 0x0000, 0x0000, 0}) // CreateBrushIndirect: solid black
        .record(0x012D, {0}) // SelectObject
        .record(0x041B, {l.orgY + 540 * l.k, l.orgX + 720 * l.k, l.orgY + 180 * l.k, l.orgX + 360 * l.k});
    // Placeable bounds are in logical units too.
    return w.bytes(1440 * l.k, 720 * l.k, l.unitsPerInch * l.k, l.boundsAtOrigin ? 0 : l.orgX,
                   l.boundsAtOrigin ? 0 : l.orgY);
}

} // namespace

// Width and height of the bounding box, 144 x 72 points, are 2 x 1 inch and so 300 x 150 pixels.
// Its corner must not matter, nor must the DOS header.
TEST(Eps, RendersTheBoxesAtTheRenderResolution)
{
    fixtures::TempHome home;
    // The same drawing with its bounding box at the origin, moved away from
    // it, and behind the binary header of DOS EPS files.
    struct Case {
        int llx, lly;
        bool dosHeader;
    } cases[] = {{0, 0, false}, {100, 200, false}, {0, 0, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.llx) + (c.dosHeader ? " dos" : ""));
        const std::string file = home.file("box" + std::to_string(c.llx) + (c.dosHeader ? "dos" : "") + ".eps");
        std::string text = eps(c.llx, c.lly, c.llx + 144, c.lly + 72);
        if (c.dosHeader) {
            auto le32 = [](std::uint32_t v) {
                return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
            };
            // The header is 30 bytes: 4 of signature, 4 each for the offset and length of the
            // PostScript, 16 zero bytes for the sections that are absent, and 2 for an unused
            // checksum. The offset is therefore 30, right behind it.
            text = "\xC5\xD0\xD3\xC6" + le32(30) + le32(std::uint32_t(text.size())) + std::string(16, '\0') + "\xFF\xFF"
                   + text;
        }
        writeBytes(file, text);
        auto doc = openDocument(file);
        EXPECT_EQ(doc->format(), Format::Eps);
        EXPECT_EQ(doc->pageCount(), 1);
        EXPECT_EQ(doc->kind(), imaging::ImageKind::Vector);
        const Image page = doc->readPage(0);
        ASSERT_TRUE(page);
        EXPECT_EQ(page.width(), 300);
        EXPECT_EQ(page.height(), 150);
        EXPECT_EQ(page.xres(), kVectorRenderDpi);
        EXPECT_EQ(page.yres(), kVectorRenderDpi);
        // Black box: x 75..150, y 37..112 on the page.
        EXPECT_TRUE(isBlack(at(page, 112, 75)));
        EXPECT_TRUE(isBlack(at(page, 78, 40)));
        EXPECT_TRUE(isBlack(at(page, 147, 109)));
        // The red box starts at 100 points, 208 pixels, and ends at 250, so 229 is its middle. It
        // shows that colours survive and that the channels are not swapped.
        EXPECT_TRUE(isRed(at(page, 229, 75)));
        // Points outside the black box on all four sides, and near two page corners. 165 lies in
        // the gap between the black box, which ends at 150, and the red one.
        for (auto [x, y] : {std::pair{20, 20}, {112, 20}, {112, 130}, {60, 75}, {165, 75}, {280, 140}})
            EXPECT_TRUE(isWhite(at(page, x, y))) << x << "," << y;
        EXPECT_THROW(doc->readPage(1), Error);
    }
}

TEST(Eps, EachPageOfAPostScriptFile)
{
    fixtures::TempHome home;
    const std::string file = home.file("two.ps");
    writeBytes(file, "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 144 72\n%%Pages: 2\n%%EndComments\n"
                     "%%Page: 1 1\n0 0 36 36 rectfill showpage\n"
                     "%%Page: 2 2\n108 36 36 36 rectfill showpage\n%%EOF\n");
    auto doc = openDocument(file);
    ASSERT_EQ(doc->pageCount(), 2);
    // The second page is read before the first, so a page must not depend on the earlier ones
    // having been drawn.
    const Image second = doc->readPage(1);
    const Image first = doc->readPage(0);
    // Page 1: box at the bottom left; page 2: at the top right.
    EXPECT_TRUE(isBlack(at(first, 30, 120)));
    EXPECT_TRUE(isWhite(at(first, 260, 30)));
    EXPECT_TRUE(isBlack(at(second, 260, 30)));
    EXPECT_TRUE(isWhite(at(second, 30, 120)));
    try {
        doc->readPage(2);
        FAIL() << "no error";
    } catch (const Error &e) {
        // Page indexes start at 0 but messages count from 1, so index 2 is reported as page 3.
        EXPECT_EQ(std::string(e.what()), "page 3 does not exist: the file has 2 pages");
    }
}

TEST(Eps, BadFilesAreRefused)
{
    fixtures::TempHome home;
    const std::string text = home.file("text.eps");
    writeBytes(text, "this is not PostScript\n");
    EXPECT_EQ(firstPageError(text), "cannot open " + text + ": not a PostScript file");

    const std::string huge = home.file("huge.eps");
    // 100000 points are about 1389 inches, over 208000 pixels a side at the render resolution.
    writeBytes(huge, eps(0, 0, 100000, 100000));
    const std::string msg = firstPageError(huge);
    EXPECT_EQ(msg.rfind("cannot open " + huge + ": ", 0), 0u) << msg;
    EXPECT_NE(msg.find("more than the limit"), std::string::npos) << msg;

    // A bounding box without any area gives no page size. Only the start of the message is
    // checked.
    const std::string empty = home.file("empty.eps");
    writeBytes(empty, "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 10 10 10 10\n%%EOF\n");
    EXPECT_EQ(firstPageError(empty).rfind("cannot open " + empty + ": ", 0), 0u);

    // A PostScript error, and file accesses the sandbox refuses: the message
    // says what Ghostscript stopped on, not only that drawing failed.
    const struct {
        const char *body, *reason;
    } refused[] = {
        {"/f { [ 1 2 add moveto\n", "the PostScript page is not valid PostScript (Ghostscript: syntaxerror)"},
        {"(/etc/passwd) (r) file 100 string readstring\n",
         "the PostScript page asks for a file it may not use (Ghostscript: invalidfileaccess)"},
        {"nosuchoperator\n", "the PostScript page uses a name that is not defined (Ghostscript: undefined)"},
        {"1 0 div\n", "Ghostscript stops with the error undefinedresult"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.body);
        const std::string bad = home.file("bad.eps");
        writeBytes(bad, std::string("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n") + c.body + "showpage\n");
        EXPECT_EQ(firstPageError(bad), "cannot open " + bad + ": " + c.reason);
    }
}

TEST(Eps, ProgramsThatNeverEndOrWriteFilesAreStopped)
{
    fixtures::TempHome home;
    const std::string loop = home.file("loop.eps");
    writeBytes(loop, "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n{ } loop\n");
    EXPECT_EQ(firstPageError(loop), "cannot open " + loop + ": the PostScript page took longer than 5 seconds to draw");
    // The document stays usable: asking again gives the same answer, not a hang.
    auto doc = openDocument(loop);
    EXPECT_EQ(doc->pageCount(), 1);
    try {
        doc->readPage(0);
        // ADD_FAILURE notes the problem but lets the test go on, so the file writing part below
        // still runs; FAIL would leave the test here.
        ADD_FAILURE() << "the endless page was drawn";
    } catch (const Error &e) {
        EXPECT_NE(std::string(e.what()).find("took longer than 5 seconds"), std::string::npos) << e.what();
    }

    // Outside the temporary directory, which Ghostscript keeps writable for
    // itself: the build tree, unless it lies in there too.
    const char *tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. As a prefix, an empty string would match every build path.
    const std::string tmpDir = tmp && *tmp ? tmp : "/tmp";
    const std::string build = LUMENO_BINARY_DIR;
    // The process id keeps test runs at the same time from sharing a file.
    const std::string victim =
        (build.rfind(tmpDir, 0) == 0 || build.rfind("/tmp/", 0) == 0 ? std::string("/var/tmp") : build + "/tests")
        + "/written-by-postscript-" + std::to_string(::getpid()) + ".txt";
    // A file left by an earlier run would look like a successful write in the check below.
    std::remove(victim.c_str());
    const std::string writer = home.file("writer.eps");
    writeBytes(writer, "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n(" + victim
                           + ") (w) file dup (owned) writestring closefile\nshowpage\n");
    EXPECT_EQ(firstPageError(writer), "cannot open " + writer
                                          + ": the PostScript page asks for a file it may not use (Ghostscript: "
                                            "invalidfileaccess)");
    EXPECT_FALSE(std::ifstream(victim).good()) << "PostScript wrote " << victim;
    std::remove(victim.c_str());
}

// The metafile is 1440 x 720 units at 1440 per inch, so 1 x 0.5 inch and 150 x 75 pixels. The
// rectangle's left edge at 360 units is 0.25 inch, or pixel 37.5.
TEST(Wmf, FilledRectangleShows)
{
    fixtures::TempHome home;
    const std::string file = home.file("box.wmf");
    writeBytes(file, boxWmf());
    auto doc = openDocument(file);
    EXPECT_EQ(doc->format(), Format::Wmf);
    EXPECT_EQ(doc->pageCount(), 1);
    EXPECT_EQ(doc->kind(), imaging::ImageKind::Vector);
    for (int round = 0; round < 2; ++round) { // the second read draws again
        const Image page = doc->readPage(0);
        ASSERT_TRUE(page);
        EXPECT_EQ(page.width(), 150);
        EXPECT_EQ(page.height(), 75);
        EXPECT_EQ(page.xres(), kVectorRenderDpi);
        // Rectangle: x 37..75, y 19..56.
        for (auto [x, y] : {std::pair{56, 37}, {40, 22}, {72, 53}})
            EXPECT_TRUE(isBlack(at(page, x, y))) << x << "," << y;
        for (auto [x, y] : {std::pair{10, 10}, {56, 10}, {56, 66}, {30, 37}, {85, 37}, {140, 70}})
            EXPECT_TRUE(isWhite(at(page, x, y))) << x << "," << y;
    }
}

// However the metafile sets up its window, the rectangle lands at the same place of the page.
TEST(Wmf, WindowMapsOntoThePage)
{
    fixtures::TempHome home;
    struct Case {
        const char *name;
        WmfLayout layout;
    } cases[] = {
        {"twips", {}},
        {"anisotropic", {.anisotropic = true}},
        {"window moved", {.orgX = 1000, .orgY = 500}},
        {"window moved, bounds not", {.orgX = 1000, .orgY = 500, .boundsAtOrigin = true}},
        {"double units", {.k = 2, .anisotropic = true}},
        {"no window records", {.windowRecords = false}},
        {"not placeable", {.unitsPerInch = 0}},
        {"not placeable, anisotropic, moved", {.unitsPerInch = 0, .orgX = 300, .orgY = 200, .anisotropic = true}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = home.file(std::string(c.name) + ".wmf");
        writeBytes(file, boxWmf(c.layout));
        // Without a placeable header the size has to come from the window, and without window
        // records from the placeable bounds; both must give the same page.
        const Image page = openDocument(file)->readPage(0);
        ASSERT_EQ(page.width(), 150);
        ASSERT_EQ(page.height(), 75);
        for (auto [x, y] : {std::pair{56, 37}, {40, 22}, {72, 53}})
            EXPECT_TRUE(isBlack(at(page, x, y))) << x << "," << y;
        for (auto [x, y] : {std::pair{10, 10}, {56, 10}, {56, 66}, {30, 37}, {85, 37}, {140, 70}})
            EXPECT_TRUE(isWhite(at(page, x, y))) << x << "," << y;
    }
    // The placeable header's inch decides the size: the same drawing said to be twice as large.
    const std::string big = home.file("big.wmf");
    // 1440 units at 720 per inch are 2 inches, so every pixel position doubles: the rectangle now
    // covers x 75 to 150 and y 37 to 112.
    writeBytes(big, boxWmf({.unitsPerInch = 720}));
    const Image page = openDocument(big)->readPage(0);
    EXPECT_EQ(page.width(), 300);
    EXPECT_EQ(page.height(), 150);
    EXPECT_TRUE(isBlack(at(page, 112, 75)));
    EXPECT_TRUE(isWhite(at(page, 60, 75)));
}

// Text, and a pen some inches wide, which libwmf would spend minutes on.
TEST(Wmf, TextAndHostilePens)
{
    fixtures::TempHome home;
    for (int penWidth : {15, 20000}) {
        SCOPED_TRACE(penWidth);
        Wmf w;
        // Window origin 0, 0 and extent 1440 x 720, height first, which matches the placeable
        // bounds given to bytes() below.
        w.record(0x020B, {0, 0}).record(0x020C, {720, 1440});
        w.record(0x02FA, {0, penWidth, 0, 0x0000, 0x0000}).record(0x012D, {0}); // CreatePenIndirect
        w.record(0x02FC, {1, 0, 0, 0}).record(0x012D, {1}); // hollow brush
        w.record(0x041B, {700, 1420, 20, 20}); // page outline
        // CreateFontIndirect: height -240 (1/6 inch), weight 400, "Helvetica"
        std::vector<int> font = {-240, 0, 0, 0, 400, 0, 0, 0, 0};
        for (int i = 0; i < 16; ++i)
            font.push_back(i < 5 ? "Helvetica\0"[2 * i] | ("Helvetica\0"[2 * i + 1] << 8) : 0);
        // Objects are numbered in the order of creation: pen 0, brush 1, font 2.
        w.record(0x02FB, font).record(0x012D, {2});
        w.record(0x0102, {1}); // SetBkMode transparent
        w.record(0x0521, {4, 'T' | ('e' << 8), 'x' | ('t' << 8), 240, 360}); // TextOut "Text" at (360, 240)
        const std::string file = home.file("text.wmf");
        writeBytes(file, w.bytes(1440, 720, 1440));
        const Image page = openDocument(file)->readPage(0);
        // Ink where the word is (from x 37, y 25 on the page), none below it.
        int ink = 0, stray = 0;
        // At 1440 units per inch the text starts at 360, 240, which is pixel 37, 25, and 240 units
        // of height are 25 pixels. The outline of the thin pen runs near the page border, outside
        // both counted areas.
        for (int y = 25; y < 45; ++y)
            for (int x = 37; x < 110; ++x)
                ink += !isWhite(at(page, x, y));
        for (int y = 50; y < 65; ++y)
            for (int x = 37; x < 110; ++x)
                stray += !isWhite(at(page, x, y));
        EXPECT_GT(ink, 40);
        // The wide pen is almost 14 inches on a page of 1 inch, so its outline may cover the area
        // below the word. Only the thin pen has to leave it blank.
        if (penWidth < 100) {
            EXPECT_EQ(stray, 0);
        }
    }
}

TEST(Wmf, BadFilesAreRefused)
{
    fixtures::TempHome home;
    const std::string text = home.file("text.wmf");
    writeBytes(text, "this is not a metafile at all");
    EXPECT_EQ(firstPageError(text), "cannot open " + text + ": not a Windows metafile");

    // Placeable bounds of 32767 x 32767 inches.
    const std::string huge = home.file("huge.wmf");
    writeBytes(huge, Wmf().record(0x020B, {0, 0}).bytes(32767, 32767, 1));
    const std::string msg = firstPageError(huge);
    EXPECT_NE(msg.find("more than the limit"), std::string::npos) << msg;

    const std::string whole = boxWmf();
    // 30 bytes end inside the standard header, 8 bytes after the 22 of the placeable one. Dropping
    // the last 10 removes the 6-byte end record and the last two words of the rectangle.
    for (std::size_t keep : {std::size_t(30), whole.size() - 10}) {
        const std::string cut = home.file("cut" + std::to_string(keep) + ".wmf");
        writeBytes(cut, whole.substr(0, keep));
        const std::string why = firstPageError(cut);
        EXPECT_EQ(why.rfind("cannot open " + cut + ": ", 0), 0u) << keep << ": " << why;
    }
}
