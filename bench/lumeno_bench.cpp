// lumeno-bench [--runs N] [--dir DIR] [CASE...]
//
// Makes its own documents (A4 pages of about 60 lines of 11-point text as
// CCITT G4 TIFF at 300 and 600 dpi, a 1000-page G4 file, long files of 200 and
// 10 000 short pages, a 4000 x 3000 JPEG photo), then times the page turn of
// the engine against libtiff's bare decode of the same pages and against the
// ways other viewers and tools show them. The cases run interleaved (one
// repetition of each in turn), and every page turn goes through different
// pages. Prints a table of medians, then name=value lines with the ratios and
// their targets.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <tiffio.h>

#include "bench_cases.h"
#include "find_case.h"
#include "imaging/document.h"
#include "imaging/error.h"
#include "imaging/render.h"
#include "pdf_case.h"
#include "peak_memory_case.h"
#include "recognition_case.h"
#include "searchable_case.h"
#include "soak_case.h"
#include "text/cache.h"
#include "text/settings.h"
#include "thumbnail_case.h"
#include "tools/text_page.h"
#include "vector_drawing_case.h"
#include "vector_pdf_case.h"
#include "window_turn_case.h"
#include "writer_case.h"

namespace fs = std::filesystem;

extern char **environ;

namespace {

// The size that the fitted renders and the Qt scales aim at. The case descriptions and the
// arguments of the child processes spell out 1280 and 1024 themselves, so a change here has to be
// made there too.
const QSize kViewport(1280, 1024);
constexpr int kManyPages = 1000;
constexpr int kLongPages = 10000, kShortPages = 200;
// How many different pages a turn case goes round. With 15 rounds and the warm-up, a 300 dpi case
// makes 16 turns: pages 0 to 5 twice, then 0 to 3.
constexpr int kTurnPages300 = 6, kTurnPages600 = 4;
constexpr int kTextPages = 40; // a long fax, recognised

// Results are handed to this so the compiler cannot drop the work.
volatile std::size_t gSink = 0;
void keep(const QImage &img)
{
    // constBits() reads without detaching, so no copy of the pixels is added to the measured time.
    // The image must not be null, since its first byte is read.
    gSink = gSink + std::size_t(img.width()) + std::size_t(img.constBits()[0]);
}

// ------------------------------------------------------------ documents

imaging::Image textPage(int dpi, int number = 1, int count = 1, int lines = 60)
{
    tools::TextPageLayout layout;
    layout.pageNumber = number;
    layout.pageCount = count;
    // A4 in millimetres turned into pixels: at 300 dpi 210 / 25.4 * 300 = 2480.3 and 297 / 25.4 *
    // 300 = 3507.9, which round to 2480 x 3508; at 600 dpi it is 4961 x 7016.
    layout.pixels = QSize(int(std::lround(210 / 25.4 * dpi)), int(std::lround(297 / 25.4 * dpi)));
    layout.xres = layout.yres = dpi;
    layout.pointSize = 11;
    layout.lineSpacing = 1.0;
    layout.marginInch = 0.5;
    layout.maxLines = lines;
    layout.title = QStringLiteral("Records office: monthly report");
    return tools::toBilevel(tools::drawTextPage(layout), dpi, dpi);
}

// Lets a unique_ptr own the handle, so that the file is closed on every way out, exceptions
// included. A unique_ptr does not call its deleter on null, so a failed open closes nothing.
struct TiffCloser {
    void operator()(TIFF *t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// Turns libtiff's null handle into an exception, so callers can use the result without a check of
// their own.
TiffPtr openTiff(const std::string &path, const char *mode)
{
    TiffPtr t(TIFFOpen(path.c_str(), mode));
    if (!t)
        throw imaging::Error("cannot open " + path + " with libtiff");
    return t;
}

// The same compressed page, copied raw into every directory: a long G4
// document without encoding it a thousand times.
void writeManyPages(const std::string &src, const std::string &dst, int pages)
{
    // Opening for reading stops at the first directory, so only page one of `src` is copied,
    // however many pages it has. That page must be 1-bit G4 with one sample per pixel: those tags
    // are written below as constants, not read from the source.
    TiffPtr in = openTiff(src, "r");
    std::uint32_t w = 0, h = 0, rps = 0;
    std::uint16_t photometric = PHOTOMETRIC_MINISWHITE, fill = FILLORDER_MSB2LSB, unit = RESUNIT_INCH;
    float xres = 0, yres = 0;
    TIFFGetField(in.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(in.get(), TIFFTAG_IMAGELENGTH, &h);
    // The defaulted getter fills in the standard value where the source leaves a tag out. The fill
    // order and the photometric meaning must travel with the bytes: the strips are copied
    // undecoded, and another value would make a reader take the same bits in reverse order or with
    // black and white swapped.
    TIFFGetFieldDefaulted(in.get(), TIFFTAG_ROWSPERSTRIP, &rps);
    TIFFGetFieldDefaulted(in.get(), TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(in.get(), TIFFTAG_FILLORDER, &fill);
    TIFFGetFieldDefaulted(in.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
    TIFFGetField(in.get(), TIFFTAG_XRESOLUTION, &xres);
    TIFFGetField(in.get(), TIFFTAG_YRESOLUTION, &yres);
    std::vector<std::vector<std::uint8_t>> strips(TIFFNumberOfStrips(in.get()));
    for (std::uint32_t s = 0; s < strips.size(); ++s) {
        // The raw strip size is the number of compressed bytes, so each buffer holds exactly what
        // goes into the copies.
        strips[s].resize(std::size_t(TIFFRawStripSize(in.get(), s)));
        if (TIFFReadRawStrip(in.get(), s, strips[s].data(), tmsize_t(strips[s].size())) < 0)
            throw imaging::Error("cannot read the strips of " + src);
    }
    TiffPtr out = openTiff(dst, "w");
    // TIFFWriteDirectory leaves an empty directory behind it, so the full set of tags has to be
    // given again for each page, and before its strips are written.
    for (int p = 0; p < pages; ++p) {
        TIFF *t = out.get();
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
        TIFFSetField(t, TIFFTAG_FILLORDER, fill);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rps);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, xres);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, yres);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, unit);
        // The page number counts from 0 and both values are 16 bits wide in TIFF, which is enough
        // for the 10 000 pages of the longest file made here.
        TIFFSetField(t, TIFFTAG_PAGENUMBER, std::uint16_t(p), std::uint16_t(pages));
        // Writing raw passes the bytes by the encoder. The strip layout has to match the source,
        // which is why the rows per strip were copied as well.
        for (std::uint32_t s = 0; s < strips.size(); ++s)
            if (TIFFWriteRawStrip(t, s, strips[s].data(), tmsize_t(strips[s].size())) < 0)
                throw imaging::Error("cannot write " + dst);
        // Ends this page and links its directory to the chain; what follows belongs to the next
        // page.
        if (!TIFFWriteDirectory(t))
            throw imaging::Error("cannot write " + dst);
    }
}

// ------------------------------------------------------------ the ways of showing a page

// Offsets of the page directories of a TIFF file, as libtiff finds them.
std::vector<toff_t> directoryOffsets(const std::string &path)
{
    TiffPtr t = openTiff(path, "r");
    std::vector<toff_t> out;
    // The first directory is already current after opening, so its offset is taken before the
    // first step. TIFFReadDirectory returns 0 after the last one, which ends the loop: a file of
    // six pages gives six offsets.
    do
        out.push_back(TIFFCurrentDirOffset(t.get()));
    while (TIFFReadDirectory(t.get()));
    return out;
}

// A document of `count` different text pages.
void writeTextPages(const std::string &path, int dpi, int count)
{
    // The last argument is false for the first page, which starts the file, and true for the rest,
    // which are added to it. main() checks afterwards that the file has exactly the pages asked
    // for.
    for (int k = 0; k < count; ++k)
        imaging::writePage(textPage(dpi, k + 1, count), path, imaging::Format::Tiff, k > 0);
}

// Turns through the pages 0, 1, ..., n-1, 0, ... one per call.
struct PageCycle {
    int n;
    int next = 0;
    // Returns the page to show now and moves on to the next: with n = 6 the calls give 0, 1, 2, 3,
    // 4, 5, 0 and so on. n must be above zero, as it is a divisor.
    int operator()()
    {
        const int k = next;
        next = (next + 1) % n;
        return k;
    }
};

// libtiff alone: every strip of the page at `offset` decoded into one buffer,
// nothing else.
void libtiffFloor(const std::string &path, toff_t offset = 0)
{
    // The file is opened and closed on each call, so that cost is part of the floor. An offset of
    // 0 means the first page, which is current after opening; other pages are reached directly
    // through their directory's offset, without a walk along the chain.
    TiffPtr t = openTiff(path, "r");
    if (offset && !TIFFSetSubDirectory(t.get(), offset))
        throw imaging::Error("libtiff cannot find a page of " + path);
    const tmsize_t stripSize = TIFFStripSize(t.get());
    const std::uint32_t strips = TIFFNumberOfStrips(t.get());
    // Room for all strips at full size; the last one may be shorter. A plain new[] leaves the
    // bytes unset, where a std::vector would first spend time on zeroing them.
    std::unique_ptr<std::uint8_t[]> buf(new std::uint8_t[std::size_t(stripSize) * strips]);
    tmsize_t at = 0;
    for (std::uint32_t s = 0; s < strips; ++s) {
        // A size of -1 asks for the whole strip. The return value is the number of bytes decoded,
        // and the next strip goes right behind them.
        const tmsize_t n = TIFFReadEncodedStrip(t.get(), s, buf.get() + at, -1);
        if (n < 0)
            throw imaging::Error("libtiff cannot decode " + path);
        at += n;
    }
    // One decoded byte goes to the sink, so the result of the decoding counts as used.
    gSink = gSink + buf[std::size_t(at / 2)];
}

// The fax decoder's own work and nothing more: libtiff decodes every strip
// of the page at `offset` into run lengths, and a fill that writes nothing
// takes them. What a page turn cannot go below.
void runsFloor(const std::string &path, toff_t offset = 0)
{
    using Fill = void (*)(unsigned char *, std::uint32_t *, std::uint32_t *, std::uint32_t);
    // Static because the fill must be a plain function pointer, which a lambda can only become
    // when it captures nothing. The count is not reset between calls; it only feeds the sink, so
    // its wrapping round changes no measurement.
    static std::uint32_t runCount = 0;
    const Fill nothing = [](unsigned char *, std::uint32_t *runs, std::uint32_t *erun, std::uint32_t) {
        runCount = runCount + std::uint32_t(erun - runs);
    };
    TiffPtr t = openTiff(path, "r");
    if (offset && !TIFFSetSubDirectory(t.get(), offset))
        throw imaging::Error("libtiff cannot find a page of " + path);
    // Set after the page has been chosen: the tag belongs to the fax codec of the current
    // directory, and reading another directory sets the codec up anew with its normal fill. A page
    // that is not fax-compressed does not know the tag and ends up in the exception.
    if (!TIFFSetField(t.get(), TIFFTAG_FAXFILLFUNC, nothing))
        throw imaging::Error("libtiff takes no fill routine for " + path);
    const tmsize_t stripSize = TIFFStripSize(t.get());
    // Never written: the fill writes nothing.
    std::unique_ptr<std::uint8_t[]> buf(new std::uint8_t[std::size_t(stripSize)]);
    // One strip's buffer serves for all of them, since nothing in it is used afterwards.
    for (std::uint32_t s = 0; s < TIFFNumberOfStrips(t.get()); ++s)
        if (TIFFReadEncodedStrip(t.get(), s, buf.get(), -1) < 0)
            throw imaging::Error("libtiff cannot decode " + path);
    gSink = gSink + runCount;
}

// Reads page k and renders it to fit, the scaling following the decoder.
QImage readFitted(imaging::Document &doc, int k)
{
    // The turn as measured by turn_* and open_turn_*: one call reads and renders, and only the
    // picture is handed back. The document is the caller's, so whether its opening is timed
    // depends on where the caller opens it.
    imaging::ViewParams view;
    view.fitMode = imaging::FitMode::Window;
    view.viewport = kViewport;
    return imaging::readAndShow(doc, k, view, imaging::kDefaultScaleMethod).shown;
}

// The same picture with no 1-bit page made: what a turn that only shows needs.
QImage shownFitted(imaging::Document &doc, int k)
{
    // The view must stay the same as in readFitted, so that the two cases differ in the reading
    // call alone.
    imaging::ViewParams view;
    view.fitMode = imaging::FitMode::Window;
    view.viewport = kViewport;
    return imaging::readShown(doc, k, view, imaging::kDefaultScaleMethod).shown;
}

QImage showFitted(const imaging::Image &page)
{
    imaging::ViewParams view;
    view.fitMode = imaging::FitMode::Window;
    view.viewport = kViewport;
    // The scale is worked out from the page and the viewport first; the region then spans the
    // whole scaled page from its origin, so the full picture is rendered and not just a part. No
    // reading is involved, which is what makes render_* the rendering half of a turn.
    const imaging::Scale s = imaging::computeScale(page.width(), page.height(), view);
    return imaging::renderRegion(page, s, QRect(QPoint(0, 0), imaging::scaledSize(page.width(), page.height(), s)),
                                 imaging::kDefaultScaleMethod);
}

// Qt's own TIFF plugin and a smooth scale, as a plain Qt viewer shows a page.
void qtReader(const std::string &path)
{
    QImageReader reader(QString::fromStdString(path), "tiff");
    const QImage img = reader.read();
    // QImageReader reports failure by a null image and does not throw, so it is turned into an
    // exception here; otherwise keep() would read from an image without pixels.
    if (img.isNull())
        throw imaging::Error("Qt's TIFF reader cannot read " + path + ": " + reader.errorString().toStdString());
    // Keeping the aspect ratio makes the height the limit for an upright page: 2480 x 3508 becomes
    // roughly 724 x 1024.
    keep(img.scaled(kViewport, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// Okular's way: the whole page as 32-bit RGBA, then a smooth scale.
void rgbaReader(const std::string &path)
{
    TiffPtr t = openTiff(path, "r");
    std::uint32_t w = 0, h = 0;
    TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &h);
    // The cast comes before the multiplication so that the product is not formed in 32 bits. A 300
    // dpi page takes 2480 * 3508 * 4 bytes, about 35 million.
    std::unique_ptr<std::uint32_t[]> raster(new std::uint32_t[std::size_t(w) * h]);
    // The top-left orientation is asked for because libtiff's default puts the bottom row first,
    // which would show the page upside down. The final 0 tells libtiff to carry on past decoding
    // errors where it can.
    if (!TIFFReadRGBAImageOriented(t.get(), w, h, raster.get(), ORIENTATION_TOPLEFT, 0))
        throw imaging::Error("libtiff cannot read " + path + " as RGBA");
    t.reset();
    // This QImage borrows the raster without copying it. The raster is declared earlier and so is
    // freed later, and it must stay that way while the image is in use.
    const QImage img(reinterpret_cast<const uchar *>(raster.get()), int(w), int(h), int(w) * 4,
                     QImage::Format_RGBA8888);
    keep(img.scaled(kViewport, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// ------------------------------------------------------------ peak memory of a child

std::string besideSelf(const std::string &relative)
{
    // The link leads to the running binary, so the result does not depend on the working
    // directory: for /build/bench/lumeno-bench, "../src/tools/lumeno-page" becomes
    // /build/src/tools/lumeno-page. If the link cannot be read, `self` is empty and the relative
    // path comes back as it is.
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return (self.parent_path() / relative).lexically_normal().string();
}

// Peak resident size in kilobytes of one run of argv, or -1 when it could
// not be run or failed. Linux carries the high-water mark of the spawning
// process's memory into the exec'd child, so the bench measures through a
// fresh copy of itself (--peak-rss-of) whose own memory is still small.
long peakRssKbDirect(char **argv)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The caller prints its figure on the same standard output and peakRssMb parses it, so the
    // child's own output must not get in between. Its error output is left alone.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // Unlike runProcess, this does not search PATH, so argv[0] must be a path. The error comes as
    // the return value and not through errno.
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    struct rusage ru {};
    // wait4 gives the usage of this one child, where getrusage would take the maximum over all
    // children waited for. A child that was killed or returned non-zero gives no figure.
    if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    // Linux counts this field in kilobytes; peakRssMb relies on that when it divides by 1024.
    return ru.ru_maxrss;
}

// Peak resident size in MB of one run of the program, measured through
// `lumeno-bench --peak-rss-of`; nothing when it failed.
std::optional<double> peakRssMb(const std::vector<std::string> &command)
{
    QStringList args{QStringLiteral("--peak-rss-of")};
    for (const std::string &a : command)
        args << QString::fromStdString(a);
    QProcess p;
    // Starts the binary by its fixed name next to the running one, so the bench must be installed
    // as lumeno-bench for memory figures to be had.
    p.start(QString::fromStdString(besideSelf("lumeno-bench")), args);
    // Waits up to two minutes. A timeout, a crash and a non-zero exit code are treated alike:
    // there is no figure.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    bool ok = false;
    // The helper prints one number. Text that is no number or a negative value counts as a failure
    // as well.
    const long kb = QString::fromLatin1(p.readAllStandardOutput()).trimmed().toLong(&ok);
    if (!ok || kb < 0)
        return std::nullopt;
    return double(kb) / 1024.0;
}

// Runs argv to its end with its output thrown away; throws when it fails.
void runProcess(const std::vector<std::string> &command)
{
    std::vector<char *> argv;
    argv.reserve(command.size() + 1);
    // The pointers lead into the strings of `command`, which outlive the call. posix_spawnp wants
    // non-const pointers, hence the cast, and a null at the end, hence the extra place reserved
    // above.
    for (const std::string &a : command)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // Names without a slash, such as tiffcp, are looked up in PATH, while names with one are used
    // as paths. The time of a process case therefore includes finding, loading and ending the
    // program.
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw imaging::Error("cannot start " + command[0]);
    int status = 0;
    // Waiting for the end is what makes the measured time that of the whole run. A signal or a
    // non-zero exit code throws, so a fast failure does not pass for a fast run.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw imaging::Error(command[0] + " failed");
}

bool onPath(const char *program)
{
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    // Each turn takes one directory up to the next colon or the end. For "/usr/bin:/bin" the
    // pieces are 0 to 8 and 9 to 13; `at` then becomes 14, past the size of 13, and the loop ends.
    // Empty entries are skipped.
    for (std::size_t at = 0; at <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', at), dirs.size());
        if (end > at && ::access((dirs.substr(at, end - at) + "/" + program).c_str(), X_OK) == 0)
            return true;
        at = end + 1;
    }
    return false;
}

// ------------------------------------------------------------ report

// The cores this process may run on (taskset, cgroup cpusets), not all the
// machine has.
int usableCores()
{
    // The affinity mask is the narrower answer and is tried first. The fallback may report 0 when
    // the number is unknown, so both ways are held to at least 1.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

// One ratio of the report: the median of `over` divided by the median of `under`. A null `op`
// marks a ratio that is printed for information and not counted as a target; `limit` is not looked
// at then.
struct Target {
    const char *name;
    const char *over; // numerator case
    const char *under; // denominator case
    const char *op; // "<=" or ">="
    double limit;
};

} // namespace

// Runs in stages that depend on their order: read the arguments, make the documents, build the
// cases, time the chosen ones interleaved, then take the figures that need a procedure of their
// own (memory, stalls, soak, recognition) and print each beside its target. Case names given on
// the command line narrow every stage from the building of cases on, while the documents are made
// in any event. Failing documents end the program; a failing case or figure is reported and the
// rest goes on.
int main(int argc, char **argv)
{
    // The helper mode that peakRssMb starts. What follows the option is already a null-terminated
    // argument list, so it can be handed on as it stands.
    if (argc >= 3 && std::strcmp(argv[1], "--peak-rss-of") == 0) {
        // Before anything is allocated: this process must stay small.
        const long kb = peakRssKbDirect(argv + 2);
        std::printf("%ld\n", kb);
        return kb < 0 ? 1 : 0;
    }
    int runs = 15;
    std::string keepDir;
    std::vector<std::string> only;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            // atoi gives 0 for text that is no number, and the lower bound turns that, like a
            // negative count, into one round.
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--dir" && i + 1 < argc) {
            keepDir = argv[++i];
        } else if (a.rfind("--", 0) == 0) {
            // Reached by unknown options and also by --runs or --dir without a value, because the
            // branches above ask for a following argument.
            std::fprintf(stderr, "usage: lumeno-bench [--runs N] [--dir DIR] [CASE...]\n");
            return 2;
        } else {
            // Names are not checked here. They may name cases as well as the separate figures
            // further down, such as peak_rss, ui_stall or soak.
            only.push_back(a);
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen"); // fonts for the test page, no screen
    // A count of 1 hides the bench's own arguments from Qt. QApplication keeps a reference to this
    // variable, so it must live as long as the application.
    int qtArgc = 1;
    // Widgets: the in-window page turn and the thumbnails show real windows.
    QApplication app(qtArgc, argv);
    // A null handler silences libtiff's warnings, which would otherwise run in between the lines
    // of the report.
    TIFFSetWarningHandler(nullptr);

    // Deletes its directory at the end of main(), so it has to stay in scope while the documents
    // are used. Files made under --dir are kept.
    QTemporaryDir tmp;
    const fs::path dir = keepDir.empty() ? fs::path(tmp.path().toStdString()) : fs::path(keepDir);
    fs::create_directories(dir);
    const std::string p300 = (dir / "pages-300.tif").string();
    const std::string p600 = (dir / "pages-600.tif").string();
    const std::string many = (dir / "pages-1000.tif").string();
    const std::string fax40 = (dir / "pages-40.tif").string();
    const std::string longFile = (dir / "pages-10000.tif").string();
    const std::string shortFile = (dir / "pages-200.tif").string();
    const std::string thumbs200 = (dir / "pages-200-300.tif").string();
    const std::string photo = (dir / "photo-4000x3000.jpg").string();
    const std::string pageTool = besideSelf("../src/tools/lumeno-page");

    // Declared outside the try block because the closures of the cases capture them by reference:
    // they stay open through the whole measurement, as the cases on an open document need.
    std::unique_ptr<imaging::Document> doc300, doc600, docMany, docLong;
    std::vector<toff_t> dirs300, dirs600;
    try {
        std::printf("making the documents in %s ...\n", dir.c_str());
        std::fflush(stdout);
        writeTextPages(p300, 300, kTurnPages300);
        writeTextPages(p600, 600, kTurnPages600);
        // These files repeat the first page of the 300 dpi document, so a difference between their
        // first and last page comes from finding the page and not from its content.
        writeManyPages(p300, many, kManyPages);
        writeManyPages(p300, thumbs200, kShortPages);
        writeManyPages(p300, fax40, kTextPages);
        // Long files of a short page: what opening costs, not decoding.
        const std::string note = (dir / "note-300.tif").string();
        // Two lines of text leave little to decode, which lets the cost of finding 10 000
        // directories show.
        imaging::writePage(textPage(300, 1, 1, 2), note, imaging::Format::Tiff, false);
        writeManyPages(note, longFile, kLongPages);
        writeManyPages(note, shortFile, kShortPages);
        imaging::writePage(imaging::fromQImage(tools::drawPicture(QSize(4000, 3000), QStringLiteral("Harbour"))), photo,
                           imaging::Format::Jpeg, false);
        // Collected ahead so that the floors can go straight to page k, and the walk along the
        // directories stays out of their time.
        dirs300 = directoryOffsets(p300);
        dirs600 = directoryOffsets(p600);
        doc300 = imaging::openDocument(p300);
        doc600 = imaging::openDocument(p600);
        docMany = imaging::openDocument(many);
        docLong = imaging::openDocument(longFile);
        // The cases index these vectors and ask for the last page by the constants, so a file with
        // other page counts must not get any further.
        if (docMany->pageCount() != kManyPages || docLong->pageCount() != kLongPages
            || int(dirs300.size()) != kTurnPages300 || int(dirs600.size()) != kTurnPages600)
            throw imaging::Error("the documents in " + dir.string() + " do not have the pages made for them");
    } catch (const std::exception &e) {
        std::fprintf(stderr, "lumeno-bench: %s\n", e.what());
        return 1;
    }
    // Read once and kept for the cases that time rendering alone and for the output and PDF size
    // figures below.
    const imaging::Image page300 = doc300->readPage(0), page600 = doc600->readPage(0);
    std::printf("page 300 dpi: %d x %d, %ju bytes for %d pages; page 600 dpi: %d x %d, %ju bytes for %d pages; "
                "%d pages: %ju bytes\n",
                page300.width(), page300.height(), std::uintmax_t(fs::file_size(p300)), kTurnPages300, page600.width(),
                page600.height(), std::uintmax_t(fs::file_size(p600)), kTurnPages600, kManyPages,
                std::uintmax_t(fs::file_size(many)));
    std::printf("threads=%d\n\n", usableCores());

    // The measurements. A page turn in the viewer keeps the document open,
    // so turn_* reads and renders on an open document; open_turn_* adds the
    // opening of the file. Each turn case goes through the pages of its file
    // in order, as do the floors they are compared with.
    PageCycle n300{kTurnPages300}, n600{kTurnPages600}, s300{kTurnPages300}, s600{kTurnPages600};
    // Every case has a counter of its own, moved on once per repetition. As each case runs once a
    // round, a turn and its floor are on the same page in the same round; a shared counter would
    // make them skip pages.
    PageCycle f300{kTurnPages300}, f600{kTurnPages600}, t300{kTurnPages300}, t600{kTurnPages600}, o300{kTurnPages300},
        o600{kTurnPages600}, r300{kTurnPages300}, r600{kTurnPages600};
    // The names are keys: the command line, the table of targets and the breakdown at the end find
    // cases by them. Renaming one here alone makes its ratio drop out of the report without a
    // message. The closures hold references to the paths, documents and counters above, which
    // therefore have to outlive the measurement.
    std::vector<bench::Case> cases = {
        {"floor_300", "libtiff: open, decode all strips of page k, close (300 dpi)",
         [&] { libtiffFloor(p300, dirs300[std::size_t(f300())]); }},
        {"floor_600", "libtiff: open, decode all strips of page k, close (600 dpi)",
         [&] { libtiffFloor(p600, dirs600[std::size_t(f600())]); }},
        {"runs_floor_300", "libtiff: open, decode page k to runs that a fill takes and writes nowhere, close (300 dpi)",
         [&] { runsFloor(p300, dirs300[std::size_t(n300())]); }},
        {"runs_floor_600", "libtiff: open, decode page k to runs that a fill takes and writes nowhere, close (600 dpi)",
         [&] { runsFloor(p600, dirs600[std::size_t(n600())]); }},
        {"shown_turn_300", "Lumeno page turn to the picture only: readShown(k) to fit 1280x1024 (300 dpi)",
         [&] { keep(shownFitted(*doc300, s300())); }},
        {"shown_turn_600", "Lumeno page turn to the picture only: readShown(k) to fit 1280x1024 (600 dpi)",
         [&] { keep(shownFitted(*doc600, s600())); }},
        {"turn_300", "Lumeno page turn: readPage(k) + render to fit 1280x1024, open document (300 dpi)",
         [&] { keep(readFitted(*doc300, t300())); }},
        {"turn_600", "Lumeno page turn: readPage(k) + render to fit 1280x1024, open document (600 dpi)",
         [&] { keep(readFitted(*doc600, t600())); }},
        {"open_turn_300", "Lumeno: openDocument + readPage(k) + render to fit (300 dpi)",
         [&] { keep(readFitted(*imaging::openDocument(p300), o300())); }},
        {"open_turn_600", "Lumeno: openDocument + readPage(k) + render to fit (600 dpi)",
         [&] { keep(readFitted(*imaging::openDocument(p600), o600())); }},
        {"read_300", "  part of the turn: readPage(k) alone (300 dpi)",
         [&] { gSink = gSink + std::size_t(doc300->readPage(r300()).width()); }},
        {"render_300", "  part of the turn: render to fit alone (300 dpi)", [&] { keep(showFitted(page300)); }},
        {"read_600", "  part of the turn: readPage(k) alone (600 dpi)",
         [&] { gSink = gSink + std::size_t(doc600->readPage(r600()).width()); }},
        {"render_600", "  part of the turn: render to fit alone (600 dpi)", [&] { keep(showFitted(page600)); }},
        {"qt_300", "Qt's TIFF plugin read + QImage::scaled smooth to 1280x1024 (300 dpi)", [&] { qtReader(p300); }},
        {"rgba_300", "TIFFReadRGBAImage to 32 bit + QImage::scaled smooth (300 dpi)", [&] { rgbaReader(p300); }},
        {"page1", "1000-page file, open document: readPage(0) + render to fit", [&] { keep(readFitted(*docMany, 0)); }},
        {"page1000", "1000-page file, open document: readPage(999) + render to fit",
         [&] { keep(readFitted(*docMany, kManyPages - 1)); }},
        {"open_1000", "openDocument of the 1000-page file + pageCount",
         [&] { gSink = gSink + std::size_t(imaging::openDocument(many)->pageCount()); }},
        {"long_page1", "10000-page file, open document: readPage(0) + render to fit",
         [&] { keep(readFitted(*docLong, 0)); }},
        {"long_page10000", "10000-page file, open document: readPage(9999) + render to fit",
         [&] { keep(readFitted(*docLong, kLongPages - 1)); }},
        {"open_10000", "openDocument of the 10000-page file + readPage(0) + render to fit",
         [&] { keep(readFitted(*imaging::openDocument(longFile), 0)); }},
        {"open_200", "openDocument of the 200-page file + readPage(0) + render to fit",
         [&] { keep(readFitted(*imaging::openDocument(shortFile), 0)); }},
        {"open_count_10000", "openDocument of the 10000-page file + pageCount",
         [&] { gSink = gSink + std::size_t(imaging::openDocument(longFile)->pageCount()); }},
        {"info_300", "process: lumeno-page info of page 1 (300 dpi G4)",
         [&] {
             runProcess({pageTool, "info", p300});
         }},
        {"tiffcp_300", "process: tiffcp -c none FILE,0 OUT.tif (300 dpi G4)",
         [&] {
             runProcess({"tiffcp", "-c", "none", p300 + ",0", (dir / "tiffcp-out.tif").string()});
         }},
        {"info_long_10000", "process: lumeno-page info --page 10000 of the 10000-page file",
         [&] {
             // lumeno-page counts pages from 1 and tiffcp from 0, so --page 10000 here and ",9999"
             // in the next case mean the same last page.
             runProcess({pageTool, "info", longFile, "--page", "10000"});
         }},
        {"tiffcp_long_9999", "process: tiffcp -c none FILE,9999 OUT.tif (10000-page file)",
         [&] {
             runProcess({"tiffcp", "-c", "none", longFile + ",9999", (dir / "tiffcp-long.tif").string()});
         }},
        {"render_long_1", "process: lumeno-page render --page 1 of the 10000-page file, PNG",
         [&] {
             runProcess({pageTool, "render", longFile, (dir / "long-1.png").string(), "--page", "1"});
         }},
        {"render_long_10000", "process: lumeno-page render --page 10000 of the 10000-page file, PNG",
         [&] {
             runProcess({pageTool, "render", longFile, (dir / "long-10000.png").string(), "--page", "10000"});
         }},
        {"render_full_600", "process: lumeno-page render of the 600 dpi G4 page at 100 %, PNG",
         [&] {
             runProcess({pageTool, "render", p600, (dir / "page-600-lumeno.png").string()});
         }},
        {"text_hash_40", "the text cache's key of the 40-page G4 file: its bytes hashed (text::identifyFile)",
         [&] { gSink = gSink + std::size_t(text::identifyFile(fax40).contentHash); }},
        {"render_jpeg", "process: lumeno-page render of a 4000x3000 JPEG to fit 1280x1024, PNG",
         [&] {
             runProcess({pageTool, "render", photo, (dir / "photo-lumeno.png").string(), "--fit", "1280x1024"});
         }},
    };
    // Each group below is set up in its own try block. When the set-up throws, that group's cases
    // are missing, and the ratios that need them are later skipped.
    try {
        for (bench::Case &c : bench::writerCases(dir.string(), many, pageTool, page300, runProcess, onPath))
            cases.push_back(std::move(c));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "lumeno-bench: output cases: %s\n", e.what());
    }
    try {
        for (bench::Case &c : bench::vectorPdfCases(dir.string(), pageTool, runProcess, onPath("mutool")))
            cases.push_back(std::move(c));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "lumeno-bench: vector PDF cases: %s\n", e.what());
    }
    try {
        for (bench::Case &c : bench::vectorDrawingCases(dir.string(), pageTool, runProcess))
            cases.push_back(std::move(c));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "lumeno-bench: EPS and WMF cases: %s\n", e.what());
    }
    // Lives outside the try block because the report reads the sizes, keyed by dpi, long after the
    // cases have been built.
    bench::SearchableSizes searchableSizes;
    try {
        for (bench::Case &c : bench::searchableCases(dir.string(), pageTool, runProcess, searchableSizes))
            cases.push_back(std::move(c));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "lumeno-bench: searchable PDF cases: %s\n", e.what());
    }
    // Without vips in PATH the case does not exist, and the ratio that has it as its other side is
    // left out instead of counting as missed.
    if (onPath("vips"))
        cases.push_back({"vips_copy_600", "process: vips copy of the 600 dpi G4 page to PNG", [&] {
                             runProcess({"vips", "copy", p600, (dir / "page-600-vips.png").string()});
                         }});
    if (onPath("vips"))
        cases.push_back({"vips_jpeg", "process: vips thumbnail of the JPEG to fit 1280x1024, PNG", [&] {
                             runProcess({"vips", "thumbnail", photo, (dir / "photo-vips.png").string(), "1280",
                                         "--height", "1024"});
                         }});

    // Cases from other files: one line each. A case that cannot be set up is
    // reported, not fatal.
    const std::vector<std::pair<const char *, std::function<bench::Case()>>> windowCases = {
        {"window_turn_300", [&] { return bench::windowTurnCase(p300, false); }},
        {"window_turn_ready_300", [&] { return bench::windowTurnCase(p300, true); }},
        {"window_turn_idle", [&] { return bench::windowTurnTextCase(p300, false); }},
        {"window_turn_recognising", [&] { return bench::windowTurnTextCase(p300, true); }},
        {"window_turn_600",
         [&] {
             // The name given by the factory is replaced because results are stored by name: two
             // cases with the same one would overwrite each other.
             bench::Case c = bench::windowTurnCase(p300, p600, false);
             c.name = "window_turn_600";
             c.what = "  the same step in the window, 600 dpi pages, nothing read ahead";
             return c;
         }},
        {"thumbnails15", [&] { return bench::thumbnailFillCase(many); }},
        {"thumbnails15_serial", [&] { return bench::thumbnailSerialCase(many); }},
        {"decodes15", [&] { return bench::fifteenDecodesCase(many); }},
        {"list10000", [&] { return bench::openListingCase((dir / "listing").string()); }},
        {"find100", [&] { return bench::findCase(false); }},
        {"find100_cold", [&] { return bench::findCase(true); }},
        {"pdf_turn_300",
         [&] {
             return bench::pdfTurnCase(p300, (dir / "page-300.pdf").string(),
                                       [](const imaging::Image &p) { keep(showFitted(p)); });
         }},
    };
    // The table holds factories and not finished cases, so the set-up runs only for the entries
    // that are wanted.
    for (const auto &[name, make] : windowCases) {
        // The name in the table decides whether the case is made; the name inside the case is
        // tested again further down. The two must agree, or the case is set up and then dropped.
        if (!only.empty() && std::find(only.begin(), only.end(), name) == only.end())
            continue;
        try {
            cases.push_back(make());
        } catch (const std::exception &e) {
            std::fprintf(stderr, "lumeno-bench: %s: %s\n", name, e.what());
        }
    }

    const auto wanted = [&](const char *name) {
        return only.empty() || std::find(only.begin(), only.end(), name) != only.end();
    };
    // Both cases come from one call, so either name is enough to have them made; the selection
    // below removes the one not asked for.
    if (wanted("thumbnails_vector20") || wanted("thumbnails_vector20_scaled")) {
        try {
            for (bench::Case &c : bench::vectorThumbnailCases((dir / "vector-20.pdf").string()))
                cases.push_back(std::move(c));
        } catch (const std::exception &e) {
            std::fprintf(stderr, "lumeno-bench: vector thumbnails: %s\n", e.what());
        }
    }

    std::vector<bench::Case> chosen;
    for (bench::Case &c : cases)
        if (only.empty() || std::find(only.begin(), only.end(), c.name) != only.end()) {
            // Replaces the default of 15 in Case. measureInterleaved leaves a case out once the
            // round number reaches its own limit, so with --runs 40 an unchanged case would stop
            // after 15.
            c.runs = runs;
            chosen.push_back(std::move(c));
        }
    // Ordered by name, so the name=value lines come out in the same order whatever the order of
    // the cases.
    std::map<std::string, bench::Result> results;
    std::printf("running %zu cases interleaved, %d rounds ...\n", chosen.size(), runs);
    std::fflush(stdout);
    std::printf("%-22s %10s %10s %10s %5s  %s\n", "case", "median ms", "min ms", "max ms", "runs", "what");
    // All rounds of all cases are over before the first row appears, since the results come back
    // together; the header is printed ahead of that.
    for (const bench::Result &r : bench::measureInterleaved(chosen, runs)) {
        // A case that threw at any time is left out of `results`, even if some repetitions worked,
        // and so are the ratios built on it. The test for no runs also catches a case whose
        // exception carried an empty message, which leaves `failure` empty.
        if (!r.failure.empty() || r.runs == 0) {
            std::printf("%-22s %10s %10s %10s %5s  %s (failed: %s)\n", r.name.c_str(), "-", "-", "-", "-",
                        r.what.c_str(), r.failure.c_str());
            continue;
        }
        results[r.name] = r;
        std::printf("%-22s %10.2f %10.2f %10.2f %5d  %s\n", r.name.c_str(), r.medianMs, r.minMs, r.maxMs, r.runs,
                    r.what.c_str());
    }
    std::fflush(stdout);

    // Peak memory of the command-line renderer on the 600 dpi page.
    std::optional<double> rss;
    bool rssFailed = false;
    if (only.empty() || std::find(only.begin(), only.end(), "peak_rss") != only.end()) {
        const std::string png = (dir / "rendered-600.png").string();
        for (int i = 0; i < 3; ++i) {
            // Run three times, keeping the highest peak, so that the figure compared with the
            // limit is the worst one seen.
            const auto one = peakRssMb({pageTool, "render", p600, png, "--fit", "1280x1024"});
            if (!one) {
                // One failed run rejects the figure as a whole, whatever the earlier ones gave.
                rssFailed = true;
                break;
            }
            rss = std::max(rss.value_or(0.0), *one);
        }
    }

    // The interface while thumbnails are made: one figure, the worst of 3.
    double stallMs = -1; // -1: not measured
    if (only.empty() || std::find(only.begin(), only.end(), "ui_stall") != only.end()) {
        try {
            for (int i = 0; i < 3; ++i)
                stallMs = std::max(stallMs, bench::uiStallMaxMs(thumbs200));
        } catch (const std::exception &e) {
            std::fprintf(stderr, "lumeno-bench: ui_stall: %s\n", e.what());
            // An exception in a later try also discards the stalls already measured; the report
            // takes a negative value as not measured.
            stallMs = -1;
        }
    }

    // With "<=" the ratio is to stay small. The two ">=" rows have the other program on top, so
    // they say how many times faster the turn has to be: a limit of 3.0 is met when qt_300 takes
    // at least three times as long as turn_300.
    const Target targets[] = {
        {"ratio_turn_to_floor_300", "turn_300", "floor_300", "<=", 1.5},
        {"ratio_turn_to_floor_600", "turn_600", "floor_600", "<=", 1.15},
        {"ratio_turn_to_runs_floor_600", "turn_600", "runs_floor_600", nullptr, 0},
        {"ratio_shown_turn_to_runs_floor_600", "shown_turn_600", "runs_floor_600", "<=", 1.3},
        {"ratio_shown_turn_to_runs_floor_300", "shown_turn_300", "runs_floor_300", "<=", 1.3},
        {"ratio_qt_to_turn_300", "qt_300", "turn_300", ">=", 3.0},
        {"ratio_rgba_to_turn_300", "rgba_300", "turn_300", ">=", 2.5},
        {"ratio_page1000_to_page1", "page1000", "page1", "<=", 1.2},
        {"ratio_page10000_to_page1", "long_page10000", "long_page1", "<=", 1.1},
        {"ratio_open_10000_to_open_200", "open_10000", "open_200", "<=", 1.2},
        {"ratio_window_turn_to_floor_300", "window_turn_300", "floor_300", "<=", 1.6},
        {"ratio_window_turn_ready_to_floor_300", "window_turn_ready_300", "floor_300", "<=", 0.25},
        {"ratio_window_turn_recognising_to_idle", "window_turn_recognising", "window_turn_idle", "<=", 1.3},
        {"ratio_window_turn_to_runs_floor_600", "window_turn_600", "runs_floor_600", "<=", 1.3},
        {"ratio_pdf_turn_to_tiff_turn_300", "pdf_turn_300", "turn_300", "<=", 1.3},
        {"ratio_thumbnails15_to_15_decodes", "thumbnails15", "decodes15", "<=", 1.3},
        {"ratio_thumbnails15_serial_to_15_decodes", "thumbnails15_serial", "decodes15", nullptr, 0},
        {"ratio_open_turn_to_floor_300", "open_turn_300", "floor_300", "<=", 1.2},
        {"ratio_open_turn_to_floor_600", "open_turn_600", "floor_600", "<=", 1.2},
        {"ratio_info_to_tiffcp", "info_300", "tiffcp_300", "<=", 1.5},
        {"ratio_info_page10000_to_tiffcp", "info_long_10000", "tiffcp_long_9999", "<=", 1.2},
        {"ratio_render_page10000_to_page1", "render_long_10000", "render_long_1", "<=", 1.2},
        {"ratio_render_jpeg_to_vips", "render_jpeg", "vips_jpeg", "<=", 1.0},
        {"ratio_render_full_600_to_vips_copy", "render_full_600", "vips_copy_600", "<=", 1.0},
        {"pdf_append_1000_to_1", "pdf_append_to_1000", "pdf_append_to_1", "<=", 1.5},
        {"ratio_convert_1000_to_tiff2pdf", "convert_1000", "tiff2pdf_1000", "<=", 2.0},
        {"ratio_convert_tiff_1000_to_tiffcp", "convert_tiff_1000", "tiffcp_1000", nullptr, 0},
        {"ratio_vector_fit_to_mutool", "vector_fit", "mutool_vector_fit", "<=", 1.5},
        {"ratio_window_vector_fit_to_mutool", "window_vector_fit", "mutool_vector_fit", "<=", 1.5},
        {"ratio_vector_300_to_mutool", "vector_300", "mutool_vector_300", "<=", 1.5},
        {"ratio_vector_fit_drawn_to_scaled", "vector_fit_drawn", "vector_fit_scaled", nullptr, 0},
        {"ratio_thumbnails_vector20_to_scaled", "thumbnails_vector20", "thumbnails_vector20_scaled", nullptr, 0},
    };
    std::printf("\n");
    for (const auto &[name, r] : results)
        std::printf("%s_ms=%.3f\n", name.c_str(), r.medianMs);
    // The whole-file conversions in seconds, beside their peers.
    for (const char *name : {"convert_1000", "tiff2pdf_1000", "convert_tiff_1000", "tiffcp_1000"})
        if (results.count(name))
            std::printf("%s_pages_s=%.3f\n", name, results[name].medianMs / 1000);
    int met = 0, checked = 0;
    std::vector<std::string> missed;
    // Counts one target and remembers the name of a miss for the breakdown at the end. Sections
    // that change `met` and `checked` by hand affect the totals only, unless they add to `missed`
    // themselves.
    const auto tally = [&](bool ok, std::string name) {
        ++checked;
        met += ok;
        if (!ok)
            missed.push_back(std::move(name));
    };
    for (const Target &t : targets) {
        // A ratio needs both of its sides. When one was not chosen, was not set up or failed, the
        // target is neither met nor missed and does not enter the total.
        if (!results.count(t.over) || !results.count(t.under))
            continue;
        // Medians of 30 ms over 20 ms give 1.5, which still meets a limit of "<= 1.5" because both
        // comparisons include the limit itself.
        const double v = results[t.over].medianMs / results[t.under].medianMs;
        if (!t.op) {
            std::printf("%s=%.3f\n", t.name, v);
            continue;
        }
        const bool ok = std::string(t.op) == "<=" ? v <= t.limit : v >= t.limit;
        tally(ok, t.name);
        std::printf("%s=%.3f target %s %g %s\n", t.name, v, t.op, t.limit, ok ? "met" : "MISSED");
    }
    // Searchable PDF: what the text layer adds to a G4 page, in time and size.
    for (const int dpi : {300, 600}) {
        const std::string d = std::to_string(dpi);
        if (!results.count("pdf_text_" + d) || !results.count("pdf_plain_" + d) || !searchableSizes.bytes.count(dpi))
            continue;
        // The two cases differ by the text layer, so the difference of their medians is its cost:
        // 900 ms with text and 500 ms without make 0.4 s, within the half second allowed.
        const double addedS = (results["pdf_text_" + d].medianMs - results["pdf_plain_" + d].medianMs) / 1000;
        const auto [withText, without] = searchableSizes.bytes[dpi];
        // Growth as a fraction of the plain file: 104 000 bytes against 100 000 give 0.04, within
        // the limit of 0.05.
        const double growth = double(withText) / double(without) - 1;
        const bool timeOk = addedS <= 0.5, sizeOk = growth <= 0.05;
        checked += 2;
        met += int(timeOk) + int(sizeOk);
        if (!timeOk)
            missed.push_back("searchable_pdf_added_s_" + d);
        if (!sizeOk)
            missed.push_back("searchable_pdf_size_growth_" + d);
        std::printf("searchable_pdf_added_s_%s=%.4f target <= 0.5 %s\n", d.c_str(), addedS, timeOk ? "met" : "MISSED");
        std::printf("searchable_pdf_size_growth_%s=%.4f target <= 0.05 %s (%ju bytes with text, %ju without)\n",
                    d.c_str(), growth, sizeOk ? "met" : "MISSED", withText, without);
        // The figure for ten pages is printed for comparison and does not count as a target.
        if (searchableSizes.tenPages.count(dpi)) {
            const auto [withText10, without10] = searchableSizes.tenPages[dpi];
            std::printf("searchable_pdf_size_growth_%s_10pages=%.4f (%ju bytes with text, %ju without)\n", d.c_str(),
                        double(withText10) / double(without10) - 1, withText10, without10);
        }
    }
    if (results.count("text_cached_100")) {
        const double sec = results["text_cached_100"].medianMs / 1000;
        const bool ok = sec <= 1.0;
        tally(ok, "text_cached_100_s");
        std::printf("text_cached_100_s=%.3f target <= 1 %s\n", sec, ok ? "met" : "MISSED");
    }
    if (stallMs >= 0) {
        const bool ok = stallMs <= 50.0;
        tally(ok, "ui_stall_max_ms");
        std::printf("ui_stall_max_ms=%.1f target <= 50 %s\n", stallMs, ok ? "met" : "MISSED");
    }
    if (rss && !rssFailed) {
        const double mb = rss.value_or(0.0);
        const bool ok = mb < 48.0;
        // Strictly below the limit, unlike the other targets: exactly 48 MB is a miss.
        tally(ok, "peak_rss_render_600_mb");
        std::printf("peak_rss_render_600_mb=%.1f target < 48 %s\n", mb, ok ? "met" : "MISSED");
    } else if (only.empty()) {
        std::printf("peak_rss_render_600_mb=unavailable (could not run %s)\n", pageTool.c_str());
    }
    if (only.empty() || std::find(only.begin(), only.end(), "peak_memory") != only.end())
        for (const bench::PeakMemoryRatio &r : bench::peakMemoryRatios(dir.string(), pageTool, peakRssMb)) {
            const bool ok = r.ratio <= bench::kPeakToPixelsLimit;
            ++checked;
            met += ok;
            std::printf("%s=%.3f target <= %g %s (peak %.1f MB, pixels %.1f MB)\n", r.name.c_str(), r.ratio,
                        bench::kPeakToPixelsLimit, ok ? "met" : "MISSED", r.peakMb, r.pixelMb);
        }
    if (only.empty() || std::find(only.begin(), only.end(), "convert_rss") != only.end()) {
        // Memory of a whole-file conversion stays that of one page.
        const auto all = peakRssMb({pageTool, "convert", many, (dir / "rss-1000.pdf").string()});
        // The same file and the same command, cut down to one page. A ratio near 1 means that the
        // peak does not grow with the number of pages.
        const auto one = peakRssMb({pageTool, "convert", many, (dir / "rss-1.pdf").string(), "--page", "1"});
        // Both figures are needed, so one failed conversion makes the ratio unavailable; it is
        // then not counted among the targets.
        if (all && one) {
            const double ratio = *all / *one;
            const bool ok = ratio <= 1.2;
            ++checked;
            met += ok;
            std::printf("ratio_convert_rss_1000_to_1=%.3f target <= 1.2 %s (peak %.1f MB for 1000 pages, %.1f MB for "
                        "one)\n",
                        ratio, ok ? "met" : "MISSED", *all, *one);
        } else {
            std::printf("ratio_convert_rss_1000_to_1=unavailable (could not run %s)\n", pageTool.c_str());
        }
    }
    if (only.empty() || std::find(only.begin(), only.end(), "vector_rss") != only.end())
        for (const bench::VectorPeak &r : bench::vectorPdfPeaks(dir.string(), pageTool, peakRssMb)) {
            // Both programs are measured in the same way, so the limit of 1.2 allows a peak of 120
            // MB where mutool needs 100 MB.
            const double ratio = r.lumenoMb / r.mutoolMb;
            const bool ok = ratio <= 1.2;
            ++checked;
            met += ok;
            std::printf("ratio_peak_rss_%s_to_mutool=%.3f target <= 1.2 %s (peak %.1f MB, mutool %.1f MB)\n",
                        r.name.c_str(), ratio, ok ? "met" : "MISSED", r.lumenoMb, r.mutoolMb);
        }
    if (only.empty() || std::find(only.begin(), only.end(), "pdf_size") != only.end()) {
        try {
            const bench::SizeRatio size = bench::pdfToTiffSize(page300, dir.string());
            const bool ok = size.ratio() <= 1.1;
            ++checked;
            met += ok;
            std::printf("ratio_pdf_size_to_tiff_size=%.3f target <= 1.1 %s (20 pages: PDF %.0f, TIFF %.0f bytes)\n",
                        size.ratio(), ok ? "met" : "MISSED", size.pdfBytes, size.tiffBytes);
        } catch (const std::exception &e) {
            std::printf("ratio_pdf_size_to_tiff_size=unavailable (%s)\n", e.what());
        }
    }
    if (only.empty() || std::find(only.begin(), only.end(), "soak") != only.end()) {
        try {
            // LUMENO_SOAK_COMMANDS runs a longer (or shorter) day.
            const int commands = qEnvironmentVariableIntValue("LUMENO_SOAK_COMMANDS");
            // An unset variable or one that is no number reads as 0, and that or a negative value
            // falls back to 10 000 commands.
            const bench::SoakResult soak = bench::runSoak((dir / "soak").string(), commands > 0 ? commands : 10000);
            // Counted from the end of the warm-up, so memory taken once at the start does not pass
            // for growth.
            const double growth = soak.rssAfterRunMb - soak.rssAfterWarmupMb;
            const bool ok = growth <= 5.0;
            ++checked;
            met += ok;
            std::printf("soak: %d link commands (%d boxes answered) in %.1f s, %d image windows left; resident "
                        "%.1f MB after 500, %.1f MB after the run\n",
                        soak.commands, soak.boxes, soak.seconds, soak.windowsLeft, soak.rssAfterWarmupMb,
                        soak.rssAfterRunMb);
            std::printf("soak_rss_growth_mb=%.1f target <= 5 %s\n", growth, ok ? "met" : "MISSED");
        } catch (const std::exception &e) {
            std::printf("soak_rss_growth_mb=unavailable (%s)\n", e.what());
        }
    }
    // A keystroke in the find bar over 100 recognised pages, and the first
    // search that folds them all.
    for (const char *name : {"find100", "find100_cold"})
        if (results.count(name)) {
            const bool ok = results[name].medianMs <= 50;
            tally(ok, name);
            std::printf("%s_hit_list_ms=%.3f target <= 50 %s\n", name, results[name].medianMs, ok ? "met" : "MISSED");
        }
    if (only.empty() || std::find(only.begin(), only.end(), "recognition") != only.end()) {
        try {
            // Held to five rounds at most, even when --runs asks for more; a smaller --runs still
            // applies.
            const bench::RecognitionFigures f = bench::measureRecognition(dir.string(), std::min(runs, 5));
            const bool fast = f.ratio() <= 1.05, prepared = f.prepareMs <= 800, small = f.helperPeakMb <= 100;
            // Three targets are judged at once: speed against the command, time of the preparation
            // and peak memory of the helper.
            checked += 3;
            met += int(fast) + int(prepared) + int(small);
            std::printf("recognition: 300-dpi A4 page %.0f ms in the helper, preparation %.0f ms, tesseract command "
                        "%.0f ms on the prepared page\n",
                        f.childMs, f.prepareMs, f.commandMs);
            std::printf("ratio_recognition_helper_to_tesseract=%.3f target <= 1.05 %s\n", f.ratio(),
                        fast ? "met" : "MISSED");
            std::printf("recognition_prepare_ms=%.0f target <= 800 %s\n", f.prepareMs, prepared ? "met" : "MISSED");
            std::printf("recognition_helper_peak_rss_mb=%.1f target <= 100 %s\n", f.helperPeakMb,
                        small ? "met" : "MISSED");
            std::printf("recognition_kept_helper_page_ms=%.0f (preparation included; preparation with the "
                        "orientation engine loaded %.0f ms)\n",
                        f.keptMs, f.prepareWarmMs);
            // The kept helper's time includes the preparation while the command gets a page
            // already prepared, so the preparation is subtracted first: 1000 ms in all, 200 ms of
            // it preparation, against 800 ms for the command gives 1.0.
            std::printf("ratio_recognition_kept_helper_to_tesseract=%.3f (the preparation taken out)\n",
                        (f.keptMs - f.prepareWarmMs) / f.commandMs);
        } catch (const std::exception &e) {
            std::printf("ratio_recognition_helper_to_tesseract=unavailable (%s)\n", e.what());
        }
    }
    if (results.count("text_hash_40")) {
        // The hash is made once a file now; the window's worker of before made
        // it once for what the cache had and once for each batch of twice the
        // workers' pages.
        const int workers = text::effectiveWorkers(text::TextSettings{});
        // The division rounds up. With 4 workers a batch is 8 pages, so 40 pages make (40 + 7) / 8
        // = 5 batches, and with the one extra hash the count is 6.
        const int before = 1 + (kTextPages + 2 * workers - 1) / (2 * workers);
        // Only the single hash is measured; the second figure printed is this median multiplied by
        // the count.
        const double ms = results["text_hash_40"].medianMs;
        std::printf("text_hash_40_file_ms: once a file %.3f ms (%ju bytes); before, %d times: %.3f ms\n", ms,
                    std::uintmax_t(fs::file_size(fax40)), before, before * ms);
    }
    if (only.empty() || std::find(only.begin(), only.end(), "text_memory") != only.end()) {
        try {
            const bench::TextMemory m = bench::measureTextMemory(p300, fax40);
            // Taken over the idle size, so what the viewer needs without recognising anything is
            // not held against the limit.
            const double added = m.peakMb - m.idleMb;
            const bool ok = added <= 20;
            ++checked;
            met += ok;
            std::printf("text_memory: %d pages recognised in %.1f s; viewer resident %.1f MB idle, %.1f MB at 10 "
                        "pages, %.1f MB at %d, peak %.1f MB\n",
                        m.pages, m.seconds, m.idleMb, m.tenPagesMb, m.allPagesMb, m.pages, m.peakMb);
            std::printf("text_memory_peak_over_idle_mb=%.1f target <= 20 %s\n", added, ok ? "met" : "MISSED");
            // Uses the pages after the tenth only, which leaves the first loading of the engine
            // out: 3 MB more over the 30 pages from 10 to 40 is 102.4 kB a page. The lower bound
            // of 1 avoids a division by zero when there are just ten pages.
            std::printf("text_memory_growth_per_page_kb=%.1f\n",
                        (m.allPagesMb - m.tenPagesMb) * 1024 / std::max(1, m.pages - 10));
        } catch (const std::exception &e) {
            std::printf("text_memory_peak_over_idle_mb=unavailable (%s)\n", e.what());
        }
    }
    if (only.empty() || std::find(only.begin(), only.end(), "recognition_accuracy") != only.end()) {
        try {
            std::size_t edits = 0, length = 0;
            int turned = 0;
            for (const bench::ErrorRate &r : bench::measureErrorRates(dir.string())) {
                // Counted before the check for failure, so a page that could not be measured is a
                // missed target and not one left out.
                ++checked;
                if (!r.failure.empty()) {
                    std::printf("%s=unavailable (%s) MISSED\n", r.name.c_str(), r.failure.c_str());
                    continue;
                }
                const bool ok = r.rate <= r.limit;
                met += ok;
                // Edits and lengths are summed so that the mixed rate weighs pages by their text:
                // 1 edit in 100 characters and 3 in 900 give 4 / 1000 = 0.004, where the mean of
                // the two rates would be about 0.0067.
                edits += r.edits;
                length += r.length;
                // Most of a page wrong is a page read turned.
                turned += r.rate > 0.5;
                std::printf("%s=%.4f target <= %g %s\n", r.name.c_str(), r.rate, r.limit, ok ? "met" : "MISSED");
            }
            // The lower bound of 1 keeps the division defined when no page gave a length; the rate
            // is then 0.
            const double mixed = double(edits) / double(std::max<std::size_t>(length, 1));
            checked += 2;
            met += int(mixed <= 0.008) + int(turned == 0);
            std::printf("cer_mixed=%.4f target <= 0.008 %s\n", mixed, mixed <= 0.008 ? "met" : "MISSED");
            std::printf("pages_read_turned=%d target 0 %s\n", turned, turned == 0 ? "met" : "MISSED");
        } catch (const std::exception &e) {
            std::printf("cer_mixed=unavailable (%s)\n", e.what());
        }
    }
    // The pictures are by-products of render_full_600 and vips_copy_600. Their sizes show whether
    // one of the two was faster at the price of a larger file; a picture that does not exist is
    // passed over.
    for (const char *png : {"page-600-lumeno.png", "page-600-vips.png"})
        if (std::error_code ec; fs::exists(dir / png, ec))
            std::printf("size_%s=%ju\n", png, std::uintmax_t(fs::file_size(dir / png, ec)));
    std::printf("targets_met=%d/%d\n", met, checked);

    // Where the time of a page turn goes, when a target that involves it is missed.
    for (const char *dpi : {"300", "600"}) {
        {
            // A plain search for the digits in the names of the missed targets, so any miss with
            // 300 or 600 in its name brings up the breakdown for that resolution.
            if (std::none_of(missed.begin(), missed.end(),
                             [&](const std::string &m) { return m.find(dpi) != std::string::npos; }))
                continue;
            const std::string d = dpi;
            // Needs all three cases of that resolution. With 12 ms for readPage and 9 ms for the
            // libtiff floor, 3 ms are shown as spent beyond the decoding.
            if (results.count("read_" + d) && results.count("render_" + d) && results.count("floor_" + d))
                std::printf("breakdown_%s: readPage %.2f ms (libtiff decode %.2f ms, so %.2f ms beyond it), "
                            "render %.2f ms\n",
                            dpi, results["read_" + d].medianMs, results["floor_" + d].medianMs,
                            results["read_" + d].medianMs - results["floor_" + d].medianMs,
                            results["render_" + d].medianMs);
        }
    }
    // Missed targets do not change the exit code; a script has to read the targets_met line or the
    // single lines to learn of them.
    return 0;
}
