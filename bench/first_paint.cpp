// lumeno-first-paint [--runs N] [--dir DIR] [--viewer PATH] [--shots DIR]
//
// Time from starting a viewer on a file to the page on the screen, for
// Lumeno on a G4 TIFF and on the same page as a PDF scan, and for feh and
// mupdf on the same files when they are installed. Runs on the X display
// and session bus it is given (bench/first_paint.sh makes both, with a
// window manager); the root window must be white (Xvfb -wr).
//
// The page is a 300-dpi text page with a black block in its top left, so it
// shows at any zoom. A page counts as shown once a horizontal band of the
// screen holds 8 rows of at least 150 black pixels side by side: text,
// menus and window frames never do. The screen is read in thin bands, so
// reading it barely holds up the X server the measured program also needs.
//
// Each run starts the program fresh, like a user would: no other viewer
// holds the command link's bus name, and the screen shows no page. The
// cases run interleaved; medians, then name=value lines. --shots DIR keeps
// the screen as each run saw it when it counted the page as shown.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>

#include "bench_cases.h"
#include "imaging/document.h"
#include "tools/text_page.h"

// After Qt: Xlib defines names (Bool, Status) that Qt's headers use.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char **environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kBandRows = 8, kBandStep = 40, kMinRun = 150;

// ------------------------------------------------------------ the page

void writeDocuments(const std::string &tiff, const std::string &pdf)
{
    tools::TextPageLayout layout;
    layout.pixels = QSize(2480, 3508); // A4 at 300 dpi
    layout.marginInch = 0.5;
    layout.title = QStringLiteral("Records office: monthly report");
    QImage grey = tools::drawTextPage(layout);
    QPainter(&grey).fillRect(QRect(60, 110, 1100, 560), Qt::black);
    const imaging::Image page = tools::toBilevel(grey, 300, 300);
    imaging::writePage(page, tiff, imaging::Format::Tiff, false);
    imaging::writePage(page, pdf, imaging::Format::Pdf, false);
}

// ------------------------------------------------------------ the screen

class ScreenReader {
public:
    ScreenReader()
    {
        display_ = XOpenDisplay(nullptr);
        if (!display_)
            throw std::runtime_error("cannot open the X display (is DISPLAY set?)");
        root_ = DefaultRootWindow(display_);
        width_ = DisplayWidth(display_, DefaultScreen(display_));
        height_ = DisplayHeight(display_, DefaultScreen(display_));
    }
    ~ScreenReader() { XCloseDisplay(display_); }
    ScreenReader(const ScreenReader &) = delete;
    ScreenReader &operator=(const ScreenReader &) = delete;

    // True when some band of the screen shows the page's black block.
    bool showsPage()
    {
        for (int y = kBandStep / 2; y + kBandRows <= height_; y += kBandStep)
            if (bandHoldsBlock(y))
                return true;
        return false;
    }

    // The whole screen, to look at what a run counted as shown.
    void save(const std::string &path)
    {
        XImage *img = XGetImage(display_, root_, 0, 0, unsigned(width_), unsigned(height_), AllPlanes, ZPixmap);
        if (!img)
            return;
        QImage(reinterpret_cast<const uchar *>(img->data), width_, height_, img->bytes_per_line, QImage::Format_RGB32)
            .save(QString::fromStdString(path));
        XDestroyImage(img);
    }

private:
    bool bandHoldsBlock(int y)
    {
        XImage *img = XGetImage(display_, root_, 0, y, unsigned(width_), kBandRows, AllPlanes, ZPixmap);
        if (!img)
            return false;
        if (img->bits_per_pixel != 32) {
            XDestroyImage(img);
            throw std::runtime_error("the screen must have 24-bit colour (Xvfb -screen 0 WxHx24)");
        }
        int run = 0, best = 0;
        for (int x = 0; x < width_; ++x) {
            bool dark = true;
            for (int r = 0; r < kBandRows && dark; ++r) {
                const auto *px = reinterpret_cast<const unsigned char *>(img->data + r * img->bytes_per_line + x * 4);
                dark = px[0] < 64 && px[1] < 64 && px[2] < 64;
            }
            run = dark ? run + 1 : 0;
            best = std::max(best, run);
        }
        XDestroyImage(img);
        return best >= kMinRun;
    }

    Display *display_ = nullptr;
    Window root_ = 0;
    int width_ = 0, height_ = 0;
};

// ------------------------------------------------------------ the programs

bool onPath(const std::string &name)
{
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        if (::access((dirs.substr(start, end - start) + "/" + name).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

class Runner {
public:
    Runner(ScreenReader &screen, std::string shots) : screen_(screen), shots_(std::move(shots)) {}
    ~Runner()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Runner(const Runner &) = delete;
    Runner &operator=(const Runner &) = delete;

    // Ends the last program and waits until it has left no trace a fresh
    // start would meet: its windows and the link's bus name.
    void stop()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        waitFor([&] { return !screen_.showsPage(); }, "the last page to leave the screen");
        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        if (bus)
            waitFor([&] { return !bus->isServiceRegistered(QStringLiteral("org.lumeno.lumeno")).value(); },
                    "the last viewer's link name to go");
        // Lets the X server and the window manager finish with the last windows.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }

    // Starts the program and returns once its page is on the screen.
    void showPage(const std::vector<std::string> &argv)
    {
        std::vector<char *> args;
        args.reserve(argv.size() + 1);
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawnp(&pid_, args[0], &quiet, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&quiet);
        if (rc != 0) {
            pid_ = -1;
            throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
        }
        waitFor(
            [&] {
                int status = 0;
                if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                    pid_ = -1;
                    throw std::runtime_error(argv[0] + " ended before its page was shown");
                }
                return screen_.showsPage();
            },
            ("the page of " + argv.back() + " from " + argv[0]).c_str());
        if (!shots_.empty())
            screen_.save(shots_ + "/" + std::to_string(++shot_) + "-" + fs::path(argv[0]).filename().string() + "-"
                         + fs::path(argv.back()).extension().string().substr(1) + ".png");
    }

private:
    template <typename Done> static void waitFor(Done done, const std::string &what)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (Clock::now() > deadline)
                throw std::runtime_error("gave up waiting for " + what);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    ScreenReader &screen_;
    std::string shots_;
    int shot_ = 0;
    pid_t pid_ = -1;
};

} // namespace

int main(int argc, char **argv)
{
    int runs = 21;
    std::string dirArg, viewer, shots;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--dir" && i + 1 < argc) {
            dirArg = argv[++i];
        } else if (a == "--shots" && i + 1 < argc) {
            shots = argv[++i];
        } else if (a == "--viewer" && i + 1 < argc) {
            viewer = argv[++i];
        } else {
            std::fprintf(stderr, "usage: lumeno-first-paint [--runs N] [--dir DIR] [--viewer PATH] [--shots DIR]\n");
            return 2;
        }
    }
    if (viewer.empty()) {
        std::error_code ec;
        viewer = (fs::read_symlink("/proc/self/exe", ec).parent_path() / "../src/app/lumeno").lexically_normal();
    }
    if (::access(viewer.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "lumeno-first-paint: no viewer at %s (give --viewer PATH)\n", viewer.c_str());
        return 2;
    }

    // Fonts for the page need a GUI application; the bench itself shows nothing.
    int qtArgc = 3;
    char platformArg[] = "-platform", offscreen[] = "offscreen";
    char *qtArgv[] = {argv[0], platformArg, offscreen, nullptr};
    QGuiApplication app(qtArgc, qtArgv);

    QTemporaryDir tmp;
    const std::string dir = dirArg.empty() ? tmp.path().toStdString() : dirArg;
    fs::create_directories(dir);
    const std::string tiff = dir + "/first-page.tif", pdf = dir + "/first-page.pdf";
    try {
        writeDocuments(tiff, pdf);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "lumeno-first-paint: cannot make the documents: %s\n", e.what());
        return 1;
    }
    // The viewer keeps its settings here, as an installed one keeps them in the user's folder.
    const std::string home = dir + "/home";
    fs::create_directories(home);
    ::setenv("LUMENO_HOME", home.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);

    try {
        ScreenReader screen;
        if (!shots.empty())
            fs::create_directories(shots);
        Runner runner(screen, shots);
        runner.stop();
        std::vector<bench::Case> cases;
        auto add = [&](const char *name, const char *what, const std::vector<std::string> &argv) {
            bench::Case c{name, what, [&runner, argv] { runner.showPage(argv); }, runs, [&runner] { runner.stop(); }};
            cases.push_back(std::move(c));
        };
        add("lumeno_tiff", "Lumeno on the G4 TIFF page", {viewer, tiff});
        add("lumeno_pdf", "Lumeno on the same page as a PDF scan", {viewer, pdf});
        const bool feh = onPath("feh"), mupdf = onPath("mupdf");
        if (feh)
            add("feh_tiff", "feh --scale-down on the TIFF", {"feh", "--scale-down", "--image-bg", "white", tiff});
        if (mupdf)
            add("mupdf_pdf", "mupdf on the PDF", {"mupdf", pdf});

        std::printf("start to first page shown, %d rounds interleaved ...\n", runs);
        const std::vector<bench::Result> results = bench::measureInterleaved(cases, runs);
        runner.stop();

        std::printf("%-12s %10s %10s %10s %5s  %s\n", "case", "median ms", "min ms", "max ms", "runs", "what");
        auto find = [&](const char *name) -> const bench::Result * {
            for (const bench::Result &r : results)
                if (r.name == name && r.failure.empty())
                    return &r;
            return nullptr;
        };
        for (const bench::Result &r : results) {
            if (!r.failure.empty())
                std::printf("%-12s failed: %s\n", r.name.c_str(), r.failure.c_str());
            else
                std::printf("%-12s %10.1f %10.1f %10.1f %5d  %s\n", r.name.c_str(), r.medianMs, r.minMs, r.maxMs,
                            r.runs, r.what.c_str());
        }
        std::printf("\n");
        for (const bench::Result &r : results)
            if (r.failure.empty())
                std::printf("first_paint_%s_ms=%.1f\n", r.name.c_str(), r.medianMs);
        int met = 0, checked = 0;
        auto target = [&](const char *name, const char *a, const char *b, double limit) {
            const bench::Result *ra = find(a), *rb = find(b);
            if (!ra || !rb) {
                std::printf("%s=unavailable (%s or %s did not run)\n", name, a, b);
                return;
            }
            const double v = ra->medianMs / rb->medianMs;
            const bool ok = v <= limit;
            ++checked;
            met += ok;
            std::printf("%s=%.3f target <= %g %s\n", name, v, limit, ok ? "met" : "MISSED");
        };
        target("ratio_first_paint_tiff_to_feh", "lumeno_tiff", "feh_tiff", 1.3);
        target("ratio_first_paint_pdf_to_tiff", "lumeno_pdf", "lumeno_tiff", 1.0);
        if (const bench::Result *l = find("lumeno_pdf"), *m = find("mupdf_pdf"); l && m)
            std::printf("ratio_first_paint_pdf_to_mupdf=%.3f\n", l->medianMs / m->medianMs);
        std::printf("first_paint_targets_met=%d/%d\n", met, checked);
        if (!feh || !mupdf)
            std::printf("(feh or mupdf is not installed: bench/first_paint.sh installs them)\n");
    } catch (const std::exception &e) {
        std::fprintf(stderr, "lumeno-first-paint: %s\n", e.what());
        return 1;
    }
    return 0;
}
