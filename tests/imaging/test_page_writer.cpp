// Files of many pages written through the streaming writer: every format's
// pages and bytes, nothing of the target changed before commit (also under
// a file size limit and a kill), PDF appends as update sections, and
// bilevel TIFF strips copied as they are.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <tiffio.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <sstream>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixtures.h"
#include "imaging/document.h"
#include "imaging/error.h"
#include "imaging/page_writer.h"

using imaging::Error;
using imaging::Format;
using imaging::Image;

namespace {

namespace fs = std::filesystem;

// The pages differ in size, and in depth or resolution, so that a page in the wrong place or with
// another page's settings does not pass for the right one.
std::vector<Image> threePages()
{
    std::vector<Image> pages;
    pages.push_back(fixtures::textPage(300, 200, 1, 200, 200));
    pages.push_back(fixtures::textPage(180, 240, 8, 100, 100));
    pages.push_back(fixtures::textPage(120, 90, 1, 300, 300));
    return pages;
}

// Pages come as pointers, so a list can name the same page twice without a second image. The
// writer is committed after the last page and destroyed on return.
void writeAll(const std::string &path, Format format, const std::vector<const Image *> &pages, bool append = false)
{
    auto w = imaging::beginWrite(path, format, imaging::WriteOptions{append});
    for (const Image *p : pages)
        w->addPage(*p);
    w->commit();
}

void expectPages(const std::string &path, const std::vector<const Image *> &want)
{
    auto doc = imaging::openDocument(path);
    // A wrong count ends the helper here, before pages are asked for that the document does not
    // have.
    ASSERT_EQ(doc->pageCount(), int(want.size()));
    for (std::size_t k = 0; k < want.size(); ++k) {
        SCOPED_TRACE("page " + std::to_string(k + 1));
        std::string why;
        EXPECT_TRUE(fixtures::samePixels(doc->readPage(int(k)), *want[k], &why)) << why;
    }
}

// Hidden files in `dir`: what a write would leave behind beside its target.
std::vector<std::string> strayFiles(const QString &dir)
{
    // The directory iterator leaves out the entries for the directory itself and its parent, so an
    // empty list means there is no hidden file.
    std::vector<std::string> out;
    for (const auto &e : fs::directory_iterator(dir.toStdString()))
        if (e.path().filename().string()[0] == '.')
            out.push_back(e.path().filename().string());
    return out;
}

// Takes the text between the label and the end of its line, without the leading spaces: a line
// "Pages:   4" gives "4". The 6 is the length of the label.
std::string pdfinfoPages(const std::string &pdf)
{
    const std::string out = fixtures::commandOutput("pdfinfo '" + pdf + "'");
    const auto at = out.find("Pages:");
    return at == std::string::npos ? "<none>"
                                   : out.substr(out.find_first_not_of(' ', at + 6),
                                                out.find('\n', at) - out.find_first_not_of(' ', at + 6));
}

// Looks for the sentence qpdf prints for a file without errors, so output that lacks it, such as
// that of a failed run, counts as not clean.
bool qpdfClean(const std::string &pdf)
{
    return fixtures::commandOutput("qpdf --check '" + pdf + "'").find("No syntax or stream encoding errors")
           != std::string::npos;
}

const Format kMultiPage[] = {Format::Tiff, Format::Dcx, Format::Pdf};

TEST(PageWriter, ManyPagesReadBackInEveryFormatThatHoldsThem)
{
    fixtures::TempHome home;
    const std::vector<Image> pages = threePages();
    for (Format f : kMultiPage) {
        SCOPED_TRACE(imaging::formatName(f));
        const std::string path = home.file(std::string("many.") + imaging::formatName(f));
        // Three steps on one path: a new file, an append that needs the old pages, and a
        // replacement that must drop all five.
        writeAll(path, f, {&pages[0], &pages[1], &pages[2]});
        expectPages(path, {&pages[0], &pages[1], &pages[2]});

        // Appended pages follow; the first ones stay as they were.
        writeAll(path, f, {&pages[2], &pages[0]}, true);
        expectPages(path, {&pages[0], &pages[1], &pages[2], &pages[2], &pages[0]});
        // Without append the file holds only the new pages.
        writeAll(path, f, {&pages[1]});
        expectPages(path, {&pages[1]});
    }
}

TEST(PageWriter, OnePageFormatsRefuseASecondPageAndWriteNothing)
{
    fixtures::TempHome home;
    const Image page = fixtures::textPage(64, 48, 8, 100, 100);
    const struct {
        Format format;
        const char *name;
    } cases[] = {
        {Format::Png, "PNG"}, {Format::Gif, "GIF"}, {Format::Bmp, "BMP"}, {Format::Jpeg, "JPEG"}, {Format::Pcx, "PCX"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = home.file(std::string("one.") + imaging::formatName(c.format));
        {
            // The writer lives in a block of its own, so it is destroyed before the checks for the
            // target and for hidden files.
            auto w = imaging::beginWrite(path, c.format);
            w->addPage(page);
            try {
                w->addPage(page);
                ADD_FAILURE() << "a second page was taken";
            } catch (const Error &e) {
                EXPECT_EQ(std::string(e.what()), "cannot write " + path + ": a " + c.name + " file holds one page");
            }
            // The first page was accepted, but committing it alone would leave a file that is not
            // what was asked for.
            EXPECT_THROW(w->commit(), Error) << "a writer that failed must not commit";
        }
        EXPECT_FALSE(fs::exists(path));
        EXPECT_EQ(strayFiles(home.path()), std::vector<std::string>{});

        // The refusal must not get in the way of a later write to the same path; after it,
        // appending to the file that now exists is refused as well.
        writeAll(path, c.format, {&page});
        EXPECT_EQ(imaging::openDocument(path)->pageCount(), 1);
        EXPECT_THROW(imaging::beginWrite(path, c.format, imaging::WriteOptions{true}), Error);
    }
}

// Runs `work` in a child process under a file size limit of `limit` bytes
// and returns what it threw ("" when it finished).
std::string inChildWithSizeLimit(rlim_t limit, const std::function<void()> &work)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "<no pipe>";
    // The limit is set in a child because lowering the hard limit cannot be undone by an ordinary
    // process, and it would hold for the rest of the tests.
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // With the signal ignored, a write beyond the limit fails with an error that the writer
        // can report; by default the signal would end the child.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit rl{limit, limit};
        setrlimit(RLIMIT_FSIZE, &rl);
        std::string message;
        try {
            work();
        } catch (const std::exception &e) {
            message = e.what();
        }
        (void)!write(fds[1], message.data(), message.size());
        // Leaves at once, without the exit handlers and the flushing of buffers that the child
        // inherited from the test process.
        _exit(0);
    }
    // The parent's copy of the writing end has to go, or the loop below would wait for an end of
    // file that cannot come.
    close(fds[1]);
    std::string message;
    char buf[512];
    // Reads until the child has closed its end by exiting; the message may arrive in pieces.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        message.append(buf, std::size_t(n));
    close(fds[0]);
    int status = 0;
    // Collects the child, so that none is left as a zombie.
    waitpid(pid, &status, 0);
    return message;
}

TEST(PageWriter, AWriteNotCommittedLeavesTheTargetAsItWas)
{
    fixtures::TempHome home;
    const std::vector<Image> pages = threePages();
    // Each way returns what it threw ("" for none); `path` holds one page.
    const struct {
        const char *name;
        std::function<std::string(const std::string &path, Format f, bool append)> run;
        // Null means that the way ends without an error, and an empty message is expected.
        const char *reason; // after "VERB PATH: "
        bool saysAppend; // VERB is "cannot append to" when appending
    } ways[] = {
        {"dropped without commit",
         [&](const std::string &path, Format f, bool append) {
             // The comparison after both pages shows that adding pages leaves the target alone;
             // the writer is then destroyed on return without a commit.
             const std::string before = fixtures::readBytes(path);
             auto w = imaging::beginWrite(path, f, imaging::WriteOptions{append});
             w->addPage(pages[1]);
             w->addPage(pages[2]);
             EXPECT_EQ(fixtures::readBytes(path), before) << "changed before commit";
             return std::string();
         },
         nullptr, false},
        {"commit without pages",
         [&](const std::string &path, Format f, bool append) {
             try {
                 imaging::beginWrite(path, f, imaging::WriteOptions{append})->commit();
             } catch (const Error &e) {
                 return std::string(e.what());
             }
             return std::string();
         },
         "there is no image to write", false},
        {"file size limit midway",
         [&](const std::string &path, Format f, bool append) {
             // Room for the old file and about one more page, not forty.
             return inChildWithSizeLimit(fs::file_size(path) + 6000, [&] {
                 // Runs in the child, so the error reaches the test only as text through the pipe.
                 // The limit applies to the size of each file, not to the sum of what is written.
                 auto w = imaging::beginWrite(path, f, imaging::WriteOptions{append});
                 for (int k = 0; k < 40; ++k)
                     w->addPage(pages[std::size_t(k % 3)]);
                 w->commit();
             });
         },
         "File too large", true},
    };
    for (const auto &way : ways) {
        for (Format f : kMultiPage) {
            for (bool append : {false, true}) {
                SCOPED_TRACE(std::string(way.name) + ", " + imaging::formatName(f)
                             + (append ? " appending" : " replacing"));
                const std::string path = home.file(std::string("kept.") + imaging::formatName(f));
                // Every combination starts from a fresh one-page file, so an earlier one cannot
                // hide a change.
                writeAll(path, f, {&pages[0]});
                const std::string before = fixtures::readBytes(path);
                // Only the size limit case changes its wording for an append; the commit without
                // pages says "cannot write" either way.
                const std::string verb = append && way.saysAppend ? "cannot append to " : "cannot write ";
                EXPECT_EQ(way.run(path, f, append), way.reason ? verb + path + ": " + way.reason : "");
                EXPECT_EQ(fixtures::readBytes(path), before);
                EXPECT_EQ(strayFiles(home.path()), std::vector<std::string>{});
            }
        }
    }
}

TEST(PageWriter, KilledWriteLeavesTheTargetAndNoOtherFile)
{
    fixtures::TempHome home;
    const std::vector<Image> pages = threePages();
    for (Format f : kMultiPage) {
        SCOPED_TRACE(imaging::formatName(f));
        const std::string path = home.file(std::string("killed.") + imaging::formatName(f));
        writeAll(path, f, {&pages[0]});
        const std::string before = fixtures::readBytes(path);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // A real process is needed here: SIGKILL cannot be caught, so no destructor or handler of
        // the writer gets to clean up.
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            auto w = imaging::beginWrite(path, f, imaging::WriteOptions{true});
            w->addPage(pages[1]);
            w->addPage(pages[2]);
            (void)!write(fds[1], "x", 1);
            pause(); // killed here, with the pages written and not committed
            _exit(0);
        }
        // Without this, a child that died early would leave the read below waiting; now it returns
        // 0 and the expectation fails.
        close(fds[1]);
        char c = 0;
        // Waits for the child's byte, which is sent after both pages were added, so the kill falls
        // between the last page and the commit.
        EXPECT_EQ(read(fds[0], &c, 1), 1) << "the child did not write its pages";
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        close(fds[0]);
        // Confirms that the child died by the signal and did not leave by itself.
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(fixtures::readBytes(path), before);
        EXPECT_EQ(strayFiles(home.path()), std::vector<std::string>{});
    }
}

// ------------------------------------------------------------ PDF updates

TEST(PdfUpdate, AppendKeepsTheOriginalBytesAndAddsASection)
{
    fixtures::TempHome home;
    const std::vector<Image> pages = threePages();
    const std::string own = home.file("own.pdf");
    writeAll(own, Format::Pdf, {&pages[0], &pages[1]});
    // The first three files have to grow by appending only. The encrypted one opens without a
    // password, since its user password is empty, but is expected to be written anew.
    const struct {
        const char *name;
        std::string qpdfArgs; // how qpdf rewrites the file first; empty: as written
        bool extended; // the original bytes stay
    } cases[] = {
        {"own file", "", true},
        {"cross-reference stream", "--object-streams=generate", true},
        {"linearized", "--linearize", true},
        {"encrypted without a password", "--encrypt '' owner 256 --", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = home.file(std::string(c.name) + ".pdf");
        if (c.qpdfArgs.empty())
            fs::copy_file(own, path, fs::copy_options::overwrite_existing);
        else
            fixtures::commandOutput("qpdf " + c.qpdfArgs + " '" + own + "' '" + path + "'");
        // Taken after qpdf has rewritten the file, so the bytes to be kept are those of the
        // variant and not of own.pdf.
        const std::string before = fixtures::readBytes(path);

        writeAll(path, Format::Pdf, {&pages[2]}, true);
        // A second update section after the first.
        writeAll(path, Format::Pdf, {&pages[0]}, true);

        const std::string after = fixtures::readBytes(path);
        ASSERT_GT(after.size(), before.size());
        // Checked in both directions: a file to be extended must begin with its old bytes, and the
        // encrypted one must not.
        EXPECT_EQ(after.compare(0, before.size(), before) == 0, c.extended);
        EXPECT_TRUE(qpdfClean(path));
        // Two original pages and one from each append.
        EXPECT_EQ(pdfinfoPages(path), "4");
        expectPages(path, {&pages[0], &pages[1], &pages[2], &pages[0]});
    }
}

TEST(PdfUpdate, AddedPagesDoNotTakeOnTheTurnAndCropOfTheTreesRoot)
{
    fixtures::TempHome home;
    const std::vector<Image> pages = threePages();
    const std::string own = home.file("own.pdf"), qdf = home.file("own.qdf"), turned = home.file("turned.pdf");
    writeAll(own, Format::Pdf, {&pages[0]});
    // The root of the page tree turned and cropped, as other writers leave it.
    fixtures::commandOutput("qpdf --qdf --object-streams=disable '" + own + "' '" + qdf + "'");
    // The QDF form is plain text with the keys indented by two spaces, so sed can put two more
    // keys before the type of the page tree's root. That shifts the offsets in the file, and
    // fix-qdf computes them again. Rotate and CropBox are inherited by pages that do not set their
    // own.
    fixtures::commandOutput("sed -i 's|^  /Type /Pages|  /Rotate 90\\n  /CropBox [0 0 10 10]\\n  /Type /Pages|' '" + qdf
                            + "' && fix-qdf '" + qdf + "' > '" + turned + "'");
    // Makes sure that the edit took effect; had sed matched nothing, the rest would pass without
    // testing anything.
    ASSERT_NE(fixtures::commandOutput("pdfinfo '" + turned + "'").find("rot:        90"), std::string::npos);

    writeAll(turned, Format::Pdf, {&pages[1]}, true);
    const std::string info = fixtures::commandOutput("pdfinfo -box -f 2 -l 2 '" + turned + "'");
    EXPECT_NE(info.find("Page    2 rot:   0"), std::string::npos) << info;
    // The whole page in points: 180 pixels at 100 per inch are 1.8 inches or 129.6 points, and 240
    // pixels are 172.8. An inherited box would be 10 by 10.
    EXPECT_NE(info.find("Page    2 CropBox:       0.00     0.00   129.60   172.80"), std::string::npos) << info;
    std::string why;
    EXPECT_TRUE(fixtures::samePixels(imaging::openDocument(turned)->readPage(1), pages[1], &why)) << why;
}

// ------------------------------------------------------------ stored pages

// The raw strips of every page of a TIFF, highest bit first.
std::vector<std::vector<std::string>> rawStrips(const std::string &path, bool *reversed = nullptr)
{
    // One list of strips for each page; a file that cannot be opened gives no pages.
    std::vector<std::vector<std::string>> pages;
    TIFF *t = TIFFOpen(path.c_str(), "r");
    if (!t)
        return pages;
    // Opening the file has already read the first directory, so the loop moves on only after
    // handling it.
    do {
        std::vector<std::string> strips;
        std::uint16_t fill = FILLORDER_MSB2LSB;
        // A file without the tag yields the default, highest bit first.
        TIFFGetFieldDefaulted(t, TIFFTAG_FILLORDER, &fill);
        if (reversed)
            *reversed = fill == FILLORDER_LSB2MSB;
        for (std::uint32_t s = 0; s < TIFFNumberOfStrips(t); ++s) {
            // The size is that of the compressed data as stored, not of the decoded rows.
            std::string strip(std::size_t(TIFFRawStripSize(t, s)), '\0');
            TIFFReadRawStrip(t, s, strip.data(), tmsize_t(strip.size()));
            // Raw strips come in the bit order of the file. Turning them here lets files of either
            // order be compared byte by byte.
            if (fill == FILLORDER_LSB2MSB)
                TIFFReverseBits(reinterpret_cast<std::uint8_t *>(strip.data()), tmsize_t(strip.size()));
            strips.push_back(strip);
        }
        pages.push_back(strips);
    } while (TIFFReadDirectory(t));
    TIFFClose(t);
    return pages;
}

// A bilevel G4 TIFF whose bit 1 is white: the same page as `page` shows.
void writeMinIsBlack(const std::string &path, const Image &page)
{
    // A new image is made and the page stays as it is. Leptonica's bit 1 is black, so after
    // inverting it is white, as min-is-black has it.
    Image inverted(pixInvert(nullptr, page.get()));
    TIFF *t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, std::uint32_t(page.width()));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, std::uint32_t(page.height()));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    // All rows in one strip, the form in which the fax data can be copied whole.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, std::uint32_t(page.height()));
    TIFFSetField(t, TIFFTAG_XRESOLUTION, float(page.xres()));
    TIFFSetField(t, TIFFTAG_YRESOLUTION, float(page.yres()));
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // Leptonica pads rows to 32 bits: 344 pixels take 43 bytes but 11 words, so the buffer has 44.
    // libtiff reads only the bytes its scanline needs.
    std::vector<std::uint8_t> row(std::size_t(pixGetWpl(inverted.get())) * 4);
    for (int y = 0; y < page.height(); ++y) {
        const l_uint32 *line = pixGetData(inverted.get()) + std::size_t(y) * std::size_t(pixGetWpl(inverted.get()));
        // The macro picks bytes from the left of the picture whatever the byte order of the
        // machine; copying the words as they lie would swap them on a little-endian one.
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = std::uint8_t(GET_DATA_BYTE(line, i));
        TIFFWriteScanline(t, row.data(), std::uint32_t(y), 0);
    }
    TIFFWriteDirectory(t);
    TIFFClose(t);
}

// Each image stream of `pdf` in page order: its raw bytes and its dictionary.
std::vector<std::pair<std::string, std::string>> pdfImages(const std::string &pdf)
{
    std::vector<std::pair<std::string, std::string>> out;
    const std::string listing = fixtures::commandOutput("pdfimages -list '" + pdf + "'");
    std::istringstream lines(listing);
    std::string line;
    // The first two lines are the column titles and a rule.
    std::getline(lines, line);
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        // The object number is the eleventh column, so the ten before it have to be read as well;
        // the rest of the line is ignored.
        std::string page, num, type, w, h, color, comp, bpc, enc, interp, obj;
        f >> page >> num >> type >> w >> h >> color >> comp >> bpc >> enc >> interp >> obj;
        // Raw means without undoing the stream's filter, so the bytes can be compared with those
        // of a TIFF strip.
        const std::string raw =
            fixtures::commandOutput("qpdf --show-object=" + obj + " --raw-stream-data '" + pdf + "'");
        const std::string dict = fixtures::commandOutput("qpdf --show-object=" + obj + " '" + pdf + "'");
        out.emplace_back(raw, dict);
    }
    return out;
}

// Two bilevel pages as the engine writes them (one G4 strip each), and as
// tiffcp stores them with the lowest bit first and in strips of 16 rows.
class StoredPages : public testing::Test {
protected:
    void SetUp() override
    {
        // own.tif comes first, as tiffcp makes the other two from it. At 16 rows per strip the
        // pages of 220 and 400 rows become 14 and 25 strips.
        writeAll(own, Format::Tiff, {&a, &b});
        fixtures::commandOutput("tiffcp -f lsb2msb '" + own + "' '" + lsb + "'");
        fixtures::commandOutput("tiffcp -r 16 '" + own + "' '" + strips + "'");
    }
    // Every page of `in` added as a page of a document, as convert does.
    std::unique_ptr<imaging::Document> copyPages(const std::string &in, const std::string &out, Format f)
    {
        auto doc = imaging::openDocument(in);
        auto w = imaging::beginWrite(out, f);
        // Passing the document and a page number, not a decoded image, gives the writer access to
        // the page as it is stored.
        for (int k = 0; k < doc->pageCount(); ++k)
            w->addPage(*doc, k);
        w->commit();
        // The source is returned open, so that a test can read the same pages for comparison.
        return doc;
    }

    // Declared before the paths, since members are initialised in this order and the paths are
    // made from it.
    fixtures::TempHome home;
    // A width of 344 fills whole bytes and 300 does not, and the first page has different
    // resolutions across and down.
    const Image a = fixtures::textPage(344, 220, 1, 204, 196), b = fixtures::textPage(300, 400, 1, 300, 300);
    const std::string own = home.file("own.tif"), lsb = home.file("lsb.tif"), strips = home.file("strips.tif");
};

TEST_F(StoredPages, FaxStripsGoIntoPdfAsTheyAre)
{
    const std::string black = home.file("black.tif"), g3 = home.file("g3.tif"), g3fill = home.file("g3fill.tif");
    writeMinIsBlack(black, a);
    // More rows per strip than either page has, so each page stays in one strip.
    fixtures::commandOutput("tiffcp -c g3:1d -r 100000 '" + own + "' '" + g3 + "'");
    fixtures::commandOutput("tiffcp -c g3:2d:fill -r 100000 '" + own + "' '" + g3fill + "'");
    const struct {
        std::string tiff;
        bool copied; // one strip: copied; several: decoded and coded anew as G4
        // Null means that the key must be absent from the dictionary.
        const char *blackIs1;
        // The K entry names the coding: negative for G4, 0 for G3 in one dimension, positive for
        // G3 with two-dimensional rows mixed in.
        std::string k = "/K -1"; // G3 rows start with end-of-line codes

    } cases[] = {{own, true, nullptr},     {lsb, true, nullptr},        {black, true, "/BlackIs1 true"},
                 {strips, false, nullptr}, {g3, true, nullptr, "/K 0"}, {g3fill, true, nullptr, "/K 4"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tiff);
        const std::string pdf = c.tiff + ".pdf";
        auto doc = copyPages(c.tiff, pdf, Format::Pdf);
        EXPECT_TRUE(qpdfClean(pdf));
        const auto tiffStrips = rawStrips(c.tiff);
        const auto images = pdfImages(pdf);
        ASSERT_EQ(images.size(), tiffStrips.size());
        for (std::size_t k = 0; k < images.size(); ++k) {
            SCOPED_TRACE("page " + std::to_string(k + 1));
            const Image page = doc->readPage(int(k));
            const std::string &dict = images[k].second;
            EXPECT_NE(dict.find("/CCITTFaxDecode"), std::string::npos) << dict;
            // Pages in several strips are coded anew, and then G4 is expected whatever the table
            // says.
            const std::string coding = c.copied ? c.k : "/K -1";
            EXPECT_NE(dict.find(coding), std::string::npos) << dict;
            // Only the two G3 cases have end-of-line codes, so the entry must be there for them
            // and missing for G4.
            EXPECT_EQ(dict.find("/EndOfLine true") != std::string::npos, coding != "/K -1") << dict;
            EXPECT_NE(dict.find("/Columns " + std::to_string(page.width())), std::string::npos) << dict;
            EXPECT_NE(dict.find("/Rows " + std::to_string(page.height())), std::string::npos) << dict;
            EXPECT_EQ(dict.find("/BlackIs1") != std::string::npos, c.blackIs1 != nullptr) << dict;
            if (c.blackIs1) {
                EXPECT_NE(dict.find(c.blackIs1), std::string::npos) << dict;
            }
            // Holds in both directions: a copied page equals its only strip, while a recoded one
            // must differ from the first of its strips. For lsb.tif, rawStrips has already turned
            // the bits to the order compared here.
            EXPECT_EQ(images[k].first == tiffStrips[k][0], c.copied);

            // The same pixels through the engine's reader and through Poppler.
            std::string why;
            EXPECT_TRUE(fixtures::samePixels(imaging::openDocument(pdf)->readPage(int(k)), page, &why)) << why;
            const std::string base = pdf + ".page";
            // Drawing at the page's own resolution gives one dot per stored pixel, so the result
            // can be compared without scaling. With -singlefile the output name has no page
            // number.
            fixtures::commandOutput("pdftoppm -mono -singlefile -f " + std::to_string(k + 1) + " -l "
                                    + std::to_string(k + 1) + " -rx " + std::to_string(page.xres()) + " -ry "
                                    + std::to_string(page.yres()) + " '" + pdf + "' '" + base + "'");
            const Image drawn(pixRead((base + ".pbm").c_str()));
            EXPECT_TRUE(fixtures::samePixels(drawn, page, &why)) << "pdftoppm: " << why;
        }
    }
}

TEST_F(StoredPages, BilevelStripsGoIntoTiffAsTheyAre)
{
    const std::string lzw = home.file("lzw.tif");
    fixtures::commandOutput("tiffcp -c lzw '" + own + "' '" + lzw + "'");
    // Several strips and LZW are included here because a TIFF can hold them unchanged, unlike the
    // PDF case with its single fax stream.
    for (const std::string &in : {own, lsb, strips, lzw}) {
        SCOPED_TRACE(in);
        const std::string out = in + ".copy.tif";
        copyPages(in, out, Format::Tiff);
        // Compares page by page and strip by strip, so the division into strips must be kept as
        // well as the bytes. The bit order is evened out on both sides.
        EXPECT_EQ(rawStrips(out), rawStrips(in));
        expectPages(out, {&a, &b});
    }
}

} // namespace
