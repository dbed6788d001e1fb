#include "soak_case.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPainter>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <memory>
#include <unistd.h>

#include "app/app_services.h"
#include "app/wiring.h"
#include "imaging/document.h"
#include "imaging/error.h"
#include "imaging/render.h"
#include "integration/command_link.h"
#include "platform/dialogs.h"
#include "platform/link_server.h"
#include "shell/app_state.h"
#include "shell/master_window.h"
#include "viewer/image_window.h"
#include "viewer/image_windows.h"

namespace bench {

namespace {

// The user in front of the failure boxes: Cancel where there is one (an
// "Insert Disk" box would otherwise be retried for ever), else the first
// button. Nothing is recorded, so the answering costs no memory. While a box
// is up, the database goes on poking (whileOpen), as it does in real use.
class AnsweringDialogs : public platform::Dialogs {
public:
    int boxes = 0;
    std::function<void()> whileOpen;
    platform::Button message(const QString &, const QString &, platform::Icon, platform::Buttons set) override
    {
        const platform::OpenBox open;
        ++boxes;
        if (whileOpen)
            whileOpen();
        const auto buttons = platform::buttonsOf(set);
        for (platform::Button b : buttons)
            if (b == platform::Button::Cancel)
                return b;
        return buttons.front();
    }
    std::optional<QString> input(const QString &, const QString &, const QString &) override
    {
        const platform::OpenBox open;
        ++boxes;
        return std::nullopt;
    }
    void setBusy(bool) override {}
    void beep() override {}
};

// The resident memory's parts as /proc tells them: "RssAnon" (heap and
// stacks) and "RssFile" (mapped files: the program, its libraries, fonts).
double statusMb(const char *key)
{
    double kb = 0;
    if (FILE *f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const std::size_t n = std::strlen(key);
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, key, n) == 0 && line[n] == ':')
                kb = std::atof(line + n + 1);
        std::fclose(f);
    }
    return kb / 1024.0;
}

double residentMb()
{
    // Freed memory the allocator still holds is not state that grows.
    malloc_trim(0);
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// A scanned-looking bilevel page; page i has i + 1 bars, so pages differ.
imaging::Image page(int i)
{
    QImage img(850, 1100, QImage::Format_Mono);
    img.fill(0);
    QPainter p(&img);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::color1);
    for (int bar = 0; bar <= i % 40; ++bar)
        p.drawRect(60, 60 + bar * 24, 300 + (bar * 37) % 400, 12);
    p.end();
    img.setDotsPerMeterX(3937);
    img.setDotsPerMeterY(3937);
    return imaging::fromQImage(img);
}

void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// The application's services, except that a command "cmd=close" must not
// end the run.
struct SoakServices : ApplicationServices {
    SoakServices() { viewer::installAppServices(this); }
    ~SoakServices() override { viewer::installAppServices(nullptr); }
    void endProgram() override {}
};

struct Scene {
    AnsweringDialogs dialogs;
    SoakServices services;
    std::unique_ptr<MasterWindow> master;
    std::unique_ptr<platform::LinkServer> link;
    Scene() { platform::setDialogs(&dialogs); }
    ~Scene()
    {
        link.reset();
        viewer::setImageWindowHost(nullptr);
        master.reset();
        settle();
        platform::setDialogs(nullptr);
    }
};

} // namespace

SoakResult runSoak(const std::string &directory, int commands)
{
    const QString dir = QString::fromStdString(directory);
    QDir().mkpath(dir);
    qputenv("LUMENO_HOME", QFile::encodeName(dir));
    shell::resetAppState();
    auto &s = shell::appState();
    s.settings.ImageWindowWidth = 6960;
    s.settings.ImageWindowHeight = 6000;
    s.settings.FitOption = imaging::FitMode::Window;
    // The windows' page texts come from the cache alone: the engine's work
    // is measured by the recognition cases, not by this one.
    s.settings.TextRecognition = false;

    // A few multi-page files, as a database's documents.
    const int pageCounts[] = {3, 8, 20};
    std::vector<QString> files;
    for (int n : pageCounts) {
        const QString f = dir + QStringLiteral("/doc-%1.tif").arg(n);
        QFile::remove(f);
        for (int i = 0; i < n; ++i)
            imaging::writePage(page(i), f.toStdString(), imaging::Format::Tiff, true);
        files.push_back(f);
    }
    const QString missing = dir + QStringLiteral("/not-scanned-yet.tif");
    const QString listed = files[0] + QStringLiteral("\r\n") + files[1] + QStringLiteral("\r\n");
    QFile list(s.program.AppDirectory + QStringLiteral("imgfile.txt"));
    if (list.open(QIODevice::WriteOnly))
        list.write(listed.toLocal8Bit());
    list.close();

    Scene scene;
    scene.master = std::make_unique<MasterWindow>();
    scene.master->resize(1400, 1000);
    scene.master->show();
    viewer::setImageWindowHost(scene.master.get());
    wireMasterWindow(*scene.master);
    integration::bindLinkHandler(scene.master->linkbox());
    scene.link = integration::makeLinkboxServer(scene.master->linkbox());
    settle();

    // One round of the day's work: opens and page turns, new windows and
    // closes, and the failing commands a database sends.
    auto command = [&](int i) -> QString {
        const QString &f = files[std::size_t(i / 7) % files.size()];
        const int pages = pageCounts[std::size_t(i / 7) % files.size()];
        switch (i % 16) {
        case 0: return f + QStringLiteral(",Document %1").arg(i);
        case 1: return QStringLiteral("%1 page=%2,Claim %3").arg(f).arg(1 + i % pages).arg(i);
        case 2: return QStringLiteral("%1 page=%2,").arg(f).arg(1 + (i * 7) % pages);
        case 3: return QStringLiteral("cmd=new");
        case 4: return missing + QStringLiteral(",Missing");
        case 5: return files[2] + QStringLiteral(" page=7"); // no comma: a missing file
        case 6: return f + QStringLiteral(" page=40000,Too far");
        case 7: return QString(); // a window close, below
        case 8: return files[0] + QStringLiteral(",One\r\n") + files[1] + QStringLiteral(",Two\r\n") + files[2];
        case 9: return QStringLiteral("imagefile2");
        case 10: return QStringLiteral("cmd=new");
        case 11: return f + QStringLiteral(" page=2,Second");
        case 12: return QString();
        case 13: return QStringLiteral("imagefile"); // the clipboard holds no list
        case 14: return QStringLiteral("%1 page=%2,Last page").arg(f).arg(pages);
        default: return QStringLiteral("linkform");
        }
    };
    auto run = [&](int i) {
        const QString text = command(i);
        if (text.isEmpty()) {
            // The user closes the window in front, as the database moves on.
            if (ImageWindow *w = viewer::activeWindow())
                viewer::closeImage(w);
        } else {
            scene.link->Poke(platform::LinkServer::kItem, text);
        }
        settle();
    };

    // The next command of the day comes while a box is shown.
    int next = 0;
    int depth = 0;
    scene.dialogs.whileOpen = [&] {
        if (next >= commands || depth > 0)
            return;
        ++depth;
        run(next++);
        --depth;
    };

    SoakResult r;
    const int warmup = std::min(500, commands);
    while (next < warmup)
        run(next++);
    r.rssAfterWarmupMb = residentMb();
    const auto t0 = std::chrono::steady_clock::now();
    // Resident memory along the way: a level line is settling, a slope is a leak.
    int reported = warmup;
    while (next < commands) {
        run(next++);
        if (next - reported >= 2000 || next == commands) {
            reported = next;
            const double total = residentMb();
            std::printf("soak: %5d commands, resident %.1f MB (heap and stacks %.1f, mapped files %.1f)\n", next, total,
                        statusMb("RssAnon"), statusMb("RssFile"));
            std::fflush(stdout);
        }
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.rssAfterRunMb = residentMb();
    r.commands = commands;
    r.boxes = scene.dialogs.boxes;
    for (QWidget *w : s.windows.windows())
        if (w && w->isVisible())
            ++r.windowsLeft;
    return r;
}

} // namespace bench
